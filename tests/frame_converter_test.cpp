// FrameConverter on pictures made in memory: colour codes a damaged stream may leave in a
// picture, outside the enums that name them.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "platform/filters/ffmpeg/ffmpeg_handles.h"
#include "platform/filters/ffmpeg/frame_converter.h"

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
