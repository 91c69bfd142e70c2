// Starts a benchmark program's Java virtual machine and registers the reader's natives.
#include "bench/host/hosted_reader_jvm.h"

#include <vector>

#include "binding/native_methods.h"

namespace bench_host {
namespace {

bool RegisterReaderNatives(JNIEnv* env) {
  jclass reader = env->FindClass("dolvek/varnesk2/filters/DSSampleGrabber");
  if (reader == nullptr) return false;
  const JNINativeMethod methods[] = {
      {const_cast<char*>("nativeInit"), const_cast<char*>("(Ljava/lang/String;Z)I"),
       reinterpret_cast<void*>(&Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit)},
      {const_cast<char*>("nativeRelease"), const_cast<char*>("()V"),
       reinterpret_cast<void*>(&Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease)},
      {const_cast<char*>("nativeGrabPixels"), const_cast<char*>("(I[I)I"),
       reinterpret_cast<void*>(&Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels)},
  };
  const bool registered = env->RegisterNatives(reader, methods, 3) == JNI_OK;
  env->DeleteLocalRef(reader);
  return registered;
}

}  // namespace

JavaVM* StartReaderJvm(const std::string& jar, const std::string& max_heap) {
  std::vector<std::string> options = {"-Djava.class.path=" + jar, "-Dvarnesk2.library.embedded=true",
                                      "-Xmx" + max_heap, "-XX:-UsePerfData"};
  std::vector<JavaVMOption> vmOptions;
  for (std::string& option : options) vmOptions.push_back({option.data(), nullptr});
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_10;
  args.nOptions = static_cast<jint>(vmOptions.size());
  args.options = vmOptions.data();
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return nullptr;
  return RegisterReaderNatives(env) ? vm : nullptr;
}

}  // namespace bench_host
