// Row order of a grabbed frame: bottom-up frames are turned over, top-down ones kept. The rows
// are written with plain copies even for large frames: the array's copy back into the Java
// heap reads them at once, and what they leave in the cache saves it more than streaming
// stores would save here (measured at 1080p).
#include "reader/frame_rows.h"

#include <cstdint>
#include <cstring>

void CopyFrameRows(const BYTE* frame, LONG width, LONG height, jint* pixels) {
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  if (height < 0) {
    // Top-down rows are already in the array's order and packed like it: one block.
    std::memcpy(pixels, frame, rowBytes * static_cast<size_t>(-static_cast<int64_t>(height)));
    return;
  }
  for (LONG r = 0; r < height; ++r) {
    std::memcpy(pixels + static_cast<size_t>(height - 1 - r) * static_cast<size_t>(width),
                frame + static_cast<size_t>(r) * rowBytes, rowBytes);
  }
}
