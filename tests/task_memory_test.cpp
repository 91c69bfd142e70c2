// COM task memory: zero-byte blocks, growth that keeps the contents, and shrinking to nothing.
#include <gtest/gtest.h>

#include "platform/com/task_memory.h"

namespace {

TEST(TaskMemory, ZeroSizesAndGrowth) {
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);

  auto* bytes = static_cast<unsigned char*>(CoTaskMemAlloc(4));
  ASSERT_NE(bytes, nullptr);
  for (unsigned char i = 0; i < 4; ++i) bytes[i] = i;
  bytes = static_cast<unsigned char*>(CoTaskMemRealloc(bytes, 4096));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[3], 3);
  EXPECT_EQ(CoTaskMemRealloc(bytes, 0), nullptr);  // frees the block
  CoTaskMemFree(nullptr);
}

}  // namespace
