// Damaged movies read in several orders: a frame the decoder answers with kOk has the same
// pixels whatever was read before it, on a fresh decoder or after other frames, failed ones
// included. Each case of the first table damages one packet of a movie made by the ffmpeg tool,
// found through the decoder's own index of the intact file, and reads the damaged copy in the
// orders listed. The second table holds damaged files kept in tests/damaged_inputs/, inputs
// the fuzz target found reading differently in ascending and descending order. Field-picture
// MPEG-2 streams made by hand, clean and missing a field's lines, follow. The last test reads
// the clean test movies on one decoding thread, where the decoder's log counts as damage, and
// finds every frame given out and exact.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/bounded.h"
#include "fixtures/byte_runs.h"
#include "fixtures/mpeg2_field_pictures.h"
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

// Reads the movie ascending, descending, its first frames descending as the fuzz target reads
// them (kFuzzedFrames), and each frame alone on a fresh decoder, on one decoding thread (as the
// fuzz target reads) and with the threads the decoder picks: a frame answered with kOk more
// than once has the same pixels each time. Answers, for each frame, whether it
// was answered with kOk when read alone on one thread.
constexpr int64_t kFuzzedFrames = 12;  // the frames the fuzz target reads of a movie

std::vector<bool> ExpectTheSameAscendingDescendingAndAlone(const std::string& path) {
  std::vector<bool> alone_ok;
  for (const int threads : {1, 0}) {
    SCOPED_TRACE(threads == 1 ? "one decoding thread" : "the decoder's own choice of threads");
    DecoderOptions options;
    options.threads = threads;
    RunOrDie("reading a damaged input in three ways", 120000, [&] {
      std::unique_ptr<MovieDecoder> ascending;
      ASSERT_EQ(MovieDecoder::Open(path, &ascending, options), DecoderStatus::kOk) << path;
      const int64_t frames = ascending->frame_count();
      const size_t size = ascending->frame_size();
      std::vector<std::vector<uint8_t>> first(static_cast<size_t>(frames));
      for (int64_t n = 0; n < frames; ++n) {
        std::vector<uint8_t> frame(size);
        if (ascending->DecodeFrame(n, frame.data(), size) == DecoderStatus::kOk) first[static_cast<size_t>(n)] = frame;
      }
      auto expect_same = [&](int64_t n, const std::vector<uint8_t>& frame, const char* how) {
        const std::vector<uint8_t>& other = first[static_cast<size_t>(n)];
        if (!other.empty()) {
          EXPECT_EQ(test_movies::MaxByteDifference(other.data(), frame.data(), size), 0)
              << "frame " << n << " read " << how << " differs from the one read ascending";
        }
      };
      std::unique_ptr<MovieDecoder> descending;
      ASSERT_EQ(MovieDecoder::Open(path, &descending, options), DecoderStatus::kOk);
      std::vector<uint8_t> frame(size);
      for (int64_t n = frames - 1; n >= 0; --n) {
        if (descending->DecodeFrame(n, frame.data(), size) == DecoderStatus::kOk) expect_same(n, frame, "descending");
      }
      if (frames > kFuzzedFrames) {
        std::unique_ptr<MovieDecoder> first_frames;
        ASSERT_EQ(MovieDecoder::Open(path, &first_frames, options), DecoderStatus::kOk);
        for (int64_t n = kFuzzedFrames - 1; n >= 0; --n) {
          if (first_frames->DecodeFrame(n, frame.data(), size) == DecoderStatus::kOk)
            expect_same(n, frame, "descending from the fuzz target's last frame");
        }
      }
      for (int64_t n = 0; n < frames; ++n) {
        std::unique_ptr<MovieDecoder> fresh;
        ASSERT_EQ(MovieDecoder::Open(path, &fresh, options), DecoderStatus::kOk);
        const bool ok = fresh->DecodeFrame(n, frame.data(), size) == DecoderStatus::kOk;
        if (ok) expect_same(n, frame, "alone");
        if (threads == 1) alone_ok.push_back(ok);
      }
    });
  }
  return alone_ok;
}

class FoundDamagedInputTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FoundDamagedInputTest, ReadsTheSameAscendingDescendingAndAlone) {
  ExpectTheSameAscendingDescendingAndAlone(std::string(VARNESK2_SOURCE_DIR) + "/tests/damaged_inputs/" + GetParam());
}

// What each input had, and what the decoder did with it before:
//   mjpeg_scrambled_*: MJPEG pictures whose scans stop short; the rest of each picture kept what
//     its reused buffer held.
//   mjpeg_tables_from_packet_before: a picture whose quantisation segment's marker was damaged;
//     the decoder passed over the segment without a word and made the picture with the tables
//     of the packet decoded before it, whichever that was.
//   mjpeg_tables_after_flush, h264_state_after_flush: a damaged picture left tables or parameter
//     sets in the decoder that a flush keeps, and an earlier frame, decoded after a seek back,
//     came out otherwise than from a new decoder.
//   mpeg1_no_key (a raw stream), mpeg4_no_key: no key packet at all; what a start at the first
//     packet shows is made from references the decoder does not have.
//   mpeg2_logged_damage: damaged slices that one decoding thread logs but conceals without
//     flagging the picture.
//   h264_missing_reference: a B picture whose later reference was cut away; the picture standing
//     in for it was another after a decode from the key packet than after one that had decoded
//     the non-reference picture before it too.
//   h264_count_off_at_key: spliced, with damaged timestamps, so counted; the decoder gave out a
//     picture fewer before a key packet than the index has, and the frames after it were
//     numbered one short when decoded on from the start, not from that key packet.
//   h264_seek_lands_on_tail: two packets with the same timestamps; a seek to the second gave a
//     tail of the first with the second's timestamps, position and key flag first, and every
//     packet after it was taken for the one before it.
//   ffv1_rows_left_unwritten, png_rows_left_unwritten: a damaged FFV1 or PNG picture leaves
//     rows unwritten without an error; they showed what the reused buffer held.
//   vp8_macroblocks_left_unwritten: a VP8 WebM whose damaged picture after a key frame runs out
//     of coefficient data before its last macroblock; the decoder left it unwritten, dropping
//     the error its row's job answered, and it showed what the reused buffer held: another
//     picture read ascending than decoded from the key frame.
//   mpeg2_slices_missing_*: program streams whose MPEG-2 pictures lack slices (their start codes
//     damaged or cut, or the picture header before them); the decoder left those rows as the
//     reused buffer held them, without an error.
//   ffv1_key_flag_on_a_delta: a packet flagged key whose FFV1 picture goes on from the coder's
//     state after the picture before; a seek there decoded it from what the flushed decoder
//     still held.
//   mpeg2_vector_out_of_picture_* (a program stream, a spliced transport stream): P pictures
//     with motion vectors pointing out of the reference picture; the decoder left those blocks
//     as the reused buffer held them, logging it only as a debug message, and the B pictures
//     made from them differed too.
//   mpeg2_raw_seek_lands_on_damage: a raw MPEG video stream whose indexing pass cut damaged
//     bytes and the picture after them into one key packet; a seek there gave the damaged bytes
//     alone, then the next packet's picture at the same position, and every frame read on from
//     it was the next one's.
//   mjpeg_tables_after_scan (made by hand from a movie of the ffmpeg tool): the first picture
//     defines its Huffman tables after its scan, other ones than the standard tables it is
//     decoded with, and the second defines none; the second came out made with the first one's
//     tables when read after it, and with the standard ones when read alone.
//   vp8_alpha_frame_missing, vp9_alpha_frame_missing: Matroska and WebM files with alpha (decoded
//     by libvpx) where some key packets lack their alpha frame; libvpx made their pictures one
//     way on a decoder that had met no alpha frame yet and another way after one had.
//   vp9_alpha_picture_too_large: a VP9 WebM with alpha whose damaged frame headers claim
//     pictures of about 16000x13000; libvpx allocated and cleared 300 MB for each, every time it
//     was decoded, and reading the file took seconds for each order.
//   vp9_hidden_frames_counted: a WebM whose first two packets, hidden key frames, share their
//     timestamp, so that its pictures are counted; each packet was counted as a frame, the
//     pictures after them came out numbered from wherever decoding started, and a frame read
//     alone was another one's picture read ascending.
//   mpeg2_closed_gop_flag: a transport stream whose damaged group header calls an open GOP
//     closed; its B pictures after the key picture came out predicted from the GOP before
//     read ascending, and from the blank stand-in a decode from the key packet has otherwise.
//   mpeg2_last_row_passed_over: a program stream whose B picture's last row of macroblocks the
//     decoder passed over, taking it for one below the picture, and said so only in a debug
//     message; the row showed what the reused buffer held.
//   mpeg2_fields_overread: a raw stream of field pictures whose slices read past their data; the
//     decoder logged that without naming its codec context, the damage went unseen, and frames
//     after it read differently ascending and descending.
//   mpeg2_counted_seek_one_short: a program stream, counted for its damaged timestamps, of field
//     pictures all the same size; counting on from a seek's anchor came out a packet short, and
//     the packet taken for the key one was the key packet before it, of the same size.
//   mpeg2_fields_flushed_decoder: a raw stream of damaged field pictures; a lone field read
//     after a seek logged damage on a new decoder, and on a decoder flushed after the frame
//     that follows it went through as clean, with what the reused buffer held.
//   mpeg2_b_pictures_before_key_*: transport streams, counted for their damaged timestamps,
//     whose closed GOPs lost the P picture after their I picture, so that the B pictures after
//     it came out of the decoder before it; after a seek to the I picture the first B picture
//     was taken for the I picture's frame, and decoded on from the GOP before, whose count had
//     slipped by as many pictures, the I picture was.
//   mpeg2_seek_to_twin_key: a program stream whose last pictures are small key pictures without
//     positions or timestamps of their own, three of them the same size; a seek cut the
//     pictures before them otherwise than the indexing pass, so the timestamps the demuxer
//     worked out were a packet behind, and a seek to one gave the picture before it.
//   qtrle_drawn_over_the_picture_before: a QuickTime RLE movie whose damaged first picture
//     leaves lines undrawn; its decoder draws each picture over the one before and keeps that
//     one through a flush, so read after others the first picture showed their lines.
INSTANTIATE_TEST_SUITE_P(Found, FoundDamagedInputTest,
                         ::testing::Values("mjpeg_scrambled_1.avi", "mjpeg_scrambled_2.avi", "mjpeg_tables_after_flush.avi",
                                           "mjpeg_tables_from_packet_before.avi",
                                           "h264_state_after_flush.ts", "mpeg1_no_key.m1v", "mpeg4_no_key.avi",
                                           "mpeg2_logged_damage.ts", "h264_missing_reference.ts",
                                           "h264_count_off_at_key.ts", "h264_seek_lands_on_tail.ts",
                                           "ffv1_rows_left_unwritten.mkv", "ffv1_key_flag_on_a_delta.mkv",
                                           "png_rows_left_unwritten.mov", "vp8_macroblocks_left_unwritten.webm",
                                           "mpeg2_slices_missing_1.mpg",
                                           "mpeg2_slices_missing_2.mpg", "mpeg2_vector_out_of_picture_ps.mpg",
                                           "mpeg2_vector_out_of_picture_ts.ts", "mpeg2_raw_seek_lands_on_damage.m2v",
                                           "mjpeg_tables_after_scan.avi", "vp8_alpha_frame_missing.mkv",
                                           "vp9_alpha_frame_missing.webm", "vp9_alpha_picture_too_large.mkv",
                                           "vp9_hidden_frames_counted.webm",
                                           "mpeg2_closed_gop_flag.ts",
                                           "mpeg2_last_row_passed_over.mpg",
                                           "mpeg2_fields_overread.m2v",
                                           "mpeg2_counted_seek_one_short.mpg",
                                           "mpeg2_fields_flushed_decoder.m2v",
                                           "mpeg2_b_pictures_before_key_1.ts",
                                           "mpeg2_b_pictures_before_key_2.ts",
                                           "mpeg2_seek_to_twin_key.mpg",
                                           "qtrle_drawn_over_the_picture_before.mov"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// MPEG-2 field pictures, which no encoder of the ffmpeg tool writes, made by hand: a clean stream
// reads whole, and a frame missing a field's lines answers an error, read alone or among
// others. The decoder leaves those lines as its reused buffer held them, with no error and no
// flag: a second field lost or of the first one's parity, or a field whose first slice starts
// partway along its row (field pictures get no concealment), or a field whose picture start
// code was damaged, so that its slices have no picture and the fields after it pair otherwise
// (in a raw stream of pictures all the same size, where a seek there once went on to the next
// frame's packet and took it for this one's). A slice that ends short of its row's end cannot
// be told from the headers; the macroblocks it leaves out are the same in every order, and the
// frame is given out.
TEST(FieldPictureTest, AFrameMissingAFieldsLinesAnswersAnErrorOrTheSamePixels) {
  using mpeg2_field_pictures::Fault;
  struct Case {
    const char* name;
    Fault fault;
    int at;
    bool answered;  // frame `at` is given out when read alone
  };
  const std::vector<Case> cases = {
      {"clean", Fault::kNone, -1, true},
      {"second field lost", Fault::kSecondFieldLost, 4, false},
      {"second field lost at the end", Fault::kSecondFieldLost, 9, false},
      {"second field of the same parity", Fault::kSecondFieldSameParity, 4, false},
      {"slice starting partway", Fault::kSliceStartsPartway, 4, false},
      {"slice ending early", Fault::kSliceEndsEarly, 4, true},
      {"picture start code lost", Fault::kPictureStartLost, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const byte_runs::Bytes stream = mpeg2_field_pictures::Stream(10, c.fault, c.at);
    const std::string path = test_movies::ScratchDir() + "/fields-" + std::to_string(static_cast<int>(c.fault)) + "-" +
                             std::to_string(c.at) + ".m2v";
    ASSERT_TRUE(test_movies::WriteFile(path, std::string(stream.begin(), stream.end())));
    const std::vector<bool> alone_ok = ExpectTheSameAscendingDescendingAndAlone(path);
    if (c.fault == Fault::kNone) {
      EXPECT_EQ(alone_ok, std::vector<bool>(10, true));
    } else {
      ASSERT_GT(alone_ok.size(), static_cast<size_t>(c.at));
      EXPECT_EQ(alone_ok[static_cast<size_t>(c.at)], c.answered) << "frame " << c.at << " read alone";
    }
  }
}

// Open GOPs whose group headers were damaged to say closed: the B pictures after each key
// picture still predict from the picture before it, which a decode from the key packet has
// not got. Read in order, the decoder goes into each closed GOP as a seek there has it, so the
// B pictures are the same whichever way they were reached; and the MPEG-2 stream whose
// closed GOPs are real reads as the reference decode.
TEST(ClosedGroupTest, BPicturesAfterAKeyPictureAreTheSameInEveryOrder) {
  for (const char* name : {"mpeg2_es", "mpeg2_ps", "mpeg2_ts", "mpeg1_ps"}) {
    SCOPED_TRACE(name);
    std::string error;
    const test_movies::MovieKind& kind = test_movies::Kind(name);
    const std::string intact = test_movies::MoviePath(kind, &error);
    ASSERT_FALSE(intact.empty()) << error;
    std::string bytes = test_movies::ReadFileBytes(intact);
    int closed = 0;
    const std::string group("\0\0\1\xb8", 4);
    for (size_t at = bytes.find(group); at != std::string::npos && at + 8 <= bytes.size(); at = bytes.find(group, at + 4)) {
      if (!(bytes[at + 7] & 0x40)) ++closed;
      bytes[at + 7] = static_cast<char>(bytes[at + 7] | 0x40);
    }
    ASSERT_GT(closed, 1) << "too few open GOPs to close";
    const std::string path = test_movies::ScratchDir() + "/closed-" + kind.file;
    ASSERT_TRUE(test_movies::WriteFile(path, bytes));
    ExpectTheSameAscendingDescendingAndAlone(path);
  }
  const test_movies::MovieKind kind = {"mpeg2_closed_gops", "mpeg2_closed_gops.ts", 160, 120, 40, 25, 1, false,
                                       "-c:v mpeg2video -bf 2 -g 12 -q:v 3 -flags +cgop -sc_threshold 1000000000",
                                       "", false};
  std::string error;
  const std::string path = test_movies::MoviePath(kind, &error);
  ASSERT_FALSE(path.empty()) << error;
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path);
  RunOrDie("reading real closed GOPs", 120000, [&] {
    std::unique_ptr<MovieDecoder> decoder;
    ASSERT_EQ(MovieDecoder::Open(path, &decoder), DecoderStatus::kOk);
    const int64_t frames = decoder->frame_count();
    const size_t size = decoder->frame_size();
    ASSERT_EQ(reference.size(), size * static_cast<size_t>(frames));
    std::vector<int64_t> order;
    for (int64_t n = 0; n < frames; ++n) order.push_back(n);
    for (int64_t n = frames - 1; n >= 0; --n) order.push_back(n);
    std::vector<uint8_t> frame(size);
    for (const int64_t n : order) {
      ASSERT_EQ(decoder->DecodeFrame(n, frame.data(), size), DecoderStatus::kOk) << "frame " << n;
      const std::vector<uint8_t> rows = test_movies::FlipRows(frame.data(), decoder->width(), decoder->height());
      ASSERT_EQ(test_movies::MaxByteDifference(rows.data(), reference.data() + size * static_cast<size_t>(n), size), 0)
          << "frame " << n;
    }
  });
}

// A damaged H.264 key picture in a movie of many GOPs: frame threads log it, the GOPs concerned
// are decoded on one thread, and the GOPs after them on frame threads again, read in order or at
// random. Every frame outside the damaged GOP is the reference decode's; the last frames of the
// GOP before, which come out after the damaged key picture went in, may answer an error.
TEST(DamagedGopTest, FrameThreadsComeBackAfterTheDamagedGop) {
  const test_movies::MovieKind kind = {"h264_many_gops", "h264_many_gops.mp4", 160, 120, 96, 25, 1, false,
                                       "-c:v libx264 -bf 2 -g 12 -keyint_min 12 -sc_threshold 0 -pix_fmt yuv420p",
                                       "", false};
  std::string error;
  const std::string intact = test_movies::MoviePath(kind, &error);
  ASSERT_FALSE(intact.empty()) << error;
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(intact);
  std::unique_ptr<MovieDecoder> probe;
  ASSERT_EQ(MovieDecoder::Open(intact, &probe), DecoderStatus::kOk);
  const IndexedPacket& p = probe->index().Packet(static_cast<size_t>(probe->index().PacketOfFrame(12)));
  std::string bytes = test_movies::ReadFileBytes(intact);
  ASSERT_TRUE(p.pos >= 0 && p.size >= 16 && static_cast<size_t>(p.pos + p.size) <= bytes.size());
  for (size_t i = p.size / 2; i < p.size / 2 + std::min<size_t>(p.size / 4, 64); ++i)
    bytes[p.pos + i] = static_cast<char>(~bytes[p.pos + i]);
  const std::string path = test_movies::ScratchDir() + "/damaged-many-gops.mp4";
  ASSERT_TRUE(test_movies::WriteFile(path, bytes));

  DecoderOptions two_threads;
  two_threads.threads = 2;
  RunOrDie("reading a movie with one damaged GOP", 120000, [&] {
    std::unique_ptr<MovieDecoder> decoder;
    ASSERT_EQ(MovieDecoder::Open(path, &decoder, two_threads), DecoderStatus::kOk);
    const int64_t frames = decoder->frame_count();
    const size_t size = decoder->frame_size();
    ASSERT_EQ(reference.size(), size * static_cast<size_t>(frames));
    std::vector<int64_t> order;
    for (int64_t n = 0; n < frames; ++n) order.push_back(n);
    std::vector<int64_t> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    std::vector<uint8_t> frame(size);
    std::map<int64_t, std::vector<uint8_t>> damaged_gop;  // the first answer for each of its frames
    int64_t given = 0;
    int64_t one_thread_by_frame_27 = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      const int64_t n = order[i];
      // Read in order, packets went to one thread in the GOPs up to the damaged one, and none
      // from the GOP after it on.
      if (i == 27) one_thread_by_frame_27 = decoder->stats().packets_on_one_thread;
      if (i == static_cast<size_t>(frames)) {
        EXPECT_GT(one_thread_by_frame_27, 0);
        EXPECT_EQ(decoder->stats().packets_on_one_thread, one_thread_by_frame_27);
      }
      const DecoderStatus status = decoder->DecodeFrame(n, frame.data(), size);
      const bool in_damaged_gop = n >= 6 && n < 24;
      if (status != DecoderStatus::kOk) {
        EXPECT_EQ(status, DecoderStatus::kDecodeError) << "frame " << n;
        EXPECT_TRUE(in_damaged_gop) << "frame " << n << " of an intact GOP answers an error";
        continue;
      }
      ++given;
      if (in_damaged_gop) {
        // Damage the decoder cannot tell shows in the pixels, the same in every order.
        const auto first = damaged_gop.emplace(n, frame).first;
        EXPECT_EQ(test_movies::MaxByteDifference(first->second.data(), frame.data(), size), 0) << "frame " << n;
        continue;
      }
      const std::vector<uint8_t> rows = test_movies::FlipRows(frame.data(), decoder->width(), decoder->height());
      EXPECT_EQ(test_movies::MaxByteDifference(rows.data(), reference.data() + size * static_cast<size_t>(n), size), 0)
          << "frame " << n;
    }
    EXPECT_GE(given, 2 * (frames - 18));
  });
}

// On one thread the decoder's log counts as damage, a missing reference included outside the
// leading pictures of the key packet decoding started at: no clean movie may lose a frame to it,
// open GOPs, cut streams and counted streams included.
class CleanOnOneThreadTest : public ::testing::TestWithParam<test_movies::MovieKind> {};

TEST_P(CleanOnOneThreadTest, EveryFrameIsTheReferenceInOrderBackwardsAndShuffled) {
  std::string error;
  const std::string path = test_movies::MoviePath(GetParam(), &error);
  ASSERT_FALSE(path.empty()) << error;
  DecoderOptions one_thread;
  one_thread.threads = 1;
  std::unique_ptr<MovieDecoder> decoder;
  ASSERT_EQ(MovieDecoder::Open(path, &decoder, one_thread), DecoderStatus::kOk);
  const std::vector<uint8_t> reference = test_movies::ReferenceFrames(GetParam(), path);
  const int64_t frames = decoder->frame_count();
  const size_t size = decoder->frame_size();
  ASSERT_EQ(reference.size(), size * static_cast<size_t>(frames));
  std::vector<int64_t> order;
  for (int64_t n = 0; n < frames; ++n) order.push_back(n);
  for (int64_t n = frames - 1; n >= 0; --n) order.push_back(n);
  std::vector<int64_t> shuffled(order.begin(), order.begin() + frames);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20261231));
  order.insert(order.end(), shuffled.begin(), shuffled.end());
  std::vector<uint8_t> frame(size);
  for (const int64_t n : order) {
    ASSERT_EQ(decoder->DecodeFrame(n, frame.data(), size), DecoderStatus::kOk) << "frame " << n;
    const std::vector<uint8_t> rows = test_movies::FlipRows(frame.data(), decoder->width(), decoder->height());
    ASSERT_EQ(test_movies::MaxByteDifference(rows.data(), reference.data() + size * static_cast<size_t>(n), size), 0)
        << "frame " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CleanOnOneThreadTest, ::testing::ValuesIn(test_movies::AllKinds()),
                         [](const ::testing::TestParamInfo<test_movies::MovieKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ffmpeg
