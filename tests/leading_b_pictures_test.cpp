// Which B-pictures a start at the key picture before them skips, on sequences of picture types
// in decode order: open and closed groups, the first key picture, and packets with no picture.
#include <string>

#include <gtest/gtest.h>

#include "platform/filters/ffmpeg/decoder/leading_b_pictures.h"

namespace ffmpeg {
namespace {

// One letter a packet in decode order: I key picture, i intra picture that is no key packet,
// P, B, '-' no picture header; after a key, o and c say its group header is open or closed.
std::string SkippedOf(const std::string& packets) {
  LeadingBPictures leading;
  std::string skipped;
  for (size_t i = 0; i < packets.size(); ++i) {
    const char c = packets[i];
    if (c == 'o' || c == 'c') continue;
    const char next = i + 1 < packets.size() ? packets[i + 1] : ' ';
    const GroupHeader group = next == 'o' ? GroupHeader::kOpen : next == 'c' ? GroupHeader::kClosed : GroupHeader::kNone;
    const PictureType type = c == 'I' || c == 'i' ? PictureType::kIntra
                             : c == 'P'           ? PictureType::kPredicted
                             : c == 'B'           ? PictureType::kBidirectional
                                                  : PictureType::kNone;
    skipped += leading.IsSkipped(c == 'I', type, group) ? 's' : '.';
  }
  return skipped;
}

TEST(LeadingBPicturesTest, IsSkipped_TellsTheBPicturesBeforeTheSecondReference) {
  const struct {
    const char* packets;
    const char* skipped;
  } cases[] = {
      // The first GOP of a stream has no B-pictures before its first P; the second one has.
      {"IPBBPBBIBBPBB", "........ss..."},
      // Open group headers say the same as none; a closed one keeps its B-pictures.
      {"IoPBBIoBBPBB", ".....ss..."},
      {"IcBBPBBIcBBP", ".........."},
      // A closed group of the key picture before does not close the next one.
      {"IcBBPIBBP", ".....ss."},
      // A stream cut inside a GOP: what comes before the first key picture is never skipped.
      {"BBPBBIBBPBB", "......ss..."},
      // An intra picture that is no key packet is a reference like a P.
      {"IiBBPBB", "......."},
      // A packet without a picture header changes nothing.
      {"I-BB-PBB", "..ss...."},
  };
  for (const auto& c : cases) EXPECT_EQ(SkippedOf(c.packets), c.skipped) << c.packets;
}

}  // namespace
}  // namespace ffmpeg
