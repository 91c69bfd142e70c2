// Block copies of frame-sized blocks: CopyBlock and the reader's opaque copy must write
// exactly what the plain byte-by-byte definition writes, whatever the alignment of either
// buffer and whatever is left over at the ends, and nothing outside the target.
#include "platform/base/stream_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/opaque_copy.h"

namespace {

// A 1080p frame: large enough for the streaming path.
constexpr size_t kFrame = size_t{1920} * 1080 * 4;
constexpr size_t kGuard = 64;
constexpr BYTE kGuardByte = 0xA5;

struct Case {
  size_t dstOffset;  // from a 64-byte boundary
  size_t srcOffset;
  size_t bytes;
};

// Large blocks at every kind of target alignment (on the word grid or off it) with every
// kind of tail, and small blocks that take the plain path.
const Case kCases[] = {
    {0, 0, kFrame},      {0, 3, kFrame},     {4, 0, kFrame + 4},  {8, 8, kFrame + 60},
    {12, 5, kFrame + 7}, {1, 0, kFrame + 1}, {15, 9, kFrame + 63}, {6, 2, kFrame - 10},
    {0, 0, 0},           {3, 1, 5},          {4, 0, 64 * 1024 + 3},
};

std::vector<BYTE> Pattern(size_t bytes) {
  std::vector<BYTE> v(bytes);
  uint32_t x = 2463534242u;
  for (BYTE& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<BYTE>(x);
  }
  return v;
}

// A target buffer with guard bytes on both sides of the region the copy may write.
class Target {
 public:
  Target(size_t offset, size_t bytes) : offset_(offset), bytes_(bytes), store_(bytes + offset + 2 * kGuard + 64) {
    std::memset(store_.data(), kGuardByte, store_.size());
  }
  BYTE* data() { return Base() + kGuard; }
  bool GuardsIntact() {
    for (size_t i = 0; i < kGuard; ++i) {
      if (Base()[i] != kGuardByte || data()[bytes_ + i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  // Aligned so that data() lies offset_ bytes past a 64-byte boundary.
  BYTE* Base() {
    const uintptr_t raw = reinterpret_cast<uintptr_t>(store_.data()) + kGuard;
    const uintptr_t aligned = (raw + 63) / 64 * 64;
    return reinterpret_cast<BYTE*>(aligned + offset_ - kGuard);
  }
  size_t offset_;
  size_t bytes_;
  std::vector<BYTE> store_;
};

TEST(CopyBlockTest, WritesExactlyTheSourceAtAnyAlignment) {
  const std::vector<BYTE> pattern = Pattern(kFrame + 128);
  for (const Case& c : kCases) {
    Target target(c.dstOffset, c.bytes);
    CopyBlock(target.data(), pattern.data() + c.srcOffset, c.bytes);
    EXPECT_TRUE(std::equal(target.data(), target.data() + c.bytes, pattern.data() + c.srcOffset))
        << c.bytes << " bytes, target +" << c.dstOffset << ", source +" << c.srcOffset;
    EXPECT_TRUE(target.GuardsIntact()) << c.bytes << " bytes, target +" << c.dstOffset;
  }
}

TEST(CopyOpaqueTest, MatchesCopyThenAlphaAtAnyAlignment) {
  const std::vector<BYTE> pattern = Pattern(kFrame + 128);
  for (const Case& c : kCases) {
    const BYTE* src = pattern.data() + c.srcOffset;
    // The plain definition: copy, then set the fourth byte of every word begun.
    std::vector<BYTE> expected(src, src + c.bytes);
    for (size_t i = 3; i < c.bytes + 3; i += 4) {
      if (i < c.bytes) expected[i] = 0xFF;
    }
    Target target(c.dstOffset, c.bytes);
    CopyOpaque(target.data(), src, c.bytes, c.bytes);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), target.data()))
        << c.bytes << " bytes, target +" << c.dstOffset << ", source +" << c.srcOffset;
    EXPECT_TRUE(target.GuardsIntact()) << c.bytes << " bytes, target +" << c.dstOffset;
  }
}

}  // namespace
