// Starts a benchmark program's Java virtual machine and registers the reader's natives.
#include "bench/host/hosted_reader_jvm.h"

#include <vector>

#include "binding/native_method_table.h"

namespace bench_host {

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
