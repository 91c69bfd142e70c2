// Encoder thread count from the process's affinity mask.
#include "platform/filters/ffmpeg/encoder/encoder_threads.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace ffmpeg {

int EncoderThreads() {
  int cores = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) cores = CPU_COUNT(&allowed);
  // A machine with more cores than a cpu_set_t holds fails the call: count them all then.
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, 16);
}

}  // namespace ffmpeg
