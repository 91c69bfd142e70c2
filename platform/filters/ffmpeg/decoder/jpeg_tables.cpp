// JpegTables: reads a JPEG picture's marker segments up to its first scan (see jpeg_tables.h).
#include "platform/filters/ffmpeg/decoder/jpeg_tables.h"

#include <cstring>

namespace ffmpeg {
namespace {

constexpr uint8_t kStartOfImage = 0xd8;
constexpr uint8_t kEndOfImage = 0xd9;
constexpr uint8_t kStartOfScan = 0xda;
constexpr uint8_t kQuantTables = 0xdb;
constexpr uint8_t kHuffmanTables = 0xc4;
constexpr uint8_t kAllTables = 0xff;

constexpr uint8_t kLossless = 0xc3;
constexpr uint8_t kLosslessLs = 0xf7;

// Frame headers: 0xc0 to 0xcf but for the Huffman tables (0xc4), the reserved 0xc8 and the
// arithmetic conditioning (0xcc); and the lossless 0xf7, which libavcodec decodes too.
bool IsFrameHeader(uint8_t marker) {
  return (marker >= 0xc0 && marker <= 0xcf && marker != kHuffmanTables && marker != 0xc8 && marker != 0xcc) ||
         marker == kLosslessLs;
}

// Baseline and extended sequential, Huffman-coded: one scan per component set, no tables after it.
bool IsSequentialHuffman(uint8_t marker) { return marker == 0xc0 || marker == 0xc1; }

// Markers that stand alone, without a length: restarts, and the temporary 0x01.
bool IsStandalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7); }

// The tables a quantisation segment defines, one bit per table; false when it is malformed.
bool ReadQuantTables(const uint8_t* p, size_t n, uint8_t* defined) {
  size_t at = 0;
  while (at < n) {
    const int precision = p[at] >> 4;
    const int id = p[at] & 0x0f;
    const size_t bytes = precision == 0 ? 64 : 128;
    if (precision > 1 || id > 3 || n - at - 1 < bytes) return false;
    *defined |= static_cast<uint8_t>(1u << id);
    at += 1 + bytes;
  }
  return true;
}

// The tables a Huffman segment defines, a bit each as in replaced_huffman_; false when malformed.
bool ReadHuffmanTables(const uint8_t* p, size_t n, uint8_t* defined) {
  size_t at = 0;
  while (at < n) {
    const int table_class = p[at] >> 4;
    const int id = p[at] & 0x0f;
    if (table_class > 1 || id > 3 || n - at < 17) return false;
    size_t values = 0;
    for (size_t i = 1; i <= 16; ++i) values += p[at + i];
    if (n - at - 17 < values) return false;
    *defined |= static_cast<uint8_t>(1u << (table_class * 4 + id));
    at += 17 + values;
  }
  return true;
}

// The quantisation tables a frame header's components use; false when it is malformed.
bool ReadFrameHeader(const uint8_t* p, size_t n, uint8_t* used) {
  if (n < 6) return false;
  const size_t components = p[5];
  if (components == 0 || n < 6 + 3 * components) return false;
  for (size_t c = 0; c < components; ++c) {
    const int id = p[6 + 3 * c + 2];
    if (id > 3) return false;
    *used |= static_cast<uint8_t>(1u << id);
  }
  return true;
}

// The Huffman tables a scan header's components use; false when it is malformed.
bool ReadScanHeader(const uint8_t* p, size_t n, uint8_t* used) {
  if (n < 1) return false;
  const size_t components = p[0];
  if (components == 0 || n < 1 + 2 * components) return false;
  for (size_t c = 0; c < components; ++c) {
    const int dc = p[1 + 2 * c + 1] >> 4;
    const int ac = p[1 + 2 * c + 1] & 0x0f;
    if (dc > 3 || ac > 3) return false;
    *used |= static_cast<uint8_t>((1u << dc) | (1u << (4 + ac)));
  }
  return true;
}

}  // namespace

bool JpegTables::OwnTables(const uint8_t* data, size_t size) {
  uint8_t quant_defined = 0;
  uint8_t quant_used = 0;
  uint8_t huffman_defined = 0;
  uint8_t huffman_used = 0;
  int frame_marker = -1;
  // What the decoder made of a packet read only in part is not known: every table may have
  // been replaced.
  auto malformed = [this] {
    replaced_huffman_ = kAllTables;
    return false;
  };
  // Bytes before the start of image (padding some writers leave there) are passed over, as the
  // decoder passes over them, as long as no marker stands among them.
  const void* first_marker = std::memchr(data, 0xff, size);
  if (!first_marker) return malformed();
  size_t at = static_cast<size_t>(static_cast<const uint8_t*>(first_marker) - data);
  if (size - at < 2 || data[at + 1] != kStartOfImage) return malformed();
  at += 2;
  for (;;) {
    // Fill bytes (0xff) may stand before a marker.
    while (at + 1 < size && data[at] == 0xff && data[at + 1] == 0xff) ++at;
    if (at + 1 >= size || data[at] != 0xff) return malformed();
    const uint8_t marker = data[at + 1];
    // A picture without a scan makes no picture of tables from before.
    if (marker == kEndOfImage) {
      replaced_huffman_ |= huffman_defined;
      return true;
    }
    if (marker == kStartOfImage || IsStandalone(marker) || marker == 0x00 || at + 3 >= size) return malformed();
    const size_t length = static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
    if (length < 2 || size - at - 2 < length) return malformed();
    const uint8_t* body = data + at + 4;
    const size_t n = length - 2;
    if (marker == kQuantTables) {
      if (!ReadQuantTables(body, n, &quant_defined)) return malformed();
    } else if (marker == kHuffmanTables) {
      if (!ReadHuffmanTables(body, n, &huffman_defined)) return malformed();
    } else if (IsFrameHeader(marker)) {
      if (frame_marker >= 0 || !ReadFrameHeader(body, n, &quant_used)) return malformed();
      frame_marker = marker;
    } else if (marker == kStartOfScan) {
      if (frame_marker < 0 || !ReadScanHeader(body, n, &huffman_used)) return malformed();
      break;
    }
    at += 2 + length;
  }
  const bool sequential = IsSequentialHuffman(static_cast<uint8_t>(frame_marker));
  // Lossless pictures have no quantisation; the others' tables come from the packet itself.
  bool own = frame_marker == kLossless || frame_marker == kLosslessLs || (quant_used & ~quant_defined) == 0;
  // A sequential picture's Huffman tables are its own or the standard ones.
  if (sequential) own = own && (huffman_used & ~huffman_defined & replaced_huffman_) == 0;
  replaced_huffman_ = sequential ? static_cast<uint8_t>(replaced_huffman_ | huffman_defined) : kAllTables;
  return own;
}

}  // namespace ffmpeg
