// The calling thread's copy bands: helper threads that each take one band of a job.
#include "platform/filters/copy_bands.h"

#include <algorithm>
#include <system_error>

#include "platform/base/opaque_copy.h"
#include "platform/base/stream_copy.h"
#include "platform/filters/ffmpeg/codec_threads.h"

CopyBands::CopyBands(int bands) : bands_(std::clamp(bands, 1, kMaxBands)) {}

CopyBands::~CopyBands() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

CopyBands& CopyBands::OfThisThread() {
  // The share a codec opened now would get: this thread's copies run beside the codecs.
  static thread_local CopyBands bands(ffmpeg::CodecThreads().count());
  return bands;
}

void CopyBands::Range(size_t length, int band, int bands, size_t* from, size_t* to) {
  const size_t lines = length / 64;
  *from = lines * static_cast<size_t>(band) / static_cast<size_t>(bands) * 64;
  *to = band + 1 == bands ? length : lines * static_cast<size_t>(band + 1) / static_cast<size_t>(bands) * 64;
}

void CopyBands::StartHelpers() {
  started_ = true;
  for (int band = 1; band < bands_; ++band) {
    try {
      helpers_.emplace_back(&CopyBands::Helper, this, band);
    } catch (const std::system_error&) {
      break;  // the jobs use the helpers there are
    }
  }
}

void CopyBands::Run(size_t bytes, Work work, void* context) {
  if (bytes < kMinBandedBytes || bands_ == 1) {
    work(context, 0, 1);
    return;
  }
  if (!started_) StartHelpers();
  const int bands = static_cast<int>(helpers_.size()) + 1;
  if (bands == 1) {
    work(context, 0, 1);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++job_;
    work_fn_ = work;
    context_ = context;
    running_bands_ = bands;
    pending_ = bands - 1;
  }
  work_.notify_all();
  work(context, 0, bands);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
}

void CopyBands::Helper(int band) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || job_ != seen; });
    if (stopping_) return;
    seen = job_;
    const Work work = work_fn_;
    void* const context = context_;
    const int bands = running_bands_;
    lock.unlock();
    work(context, band, bands);
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

namespace {

struct BlockJob {
  BYTE* dst;
  const BYTE* src;
  size_t bytes;
  bool stream;
};

void CopyBlockBand(void* context, int band, int bands) {
  const auto& job = *static_cast<const BlockJob*>(context);
  size_t from = 0, to = 0;
  CopyBands::Range(job.bytes, band, bands, &from, &to);
  CopyBlockPart(job.dst + from, job.src + from, to - from, job.stream);
  if (job.stream) StreamFence();
}

struct OpaqueJob {
  BYTE* dst;
  const BYTE* src;
  size_t len;
  size_t room;
  bool stream;
};

void CopyOpaqueBand(void* context, int band, int bands) {
  const auto& job = *static_cast<const OpaqueJob*>(context);
  size_t from = 0, to = 0;
  CopyBands::Range(job.len, band, bands, &from, &to);
  // Bands before the last end on a whole word, so only the last one has a partial word, and
  // only its room matters.
  CopyOpaquePart(job.dst + from, job.src + from, to - from, band + 1 == bands ? job.room - from : to - from,
                 job.stream);
  if (job.stream) StreamFence();
}

}  // namespace

void CopyBlockInBands(CopyBands& bands, void* dst, const void* src, size_t bytes) {
  BlockJob job{static_cast<BYTE*>(dst), static_cast<const BYTE*>(src), bytes, ShouldStream(bytes)};
  bands.Run(bytes, &CopyBlockBand, &job);
}

void CopyOpaqueInBands(CopyBands& bands, BYTE* dst, const BYTE* src, size_t len, size_t room) {
  OpaqueJob job{dst, src, len, room, ShouldStream(len)};
  bands.Run(len, &CopyOpaqueBand, &job);
}
