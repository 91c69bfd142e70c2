// The importer's conversion through swscale at odd widths: the right-hand chroma column is the
// colour of the picture's right-hand pixels, whatever lies in memory past a row or past the
// caller's buffer, top-down and bottom-up, on one thread and on several.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "platform/filters/ffmpeg/encoder/frame_import.h"

namespace {

using ffmpeg::EncoderStatus;
using ffmpeg::FrameImport;

// Red everywhere but the first pixel of each row, which is blue, as are the bytes past the
// frame: a conversion that reads a pixel past the end of a row takes blue into its last column.
std::vector<uint8_t> RedWithBlueFirstColumn(int width, int height, size_t past) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4 + past);
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    const bool blue = i >= pixels.size() - past || (i / 4) % static_cast<size_t>(width) == 0;
    pixels[i] = blue ? 255 : 0;
    pixels[i + 1] = 0;
    pixels[i + 2] = blue ? 0 : 255;
    pixels[i + 3] = 255;
  }
  return pixels;
}

TEST(FrameImportTest, Import_OddWidthGivesTheLastChromaColumnTheColourOfTheLastPixels) {
  struct Case {
    int format;
    int width, height;
    bool bottomUp;
    int threads;
  };
  const Case cases[] = {
      {AV_PIX_FMT_YUVJ420P, 33, 17, false, 1}, {AV_PIX_FMT_YUVJ420P, 33, 17, true, 1},
      {AV_PIX_FMT_YUVJ420P, 33, 18, false, 4}, {AV_PIX_FMT_YUVJ420P, 65, 40, true, 4},
      {AV_PIX_FMT_YUV420P, 33, 17, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.bottomUp ? " bottom-up" : " top-down") +
                 " on " + std::to_string(c.threads) + " threads, format " + std::to_string(c.format));
    std::unique_ptr<FrameImport> import;
    ASSERT_EQ(FrameImport::Create(c.width, c.height, c.bottomUp, c.format, c.threads, false, &import),
              EncoderStatus::kOk);
    const std::vector<uint8_t> pixels = RedWithBlueFirstColumn(c.width, c.height, 64);
    AVFrame* picture = nullptr;
    ASSERT_EQ(import->Import(pixels.data(), &picture), EncoderStatus::kOk);
    const int last = (c.width + 1) / 2 - 1;
    for (int y = 0; y < (c.height + 1) / 2; ++y) {
      for (int plane : {1, 2}) {
        const uint8_t* row = picture->data[plane] + static_cast<ptrdiff_t>(picture->linesize[plane]) * y;
        EXPECT_LE(std::abs(row[last] - row[last / 2]), 1)
            << "plane " << plane << " row " << y << ": last column " << int(row[last]) << ", middle "
            << int(row[last / 2]);
      }
    }
  }
}

}  // namespace
