// Large copies split over a few threads in bands. A whole video frame copied by one thread is
// bound by what one core can move; two or three threads each copying a band of it move it in
// about half the time. Each thread that makes such copies gets its own few helper threads
// (CopyBands::OfThisThread), so copies made by different threads, and so by different readers
// or writers, never wait for each other.
//
// How many bands: the share of the process's cores that a codec made now would get
// (codec_threads.h), at most kMaxBands, fixed when the thread's helpers are made. On a machine
// with few cores, or while many codecs are alive, that is one band, and the copy runs on the
// calling thread alone with no helper thread made. Jobs smaller than kMinBandedBytes also run on
// the caller alone: waking helpers costs more than they would save.
//
// Threads and ownership: a CopyBands belongs to the thread that made it and is used only by that
// thread; its helpers wait on its condition variable between jobs and are joined by its
// destructor (at that thread's exit for OfThisThread). Run hands the helpers a job under mutex_
// and waits until every band is done, so the caller's buffers outlive the job.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/types.h"

class CopyBands {
 public:
  // Past three bands a frame copy gets no faster on the machines measured: memory, not the
  // cores, sets the pace.
  static constexpr int kMaxBands = 3;
  static constexpr size_t kMinBandedBytes = size_t{2} << 20;

  // bands below 1 count as 1; more than kMaxBands as kMaxBands. Helper threads are started on
  // the first banded job; if one cannot be started, jobs use the ones that could.
  explicit CopyBands(int bands);
  ~CopyBands();
  CopyBands(const CopyBands&) = delete;
  CopyBands& operator=(const CopyBands&) = delete;

  // The calling thread's bands, made on its first call.
  static CopyBands& OfThisThread();

  int bands() const { return bands_; }

  // Calls work(context, band, bands) once for each band in [0, bands), band 0 on the calling
  // thread and the others on the helpers, and returns when all have returned. With bytes below
  // kMinBandedBytes (the job's size, which decides) the caller runs the one band [0, 1) alone.
  using Work = void (*)(void* context, int band, int bands);
  void Run(size_t bytes, Work work, void* context);

  // The byte range [*from, *to) of band `band` of `bands` over `length` bytes: bands start on
  // 64-byte steps from 0, so a streaming copy stays aligned in each, and the last band takes
  // the rest.
  static void Range(size_t length, int band, int bands, size_t* from, size_t* to);

 private:
  void Helper(int band);
  void StartHelpers();

  const int bands_;
  std::vector<std::thread> helpers_;  // owner thread only
  bool started_ = false;              // owner thread only

  std::mutex mutex_;
  std::condition_variable work_;  // helpers wait here for a new job or the end
  std::condition_variable done_;  // the owner waits here for the helpers' bands
  uint64_t job_ = 0;              // guarded by mutex_: number of the current job
  Work work_fn_ = nullptr;        // guarded by mutex_
  void* context_ = nullptr;       // guarded by mutex_
  int running_bands_ = 1;         // guarded by mutex_: bands of the current job
  int pending_ = 0;               // guarded by mutex_: helper bands of the job not done yet
  bool stopping_ = false;         // guarded by mutex_
};

// Banded forms of the frame copies: the same bytes as CopyBlock (stream_copy.h) and CopyOpaque
// (opaque_copy.h), written in `bands` (the calling thread's own, CopyBands::OfThisThread(), in
// the filters). Every byte is written, and fenced where streamed, when they return.
void CopyBlockInBands(CopyBands& bands, void* dst, const void* src, size_t bytes);
void CopyOpaqueInBands(CopyBands& bands, BYTE* dst, const BYTE* src, size_t len, size_t room);
