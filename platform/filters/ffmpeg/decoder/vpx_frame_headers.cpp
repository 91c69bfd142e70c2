// Reads VP8 and VP9 frame headers as far as their key flag and picture size (see vpx_frame_headers.h).
#include "platform/filters/ffmpeg/decoder/vpx_frame_headers.h"

#include <algorithm>

namespace ffmpeg {
namespace {

// Bits read most significant first; reading past the end sets cut and gives zeros.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Read(int bits) {
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i, ++at_) {
      const size_t byte = at_ / 8;
      if (byte >= size_) {
        cut_ = true;
        return 0;
      }
      value = value << 1 | ((data_[byte] >> (7 - at_ % 8)) & 1u);
    }
    return value;
  }
  bool cut() const { return cut_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool cut_ = false;
};

constexpr uint32_t kVp9SyncCode = 0x498342;
constexpr uint32_t kVp9Rgb = 7;

// The bit depth, colour space and subsampling fields, which only move the size's place.
void SkipColorConfig(BitReader* bits, uint32_t profile) {
  if (profile >= 2) bits->Read(1);
  const uint32_t color_space = bits->Read(3);
  const bool subsampling_coded = profile == 1 || profile == 3;
  if (color_space != kVp9Rgb) {
    bits->Read(1);
    if (subsampling_coded) bits->Read(3);
  } else if (subsampling_coded) {
    bits->Read(1);
  }
}

// One VP9 frame's uncompressed header, as far as its size.
VpxPacketHeaders Vp9Frame(const uint8_t* data, size_t size) {
  VpxPacketHeaders frame;
  BitReader bits(data, size);
  if (bits.Read(2) != 2) return frame;
  const uint32_t low = bits.Read(1);
  const uint32_t profile = bits.Read(1) << 1 | low;
  if (profile == 3) bits.Read(1);
  if (bits.Read(1)) return frame;  // shows an earlier frame again
  const bool key = bits.Read(1) == 0;
  const bool shown = bits.Read(1) == 1;
  const bool error_resilient = bits.Read(1) == 1;
  if (bits.cut()) return frame;
  frame.shows_frame = shown;
  if (key) {
    if (bits.Read(24) != kVp9SyncCode || bits.cut()) return frame;
    frame.starts_with_key = true;
    SkipColorConfig(&bits, profile);
  } else {
    const bool intra_only = !shown && bits.Read(1) == 1;
    if (!error_resilient) bits.Read(2);
    if (intra_only) {
      if (bits.Read(24) != kVp9SyncCode) return frame;
      if (profile > 0) SkipColorConfig(&bits, profile);
      bits.Read(8);
    } else {
      bits.Read(8);
      bits.Read(3 * 4);
      // A size of one of the reference pictures, or a size of its own.
      for (int i = 0; i < 3; ++i) {
        if (bits.Read(1)) return frame;
      }
    }
  }
  const int64_t width = int64_t{bits.Read(16)} + 1;
  const int64_t height = int64_t{bits.Read(16)} + 1;
  if (!bits.cut()) frame.largest_picture = width * height;
  return frame;
}

}  // namespace

VpxPacketHeaders ReadVp9Packet(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  // A superframe ends in an index: a marker byte, each frame's size in 1 to 4 little-endian
  // bytes, and the marker byte again.
  const uint8_t marker = data[size - 1];
  if ((marker & 0xe0) == 0xc0) {
    const size_t frames = (marker & 7u) + 1;
    const size_t size_bytes = ((marker >> 3) & 3u) + 1;
    const size_t index_size = 2 + size_bytes * frames;
    if (size >= index_size && data[size - index_size] == marker) {
      const uint8_t* entry = data + size - index_size + 1;
      const size_t frames_end = size - index_size;
      size_t at = 0;
      VpxPacketHeaders packet;
      for (size_t f = 0; f < frames && at < frames_end; ++f, entry += size_bytes) {
        size_t frame_size = 0;
        for (size_t b = 0; b < size_bytes; ++b) frame_size |= size_t{entry[b]} << (8 * b);
        frame_size = std::min(frame_size, frames_end - at);
        const VpxPacketHeaders frame = Vp9Frame(data + at, frame_size);
        if (f == 0) packet.starts_with_key = frame.starts_with_key;
        packet.shows_frame = (f > 0 && packet.shows_frame) || frame.shows_frame;
        packet.largest_picture = std::max(packet.largest_picture, frame.largest_picture);
        at += frame_size;
      }
      return packet;
    }
  }
  return Vp9Frame(data, size);
}

VpxPacketHeaders ReadVp8Packet(const uint8_t* data, size_t size) {
  // A frame tag of three bytes whose lowest bit is clear for a key frame, and whose fifth is set
  // for a frame that is shown; a key frame goes on
  // with a start code, then the width and the height in 14 bits each, with 2 bits of scaling
  // above.
  VpxPacketHeaders packet;
  if (size >= 3) packet.shows_frame = (data[0] & 0x10) != 0;
  if (size < 10 || (data[0] & 1) != 0 || data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a) return packet;
  packet.starts_with_key = true;
  const int64_t width = (data[6] | data[7] << 8) & 0x3fff;
  const int64_t height = (data[8] | data[9] << 8) & 0x3fff;
  packet.largest_picture = width * height;
  return packet;
}

}  // namespace ffmpeg
