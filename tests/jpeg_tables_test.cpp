// The Motion JPEG table check on hand-made marker segments: pictures with every table of their
// own, pictures relying on tables from the packet before (none defined, one missing, the
// segment damaged or cut), the standard Huffman tables of a new decoder, and tables that come
// after a scan or in a second picture of the packet.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/byte_runs.h"
#include "platform/filters/ffmpeg/decoder/jpeg_tables.h"

namespace ffmpeg {
namespace {

using byte_runs::Bytes;
using byte_runs::Concat;

const Bytes kStart = {0xff, 0xd8};
const Bytes kEnd = {0xff, 0xd9};
const Bytes kComment = {0xff, 0xfe, 0x00, 0x05, 'a', 'b', 'c'};
const Bytes kScanData = {0x12, 0x34, 0xff, 0x00, 0x56};

// A segment: marker, big-endian length (counting itself), body.
Bytes Segment(uint8_t marker, const Bytes& body) {
  const size_t length = body.size() + 2;
  return Concat({{0xff, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}, body});
}

// Quantisation tables with these ids, 8-bit.
Bytes Quant(const std::vector<int>& ids) {
  Bytes body;
  for (int id : ids) {
    body.push_back(static_cast<uint8_t>(id));
    body.insert(body.end(), 64, 1);
  }
  return Segment(0xdb, body);
}

// Huffman tables, each one code of length 1 for value 0: class 0 (DC) or 1 (AC), id.
Bytes Huffman(const std::vector<std::pair<int, int>>& tables) {
  Bytes body;
  for (const auto& [table_class, id] : tables) {
    body.push_back(static_cast<uint8_t>(table_class << 4 | id));
    body.push_back(1);
    body.insert(body.end(), 15, 0);
    body.push_back(0);
  }
  return Segment(0xc4, body);
}
const Bytes kLumaHuffman = Huffman({{0, 0}, {1, 0}});
const Bytes kAllHuffman = Huffman({{0, 0}, {1, 0}, {0, 1}, {1, 1}});

// A 64x48 frame header of three components, luma on quantisation table 0, chroma on `chroma`.
Bytes Frame(uint8_t marker = 0xc0, int chroma = 1) {
  const auto q = static_cast<uint8_t>(chroma);
  return Segment(marker, {8, 0, 48, 0, 64, 3, 1, 0x22, 0, 2, 0x11, q, 3, 0x11, q});
}

// A scan of the three components, luma on Huffman tables 0, chroma on `chroma`.
Bytes Scan(int chroma = 1) {
  const auto h = static_cast<uint8_t>(chroma << 4 | chroma);
  return Concat({Segment(0xda, {3, 1, 0x00, 2, h, 3, h, 0, 63, 0}), kScanData});
}

// A scan of the listed components, each (component id, Huffman tables id).
Bytes ScanOf(const std::vector<std::pair<int, int>>& components) {
  Bytes body = {static_cast<uint8_t>(components.size())};
  for (const auto& [id, tables] : components) {
    body.push_back(static_cast<uint8_t>(id));
    body.push_back(static_cast<uint8_t>(tables << 4 | tables));
  }
  body.insert(body.end(), {0, 63, 0});
  return Concat({Segment(0xda, body), kScanData});
}

const Bytes kWhole = Concat({kStart, Quant({0, 1}), kAllHuffman, Frame(), Scan(), kEnd});
const Bytes kStandardHuffman = Concat({kStart, Quant({0, 1}), Frame(), Scan(), kEnd});

struct Case {
  const char* name;
  std::vector<Bytes> before;  // packets sent to the same decoder first
  Bytes packet;
  bool own;
};

TEST(JpegTablesTest, OwnTables_TellsPicturesMadeWithTablesFromBefore) {
  Bytes scrambled_quant = kWhole;
  scrambled_quant[2] = 0x00;  // the quantisation segment's marker, as the fuzz target found it
  const Bytes cut = Concat({kStart, Quant({0, 1}), Bytes(kAllHuffman.begin(), kAllHuffman.begin() + 20)});
  const std::vector<Case> cases = {
      {"every table of its own", {}, kWhole, true},
      {"every table of its own, after another packet", {kWhole}, kWhole, true},
      {"standard Huffman tables on a new decoder", {}, kStandardHuffman, true},
      {"standard Huffman tables after a packet that kept them", {kStandardHuffman}, kStandardHuffman, true},
      {"no Huffman tables after a packet that replaced them", {kWhole}, kStandardHuffman, false},
      {"replaced tables the picture does not use", {Concat({kStart, Huffman({{0, 3}}), kEnd})}, kStandardHuffman,
       true},
      {"chroma on a table only the packet before replaced", {kWhole},
       Concat({kStart, Quant({0, 1}), kLumaHuffman, Frame(), Scan(), kEnd}), false},
      {"chroma on a standard table kept", {Concat({kStart, kLumaHuffman, kEnd})},
       Concat({kStart, Quant({0, 1}), kLumaHuffman, Frame(), Scan(), kEnd}), true},
      {"no quantisation table", {}, Concat({kStart, kAllHuffman, Frame(), Scan(), kEnd}), false},
      {"one of two quantisation tables", {kWhole}, Concat({kStart, Quant({0}), kAllHuffman, Frame(), Scan(), kEnd}),
       false},
      {"chroma sharing the luma table", {}, Concat({kStart, Quant({0}), kLumaHuffman, Frame(0xc0, 0), Scan(0), kEnd}),
       true},
      {"two tables in one segment, fill bytes, a comment", {},
       Concat({kStart, {0xff, 0xff}, Quant({0, 1}), kComment, kAllHuffman, Frame(0xc1), Scan(), kEnd}), true},
      {"the quantisation marker damaged", {}, scrambled_quant, false},
      {"a segment running past the end", {}, cut, false},
      {"no start of image", {}, Bytes(kWhole.begin() + 2, kWhole.end()), false},
      {"padding before the start of image", {}, Concat({{0, 0, 0x12}, kWhole}), true},
      {"a marker before the start of image", {}, Concat({kLumaHuffman, kWhole}), false},
      {"a scan before any frame header", {}, Concat({kStart, Quant({0, 1}), kAllHuffman, Scan(), kEnd}), false},
      {"a frame without a scan makes no picture", {}, Concat({kStart, kAllHuffman, kEnd}), true},
      {"progressive: Huffman tables may come between its scans", {kWhole},
       Concat({kStart, Quant({0, 1}), Frame(0xc2), Scan(), kEnd}), true},
      {"sequential after progressive, without Huffman tables", {Concat({kStart, Quant({0, 1}), Frame(0xc2), Scan()})},
       kStandardHuffman, false},
      {"lossless has no quantisation tables", {}, Concat({kStart, kAllHuffman, Frame(0xc3), Scan(), kEnd}), true},
      {"a damaged packet may have replaced any table", {Bytes(kWhole.begin(), kWhole.begin() + 30)},
       kStandardHuffman, false},
      {"Huffman tables after the scan replace them for the packets after",
       {Concat({kStart, Quant({0, 1}), Frame(), Scan(), kAllHuffman, kEnd})}, kStandardHuffman, false},
      {"a later scan on tables defined after the first", {kWhole},
       Concat({kStart, Quant({0, 1}), kLumaHuffman, Frame(), ScanOf({{1, 0}}), Huffman({{0, 1}, {1, 1}}),
               ScanOf({{2, 1}, {3, 1}}), kEnd}),
       true},
      {"a later scan on tables only the packet before replaced", {kWhole},
       Concat({kStart, Quant({0, 1}), kLumaHuffman, Frame(), ScanOf({{1, 0}}), ScanOf({{2, 1}, {3, 1}}), kEnd}), false},
      {"tables 2 and 3 have no standard one", {},
       Concat({kStart, Quant({0, 1}), kLumaHuffman, Frame(), ScanOf({{1, 0}, {2, 2}, {3, 2}}), kEnd}), false},
      {"restart markers and stuffing in the coded data", {kWhole},
       Concat({kStart, Quant({0, 1}), kAllHuffman, Frame(), Scan(), {0xff, 0xd0, 0x12, 0xff, 0x00, 0xff, 0xd1}, kEnd}),
       true},
      {"a second field on the first one's tables", {}, Concat({kWhole, kStart, Frame(), Scan(), kEnd}), true},
      {"a picture after one without a frame, without its quantisation tables", {},
       Concat({kStart, kAllHuffman, kEnd, kStart, Frame(), Scan(), kEnd}), false},
      {"something other than a picture after the end of image", {}, Concat({kWhole, kAllHuffman}), false},
      {"a segment the decoder reads markers inside", {},
       Concat({kStart, Segment(0xf1, kAllHuffman), Quant({0, 1}), kAllHuffman, Frame(), Scan(), kEnd}), false},
      {"a frame header longer than its components", {},
       Concat({kStart, Quant({0, 1}), kAllHuffman, Segment(0xc0, {8, 0, 48, 0, 64, 1, 1, 0x22, 0, 0xff, 0xc4}),
               ScanOf({{1, 0}}), kEnd}),
       false},
  };
  for (const Case& c : cases) {
    JpegTables tables;
    for (const Bytes& packet : c.before) tables.OwnTables(packet.data(), packet.size());
    EXPECT_EQ(tables.OwnTables(c.packet.data(), c.packet.size()), c.own) << c.name;
  }
}

// A new decoder has the standard Huffman tables again, for tables 0 and 1 only.
TEST(JpegTablesTest, Reset_ForgetsReplacedTables) {
  JpegTables tables;
  EXPECT_TRUE(tables.OwnTables(kWhole.data(), kWhole.size()));
  EXPECT_FALSE(tables.OwnTables(kStandardHuffman.data(), kStandardHuffman.size()));
  tables.Reset();
  EXPECT_TRUE(tables.OwnTables(kStandardHuffman.data(), kStandardHuffman.size()));
  const Bytes on_table_2 = Concat({kStart, Quant({0, 1}), Frame(), ScanOf({{1, 0}, {2, 2}, {3, 2}}), kEnd});
  EXPECT_FALSE(tables.OwnTables(on_table_2.data(), on_table_2.size()));
}

}  // namespace
}  // namespace ffmpeg
