// Reads the NAL unit headers of HEVC packets, to tell the leading pictures a decoder skips when
// it starts at the random access point they follow.
//
// A RASL picture (random access skipped leading) comes after a CRA or BLA picture in decode
// order, is shown before it, and may refer to pictures before it, which a decoder that starts
// at that point has not got; so it skips the RASL pictures. A stream whose pictures are counted
// as they come out of the decoder must know how many it will never see after such a start.
//
// Packets come in either framing of NAL units (nal_units.h); only the header byte of each unit
// is read, nothing is decoded. Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/filters/ffmpeg/decoder/nal_units.h"

namespace ffmpeg {

// The framing a stream's packets use, from its decoder configuration (the codec's extradata):
// an hvcC record gives its length size; parameter sets in start codes, or nothing, mean start
// codes.
NalFraming HevcFramingOf(const uint8_t* extradata, size_t size);

// True when the first unit holding picture data in the packet is a RASL slice. No such unit,
// another kind first, a forbidden bit set before it, or framing that does not add up answer
// false.
bool IsRaslHevcPacket(const uint8_t* data, size_t size, NalFraming framing);

}  // namespace ffmpeg
