// Finds, while a movie is indexed, the leading pictures of an H.264 stream's open GOPs: those
// that follow a key picture other than an IDR (an I picture with a recovery point) in decode
// order and are shown before it. They may refer to pictures before that key, so a decoder that
// starts there, after a seek, never gives them out; a stream whose pictures are counted as they
// come out must know how many it will not see (FrameIndex, IndexedPacket::skipped_from_key).
//
// Where a picture is shown is its picture order count, which libavcodec's H.264 parser works out
// from the slice header and the parameter sets (in the stream, or in the decoder configuration
// of the stream's codec parameters). Only headers are read; nothing is decoded.
//
// Packets go in one call each, in decode order from the stream's first. Not thread-safe: the
// thread that indexes the movie uses it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/filters/ffmpeg/ffmpeg_handles.h"
#include "platform/filters/ffmpeg/decoder/nal_units.h"

struct AVCodecParameters;

namespace ffmpeg {

class H264LeadingPictures {
 public:
  // For the stream of these codec parameters; null when out of memory.
  static std::unique_ptr<H264LeadingPictures> Create(const AVCodecParameters* parameters, NalFraming framing);
  ~H264LeadingPictures();
  H264LeadingPictures(const H264LeadingPictures&) = delete;
  H264LeadingPictures& operator=(const H264LeadingPictures&) = delete;

  // Reads the next packet (key: the demuxer flagged it as a key packet); true when it is a
  // leading picture of the latest key packet before it. data must have libavcodec's input
  // padding after size bytes, as every demuxed packet has. A packet whose slice header cannot
  // be read answers false, and a key packet whose own cannot ends the key's leading pictures.
  bool IsLeading(const uint8_t* data, size_t size, bool key);

 private:
  H264LeadingPictures() = default;

  ParserPtr parser_;
  CodecContextPtr context_;  // the parser's view of the stream: its extradata
  NalFraming framing_;
  bool after_open_key_ = false;  // since the latest key packet, which is no IDR
  int key_order_ = 0;            // that key picture's order count
};

}  // namespace ffmpeg
