// The slice row reader on hand-made MPEG-1 and MPEG-2 packets of 48-line pictures (three rows of
// macroblocks; four in an interlaced frame, two in a field): whole pictures, pictures missing a
// row, field pictures, MPEG-1 slices that span rows, and pictures tall enough to extend the
// slice's vertical position.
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

// A slice starting on `row`; pictures taller than 2800 lines put row / 128 in the extension.
Bytes Slice(int row, bool extended = false) {
  const int ext = extended ? row >> 7 : 0;
  const int code = (extended ? row & 127 : row) + 1;
  return {0, 0, 1, static_cast<uint8_t>(code), static_cast<uint8_t>((ext << 5) | 0x10), 0x12, 0x34};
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

}  // namespace
}  // namespace ffmpeg
