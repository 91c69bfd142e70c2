// Reads the headers of MPEG-1 and MPEG-2 video packets: the coding type of the first picture,
// and what a group-of-pictures header before it says (leading_b_pictures.h).
//
// Only headers are read, nothing is decoded. Pure functions of their arguments; safe from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/filters/ffmpeg/decoder/leading_b_pictures.h"

namespace ffmpeg {

struct Mpeg12Headers {
  PictureType type = PictureType::kNone;
  GroupHeader group = GroupHeader::kNone;
};

// The first picture header's coding type (I or MPEG-1's D, P, B) and the group header that
// comes before it in the packet. No picture header, or one cut before its type, answers kNone;
// a group header cut before its closed_gop flag is taken for none.
Mpeg12Headers ReadMpeg12Headers(const uint8_t* data, size_t size);

}  // namespace ffmpeg
