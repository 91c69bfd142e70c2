// The HEVC NAL header reader on hand-made packets: RASL pictures in both framings, the units
// that may come before a picture's first slice, and what is not a RASL packet.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/nal_packets.h"
#include "platform/filters/ffmpeg/decoder/hevc_nal_reader.h"

namespace ffmpeg {
namespace {

using nal_packets::AnnexB;
using nal_packets::Bytes;
using nal_packets::LengthPrefixed;

// NAL units: two header bytes (type in bits 1-6 of the first, temporal id 1) and a little payload.
const Bytes kRaslN = {0x10, 0x01, 0xaf, 0x22};
const Bytes kRaslR = {0x12, 0x01, 0xaf, 0x22};
const Bytes kRadlN = {0x0c, 0x01, 0xaf, 0x22};
const Bytes kTrailR = {0x02, 0x01, 0xaf, 0x22};
const Bytes kCra = {0x2a, 0x01, 0xaf, 0x22};
const Bytes kIdr = {0x26, 0x01, 0xaf, 0x22};
const Bytes kVps = {0x40, 0x01, 0x0c, 0x01};
const Bytes kAud = {0x46, 0x01, 0x50};
const Bytes kPrefixSei = {0x4e, 0x01, 0x05, 0x80};
const Bytes kForbiddenBit = {0x90, 0x01, 0xaf};  // a RASL type with the forbidden bit set


TEST(HevcNalReaderTest, IsRaslHevcPacket_TellsRaslPicturesByTheirFirstSlice) {
  struct Case {
    const char* name;
    std::vector<Bytes> units;
    bool rasl;
  };
  const Case cases[] = {
      {"non-reference RASL", {kRaslN}, true},
      {"reference RASL", {kRaslR, kRaslR}, true},
      {"RASL after delimiter, parameter set and SEI", {kAud, kVps, kPrefixSei, kRaslN}, true},
      {"decodable leading picture", {kRadlN}, false},
      {"trailing picture", {kTrailR}, false},
      {"CRA", {kVps, kCra}, false},
      {"IDR", {kIdr}, false},
      {"no picture data", {kAud, kPrefixSei}, false},
      {"damaged header", {kAud, kForbiddenBit}, false},
  };
  for (const Case& c : cases) {
    const Bytes framed = LengthPrefixed(4, c.units);
    EXPECT_EQ(IsRaslHevcPacket(framed.data(), framed.size(), NalFraming{4}), c.rasl) << c.name << ", lengths";
    const Bytes coded = AnnexB(c.units);
    EXPECT_EQ(IsRaslHevcPacket(coded.data(), coded.size(), NalFraming{0}), c.rasl) << c.name << ", start codes";
  }
}

TEST(HevcNalReaderTest, IsRaslHevcPacket_AnswersFalseForFramingThatDoesNotAddUp) {
  Bytes truncated = LengthPrefixed(4, {kRaslN});
  truncated[3] = 40;  // a length past the end
  EXPECT_FALSE(IsRaslHevcPacket(truncated.data(), truncated.size(), NalFraming{4}));
  const Bytes no_start_code = kRaslN;
  EXPECT_FALSE(IsRaslHevcPacket(no_start_code.data(), no_start_code.size(), NalFraming{0}));
  EXPECT_FALSE(IsRaslHevcPacket(nullptr, 8, NalFraming{4}));
  const Bytes framed = LengthPrefixed(4, {kRaslN});
  EXPECT_FALSE(IsRaslHevcPacket(framed.data(), framed.size(), NalFraming{5}));
}

TEST(HevcNalReaderTest, HevcFramingOf_TakesTheHevcRecordsLengthSizeElseStartCodes) {
  Bytes record(23, 0);
  record[0] = 1;
  record[21] = 0xf3;  // reserved bits, then length size minus one: 3
  EXPECT_EQ(HevcFramingOf(record.data(), record.size()).length_size, 4);
  record[21] = 0xf1;
  EXPECT_EQ(HevcFramingOf(record.data(), record.size()).length_size, 2);
  // Parameter sets in start codes, as raw streams and some containers carry them.
  Bytes annex_b = AnnexB({kVps, kVps, kVps, kVps, kVps, kVps});
  EXPECT_EQ(HevcFramingOf(annex_b.data(), annex_b.size()).length_size, 0);
  annex_b.erase(annex_b.begin());  // a three-byte start code first
  EXPECT_EQ(HevcFramingOf(annex_b.data(), annex_b.size()).length_size, 0);
  EXPECT_EQ(HevcFramingOf(record.data(), 22).length_size, 0);
  EXPECT_EQ(HevcFramingOf(nullptr, 0).length_size, 0);
}

}  // namespace
}  // namespace ffmpeg
