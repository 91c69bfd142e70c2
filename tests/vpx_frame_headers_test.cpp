// The VP8 and VP9 header reader on hand-made frame headers: key frames, intra-only and inter
// frames with a size of their own or a reference's, hidden frames, a frame shown again,
// superframes, and headers cut short.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/byte_runs.h"
#include "platform/filters/ffmpeg/decoder/vpx_frame_headers.h"

namespace ffmpeg {
namespace {

using byte_runs::Bytes;
using byte_runs::Concat;

// Bits written most significant first, the last byte padded with zeros.
class BitWriter {
 public:
  BitWriter& Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
      ++count_;
    }
    return *this;
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  int count_ = 0;
};

constexpr uint32_t kSync = 0x498342;

// The frame marker, profile 0 or 1, and the frame-type bits of a VP9 frame.
BitWriter Vp9Start(uint32_t profile, bool key, bool shown) {
  BitWriter bits;
  bits.Put(2, 2).Put(profile & 1, 1).Put(profile >> 1, 1).Put(0, 1).Put(key ? 0 : 1, 1).Put(shown, 1).Put(0, 1);
  return bits;
}

Bytes Vp9Key(uint32_t profile, uint32_t width, uint32_t height) {
  BitWriter bits = Vp9Start(profile, true, true);
  bits.Put(kSync, 24).Put(1, 3).Put(0, 1);  // BT.601, studio range
  if (profile == 1) bits.Put(0, 3);         // 4:4:4
  return bits.Put(width - 1, 16).Put(height - 1, 16).Put(0, 1).bytes();
}

Bytes Vp9IntraOnly(uint32_t width, uint32_t height) {
  BitWriter bits = Vp9Start(0, false, false);
  return bits.Put(1, 1).Put(0, 2).Put(kSync, 24).Put(0xff, 8).Put(width - 1, 16).Put(height - 1, 16).bytes();
}

// An inter frame, taking its size from reference `found` (0 to 2), or of its own when found < 0.
Bytes Vp9Inter(int found, uint32_t width = 0, uint32_t height = 0) {
  BitWriter bits = Vp9Start(0, false, true);
  bits.Put(0, 2).Put(0x01, 8).Put(0, 12);
  for (int i = 0; i < 3; ++i) {
    bits.Put(i == found, 1);
    if (i == found) return bits.Put(0, 8).bytes();
  }
  return bits.Put(width - 1, 16).Put(height - 1, 16).bytes();
}

// The frames one after the other with a superframe index of one size byte per frame.
Bytes Superframe(const std::vector<Bytes>& frames) {
  const auto marker = static_cast<uint8_t>(0xc0 | (frames.size() - 1));
  Bytes index = {marker};
  for (const Bytes& f : frames) index.push_back(static_cast<uint8_t>(f.size()));
  index.push_back(marker);
  std::vector<Bytes> parts = frames;
  parts.push_back(index);
  return Concat(parts);
}

struct Case {
  const char* name;
  Bytes packet;
  bool key;
  int64_t largest;
  bool shows = true;
};

TEST(VpxFrameHeadersTest, ReadVp9Packet_TellsKeyFramesAndStatedSizes) {
  const Bytes shown_again = BitWriter().Put(2, 2).Put(0, 2).Put(1, 1).Put(3, 3).bytes();
  const Bytes key = Vp9Key(0, 64, 48);
  const std::vector<Case> cases = {
      {"a key frame", key, true, 64 * 48},
      {"a 4:4:4 key frame", Vp9Key(1, 320, 96), true, 320 * 96},
      {"an intra-only frame states a size but is no key frame", Vp9IntraOnly(64, 48), false, 64 * 48, false},
      {"a hidden key frame", Concat({{0x80}, Bytes(key.begin() + 1, key.end())}), true, 64 * 48, false},
      {"an inter frame of a reference's size", Vp9Inter(1), false, 0},
      {"an inter frame of its own size", Vp9Inter(-1, 16000, 13000), false, int64_t{16000} * 13000},
      {"a frame shown again", shown_again, false, 0},
      {"a superframe: a hidden frame and a shown one", Superframe({Vp9IntraOnly(64, 48), Vp9Inter(-1, 16000, 13000)}),
       false, int64_t{16000} * 13000},
      {"a superframe of hidden frames", Superframe({Vp9IntraOnly(64, 48), Vp9IntraOnly(32, 16)}), false, 64 * 48,
       false},
      {"a superframe starting with a key frame", Superframe({key, Vp9Inter(0)}), true, 64 * 48},
      {"a key frame cut before its size", Bytes(key.begin(), key.begin() + 5), true, 0},
      {"no frame marker", {0x00, 0x49, 0x83, 0x42, 0x00, 0x3f, 0x00, 0x2f}, false, 0},
  };
  for (const Case& c : cases) {
    const VpxPacketHeaders headers = ReadVp9Packet(c.packet.data(), c.packet.size());
    EXPECT_EQ(headers.starts_with_key, c.key) << c.name;
    EXPECT_EQ(headers.largest_picture, c.largest) << c.name;
    EXPECT_EQ(headers.shows_frame, c.shows) << c.name;
  }
}

TEST(VpxFrameHeadersTest, ReadVp8Packet_TellsKeyFramesAndTheirSize) {
  const std::vector<Case> cases = {
      {"a key frame", {0x50, 0x01, 0x00, 0x9d, 0x01, 0x2a, 64, 0, 48, 0}, true, 64 * 48},
      {"scaling bits above the size", {0x50, 0x01, 0x00, 0x9d, 0x01, 0x2a, 64, 0x40, 48, 0x80}, true, 64 * 48},
      {"the largest size", {0x50, 0x01, 0x00, 0x9d, 0x01, 0x2a, 0xff, 0x3f, 0xff, 0x3f}, true, int64_t{16383} * 16383},
      {"an inter frame", {0x51, 0x01, 0x00, 0x9d, 0x01, 0x2a, 64, 0, 48, 0}, false, 0},
      {"a hidden inter frame", {0x41, 0x01, 0x00}, false, 0, false},
      {"a key frame without its start code", {0x50, 0x01, 0x00, 0x9d, 0x02, 0x2a, 64, 0, 48, 0}, false, 0},
      {"cut short", {0x50, 0x01, 0x00, 0x9d, 0x01, 0x2a, 64}, false, 0},
  };
  for (const Case& c : cases) {
    const VpxPacketHeaders headers = ReadVp8Packet(c.packet.data(), c.packet.size());
    EXPECT_EQ(headers.starts_with_key, c.key) << c.name;
    EXPECT_EQ(headers.largest_picture, c.largest) << c.name;
    EXPECT_EQ(headers.shows_frame, c.shows) << c.name;
  }
}

}  // namespace
}  // namespace ffmpeg
