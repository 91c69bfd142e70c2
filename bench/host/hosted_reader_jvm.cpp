// Starts a benchmark program's Java virtual machine and registers the reader's natives.
#include "bench/host/hosted_reader_jvm.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "binding/embedded_host.h"

namespace bench_host {

JavaVM* StartReaderJvm(const std::string& jar, const std::string& max_heap, JNIEnv** env) {
  std::vector<std::string> options = {"-Djava.class.path=" + jar, "-Dvarnesk2.library.embedded=true",
                                      "-Xmx" + max_heap, "-XX:-UsePerfData"};
  JavaVM* vm = StartJavaVm(std::move(options), env);
  if (vm == nullptr || !RegisterReaderNatives(*env)) {
    std::fprintf(stderr, "the Java virtual machine did not start with %s\n", jar.c_str());
    return nullptr;
  }
  return vm;
}

}  // namespace bench_host
