// NAL unit headers of H.264 packets, read in either framing, to find non-reference and IDR packets.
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

bool Judge(uint8_t header, void* state) {
  Verdict* verdict = static_cast<Verdict*>(state);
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
  return true;
}

// The first slice's type, or -1 (-2 once a forbidden bit is seen before it).
bool FirstSlice(uint8_t header, void* state) {
  int* type = static_cast<int*>(state);
  if (header & 0x80) {
    *type = -2;
    return false;
  }
  const int t = header & 0x1f;
  if (t < kSliceNonIdr || t > kSliceIdr) return true;
  *type = t;
  return false;
}

}  // namespace

NalFraming H264FramingOf(const uint8_t* extradata, size_t size) {
  NalFraming framing;
  // avcC: version 1, profile, compatibility, level, then six reserved bits and the length size
  // minus one.
  if (extradata && size >= 7 && extradata[0] == 1) framing.length_size = (extradata[4] & 3) + 1;
  return framing;
}

bool IsNonReferenceH264Packet(const uint8_t* data, size_t size, NalFraming framing) {
  Verdict verdict;
  return VisitNalUnits(data, size, framing, Judge, &verdict) && verdict.slice && !verdict.keep;
}

bool IsIdrH264Packet(const uint8_t* data, size_t size, NalFraming framing) {
  int type = -1;
  return VisitNalUnits(data, size, framing, FirstSlice, &type) && type == kSliceIdr;
}

}  // namespace ffmpeg
