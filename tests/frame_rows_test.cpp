// Row order of the grab's copy into the Java array.
#include "reader/frame_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CopyFrameRows, TurnsBottomUpRowsOverAndKeepsTopDownRows) {
  // Frame rows in memory order: row 0 is {1, 2}, row 1 {3, 4}, row 2 {5, 6}.
  const std::vector<uint32_t> frame = {1, 2, 3, 4, 5, 6};
  struct Case {
    LONG height;
    std::vector<jint> expected;
  };
  const Case cases[] = {
      {3, {5, 6, 3, 4, 1, 2}},   // bottom-up: the last row in memory is the top row
      {-3, {1, 2, 3, 4, 5, 6}},  // top-down: in order
      {1, {1, 2, -1, -1, -1, -1}},
      {0, {-1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    std::vector<jint> pixels(6, -1);
    CopyFrameRows(reinterpret_cast<const BYTE*>(frame.data()), 2, c.height, pixels.data());
    EXPECT_EQ(c.expected, pixels) << "height " << c.height;
  }
}

// A 1080p frame goes through the copy helpers in bands: every row still lands in its place.
TEST(CopyFrameRows, LargeFramesLandRowForRow) {
  constexpr LONG kWidth = 1920;
  constexpr LONG kHeight = 1080;
  std::vector<uint32_t> frame(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint32_t>(i);
  for (LONG height : {kHeight, -kHeight}) {
    std::vector<jint> pixels(frame.size(), -1);
    CopyFrameRows(reinterpret_cast<const BYTE*>(frame.data()), kWidth, height, pixels.data());
    size_t wrong = 0;
    for (LONG row = 0; row < kHeight; ++row) {
      const LONG from = height > 0 ? kHeight - 1 - row : row;
      for (LONG x = 0; x < kWidth; ++x) {
        if (pixels[static_cast<size_t>(row) * kWidth + x] != static_cast<jint>(from * kWidth + x)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u) << "height " << height;
  }
}

}  // namespace
