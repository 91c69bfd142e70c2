// Copies split over a thread's helpers in bands: every band of every job runs once and the job
// is whole when Run returns, and the banded frame copies write exactly what the one-thread
// copies write, ends and alignment included.
#include "platform/filters/copy_bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/base/opaque_copy.h"
#include "platform/base/stream_copy.h"

namespace {

struct BandCount {
  std::atomic<int> runs[CopyBands::kMaxBands] = {};
  std::atomic<int> wrongTotal{0};
  int expectedBands = 0;
};

void CountBand(void* context, int band, int bands) {
  auto& count = *static_cast<BandCount*>(context);
  if (bands != count.expectedBands) ++count.wrongTotal;
  ++count.runs[band];
}

TEST(CopyBands, RunsEveryBandOnceAndReturnsWhenAllAreDone) {
  for (int wanted = 0; wanted <= CopyBands::kMaxBands + 1; ++wanted) {
    CopyBands bands(wanted);
    for (int job = 0; job < 200; ++job) {
      BandCount count;
      count.expectedBands = bands.bands();
      bands.Run(CopyBands::kMinBandedBytes, &CountBand, &count);
      for (int b = 0; b < CopyBands::kMaxBands; ++b) {
        ASSERT_EQ(count.runs[b].load(), b < bands.bands() ? 1 : 0) << wanted << " bands, job " << job;
      }
      ASSERT_EQ(count.wrongTotal.load(), 0);
    }
    // A job below the threshold runs on the caller alone, as one band.
    BandCount small;
    small.expectedBands = 1;
    bands.Run(CopyBands::kMinBandedBytes - 1, &CountBand, &small);
    EXPECT_EQ(small.runs[0].load(), 1);
    EXPECT_EQ(small.wrongTotal.load(), 0);
  }
}

TEST(CopyBands, RangesCoverTheLengthInOrderOn64ByteSteps) {
  for (size_t length : {size_t{0}, size_t{63}, size_t{64 * 3 + 5}, size_t{1920} * 1080 * 4 + 7}) {
    for (int bands = 1; bands <= CopyBands::kMaxBands; ++bands) {
      size_t expectedFrom = 0;
      for (int band = 0; band < bands; ++band) {
        size_t from = 0, to = 0;
        CopyBands::Range(length, band, bands, &from, &to);
        EXPECT_EQ(from, expectedFrom) << length << " bytes, band " << band << " of " << bands;
        EXPECT_EQ(from % 64, 0u);
        EXPECT_LE(from, to);
        expectedFrom = to;
      }
      EXPECT_EQ(expectedFrom, length) << length << " bytes in " << bands << " bands";
    }
  }
}

// Frame-sized copies at several target alignments and tails, banded and not: same bytes, and
// nothing written outside the target.
TEST(CopyBands, BandedCopiesWriteWhatOneThreadWrites) {
  constexpr size_t kFrame = size_t{1920} * 1080 * 4;
  constexpr size_t kGuard = 64;
  struct Case {
    size_t dstOffset;
    size_t bytes;
    size_t room;  // for the opaque copy
  };
  const Case cases[] = {
      {0, kFrame, kFrame},          {4, kFrame - 4, kFrame - 4}, {1, kFrame - 3, kFrame - 1},
      {0, kFrame - 2, kFrame},      {12, kFrame - 13, kFrame - 13},
      {0, CopyBands::kMinBandedBytes + 5, CopyBands::kMinBandedBytes + 8},
  };
  std::vector<BYTE> source(kFrame + kGuard);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i * 7 + i / 4093);
  CopyBands bands(CopyBands::kMaxBands);
  for (const Case& c : cases) {
    for (bool opaque : {false, true}) {
      std::vector<BYTE> expected(kFrame + 2 * kGuard, 0xA5);
      std::vector<BYTE> banded(kFrame + 2 * kGuard, 0xA5);
      if (opaque) {
        CopyOpaque(expected.data() + kGuard + c.dstOffset, source.data() + 3, c.bytes, c.room);
        CopyOpaqueInBands(bands, banded.data() + kGuard + c.dstOffset, source.data() + 3, c.bytes, c.room);
      } else {
        CopyBlock(expected.data() + kGuard + c.dstOffset, source.data() + 3, c.bytes);
        CopyBlockInBands(bands, banded.data() + kGuard + c.dstOffset, source.data() + 3, c.bytes);
      }
      EXPECT_TRUE(expected == banded) << (opaque ? "opaque" : "block") << " copy of " << c.bytes << " bytes at +"
                                      << c.dstOffset;
    }
  }
}

}  // namespace
