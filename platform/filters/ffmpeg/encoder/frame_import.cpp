// Frame import into an encoder's pixel format: row copies, plane splits or swscale, into pooled
// pictures.
#include "platform/filters/ffmpeg/encoder/frame_import.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace ffmpeg {
namespace {

// Plane rows are padded to this many bytes, so conversions that write whole groups of pixels
// stay inside each row.
constexpr int kRowAlignment = 64;

// The offset of a plane the format does not have.
constexpr size_t kNoPlane = SIZE_MAX;

// The caller's pixels belong to the caller; the buffer reference only lets swscale's frame
// interface read them without a copy.
void KeepMemory(void*, uint8_t*) {}

bool CopiedFormat(int format) { return format == AV_PIX_FMT_BGRA || format == AV_PIX_FMT_BGR0; }

// Planar RGB is split out by hand: swscale rounds the alpha of gbrap (some values come out one
// off), and the codecs that take planar RGB are lossless.
bool SplitFormat(int format) { return format == AV_PIX_FMT_GBRP || format == AV_PIX_FMT_GBRAP; }

// Pixels are split in blocks of this many. A loop of a fixed count over pointers that cannot
// overlap is one the compiler vectorises at the library's optimisation level (-O2 takes only
// such loops), 16 pixels to an SSE2 step: a 1920x1080 frame splits some fifteen times faster
// than pixel by pixel. The last width % kSplitBlock pixels of a row go one at a time.
constexpr int kSplitBlock = 32;

// kSplitBlock pixels of B,G,R,A bytes into the G, B, R and A planes.
inline void SplitBlock(const uint8_t* __restrict p, uint8_t* __restrict g, uint8_t* __restrict b,
                       uint8_t* __restrict r, uint8_t* __restrict a) {
  for (int x = 0; x < kSplitBlock; ++x) {
    g[x] = p[4 * x + 1];
    b[x] = p[4 * x];
    r[x] = p[4 * x + 2];
    a[x] = p[4 * x + 3];
  }
}

// One row of B,G,R,A pixels into the G, B, R (and A) planes. Without an alpha plane the alpha
// bytes still go somewhere, into a block on the stack: taking all four bytes of each pixel
// keeps the loads a pattern the vectoriser handles; skipping one it refuses.
void SplitRow(const uint8_t* row, int width, uint8_t* const planes[4], bool alpha) {
  uint8_t discarded[kSplitBlock];
  int x = 0;
  for (; x + kSplitBlock <= width; x += kSplitBlock) {
    SplitBlock(row + 4 * x, planes[0] + x, planes[1] + x, planes[2] + x, alpha ? planes[3] + x : discarded);
  }
  for (; x < width; ++x) {
    const uint8_t* p = row + 4 * x;
    planes[0][x] = p[1];
    planes[1][x] = p[0];
    planes[2][x] = p[2];
    if (alpha) planes[3][x] = p[3];
  }
}

}  // namespace

void BufferPoolDeleter::operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }

FrameImport::FrameImport(int width, int height, bool bottom_up, int format, bool borrow)
    : width_(width), height_(height), bottom_up_(bottom_up), format_(format), borrow_(borrow) {}

FrameImport::~FrameImport() = default;

EncoderStatus FrameImport::Create(int width, int height, bool bottom_up, int format, int threads, bool borrow,
                                  std::unique_ptr<FrameImport>* import) {
  import->reset();
  if (width <= 0 || height <= 0) return EncoderStatus::kInvalidArgument;
  std::unique_ptr<FrameImport> made(new (std::nothrow) FrameImport(width, height, bottom_up, format, borrow));
  if (!made) return EncoderStatus::kOutOfMemory;
  made->source_.reset(av_frame_alloc());
  made->picture_.reset(av_frame_alloc());
  if (!made->source_ || !made->picture_) return EncoderStatus::kOutOfMemory;
  // A borrowed picture needs no buffer of its own.
  if (!(borrow && CopiedFormat(format))) {
    const EncoderStatus pooled = made->MakePool();
    if (pooled != EncoderStatus::kOk) return pooled;
  }
  if (!CopiedFormat(format) && !SplitFormat(format)) {
    if (!sws_isSupportedOutput(static_cast<AVPixelFormat>(format))) return EncoderStatus::kInvalidArgument;
    SwsContextPtr scaler(sws_alloc_context());
    if (!scaler) return EncoderStatus::kOutOfMemory;
    SwsContext* c = scaler.get();
    av_opt_set_int(c, "srcw", width, 0);
    av_opt_set_int(c, "srch", height, 0);
    av_opt_set_int(c, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(c, "dstw", width, 0);
    av_opt_set_int(c, "dsth", height, 0);
    av_opt_set_int(c, "dst_format", format, 0);
    av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(c, "threads", threads > 0 ? threads : 1, 0);
    const int ret = sws_init_context(c, nullptr, nullptr);
    if (ret == AVERROR(ENOMEM)) return EncoderStatus::kOutOfMemory;
    if (ret < 0) return EncoderStatus::kInvalidArgument;
    made->scaler_ = std::move(scaler);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (width % 2 != 0 && desc && desc->log2_chroma_w > 0) {
      made->stage_stride_ = FFALIGN(static_cast<size_t>(width) * 4 + 4, kRowAlignment);
      made->stage_.reset(new (std::nothrow) uint8_t[made->stage_stride_ * static_cast<size_t>(height)]);
      if (!made->stage_) return EncoderStatus::kOutOfMemory;
    }
  }
  *import = std::move(made);
  return EncoderStatus::kOk;
}

EncoderStatus FrameImport::MakePool() {
  const AVPixelFormat format = static_cast<AVPixelFormat>(format_);
  if (av_image_fill_linesizes(linesizes_, format, width_) < 0) return EncoderStatus::kInvalidArgument;
  ptrdiff_t linesizes[4] = {};
  for (int i = 0; i < 4; ++i) {
    linesizes_[i] = FFALIGN(linesizes_[i], kRowAlignment);
    linesizes[i] = linesizes_[i];
  }
  size_t sizes[4] = {};
  if (av_image_fill_plane_sizes(sizes, format, height_, linesizes) < 0) return EncoderStatus::kInvalidArgument;
  size_t total = 0;
  for (int i = 0; i < 4; ++i) {
    offsets_[i] = sizes[i] > 0 ? total : kNoPlane;
    total += sizes[i];
  }
  // Room past the last row for conversions and encoders that read or write a whole group of
  // pixels at its end.
  pool_.reset(av_buffer_pool_init(total + kRowAlignment, av_buffer_alloc));
  return pool_ ? EncoderStatus::kOk : EncoderStatus::kOutOfMemory;
}

EncoderStatus FrameImport::FreshPicture() {
  AVFrame* picture = picture_.get();
  if (picture->buf[0] && av_frame_is_writable(picture)) return EncoderStatus::kOk;
  av_frame_unref(picture);  // the encoder keeps the old buffer as long as it needs it
  AVBufferRef* buffer = av_buffer_pool_get(pool_.get());
  if (!buffer) return EncoderStatus::kOutOfMemory;
  picture->buf[0] = buffer;
  picture->format = format_;
  picture->width = width_;
  picture->height = height_;
  for (int i = 0; i < 4; ++i) {
    picture->data[i] = offsets_[i] != kNoPlane ? buffer->data + offsets_[i] : nullptr;
    picture->linesize[i] = linesizes_[i];
  }
  return EncoderStatus::kOk;
}

bool FrameImport::Describe(const uint8_t* pixels, size_t stride, bool bottom_up, int format, AVFrame* frame) const {
  const size_t size = stride * static_cast<size_t>(height_);
  AVBufferRef* memory =
      av_buffer_create(const_cast<uint8_t*>(pixels), static_cast<int>(size), KeepMemory, nullptr, AV_BUFFER_FLAG_READONLY);
  if (!memory) return false;
  av_frame_unref(frame);
  frame->format = format;
  frame->width = width_;
  frame->height = height_;
  frame->buf[0] = memory;
  // The first row of the picture (its top) lies last in memory when the frame is bottom-up.
  frame->data[0] = const_cast<uint8_t*>(bottom_up ? pixels + (size - stride) : pixels);
  frame->linesize[0] = bottom_up ? -static_cast<int>(stride) : static_cast<int>(stride);
  return true;
}

void FrameImport::Stage(const uint8_t* pixels) {
  const size_t stride = static_cast<size_t>(width_) * 4;
  const size_t size = stride * static_cast<size_t>(height_);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* from = bottom_up_ ? pixels + (size - stride) - stride * static_cast<size_t>(y) : pixels + stride * y;
    uint8_t* to = stage_.get() + stage_stride_ * static_cast<size_t>(y);
    std::memcpy(to, from, stride);
    for (size_t x = stride; x + 4 <= stage_stride_; x += 4) std::memcpy(to + x, from + stride - 4, 4);
  }
}

EncoderStatus FrameImport::Import(const uint8_t* pixels, AVFrame** picture) {
  *picture = nullptr;
  if (borrow_ && CopiedFormat(format_)) {
    const size_t stride = static_cast<size_t>(width_) * 4;
    if (!Describe(pixels, stride, bottom_up_, format_, source_.get())) return EncoderStatus::kOutOfMemory;
    *picture = source_.get();
    return EncoderStatus::kOk;
  }
  EncoderStatus status = FreshPicture();
  if (status != EncoderStatus::kOk) return status;
  AVFrame* out = picture_.get();
  const size_t stride = static_cast<size_t>(width_) * 4;
  const size_t size = stride * static_cast<size_t>(height_);
  const uint8_t* top = bottom_up_ ? pixels + (size - stride) : pixels;
  const ptrdiff_t step = bottom_up_ ? -static_cast<ptrdiff_t>(stride) : static_cast<ptrdiff_t>(stride);

  if (CopiedFormat(format_)) {
    for (int y = 0; y < height_; ++y) {
      std::memcpy(out->data[0] + static_cast<ptrdiff_t>(out->linesize[0]) * y, top + step * y, stride);
    }
    *picture = out;
    return EncoderStatus::kOk;
  }
  if (SplitFormat(format_)) {
    const bool alpha = format_ == AV_PIX_FMT_GBRAP;
    for (int y = 0; y < height_; ++y) {
      uint8_t* const planes[4] = {out->data[0] + static_cast<ptrdiff_t>(out->linesize[0]) * y,
                                  out->data[1] + static_cast<ptrdiff_t>(out->linesize[1]) * y,
                                  out->data[2] + static_cast<ptrdiff_t>(out->linesize[2]) * y,
                                  alpha ? out->data[3] + static_cast<ptrdiff_t>(out->linesize[3]) * y : nullptr};
      SplitRow(top + step * y, width_, planes, alpha);
    }
    *picture = out;
    return EncoderStatus::kOk;
  }

  AVFrame* in = source_.get();
  if (stage_) Stage(pixels);
  const bool described = stage_ ? Describe(stage_.get(), stage_stride_, false, AV_PIX_FMT_BGRA, in)
                                : Describe(pixels, stride, bottom_up_, AV_PIX_FMT_BGRA, in);
  if (!described) return EncoderStatus::kOutOfMemory;
  const int ret = sws_scale_frame(scaler_.get(), out, in);
  av_frame_unref(in);  // drops the buffer reference; the pixels stay the caller's
  if (ret < 0) return ret == AVERROR(ENOMEM) ? EncoderStatus::kOutOfMemory : EncoderStatus::kEncodeError;
  *picture = out;
  return EncoderStatus::kOk;
}

}  // namespace ffmpeg
