// Where the open of a movie goes: hosts a Java virtual machine with the reader's natives
// registered to this program's own copy of the library, opens a warm-up movie through nativeInit
// (so the libraries are loaded and started, as in OpenBench's child processes), then opens the
// movie with the library's stage timing installed and prints the time of each open stage.
//
//   open_stages <varnesk2.jar> <warm-up movie> <movie>
//
// Lines printed, one per figure, for OpenBench to read (ms; stages on other threads overlap
// those of the opening thread, and the load's stages lie inside nativeInit's):
//   open <ms> <stage name>
#include <jni.h>

#include <cstdio>

#include "binding/native_methods.h"
#include "bench/host/hosted_reader_jvm.h"
#include "platform/base/stage_times.h"

namespace {

using stage_times::Stage;

// Opens and releases movie through a fresh DSSampleGrabber; false when nativeInit fails.
bool OpenOnce(JNIEnv* env, jclass clazz, const char* movie) {
  jobject reader = env->NewObject(clazz, env->GetMethodID(clazz, "<init>", "()V"));
  jstring path = env->NewStringUTF(movie);
  const jint opened = Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit(env, reader, path, JNI_FALSE);
  Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(env, reader);
  env->DeleteLocalRef(path);
  env->DeleteLocalRef(reader);
  if (opened != 0) std::fprintf(stderr, "nativeInit of %s failed: 0x%08x\n", movie, static_cast<unsigned>(opened));
  return opened == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: open_stages <varnesk2.jar> <warm-up movie> <movie>\n");
    return 2;
  }
  JNIEnv* env = nullptr;
  if (bench_host::StartReaderJvm(argv[1], "1g", &env) == nullptr) return 1;
  jclass clazz = env->FindClass("dolvek/varnesk2/filters/DSSampleGrabber");
  if (!OpenOnce(env, clazz, argv[2])) return 1;
  stage_times::StageTotals totals;
  stage_times::Install(&totals);
  const bool ok = OpenOnce(env, clazz, argv[3]);
  stage_times::Install(nullptr);
  if (!ok) return 1;
  for (Stage stage : bench_host::kOpenStages)
    std::printf("open %.2f %s\n", totals.Nanoseconds(stage) / 1e6, stage_times::StageName(stage));
  return 0;
}
