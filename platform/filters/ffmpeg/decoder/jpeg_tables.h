// JpegTables: whether a Motion JPEG packet carries the tables its picture is decoded with.
// libavcodec keeps the quantisation and Huffman tables one packet defines for the packets after
// it, through a flush too, and does not complain of a packet that defines none: a packet whose
// table segment was damaged (and skipped by the decoder as junk) came out made with the tables
// of whichever packet was decoded before it, and with zero tables from a new decoder.
//
// A packet passes when its marker segments, from its start of image to its first scan, are
// whole and well formed, define every quantisation table its frame header names, and define
// every Huffman table its first scan names, or leave it as a new decoder has it (a packet
// without Huffman tables of its own is decoded with the standard ones, as Motion JPEG in AVI
// often is, unless a packet before it on the same decoder replaced them). Only the marker
// segments before the first scan are read, nothing is decoded. Pictures that are not
// sequential Huffman-coded (progressive, lossless) may define tables between their scans: their
// Huffman tables are not checked, and after one every table counts as replaced.
//
// Not thread-safe: one per decode cursor, used by its caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ffmpeg {

class JpegTables {
 public:
  // A new decoder: it holds the standard Huffman tables only. A flush keeps what a decoder
  // learnt, so this goes with a new codec context, not with a flush.
  void Reset() { replaced_huffman_ = 0; }

  // Reads the packet's segments up to its first scan and answers whether its picture is made of
  // its own tables only, as above; the Huffman tables it defines count as replaced from then on.
  bool OwnTables(const uint8_t* data, size_t size);

 private:
  // One bit per Huffman table: DC tables 0 to 3, then AC tables 0 to 3.
  uint8_t replaced_huffman_ = 0;
};

}  // namespace ffmpeg
