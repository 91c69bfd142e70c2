// Picture conversion to bottom-up BGRA through swscale's threaded frame interface.
#include "platform/filters/ffmpeg/decoder/frame_converter.h"

#include <cstddef>
#include <cstring>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ffmpeg {
namespace {

// The destination memory belongs to the caller; the buffer reference only lets swscale's frame
// interface write into it.
void KeepMemory(void*, uint8_t*) {}

// swscale writes the rows of some conversions (4:2:0 and 4:2:2 to BGRA among them) in whole
// groups of 16 pixels, 64 bytes: a row of another length gets up to 60 bytes more, written over
// the start of the row before it or past the end of the destination. Only rows a multiple of
// this long are converted in place.
constexpr size_t kRowGroupBytes = 64;

// A decoder copies the matrix and range codes of a damaged stream into the picture as they
// come, so the fields may hold values outside their enums, which C++ may not load as the enum.
// They are read as the plain ints they are stored as; swscale takes any code and falls back to
// its default matrix for an unknown one.
template <typename Enum>
int CodeOf(const Enum& field) {
  static_assert(sizeof(Enum) == sizeof(int), "FFmpeg stores its enums as int");
  int code;
  std::memcpy(&code, &field, sizeof(code));
  return code;
}

}  // namespace

FrameConverter::FrameConverter(int threads)
    : threads_(threads > 0 ? threads : 1), destination_(av_frame_alloc()) {}

FrameConverter::~FrameConverter() = default;

int FrameConverter::Prepare(const AVFrame* picture, int width, int height) {
  const int colorspace = CodeOf(picture->colorspace);
  const int range = CodeOf(picture->color_range);
  if (context_ && picture->width == width_ && picture->height == height_ && picture->format == format_ &&
      width == out_width_ && height == out_height_ && colorspace == colorspace_ && range == range_)
    return 0;
  context_.reset();
  if (!sws_isSupportedInput(static_cast<AVPixelFormat>(picture->format))) return AVERROR(ENOSYS);

  SwsContextPtr context(sws_alloc_context());
  if (!context) return AVERROR(ENOMEM);
  SwsContext* c = context.get();
  av_opt_set_int(c, "srcw", picture->width, 0);
  av_opt_set_int(c, "srch", picture->height, 0);
  av_opt_set_int(c, "src_format", picture->format, 0);
  av_opt_set_int(c, "dstw", width, 0);
  av_opt_set_int(c, "dsth", height, 0);
  av_opt_set_int(c, "dst_format", AV_PIX_FMT_BGRA, 0);
  av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0);
  av_opt_set_int(c, "threads", threads_, 0);
  int ret = sws_init_context(c, nullptr, nullptr);
  if (ret < 0) return ret;

  // The matrix the picture declares (BT.601 when it declares none) and its range, into
  // full-range RGB.
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
  if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) {
    int* inv_table = nullptr;
    int* table = nullptr;
    int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(c, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast,
                                 &saturation) >= 0) {
      const int* coefficients = sws_getCoefficients(colorspace);
      if (range == AVCOL_RANGE_JPEG) src_range = 1;
      sws_setColorspaceDetails(c, coefficients, src_range, table, dst_range, brightness, contrast, saturation);
    }
  }
  context_ = std::move(context);
  width_ = picture->width;
  height_ = picture->height;
  format_ = picture->format;
  colorspace_ = colorspace;
  range_ = range;
  out_width_ = width;
  out_height_ = height;
  return 0;
}

int FrameConverter::Convert(const AVFrame* picture, uint8_t* dst, size_t dst_size, int width, int height,
                            Orientation orientation) {
  if (!destination_) return AVERROR(ENOMEM);
  if (!picture || !dst || picture->width <= 0 || picture->height <= 0 || width <= 0 || height <= 0)
    return AVERROR(EINVAL);
  const size_t stride = static_cast<size_t>(width) * 4;
  const size_t size = stride * static_cast<size_t>(height);
  if (dst_size < size || size > static_cast<size_t>(INT32_MAX)) return AVERROR(EINVAL);
  int ret = Prepare(picture, width, height);
  if (ret < 0) return ret;
  if (stride % kRowGroupBytes != 0 || !orientation.upright())
    return ConvertThroughPadding(picture, dst, width, height, orientation);

  AVBufferRef* memory = av_buffer_create(dst, static_cast<int>(size), KeepMemory, nullptr, 0);
  if (!memory) return AVERROR(ENOMEM);
  AVFrame* out = destination_.get();
  out->format = AV_PIX_FMT_BGRA;
  out->width = width;
  out->height = height;
  out->buf[0] = memory;
  out->data[0] = dst + (size - stride);  // the top row goes last
  out->linesize[0] = -static_cast<int>(stride);

  ret = sws_scale_frame(context_.get(), out, picture);
  av_frame_unref(out);  // drops the buffer reference; the memory stays the caller's
  return ret < 0 ? ret : 0;
}

int FrameConverter::ConvertThroughPadding(const AVFrame* picture, uint8_t* dst, int width, int height,
                                          Orientation orientation) {
  if (!padded_ || padded_->width != width || padded_->height != height) {
    padded_.reset(av_frame_alloc());
    if (!padded_) return AVERROR(ENOMEM);
    padded_->format = AV_PIX_FMT_BGRA;
    padded_->width = width;
    padded_->height = height;
    const int ret = av_frame_get_buffer(padded_.get(), static_cast<int>(kRowGroupBytes));
    if (ret < 0) {
      padded_.reset();
      return ret;
    }
  }
  const int ret = sws_scale_frame(context_.get(), padded_.get(), picture);
  if (ret < 0) return ret;
  const uint8_t* rows = padded_->data[0];
  const ptrdiff_t pitch = padded_->linesize[0];
  if (orientation.upright()) {
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
      std::memcpy(dst + stride * static_cast<size_t>(height - 1 - y), rows + pitch * y, stride);
    }
    return 0;
  }
  // The shown picture's pixel (x, y) comes from the converted one's (sx, sy): mirrored first
  // where asked, then turned back by the quarter turns clockwise.
  const int shown_width = orientation.swaps_sides() ? height : width;
  const int shown_height = orientation.swaps_sides() ? width : height;
  const size_t shown_stride = static_cast<size_t>(shown_width) * 4;
  for (int y = 0; y < shown_height; ++y) {
    uint8_t* out = dst + shown_stride * static_cast<size_t>(shown_height - 1 - y);
    for (int x = 0; x < shown_width; ++x) {
      const int mx = orientation.mirrored ? shown_width - 1 - x : x;
      int sx = mx;
      int sy = y;
      switch (orientation.quarter_turns) {
        case 1:
          sx = y;
          sy = height - 1 - mx;
          break;
        case 2:
          sx = width - 1 - mx;
          sy = height - 1 - y;
          break;
        case 3:
          sx = width - 1 - y;
          sy = mx;
          break;
        default:
          break;
      }
      std::memcpy(out + static_cast<size_t>(x) * 4, rows + pitch * sy + static_cast<ptrdiff_t>(sx) * 4, 4);
    }
  }
  return 0;
}

}  // namespace ffmpeg
