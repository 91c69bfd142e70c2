// Reads the NAL unit headers of H.264 packets, to tell the packets no other picture refers to,
// and those that start afresh (IDR); and the recovery point SEI message, which says where a
// decoder started at a packet that is no IDR gives out exact pictures.
//
// A packet holding only non-reference pictures (nal_ref_idc 0 in every slice) may be left out
// of decoding altogether when its own picture is not wanted: the standard forbids any other
// picture to predict from it, and leaving it out changes neither frame_num nor the picture
// order counts of the pictures that follow (both derive from reference pictures only).
//
// Packets come in either framing of NAL units (nal_units.h); only the header byte of each unit
// is read, and of SEI units the messages, nothing is decoded.
//
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/filters/ffmpeg/decoder/nal_units.h"

namespace ffmpeg {

// The framing a stream's packets use, from its decoder configuration (the codec's extradata):
// an avcC record (first byte 1) gives its length size, anything else, or none, means start
// codes.
NalFraming H264FramingOf(const uint8_t* extradata, size_t size);

// True when the packet holds at least one slice, every slice has nal_ref_idc 0, and every other
// NAL unit in it is one that only concerns its own picture (access unit delimiter, SEI, filler).
// A parameter set, an end of sequence or stream, any other unit, a forbidden bit, or framing
// that does not add up (a length past the end, a zero length, no start code) answers false, so
// a damaged or unusual packet is always decoded.
bool IsNonReferenceH264Packet(const uint8_t* data, size_t size, NalFraming framing);

// True when the first slice in the packet is an IDR slice: no picture after it in decode order
// refers to one before it. No slice, a forbidden bit before it, or framing that does not add up
// answer false.
bool IsIdrH264Packet(const uint8_t* data, size_t size, NalFraming framing);

// The recovery_frame_cnt of the packet's recovery point SEI message: how many frames after this
// one in decode order a decoder started here gives out exact pictures (0 for an open GOP's I
// picture, more for gradual refresh). -1 when the packet has none, or it cannot be read.
int H264RecoveryFrameCount(const uint8_t* data, size_t size, NalFraming framing);

// Where the header byte of a packet's first slice unit is, from the packet's first size bytes;
// the units before it (parameter sets, SEI, delimiters) are all whole there. In length-prefixed
// framing the slice's length comes just before it. -1 when those bytes hold no slice's header
// byte, a forbidden bit comes before one, or the framing does not add up before it.
int64_t H264FirstSliceOffset(const uint8_t* data, size_t size, NalFraming framing);

}  // namespace ffmpeg
