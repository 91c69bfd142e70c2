// NAL unit headers of HEVC packets, read in either framing, to find RASL pictures.
#include "platform/filters/ffmpeg/decoder/hevc_nal_reader.h"

namespace ffmpeg {
namespace {

// NAL unit types (bits 1-6 of the first header byte). Types below 32 hold picture data.
constexpr int kRaslN = 8;
constexpr int kRaslR = 9;
constexpr int kFirstNonPicture = 32;

// The type of the first unit holding picture data, or -1.
struct FirstPicture {
  int type = -1;
  bool damaged = false;
};

bool Look(uint8_t header, void* state) {
  FirstPicture* first = static_cast<FirstPicture*>(state);
  if (header & 0x80) {
    first->damaged = true;
    return false;
  }
  const int type = (header >> 1) & 0x3f;
  if (type >= kFirstNonPicture) return true;
  first->type = type;
  return false;
}

}  // namespace

NalFraming HevcFramingOf(const uint8_t* extradata, size_t size) {
  NalFraming framing;
  // hvcC is 23 bytes before its arrays of parameter sets; its byte 21 ends in the length size
  // minus one. Parameter sets in Annex B form start with a start code instead.
  if (!extradata || size < 23) return framing;
  const bool start_code = extradata[0] == 0 && extradata[1] == 0 &&
                          (extradata[2] == 1 || (extradata[2] == 0 && extradata[3] == 1));
  if (!start_code) framing.length_size = (extradata[21] & 3) + 1;
  return framing;
}

bool IsRaslHevcPacket(const uint8_t* data, size_t size, NalFraming framing) {
  FirstPicture first;
  return VisitNalUnits(data, size, framing, Look, &first) && !first.damaged &&
         (first.type == kRaslN || first.type == kRaslR);
}

}  // namespace ffmpeg
