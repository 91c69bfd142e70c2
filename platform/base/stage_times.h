// Where the time of each frame goes, stage by stage, on the thread that asks for frames and on
// the streaming thread that makes them, and where the time of opening a movie goes: for
// benchmarks and for diagnosing a slow pipeline.
//
// Off unless a StageTotals is installed; then every StageTimer in the process adds its stage's
// time to it. While none is installed a StageTimer costs one atomic load (a plain load on x86) and reads no
// clock, so the hooks stay in the per-frame path at no measurable cost.
//
// Threads: Install and Uninstall from any thread; the installer keeps the totals alive until
// Uninstall has returned and no timer started before it can still be running (a benchmark
// uninstalls after its graphs are released). Totals are atomics added from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace stage_times {

enum class Stage : int {
  // The thread that asks for a frame.
  kArrayElements,  // pinning the destination array's elements
  kSeek,           // IMediaSeeking::SetPositions
  kRun,            // IMediaControl::Run
  kWait,           // IMediaEvent::WaitForCompletion
  kFetch,          // ISampleGrabber::GetCurrentBuffer
  kRows,           // writing the rows into the array's elements
  kArrayRelease,   // releasing the array's elements with copy-back
  // The streaming threads.
  kDecodeAhead,   // decoding (and converting) the next frame before it is asked for
  kDecode,        // decoding (and converting) a frame that was asked for
  kTransform,     // a transform filter's per-sample work
  kGrabberKeep,   // a sample grabber keeping a sample
  // Opening a movie, on the thread that opens it but where said.
  kOpenDemuxer,     // probing the file, opening its demuxer and reading its stream information
  kOpenCodec,       // opening the video stream's codec
  kListPackets,     // the container's own list of packets (on a thread of its own)
  kListWait,        // waiting for that list once the codec is open
  kBuildIndex,      // checking the list against the demuxer and building the frame index
  kLoadSource,      // the whole load of the file source (the five above and the rest)
  kConnect,         // connecting the graph's filters
  kPause,           // pausing the graph until it is paused (the first frame decoded)
  kInit,            // the whole of the reader's nativeInit
  kCount
};

// A readable name per stage, for reports.
const char* StageName(Stage stage);

// Time and number of passes per stage.
class StageTotals {
 public:
  void Add(Stage stage, int64_t nanoseconds);
  int64_t Nanoseconds(Stage stage) const;
  int64_t Passes(Stage stage) const;
  void Clear();

 private:
  std::atomic<int64_t> nanoseconds_[static_cast<int>(Stage::kCount)] = {};
  std::atomic<int64_t> passes_[static_cast<int>(Stage::kCount)] = {};
};

// Installs the totals every timer adds to from now on; null turns timing off.
void Install(StageTotals* totals);

// The installed totals, or null.
StageTotals* Installed();

// Times its own life as one pass of a stage, if totals were installed when it was made.
class StageTimer {
 public:
  explicit StageTimer(Stage stage);
  ~StageTimer();
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  StageTotals* totals_;
  Stage stage_;
  int64_t start_ = 0;
};

}  // namespace stage_times
