// The stock codecs' encoder: every codec's packets decode back with libavcodec to the frames
// sent (exactly for the lossless ones, alpha included where kept; closely for the lossy ones),
// one packet per frame in frame order with only key frames marked, a drain that gives out
// every frame, the refusals of Open and SendFrame, and the ffmpeg tool taking the options
// printed for each codec.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/packet_decoder.h"
#include "fixtures/test_movies.h"
#include "platform/filters/ffmpeg/codec_threads.h"
#include "platform/filters/ffmpeg/encoder/codec_table.h"
#include "platform/filters/ffmpeg/encoder/video_encoder.h"

namespace {

using ffmpeg::CodecSpec;
using ffmpeg::EncodedPacket;
using ffmpeg::EncoderConfig;
using ffmpeg::EncoderStatus;
using ffmpeg::VideoEncoder;

struct Packet {
  std::vector<uint8_t> bytes;
  int64_t index;
  bool key;
};

const CodecSpec& Codec(const char* name) {
  const CodecSpec* spec = ffmpeg::FindStockCodec(name);
  if (!spec) ADD_FAILURE() << "no codec " << name;
  return spec ? *spec : ffmpeg::StockCodec(0);
}

bool Collect(VideoEncoder* encoder, std::vector<Packet>* packets) {
  for (;;) {
    EncodedPacket packet;
    const EncoderStatus status = encoder->ReceivePacket(&packet);
    if (status == EncoderStatus::kAgain || status == EncoderStatus::kEndOfStream) return true;
    if (status != EncoderStatus::kOk) return false;
    packets->push_back(Packet{std::vector<uint8_t>(packet.data, packet.data + packet.size), packet.frame_index, packet.key});
  }
}

// Encodes `frames` (top-down test frames, sent flipped when bottom-up) and drains the encoder;
// before_frame, when given, runs before each frame is sent.
struct Encoded {
  std::unique_ptr<VideoEncoder> encoder;
  std::vector<Packet> packets;
};
Encoded EncodeAll(const CodecSpec& spec, const EncoderConfig& config, const std::vector<std::vector<uint8_t>>& frames,
                  const std::function<void(size_t, const VideoEncoder&)>& before_frame = nullptr) {
  Encoded result;
  const EncoderStatus opened = VideoEncoder::Open(spec, config, &result.encoder);
  EXPECT_EQ(opened, EncoderStatus::kOk) << ffmpeg::EncoderStatusName(opened);
  if (!result.encoder) return result;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (before_frame) before_frame(i, *result.encoder);
    const std::vector<uint8_t> sent = config.bottom_up ? test_movies::FlipRows(frames[i].data(), config.width, config.height) : frames[i];
    EXPECT_EQ(result.encoder->SendFrame(sent.data(), sent.size(), static_cast<int64_t>(i)), EncoderStatus::kOk);
    EXPECT_TRUE(Collect(result.encoder.get(), &result.packets));
  }
  EXPECT_EQ(result.encoder->SendEndOfStream(), EncoderStatus::kOk);
  EXPECT_TRUE(Collect(result.encoder.get(), &result.packets));
  EncodedPacket none;
  EXPECT_EQ(result.encoder->ReceivePacket(&none), EncoderStatus::kEndOfStream);
  return result;
}

std::vector<DecodedPicture> DecodeAll(const CodecSpec& spec, const VideoEncoder& encoder,
                                      const std::vector<Packet>& packets) {
  PacketDecoder decoder(spec.encoder, encoder.width(), encoder.height(), encoder.fourcc(), encoder.bits_per_pixel(),
                        encoder.extradata());
  EXPECT_TRUE(decoder.ok());
  std::vector<DecodedPicture> pictures;
  for (const Packet& p : packets) EXPECT_TRUE(decoder.Decode(p.bytes.data(), p.bytes.size(), p.index, &pictures));
  EXPECT_TRUE(decoder.Decode(nullptr, 0, 0, &pictures));
  return pictures;
}

std::vector<std::vector<uint8_t>> Frames(int width, int height, int count, bool opaque) {
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < count; ++i) frames.push_back(TestFrame(width, height, i, opaque));
  return frames;
}

EncoderConfig Config(int width, int height, bool alpha, bool bottomUp = false) {
  EncoderConfig config;
  config.width = width;
  config.height = height;
  config.frame_duration = 400000;
  config.alpha = alpha;
  config.bottom_up = bottomUp;
  return config;
}

bool Available(const char* name) {
  const CodecSpec* spec = ffmpeg::FindStockCodec(name);
  return spec && ffmpeg::EncoderAvailable(*spec);
}

TEST(VideoEncoderTest, LosslessCodecsGiveBackTheFramesSent) {
  struct Case {
    const char* codec;
    int width, height;
    bool alpha, bottomUp;
  };
  const Case cases[] = {
      {"FFV1", 33, 17, true, false},    {"FFV1", 33, 17, false, true},     {"FFV1", 1, 1, true, false},
      {"FFV1", 320, 240, true, false},  {"HuffYUV", 33, 17, true, true},   {"HuffYUV", 34, 18, false, false},
      {"Ut Video", 33, 17, true, false}, {"Ut Video", 33, 17, false, true}, {"Ut Video", 1, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.alpha ? " alpha" : " opaque") + (c.bottomUp ? " bottom-up" : " top-down"));
    if (!Available(c.codec)) continue;
    const CodecSpec& spec = Codec(c.codec);
    // Opaque streams get frames whose alpha is not 0xFF: the codec drops it, and it decodes
    // as opaque.
    const auto frames = Frames(c.width, c.height, 4, false);
    Encoded encoded = EncodeAll(spec, Config(c.width, c.height, c.alpha, c.bottomUp), frames);
    ASSERT_TRUE(encoded.encoder);
    EXPECT_EQ(encoded.encoder->keeps_alpha(), c.alpha);
    // FFV1 carries its configuration in extradata once it codes slices (level 3).
    const bool sliced = std::string(c.codec) != "FFV1" || (c.width >= 32 && c.height >= 32);
    EXPECT_EQ(encoded.encoder->extradata().empty(), !sliced);
    ASSERT_EQ(encoded.packets.size(), frames.size());
    const auto pictures = DecodeAll(spec, *encoded.encoder, encoded.packets);
    ASSERT_EQ(pictures.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      EXPECT_TRUE(encoded.packets[i].key);
      std::vector<uint8_t> expected = frames[i];
      if (!c.alpha) {
        for (size_t p = 3; p < expected.size(); p += 4) expected[p] = 0xFF;
      }
      ASSERT_EQ(pictures[i].bgra.size(), expected.size());
      size_t first = 0;
      while (first < expected.size() && pictures[i].bgra[first] == expected[first]) ++first;
      EXPECT_EQ(first, expected.size()) << "first difference at byte " << first << ": "
                                        << int(pictures[i].bgra[first < expected.size() ? first : 0]) << " for "
                                        << int(expected[first < expected.size() ? first : 0]);
    }
  }
}

// The encoders with frame threads hold several pictures at once, and the importer hands their
// buffers out again once they come back: a buffer reused while the encoder still reads it
// shows as a frame that decodes as another one. So a stream several times longer than the
// encoder has threads, each frame marked with its own index, must come back exactly.
TEST(VideoEncoderTest, LosslessCodecsWithFrameThreadsGiveBackEveryFrameOfALongStream) {
  struct Case {
    const char* codec;
    bool alpha;
  };
  const Case cases[] = {{"Ut Video", true}, {"Ut Video", false}, {"HuffYUV", true}};
  const int width = 100, height = 20;  // rows of whole 32-pixel blocks and a rest
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + (c.alpha ? " alpha" : " opaque"));
    if (!Available(c.codec)) continue;
    const CodecSpec& spec = Codec(c.codec);
    std::unique_ptr<VideoEncoder> probe;
    ASSERT_EQ(VideoEncoder::Open(spec, Config(width, height, c.alpha), &probe), EncoderStatus::kOk);
    const int count = 3 * probe->threads() + 5;
    probe.reset();
    std::vector<std::vector<uint8_t>> frames = Frames(width, height, count, false);
    for (int i = 0; i < count; ++i) {
      for (int x = 0; x < width; ++x) {
        uint8_t* p = frames[i].data() + 4 * x;
        p[0] = static_cast<uint8_t>(i);
        p[1] = static_cast<uint8_t>(i * 7 + x);
        p[2] = static_cast<uint8_t>(255 - i);
      }
    }
    Encoded encoded = EncodeAll(spec, Config(width, height, c.alpha), frames);
    ASSERT_TRUE(encoded.encoder);
    ASSERT_EQ(encoded.packets.size(), frames.size());
    const auto pictures = DecodeAll(spec, *encoded.encoder, encoded.packets);
    ASSERT_EQ(pictures.size(), frames.size());
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> expected = frames[i];
      if (!c.alpha) {
        for (size_t p = 3; p < expected.size(); p += 4) expected[p] = 0xFF;
      }
      EXPECT_TRUE(pictures[i].bgra == expected) << "frame " << i << " decodes as another";
    }
  }
}

TEST(VideoEncoderTest, LossyCodecsGiveBackFramesCloseToTheOnesSent) {
  struct Case {
    const char* codec;
    int width, height;
    bool bottomUp;
  };
  const Case cases[] = {
      {"Motion JPEG", 64, 48, false}, {"Motion JPEG", 33, 17, true}, {"MPEG-4 Part 2", 64, 48, true},
      {"MPEG-4 Part 2", 33, 17, false}, {"H.264", 64, 48, false},    {"H.264", 34, 18, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.bottomUp ? " bottom-up" : " top-down"));
    if (!Available(c.codec)) continue;
    const CodecSpec& spec = Codec(c.codec);
    const auto frames = Frames(c.width, c.height, 6, true);
    Encoded encoded = EncodeAll(spec, Config(c.width, c.height, true, c.bottomUp), frames);
    ASSERT_TRUE(encoded.encoder);
    EXPECT_FALSE(encoded.encoder->keeps_alpha());
    EXPECT_TRUE(encoded.encoder->extradata().empty()) << "headers travel in band";
    const auto pictures = DecodeAll(spec, *encoded.encoder, encoded.packets);
    ASSERT_EQ(pictures.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_GT(ColourPsnr(pictures[i].bgra, frames[i]), 28.0) << "frame " << i;
      // A flipped picture would be far off: the gradients run top to bottom.
      EXPECT_LT(ColourPsnr(test_movies::FlipRows(pictures[i].bgra.data(), c.width, c.height), frames[i]), 20.0) << "frame " << i;
    }
  }
}

TEST(VideoEncoderTest, InterFrameCodecsGiveOnePacketPerFrameInOrderWithOnlyKeyFramesMarked) {
  struct Case {
    const char* codec;
    int frames;
  };
  const Case cases[] = {{"MPEG-4 Part 2", 30}, {"H.264", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    if (!Available(c.codec)) continue;
    const CodecSpec& spec = Codec(c.codec);
    ASSERT_TRUE(spec.inter_frame);
    const auto frames = Frames(64, 48, c.frames, true);
    Encoded encoded = EncodeAll(spec, Config(64, 48, false), frames);
    ASSERT_TRUE(encoded.encoder);
    ASSERT_EQ(encoded.packets.size(), frames.size()) << "the drain gives out every frame";
    // Key frames start the stream and come at most a GOP apart (the encoder may put one at a
    // scene cut sooner); the others are not marked.
    size_t lastKey = 0, keys = 0;
    for (size_t i = 0; i < encoded.packets.size(); ++i) {
      EXPECT_EQ(encoded.packets[i].index, static_cast<int64_t>(i)) << "packets in frame order";
      if (i == 0) {
        EXPECT_TRUE(encoded.packets[i].key);
      }
      if (!encoded.packets[i].key) continue;
      EXPECT_LE(i - lastKey, static_cast<size_t>(spec.gop)) << "packet " << i;
      lastKey = i;
      ++keys;
    }
    EXPECT_LT(keys, encoded.packets.size());
    const auto pictures = DecodeAll(spec, *encoded.encoder, encoded.packets);
    ASSERT_EQ(pictures.size(), frames.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_FALSE(pictures[i].bFrame) << "picture " << i;
      EXPECT_EQ(pictures[i].pts, static_cast<int64_t>(i)) << "decoded in the order they were sent";
      EXPECT_EQ(pictures[i].key, encoded.packets[i].key) << "picture " << i;
    }
  }
}

// Other codecs come while a stream is being coded and go again. The codecs whose bytes do not
// depend on the thread count (FFV1 with its slices kept) move to one thread and back at frame
// boundaries, the others keep the count they opened with; every stream is, byte for byte, the
// one coded with nobody else about, every frame in it and in order. Frame threads hold several frames when the count
// changes, so frames lost, doubled or reordered in the switch show here, and so does a picture
// borrowed by an importer made for one thread but coded on several.
TEST(VideoEncoderTest, ShareOfTheCores_ChangesMidStreamWithoutChangingAByte) {
  if (ffmpeg::ProcessCores() < 2) GTEST_SKIP() << "on one core the share is always one thread";
  struct Case {
    const char* codec;
    int width, height;
    bool alpha, bottomUp;
  };
  const Case cases[] = {
      {"HuffYUV", 160, 120, true, false},     {"HuffYUV", 33, 17, false, true},   {"Ut Video", 160, 120, true, true},
      {"Ut Video", 160, 120, false, false},   {"Motion JPEG", 160, 120, false, false},
      {"Motion JPEG", 33, 17, false, true},   {"FFV1", 160, 120, true, false},    {"FFV1", 33, 17, false, true},
      {"MPEG-4 Part 2", 160, 120, false, false},
      {"H.264", 160, 120, false, false},
  };
  const int step = VideoEncoder::kFramesPerShare;
  // Others arrive within the second look at the share and leave within the fourth.
  const size_t arrive = step + step / 2, leave = 3 * step + step / 2, count = 5 * step + 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.alpha ? " alpha" : " opaque") + (c.bottomUp ? " bottom-up" : " top-down"));
    if (!Available(c.codec)) continue;
    const CodecSpec& spec = Codec(c.codec);
    const EncoderConfig config = Config(c.width, c.height, c.alpha, c.bottomUp);
    const auto frames = Frames(c.width, c.height, static_cast<int>(count), !c.alpha);
    Encoded fixed = EncodeAll(spec, config, frames);
    ASSERT_TRUE(fixed.encoder);
    const int alone = fixed.encoder->threads();
    ASSERT_GT(alone, 1);
    const std::vector<uint8_t> header = fixed.encoder->extradata();
    fixed.encoder.reset();  // gone before the second opens, which is then alone too

    std::vector<std::unique_ptr<ffmpeg::CodecThreads>> others;
    std::vector<int> threads;  // the encoder's count before each frame
    const Encoded changed = EncodeAll(spec, config, frames, [&](size_t i, const VideoEncoder& encoder) {
      threads.push_back(encoder.threads());
      if (i == arrive) {
        for (int k = 0; k < ffmpeg::ProcessCores(); ++k) others.push_back(std::make_unique<ffmpeg::CodecThreads>());
      }
      if (i == leave) others.clear();
    });
    ASSERT_TRUE(changed.encoder);
    const int during = spec.share_at_any_frame ? 1 : alone;
    EXPECT_EQ(threads[arrive + 1], alone) << "the share is looked at only every " << step << " frames";
    EXPECT_EQ(threads[2 * step + 1], during);
    EXPECT_EQ(threads[leave + 1], during);
    EXPECT_EQ(threads[4 * step + 1], alone) << "the others have gone";
    EXPECT_TRUE(changed.encoder->extradata() == header);
    ASSERT_EQ(changed.packets.size(), frames.size());
    for (size_t i = 0; i < changed.packets.size(); ++i) {
      EXPECT_EQ(changed.packets[i].index, static_cast<int64_t>(i)) << "packets in frame order";
      EXPECT_EQ(changed.packets[i].key, fixed.packets[i].key) << "packet " << i;
      EXPECT_TRUE(changed.packets[i].bytes == fixed.packets[i].bytes) << "packet " << i << " differs";
    }
  }
}

// What tool_options() says while an encoder codes on a share it took mid-stream (FFV1 on one
// thread with the slices it chose for the whole machine) gives, run through the ffmpeg tool,
// the bytes the encoder wrote. The two codecs here take the frames' B,G,R,A bytes as they are,
// so no conversion of the tool's own stands between the two.
TEST(VideoEncoderTest, ToolOptions_AfterANewShare_GiveTheToolTheSameBytes) {
  if (ffmpeg::ProcessCores() < 2) GTEST_SKIP() << "on one core the share is always one thread";
  if (std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg tool";
  const std::string& dir = test_movies::ScratchDir();
  const int width = 160, height = 120, count = 3 * VideoEncoder::kFramesPerShare;
  const auto frames = Frames(width, height, count, false);
  const std::string raw = dir + "/video_encoder_test_share.bgra";
  {
    std::ofstream out(raw, std::ios::binary);
    for (const auto& frame : frames) {
      out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
  }
  for (const char* name : {"FFV1", "HuffYUV"}) {
    SCOPED_TRACE(name);
    if (!Available(name)) continue;
    std::vector<std::unique_ptr<ffmpeg::CodecThreads>> others;
    std::string options;
    const auto arriveAndNote = [&](size_t i, const VideoEncoder& encoder) {
      if (i == 1) {
        for (int k = 0; k < ffmpeg::ProcessCores(); ++k) others.push_back(std::make_unique<ffmpeg::CodecThreads>());
      }
      if (encoder.threads() == 1) options = encoder.tool_options();
    };
    const Encoded encoded = EncodeAll(Codec(name), Config(width, height, true), frames, arriveAndNote);
    ASSERT_TRUE(encoded.encoder);
    ASSERT_FALSE(options.empty()) << "the encoder never moved to one thread";
    std::vector<uint8_t> ours;
    for (const Packet& p : encoded.packets) ours.insert(ours.end(), p.bytes.begin(), p.bytes.end());
    const std::string coded = dir + "/video_encoder_test_share.data";
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgra -s " +
                                std::to_string(width) + "x" + std::to_string(height) + " -r 25 -i " + raw + " " +
                                options + " -f rawvideo " + coded;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(coded, std::ios::binary);
    const std::vector<uint8_t> tools((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tools.size(), ours.size()) << command;
    EXPECT_TRUE(tools == ours) << command;
    std::remove(coded.c_str());
  }
  std::remove(raw.c_str());
}

TEST(VideoEncoderTest, OpenRefusesWhatTheCodecCannotCode) {
  struct Case {
    const char* codec;
    int width, height;
    int64_t duration;
    EncoderStatus expected;
  };
  const Case cases[] = {
      {"H.264", 33, 18, 400000, EncoderStatus::kUnsupportedSize},
      {"H.264", 34, 17, 400000, EncoderStatus::kUnsupportedSize},
      {"H.264", 1, 1, 400000, EncoderStatus::kUnsupportedSize},
      {"FFV1", 0, 16, 400000, EncoderStatus::kInvalidArgument},
      {"FFV1", 16, -4, 400000, EncoderStatus::kInvalidArgument},
      {"FFV1", 16, 16, 0, EncoderStatus::kInvalidArgument},
      {"FFV1", 16, 16, -400000, EncoderStatus::kInvalidArgument},
      {"FFV1", 40000, 40000, 400000, EncoderStatus::kUnsupportedSize},
      {"MPEG-4 Part 2", 16, 16, 333667, EncoderStatus::kOk},  // a denominator beyond MPEG-4's is capped
      {"H.264", 16, 16, 333667, EncoderStatus::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " every " +
                 std::to_string(c.duration));
    if (!Available(c.codec)) continue;
    EncoderConfig config = Config(c.width, c.height, false);
    config.frame_duration = c.duration;
    std::unique_ptr<VideoEncoder> encoder;
    EXPECT_EQ(VideoEncoder::Open(Codec(c.codec), config, &encoder), c.expected);
    EXPECT_EQ(encoder != nullptr, c.expected == EncoderStatus::kOk);
  }
}

TEST(VideoEncoderTest, SendFrameRefusesShortBuffersFramesOutOfOrderAndFramesAfterTheEnd) {
  std::unique_ptr<VideoEncoder> encoder;
  ASSERT_EQ(VideoEncoder::Open(Codec("FFV1"), Config(8, 4, false), &encoder), EncoderStatus::kOk);
  const auto frame = TestFrame(8, 4, 0, true);
  std::vector<Packet> packets;
  EXPECT_EQ(encoder->SendFrame(frame.data(), frame.size() - 1, 0), EncoderStatus::kInvalidArgument);
  EXPECT_EQ(encoder->SendFrame(nullptr, frame.size(), 0), EncoderStatus::kInvalidArgument);
  ASSERT_EQ(encoder->SendFrame(frame.data(), frame.size(), 5), EncoderStatus::kOk);
  ASSERT_TRUE(Collect(encoder.get(), &packets));
  EXPECT_EQ(encoder->SendFrame(frame.data(), frame.size(), 5), EncoderStatus::kInvalidArgument);
  EXPECT_EQ(encoder->SendFrame(frame.data(), frame.size(), 4), EncoderStatus::kInvalidArgument);
  ASSERT_EQ(encoder->SendEndOfStream(), EncoderStatus::kOk);
  EXPECT_EQ(encoder->SendEndOfStream(), EncoderStatus::kOk) << "a second end does nothing";
  EXPECT_EQ(encoder->SendFrame(frame.data(), frame.size(), 6), EncoderStatus::kInvalidArgument);
  ASSERT_TRUE(Collect(encoder.get(), &packets));
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].index, 5) << "a packet carries its frame's index";
  EXPECT_LE(packets[0].bytes.size(), encoder->max_packet_size());
}

// The options printed for the benchmark must be ones the ffmpeg tool takes for the same
// frames: raw BGRA in, an AVI out.
TEST(VideoEncoderTest, TheFfmpegToolTakesTheOptionsOfEveryCodec) {
  if (std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg tool";
  // A folder of this process's own, so runs side by side never share the files.
  const std::string& dir = test_movies::ScratchDir();
  const std::string raw = dir + "/video_encoder_test_frames.bgra";
  {
    std::ofstream out(raw, std::ios::binary);
    for (int i = 0; i < 3; ++i) {
      const auto frame = TestFrame(64, 48, i, false);
      out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
  }
  for (size_t i = 0; i < ffmpeg::StockCodecCount(); ++i) {
    const CodecSpec& spec = ffmpeg::StockCodec(i);
    if (!ffmpeg::EncoderAvailable(spec)) continue;
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(std::string(spec.friendly_name) + (alpha ? " alpha" : " opaque"));
      const std::string avi = dir + "/video_encoder_test_tool.avi";
      const std::string command = "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgra -s 64x48 -r 25 -i " +
                                  raw + " " + ffmpeg::ToolOptions(spec, 64, 48, alpha, 2) + " " + avi;
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      std::remove(avi.c_str());
    }
  }
  std::remove(raw.c_str());
}

}  // namespace
