// Stage totals and the timer that adds to them.
#include "platform/base/stage_times.h"

#include <chrono>

namespace stage_times {
namespace {

// The one process-wide switch: written by Install, read by every timer as it starts.
std::atomic<StageTotals*> g_totals{nullptr};

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::kArrayElements: return "array elements";
    case Stage::kSeek: return "seek";
    case Stage::kRun: return "run";
    case Stage::kWait: return "wait for completion";
    case Stage::kFetch: return "fetch (GetCurrentBuffer)";
    case Stage::kRows: return "rows into the array";
    case Stage::kArrayRelease: return "array release";
    case Stage::kDecodeAhead: return "decode ahead";
    case Stage::kDecode: return "decode on request";
    case Stage::kTransform: return "transform copy";
    case Stage::kGrabberKeep: return "grabber keep";
    case Stage::kOpenDemuxer: return "open demuxer";
    case Stage::kOpenCodec: return "open codec";
    case Stage::kListPackets: return "list packets (own thread)";
    case Stage::kListWait: return "wait for the list";
    case Stage::kBuildIndex: return "build index";
    case Stage::kLoadSource: return "load source";
    case Stage::kConnect: return "connect";
    case Stage::kPause: return "pause";
    case Stage::kInit: return "nativeInit";
    case Stage::kCount: break;
  }
  return "?";
}

void StageTotals::Add(Stage stage, int64_t nanoseconds) {
  nanoseconds_[static_cast<int>(stage)].fetch_add(nanoseconds, std::memory_order_relaxed);
  passes_[static_cast<int>(stage)].fetch_add(1, std::memory_order_relaxed);
}

int64_t StageTotals::Nanoseconds(Stage stage) const {
  return nanoseconds_[static_cast<int>(stage)].load(std::memory_order_relaxed);
}

int64_t StageTotals::Passes(Stage stage) const { return passes_[static_cast<int>(stage)].load(std::memory_order_relaxed); }

void StageTotals::Clear() {
  for (int i = 0; i < static_cast<int>(Stage::kCount); ++i) {
    nanoseconds_[i].store(0, std::memory_order_relaxed);
    passes_[i].store(0, std::memory_order_relaxed);
  }
}

void Install(StageTotals* totals) { g_totals.store(totals, std::memory_order_release); }

StageTotals* Installed() { return g_totals.load(std::memory_order_acquire); }

StageTimer::StageTimer(Stage stage) : totals_(g_totals.load(std::memory_order_acquire)), stage_(stage) {
  if (totals_) start_ = Now();
}

StageTimer::~StageTimer() {
  if (totals_) totals_->Add(stage_, Now() - start_);
}

}  // namespace stage_times
