// The slice row reader on hand-made MPEG-1 and MPEG-2 packets of 48-line pictures (three rows of
// macroblocks; four in an interlaced frame, two in a field): whole pictures, pictures missing a
// row, slices that start partway along their row, field pictures and their pairing, MPEG-1
// slices that span rows, and pictures tall enough to extend the slice's vertical position.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/byte_runs.h"
#include "platform/filters/ffmpeg/decoder/mpeg12_slice_rows.h"

namespace ffmpeg {
namespace {

using byte_runs::Bytes;
using byte_runs::Concat;

// A sequence header: horizontal_size 64, vertical_size `height` (12 bits), then rates.
Bytes Sequence(int height) {
  return {0, 0, 1, 0xb3, 0x04, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), 0x13, 0xff, 0xff, 0xe0, 0x18};
}

// A sequence extension: main profile and level, progressive_sequence, 4:2:0.
Bytes SequenceExtension(bool progressive) {
  return {0, 0, 1, 0xb5, 0x14, static_cast<uint8_t>(progressive ? 0x8a : 0x82), 0x00, 0x01, 0x00, 0x00};
}

const Bytes kPicture = {0, 0, 1, 0x00, 0x00, 0x0f, 0xff, 0xf8};

// A picture coding extension: f_codes, intra_dc_precision 0, picture_structure.
constexpr int kTopField = 1;
constexpr int kBottomField = 2;
constexpr int kFrame = 3;
Bytes PictureExtension(int structure) {
  return {0, 0, 1, 0xb5, 0x8f, 0xff, static_cast<uint8_t>(0xf0 | structure), 0x80};
}

// A slice starting on `row` at its first macroblock: quantiser_scale_code 2, extra_bit_slice 0,
// macroblock_address_increment 1 (the bit 1). Pictures taller than 2800 lines put row / 128 in
// the extension, three bits before the rest.
Bytes Slice(int row, bool extended = false) {
  const int code = (extended ? row & 127 : row) + 1;
  if (!extended) return {0, 0, 1, static_cast<uint8_t>(code), 0x12, 0x34};
  return {0, 0, 1, static_cast<uint8_t>(code), static_cast<uint8_t>(((row >> 7) << 5) | 0x02), 0x40, 0x34};
}

Bytes Slices(int first, int last, bool extended = false) {
  Bytes all;
  for (int row = first; row <= last; ++row) {
    const Bytes slice = Slice(row, extended);
    all.insert(all.end(), slice.begin(), slice.end());
  }
  return all;
}

const Bytes kMpeg2Start = Concat({Sequence(48), SequenceExtension(true)});
const Bytes kInterlacedStart = Concat({Sequence(48), SequenceExtension(false)});

struct Case {
  const char* name;
  int stream_height;
  bool stream_mpeg2;
  Bytes packet;
  bool covered;
};

TEST(Mpeg12SliceRowsTest, Covered_TellsPicturesMissingARow) {
  const Bytes frame = Concat({kPicture, PictureExtension(kFrame)});
  const Bytes top = Concat({kPicture, PictureExtension(kTopField)});
  const Bytes bottom = Concat({kPicture, PictureExtension(kBottomField)});
  const std::vector<Case> cases = {
      {"every row", 48, true, Concat({kMpeg2Start, frame, Slices(0, 2)}), true},
      {"a middle row missing", 48, true, Concat({kMpeg2Start, frame, Slice(0), Slice(2)}), false},
      {"cut before the last row", 48, true, Concat({kMpeg2Start, frame, Slices(0, 1)}), false},
      {"no slice at all", 48, true, Concat({kMpeg2Start, frame}), false},
      {"interlaced frame, every row", 48, true, Concat({kInterlacedStart, frame, Slices(0, 3)}), true},
      {"interlaced frame, the fourth row missing", 48, true, Concat({kInterlacedStart, frame, Slices(0, 2)}), false},
      {"two fields", 48, true, Concat({kInterlacedStart, top, Slices(0, 1), bottom, Slices(0, 1)}), true},
      {"two fields, the second missing a row", 48, true,
       Concat({kInterlacedStart, top, Slices(0, 1), bottom, Slice(0)}), false},
      {"a field alone", 48, true, Concat({bottom, Slices(0, 1)}), true},
      {"two frames, the first missing a row", 48, true, Concat({kMpeg2Start, frame, Slice(0), frame, Slices(0, 2)}),
       false},
      {"slices before any picture header", 48, true, Concat({kMpeg2Start, Slices(0, 2)}), false},
      {"no picture: nothing to miss", 48, true, kMpeg2Start, true},
      {"the stream's height without a sequence header", 48, true, Concat({frame, Slices(0, 2)}), true},
      {"a taller stream without a sequence header", 64, true, Concat({frame, Slices(0, 2)}), false},
      {"MPEG-1: one slice over every row", 48, false, Concat({Sequence(48), kPicture, Slice(0)}), true},
      {"MPEG-1: the first row missing", 48, false, Concat({Sequence(48), kPicture, Slices(1, 2)}), false},
      {"tall, rows past 127 in the extension", 48, true,
       Concat({Sequence(2880), SequenceExtension(true), frame, Slices(0, 179, true)}), true},
      {"tall, the extension left out", 48, true,
       Concat({Sequence(2880), SequenceExtension(true), frame, Slices(0, 127), Slices(0, 51)}), false},
  };
  for (const Case& c : cases) {
    Mpeg12SliceRows rows(c.stream_height, c.stream_mpeg2);
    EXPECT_EQ(rows.Covered(c.packet.data(), c.packet.size()), c.covered) << c.name;
  }
}

// Where along its row an MPEG-2 slice starts, from the bits after its start code: those of
// quantiser_scale_code, the optional intra_slice bits and extra bytes, the final extra_bit_slice,
// then the first macroblock_address_increment (1 is the bit 1; 2 is 011, 3 is 010).
TEST(Mpeg12SliceRowsTest, Covered_TellsARowWhoseFirstSliceStartsPartway) {
  const Bytes frame = Concat({kMpeg2Start, kPicture, PictureExtension(kFrame)});
  struct Start {
    const char* name;
    Bytes bits;  // after the slice start code of row 0
    bool first_column;
  };
  const std::vector<Start> starts = {
      {"increment 1", {0x12, 0x34}, true},
      {"increment 2", {0x11, 0x80}, false},
      {"increment 3", {0x11, 0x00}, false},
      // quantiser 00010, intra_slice_flag 1, intra_slice 1, reserved 0000000, extra_bit_slice 0
      {"intra_slice bits, then increment 1", {0x16, 0x01}, true},
      {"intra_slice bits, then increment 2", {0x16, 0x00, 0xc0}, false},
      // ... with extra_bit_slice 1 and a byte of extra information (0xff) before the final 0
      {"an extra information byte, then increment 1", {0x16, 0x03, 0xfe, 0x80}, true},
      {"an extra information byte, then increment 2", {0x16, 0x03, 0xfe, 0x60}, false},
  };
  for (const Start& s : starts) {
    const Bytes packet = Concat({frame, {0, 0, 1, 0x01}, s.bits, Slices(1, 2)});
    Mpeg12SliceRows rows(48, true);
    EXPECT_EQ(rows.Covered(packet.data(), packet.size()), s.first_column) << s.name;
  }
  // A slice cut right after its start code, at the packet's end, tells nothing of where it starts.
  const Bytes cut = Concat({frame, Slices(1, 2), {0, 0, 1, 0x01}});
  Mpeg12SliceRows cut_rows(48, true);
  EXPECT_TRUE(cut_rows.Covered(cut.data(), cut.size()));
  // MPEG-1 slices may start anywhere; only their rows are read.
  const Bytes mpeg1 = Concat({Sequence(48), kPicture, {0, 0, 1, 0x01, 0x11, 0x80}});
  Mpeg12SliceRows rows(48, false);
  EXPECT_TRUE(rows.Covered(mpeg1.data(), mpeg1.size()));
}

// Field pictures pair up in turn, within a packet or across packets, whatever the key packets;
// a frame picture while a first field waits, or two fields of one parity, leave a field's lines
// unwritten. Each case is a run of packets, with what Covered answers for each and whether
// a first field awaits its second after the last.
TEST(Mpeg12SliceRowsTest, Covered_PairsFieldPictures) {
  const Bytes frame = Concat({kPicture, PictureExtension(kFrame), Slices(0, 3)});
  const Bytes top = Concat({kPicture, PictureExtension(kTopField), Slices(0, 1)});
  const Bytes bottom = Concat({kPicture, PictureExtension(kBottomField), Slices(0, 1)});
  struct Run {
    const char* name;
    std::vector<Bytes> packets;
    std::vector<bool> covered;
    bool awaits_second_field;
  };
  const std::vector<Run> runs = {
      {"pairs in one packet", {Concat({kInterlacedStart, top, bottom}), Concat({top, bottom})}, {true, true}, false},
      {"bottom first", {Concat({kInterlacedStart, bottom, top})}, {true}, false},
      {"a pair over two packets", {Concat({kInterlacedStart, top}), bottom}, {true, true}, false},
      {"fields and frames in turn", {Concat({kInterlacedStart, top, bottom}), frame, Concat({bottom, top})},
       {true, true, true}, false},
      {"a first field at the end", {Concat({kInterlacedStart, top, bottom}), top}, {true, true}, true},
      {"a frame after a lone field", {Concat({kInterlacedStart, top}), frame}, {true, false}, false},
      {"a frame after a lone field, in one packet", {Concat({kInterlacedStart, top, frame})}, {false}, false},
      {"two top fields", {Concat({kInterlacedStart, top, top})}, {false}, false},
      {"two bottom fields over two packets", {Concat({kInterlacedStart, bottom}), bottom}, {true, false}, false},
      {"a lost second field, then pairs again", {Concat({kInterlacedStart, top}), Concat({frame, top, bottom})},
       {true, false}, false},
  };
  for (const Run& s : runs) {
    Mpeg12SliceRows rows(48, true);
    for (size_t i = 0; i < s.packets.size(); ++i)
      EXPECT_EQ(rows.Covered(s.packets[i].data(), s.packets[i].size()), s.covered[i]) << s.name << ", packet " << i;
    EXPECT_EQ(rows.AwaitsSecondField(), s.awaits_second_field) << s.name;
  }
}

// A sequence header read in one decode is forgotten at the next.
TEST(Mpeg12SliceRowsTest, Reset_GoesBackToTheStreamsHeight) {
  Mpeg12SliceRows rows(48, true);
  const Bytes tall = Concat({Sequence(64), SequenceExtension(true)});
  EXPECT_TRUE(rows.Covered(tall.data(), tall.size()));
  const Bytes three_rows = Concat({kPicture, PictureExtension(kFrame), Slices(0, 2)});
  EXPECT_FALSE(rows.Covered(three_rows.data(), three_rows.size()));
  rows.Reset();
  EXPECT_TRUE(rows.Covered(three_rows.data(), three_rows.size()));
}

// So is a first field a decode ended on: the decode after a seek starts with no field awaited.
TEST(Mpeg12SliceRowsTest, Reset_ForgetsTheFieldAwaited) {
  Mpeg12SliceRows rows(48, true);
  const Bytes top = Concat({kInterlacedStart, kPicture, PictureExtension(kTopField), Slices(0, 1)});
  EXPECT_TRUE(rows.Covered(top.data(), top.size()));
  EXPECT_TRUE(rows.AwaitsSecondField());
  rows.Reset();
  EXPECT_FALSE(rows.AwaitsSecondField());
  EXPECT_TRUE(rows.Covered(top.data(), top.size()));
}

}  // namespace
}  // namespace ffmpeg
