// Starts a benchmark program's Java virtual machine and registers the reader's natives.
#include "bench/host/hosted_reader_jvm.h"

#include <utility>
#include <vector>

#include "binding/embedded_host.h"

namespace bench_host {

JavaVM* StartReaderJvm(const std::string& jar, const std::string& max_heap) {
  std::vector<std::string> options = {"-Djava.class.path=" + jar, "-Dvarnesk2.library.embedded=true",
                                      "-Xmx" + max_heap, "-XX:-UsePerfData"};
  JNIEnv* env = nullptr;
  JavaVM* vm = StartJavaVm(std::move(options), &env);
  if (vm == nullptr) return nullptr;
  return RegisterReaderNatives(env) ? vm : nullptr;
}

}  // namespace bench_host
