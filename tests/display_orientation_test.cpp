// Movies whose stream carries a display matrix come out as they are meant to be shown: turned
// by each quarter turn, or mirrored, with width and height swapped where the turn swaps them.
// The turned movies are tagged by the ffmpeg tool and compared with its own decode, which turns
// them the same way; the mirrored one has its track matrix written into the file by the test,
// and is compared with the tool's decode of the untagged movie mirrored here.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/test_movies.h"
#include "platform/filters/ffmpeg/decoder/movie_decoder.h"

namespace ffmpeg {
namespace {

constexpr const char* kBase = "h264_bframes";

// The tool's frames (top-down BGRA, back to back), mirrored left to right.
std::vector<uint8_t> Mirrored(const std::vector<uint8_t>& frames, int width) {
  std::vector<uint8_t> out(frames.size());
  const size_t stride = static_cast<size_t>(width) * 4;
  for (size_t row = 0; row < frames.size() / stride; ++row) {
    for (int x = 0; x < width; ++x) {
      std::memcpy(&out[row * stride + static_cast<size_t>(x) * 4],
                  &frames[row * stride + static_cast<size_t>(width - 1 - x) * 4], 4);
    }
  }
  return out;
}

// Every frame of the movie at path against the reference, read in order and then backwards.
void ExpectFrames(const std::string& path, int width, int height, const std::vector<uint8_t>& reference) {
  std::unique_ptr<MovieDecoder> decoder;
  ASSERT_EQ(MovieDecoder::Open(path, &decoder), DecoderStatus::kOk) << path;
  ASSERT_EQ(decoder->width(), width);
  ASSERT_EQ(decoder->height(), height);
  const size_t size = decoder->frame_size();
  ASSERT_EQ(reference.size(), size * static_cast<size_t>(decoder->frame_count()));
  std::vector<uint8_t> frame(size);
  std::vector<int64_t> order;
  for (int64_t n = 0; n < decoder->frame_count(); ++n) order.push_back(n);
  for (int64_t n = decoder->frame_count() - 1; n >= 0; n -= 3) order.push_back(n);
  for (const int64_t n : order) {
    ASSERT_EQ(decoder->DecodeFrame(n, frame.data(), size), DecoderStatus::kOk) << "frame " << n;
    const std::vector<uint8_t> rows = test_movies::FlipRows(frame.data(), width, height);
    EXPECT_EQ(test_movies::MaxByteDifference(rows.data(), reference.data() + size * n, size), 0) << "frame " << n;
  }
}

class DisplayRotationTest : public ::testing::TestWithParam<int> {};

TEST_P(DisplayRotationTest, TurnedMovie_IsReadAsTheToolShowsIt) {
  const int degrees = GetParam();
  const test_movies::MovieKind& kind = test_movies::Kind(kBase);
  std::string error;
  const std::string base = test_movies::MoviePath(kind, &error);
  ASSERT_FALSE(base.empty()) << error;
  const std::string tagged = test_movies::ScratchDir() + "/rotate" + std::to_string(degrees) + ".mp4";
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -i '" + base +
                                      "' -map 0:v -c copy -metadata:s:v:0 rotate=" + std::to_string(degrees) + " '" +
                                      tagged + "'"));
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(tagged);
  const bool swapped = degrees % 180 != 0;
  ExpectFrames(tagged, swapped ? kind.height : kind.width, swapped ? kind.width : kind.height, reference);
}

INSTANTIATE_TEST_SUITE_P(QuarterTurns, DisplayRotationTest, ::testing::Values(90, 180, 270),
                         [](const ::testing::TestParamInfo<int>& info) { return "by" + std::to_string(info.param); });

TEST(DisplayMirrorTest, MirroredMovie_IsReadMirrored) {
  const test_movies::MovieKind& kind = test_movies::Kind(kBase);
  std::string error;
  const std::string base = test_movies::MoviePath(kind, &error);
  ASSERT_FALSE(base.empty()) << error;
  std::string bytes = test_movies::ReadFileBytes(base);
  // The track header's matrix, 36 bytes, starts 48 bytes into the box (version 0): its first
  // entry, 1.0 in 16.16 fixed point, becomes -1.0, which mirrors x.
  const size_t type = bytes.find("tkhd");
  ASSERT_NE(type, std::string::npos);
  ASSERT_EQ(bytes[type + 4], 0) << "a version 0 track header";
  const size_t matrix = type - 4 + 48;
  const uint8_t minus_one[4] = {0xFF, 0xFF, 0x00, 0x00};
  ASSERT_EQ(bytes.substr(matrix, 4), std::string("\x00\x01\x00\x00", 4)) << "an identity matrix to start from";
  std::memcpy(&bytes[matrix], minus_one, 4);
  const std::string mirrored = test_movies::ScratchDir() + "/mirrored.mp4";
  ASSERT_TRUE(test_movies::WriteFile(mirrored, bytes));
  ExpectFrames(mirrored, kind.width, kind.height,
               Mirrored(test_movies::ReferenceFrames(base), kind.width));
}

TEST(DisplayMirrorTest, UntaggedMovie_StaysAsDecoded) {
  const test_movies::MovieKind& kind = test_movies::Kind(kBase);
  std::string error;
  const std::string base = test_movies::MoviePath(kind, &error);
  ASSERT_FALSE(base.empty()) << error;
  ExpectFrames(base, kind.width, kind.height, test_movies::ReferenceFrames(base));
}

}  // namespace
}  // namespace ffmpeg
