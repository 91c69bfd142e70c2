// The H.264 NAL header reader on hand-made packets: both framings, every length size, damaged
// framing, the units that make a packet needed, those that make it an IDR, and the recovery
// point among a packet's SEI messages.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/nal_packets.h"
#include "platform/filters/ffmpeg/decoder/h264_nal_reader.h"

namespace ffmpeg {
namespace {

using nal_packets::AnnexB;
using nal_packets::Bytes;
using nal_packets::LengthPrefixed;

// NAL units: a header byte and a little payload.
const Bytes kNonRefSlice = {0x01, 0x9a, 0x22, 0x10};   // nal_ref_idc 0, non-IDR slice
const Bytes kRefSlice = {0x41, 0x9a, 0x22, 0x10};      // nal_ref_idc 2
const Bytes kLowRefSlice = {0x21, 0x9a, 0x22};         // nal_ref_idc 1
const Bytes kIdrSlice = {0x65, 0x88, 0x84};
const Bytes kIdrMarkedNonRef = {0x05, 0x88, 0x84};     // impossible in a valid stream
const Bytes kNonRefPartitionA = {0x02, 0x9a, 0x22};
const Bytes kAud = {0x09, 0xf0};
const Bytes kSei = {0x06, 0x05, 0x01, 0x80};
const Bytes kFiller = {0x0c, 0xff, 0xff, 0x80};
const Bytes kSps = {0x67, 0x64, 0x00, 0x1e};
const Bytes kPps = {0x68, 0xeb, 0xe3};
const Bytes kEndOfSequence = {0x0a};
const Bytes kForbiddenBit = {0x81, 0x9a, 0x22};


Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct PacketCase {
  std::string name;
  int length_size;  // 0: Annex B
  Bytes packet;
  bool non_reference;
};

std::vector<PacketCase> PacketCases() {
  std::vector<PacketCase> cases = {
      {"annexb_non_ref_slice", 0, AnnexB({kNonRefSlice}), true},
      {"annexb_delimiter_sei_non_ref_slice", 0, AnnexB({kAud, kSei, kNonRefSlice}), true},
      {"annexb_three_byte_first_start_code", 0, Bytes{0, 0, 1, 0x01, 0x9a, 0x22}, true},
      {"annexb_ref_slice", 0, AnnexB({kRefSlice}), false},
      {"annexb_non_ref_then_ref_slice", 0, AnnexB({kNonRefSlice, kLowRefSlice}), false},
      {"annexb_with_parameter_sets", 0, AnnexB({kSps, kPps, kNonRefSlice}), false},
      {"annexb_no_start_code", 0, kNonRefSlice, false},
      {"annexb_garbage_before_start_code", 0, Concat({0x07}, AnnexB({kNonRefSlice})), false},
      {"annexb_start_code_at_the_end", 0, Concat(AnnexB({kNonRefSlice}), {0, 0, 1}), false},
      {"annexb_empty_unit", 0, Bytes{0, 0, 1, 0, 0, 1, 0x01, 0x9a, 0x22}, false},
      {"annexb_only_zeros", 0, Bytes{0, 0, 0, 0}, false},
      {"annexb_no_slice", 0, AnnexB({kAud, kSei}), false},
      {"empty_packet", 4, Bytes{}, false},
      {"avc_partition_a_non_ref", 4, LengthPrefixed(4, {kNonRefPartitionA}), true},
      {"avc_filler_and_non_ref_slice", 4, LengthPrefixed(4, {kNonRefSlice, kFiller}), true},
      {"avc_idr", 4, LengthPrefixed(4, {kIdrSlice}), false},
      {"avc_idr_marked_non_ref", 4, LengthPrefixed(4, {kIdrMarkedNonRef}), false},
      {"avc_pps_before_non_ref_slice", 4, LengthPrefixed(4, {kPps, kNonRefSlice}), false},
      {"avc_end_of_sequence_after_non_ref_slice", 4, LengthPrefixed(4, {kNonRefSlice, kEndOfSequence}), false},
      {"avc_forbidden_bit", 4, LengthPrefixed(4, {kForbiddenBit}), false},
      {"avc_sei_only", 4, LengthPrefixed(4, {kSei}), false},
      {"avc_length_past_the_end", 4, Bytes{0, 0, 0, 9, 0x01, 0x9a}, false},
      {"avc_zero_length", 4, Concat(LengthPrefixed(4, {kNonRefSlice}), {0, 0, 0, 0}), false},
      {"avc_cut_length_field", 4, Concat(LengthPrefixed(4, {kNonRefSlice}), {0, 0}), false},
      {"avc_read_as_annexb", 0, LengthPrefixed(4, {kNonRefSlice}), false},
  };
  // Every length size an avcC record can name, for both answers.
  for (int size : {1, 2, 3, 4}) {
    const std::string bytes = std::to_string(size) + "_byte_lengths";
    cases.push_back({"avc_" + bytes + "_non_ref", size, LengthPrefixed(size, {kAud, kSei, kNonRefSlice}), true});
    cases.push_back({"avc_" + bytes + "_non_ref_and_ref", size, LengthPrefixed(size, {kNonRefSlice, kRefSlice}),
                     false});
  }
  // A 300-byte unit needs the upper length byte: two-byte lengths read it, one-byte ones cannot.
  Bytes long_slice = kNonRefSlice;
  long_slice.resize(300, 0x55);
  cases.push_back({"avc_2_byte_lengths_long_unit", 2, LengthPrefixed(2, {long_slice}), true});
  cases.push_back({"avc_2_byte_lengths_read_as_1", 1, LengthPrefixed(2, {long_slice}), false});
  return cases;
}

class NonReferencePacketTest : public ::testing::TestWithParam<PacketCase> {};

TEST_P(NonReferencePacketTest, IsNonReferenceH264Packet_ReadsEveryUnitHeader) {
  const PacketCase& c = GetParam();
  NalFraming framing;
  framing.length_size = c.length_size;
  EXPECT_EQ(IsNonReferenceH264Packet(c.packet.data(), c.packet.size(), framing), c.non_reference);
}

INSTANTIATE_TEST_SUITE_P(Packets, NonReferencePacketTest, ::testing::ValuesIn(PacketCases()),
                         [](const ::testing::TestParamInfo<PacketCase>& info) { return info.param.name; });

TEST(NonReferencePacketTest, IsNonReferenceH264Packet_RefusesNullAndImpossibleLengthSizes) {
  const Bytes packet = LengthPrefixed(4, {kNonRefSlice});
  EXPECT_FALSE(IsNonReferenceH264Packet(nullptr, packet.size(), NalFraming{4}));
  EXPECT_FALSE(IsNonReferenceH264Packet(packet.data(), packet.size(), NalFraming{5}));
  EXPECT_FALSE(IsNonReferenceH264Packet(packet.data(), packet.size(), NalFraming{-1}));
}

// The first slice decides, whatever comes before or after it; a packet that does not add up is
// no IDR.
TEST(IdrPacketTest, IsIdrH264Packet_ReadsTheFirstSlice) {
  const struct {
    const char* name;
    int length_size;
    Bytes packet;
    bool idr;
  } cases[] = {
      {"annexb_parameter_sets_sei_idr", 0, AnnexB({kSps, kPps, kSei, kIdrSlice}), true},
      {"annexb_non_idr_i_slice", 0, AnnexB({kAud, kSei, kRefSlice}), false},
      {"annexb_non_idr_then_idr", 0, AnnexB({kRefSlice, kIdrSlice}), false},
      {"annexb_no_slice", 0, AnnexB({kSps, kPps}), false},
      {"annexb_forbidden_bit_first", 0, AnnexB({kForbiddenBit, kIdrSlice}), false},
      {"avc_idr", 4, LengthPrefixed(4, {kIdrSlice, kIdrSlice}), true},
      {"avc_length_past_the_end", 4, Bytes{0, 0, 0, 9, 0x65, 0x88}, false},
      {"empty_packet", 4, Bytes{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsIdrH264Packet(c.packet.data(), c.packet.size(), NalFraming{c.length_size}), c.idr) << c.name;
  }
}

// Where the first slice's header byte is, from the first bytes of a packet that may go on past
// them: the units before it must be whole there, the slice itself may be cut.
TEST(FirstSliceTest, H264FirstSliceOffset_FindsTheFirstSliceInTheBytesThereAre) {
  const Bytes annexb = AnnexB({kSps, kPps, kSei, kIdrSlice});
  const Bytes avc = LengthPrefixed(4, {kSps, kPps, kSei, kIdrSlice});
  const Bytes avc2 = LengthPrefixed(2, {kAud, kRefSlice});
  const Bytes cut_slice = {0, 0, 0, 200, 0x65, 0x88};  // the slice's length runs past the bytes
  const struct {
    const char* name;
    int length_size;
    Bytes bytes;
    int64_t offset;
  } cases[] = {
      {"annexb_after_parameter_sets_and_sei", 0, annexb, static_cast<int64_t>(annexb.size() - kIdrSlice.size())},
      {"annexb_slice_first", 0, AnnexB({kNonRefSlice}), 4},
      {"annexb_cut_inside_the_sps", 0, Bytes(annexb.begin(), annexb.begin() + 6), -1},
      {"annexb_no_slice", 0, AnnexB({kSps, kPps}), -1},
      {"annexb_forbidden_bit_first", 0, AnnexB({kForbiddenBit, kIdrSlice}), -1},
      {"annexb_no_start_code", 0, kIdrSlice, -1},
      {"avc4_after_parameter_sets_and_sei", 4, avc, static_cast<int64_t>(avc.size() - kIdrSlice.size())},
      {"avc4_slice_cut_short", 4, cut_slice, 4},
      {"avc2_after_delimiter", 2, avc2, static_cast<int64_t>(avc2.size() - kRefSlice.size())},
      {"avc4_cut_inside_the_sps", 4, Bytes(avc.begin(), avc.begin() + 6), -1},
      {"avc4_zero_length", 4, Bytes{0, 0, 0, 0, 0x65, 0x88}, -1},
      {"avc4_only_a_length", 4, Bytes{0, 0, 0, 3}, -1},
      {"avc5_impossible_length_size", 5, avc, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(H264FirstSliceOffset(c.bytes.data(), c.bytes.size(), NalFraming{c.length_size}), c.offset) << c.name;
  }
  EXPECT_EQ(H264FirstSliceOffset(nullptr, 0, NalFraming{}), -1);
}

// Recovery point messages among other SEI messages, with emulation prevention bytes inside a
// payload, in both framings; units that do not hold one, or are cut, give -1.
TEST(RecoveryPointTest, H264RecoveryFrameCount_ReadsTheRecoveryPointMessage) {
  // Payload type 6, size, recovery_frame_cnt ue(v), exact_match, broken_link, two bits of slice
  // group change, alignment; then the stop bit's byte.
  const Bytes kRecoveryNow = {0x06, 0x06, 0x01, 0xc4, 0x80};                // count 0
  const Bytes kRecoveryInFive = {0x06, 0x06, 0x02, 0x34, 0x40, 0x80};       // count 5
  const Bytes kUserDataThenRecovery = {0x06, 0x05, 0x03, 0xaa, 0xbb, 0xcc, 0x06, 0x02, 0x34, 0x40, 0x80};
  // A user data payload 00 00 00 01, escaped as 00 00 03 00 01: four payload bytes, not five.
  const Bytes kEscapedPayloadThenRecovery = {0x06, 0x05, 0x04, 0x00, 0x00, 0x03, 0x00, 0x01, 0x06, 0x01, 0xc4, 0x80};
  // Payload type 256 (0xff then 0x01), one byte, then the recovery point.
  const Bytes kLongTypeThenRecovery = {0x06, 0xff, 0x01, 0x01, 0x77, 0x06, 0x02, 0x34, 0x40, 0x80};
  const Bytes kUserDataOnly = {0x06, 0x05, 0x02, 0x06, 0x06, 0x80};
  const Bytes kCutAfterHeader = {0x06, 0x06, 0x02};
  const struct {
    const char* name;
    int length_size;
    Bytes packet;
    int count;
  } cases[] = {
      {"annexb_open_gop_i", 0, AnnexB({kAud, kRecoveryNow, kRefSlice}), 0},
      {"annexb_gradual_refresh", 0, AnnexB({kRecoveryInFive, kRefSlice}), 5},
      {"annexb_after_user_data", 0, AnnexB({kUserDataThenRecovery, kRefSlice}), 5},
      {"annexb_escaped_payload_before", 0, AnnexB({kEscapedPayloadThenRecovery, kRefSlice}), 0},
      {"annexb_long_payload_type_before", 0, AnnexB({kLongTypeThenRecovery, kRefSlice}), 5},
      {"annexb_four_byte_start_code_after", 0, Concat(AnnexB({kRecoveryInFive}), AnnexB({kRefSlice})), 5},
      {"annexb_user_data_only", 0, AnnexB({kUserDataOnly, kRefSlice}), -1},
      {"annexb_no_sei", 0, AnnexB({kSps, kPps, kIdrSlice}), -1},
      {"annexb_cut_message", 0, AnnexB({kCutAfterHeader}), -1},
      {"avc_gradual_refresh", 4, LengthPrefixed(4, {kSei, kRecoveryInFive, kRefSlice}), 5},
      {"avc_length_past_the_end", 4, Bytes{0, 0, 0, 9, 0x06, 0x06, 0x01, 0xc4}, -1},
      {"empty_packet", 4, Bytes{}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(H264RecoveryFrameCount(c.packet.data(), c.packet.size(), NalFraming{c.length_size}), c.count) << c.name;
  }
}

// A damaged SEI unit whose payload type runs on in 0xff bytes for more than 2^31 / 255 of them:
// the type is summed without overflowing, and the unit, cut before any message, has no count.
TEST(RecoveryPointTest, H264RecoveryFrameCount_LongRunOfTypeBytesHasNoCount) {
  Bytes sei = {0x06};
  sei.insert(sei.end(), 8500000, 0xff);
  const Bytes packet = AnnexB({sei, kRefSlice});
  EXPECT_EQ(H264RecoveryFrameCount(packet.data(), packet.size(), NalFraming{0}), -1);
}

TEST(H264FramingTest, H264FramingOf_TakesTheAvcRecordsLengthSizeElseStartCodes) {
  const struct {
    const char* name;
    Bytes extradata;
    int length_size;
  } cases[] = {
      {"avcc_4", {1, 0x64, 0, 0x1e, 0xff, 0xe1, 0}, 4},
      {"avcc_2", {1, 0x64, 0, 0x1e, 0xfd, 0xe1, 0}, 2},
      {"avcc_1", {1, 0x64, 0, 0x1e, 0xfc, 0xe1, 0}, 1},
      {"annexb_parameter_sets", {0, 0, 0, 1, 0x67, 0x64, 0, 0x1e}, 0},
      {"too_short_for_avcc", {1, 0x64, 0, 0x1e, 0xff}, 0},
      {"none", {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(H264FramingOf(c.extradata.empty() ? nullptr : c.extradata.data(), c.extradata.size()).length_size,
              c.length_size)
        << c.name;
  }
}

}  // namespace
}  // namespace ffmpeg
