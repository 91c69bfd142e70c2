// JpegTables: reads a JPEG packet's marker segments, and passes over its scans' coded data
// (see jpeg_tables.h).
#include "platform/filters/ffmpeg/decoder/jpeg_tables.h"

#include <cstring>

namespace ffmpeg {
namespace {

constexpr uint8_t kStartOfImage = 0xd8;
constexpr uint8_t kEndOfImage = 0xd9;
constexpr uint8_t kStartOfScan = 0xda;
constexpr uint8_t kQuantTables = 0xdb;
constexpr uint8_t kHuffmanTables = 0xc4;
constexpr uint8_t kDefineRestartInterval = 0xdd;
constexpr uint8_t kComment = 0xfe;
constexpr uint8_t kAllTables = 0xff;

constexpr uint8_t kLossless = 0xc3;
constexpr uint8_t kLosslessLs = 0xf7;

// Frame headers: 0xc0 to 0xcf but for the Huffman tables (0xc4), the reserved 0xc8 and the
// arithmetic conditioning (0xcc); and the lossless 0xf7, which libavcodec decodes too.
bool IsFrameHeader(uint8_t marker) {
  return (marker >= 0xc0 && marker <= 0xcf && marker != kHuffmanTables && marker != 0xc8 && marker != 0xcc) ||
         marker == kLosslessLs;
}

// Baseline and extended sequential, Huffman-coded.
bool IsSequentialHuffman(uint8_t marker) { return marker == 0xc0 || marker == 0xc1; }

// Restart markers, which stand alone inside a scan's coded data.
bool IsRestart(uint8_t marker) { return marker >= 0xd0 && marker <= 0xd7; }

// Segments the decoder reads to the end of their length whatever it is: application data and
// comments. It reads tables, frame and scan headers and the restart interval as far as they go
// (checked to be as long as their segment). After any other marker it looks for the next marker
// from the marker itself on, inside the segment's bytes.
bool IsApplicationOrComment(uint8_t marker) { return (marker >= 0xe0 && marker <= 0xef) || marker == kComment; }

// Where the next marker starts at or after `from`, as the decoder finds it after a scan's coded
// data or past an end of image: 0xff and a code from 0xc0 to 0xfe, restarts passed over (in
// coded data 0xff stands before 0x00 or a restart). size when there is none.
size_t NextMarker(const uint8_t* data, size_t size, size_t from) {
  while (from + 1 < size) {
    const void* found = std::memchr(data + from, 0xff, size - from - 1);
    if (!found) break;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
    const uint8_t code = data[at + 1];
    if (code >= 0xc0 && code != 0xff && !IsRestart(code)) return at;
    from = at + 1;
  }
  return size;
}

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

// The quantisation tables a frame header's components use; false when it is malformed, or
// longer than its components.
bool ReadFrameHeader(const uint8_t* p, size_t n, uint8_t* used) {
  if (n < 6) return false;
  const size_t components = p[5];
  if (components == 0 || n != 6 + 3 * components) return false;
  for (size_t c = 0; c < components; ++c) {
    const int id = p[6 + 3 * c + 2];
    if (id > 3) return false;
    *used |= static_cast<uint8_t>(1u << id);
  }
  return true;
}

// The Huffman tables a scan header's components use; false when it is malformed, or longer
// than its components and spectral selection.
bool ReadScanHeader(const uint8_t* p, size_t n, uint8_t* used) {
  if (n < 1) return false;
  const size_t components = p[0];
  if (components == 0 || n != 1 + 2 * components + 3) return false;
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
  int frame_marker = -1;
  bool own = true;
  bool all_replaced = false;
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
    if (marker == kEndOfImage) {
      // The decoder stops here, or, for the first field of an interlaced picture, goes on to
      // the next start of image in the packet: what follows counts as read.
      at = NextMarker(data, size, at + 2);
      if (at == size) break;
      if (data[at + 1] != kStartOfImage) return malformed();
      frame_marker = -1;
      at += 2;
      continue;
    }
    if (at + 3 >= size) return malformed();
    const size_t length = static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
    if (length < 2 || size - at - 2 < length) return malformed();
    const uint8_t* body = data + at + 4;
    const size_t n = length - 2;
    if (marker == kQuantTables) {
      if (!ReadQuantTables(body, n, &quant_defined)) return malformed();
    } else if (marker == kHuffmanTables) {
      if (!ReadHuffmanTables(body, n, &huffman_defined)) return malformed();
    } else if (IsFrameHeader(marker)) {
      quant_used = 0;
      if (frame_marker >= 0 || !ReadFrameHeader(body, n, &quant_used)) return malformed();
      frame_marker = marker;
    } else if (marker == kStartOfScan) {
      uint8_t huffman_used = 0;
      if (frame_marker < 0 || !ReadScanHeader(body, n, &huffman_used)) return malformed();
      const auto frame = static_cast<uint8_t>(frame_marker);
      // Lossless pictures have no quantisation; the others' tables come from the packet itself,
      // defined before the scan.
      if (frame != kLossless && frame != kLosslessLs && (quant_used & ~quant_defined) != 0) own = false;
      // A sequential picture's Huffman tables are its own or the standard ones. Other pictures'
      // are not checked, and after one every table counts as replaced.
      if (!IsSequentialHuffman(frame)) all_replaced = true;
      else if ((huffman_used & ~huffman_defined & replaced_huffman_) != 0) own = false;
      // The scan's coded data runs to the next marker, which may be another segment of tables
      // (for the scans after it, and for the packets after this one).
      at = NextMarker(data, size, at + 2 + length);
      if (at == size) break;
      continue;
    } else if (marker == kDefineRestartInterval) {
      if (n != 2) return malformed();
    } else if (!IsApplicationOrComment(marker)) {
      return malformed();
    }
    at += 2 + length;
  }
  replaced_huffman_ = all_replaced ? kAllTables : static_cast<uint8_t>(replaced_huffman_ | huffman_defined);
  return own;
}

}  // namespace ffmpeg
