// Row order of a grabbed frame: bottom-up frames are turned over, top-down ones kept. The rows
// are written with plain copies even for large frames: the array's copy back into the Java
// heap reads them at once, and what they leave in the cache saves it more than streaming
// stores would save here (measured at 1080p). A large frame is written in bands of rows by the
// calling thread and its copy helpers (platform/filters/copy_bands.h).
#include "reader/frame_rows.h"

#include <cstdint>
#include <cstring>

#include "platform/filters/copy_bands.h"

namespace {

struct RowsJob {
  const BYTE* frame;
  size_t rowBytes;
  size_t rows;
  bool bottomUp;
  jint* pixels;
};

void CopyRowBand(void* context, int band, int bands) {
  const auto& job = *static_cast<const RowsJob*>(context);
  const size_t from = job.rows * static_cast<size_t>(band) / static_cast<size_t>(bands);
  const size_t to = job.rows * static_cast<size_t>(band + 1) / static_cast<size_t>(bands);
  auto* out = reinterpret_cast<BYTE*>(job.pixels);
  if (!job.bottomUp) {
    // Top-down rows are already in the array's order and packed like it: one block.
    std::memcpy(out + from * job.rowBytes, job.frame + from * job.rowBytes, (to - from) * job.rowBytes);
    return;
  }
  for (size_t r = from; r < to; ++r) {
    std::memcpy(out + (job.rows - 1 - r) * job.rowBytes, job.frame + r * job.rowBytes, job.rowBytes);
  }
}

}  // namespace

void CopyFrameRows(const BYTE* frame, LONG width, LONG height, jint* pixels) {
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  const size_t rows = static_cast<size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  RowsJob job{frame, rowBytes, rows, height > 0, pixels};
  CopyBands::OfThisThread().Run(rowBytes * rows, &CopyRowBand, &job);
}
