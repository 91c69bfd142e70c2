// Mpeg12SliceRows: whether the slices of each MPEG-1 or MPEG-2 picture in a packet reach every
// row of macroblocks. libavcodec leaves the macroblocks of a slice it never saw (its start code
// damaged, or the packet cut) as the picture buffer held them, with no error and no flag, so a
// picture missing a row shows pixels that depend on what was decoded before.
//
// Only start codes and the headers that size the picture are read, nothing is decoded. The
// sizes come from the stream's parameters until a sequence header in the packets gives its own.
// Not thread-safe: one per decode cursor, used by its caller's thread.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace ffmpeg {

class Mpeg12SliceRows {
 public:
  // height: the stream's picture height in lines; mpeg2: its codec is MPEG-2 (else MPEG-1).
  Mpeg12SliceRows(int height, bool mpeg2) : stream_height_(height), stream_mpeg2_(mpeg2) { Reset(); }

  // Back to the stream's parameters, before a decode from a key packet: what the packets of
  // another decode said is forgotten.
  void Reset();

  // Reads the packet's sequence headers, and answers whether each picture it holds has a slice
  // starting on every row of macroblocks it has: in MPEG-2, where a slice never spans rows, every
  // row of the frame or of the field; in MPEG-1, whose slices may run over several rows, the
  // first. A picture cut off at the packet's end counts as missing its rows, and a slice before
  // any picture header of the packet as a picture missing the rest.
  bool Covered(const uint8_t* data, size_t size);

 private:
  // The highest slice row the start codes can name (slice_vertical_position and its extension).
  static constexpr int kMaxRows = 7 * 128 + 0xaf;

  // The rows of macroblocks of the picture read last, frame or field.
  int PictureRows() const;
  // Whether the picture read last has its rows started, as Covered tells.
  bool PictureCovered() const;

  int stream_height_;
  bool stream_mpeg2_;
  int height_ = 0;          // vertical_size, with its extension
  bool mpeg2_ = false;      // the latest sequence header has a sequence extension
  bool interlaced_ = false;  // and it says the sequence is not progressive
  bool field_ = false;      // the picture read last is a field picture
  std::bitset<kMaxRows> rows_;  // the rows a slice of it starts on
};

}  // namespace ffmpeg
