// The two framings of NAL units in a packet, walked one unit at a time.
#include "platform/filters/ffmpeg/nal_units.h"

namespace ffmpeg {
namespace {

bool VisitLengthPrefixed(const uint8_t* data, size_t size, int length_size, NalVisitor visit, void* state) {
  size_t at = 0;
  while (at < size) {
    if (size - at < static_cast<size_t>(length_size)) return false;
    size_t length = 0;
    for (int i = 0; i < length_size; ++i) length = (length << 8) | data[at++];
    if (length == 0 || length > size - at) return false;
    if (!visit(data[at], state)) return true;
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

bool VisitAnnexB(const uint8_t* data, size_t size, NalVisitor visit, void* state) {
  // Only zero bytes may come before the first start code.
  size_t lead = 0;
  while (lead < size && data[lead] == 0) ++lead;
  if (lead < 2 || lead >= size || data[lead] != 1) return false;
  size_t at = lead + 1;
  while (at < size) {
    // at is the header byte of a unit; a start code right after a start code is an empty unit.
    if (at + 2 < size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) return false;
    if (!visit(data[at], state)) return true;
    at = PastStartCode(data, size, at + 1);
  }
  // A start code at the very end has no unit after it.
  return size < 3 || !(data[size - 1] == 1 && data[size - 2] == 0 && data[size - 3] == 0);
}

}  // namespace

bool VisitNalUnits(const uint8_t* data, size_t size, NalFraming framing, NalVisitor visit, void* state) {
  if (!data || size == 0 || framing.length_size < 0 || framing.length_size > 4) return false;
  return framing.length_size > 0 ? VisitLengthPrefixed(data, size, framing.length_size, visit, state)
                                 : VisitAnnexB(data, size, visit, state);
}

}  // namespace ffmpeg
