// ffmpeg::AviWriter on its own, writing into memory: what the ffmpeg tools and libavformat read
// back from its files (raw frames exactly, compressed packets byte for byte with their key
// flags and extradata, the exact rate), a file without frames, the formats it refuses, and a
// sink that stops taking bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/avi_files.h"
#include "fixtures/test_movies.h"
#include "platform/filters/ffmpeg/avi_writer.h"
#include "platform/media/media_guids.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

namespace {

using ffmpeg::AviVideoFormat;
using ffmpeg::AviWriter;
using ffmpeg::AviWriterStatus;

// Keeps the file in memory; refuses bytes that would reach past failAt (when not negative).
class MemorySink : public ffmpeg::AviByteSink {
 public:
  bool Write(int64_t offset, const uint8_t* data, size_t size) override {
    if (failAt >= 0 && offset + static_cast<int64_t>(size) > failAt) {
      ++refusals;
      return false;
    }
    if (bytes.size() < offset + size) bytes.resize(offset + size);
    std::memcpy(&bytes[offset], data, size);
    return true;
  }

  std::string Save(const std::string& name) const {
    const std::string path = avi_files::ScratchPath(name);
    return test_movies::WriteFile(path, bytes) ? path : std::string();
  }

  std::string bytes;
  int64_t failAt = -1;
  int refusals = 0;
};

AviVideoFormat RawFormat(int width, int height, int64_t duration, bool bottomUp = false) {
  AviVideoFormat format;
  format.width = width;
  format.height = height;
  format.frame_duration = duration;
  format.bottom_up = bottomUp;
  return format;
}

TEST(AviWriterTest, RawFrames_ReadBackExactlyWithTheExactRate) {
  struct Case {
    const char* name;
    int width;
    int height;
    int64_t duration;
    int frames;
    bool alpha;
    bool bottomUp;
    const char* rate;
  };
  const Case cases[] = {
      {"odd_size_ntsc_alpha", 33, 17, 333667, 7, true, false, "10000000/333667"},
      {"tiny_opaque", 1, 1, 400000, 3, false, false, "25/1"},
      {"bottom_up_alpha", 20, 9, 1000000, 4, true, true, "10/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySink sink;
    std::unique_ptr<AviWriter> writer;
    ASSERT_EQ(AviWriter::Create(RawFormat(c.width, c.height, c.duration, c.bottomUp), &sink, &writer),
              AviWriterStatus::kOk);
    std::vector<uint8_t> expected;
    for (int n = 0; n < c.frames; ++n) {
      const std::vector<uint8_t> frame = avi_files::PatternFrame(c.width, c.height, n, c.alpha);
      expected.insert(expected.end(), frame.begin(), frame.end());
      const std::vector<uint8_t> stored = c.bottomUp ? test_movies::FlipRows(frame.data(), c.width, c.height) : frame;
      ASSERT_EQ(writer->WriteFrame(stored.data(), stored.size(), n, false), AviWriterStatus::kOk);
    }
    ASSERT_EQ(writer->Finish(), AviWriterStatus::kOk);
    EXPECT_EQ(writer->Finish(), AviWriterStatus::kFinished);
    EXPECT_EQ(writer->frames_written(), c.frames);

    const std::string path = sink.Save(std::string(c.name) + ".avi");
    const avi_files::Probe probe = avi_files::ProbeFile(path);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.frames, c.frames);
    EXPECT_EQ(probe.width, c.width);
    EXPECT_EQ(probe.height, c.height);
    EXPECT_EQ(probe.rate, c.rate);
    EXPECT_EQ(probe.pixelFormat, "bgra");
    // The tool's decode, top row first, equals what was sent, alpha bytes included.
    EXPECT_EQ(test_movies::ReferenceFrames(path), expected);
  }
}

TEST(AviWriterTest, NoFrames_GivesAFileTheToolsOpen) {
  MemorySink sink;
  std::unique_ptr<AviWriter> writer;
  ASSERT_EQ(AviWriter::Create(RawFormat(16, 8, 400000), &sink, &writer), AviWriterStatus::kOk);
  ASSERT_EQ(writer->Finish(), AviWriterStatus::kOk);
  const avi_files::Probe probe = avi_files::ProbeFile(sink.Save("empty.avi"));
  ASSERT_TRUE(probe.opened);
  EXPECT_EQ(probe.frames, 0);
  EXPECT_EQ(probe.width, 16);
  EXPECT_EQ(probe.height, 8);
}

// The timestamps of the packets libavformat reads from the file that carry bytes.
std::vector<int64_t> FramePacketTimes(const std::string& path) {
  std::vector<int64_t> times;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) != 0) return times;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(input, packet) == 0) {
    if (packet->size > 0) times.push_back(packet->pts);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  return times;
}

TEST(AviWriterTest, FrameNumbers_AFrameNotAfterTheLastFollowsIt) {
  MemorySink sink;
  std::unique_ptr<AviWriter> writer;
  ASSERT_EQ(AviWriter::Create(RawFormat(2, 2, 400000), &sink, &writer), AviWriterStatus::kOk);
  std::vector<uint8_t> expected;
  // 0, then a repeated 0 and an earlier one (both follow it), then 5, after a gap.
  const int64_t numbers[] = {0, 0, -3, 5};
  for (int n = 0; n < 4; ++n) {
    const std::vector<uint8_t> frame = avi_files::PatternFrame(2, 2, n, false);
    ASSERT_EQ(writer->WriteFrame(frame.data(), frame.size(), numbers[n], true), AviWriterStatus::kOk);
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  ASSERT_EQ(writer->Finish(), AviWriterStatus::kOk);
  const std::string path = sink.Save("numbers.avi");
  EXPECT_EQ(FramePacketTimes(path), (std::vector<int64_t>{0, 1, 2, 5}));
  EXPECT_EQ(test_movies::ReferenceFrames(path), expected);
}

TEST(AviWriterTest, CompressedPackets_RoundTripWithKeyFlagsAndExtradata) {
  struct Case {
    const char* encoder;
    AVPixelFormat pixelFormat;
    DWORD fourcc;
    bool globalHeader;
    const char* codecName;
    AVRational timeBase;  // the encoder's, as a compressor sets it from the frame duration
    const char* rate;
  };
  // MPEG-4 cannot describe 10,000,000 / 333,667 in its own headers, which the tool believes.
  const Case cases[] = {
      {"mjpeg", AV_PIX_FMT_YUVJ420P, MakeFourCC('M', 'J', 'P', 'G'), false, "mjpeg", {333667, 10000000}, "10000000/333667"},
      {"mpeg4", AV_PIX_FMT_YUV420P, MakeFourCC('F', 'M', 'P', '4'), true, "mpeg4", {1, 25}, "25/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder);
    const avi_files::Encoded encoded =
        avi_files::Encode(c.encoder, c.pixelFormat, c.timeBase.num, c.timeBase.den, 64, 48, 7, c.globalHeader);
    ASSERT_EQ(encoded.packets.size(), 7u);
    EXPECT_EQ(encoded.extradata.empty(), !c.globalHeader);

    MemorySink sink;
    AviVideoFormat format;
    format.width = 64;
    format.height = 48;
    format.frame_duration = int64_t{10000000} * c.timeBase.num / c.timeBase.den;
    format.fourcc = c.fourcc;
    format.bits_per_pixel = 24;
    format.extradata = encoded.extradata;
    std::unique_ptr<AviWriter> writer;
    ASSERT_EQ(AviWriter::Create(format, &sink, &writer), AviWriterStatus::kOk);
    for (size_t n = 0; n < encoded.packets.size(); ++n) {
      ASSERT_EQ(writer->WriteFrame(encoded.packets[n].data(), encoded.packets[n].size(), static_cast<int64_t>(n),
                                   encoded.keys[n]),
                AviWriterStatus::kOk);
    }
    ASSERT_EQ(writer->Finish(), AviWriterStatus::kOk);
    const std::string path = sink.Save(std::string(c.encoder) + ".avi");

    const avi_files::Probe probe = avi_files::ProbeFile(path);
    EXPECT_EQ(probe.frames, 7);
    EXPECT_EQ(probe.codec, c.codecName);
    EXPECT_EQ(probe.rate, c.rate);

    AVFormatContext* input = nullptr;
    ASSERT_EQ(avformat_open_input(&input, path.c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(avformat_find_stream_info(input, nullptr), 0);
    const AVCodecParameters* par = input->streams[0]->codecpar;
    EXPECT_EQ(par->codec_tag, c.fourcc);
    EXPECT_EQ(std::vector<uint8_t>(par->extradata, par->extradata + par->extradata_size), encoded.extradata);
    AVPacket* packet = av_packet_alloc();
    size_t n = 0;
    while (av_read_frame(input, packet) == 0) {
      if (n < encoded.packets.size()) {
        EXPECT_EQ(std::vector<uint8_t>(packet->data, packet->data + packet->size), encoded.packets[n]) << n;
        EXPECT_EQ((packet->flags & AV_PKT_FLAG_KEY) != 0, encoded.keys[n]) << n;
        EXPECT_EQ(packet->pts, static_cast<int64_t>(n));
      }
      ++n;
      av_packet_unref(packet);
    }
    EXPECT_EQ(n, encoded.packets.size());
    av_packet_free(&packet);
    avformat_close_input(&input);
  }
}

TEST(AviWriterTest, Create_RefusesFormatsTheFileCannotDescribe) {
  struct Case {
    const char* name;
    AviVideoFormat format;
    AviWriterStatus expected;
  };
  AviVideoFormat unknown = RawFormat(8, 8, 400000);
  unknown.fourcc = MakeFourCC('Q', 'Q', 'Z', 'Z');
  unknown.bits_per_pixel = 24;
  AviVideoFormat rawWithBits = RawFormat(8, 8, 400000);
  rawWithBits.bits_per_pixel = 24;
  const Case cases[] = {
      {"zero width", RawFormat(0, 8, 400000), AviWriterStatus::kInvalidFormat},
      {"negative height", RawFormat(8, -8, 400000), AviWriterStatus::kInvalidFormat},
      {"zero duration", RawFormat(8, 8, 0), AviWriterStatus::kInvalidFormat},
      // A frame of more than 2^31 - 1 bytes fits neither a chunk nor a packet.
      {"huge frame", RawFormat(32768, 16384, 400000), AviWriterStatus::kFrameTooLarge},
      // A duration whose fraction of a second does not reduce into 32 bits.
      {"duration too long", RawFormat(8, 8, (int64_t{1} << 40) + 1), AviWriterStatus::kInvalidFormat},
      {"unknown fourcc", unknown, AviWriterStatus::kUnknownCodec},
      {"raw not 32 bits", rawWithBits, AviWriterStatus::kInvalidFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySink sink;
    std::unique_ptr<AviWriter> writer;
    EXPECT_EQ(AviWriter::Create(c.format, &sink, &writer), c.expected);
    EXPECT_FALSE(writer);
    EXPECT_TRUE(sink.bytes.empty());
  }
}

TEST(AviWriterTest, WriteFrame_RefusesARawFrameOfTheWrongSize) {
  MemorySink sink;
  std::unique_ptr<AviWriter> writer;
  ASSERT_EQ(AviWriter::Create(RawFormat(4, 4, 400000), &sink, &writer), AviWriterStatus::kOk);
  const std::vector<uint8_t> shortFrame(63);
  EXPECT_EQ(writer->WriteFrame(shortFrame.data(), shortFrame.size(), 0, true), AviWriterStatus::kInvalidFormat);
  // The refusal wrote nothing and spoilt nothing.
  const std::vector<uint8_t> frame = avi_files::PatternFrame(4, 4, 0, false);
  EXPECT_EQ(writer->WriteFrame(frame.data(), frame.size(), 0, true), AviWriterStatus::kOk);
  ASSERT_EQ(writer->Finish(), AviWriterStatus::kOk);
  EXPECT_EQ(avi_files::ProbeFile(sink.Save("after_short.avi")).frames, 1);
}

TEST(AviWriterTest, RefusingSink_FailsTheCallThatMetItAndEveryLaterOne) {
  // At the header, and after some frames.
  for (int64_t failAt : {int64_t{100}, int64_t{200000}}) {
    SCOPED_TRACE(failAt);
    MemorySink sink;
    sink.failAt = failAt;
    std::unique_ptr<AviWriter> writer;
    const AviWriterStatus created = AviWriter::Create(RawFormat(64, 64, 400000), &sink, &writer);
    if (failAt < 1000) {
      EXPECT_EQ(created, AviWriterStatus::kWriteFailed);
      EXPECT_FALSE(writer);
      continue;
    }
    ASSERT_EQ(created, AviWriterStatus::kOk);
    const std::vector<uint8_t> frame = avi_files::PatternFrame(64, 64, 0, false);
    AviWriterStatus status = AviWriterStatus::kOk;
    int n = 0;
    while (status == AviWriterStatus::kOk && n < 100) status = writer->WriteFrame(frame.data(), frame.size(), n++, true);
    EXPECT_EQ(status, AviWriterStatus::kWriteFailed);
    EXPECT_EQ(writer->WriteFrame(frame.data(), frame.size(), n, true), AviWriterStatus::kWriteFailed);
    EXPECT_EQ(writer->Finish(), AviWriterStatus::kWriteFailed);
    // The sink was not asked again after it refused.
    EXPECT_EQ(sink.refusals, 1);
  }
}

// The header reserves room for the super index of a file of many pieces: an 'indx' stand-in
// (a JUNK chunk right after the stream format) large enough for kSuperIndexEntries entries.
TEST(AviWriterTest, Header_ReservesTheSuperIndexForAboutATebibyte) {
  MemorySink sink;
  std::unique_ptr<AviWriter> writer;
  ASSERT_EQ(AviWriter::Create(RawFormat(8, 8, 400000), &sink, &writer), AviWriterStatus::kOk);
  ASSERT_EQ(writer->Finish(), AviWriterStatus::kOk);
  const size_t strf = sink.bytes.find("strf");
  ASSERT_NE(strf, std::string::npos);
  uint32_t strfSize = 0;
  std::memcpy(&strfSize, &sink.bytes[strf + 4], 4);
  const size_t junk = strf + 8 + strfSize + (strfSize & 1);
  ASSERT_EQ(sink.bytes.compare(junk, 4, "JUNK"), 0);
  uint32_t junkSize = 0;
  std::memcpy(&junkSize, &sink.bytes[junk + 4], 4);
  EXPECT_GE(junkSize, 24u + 16u * AviWriter::kSuperIndexEntries);
  // Pieces of at most 1 GiB: 64 GiB of frames need 64 entries, a tebibyte 1024.
  EXPECT_GE(AviWriter::kSuperIndexEntries, 1024);
}

}  // namespace
