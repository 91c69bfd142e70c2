// JpegTables: whether a Motion JPEG packet carries the tables its picture is decoded with.
// libavcodec keeps the quantisation and Huffman tables one packet defines for the packets after
// it, through a flush too, and does not complain of a packet that defines none: a packet whose
// table segment was damaged (and skipped by the decoder as junk) came out made with the tables
// of whichever packet was decoded before it, and with zero tables from a new decoder.
//
// The whole packet is read, its marker segments and, past each scan's coded data, the segments
// after it: tables may come between scans, after the last one, or in a second picture after the
// end of image (an interlaced picture's second field). A packet passes when every segment is
// whole and well formed, and each scan finds defined in the packet before it every
// quantisation table its frame header names, and every Huffman table it names, or leaves it as
// a new decoder has it: a packet without Huffman tables of its own is decoded with the
// standard ones (for tables 0 and 1; a new decoder has no tables 2 and 3), as Motion JPEG in
// AVI often is, unless a packet before it on the same decoder replaced them. Every Huffman
// table a packet defines, wherever in it, counts as replaced for the packets after. Nothing is
// decoded. Pictures that are not sequential Huffman-coded (progressive, lossless) are not
// checked for their Huffman tables, and after one every table counts as replaced.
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
  void Reset() { replaced_huffman_ = kNoStandardTable; }

  // Reads the packet and answers whether its picture is made of its own tables only, as above;
  // the Huffman tables it defines count as replaced from then on.
  bool OwnTables(const uint8_t* data, size_t size);

 private:
  // Tables 2 and 3 of both kinds, which have no standard one.
  static constexpr uint8_t kNoStandardTable = 0xcc;
  // One bit per Huffman table, DC tables 0 to 3, then AC tables 0 to 3: the table is not the
  // standard one on this decoder.
  uint8_t replaced_huffman_ = kNoStandardTable;
};

}  // namespace ffmpeg
