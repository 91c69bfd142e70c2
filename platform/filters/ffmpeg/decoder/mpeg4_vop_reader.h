// Reads the headers of MPEG-4 Part 2 packets: how many pictures (VOPs) a packet holds, and
// the type of its first one, and whether it codes a picture at all.
//
// Some AVI encoders pack B-frames: a packet holds a P-VOP followed by the B-VOP shown before
// it, and the next packet is a placeholder, a VOP that codes nothing (vop_coded 0, an N-VOP).
// libavcodec keeps the packed B-VOP and decodes it in place of the next packet, so the
// placeholder is where that B-picture comes out, and the decoder holds a picture across
// packets.
//
// Telling a VOP that codes nothing needs the width of its time increment, which the video
// object layer header gives (the decoder configuration, or a header inside the stream); until
// one is read, every VOP is taken to code a picture. Only headers are read, nothing is decoded.
//
// Not thread-safe: it keeps the layer header's time increment width between packets; one
// thread (the one indexing the movie) uses it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/filters/ffmpeg/decoder/leading_b_pictures.h"

namespace ffmpeg {

class Mpeg4VopReader {
 public:
  struct Vops {
    int count = 0;            // VOP start codes in the packet
    bool first_coded = true;  // false when the first VOP codes no picture
    // The first VOP's coding type: an S-VOP (sprite) is a reference picture, kPredicted.
    PictureType first_type = PictureType::kNone;
  };

  // extradata: the stream's decoder configuration, or null.
  Mpeg4VopReader(const uint8_t* extradata, size_t size);

  // Reads a packet in decode order; a layer header inside it is read first. Damaged or cut
  // headers leave the answer at "coded".
  Vops Read(const uint8_t* data, size_t size);

  // Whether a video object layer header has come, in the decoder configuration or in a packet
  // read so far: a decoder decodes no VOP before one (a raw stream cut before its first).
  bool has_layer() const { return has_layer_; }

 private:
  int time_increment_bits_ = 0;  // 0 until a layer header is read
  bool has_layer_ = false;
};

}  // namespace ffmpeg
