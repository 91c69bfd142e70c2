// The index a movie decoder takes from the container's own index against the one it builds from
// every packet: on every kind of test movie, and on files whose container index is missing,
// unusual or damaged (cut, edited, fragmented, shifted, without cues or idx1, Matroska blocks
// altered), where the reader must still show the frames the tool decodes, or refuse the file
// cleanly.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/test_movies.h"
#include "platform/filters/ffmpeg/decoder/matroska_blocks.h"
#include "platform/filters/ffmpeg/decoder/movie_decoder.h"
#include "platform/filters/ffmpeg/decoder/movie_file.h"

namespace ffmpeg {
namespace {

using test_movies::MovieKind;

std::unique_ptr<MovieDecoder> OpenWith(const std::string& path, IndexSource source, DecoderStatus* status) {
  DecoderOptions options;
  options.index_source = source;
  std::unique_ptr<MovieDecoder> decoder;
  *status = MovieDecoder::Open(path, &decoder, options);
  return decoder;
}

// The frame table and the packets of two indexes agree. Between the two ends the container's
// index has no packet durations, and may miss a key flag the demuxer adds from the codec's
// headers (decoding for a frame there starts further back), never one more.
void ExpectSameIndex(const FrameIndex& from_container, const FrameIndex& read, const std::string& label) {
  ASSERT_EQ(from_container.FrameCount(), read.FrameCount()) << label;
  ASSERT_EQ(from_container.PacketCount(), read.PacketCount()) << label;
  EXPECT_EQ(from_container.Counted(), read.Counted()) << label;
  EXPECT_EQ(from_container.Duration(), read.Duration()) << label;
  for (int64_t n = 0; n < read.FrameCount(); ++n) {
    ASSERT_EQ(from_container.FramePts(n), read.FramePts(n)) << label << " frame " << n;
    ASSERT_EQ(from_container.PacketOfFrame(n), read.PacketOfFrame(n)) << label << " frame " << n;
    ASSERT_EQ(from_container.FrameStartTime(n), read.FrameStartTime(n)) << label << " frame " << n;
    ASSERT_LE(from_container.KeyPacketFor(n), read.KeyPacketFor(n)) << label << " frame " << n;
  }
  for (size_t i = 0; i < read.PacketCount(); ++i) {
    const IndexedPacket& a = from_container.Packet(i);
    const IndexedPacket& b = read.Packet(i);
    ASSERT_EQ(a.pts, b.pts) << label << " packet " << i;
    ASSERT_EQ(a.dts, b.dts) << label << " packet " << i;
    ASSERT_EQ(a.pos, b.pos) << label << " packet " << i;
    ASSERT_EQ(a.size, b.size) << label << " packet " << i;
    ASSERT_EQ(a.discard, b.discard) << label << " packet " << i;
    ASSERT_TRUE(!a.key || b.key) << label << " packet " << i;
    ASSERT_TRUE(a.duration == b.duration || a.duration == 0) << label << " packet " << i;
  }
}

// Opens the file both ways; when it opens, the indexes agree and every frame, read in order and
// then from the end backwards, is the tool's decode of it. Answers whether the container's
// index was taken, through *taken.
void ExpectExactEitherWay(const std::string& path, const std::vector<uint8_t>& reference, const std::string& label,
                          bool* taken = nullptr) {
  DecoderStatus first = DecoderStatus::kOk;
  DecoderStatus second = DecoderStatus::kOk;
  std::unique_ptr<MovieDecoder> fast = OpenWith(path, IndexSource::kContainerFirst, &first);
  std::unique_ptr<MovieDecoder> full = OpenWith(path, IndexSource::kPacketsOnly, &second);
  ASSERT_EQ(first, second) << label << ": " << DecoderStatusName(first) << " against " << DecoderStatusName(second);
  if (taken) *taken = fast && fast->index_from_container();
  if (first != DecoderStatus::kOk) {
    EXPECT_FALSE(fast) << label;
    return;
  }
  ASSERT_NO_FATAL_FAILURE(ExpectSameIndex(fast->index(), full->index(), label));
  if (reference.empty()) return;
  ASSERT_EQ(fast->frame_count(), static_cast<int64_t>(reference.size() / fast->frame_size())) << label;
  std::vector<uint8_t> frame(fast->frame_size());
  std::vector<int64_t> order;
  for (int64_t n = 0; n < fast->frame_count(); ++n) order.push_back(n);
  for (int64_t n = fast->frame_count() - 1; n >= 0; --n) order.push_back(n);
  for (int64_t n : order) {
    ASSERT_EQ(fast->DecodeFrame(n, frame.data(), frame.size()), DecoderStatus::kOk) << label << " frame " << n;
    const std::vector<uint8_t> rows = test_movies::FlipRows(frame.data(), fast->width(), fast->height());
    ASSERT_EQ(test_movies::MaxByteDifference(rows.data(), reference.data() + frame.size() * n, frame.size()), 0)
        << label << " frame " << n << " differs from the reference decode";
  }
}

// Where the container's index was taken, its key flags are those every packet read gives, none
// missing.
void ExpectSameKeys(const std::string& path, const std::string& label) {
  DecoderStatus status = DecoderStatus::kOk;
  std::unique_ptr<MovieDecoder> fast = OpenWith(path, IndexSource::kContainerFirst, &status);
  std::unique_ptr<MovieDecoder> full = OpenWith(path, IndexSource::kPacketsOnly, &status);
  ASSERT_TRUE(fast && full) << label;
  ASSERT_EQ(fast->index().PacketCount(), full->index().PacketCount()) << label;
  for (size_t i = 0; i < full->index().PacketCount(); ++i)
    ASSERT_EQ(fast->index().Packet(i).key, full->index().Packet(i).key) << label << " packet " << i;
}

class ContainerIndexKindTest : public ::testing::TestWithParam<MovieKind> {};

TEST_P(ContainerIndexKindTest, Open_IndexesAsEveryPacketReadDoes) {
  std::string error;
  const std::string path = test_movies::MoviePath(GetParam(), &error);
  ASSERT_FALSE(path.empty()) << error;
  DecoderStatus first = DecoderStatus::kOk;
  DecoderStatus second = DecoderStatus::kOk;
  std::unique_ptr<MovieDecoder> fast = OpenWith(path, IndexSource::kContainerFirst, &first);
  std::unique_ptr<MovieDecoder> full = OpenWith(path, IndexSource::kPacketsOnly, &second);
  ASSERT_EQ(first, DecoderStatus::kOk) << DecoderStatusName(first);
  ASSERT_EQ(second, DecoderStatus::kOk) << DecoderStatusName(second);
  EXPECT_FALSE(full->index_from_container());
  ExpectSameIndex(fast->index(), full->index(), GetParam().name);
}

std::string KindName(const ::testing::TestParamInfo<MovieKind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Kinds, ContainerIndexKindTest, ::testing::ValuesIn(test_movies::AllKinds()), KindName);

// The container's index is taken for MP4, QuickTime, AVI and Matroska movies whose codecs need
// no packet read to be indexed (in AVI, whose pictures are counted, none but the key packets,
// all IDRs in H.264; in Matroska, none whose packets a parser cuts or times), and never for
// other containers.
TEST(ContainerIndexTest, Open_TakesTheIndexOfMp4QuickTimeAviAndMatroskaOnly) {
  struct Expected {
    const char* kind;
    bool taken;
  };
  const Expected cases[] = {
      {"h264_bframes", true},       {"hevc", true},          {"qtrle_alpha", true},
      {"prores4444", true},         {"with_audio", true},    {"ntsc", true},
      {"mjpeg_avi", true},          {"bgra_avi", true},      {"h264_avi", true},
      {"h264_open_gop_avi", false}, {"mpeg4_avi", false},    {"mpeg2_ts", false},
      {"h264_raw", false},          {"mpeg2_mkv", false},     {"vp9", true},
      {"vp8", true},                {"vp8_alpha", true},     {"vp9_alpha", true},
      {"vfr", true},
  };
  for (const Expected& c : cases) {
    std::string error;
    const std::string path = test_movies::MoviePath(test_movies::Kind(c.kind), &error);
    ASSERT_FALSE(path.empty()) << error;
    DecoderStatus status = DecoderStatus::kOk;
    std::unique_ptr<MovieDecoder> decoder = OpenWith(path, IndexSource::kContainerFirst, &status);
    ASSERT_EQ(status, DecoderStatus::kOk) << c.kind << ": " << DecoderStatusName(status);
    EXPECT_EQ(decoder->index_from_container(), c.taken) << c.kind;
  }
}

class ContainerIndexFileTest : public ::testing::Test {
 protected:
  // An H.264 movie with B-frames, one key frame in 25, made once for the cases below: long
  // enough that the container's index stands in for the packets of several GOPs between the
  // ends the index builder reads.
  static std::string Source() {
    static const std::string path = [] {
      const std::string out = test_movies::ScratchDir() + "/index_source.mp4";
      const bool made = test_movies::RunCommand(
          "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 250 -c:v libx264 "
          "-bf 2 -g 25 -keyint_min 25 -sc_threshold 0 -pix_fmt yuv420p '" + out + "'");
      return made ? out : std::string();
    }();
    return path;
  }

  static std::string Scratch(const std::string& name) { return test_movies::ScratchDir() + "/" + name; }

  // A copy of Source() that the tool makes with `options`, in the scratch folder as `file`.
  static void MakeCopy(const std::string& file, const std::string& options, std::string* path) {
    const std::string source = Source();
    ASSERT_FALSE(source.empty());
    *path = Scratch(file);
    ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -i '" + source + "' " + options + " '" + *path +
                                        "'"))
        << file;
  }

  // The file opens the same whichever way it is indexed and shows the tool's own decode of it;
  // `taken` tells whether the container's index stood in for the packets.
  static void ExpectToolsFramesEitherWay(const std::string& path, const std::string& label, bool* taken) {
    const std::vector<uint8_t> reference = test_movies::ReferenceFrames(path);
    ASSERT_FALSE(reference.empty()) << label;
    ASSERT_NO_FATAL_FAILURE(ExpectExactEitherWay(path, reference, label, taken));
  }
};

// Copies of one movie whose container index is unusual, missing or at odds with the packets,
// and copies in AVI, which the index names every chunk of.
// Each opens the same way whether the index is taken from the container or from every packet,
// and shows the frames the tool decodes from the file; the container's index is taken only
// where it serves.
TEST_F(ContainerIndexFileTest, UnusualAndMissingIndexes_ReadExactly) {
  struct Case {
    const char* file;
    const char* options;  // the tool's options to copy the source with
    bool taken;
  };
  const Case cases[] = {
      // An edit that starts inside a GOP: the frames before it are decoded but never shown.
      {"edited.mp4", "-ss 0.5 -c copy", false},
      // Negative composition offsets instead of an edit list.
      {"negative_cts.mp4", "-c copy -movflags +negative_cts_offsets -use_editlist 0", true},
      // Samples in movie fragments, which libavformat's index names only as they are read.
      {"fragmented.mp4", "-c copy -movflags +frag_keyframe+empty_moov", false},
      // The movie box ahead of the samples.
      {"faststart.mp4", "-c copy -movflags +faststart", true},
      {"quicktime.mov", "-c copy", true},
      // No cues: the blocks are found all the same.
      {"no_cues.mkv", "-c copy -f matroska -cues_to_front 0 -reserve_index_space 0", true},
      // AVI: no presentation times, the pictures counted, the key packets between the ends read
      // to be marked.
      {"copied.avi", "-c copy", true},
      {"mjpeg.avi", "-c:v mjpeg -q:v 5 -pix_fmt yuvj420p", true},
      // Key pictures of many kilobytes, of which only the headers are read to mark them.
      {"large_keys.avi", "-vf scale=640:480 -c:v libx264 -qp 12 -bf 2 -g 25 -keyint_min 25 -sc_threshold 0 -pix_fmt yuv420p", true},
      // Key packets that are no IDRs: their leading pictures need every packet read.
      {"open_gop.avi", "-c:v libx264 -bf 2 -g 25 -x264-params open-gop=1 -pix_fmt yuv420p", false},
  };
  for (const Case& c : cases) {
    std::string path;
    ASSERT_NO_FATAL_FAILURE(MakeCopy(c.file, c.options, &path));
    bool taken = false;
    ASSERT_NO_FATAL_FAILURE(ExpectToolsFramesEitherWay(path, c.file, &taken));
    EXPECT_EQ(taken, c.taken) << c.file;
  }
}

// Files written where the muxer cannot go back to write its index (a pipe): Matroska without
// cues, AVI without idx1.
TEST_F(ContainerIndexFileTest, FilesWrittenToAPipe_ReadExactly) {
  const std::string source = Source();
  ASSERT_FALSE(source.empty());
  for (const char* format : {"matroska", "avi"}) {
    const std::string path = Scratch(std::string("piped.") + (format[0] == 'm' ? "mkv" : "avi"));
    ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -i '" + source + "' -c copy -f " + format +
                                        " - > '" + path + "'"))
        << format;
    ASSERT_NO_FATAL_FAILURE(ExpectToolsFramesEitherWay(path, format, nullptr));
  }
}

// An MP4 cut short, its movie box ahead of the samples: the index names samples past the end of
// the file. The container's index is not taken, and the reader shows what the packets left hold,
// as it always has.
TEST_F(ContainerIndexFileTest, CutMp4WhoseIndexNamesMissingSamples_IsReadFromItsPackets) {
  const std::string source = Source();
  ASSERT_FALSE(source.empty());
  const std::string whole = Scratch("cut_source.mp4");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -i '" + source + "' -c copy -movflags +faststart '" +
                                      whole + "'"));
  std::string bytes = test_movies::ReadFileBytes(whole);
  ASSERT_FALSE(bytes.empty());
  bytes.resize(bytes.size() * 6 / 10);
  const std::string path = Scratch("cut.mp4");
  ASSERT_TRUE(test_movies::WriteFile(path, bytes));
  bool taken = true;
  ASSERT_NO_FATAL_FAILURE(ExpectExactEitherWay(path, {}, "cut.mp4", &taken));
  EXPECT_FALSE(taken);
  DecoderStatus status = DecoderStatus::kOk;
  std::unique_ptr<MovieDecoder> decoder = OpenWith(path, IndexSource::kContainerFirst, &status);
  ASSERT_EQ(status, DecoderStatus::kOk) << DecoderStatusName(status);
  EXPECT_GT(decoder->frame_count(), 0);
  EXPECT_LT(decoder->frame_count(), 250);
  std::vector<uint8_t> frame(decoder->frame_size());
  for (int64_t n = 0; n < decoder->frame_count(); ++n) {
    const DecoderStatus s = decoder->DecodeFrame(n, frame.data(), frame.size());
    EXPECT_TRUE(s == DecoderStatus::kOk || s == DecoderStatus::kDecodeError) << DecoderStatusName(s);
  }
}

// Composition tables the demuxer does not take as they are: one for more samples than the
// track has, and one with an offset so far out that libavformat drops the whole table as
// damaged. The container's index is not taken, and the file reads as the packets say.
TEST_F(ContainerIndexFileTest, DamagedCompositionTables_AreReadFromThePackets) {
  struct Case {
    const char* file;
    size_t at;  // bytes after the box type: version and flags, entry count, first entry
    char value;
  };
  const Case cases[] = {
      {"ctts_count.mp4", 4 + 4, '\x7f'},       // the first entry's sample count
      {"ctts_offset.mp4", 4 + 4 + 4, '\x7f'},  // the first entry's offset
  };
  const std::string source = Source();
  ASSERT_FALSE(source.empty());
  for (const Case& c : cases) {
    std::string bytes = test_movies::ReadFileBytes(source);
    const size_t ctts = bytes.find("ctts");
    ASSERT_NE(ctts, std::string::npos);
    ASSERT_LT(ctts + 4 + c.at + 4, bytes.size());
    bytes[ctts + 4 + c.at] = c.value;
    const std::string path = Scratch(c.file);
    ASSERT_TRUE(test_movies::WriteFile(path, bytes));
    bool taken = true;
    ASSERT_NO_FATAL_FAILURE(ExpectExactEitherWay(path, {}, c.file, &taken));
    EXPECT_FALSE(taken) << c.file;
  }
}

// Matroska and WebM copies of the movie, in the codecs and layouts muxers write: the index from
// the walk over the blocks' headers is the one every packet read gives, key flags and all, and
// shows the tool's frames. Codecs whose packets a parser cuts or times (MPEG-2) are read whole.
TEST_F(ContainerIndexFileTest, MatroskaCopies_IndexAsEveryPacketReadDoes) {
  struct Case {
    const char* file;
    const char* options;
    bool taken;
  };
  const Case cases[] = {
      {"copy.mkv", "-c copy", true},
      // An audio track interleaved, after and before the video track in the track list.
      {"audio_after.mkv", "-f lavfi -i sine=duration=10 -map 0:v -map 1:a -c:v copy -c:a aac", true},
      {"audio_before.mkv", "-f lavfi -i sine=duration=10 -map 1:a -map 0:v -c:v copy -c:a aac", true},
      {"two_videos.mkv", "-map 0:v -map 0:v -c copy", true},
      // Many small clusters.
      {"small_clusters.mkv", "-c copy -cluster_time_limit 100 -cluster_size_limit 2000", true},
      {"hevc.mkv", "-c:v libx265 -x265-params log-level=none:bframes=3:keyint=25 -pix_fmt yuv420p", true},
      {"vp9.webm", "-c:v libvpx-vp9 -g 25 -deadline realtime -cpu-used 8", true},
      // Alpha in block additions: every block in a block group.
      {"alpha.webm", "-vf format=yuva420p -c:v libvpx -auto-alt-ref 0 -g 25 -deadline realtime -pix_fmt yuva420p", true},
      {"mjpeg.mkv", "-c:v mjpeg -q:v 5 -pix_fmt yuvj420p", true},
      {"ffv1.mkv", "-c:v ffv1", true},
      {"mpeg2.mkv", "-c:v mpeg2video -bf 2 -g 12 -q:v 3", false},
  };
  for (const Case& c : cases) {
    std::string path;
    ASSERT_NO_FATAL_FAILURE(MakeCopy(c.file, c.options, &path));
    bool taken = false;
    ASSERT_NO_FATAL_FAILURE(ExpectToolsFramesEitherWay(path, c.file, &taken));
    EXPECT_EQ(taken, c.taken) << c.file;
    ASSERT_NO_FATAL_FAILURE(ExpectSameKeys(path, c.file));
  }
}

// The walk over a Matroska file's blocks, on one thread and on several each walking a run of
// clusters, finds the packets every packet read gives, in their order: the walk alone,
// before the index builder checks anything.
TEST_F(ContainerIndexFileTest, MatroskaBlocksWalkedOnThreads_AreThePackets) {
  const std::string source = Source();
  ASSERT_FALSE(source.empty());
  const std::string path = Scratch("walked.mkv");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -i '" + source +
                                      "' -c copy -cluster_time_limit 100 -cluster_size_limit 2000 '" + path + "'"));
  DecoderStatus status = DecoderStatus::kOk;
  std::unique_ptr<MovieDecoder> full = OpenWith(path, IndexSource::kPacketsOnly, &status);
  ASSERT_EQ(status, DecoderStatus::kOk) << DecoderStatusName(status);
  const FrameIndex& read = full->index();
  const MovieFile file(path);
  for (int threads : {1, 3, 64}) {
    std::vector<IndexedPacket> walked;
    ASSERT_TRUE(ReadMatroskaBlocks(file, 0, 1, &walked, threads)) << threads;
    ASSERT_EQ(walked.size(), read.PacketCount()) << threads;
    for (size_t i = 0; i < walked.size(); ++i) {
      const IndexedPacket& want = read.Packet(i);
      ASSERT_EQ(walked[i].pos, want.pos) << threads << " threads, packet " << i;
      ASSERT_EQ(walked[i].size, want.size) << threads << " threads, packet " << i;
      ASSERT_EQ(walked[i].pts, want.pts) << threads << " threads, packet " << i;
      ASSERT_EQ(walked[i].key, want.key) << threads << " threads, packet " << i;
    }
  }
  // The file has one video track: the walk refuses a count or a place it does not have, and
  // with the count not known (before the demuxer is open) says how many it found.
  std::vector<IndexedPacket> walked;
  int found = -1;
  EXPECT_FALSE(ReadMatroskaBlocks(file, 0, 2, &walked, 0, &found));
  EXPECT_EQ(found, 1);
  EXPECT_FALSE(ReadMatroskaBlocks(file, 1, 2, &walked));
  EXPECT_TRUE(walked.empty());
  EXPECT_FALSE(ReadMatroskaBlocks(file, 1, 0, &walked, 0, &found));
  EXPECT_EQ(found, 1);
  ASSERT_TRUE(ReadMatroskaBlocks(file, 0, 0, &walked, 0, &found));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(walked.size(), read.PacketCount());
}

// The last block of each cluster ends in bytes that make a whole cluster of one block: its id and
// size, a checksum, a timestamp and a key block of the track. A run of the walk that starts at
// the first such bytes past its share's start walks them and then the true clusters after them,
// but it did not start where the run before it ended, so the walk is made in turn instead: the
// packets are still those every packet read gives, without one for each cluster lookalike.
TEST_F(ContainerIndexFileTest, MatroskaBlocksEndingInACluster_AreWalkedAsBlocks) {
  const std::string source = Source();
  ASSERT_FALSE(source.empty());
  const std::string clean = Scratch("clean.mkv");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -i '" + source + "' -c copy '" + clean + "'"));
  DecoderStatus status = DecoderStatus::kOk;
  std::unique_ptr<MovieDecoder> full = OpenWith(clean, IndexSource::kPacketsOnly, &status);
  ASSERT_EQ(status, DecoderStatus::kOk) << DecoderStatusName(status);
  const FrameIndex& read = full->index();
  std::string bytes = test_movies::ReadFileBytes(clean);
  // Cluster (16 bytes): checksum (6), timestamp 0 (3), simple block (7) of track 1 at 0, key.
  static const char kLookalike[] =
      "\x1F\x43\xB6\x75\x90"
      "\xBF\x84\x00\x00\x00\x00"
      "\xE7\x81\x00"
      "\xA3\x85\x81\x00\x00\x80\x00";
  const size_t lookalike = sizeof kLookalike - 1;
  size_t planted = 0;
  for (size_t i = 0; i + 1 < read.PacketCount(); ++i) {
    const IndexedPacket& p = read.Packet(i);
    // A block's data starts with its track number, timestamp and flags (four bytes here); a gap
    // of more than a block's header before the next one is the next cluster's header.
    const auto end = static_cast<size_t>(p.pos) + 4 + static_cast<size_t>(p.size);
    if (read.Packet(i + 1).pos - static_cast<int64_t>(end) <= 8 || p.size < static_cast<int>(lookalike) + 16)
      continue;
    bytes.replace(end - lookalike, lookalike, kLookalike, lookalike);
    ++planted;
  }
  ASSERT_GT(planted, 8u);
  const std::string path = Scratch("lookalikes.mkv");
  ASSERT_TRUE(test_movies::WriteFile(path, bytes));
  const MovieFile file(path);
  for (int threads : {2, 3, 5}) {
    std::vector<IndexedPacket> walked;
    ASSERT_TRUE(ReadMatroskaBlocks(file, 0, 1, &walked, threads)) << threads;
    ASSERT_EQ(walked.size(), read.PacketCount()) << threads;
    for (size_t i = 0; i < walked.size(); ++i) {
      ASSERT_EQ(walked[i].pos, read.Packet(i).pos) << threads << " threads, packet " << i;
      ASSERT_EQ(walked[i].size, read.Packet(i).size) << threads << " threads, packet " << i;
      ASSERT_EQ(walked[i].pts, read.Packet(i).pts) << threads << " threads, packet " << i;
    }
  }
}

// A picture attached to a Matroska file is a video stream of the demuxer's but no track: the
// walk made before the demuxer opened, which counts the track list's video tracks, does not
// match the demuxer's streams and is not taken for them blindly; the frames are the tool's
// either way.
TEST_F(ContainerIndexFileTest, MatroskaWithAttachedPicture_ShowsTheToolsFrames) {
  const std::string source = Source();
  ASSERT_FALSE(source.empty());
  const std::string cover = Scratch("cover.png");
  const std::string path = Scratch("cover.mkv");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=red:s=16x16 -frames:v 1 '" +
                                      cover + "'"));
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -i '" + source + "' -c copy -attach '" + cover +
                                      "' -metadata:s:t mimetype=image/png '" + path + "'"));
  ASSERT_NO_FATAL_FAILURE(ExpectToolsFramesEitherWay(path, "cover.mkv", nullptr));
}

// The length of an EBML variable-length integer at bytes[at] (0 when malformed), and its value
// with the length marker kept (ids) or taken off (sizes).
size_t VintLength(const std::string& bytes, size_t at) {
  const auto first = static_cast<uint8_t>(bytes[at]);
  for (size_t length = 1; length <= 8; ++length) {
    if (first & (0x80 >> (length - 1))) return length;
  }
  return 0;
}

uint64_t VintValue(const std::string& bytes, size_t at, bool keep_marker) {
  const size_t length = VintLength(bytes, at);
  uint64_t value = static_cast<uint8_t>(bytes[at]);
  if (!keep_marker) value &= 0xffu >> length;
  for (size_t i = 1; i < length; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// Writes "unknown" into the size at bytes[at], in as many bytes as it takes.
void MarkSizeUnknown(std::string* bytes, size_t at) {
  const size_t length = VintLength(*bytes, at);
  (*bytes)[at] = static_cast<char>(0xffu >> (length - 1));
  for (size_t i = 1; i < length; ++i) (*bytes)[at + i] = '\xff';
}

// A Matroska copy whose segment, and clusters, are of unknown size, as a live muxer writes them:
// each one ends where an element that is no child of it begins. Read the same both ways, the
// walk over the blocks taken.
TEST_F(ContainerIndexFileTest, MatroskaOfUnknownSizes_IndexAsEveryPacketReadDoes) {
  const std::string source = Source();
  ASSERT_FALSE(source.empty());
  const std::string whole = Scratch("sized.mkv");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -i '" + source +
                                      "' -c copy -cluster_time_limit 500 '" + whole + "'"));
  const std::string bytes = test_movies::ReadFileBytes(whole);
  ASSERT_GT(bytes.size(), 64u);
  // The header, then the segment, whose children are walked by their sizes.
  size_t at = VintLength(bytes, 0);
  at += VintLength(bytes, at) + VintValue(bytes, at, false);
  ASSERT_EQ(VintValue(bytes, at, true), 0x18538067u);
  const size_t segment_size_at = at + VintLength(bytes, at);
  std::vector<size_t> cluster_sizes;
  for (at = segment_size_at + VintLength(bytes, segment_size_at); at < bytes.size();) {
    const uint64_t id = VintValue(bytes, at, true);
    const size_t size_at = at + VintLength(bytes, at);
    if (id == 0x1F43B675) cluster_sizes.push_back(size_at);
    at = size_at + VintLength(bytes, size_at) + VintValue(bytes, size_at, false);
  }
  ASSERT_EQ(at, bytes.size());
  ASSERT_GT(cluster_sizes.size(), 5u);
  struct Case {
    const char* file;
    bool clusters;  // the clusters' sizes unknown too
  };
  for (const Case& c : {Case{"unknown_segment.mkv", false}, Case{"unknown_clusters.mkv", true}}) {
    std::string copy = bytes;
    MarkSizeUnknown(&copy, segment_size_at);
    if (c.clusters) {
      for (size_t size_at : cluster_sizes) MarkSizeUnknown(&copy, size_at);
    }
    const std::string path = Scratch(c.file);
    ASSERT_TRUE(test_movies::WriteFile(path, copy));
    bool taken = false;
    ASSERT_NO_FATAL_FAILURE(ExpectToolsFramesEitherWay(path, c.file, &taken));
    EXPECT_TRUE(taken) << c.file;
    ASSERT_NO_FATAL_FAILURE(ExpectSameKeys(path, c.file));
  }
}

// Copies of the Matroska movie with one block of the video track, in the middle of the stream,
// altered or the file cut: each opens the same whichever way it is indexed. The walk over the
// blocks gives up where it does not know what the demuxer makes of the block.
TEST_F(ContainerIndexFileTest, DamagedMatroskaBlocks_IndexAsEveryPacketReadDoes) {
  enum class Taken { kNo, kYes, kEither };
  struct Case {
    const char* file;
    int at;        // from the block's data (its track number), -1 for the size's first byte
    uint8_t set;   // bits set there
    uint8_t clear; // bits cleared there, before
    Taken taken;
  };
  const Case cases[] = {
      {"laced.mkv", 3, 0x06, 0, Taken::kNo},        // EBML lacing
      {"invisible.mkv", 3, 0x08, 0, Taken::kNo},
      {"other_track.mkv", 0, 0x87, 0xff, Taken::kNo},  // a track the file does not have
      {"unknown_id.mkv", -3, 0xa2, 0xff, Taken::kNo},   // the block's id: a virtual block
      {"long_block.mkv", -2, 0x3f, 0, Taken::kEither},  // a size far past the block
  };
  const std::string source = Source();
  ASSERT_FALSE(source.empty());
  const std::string whole = Scratch("damage_source.mkv");
  ASSERT_TRUE(test_movies::RunCommand("ffmpeg -nostdin -v error -y -i '" + source + "' -c copy '" + whole + "'"));
  DecoderStatus status = DecoderStatus::kOk;
  std::unique_ptr<MovieDecoder> full = OpenWith(whole, IndexSource::kPacketsOnly, &status);
  ASSERT_EQ(status, DecoderStatus::kOk) << DecoderStatusName(status);
  ASSERT_GT(full->index().PacketCount(), 200u);
  const auto block = static_cast<size_t>(full->index().Packet(120).pos);
  const std::string bytes = test_movies::ReadFileBytes(whole);
  // The block's id and a two-byte size come before its data.
  ASSERT_EQ(static_cast<uint8_t>(bytes[block - 3]), 0xa3);
  ASSERT_EQ(static_cast<uint8_t>(bytes[block - 2]) & 0xc0, 0x40);
  for (const Case& c : cases) {
    std::string copy = bytes;
    const size_t at = static_cast<size_t>(static_cast<int64_t>(block) + c.at);
    copy[at] = static_cast<char>((static_cast<uint8_t>(copy[at]) & ~c.clear) | c.set);
    const std::string path = Scratch(c.file);
    ASSERT_TRUE(test_movies::WriteFile(path, copy));
    bool taken = false;
    ASSERT_NO_FATAL_FAILURE(ExpectExactEitherWay(path, {}, c.file, &taken));
    if (c.taken != Taken::kEither) {
      EXPECT_EQ(taken, c.taken == Taken::kYes) << c.file;
    }
  }
  std::string cut = bytes;
  cut.resize(bytes.size() * 6 / 10);
  const std::string path = Scratch("cut.mkv");
  ASSERT_TRUE(test_movies::WriteFile(path, cut));
  bool taken = true;
  ASSERT_NO_FATAL_FAILURE(ExpectExactEitherWay(path, {}, "cut.mkv", &taken));
  EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace ffmpeg
