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

}  // namespace
