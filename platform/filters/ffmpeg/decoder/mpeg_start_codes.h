// The start codes of MPEG-1, MPEG-2 and MPEG-4 Part 2 video (00 00 01 xx), walked in a packet.
//
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ffmpeg {

// Calls visit(code, bytes after the start code, their count) for each start code 00 00 01 xx in
// turn; visit answers false to stop the walk there. Null data visits nothing.
template <typename Visit>
void ForEachMpegStartCode(const uint8_t* data, size_t size, Visit visit) {
  if (!data) return;
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (!visit(data[i + 3], data + i + 4, size - i - 4)) return;
      i += 3;
    }
  }
}

}  // namespace ffmpeg
