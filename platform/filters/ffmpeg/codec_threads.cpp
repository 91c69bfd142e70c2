// The codec thread budget: the affinity mask's cores shared among live decoders and encoders.
#include "platform/filters/ffmpeg/codec_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace ffmpeg {
namespace {

constexpr int kMaxThreads = 16;

std::atomic<int> g_users{0};

}  // namespace

int ProcessCores() {
  int cores = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) cores = CPU_COUNT(&allowed);
  // A machine with more cores than a cpu_set_t holds fails the call: count them all then.
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(cores, 1);
}

int ThreadShare(int cores, int users) {
  users = std::max(users, 1);
  return std::clamp((std::max(cores, 1) + users - 1) / users, 1, kMaxThreads);
}

CodecThreads::CodecThreads() : cores_(ProcessCores()), count_(ThreadShare(cores_, g_users.fetch_add(1) + 1)) {}

int CodecThreads::current() const { return ThreadShare(cores_, g_users.load()); }

CodecThreads::~CodecThreads() { g_users.fetch_sub(1); }

}  // namespace ffmpeg
