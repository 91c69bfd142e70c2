// B-pictures of MPEG-1/2 and MPEG-4 Part 2 that a start at the key picture before them skips.
#include "platform/filters/ffmpeg/decoder/leading_b_pictures.h"

namespace ffmpeg {

bool LeadingBPictures::IsSkipped(bool key, PictureType type, GroupHeader group) {
  if (key) {
    // A seek flushes the decoder: it has no reference picture, and takes the group for open
    // until a header says otherwise.
    after_key_ = true;
    references_ = 0;
    closed_ = false;
  }
  if (group != GroupHeader::kNone) closed_ = group == GroupHeader::kClosed;
  switch (type) {
    case PictureType::kIntra:
    case PictureType::kPredicted:
      ++references_;
      return false;
    case PictureType::kBidirectional:
      // The decoder has the key picture as the later reference and none before it until the
      // second reference picture.
      return after_key_ && references_ < 2 && !closed_;
    case PictureType::kNone:
      break;
  }
  return false;
}

}  // namespace ffmpeg
