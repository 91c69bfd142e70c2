// Damaged movies read in several orders: a frame the decoder answers with kOk has the same
// pixels whatever was read before it, on a fresh decoder or after other frames, failed ones
// included. Each case of the first table damages one packet of a movie made by the ffmpeg tool,
// found through the decoder's own index of the intact file, and reads the damaged copy in the
// orders listed. The second table holds damaged files kept in tests/damaged_inputs/, inputs
// the fuzz target found reading differently in ascending and descending order.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/bounded.h"
#include "fixtures/test_movies.h"
#include "platform/filters/ffmpeg/decoder/movie_decoder.h"

namespace ffmpeg {
namespace {

enum class Damage {
  kZeroBlock,    // a block of zeros over the middle half of the packet, 4 KB at most
  kFlipStart,    // the packet's first bytes inverted (where codecs keep their frame header)
  kFlipMiddle,   // bytes in the middle of the packet inverted (inside the slice data)
};

struct DamagedCase {
  const char* name;
  const char* kind;  // test_movies kind
  int frame;         // the frame whose packet is damaged
  Damage damage;
  std::vector<std::vector<int64_t>> orders;
};

std::ostream& operator<<(std::ostream& out, const DamagedCase& c) { return out << c.name; }

// A copy of the movie with the packet of `frame` damaged; empty on failure.
std::string DamagedCopy(const DamagedCase& c) {
  std::string error;
  const std::string path = test_movies::MoviePath(test_movies::Kind(c.kind), &error);
  if (path.empty()) {
    ADD_FAILURE() << error;
    return "";
  }
  std::unique_ptr<MovieDecoder> intact;
  if (MovieDecoder::Open(path, &intact) != DecoderStatus::kOk) {
    ADD_FAILURE() << "the intact movie does not open";
    return "";
  }
  const IndexedPacket& p = intact->index().Packet(static_cast<size_t>(intact->index().PacketOfFrame(c.frame)));
  std::string bytes = test_movies::ReadFileBytes(path);
  if (p.pos < 0 || p.size < 16 || static_cast<size_t>(p.pos + p.size) > bytes.size()) {
    ADD_FAILURE() << "the packet of frame " << c.frame << " has no usable position";
    return "";
  }
  const size_t at = static_cast<size_t>(p.pos);
  const size_t size = static_cast<size_t>(p.size);
  // Containers that frame their packets (Matroska blocks) place the position before a short
  // header; the damage stays clear of the packet's first bytes except where it is meant for them.
  switch (c.damage) {
    case Damage::kZeroBlock:
      for (size_t i = size / 4; i < size / 4 + std::min<size_t>(size / 2, 4096); ++i) bytes[at + i] = 0;
      break;
    case Damage::kFlipStart:
      for (size_t i = 0; i < std::min<size_t>(size, 24); ++i) bytes[at + i] = static_cast<char>(~bytes[at + i]);
      break;
    case Damage::kFlipMiddle:
      for (size_t i = size / 2; i < size / 2 + std::min<size_t>(size / 4, 64); ++i)
        bytes[at + i] = static_cast<char>(~bytes[at + i]);
      break;
  }
  const std::string copy = test_movies::ScratchDir() + "/damaged-" + c.name + "-" + c.kind;
  if (!test_movies::WriteFile(copy, bytes)) {
    ADD_FAILURE() << "cannot write " << copy;
    return "";
  }
  return copy;
}

class DamagedReadingOrderTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedReadingOrderTest, AFrameGivenOutHasTheSamePixelsInEveryOrder) {
  const DamagedCase& c = GetParam();
  const std::string path = DamagedCopy(c);
  ASSERT_FALSE(path.empty());
  // For every frame, the pixels of each kOk answer and the read that first gave them.
  std::map<int64_t, std::pair<std::vector<uint8_t>, std::string>> seen;
  int64_t answered = 0;
  auto read = [&](MovieDecoder* decoder, int64_t n, const std::string& how) {
    std::vector<uint8_t> frame(decoder->frame_size());
    const DecoderStatus status = decoder->DecodeFrame(n, frame.data(), frame.size());
    if (status != DecoderStatus::kOk) {
      EXPECT_EQ(status, DecoderStatus::kDecodeError) << how << ": frame " << n;
      return;
    }
    ++answered;
    auto found = seen.find(n);
    if (found == seen.end()) {
      seen.emplace(n, std::make_pair(std::move(frame), how));
    } else {
      EXPECT_EQ(test_movies::MaxByteDifference(found->second.first.data(), frame.data(), frame.size()), 0)
          << "frame " << n << " read " << how << " differs from the one read " << found->second.second;
    }
  };
  RunOrDie("reading a damaged movie in several orders", 300000, [&] {
    std::unique_ptr<MovieDecoder> first;
    ASSERT_EQ(MovieDecoder::Open(path, &first), DecoderStatus::kOk);
    const int64_t frames = first->frame_count();
    for (int64_t n = 0; n < frames; ++n) {
      std::unique_ptr<MovieDecoder> fresh;
      ASSERT_EQ(MovieDecoder::Open(path, &fresh), DecoderStatus::kOk);
      read(fresh.get(), n, "alone");
    }
    std::vector<std::vector<int64_t>> orders = c.orders;
    std::vector<int64_t> forward;
    std::vector<int64_t> backward;
    for (int64_t n = 0; n < frames; ++n) {
      forward.push_back(n);
      backward.push_back(frames - 1 - n);
    }
    orders.push_back(forward);
    orders.push_back(backward);
    for (const std::vector<int64_t>& order : orders) {
      std::unique_ptr<MovieDecoder> decoder;
      ASSERT_EQ(MovieDecoder::Open(path, &decoder), DecoderStatus::kOk);
      std::string how = "in the order";
      for (const int64_t n : order) how += " " + std::to_string(n);
      for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] < frames) read(decoder.get(), order[i], how + " (read " + std::to_string(i + 1) + ")");
      }
    }
  });
  EXPECT_GT(answered, 0) << "the damage left nothing to compare";
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, DamagedReadingOrderTest,
    ::testing::Values(
        DamagedCase{"zeroed_intra", "prores4444", 3, Damage::kZeroBlock, {{0, 7, 3, 0, 2}, {0, 2, 4, 3, 0, 2}}},
        DamagedCase{"zeroed_mjpeg", "mjpeg_avi", 5, Damage::kZeroBlock, {{0, 9, 5, 0, 4}, {0, 4, 6, 5, 0, 4}}},
        DamagedCase{"vp8_header", "vp8", 20, Damage::kFlipStart, {{0, 39, 20, 18, 12, 11, 0}, {21, 20, 19, 0}}},
        DamagedCase{"vp9_header", "vp9", 20, Damage::kFlipStart, {{0, 39, 20, 18, 12, 11, 0}, {21, 20, 19, 0}}},
        DamagedCase{"hevc_slice", "hevc", 18, Damage::kFlipMiddle, {{0, 18, 12, 17, 16, 13, 0}, {19, 18, 20, 0}}},
        DamagedCase{"h264_slice", "h264_bframes", 24, Damage::kFlipMiddle, {{0, 48, 24, 43, 42, 29, 0}, {25, 24, 26, 0}}},
        DamagedCase{"h264_zeroed", "h264_bframes", 30, Damage::kZeroBlock, {{0, 30, 24, 29, 28, 25, 0}, {31, 30, 32, 0}}},
        DamagedCase{"mpeg2_slice", "mpeg2_ts", 18, Damage::kFlipMiddle, {{0, 18, 12, 17, 16, 13, 0}, {19, 18, 20, 0}}},
        DamagedCase{"mpeg2_zeroed", "mpeg2_ts", 14, Damage::kZeroBlock, {{0, 14, 12, 13, 16, 0}, {15, 14, 13, 0}}}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

class FoundDamagedInputTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FoundDamagedInputTest, ReadsTheSameAscendingAndDescending) {
  const std::string path = std::string(VARNESK2_SOURCE_DIR) + "/tests/damaged_inputs/" + GetParam();
  RunOrDie("reading a damaged input both ways", 120000, [&] {
    std::unique_ptr<MovieDecoder> ascending;
    ASSERT_EQ(MovieDecoder::Open(path, &ascending), DecoderStatus::kOk) << path;
    const int64_t frames = ascending->frame_count();
    const size_t size = ascending->frame_size();
    std::vector<std::vector<uint8_t>> first(static_cast<size_t>(frames));
    for (int64_t n = 0; n < frames; ++n) {
      std::vector<uint8_t> frame(size);
      if (ascending->DecodeFrame(n, frame.data(), size) == DecoderStatus::kOk) first[static_cast<size_t>(n)] = frame;
    }
    std::unique_ptr<MovieDecoder> descending;
    ASSERT_EQ(MovieDecoder::Open(path, &descending), DecoderStatus::kOk);
    std::vector<uint8_t> frame(size);
    for (int64_t n = frames - 1; n >= 0; --n) {
      if (descending->DecodeFrame(n, frame.data(), size) != DecoderStatus::kOk) continue;
      const std::vector<uint8_t>& other = first[static_cast<size_t>(n)];
      if (!other.empty()) {
        EXPECT_EQ(test_movies::MaxByteDifference(other.data(), frame.data(), size), 0) << "frame " << n;
      }
    }
  });
}

// MJPEG pictures whose scans stop short: the rest of each picture used to keep what its reused
// buffer held.
INSTANTIATE_TEST_SUITE_P(Found, FoundDamagedInputTest,
                         ::testing::Values("mjpeg_scrambled_1.avi", "mjpeg_scrambled_2.avi"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace ffmpeg
