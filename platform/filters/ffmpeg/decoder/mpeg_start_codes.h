// The start codes of MPEG-1, MPEG-2 and MPEG-4 Part 2 video (00 00 01 xx), walked in a packet.
//
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ffmpeg {

// Calls visit(code, bytes after the start code, their count) for each start code 00 00 01 xx in
// turn; visit answers false to stop the walk there. Null data visits nothing.
template <typename Visit>
void ForEachMpegStartCode(const uint8_t* data, size_t size, Visit visit) {
  if (!data) return;
  // memchr finds each 01 with a code byte after it; the two bytes before it tell a start code.
  size_t one = 2;  // where the 01 of the next start code may be
  while (one + 1 < size) {
    const void* found = std::memchr(data + one, 1, size - 1 - one);
    if (!found) return;
    one = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
    if (data[one - 1] != 0 || data[one - 2] != 0) {
      ++one;
      continue;
    }
    if (!visit(data[one + 1], data + one + 2, size - one - 2)) return;
    one += 4;  // a start code after this one begins after its code byte
  }
}

}  // namespace ffmpeg
