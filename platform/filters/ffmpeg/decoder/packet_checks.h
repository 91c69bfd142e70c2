// PacketCheck: what a codec's own packets tell the index beyond the container's flags, read
// from their headers while the movie is indexed (nothing is decoded). One check per codec that
// needs one, chosen from a table by codec id; other codecs' packets are indexed as the
// container gives them.
//
//   H.264       the leading pictures of an open GOP, and key packets with a late recovery point
//   HEVC        RASL pictures, which a start at their key packet skips
//   MPEG-1/2    the B-pictures between a key picture and the next reference picture
//   MPEG-4      packets with no picture or two (packed B-frames), their leading B-pictures, and
//               the packets before the first key packet a layer header has come by
//
// A check sees every packet of the stream once, in decode order from the first, whenever the
// packets are read to index them. What the H.264, HEVC and MPEG-1/2 checks mark only counts
// where the pictures are counted; MPEG-4's counts everywhere. Not thread-safe: the thread that indexes the movie uses it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/filters/ffmpeg/decoder/decoder_status.h"
#include "platform/filters/ffmpeg/decoder/frame_index.h"
#include "platform/filters/ffmpeg/decoder/nal_units.h"

struct AVCodecParameters;

namespace ffmpeg {

class PacketCheck {
 public:
  virtual ~PacketCheck() = default;

  // Marks p (the container's view of the packet, already filled in) from the packet's bytes.
  // data has libavcodec's input padding after size bytes, as every demuxed packet has; damaged
  // or cut headers leave p as the container made it.
  virtual void Mark(const uint8_t* data, size_t size, IndexedPacket* p) = 0;

  // Whether a decoder needs a header that only some packets carry before it decodes anything
  // (MPEG-4's layer header). When it does, the packets before the first key packet that comes
  // with it known are no place to start: the index builder holds them back until then.
  virtual bool NeedsSetup() const { return false; }
  // Whether that header is known, from the decoder configuration or a packet marked so far.
  virtual bool SetUp() const { return true; }
  // Whether some packet so far held two pictures (MPEG-4 packed B-frames).
  virtual bool packed_pictures() const { return false; }
  // Whether what the check marks changes the frames of a stream whose pictures are told apart by
  // their presentation timestamps (FrameIndex::Counted false). Where it does not, a movie whose
  // container indexes every packet needs none of its packets read (index_builder.h).
  virtual bool MarksTimedStreams() const { return true; }
  // Whether the packets after the latest key packet marked, up to the next key packet, need
  // their bytes read to be marked. Where they do not, the container's view of them stands, and
  // a movie whose container indexes every packet needs only its key packets read.
  virtual bool NeedsPacketsAfterKey() const { return true; }
  // How many of a key packet's first bytes Mark needs to mark it as it marks the whole packet,
  // told from its first have bytes (have < size): have, when those are enough, else size. Where
  // they are, data may be changed to make them a packet of their own (the length of a unit cut
  // short cut to fit). A long key packet is then read only as far as its headers
  // (index_builder.h).
  virtual size_t KeyBytesNeeded(uint8_t* data, size_t have, size_t size) const {
    (void)data;
    (void)have;
    return size;
  }
};

// The check for the stream of these parameters into *check, or null when its codec needs none.
// kOutOfMemory when it cannot be made, kOk otherwise.
DecoderStatus NewPacketCheck(const AVCodecParameters* parameters, NalFraming framing,
                             std::unique_ptr<PacketCheck>* check);

}  // namespace ffmpeg
