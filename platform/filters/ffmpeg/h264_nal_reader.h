// Reads the NAL unit headers of H.264 packets, to tell the packets no other picture refers to.
//
// A packet holding only non-reference pictures (nal_ref_idc 0 in every slice) may be left out
// of decoding altogether when its own picture is not wanted: the standard forbids any other
// picture to predict from it, and leaving it out changes neither frame_num nor the picture
// order counts of the pictures that follow (both derive from reference pictures only).
//
// Packets come in one of two framings: length-prefixed NAL units (the avcC configuration of MP4,
// Matroska and QuickTime says how many bytes each length takes) or Annex B start codes
// (transport streams, raw streams, some AVI). Only the header byte after each length or start
// code is read; nothing is decoded.
//
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ffmpeg {

struct H264Framing {
  // Bytes of the big-endian length before each NAL unit, 1 to 4; 0 means Annex B start codes.
  int length_size = 0;
};

// The framing a stream's packets use, from its decoder configuration (the codec's extradata):
// an avcC record (first byte 1) gives its length size, anything else, or none, means start
// codes.
H264Framing H264FramingOf(const uint8_t* extradata, size_t size);

// True when the packet holds at least one slice, every slice has nal_ref_idc 0, and every other
// NAL unit in it is one that only concerns its own picture (access unit delimiter, SEI, filler).
// A parameter set, an end of sequence or stream, any other unit, a forbidden bit, or framing
// that does not add up (a length past the end, a zero length, no start code) answers false, so
// a damaged or unusual packet is always decoded.
bool IsNonReferenceH264Packet(const uint8_t* data, size_t size, H264Framing framing);

}  // namespace ffmpeg
