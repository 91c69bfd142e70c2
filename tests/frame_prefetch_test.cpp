// FramePrefetch hands over exactly what the decoder alone gives, whatever the order of the
// requests, and can be destroyed while its worker is decoding.
#include "platform/filters/frame_prefetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/test_movies.h"

namespace {

std::unique_ptr<ffmpeg::MovieDecoder> Open(const std::string& path) {
  std::unique_ptr<ffmpeg::MovieDecoder> decoder;
  EXPECT_EQ(ffmpeg::DecoderStatus::kOk, ffmpeg::MovieDecoder::Open(path, &decoder));
  return decoder;
}

TEST(FramePrefetch, Take_InAnyOrder_GivesTheDecodersOwnFrames) {
  std::string error;
  const std::string path = test_movies::MoviePath(test_movies::Kind("h264_bframes"), &error);
  ASSERT_FALSE(path.empty()) << error;
  auto prefetched = Open(path);
  auto direct = Open(path);
  ASSERT_TRUE(prefetched && direct);
  FramePrefetch prefetch(prefetched.get());
  const int64_t last = prefetched->frame_count() - 1;
  // In order, a jump back, in order again, the same frame twice, a jump ahead, the last frame,
  // and past the end.
  const std::vector<int64_t> order = {0, 1, 2, 3, 4, 1, 2, 3, 3, 3, 20, 21, 22, last - 1, last, last + 1, 0};
  std::vector<uint8_t> a(prefetched->frame_size()), b(direct->frame_size());
  for (int64_t n : order) {
    const ffmpeg::DecoderStatus expected = direct->DecodeFrame(n, b.data(), b.size());
    ASSERT_EQ(expected, prefetch.Take(n, a.data(), a.size())) << "frame " << n;
    if (expected == ffmpeg::DecoderStatus::kOk) {
      ASSERT_EQ(b, a) << "frame " << n;
    }
  }
  std::vector<uint8_t> small(8);
  EXPECT_EQ(ffmpeg::DecoderStatus::kInvalidArgument, prefetch.Take(0, small.data(), small.size()))
      << "a buffer too small is refused as the decoder refuses it";
}

TEST(FramePrefetch, Destruction_WhileTheWorkerDecodes_WaitsForIt) {
  std::string error;
  const std::string path = test_movies::MoviePath(test_movies::Kind("hevc"), &error);
  ASSERT_FALSE(path.empty()) << error;
  auto decoder = Open(path);
  ASSERT_TRUE(decoder);
  std::vector<uint8_t> frame(decoder->frame_size());
  for (int round = 0; round < 5; ++round) {
    FramePrefetch prefetch(decoder.get());
    ASSERT_EQ(ffmpeg::DecoderStatus::kOk, prefetch.Take(0, frame.data(), frame.size()));
  }
}

}  // namespace
