// What a VP8 or VP9 packet's frame headers say, read from its bytes (nothing is decoded): where
// pictures are counted, whether it shows one at all, and for the streams libvpx decodes (those with
// alpha), what libvpx does not check before each packet is sent to it. libavcodec's own
// VP8 and VP9 decoders refuse a picture larger than the codec context's limit before they
// allocate for it, and flag a picture that is no key frame; through libavcodec, libvpx does
// neither: it allocates whatever size a header claims (a damaged 64x48 VP9 packet claiming about
// 16000x13000 cost buffers of 300 MB and seconds of clearing each time it was decoded), and
// every picture comes out as a key frame. A flush does not reach libvpx either, so a packet
// taken for a key packet that is none goes on from the references of whatever was decoded
// before.
//
// Pure functions of the bytes; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ffmpeg {

struct VpxPacketHeaders {
  // The packet's first frame is a key frame, which replaces every reference picture.
  bool starts_with_key = false;
  // The largest width times height a frame header of the packet states, 0 when none does:
  // frames that take their size from a reference picture, show an earlier one again, or whose
  // header is cut short or is not the codec's state none.
  int64_t largest_picture = 0;
  // Some frame of the packet is shown, or shows an earlier one again; false only where every
  // frame's header says it is hidden (a reference for later frames alone).
  bool shows_frame = true;
};

// Each frame of a VP9 superframe, or the packet as one frame.
VpxPacketHeaders ReadVp9Packet(const uint8_t* data, size_t size);

// A VP8 packet, one frame: only key frames state a size.
VpxPacketHeaders ReadVp8Packet(const uint8_t* data, size_t size);

}  // namespace ffmpeg
