// Timestamp sums and differences at the ends of int64, where a damaged file's times may lie:
// they stop at the end instead of wrapping round to the other one.
#include "platform/filters/ffmpeg/decoder/timestamp_math.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using ffmpeg::SaturatingAdd;
using ffmpeg::SaturatingSub;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(TimestampMath, SumsAndDifferencesStopAtTheEnds) {
  struct Case {
    int64_t a, b, sum, difference;
  };
  const Case cases[] = {
      {40, 2, 42, 38},
      {kMax - 1, 5, kMax, kMax - 6},
      {kMax, kMax, kMax, 0},
      {kMin + 1, -5, kMin, kMin + 6},
      {kMin, kMax, -1, kMin},
      {kMax, kMin, -1, kMax},
      {-3, kMin, kMin, kMax - 2},
      {3, kMin, kMin + 3, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(SaturatingSub(c.a, c.b), c.difference) << c.a << " - " << c.b;
  }
}

}  // namespace
