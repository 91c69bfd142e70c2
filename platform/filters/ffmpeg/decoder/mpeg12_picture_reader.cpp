// MPEG-1 and MPEG-2 picture and group-of-pictures headers, read as far as the picture's type.
#include "platform/filters/ffmpeg/decoder/mpeg12_picture_reader.h"

#include "platform/filters/ffmpeg/decoder/mpeg_start_codes.h"

namespace ffmpeg {
namespace {

constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kGroupStartCode = 0xb8;

// picture_coding_type values.
constexpr int kIntraCoded = 1;
constexpr int kPredictiveCoded = 2;
constexpr int kBidirectionallyCoded = 3;
constexpr int kDcIntraCoded = 4;  // MPEG-1's D-pictures, intra-coded as well

}  // namespace

Mpeg12Headers ReadMpeg12Headers(const uint8_t* data, size_t size) {
  Mpeg12Headers headers;
  ForEachMpegStartCode(data, size, [&headers](uint8_t code, const uint8_t* rest, size_t left) {
    if (code == kGroupStartCode) {
      // time_code takes 25 bits; closed_gop is the next one.
      if (left >= 4) headers.group = (rest[3] & 0x40) ? GroupHeader::kClosed : GroupHeader::kOpen;
      return true;
    }
    if (code != kPictureStartCode) return true;
    // temporal_reference takes 10 bits; picture_coding_type the next three.
    if (left >= 2) {
      switch ((rest[1] >> 3) & 7) {
        case kIntraCoded:
        case kDcIntraCoded:
          headers.type = PictureType::kIntra;
          break;
        case kPredictiveCoded:
          headers.type = PictureType::kPredicted;
          break;
        case kBidirectionallyCoded:
          headers.type = PictureType::kBidirectional;
          break;
        default:
          break;
      }
    }
    return false;
  });
  return headers;
}

}  // namespace ffmpeg
