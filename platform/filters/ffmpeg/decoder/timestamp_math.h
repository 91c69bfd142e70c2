// Sums and differences of timestamps that saturate instead of overflowing. A damaged file may
// carry any timestamp and duration, up to the ends of int64, and the reader moves timestamps on
// (joined runs) and compares them; saturating keeps its frame times in order and its arithmetic
// defined.
#pragma once

#include <cstdint>
#include <limits>

namespace ffmpeg {

inline int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace ffmpeg
