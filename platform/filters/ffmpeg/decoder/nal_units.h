// Walks the NAL units of an H.264 or HEVC packet, in either of the two framings packets come in:
// length-prefixed units (the decoder configuration of MP4, Matroska and QuickTime says how many
// bytes each length takes) or Annex B start codes (transport and program streams, raw streams,
// some AVI). Units are handed out by their first header byte, or whole; nothing is decoded.
//
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ffmpeg {

struct NalFraming {
  // Bytes of the big-endian length before each NAL unit, 1 to 4; 0 means Annex B start codes.
  int length_size = 0;
};

// Called with the first header byte of each unit in turn; answers false to stop the walk there.
using NalVisitor = bool (*)(uint8_t header, void* state);

// Called with each unit in turn, header byte first (in Annex B framing, up to the next start
// code, trailing zero bytes included); answers false to stop the walk there.
using NalUnitVisitor = bool (*)(const uint8_t* unit, size_t size, void* state);

// Visits the packet's units in order. Answers false when the framing does not add up before the
// walk stops (no data, a length past the end, a zero length, no start code, an empty unit, a
// length size outside 0-4), true otherwise.
bool VisitNalUnits(const uint8_t* data, size_t size, NalFraming framing, NalVisitor visit, void* state);

// The same walk, handing out each whole unit.
bool VisitNalUnitBytes(const uint8_t* data, size_t size, NalFraming framing, NalUnitVisitor visit, void* state);

}  // namespace ffmpeg
