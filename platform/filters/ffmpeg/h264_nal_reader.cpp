// NAL unit headers of H.264 packets, read in either framing, to find non-reference packets.
#include "platform/filters/ffmpeg/h264_nal_reader.h"

namespace ffmpeg {
namespace {

// NAL unit types (the low five bits of the header byte).
constexpr int kSliceNonIdr = 1;
constexpr int kSliceIdr = 5;
constexpr int kSei = 6;
constexpr int kAccessUnitDelimiter = 9;
constexpr int kFiller = 12;

// What the units of a packet amount to so far.
struct Verdict {
  bool slice = false;  // a non-reference slice was seen
  bool keep = false;   // some unit makes the packet needed
};

void Judge(uint8_t header, Verdict* verdict) {
  const int type = header & 0x1f;
  const int ref_idc = (header >> 5) & 3;
  if (header & 0x80) {
    verdict->keep = true;  // forbidden bit: damaged
  } else if (type >= kSliceNonIdr && type <= kSliceIdr) {
    // Slices, data partitions included. An IDR slice is always a reference; one marked 0 is
    // damaged.
    if (ref_idc != 0 || type == kSliceIdr) verdict->keep = true;
    verdict->slice = true;
  } else if (type != kSei && type != kAccessUnitDelimiter && type != kFiller) {
    verdict->keep = true;
  }
}

bool ReadLengthPrefixed(const uint8_t* data, size_t size, int length_size, Verdict* verdict) {
  size_t at = 0;
  while (at < size) {
    if (size - at < static_cast<size_t>(length_size)) return false;
    size_t length = 0;
    for (int i = 0; i < length_size; ++i) length = (length << 8) | data[at++];
    if (length == 0 || length > size - at) return false;
    Judge(data[at], verdict);
    at += length;
  }
  return true;
}

// Position just past the next 00 00 01 at or after from, or size when there is none.
size_t PastStartCode(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 2 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
  }
  return size;
}

bool ReadAnnexB(const uint8_t* data, size_t size, Verdict* verdict) {
  // Only zero bytes may come before the first start code.
  size_t lead = 0;
  while (lead < size && data[lead] == 0) ++lead;
  if (lead < 2 || lead >= size || data[lead] != 1) return false;
  size_t at = lead + 1;
  while (at < size) {
    // at is the header byte of a unit; a start code right after a start code is an empty unit.
    if (at + 2 < size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) return false;
    Judge(data[at], verdict);
    at = PastStartCode(data, size, at + 1);
  }
  // A start code at the very end has no unit after it.
  return size < 3 || !(data[size - 1] == 1 && data[size - 2] == 0 && data[size - 3] == 0);
}

}  // namespace

H264Framing H264FramingOf(const uint8_t* extradata, size_t size) {
  H264Framing framing;
  // avcC: version 1, profile, compatibility, level, then six reserved bits and the length size
  // minus one.
  if (extradata && size >= 7 && extradata[0] == 1) framing.length_size = (extradata[4] & 3) + 1;
  return framing;
}

bool IsNonReferenceH264Packet(const uint8_t* data, size_t size, H264Framing framing) {
  if (!data || size == 0 || framing.length_size < 0 || framing.length_size > 4) return false;
  Verdict verdict;
  const bool framed = framing.length_size > 0 ? ReadLengthPrefixed(data, size, framing.length_size, &verdict)
                                              : ReadAnnexB(data, size, &verdict);
  return framed && verdict.slice && !verdict.keep;
}

}  // namespace ffmpeg
