// Mpeg12SliceRows: whether the slices of each MPEG-1 or MPEG-2 picture in a packet reach every
// row of macroblocks, and whether MPEG-2 field pictures come in pairs. libavcodec leaves the
// macroblocks of a slice it never saw (its start code damaged, or the packet cut) as the picture
// buffer held them, with no error and no flag, so a picture missing a row shows pixels that
// depend on what was decoded before. A field picture gets no concealment at all, so neither do
// the macroblocks before a slice that starts partway along its row; and a frame made of one
// field (its second field lost, or a second of the same parity) has the other field's lines
// unwritten.
//
// What cannot be told here: where a slice ends. A slice may end partway along a row, and where
// it does is known only by decoding its macroblocks; libavcodec conceals and flags the gap that
// leaves in a frame picture, but not in a field picture: the decode cursor has a packet that
// holds field pictures (FieldsInPacket) decoded into cleared buffers, so that such a gap is the
// same whatever was decoded before.
//
// Only start codes, the headers that size the picture and the first bits of each slice are read,
// nothing is decoded. The sizes come from the stream's parameters until a sequence header in the
// packets gives its own. Not thread-safe: one per decode cursor, used by its caller's thread.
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
  // row of the frame or of the field, at the row's first macroblock; in MPEG-1, whose slices may
  // run over several rows, the first. A picture cut off at the packet's end counts as missing its
  // rows, and a slice before any picture header of the packet as a picture missing the rest.
  // An MPEG-2 field picture is paired with the next one, in this packet or a later one: a frame
  // picture while a first field waits, or a second field of the first one's parity, is a picture
  // missing its rows too.
  bool Covered(const uint8_t* data, size_t size);

  // Whether the last field picture read is a first field whose second has not come: at the end
  // of the stream, a frame missing the lines of one field.
  bool AwaitsSecondField() const { return open_field_ != 0; }

  // Whether the packet Covered read last holds a field picture.
  bool FieldsInPacket() const { return fields_in_packet_; }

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
  int open_field_ = 0;      // the picture_structure of a first field awaiting its second, else 0
  bool fields_in_packet_ = false;  // the packet read last holds a field picture
  std::bitset<kMaxRows> rows_;  // the rows a slice of it starts on, at the row's first macroblock
};

}  // namespace ffmpeg
