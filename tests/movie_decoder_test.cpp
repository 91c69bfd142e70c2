// MovieDecoder on real movies made by the ffmpeg tool: counts, times and pixels against the
// tool's own decode, frames in every order, unreadable and damaged files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/bounded.h"
#include "fixtures/test_movies.h"
#include "platform/filters/ffmpeg/decoder/movie_decoder.h"

namespace ffmpeg {
namespace {

using test_movies::MovieKind;

using test_movies::ReadFileBytes;

std::unique_ptr<MovieDecoder> OpenOrFail(const std::string& path) {
  std::unique_ptr<MovieDecoder> decoder;
  const DecoderStatus status = MovieDecoder::Open(path, &decoder);
  EXPECT_EQ(status, DecoderStatus::kOk) << DecoderStatusName(status) << " for " << path;
  return decoder;
}

// Decodes frame n and compares it with frame n of the tool's decode (top-down BGRA frames back
// to back); *top_down, when given, receives the frame top row first. label starts the failure
// messages. A frame that does not decode is a fatal failure: callers that must stop then wrap
// the call in ASSERT_NO_FATAL_FAILURE.
void ExpectDecodedFrame(MovieDecoder* decoder, int64_t n, const std::vector<uint8_t>& reference,
                        const std::string& label, std::vector<uint8_t>* top_down = nullptr) {
  std::vector<uint8_t> frame(decoder->frame_size());
  ASSERT_EQ(decoder->DecodeFrame(n, frame.data(), frame.size()), DecoderStatus::kOk) << label << "frame " << n;
  std::vector<uint8_t> rows = test_movies::FlipRows(frame.data(), decoder->width(), decoder->height());
  ASSERT_GE(reference.size(), frame.size() * (n + 1)) << label << "frame " << n;
  EXPECT_EQ(test_movies::MaxByteDifference(rows.data(), reference.data() + frame.size() * n, frame.size()), 0)
      << label << "frame " << n << " differs from the reference decode";
  if (top_down) *top_down = std::move(rows);
}

// The index's key packets, in decode order.
std::vector<size_t> KeyPackets(const FrameIndex& index) {
  std::vector<size_t> keys;
  for (size_t i = 0; i < index.PacketCount(); ++i) {
    if (index.Packet(i).key) keys.push_back(i);
  }
  return keys;
}

// The frames of a movie of count frames read in order, then backwards if asked, then in an
// order shuffled with the seed; the first count of them are the read in order.
std::vector<int64_t> ReadingOrder(int64_t count, bool backwards, unsigned seed) {
  std::vector<int64_t> order;
  for (int64_t n = 0; n < count; ++n) order.push_back(n);
  if (backwards) {
    for (int64_t n = count - 1; n >= 0; --n) order.push_back(n);
  }
  std::vector<int64_t> shuffled(order.begin(), order.begin() + count);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
  order.insert(order.end(), shuffled.begin(), shuffled.end());
  return order;
}

class MovieKindTest : public ::testing::TestWithParam<MovieKind> {
 protected:
  void SetUp() override {
    std::string error;
    path_ = test_movies::MoviePath(GetParam(), &error);
    ASSERT_FALSE(path_.empty()) << error;
    decoder_ = OpenOrFail(path_);
    ASSERT_TRUE(decoder_);
  }

  // Decodes frame n and compares it with the tool's decode of the same frame.
  void ExpectFrame(int64_t n, const std::vector<uint8_t>& reference) {
    std::vector<uint8_t> top_down;
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedFrame(decoder_.get(), n, reference, "", &top_down));
    const int carried = test_movies::FrameNumberOf(top_down.data(), decoder_->width(), decoder_->height());
    if (carried >= 0) {
      EXPECT_EQ(carried, (GetParam().first_number + n) % 256) << "frame " << n << " carries another number";
    }
  }

  std::string path_;
  std::unique_ptr<MovieDecoder> decoder_;
};

TEST_P(MovieKindTest, Open_GivesSizeCountAndTimesOfTheReferenceDecode) {
  const MovieKind& kind = GetParam();
  const int shown = test_movies::FramesShown(kind);
  EXPECT_EQ(decoder_->width(), kind.width);
  EXPECT_EQ(decoder_->height(), kind.height);
  EXPECT_EQ(decoder_->has_alpha(), kind.alpha);
  EXPECT_EQ(decoder_->frame_size(), size_t{4} * kind.width * kind.height);

  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(kind, path_);
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(decoder_->frame_count(), static_cast<int64_t>(reference.size() / decoder_->frame_size()));
  EXPECT_EQ(decoder_->frame_count(), shown);

  std::vector<int64_t> times = test_movies::ReferenceFrameTimes(kind, path_);
  if (times.empty() && kind.source[0] == '\0') {
    // The tool gives no times for a stream without timestamps, or where its first pictures have
    // none: frames of a constant-rate movie follow each other at the nominal rate.
    for (int64_t n = 0; n < shown; ++n) times.push_back(n * 10000000 * kind.rate_den / kind.rate_num);
  }
  ASSERT_EQ(static_cast<int64_t>(times.size()), decoder_->frame_count());
  for (int64_t n = 0; n < decoder_->frame_count(); ++n) {
    EXPECT_EQ(decoder_->index().FrameStartTime(n), times[n]) << "frame " << n;
    EXPECT_EQ(decoder_->index().FrameAtTime(times[n]), n);
  }
  if (kind.source[0] == '\0') {
    // Constant rate: the duration is exactly frames / rate.
    const int64_t expected = int64_t{shown} * kind.rate_den * 10000000 / kind.rate_num;
    EXPECT_NEAR(decoder_->duration(), expected, 1);
    EXPECT_NEAR(decoder_->average_frame_time(), int64_t{kind.rate_den} * 10000000 / kind.rate_num, 1);
  } else {
    EXPECT_GT(decoder_->duration(), times.back());
  }
}

TEST_P(MovieKindTest, DecodeFrame_MatchesTheReferenceInOrderBackwardsRandomAndRepeated) {
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(GetParam(), path_);
  ASSERT_FALSE(reference.empty());
  const int64_t count = decoder_->frame_count();

  for (int64_t n = 0; n < count; ++n) ExpectFrame(n, reference);
  // In order, every frame after the second came from decoding forward (the first was taken
  // for a lone access), and only the asked-for frames were converted.
  EXPECT_LE(decoder_->stats().seeks, 2);
  EXPECT_EQ(decoder_->stats().frames_converted, count);

  for (int64_t n = count - 1; n >= 0; --n) ExpectFrame(n, reference);

  std::vector<int64_t> order(static_cast<size_t>(count));
  for (int64_t n = 0; n < count; ++n) order[n] = n;
  std::shuffle(order.begin(), order.end(), std::mt19937(1234));
  int64_t previous = -1;
  for (int64_t n : order) {
    const DecoderStats before = decoder_->stats();
    ExpectFrame(n, reference);
    // A lone access (not the frame after the one before) that seeks, in these short GOPs,
    // decodes from the key packet up to the frame's own packet, nothing after.
    const FrameIndex& index = decoder_->index();
    const bool lone = n != previous + 1 && decoder_->stats().seeks > before.seeks;
    previous = n;
    if (lone && decoder_->has_timestamps()) {
      EXPECT_LE(decoder_->stats().packets_decoded - before.packets_decoded,
                index.PacketOfFrame(n) - std::max<int64_t>(index.KeyPacketFor(n), 0) + 1)
          << "frame " << n;
    }
  }

  for (int64_t n : {count / 2, count / 2, count / 2, int64_t{0}, int64_t{0}, count - 1, count - 1})
    ExpectFrame(n, reference);
  // Every seek found its key packet where it put the demuxer, without reading the file again
  // from its start.
  EXPECT_EQ(decoder_->stats().reopens, 0);
}

TEST_P(MovieKindTest, DecodeFrame_RefusesFramesOutsideTheMovieAndShortBuffers) {
  std::vector<uint8_t> frame(decoder_->frame_size());
  EXPECT_EQ(decoder_->DecodeFrame(-1, frame.data(), frame.size()), DecoderStatus::kEndOfStream);
  EXPECT_EQ(decoder_->DecodeFrame(decoder_->frame_count(), frame.data(), frame.size()), DecoderStatus::kEndOfStream);
  EXPECT_EQ(decoder_->DecodeFrame(0, frame.data(), frame.size() - 1), DecoderStatus::kInvalidArgument);
  EXPECT_EQ(decoder_->DecodeFrame(0, nullptr, frame.size()), DecoderStatus::kInvalidArgument);
  // And it still decodes afterwards.
  EXPECT_EQ(decoder_->DecodeFrame(decoder_->frame_count() - 1, frame.data(), frame.size()), DecoderStatus::kOk);
}

std::string KindName(const ::testing::TestParamInfo<MovieKind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Kinds, MovieKindTest, ::testing::ValuesIn(test_movies::AllKinds()), KindName);

// H.264 with B-frames (reference B-frames among them) in GOPs long enough that a random access
// lands far from its key packet, in both framings: length-prefixed units in MP4, start codes
// with timestamps in a transport stream.
const std::vector<MovieKind>& LongGopKinds() {
  static const std::vector<MovieKind> kinds = {
      {"h264_long_gop_mp4", "h264_long_gop.mp4", 160, 120, 120, 25, 1, false,
       "-c:v libx264 -bf 3 -b-pyramid normal -g 60 -keyint_min 60 -sc_threshold 0 -pix_fmt yuv420p", "", false},
      {"h264_long_gop_ts", "h264_long_gop.ts", 160, 120, 120, 25, 1, false,
       "-c:v libx264 -bf 3 -b-pyramid normal -g 60 -keyint_min 60 -sc_threshold 0 -pix_fmt yuv420p", "", false},
  };
  return kinds;
}

class LongGopTest : public MovieKindTest {};

// Catching up to a random frame leaves the non-reference packets before it out, and every frame
// is still the reference decode's; reading in order leaves nothing out, since every picture is
// wanted.
TEST_P(LongGopTest, RandomAccess_LeavesOutNonReferencePacketsAndStaysExact) {
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(GetParam(), path_);
  ASSERT_FALSE(reference.empty());
  const int64_t count = decoder_->frame_count();
  ASSERT_EQ(count, GetParam().frames);

  for (int64_t n = 0; n < count; ++n) ExpectFrame(n, reference);
  EXPECT_EQ(decoder_->stats().packets_left_out, 0);

  std::vector<int64_t> order(static_cast<size_t>(count));
  for (int64_t n = 0; n < count; ++n) order[n] = n;
  std::shuffle(order.begin(), order.end(), std::mt19937(20261222));
  for (int64_t n : order) ExpectFrame(n, reference);
  for (int64_t n = count - 1; n >= 0; --n) ExpectFrame(n, reference);
  // Far from the key packet, then forward within the GOP, then back to just after the key.
  for (int64_t n : {int64_t{55}, int64_t{57}, int64_t{59}, int64_t{61}, int64_t{119}, int64_t{62}, int64_t{1}})
    ExpectFrame(n, reference);
  EXPECT_GT(decoder_->stats().packets_left_out, count / 4);
}

// Accesses that hop between two GOPs go on from where each was left, without seeking, when
// two places may be kept (these frames are small enough for one by default).
TEST_P(LongGopTest, RandomAccess_GoesOnFromTheNearestPlaceReachedBefore) {
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(GetParam(), path_);
  ASSERT_FALSE(reference.empty());
  // By default a small movie keeps one place: going back to the first GOP seeks.
  ExpectFrame(45, reference);
  ExpectFrame(110, reference);
  const int64_t seeks_with_one = decoder_->stats().seeks;
  ExpectFrame(50, reference);
  EXPECT_GT(decoder_->stats().seeks, seeks_with_one);

  DecoderOptions two;
  two.cursors = 2;
  ASSERT_EQ(MovieDecoder::Open(path_, &decoder_, two), DecoderStatus::kOk);
  ExpectFrame(45, reference);
  ExpectFrame(110, reference);
  const int64_t seeks = decoder_->stats().seeks;
  for (int64_t n : {int64_t{50}, int64_t{115}, int64_t{52}, int64_t{119}}) ExpectFrame(n, reference);
  EXPECT_EQ(decoder_->stats().seeks, seeks);
  // Behind both places: a seek, and the frame is still exact.
  ExpectFrame(47, reference);
  EXPECT_GT(decoder_->stats().seeks, seeks);
}

// A second place left unused while the reader goes on elsewhere is closed, and what its decoder
// held with it; a grab that wants a second place again opens it anew, and every frame stays
// the reference decode's.
TEST_P(LongGopTest, SecondPlaceLeftUnused_IsClosedAndOpenedAgainWhenWanted) {
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path_);
  ASSERT_FALSE(reference.empty());
  DecoderOptions two;
  two.cursors = 2;
  ASSERT_EQ(MovieDecoder::Open(path_, &decoder_, two), DecoderStatus::kOk);
  ExpectFrame(110, reference);
  ExpectFrame(45, reference);  // the second place; reading goes on from it, and 110 is left
  for (int64_t n = 46; n < 108; ++n) ExpectFrame(n, reference);
  EXPECT_EQ(decoder_->stats().cursors_closed, 0) << "not unused for long enough yet";
  for (int64_t n = 108; n < 120; ++n) ExpectFrame(n, reference);
  EXPECT_EQ(decoder_->stats().cursors_closed, 1);
  const int64_t seeks = decoder_->stats().seeks;
  ExpectFrame(50, reference);  // behind the place still open: a place is opened again
  EXPECT_EQ(decoder_->stats().seeks, seeks + 1);
  EXPECT_EQ(decoder_->stats().cursors_closed, 1);
}

// A frame given out lately comes again from the picture kept for it, without decoding anything
// and without moving the decoder: the frame after it still follows on without a seek. Frames
// given out longer ago are decoded again, as exactly.
TEST_P(LongGopTest, FrameAskedForAgain_IsGivenOutWithoutDecoding) {
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path_);
  ASSERT_FALSE(reference.empty());
  ExpectFrame(45, reference);
  ExpectFrame(110, reference);
  const DecoderStats before = decoder_->stats();
  for (int64_t n : {int64_t{110}, int64_t{45}, int64_t{110}, int64_t{45}}) ExpectFrame(n, reference);
  EXPECT_EQ(decoder_->stats().packets_decoded, before.packets_decoded);
  EXPECT_EQ(decoder_->stats().seeks, before.seeks);
  EXPECT_EQ(decoder_->stats().pictures_reused, before.pictures_reused + 4);

  // 110 is where the decoder stands: 111 follows on from there.
  ExpectFrame(110, reference);
  ExpectFrame(111, reference);
  EXPECT_EQ(decoder_->stats().seeks, before.seeks);

  // Enough other frames since: 45 is decoded again.
  for (int64_t n = 112; n < 120; ++n) ExpectFrame(n, reference);
  const DecoderStats later = decoder_->stats();
  ExpectFrame(45, reference);
  EXPECT_GT(decoder_->stats().packets_decoded, later.packets_decoded);
  EXPECT_EQ(decoder_->stats().pictures_reused, later.pictures_reused);
}

// After a jump (a frame neither just after nor just before the last one), only the frame asked
// for last stays kept beside the new one: going back and forth between the two costs no
// decode, and a frame asked for before them is decoded again, as exactly.
TEST_P(LongGopTest, Jumping_KeepsOnlyTheFrameAskedForLast) {
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path_);
  ASSERT_FALSE(reference.empty());
  ExpectFrame(45, reference);
  ExpectFrame(110, reference);
  ExpectFrame(20, reference);
  const DecoderStats before = decoder_->stats();
  for (int64_t n : {int64_t{110}, int64_t{20}, int64_t{110}}) ExpectFrame(n, reference);
  EXPECT_EQ(decoder_->stats().pictures_reused, before.pictures_reused + 3);
  EXPECT_EQ(decoder_->stats().packets_decoded, before.packets_decoded);
  ExpectFrame(45, reference);
  EXPECT_EQ(decoder_->stats().pictures_reused, before.pictures_reused + 3) << "45 was let go";
  EXPECT_GT(decoder_->stats().packets_decoded, before.packets_decoded);
}

// Read in order, only the last frame and the one before it stay kept: asked for again they cost
// no decode, and a frame further back is decoded again, as exactly.
TEST_P(LongGopTest, ReadingInOrder_KeepsOnlyTheLastTwoFrames) {
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path_);
  ASSERT_FALSE(reference.empty());
  for (int64_t n = 0; n <= 30; ++n) ExpectFrame(n, reference);
  const DecoderStats before = decoder_->stats();
  ExpectFrame(30, reference);
  ExpectFrame(29, reference);
  EXPECT_EQ(decoder_->stats().pictures_reused, before.pictures_reused + 2);
  EXPECT_EQ(decoder_->stats().packets_decoded, before.packets_decoded);
  ExpectFrame(27, reference);
  EXPECT_EQ(decoder_->stats().pictures_reused, before.pictures_reused + 2) << "27 was let go";
  EXPECT_GT(decoder_->stats().packets_decoded, before.packets_decoded);
}

// Stepping backwards one frame at a time through a GOP: each decode from the key frame keeps
// the frames before the one asked for, so only every few steps decode, and every frame is the
// reference decode's.
TEST_P(LongGopTest, SteppingBackwards_DecodesFromTheKeyOnlyEverySoManySteps) {
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path_);
  ASSERT_FALSE(reference.empty());
  ExpectFrame(119, reference);
  const DecoderStats before = decoder_->stats();
  for (int64_t n = 118; n >= 40; --n) ExpectFrame(n, reference);
  const int64_t steps = 118 - 40 + 1;
  EXPECT_LE(decoder_->stats().seeks - before.seeks, steps / 4);
  EXPECT_GE(decoder_->stats().pictures_reused - before.pictures_reused, steps / 2);
}

// A decoder's share of the cores follows the codecs live in the process: with as many others
// as there are cores its thread count falls to one at the key frame of the GOP it reads in order
// into, not before, and comes back at a seek once they have gone. Every frame stays the
// reference decode's across both changes.
TEST_P(LongGopTest, ShareOfTheCores_IsTakenAtTheNextKeyFrameOrSeek) {
  if (ProcessCores() < 2) GTEST_SKIP() << "on one core the share is always one thread";
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path_);
  ASSERT_FALSE(reference.empty());
  // The first frame alone drains the decoder, and the second seeks: reading in order from there.
  for (int64_t n = 0; n < 10; ++n) ExpectFrame(n, reference);
  const int alone = decoder_->threads();
  ASSERT_GT(alone, 1);
  {
    std::vector<std::unique_ptr<CodecThreads>> others;
    for (int i = 0; i < ProcessCores(); ++i) others.push_back(std::make_unique<CodecThreads>());
    for (int64_t n = 10; n < 60; ++n) ExpectFrame(n, reference);
    EXPECT_EQ(decoder_->threads(), alone) << "no key frame read yet";
    for (int64_t n = 60; n < 120; ++n) ExpectFrame(n, reference);
    EXPECT_EQ(decoder_->threads(), 1);
  }
  ExpectFrame(30, reference);
  EXPECT_EQ(decoder_->threads(), alone) << "the others have gone";
}

INSTANTIATE_TEST_SUITE_P(LongGops, LongGopTest, ::testing::ValuesIn(LongGopKinds()), KindName);

TEST(MovieDecoderAlphaTest, DecodeFrame_KeepsAlphaOrGivesOpaquePixels) {
  for (const char* name : {"bgra_avi", "qtrle_alpha", "prores4444", "h264_bframes"}) {
    const MovieKind& kind = test_movies::Kind(name);
    std::unique_ptr<MovieDecoder> decoder = OpenOrFail(test_movies::MoviePath(kind));
    ASSERT_TRUE(decoder);
    std::vector<uint8_t> frame(decoder->frame_size());
    ASSERT_EQ(decoder->DecodeFrame(3, frame.data(), frame.size()), DecoderStatus::kOk);
    int translucent = 0;
    for (size_t i = 3; i < frame.size(); i += 4) translucent += frame[i] != 0xFF;
    if (kind.alpha)
      EXPECT_GT(translucent, 0) << name;
    else
      EXPECT_EQ(translucent, 0) << name;
  }
}

struct BadInput {
  const char* name;
  DecoderStatus expected;
};

class MovieDecoderOpenTest : public ::testing::Test {
 protected:
  std::string Scratch(const std::string& name) { return test_movies::ScratchDir() + "/" + name; }

  // The movie of a kind copied into the scratch file `file` (its extension chooses the
  // container) with the video's timestamps rewritten by the tool's setts expression; empty, with
  // a failure, when the tool fails.
  std::string RetimedCopy(const std::string& kind, const std::string& file, const std::string& setts) {
    const std::string movie = test_movies::MoviePath(test_movies::Kind(kind));
    const std::string path = Scratch(file);
    const bool made = !movie.empty() && test_movies::RunCommand("ffmpeg -nostdin -v error -y -i '" + movie +
                                                                "' -c copy -bsf:v 'setts=" + setts + "' '" +
                                                                path + "'");
    EXPECT_TRUE(made) << file;
    return made ? path : std::string();
  }

  // A decoder for path on one decoding thread, so that a damaged file decodes the same way
  // whatever else the machine does; null, with a failure, when it does not open.
  std::unique_ptr<MovieDecoder> OpenOnOneThread(const std::string& path) {
    DecoderOptions one_thread;
    one_thread.threads = 1;
    std::unique_ptr<MovieDecoder> decoder;
    const DecoderStatus status = MovieDecoder::Open(path, &decoder, one_thread);
    EXPECT_EQ(status, DecoderStatus::kOk) << DecoderStatusName(status) << " for " << path;
    return decoder;
  }
};

TEST_F(MovieDecoderOpenTest, Open_TellsEachKindOfUnreadableFileApart) {
  const BadInput cases[] = {
      {"missing", DecoderStatus::kFileNotFound},     {"empty", DecoderStatus::kEmptyFile},
      {"text", DecoderStatus::kUnknownFormat},       {"broken_header", DecoderStatus::kInvalidFile},
      {"unknown_codec", DecoderStatus::kNoDecoder},  {"audio_only", DecoderStatus::kNoVideo},
  };
  for (const BadInput& c : cases) {
    const std::string path = test_movies::UnreadableFile(c.name);
    ASSERT_FALSE(path.empty()) << c.name;
    std::unique_ptr<MovieDecoder> decoder;
    const DecoderStatus status = MovieDecoder::Open(path, &decoder);
    EXPECT_EQ(status, c.expected) << c.name << " gave " << DecoderStatusName(status);
    EXPECT_FALSE(decoder) << c.name;
  }
  std::unique_ptr<MovieDecoder> decoder;
  EXPECT_EQ(MovieDecoder::Open(Scratch("no_such_dir/movie.mp4"), &decoder), DecoderStatus::kFileNotFound);
  EXPECT_EQ(MovieDecoder::Open(test_movies::ScratchDir(), &decoder), DecoderStatus::kFileNotFound);
  EXPECT_EQ(MovieDecoder::Open("/dev/zero", &decoder), DecoderStatus::kUnknownFormat);  // would never end
  const std::string fifo = Scratch("pipe.mp4");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening it to read would block
  EXPECT_EQ(MovieDecoder::Open(fifo, &decoder), DecoderStatus::kUnknownFormat);
}

TEST_F(MovieDecoderOpenTest, Open_UnreadableFileIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string path = Scratch("locked.mp4");
  ASSERT_TRUE(test_movies::WriteFile(path, ReadFileBytes(test_movies::MoviePath(test_movies::Kind("h264_bframes")))));
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  std::unique_ptr<MovieDecoder> decoder;
  EXPECT_EQ(MovieDecoder::Open(path, &decoder), DecoderStatus::kAccessDenied);
}

TEST_F(MovieDecoderOpenTest, Open_TakesPathsWithNonAsciiCharacters) {
  const std::string path = Scratch("b\xC3\xA4r \xF0\x9F\x8E\xAC:clip?.mp4");
  ASSERT_TRUE(test_movies::WriteFile(path, ReadFileBytes(test_movies::MoviePath(test_movies::Kind("h264_bframes")))));
  std::unique_ptr<MovieDecoder> decoder = OpenOrFail(path);
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->frame_count(), test_movies::Kind("h264_bframes").frames);
}

// Files that name other files for the demuxer to open (playlists of movies, lists that list
// themselves) are refused, whatever they point at: a movie never makes the reader open another.
TEST_F(MovieDecoderOpenTest, Open_RefusesFilesThatNameOtherFiles) {
  const std::string mp4 = test_movies::MoviePath(test_movies::Kind("h264_bframes"));
  const std::string ts = test_movies::MoviePath(test_movies::Kind("mpeg2_ts"));
  ASSERT_FALSE(mp4.empty());
  ASSERT_FALSE(ts.empty());
  const std::string hls_header = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
  struct Playlist {
    const char* name;
    std::string text;
  };
  const Playlist cases[] = {
      {"relative.ffconcat", "ffconcat version 1.0\nfile '" + mp4.substr(mp4.rfind('/') + 1) + "'\n"},
      {"absolute.ffconcat", "ffconcat version 1.0\nfile '" + mp4 + "'\n"},
      {"itself.ffconcat", "ffconcat version 1.0\nfile 'itself.ffconcat'\n"},
      {"segments.m3u8", hls_header + "#EXTINF:1.6,\n" + ts.substr(ts.rfind('/') + 1) + "\n#EXT-X-ENDLIST\n"},
  };
  for (const Playlist& c : cases) {
    const std::string path = Scratch(c.name);
    ASSERT_TRUE(test_movies::WriteFile(path, c.text));
    std::unique_ptr<MovieDecoder> decoder;
    EXPECT_EQ(MovieDecoder::Open(path, &decoder), DecoderStatus::kUnknownFormat) << c.name;
    EXPECT_FALSE(decoder) << c.name;
  }

  // An image whose name reads as a numbered pattern would otherwise be read as the sequence of
  // the files that the pattern names.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(test_movies::RunCommand("ffmpeg -v error -y -f lavfi -i color=red:s=16x16 -frames:v 1 '" +
                                        Scratch("seq" + std::to_string(i) + ".png") + "'"));
  }
  const std::string pattern = Scratch("seq%d.png");
  ASSERT_TRUE(test_movies::WriteFile(pattern, ReadFileBytes(Scratch("seq1.png"))));
  std::unique_ptr<MovieDecoder> decoder;
  EXPECT_EQ(MovieDecoder::Open(pattern, &decoder), DecoderStatus::kUnknownFormat);
}

// H.264 with three slices a picture in a program stream: most key packets start inside a PES
// packet and carry neither timestamp nor position, so a seek puts the demuxer at a stamped
// packet before the key packet and counts on from it. After that seek the tail of the picture
// before comes out first, as a packet of its own with the stamps of the one sought; counting
// from it found no key packet, and every such seek read the file again from its start.
TEST_F(MovieDecoderOpenTest, ProgramStreamWithSlices_FindsKeyPacketsWithoutReadingFromTheStart) {
  const std::string path = test_movies::MoviePath(test_movies::Kind("h264_slices_ps"));
  std::unique_ptr<MovieDecoder> decoder = OpenOrFail(path);
  ASSERT_TRUE(decoder);
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path);
  ASSERT_EQ(static_cast<int64_t>(reference.size()), decoder->frame_count() * static_cast<int64_t>(decoder->frame_size()));
  std::vector<int64_t> order(static_cast<size_t>(decoder->frame_count()));
  for (size_t n = 0; n < order.size(); ++n) order[n] = static_cast<int64_t>(n);
  std::shuffle(order.begin(), order.end(), std::mt19937(99));
  for (int64_t n : order) ASSERT_NO_FATAL_FAILURE(ExpectDecodedFrame(decoder.get(), n, reference, ""));
  EXPECT_GT(decoder->stats().seeks, 0);
  EXPECT_EQ(decoder->stats().reopens, 0);
}

// Transport streams cut at an open GOP's key packet, or inside a GOP: the frames are those the
// tool decodes, leading pictures without their references left out. Every frame is a lone
// access: H.264 started at an I picture with a recovery point drops at a drain the pictures
// decoded before that one came out, so a frame just after it is decoded again, fed on.
TEST_F(MovieDecoderOpenTest, CutStreams_CountAndDecodeWhatTheToolDecodes) {
  const std::string h264 = Scratch("h264_open_gop.ts");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 "
                                      "-frames:v 40 -c:v libx264 -bf 3 -g 12 -x264-params open-gop=1 "
                                      "-pix_fmt yuv420p '" + h264 + "'"));
  for (const std::string& whole : {test_movies::MoviePath(test_movies::Kind("mpeg2_ts")), h264}) {
    std::unique_ptr<MovieDecoder> full = OpenOrFail(whole);
    ASSERT_TRUE(full);
    const FrameIndex& index = full->index();
    const std::vector<size_t> keys = KeyPackets(index);
    ASSERT_GE(keys.size(), 3u) << whole;
    ASSERT_LT(index.Packet(keys[1] + 1).pts, index.Packet(keys[1]).pts) << whole << ": the GOPs should be open";
    const std::string bytes = ReadFileBytes(whole);
    const struct {
      const char* file;
      size_t packet;
    } cuts[] = {{"cut_at_key.ts", keys[1]}, {"cut_inside_gop.ts", keys[1] + 4}};
    for (const auto& cut : cuts) {
      const std::string path = Scratch(cut.file);
      ASSERT_TRUE(test_movies::WriteFile(path, bytes.substr(static_cast<size_t>(index.Packet(cut.packet).pos))));
      const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path);
      std::unique_ptr<MovieDecoder> decoder = OpenOrFail(path);
      ASSERT_TRUE(decoder);
      ASSERT_EQ(static_cast<size_t>(decoder->frame_count()), reference.size() / decoder->frame_size())
          << whole << " " << cut.file;
      for (int64_t n = decoder->frame_count() - 1; n >= 0; --n) {
        ASSERT_NO_FATAL_FAILURE(ExpectDecodedFrame(decoder.get(), n, reference, whole + " " + cut.file + " "));
      }
    }
  }
}

// An MPEG-4 elementary stream from an encoder that packs B-frames, cut just inside its second
// key picture: before the next layer header comes the uncoded I-VOP that followed the key
// picture's packed B-VOP, which the parser flags as a key packet but no decoder can start at.
// The cut shows the whole stream's pictures from its third key picture on, whichever way they
// are read. (The tool's own decode of the cut differs a little from those pictures: libavcodec,
// started on the damaged pictures before the layer header, keeps the IDCT it chose for them
// instead of the one it takes for this encoder's streams.)
TEST_F(MovieDecoderOpenTest, CutPackingMpeg4Stream_ShowsTheWholeStreamsPicturesFromTheNextLayerHeader) {
  const std::string whole = Scratch("xvid_three_gops.m4v");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 "
                                      "-frames:v 90 -c:v libxvid -bf 2 -g 30 -q:v 3 -f m4v '" + whole + "'"));
  std::unique_ptr<MovieDecoder> full = OpenOrFail(whole);
  ASSERT_TRUE(full);
  const FrameIndex& index = full->index();
  const std::vector<size_t> keys = KeyPackets(index);
  ASSERT_GE(keys.size(), 3u);
  const std::string path = Scratch("xvid_cut.m4v");
  ASSERT_TRUE(test_movies::WriteFile(
      path, ReadFileBytes(whole).substr(static_cast<size_t>(index.Packet(keys[1]).pos + 100))));
  std::unique_ptr<MovieDecoder> decoder = OpenOrFail(path);
  ASSERT_TRUE(decoder);
  const int64_t count = decoder->frame_count();
  ASSERT_EQ(count, full->frame_count() - index.FirstFrameFrom(static_cast<int64_t>(keys[2])));

  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(whole);
  ASSERT_EQ(reference.size(), full->frame_size() * full->frame_count());
  const std::vector<uint8_t> tail(reference.end() - static_cast<ptrdiff_t>(decoder->frame_size() * count),
                                  reference.end());
  const std::vector<int64_t> order = ReadingOrder(count, true, 17);
  for (size_t i = 0; i < order.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedFrame(decoder.get(), order[i], tail, "cut "));
    if (i + 1 == static_cast<size_t>(count)) {
      EXPECT_LE(decoder->stats().seeks, 1) << "reading in order";
    }
  }
  EXPECT_EQ(decoder->stats().reopens, 0);
}

// Streams joined end to end whose timestamps start again at the join (a transport stream and a
// program stream, each twice): every picture of both is a frame, in the order the tool decodes
// them, the second stream's times follow the first's, and reading in order does not seek.
TEST_F(MovieDecoderOpenTest, JoinedStreams_ReadBothInTurn) {
  for (const char* name : {"mpeg2_ts", "mpeg2_ps"}) {
    const MovieKind& kind = test_movies::Kind(name);
    const std::string once = ReadFileBytes(test_movies::MoviePath(kind));
    ASSERT_FALSE(once.empty()) << name;
    const std::string path = Scratch(std::string("joined_") + kind.file);
    ASSERT_TRUE(test_movies::WriteFile(path, once + once));
    const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path);
    std::unique_ptr<MovieDecoder> decoder = OpenOrFail(path);
    ASSERT_TRUE(decoder);
    const int64_t count = decoder->frame_count();
    ASSERT_EQ(count, 2 * kind.frames) << name;
    ASSERT_EQ(reference.size(), decoder->frame_size() * count) << name;
    for (int64_t n = 0; n < kind.frames; ++n) {
      EXPECT_EQ(decoder->index().FrameStartTime(n + kind.frames) - decoder->index().FrameStartTime(kind.frames),
                decoder->index().FrameStartTime(n))
          << name << " frame " << n;
    }
    EXPECT_GT(decoder->index().FrameStartTime(kind.frames), decoder->index().FrameStartTime(kind.frames - 1)) << name;

    const std::vector<int64_t> order = ReadingOrder(count, false, 5);
    for (size_t i = 0; i < order.size(); ++i) {
      const int64_t n = order[i];
      ASSERT_NO_FATAL_FAILURE(ExpectDecodedFrame(decoder.get(), n, reference, std::string(name) + " "));
      if (i + 1 == static_cast<size_t>(count)) {
        EXPECT_LE(decoder->stats().seeks, 2) << name << " reading in order";
      }
    }
  }
}

// MPEG-4 with packed B-frames from AVI, copied into MP4: the muxer, given decode times only,
// stamps every packet to be shown when it is decoded. The pictures are counted as in the AVI,
// in the order the decoder gives them out.
TEST_F(MovieDecoderOpenTest, PackedBFramesCopiedIntoMp4_ReadAsTheAvi) {
  const std::string avi = test_movies::MoviePath(test_movies::Kind("mpeg4_packed_avi"));
  ASSERT_FALSE(avi.empty());
  const std::string path = Scratch("packed_copied.mp4");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -i '" + avi + "' -c copy '" + path + "'"));
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path);
  std::unique_ptr<MovieDecoder> decoder = OpenOrFail(path);
  ASSERT_TRUE(decoder);
  const int64_t count = decoder->frame_count();
  ASSERT_EQ(count, test_movies::Kind("mpeg4_packed_avi").frames);
  ASSERT_EQ(reference.size(), decoder->frame_size() * count);
  for (int64_t n = 1; n < count; ++n) EXPECT_GT(decoder->index().FrameStartTime(n), decoder->index().FrameStartTime(n - 1));

  std::vector<int64_t> order;
  for (int64_t n = 0; n < count; ++n) order.push_back(n);
  for (int64_t n = count - 1; n >= 0; --n) order.push_back(n);
  for (int64_t n : order) {
    std::vector<uint8_t> top_down;
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedFrame(decoder.get(), n, reference, "", &top_down));
    EXPECT_EQ(test_movies::FrameNumberOf(top_down.data(), decoder->width(), decoder->height()), n) << "frame " << n;
  }
}

// H.264 with B-frames in a transport stream whose third packet, a B-picture, is stamped with the
// time of the P-picture before it: two pictures presented at once. The decoder gives out both,
// so both are frames, counted; looked up by their times, one of them was lost and every frame
// after it came out one late, or not at all.
TEST_F(MovieDecoderOpenTest, TwoPicturesStampedWithOneTime_AreBothFrames) {
  const MovieKind& kind = test_movies::Kind("h264_bframes");
  const std::string path = RetimedCopy(kind.name, "one_time_twice.ts", "pts=if(eq(N\\,2)\\,PREV_INPTS\\,PTS)");
  ASSERT_FALSE(path.empty());
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path);
  std::unique_ptr<MovieDecoder> decoder = OpenOrFail(path);
  ASSERT_TRUE(decoder);
  const int64_t count = decoder->frame_count();
  ASSERT_EQ(count, kind.frames);
  ASSERT_EQ(reference.size(), decoder->frame_size() * count);
  const FrameIndex& index = decoder->index();
  ASSERT_EQ(index.Packet(2).pts, index.Packet(1).pts) << "the third packet should have the second one's time";

  const std::vector<int64_t> order = ReadingOrder(count, true, 23);
  for (size_t i = 0; i < order.size(); ++i) {
    std::vector<uint8_t> top_down;
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedFrame(decoder.get(), order[i], reference, "", &top_down));
    EXPECT_EQ(test_movies::FrameNumberOf(top_down.data(), decoder->width(), decoder->height()), order[i] % 256);
    if (i + 1 == static_cast<size_t>(count)) {
      EXPECT_LE(decoder->stats().seeks, 1) << "reading in order";
    }
  }
}

// MPEG-2 with B-frames in a program stream whose timestamps a rewrite of the decode times
// damaged: the pictures are stamped to be shown in the order they are decoded, but for a
// reference picture held back without a presentation time, and two of them share a decode time.
// The held-back picture is shown when the next held-back one is decoded, at the time another
// picture is stamped with: one of the two was lost, and the frame of that time was one picture
// or the other depending on the reading order. That time now counts as damage too: every
// picture is a frame, counted, the picture it carries the number of in every order.
TEST_F(MovieDecoderOpenTest, HeldBackPictureShownAtAStampedTime_IsAFrameOfItsOwn) {
  const MovieKind& kind = test_movies::Kind("mpeg2_mkv");
  const std::string path =
      RetimedCopy(kind.name, "decode_times_rewritten.mpg", "dts=if(eq(N\\,29)\\,PREV_INDTS\\,DTS)");
  ASSERT_FALSE(path.empty());
  std::unique_ptr<MovieDecoder> decoder = OpenOnOneThread(path);
  ASSERT_TRUE(decoder);
  const int64_t count = decoder->frame_count();
  ASSERT_EQ(count, kind.frames);
  std::vector<uint8_t> frame(decoder->frame_size());
  for (int64_t n : ReadingOrder(count, true, 11)) {
    ASSERT_EQ(decoder->DecodeFrame(n, frame.data(), frame.size()), DecoderStatus::kOk) << "frame " << n;
    const std::vector<uint8_t> rows = test_movies::FlipRows(frame.data(), decoder->width(), decoder->height());
    EXPECT_EQ(test_movies::FrameNumberOf(rows.data(), decoder->width(), decoder->height()), n) << "frame " << n;
  }
}

// H.264 with B-frames in a transport stream whose fourth packet, a P-picture the decoder shows
// sixth, is stamped to be shown second, before pictures decoded ahead of it. libavcodec's
// best-effort time of a picture turns to its decode time once presentation times have gone
// back, and when depends on what was decoded before: another picture then came out with the
// time of this one, and was given out for both frames. Read on one thread, so that
// nothing else tells the orders apart, each frame is one picture in every order (or a decode
// error, when its picture comes out after a later frame's), and no picture is given out for two
// frames.
TEST_F(MovieDecoderOpenTest, PictureStampedBeforeItsTurn_IsNeverGivenOutForAnotherFrame) {
  const MovieKind& kind = test_movies::Kind("h264_bframes");
  const std::string path = RetimedCopy(kind.name, "stamped_early.ts", "pts=if(eq(N\\,3)\\,DTS-1\\,PTS)");
  ASSERT_FALSE(path.empty());
  std::unique_ptr<MovieDecoder> decoder = OpenOnOneThread(path);
  ASSERT_TRUE(decoder);
  const int64_t count = decoder->frame_count();
  ASSERT_EQ(count, kind.frames);

  std::vector<int> numbers(static_cast<size_t>(count), -1);
  std::vector<uint8_t> frame(decoder->frame_size());
  int64_t delivered = 0;
  for (int64_t n : ReadingOrder(count, true, 5)) {
    const DecoderStatus status = decoder->DecodeFrame(n, frame.data(), frame.size());
    if (status == DecoderStatus::kDecodeError) continue;
    ASSERT_EQ(status, DecoderStatus::kOk) << "frame " << n;
    ++delivered;
    const std::vector<uint8_t> rows = test_movies::FlipRows(frame.data(), decoder->width(), decoder->height());
    const int number = test_movies::FrameNumberOf(rows.data(), decoder->width(), decoder->height());
    if (numbers[n] < 0) numbers[n] = number;
    EXPECT_EQ(number, numbers[n]) << "frame " << n << " is another picture than before";
    for (int64_t m = 0; m < count; ++m) {
      EXPECT_TRUE(m == n || numbers[m] != number) << "frames " << m << " and " << n << " are one picture";
    }
  }
  EXPECT_GE(delivered, 3 * count - 3);
}

// Damaged files: every call returns, with a frame or a decode error, and nothing crashes.
TEST_F(MovieDecoderOpenTest, DamagedFiles_EndCleanly) {
  struct Damage {
    const char* kind;
    const char* file;
    double keep;      // fraction of the file kept
    bool scramble;    // overwrite a stretch in the middle instead of cutting
  };
  const Damage cases[] = {
      {"mpeg2_ts", "cut.ts", 0.5, false},     {"mpeg2_ts", "scrambled.ts", 1.0, true},
      {"h264_bframes", "cut.mp4", 0.6, false}, {"h264_bframes", "scrambled.mp4", 1.0, true},
      {"vp9", "cut.webm", 0.5, false},         {"mjpeg_avi", "scrambled.avi", 1.0, true},
  };
  for (const Damage& d : cases) {
    std::string bytes = ReadFileBytes(test_movies::MoviePath(test_movies::Kind(d.kind)));
    ASSERT_FALSE(bytes.empty());
    if (d.scramble) {
      std::mt19937 noise(99);
      for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + bytes.size() / 4; ++i)
        bytes[i] = static_cast<char>(noise());
    } else {
      bytes.resize(static_cast<size_t>(bytes.size() * d.keep));
    }
    const std::string path = Scratch(d.file);
    ASSERT_TRUE(test_movies::WriteFile(path, bytes));

    std::unique_ptr<MovieDecoder> decoder;
    const DecoderStatus status = MovieDecoder::Open(path, &decoder);
    if (status != DecoderStatus::kOk) {
      EXPECT_FALSE(decoder) << d.file;
      continue;
    }
    std::vector<uint8_t> frame(decoder->frame_size());
    const int64_t count = decoder->frame_count();
    int64_t delivered = 0;
    for (int64_t n : {count - 1, int64_t{0}, count / 2, count - 1}) {
      const DecoderStatus s = decoder->DecodeFrame(n, frame.data(), frame.size());
      EXPECT_TRUE(s == DecoderStatus::kOk || s == DecoderStatus::kDecodeError) << d.file << ": " << DecoderStatusName(s);
    }
    for (int64_t n = 0; n < count; ++n) {
      const DecoderStatus s = decoder->DecodeFrame(n, frame.data(), frame.size());
      EXPECT_TRUE(s == DecoderStatus::kOk || s == DecoderStatus::kDecodeError) << d.file << ": " << DecoderStatusName(s);
      delivered += s == DecoderStatus::kOk;
    }
    EXPECT_GT(delivered, 0) << d.file;
  }
}

// A header whose width and height are each below 2^31 but whose frame would take more bytes
// than int64 holds: the file is refused as damaged, whatever its codec.
TEST_F(MovieDecoderOpenTest, Open_RefusesAFrameSizeBeyondInt64) {
  std::string avi = ReadFileBytes(test_movies::UnreadableFile("unknown_codec"));
  const size_t format = avi.find("strf");
  ASSERT_NE(format, std::string::npos);
  ASSERT_GT(avi.size(), format + 20);
  // The BITMAPINFOHEADER after the chunk header: biSize, then biWidth and biHeight, little-endian.
  const uint32_t side = 1750000000;
  for (size_t field : {format + 12, format + 16}) {
    for (int i = 0; i < 4; ++i) avi[field + i] = static_cast<char>((side >> (8 * i)) & 0xff);
  }
  const std::string path = Scratch("huge_frame.avi");
  ASSERT_TRUE(test_movies::WriteFile(path, avi));
  std::unique_ptr<MovieDecoder> decoder;
  EXPECT_EQ(MovieDecoder::Open(path, &decoder), DecoderStatus::kInvalidFile);
  EXPECT_FALSE(decoder);
}

// Each picture carries its own size. A PNG movie of 64x48 whose fifth picture claims 4096x4096
// (as a damaged size field would): that picture is refused as damage before the decoder
// allocates for it, and the pictures around it still decode.
TEST_F(MovieDecoderOpenTest, PictureFarLargerThanTheStream_IsRefused) {
  const std::string dir = Scratch("oversized");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string tool = "ffmpeg -nostdin -v error -y ";
  ASSERT_TRUE(test_movies::RunCommand(tool + "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 10 '" + dir +
                                      "/p%02d.png'"));
  ASSERT_TRUE(test_movies::RunCommand(tool + "-f lavfi -i color=black:size=4096x4096 -frames:v 1 -pix_fmt gray '" +
                                      dir + "/p05.png'"));
  const std::string path = dir + "/oversized.avi";
  ASSERT_TRUE(test_movies::RunCommand(tool + "-framerate 25 -i '" + dir + "/p%02d.png' -c copy '" + path + "'"));

  std::unique_ptr<MovieDecoder> decoder = OpenOrFail(path);
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->width(), 64);
  ASSERT_EQ(decoder->frame_count(), 10);
  std::vector<uint8_t> frame(decoder->frame_size());
  for (int64_t n = 0; n < decoder->frame_count(); ++n) {
    const DecoderStatus expected = n == 4 ? DecoderStatus::kDecodeError : DecoderStatus::kOk;
    EXPECT_EQ(decoder->DecodeFrame(n, frame.data(), frame.size()), expected) << "frame " << n;
  }
}

// An AV1 movie whose second key frame has 16 bytes of its header zeroed. Decoding frame 17 and
// then seeking to 29 with two decoding threads left libdav1d waiting for ever after the seek's
// flush; a seek now starts the decoder afresh instead.
TEST_F(MovieDecoderOpenTest, DamagedAv1_SeekAfterDecodeErrorsReturns) {
  const std::string whole = Scratch("av1.mp4");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 "
                                      "-frames:v 30 -c:v libaom-av1 -cpu-used 8 -g 10 '" + whole + "'"));
  std::unique_ptr<MovieDecoder> intact = OpenOrFail(whole);
  ASSERT_TRUE(intact);
  const std::vector<size_t> keys = KeyPackets(intact->index());
  ASSERT_GE(keys.size(), 2u);
  const int64_t second_key = intact->index().Packet(keys[1]).pos;
  ASSERT_GT(second_key, 0);
  std::string bytes = ReadFileBytes(whole);
  ASSERT_GT(bytes.size(), static_cast<size_t>(second_key) + 31);
  bytes.replace(static_cast<size_t>(second_key) + 15, 16, 16, '\0');
  const std::string path = Scratch("damaged_av1.mp4");
  ASSERT_TRUE(test_movies::WriteFile(path, bytes));

  DecoderOptions options;
  options.threads = 2;
  options.cursors = 1;
  std::unique_ptr<MovieDecoder> decoder;
  ASSERT_EQ(MovieDecoder::Open(path, &decoder, options), DecoderStatus::kOk);
  std::vector<uint8_t> frame(decoder->frame_size());
  for (int64_t n : {17, 29, 5, 29}) {
    DecoderStatus status = DecoderStatus::kOk;
    RunOrDie("DecodeFrame on damaged AV1", 60000, [&] { status = decoder->DecodeFrame(n, frame.data(), frame.size()); });
    EXPECT_TRUE(status == DecoderStatus::kOk || status == DecoderStatus::kDecodeError)
        << "frame " << n << ": " << DecoderStatusName(status);
  }
}

// A raw H.264 stream of 300 frames whose one IDR slice is turned into filler: no picture ever
// comes out. Looking for frame 10 gives up a few dozen packets after the frame's own instead
// of decoding the whole stream on every attempt.
TEST_F(MovieDecoderOpenTest, FrameThatNeverComesOut_StopsTheSearchSoonAfterItsPacket) {
  const std::string whole = Scratch("one_key.h264");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 "
                                      "-frames:v 300 -c:v libx264 -bf 0 -g 300 -pix_fmt yuv420p '" + whole + "'"));
  std::string bytes = ReadFileBytes(whole);
  const size_t idr = bytes.find(std::string("\0\0\1\x65", 4));
  ASSERT_NE(idr, std::string::npos);
  bytes[idr + 3] = '\x6c';  // nal_ref_idc 3, type 12: filler data
  const std::string path = Scratch("no_picture.h264");
  ASSERT_TRUE(test_movies::WriteFile(path, bytes));

  DecoderOptions options;
  options.threads = 1;
  options.cursors = 1;
  std::unique_ptr<MovieDecoder> decoder;
  ASSERT_EQ(MovieDecoder::Open(path, &decoder, options), DecoderStatus::kOk);
  ASSERT_GT(decoder->frame_count(), 250);
  std::vector<uint8_t> frame(decoder->frame_size());
  EXPECT_EQ(decoder->DecodeFrame(10, frame.data(), frame.size()), DecoderStatus::kDecodeError);
  EXPECT_LT(decoder->stats().packets_decoded, 100) << "of " << decoder->index().PacketCount() << " packets";
}

// H.264 with open GOPs in AVI whose last GOP is an I picture and three more packets: started
// there with frame threads, the decoder gives out three pictures at the end of the stream, the
// last one frame 39's, which was taken for frame 38. Each frame as the first access of a
// decoder with two threads is the reference's.
TEST_F(MovieDecoderOpenTest, OpenGopEndingSoonAfterItsKey_GivesEachFrameOnFirstAccess) {
  const std::string path = Scratch("short_last_open_gop.avi");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 "
                                      "-frames:v 40 -c:v libx264 -bf 3 -g 12 -x264-params open-gop=1:threads=1 "
                                      "-pix_fmt yuv420p '" + path + "'"));
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path);
  ASSERT_FALSE(reference.empty());
  DecoderOptions options;
  options.threads = 2;
  options.cursors = 1;
  for (int64_t n = 0; n < 40; ++n) {
    std::unique_ptr<MovieDecoder> decoder;
    ASSERT_EQ(MovieDecoder::Open(path, &decoder, options), DecoderStatus::kOk);
    ASSERT_EQ(decoder->frame_count(), 40);
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedFrame(decoder.get(), n, reference, ""));
  }
}

// Bytes flipped anywhere, headers included, in files of several containers and codecs, with a
// fixed seed per case: opening either fails with a status or gives a decoder whose every
// answer is a frame or a decode error.
TEST_F(MovieDecoderOpenTest, FlippedBytes_NeverCrashOrHang) {
  for (const char* name : {"h264_bframes", "hevc", "vp9", "mjpeg_avi", "mpeg2_ts", "qtrle_alpha", "vfr"}) {
    const std::string original = ReadFileBytes(test_movies::MoviePath(test_movies::Kind(name)));
    ASSERT_FALSE(original.empty()) << name;
    for (unsigned seed = 1; seed <= 4; ++seed) {
      std::mt19937 noise(seed * 7919u);
      std::string bytes = original;
      for (int i = 0; i < 24; ++i) bytes[noise() % bytes.size()] = static_cast<char>(noise());
      const std::string path = Scratch("flipped_" + std::to_string(seed) + "_" + test_movies::Kind(name).file);
      ASSERT_TRUE(test_movies::WriteFile(path, bytes));
      std::unique_ptr<MovieDecoder> decoder;
      if (MovieDecoder::Open(path, &decoder) != DecoderStatus::kOk) {
        EXPECT_FALSE(decoder);
        continue;
      }
      std::vector<uint8_t> frame(decoder->frame_size());
      const int64_t count = decoder->frame_count();
      for (int64_t n : {count / 2, int64_t{0}, int64_t{1}, count - 1, count / 3}) {
        const DecoderStatus s = decoder->DecodeFrame(n, frame.data(), frame.size());
        EXPECT_TRUE(s == DecoderStatus::kOk || s == DecoderStatus::kDecodeError || s == DecoderStatus::kEndOfStream)
            << path << " frame " << n << ": " << DecoderStatusName(s);
      }
    }
  }
}

}  // namespace
}  // namespace ffmpeg
