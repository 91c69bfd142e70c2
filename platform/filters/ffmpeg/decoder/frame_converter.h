// Converts decoded pictures to 32-bit BGRA (the memory order of a 0xAARRGGBB int), written
// bottom-up: the picture's top row lands in the last row of the destination, as classic
// uncompressed bitmaps with a positive height store it. Sources without alpha get 0xFF in the
// fourth byte. The conversion runs on swscale's slice threads.
//
// The colour conversion is the one the ffmpeg tool applies when asked for bgra output: the
// default (bicubic) flags, the picture's own matrix and range.
//
// The swscale context is kept while the picture's size, pixel format, matrix and range stay the
// same, so a steady stream allocates nothing per picture. Rows whose length is not a multiple of
// 64 bytes (widths not a multiple of 16) are converted into a padded picture kept for the size
// and copied from there, since swscale may write past the end of such rows. A picture to be
// shown turned or mirrored (display_orientation.h) takes the same way, and the copy out of the
// padded picture does the turn. Not thread-safe: one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/filters/ffmpeg/decoder/display_orientation.h"
#include "platform/filters/ffmpeg/ffmpeg_handles.h"

namespace ffmpeg {

class FrameConverter {
 public:
  explicit FrameConverter(int threads);
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Writes the picture into dst as a width x height bitmap, 4 * width bytes per row, no padding;
  // a picture of another size is scaled to it. With an orientation other than upright, the
  // bitmap is then turned as it says: dst holds it as shown, height x width for a quarter turn.
  // Answers 0, or a negative FFmpeg error when dst_size is smaller than 4 * width * height, the
  // picture is not one that swscale converts, or memory runs out; dst is left partly written on
  // a failure.
  int Convert(const AVFrame* picture, uint8_t* dst, size_t dst_size, int width, int height,
              Orientation orientation = Orientation());

 private:
  int Prepare(const AVFrame* picture, int width, int height);
  // Converts into padded_, then copies the rows into dst bottom-up, turned as orientation says.
  int ConvertThroughPadding(const AVFrame* picture, uint8_t* dst, int width, int height, Orientation orientation);

  int threads_;
  SwsContextPtr context_;
  FramePtr destination_;  // describes dst as an upside-down picture
  FramePtr padded_;       // BGRA rows padded to whole groups, for widths swscale overruns
  int width_ = 0;
  int height_ = 0;
  int out_width_ = 0;
  int out_height_ = 0;
  int format_ = -1;
  int colorspace_ = -1;
  int range_ = -1;
};

}  // namespace ffmpeg
