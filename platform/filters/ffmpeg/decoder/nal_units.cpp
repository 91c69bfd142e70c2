// The two framings of NAL units in a packet, walked one unit at a time.
#include "platform/filters/ffmpeg/decoder/nal_units.h"

namespace ffmpeg {
namespace {

template <typename Visit>
bool WalkLengthPrefixed(const uint8_t* data, size_t size, int length_size, Visit visit) {
  size_t at = 0;
  while (at < size) {
    if (size - at < static_cast<size_t>(length_size)) return false;
    size_t length = 0;
    for (int i = 0; i < length_size; ++i) length = (length << 8) | data[at++];
    if (length == 0 || length > size - at) return false;
    if (!visit(data + at, length)) return true;
    at += length;
  }
  return true;
}

// Position of the next 00 00 01 at or after from, or size when there is none.
size_t StartCodeAt(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 2 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  }
  return size;
}

template <typename Visit>
bool WalkAnnexB(const uint8_t* data, size_t size, Visit visit) {
  // Only zero bytes may come before the first start code.
  size_t lead = 0;
  while (lead < size && data[lead] == 0) ++lead;
  if (lead < 2 || lead >= size || data[lead] != 1) return false;
  size_t at = lead + 1;
  while (at < size) {
    // at is the header byte of a unit; a start code right after a start code is an empty unit.
    if (at + 2 < size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) return false;
    // The unit runs to the next start code; the zero bytes of a four-byte one are left with it.
    const size_t next = StartCodeAt(data, size, at + 1);
    if (!visit(data + at, next - at)) return true;
    at = next < size ? next + 3 : size;
  }
  // A start code at the very end has no unit after it.
  return size < 3 || !(data[size - 1] == 1 && data[size - 2] == 0 && data[size - 3] == 0);
}

template <typename Visit>
bool Walk(const uint8_t* data, size_t size, NalFraming framing, Visit visit) {
  if (!data || size == 0 || framing.length_size < 0 || framing.length_size > 4) return false;
  return framing.length_size > 0 ? WalkLengthPrefixed(data, size, framing.length_size, visit)
                                 : WalkAnnexB(data, size, visit);
}

}  // namespace

bool VisitNalUnits(const uint8_t* data, size_t size, NalFraming framing, NalVisitor visit, void* state) {
  return Walk(data, size, framing, [&](const uint8_t* unit, size_t) { return visit(unit[0], state); });
}

bool VisitNalUnitBytes(const uint8_t* data, size_t size, NalFraming framing, NalUnitVisitor visit, void* state) {
  return Walk(data, size, framing, [&](const uint8_t* unit, size_t length) { return visit(unit, length, state); });
}

}  // namespace ffmpeg
