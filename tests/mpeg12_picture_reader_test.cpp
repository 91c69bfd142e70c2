// The MPEG-1/2 header reader on hand-made sequence, group and picture headers: the first
// picture's type, the group header before it, and headers that are cut or missing.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/byte_runs.h"
#include "platform/filters/ffmpeg/decoder/mpeg12_picture_reader.h"

namespace ffmpeg {
namespace {

using byte_runs::Bytes;
using byte_runs::Concat;

const Bytes kSequence = {0, 0, 1, 0xb3, 0x0a, 0x00, 0x78, 0x13, 0xff, 0xff, 0xe0, 0x18};

// A group header: time code 25 bits, closed_gop, broken_link, five zero bits.
Bytes Group(bool closed) { return {0, 0, 1, 0xb8, 0x00, 0x08, 0x00, static_cast<uint8_t>(closed ? 0x40 : 0x00)}; }

// A picture header: temporal_reference 10 bits, picture_coding_type 3 bits, vbv_delay.
Bytes Picture(int temporal_reference, int type) {
  // The reference's top eight bits fill one byte and its low two lead the next, above the type;
  // the trailing 7 sets the first three bits of vbv_delay. Picture(5, 2) gives 0x01, 0x57. Keep
  // the reference within 0 to 1023 and the type within 0 to 7, or bits are lost or spill into the
  // neighbouring field.
  return {0, 0, 1, 0x00, static_cast<uint8_t>(temporal_reference >> 2),
          static_cast<uint8_t>(((temporal_reference & 3) << 6) | (type << 3) | 7), 0xff, 0xf8};
}

const Bytes kSlice = {0, 0, 1, 0x01, 0x12, 0x34, 0x56};

TEST(Mpeg12PictureReaderTest, ReadMpeg12Headers_GivesTheFirstPicturesTypeAndItsGroup) {
  const struct {
    const char* name;
    Bytes packet;
    PictureType type;
    // kNone is expected when the group header is absent, cut short or placed after the picture. It
    // is independent of the type: a packet without a picture still reports its group.
    GroupHeader group;
  } cases[] = {
      {"key picture of an open group", Concat({kSequence, Group(false), Picture(2, 1), kSlice}), PictureType::kIntra,
       GroupHeader::kOpen},
      {"key picture of a closed group", Concat({kSequence, Group(true), Picture(0, 1), kSlice}), PictureType::kIntra,
       GroupHeader::kClosed},
      {"P", Concat({Picture(5, 2), kSlice}), PictureType::kPredicted, GroupHeader::kNone},
      {"B with the highest temporal reference", Concat({Picture(1023, 3), kSlice}), PictureType::kBidirectional,
       GroupHeader::kNone},
      {"MPEG-1 D", Concat({Picture(0, 4), kSlice}), PictureType::kIntra, GroupHeader::kNone},
      {"two field pictures: the first one's type", Concat({Picture(3, 1), kSlice, Picture(3, 2), kSlice}),
       PictureType::kIntra, GroupHeader::kNone},
      {"forbidden type", Concat({Picture(0, 0), kSlice}), PictureType::kNone, GroupHeader::kNone},
      {"no picture", Concat({kSequence, Group(false)}), PictureType::kNone, GroupHeader::kOpen},
      {"picture cut before its type", Bytes{0, 0, 1, 0x00, 0x12}, PictureType::kNone, GroupHeader::kNone},
      {"group cut before its flag", Concat({Bytes{0, 0, 1, 0xb8, 0, 8, 0}}), PictureType::kNone, GroupHeader::kNone},
      {"a group after the picture is not its group", Concat({Picture(0, 1), Group(true)}), PictureType::kIntra,
       GroupHeader::kNone},
      {"empty", Bytes{}, PictureType::kNone, GroupHeader::kNone},
  };
  for (const auto& c : cases) {
    // The empty case passes size 0 with a data pointer that may be null.
    const Mpeg12Headers headers = ReadMpeg12Headers(c.packet.data(), c.packet.size());
    EXPECT_EQ(headers.type, c.type) << c.name;
    EXPECT_EQ(headers.group, c.group) << c.name;
  }
  // A null pointer must give no type even when the size claims 16 bytes, so checking the size
  // alone is not enough.
  EXPECT_EQ(ReadMpeg12Headers(nullptr, 16).type, PictureType::kNone);
}

}  // namespace
}  // namespace ffmpeg
