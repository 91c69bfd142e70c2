// FrameConverter on pictures made in memory: widths whose rows swscale overruns, and colour
// codes a damaged stream may leave in a picture, outside the enums that name them.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/filters/ffmpeg/ffmpeg_handles.h"
#include "platform/filters/ffmpeg/decoder/frame_converter.h"

namespace ffmpeg {
namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 8;

// A mid-grey 4:2:0 picture whose matrix and range fields hold the given raw codes. The codes
// are stored the way a decoder copies them from a bitstream, not converted to the enums, since
// a value outside an enum may not be made into one.
FramePtr GreyPicture(int colorspace, int range) {
  FramePtr picture(av_frame_alloc());
  if (!picture) return picture;
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = kWidth;
  picture->height = kHeight;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return FramePtr();
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? kHeight : kHeight / 2;
    for (int y = 0; y < rows; ++y) std::memset(picture->data[plane] + y * picture->linesize[plane], 128, kWidth);
  }
  static_assert(sizeof(picture->colorspace) == sizeof(int) && sizeof(picture->color_range) == sizeof(int), "");
  std::memcpy(&picture->colorspace, &colorspace, sizeof(int));
  std::memcpy(&picture->color_range, &range, sizeof(int));
  return picture;
}

// Picture planes filled with a pattern that differs from row to row and pixel to pixel.
FramePtr PatternPicture(AVPixelFormat format, int width, int height) {
  FramePtr picture(av_frame_alloc());
  if (!picture) return picture;
  picture->format = format;
  picture->width = width;
  picture->height = height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return FramePtr();
  for (int i = 0; i < AV_NUM_DATA_POINTERS && picture->buf[i]; ++i) {
    for (size_t k = 0; k < picture->buf[i]->size; ++k) picture->buf[i]->data[k] = static_cast<uint8_t>(k * 7 + i * 31);
  }
  return picture;
}

// swscale writes some conversions' rows in whole groups of pixels. The destination holds exactly
// the frame, followed here by a guard that must stay untouched, and every row equals swscale's
// own conversion into rows padded for it.
TEST(FrameConverterTest, Convert_WritesNothingPastTheFrameAtAnyWidth) {
  constexpr size_t kGuard = 256;
  constexpr uint8_t kUntouched = 0xAB;
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P10LE,
                                   AV_PIX_FMT_YUV444P};
  // Widths below, at and between whole groups of 16; the overrun also depends on the height.
  std::vector<std::pair<int, int>> sizes;
  for (int width : {1, 2, 5, 15, 16, 24, 30, 31, 360, 641}) {
    for (int height : {6, 9}) sizes.emplace_back(width, height);
  }
  for (AVPixelFormat format : formats) {
    for (const auto& [width, height] : sizes) {
      SCOPED_TRACE(std::string(av_get_pix_fmt_name(format)) + " " + std::to_string(width) + "x" +
                   std::to_string(height));
      FramePtr picture = PatternPicture(format, width, height);
      ASSERT_TRUE(picture);
      const size_t stride = static_cast<size_t>(width) * 4;
      const size_t size = stride * height;
      std::vector<uint8_t> out(size + kGuard, kUntouched);
      FrameConverter converter(1);
      ASSERT_EQ(converter.Convert(picture.get(), out.data(), size, width, height), 0);
      EXPECT_EQ(std::count(out.begin() + size, out.end(), kUntouched), static_cast<long>(kGuard))
          << "bytes written past the frame";

      SwsContext* reference = sws_getContext(width, height, format, width, height, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                             nullptr, nullptr, nullptr);
      ASSERT_NE(reference, nullptr);
      const int padded = static_cast<int>((stride + 63) / 64 * 64);
      std::vector<uint8_t> expected(static_cast<size_t>(padded) * height + kGuard);
      uint8_t* planes[4] = {expected.data(), nullptr, nullptr, nullptr};
      const int linesizes[4] = {padded, 0, 0, 0};
      sws_scale(reference, picture->data, picture->linesize, 0, height, planes, linesizes);
      sws_freeContext(reference);
      for (int y = 0; y < height; ++y) {
        EXPECT_TRUE(std::equal(expected.begin() + static_cast<long>(padded) * y,
                               expected.begin() + static_cast<long>(padded) * y + static_cast<long>(stride),
                               out.begin() + static_cast<long>(stride) * (height - 1 - y)))
            << "row " << y;
      }
    }
  }
}

// Codes past the end of each enum or negative convert like an unspecified matrix and range,
// and a picture with valid codes after them is converted with its own.
TEST(FrameConverterTest, Convert_TakesColourCodesOutsideTheirEnums) {
  FrameConverter converter(1);
  std::vector<uint8_t> expected(kWidth * kHeight * 4);
  FramePtr plain = GreyPicture(AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
  ASSERT_TRUE(plain);
  ASSERT_EQ(converter.Convert(plain.get(), expected.data(), expected.size(), kWidth, kHeight), 0);

  const struct {
    int colorspace;
    int range;
  } cases[] = {{19, 7}, {-1, -1}, {0x7fffffff, 3}, {AVCOL_SPC_UNSPECIFIED, 250}};
  for (const auto& c : cases) {
    FramePtr picture = GreyPicture(c.colorspace, c.range);
    ASSERT_TRUE(picture);
    std::vector<uint8_t> out(expected.size());
    ASSERT_EQ(converter.Convert(picture.get(), out.data(), out.size(), kWidth, kHeight), 0)
        << "codes " << c.colorspace << ", " << c.range;
    EXPECT_EQ(out, expected) << "codes " << c.colorspace << ", " << c.range;
  }

  FramePtr full_range = GreyPicture(AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG);
  ASSERT_TRUE(full_range);
  std::vector<uint8_t> out(expected.size());
  ASSERT_EQ(converter.Convert(full_range.get(), out.data(), out.size(), kWidth, kHeight), 0);
  EXPECT_EQ(out[0], 128);  // full-range grey stays 128; limited-range 128 becomes 130
  EXPECT_NE(out, expected);
}

}  // namespace
}  // namespace ffmpeg
