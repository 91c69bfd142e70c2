// One pool of picture buffers for all of a decoder's codec contexts and their frame threads.
#include "platform/filters/ffmpeg/decoder/picture_pool.h"

#include <sys/mman.h>

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
}

namespace ffmpeg {
namespace {

// Bytes past each plane, as the default buffers have them: 16 for decoders that read a little
// beyond the last row, and room for the widest line alignment a build of libavcodec asks for.
constexpr size_t kPlanePadding = 16 + 64 - 1;

void Unmap(void* size, uint8_t* data) { munmap(data, reinterpret_cast<uintptr_t>(size)); }

// A plane's buffer in pages of its own, instead of from the C heap. The heap takes buffers this
// large from the arena of the thread that asks, and frame threads each have one: a buffer let go
// stayed resident in its arena, of no use to the other threads' requests, so the heap held more
// than the pool. Fresh pages read as zero, as cleared buffers do, and are not resident until the
// decoder writes them. Null when out of memory.
AVBufferRef* MappedPlane(size_t size) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return nullptr;
  AVBufferRef* buffer =
      av_buffer_create(static_cast<uint8_t*>(data), size, Unmap, reinterpret_cast<void*>(uintptr_t{size}), 0);
  if (!buffer) munmap(data, size);
  return buffer;
}

}  // namespace

PicturePool::~PicturePool() { Release(); }

void PicturePool::Release() {
  for (AVBufferPool*& plane : planes_) av_buffer_pool_uninit(&plane);
  codec_id_ = -1;
}

int PicturePool::Layout(AVCodecContext* context, const AVFrame* frame) {
  Release();
  const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
  int w = frame->width;
  int h = frame->height;
  int align[AV_NUM_DATA_POINTERS];
  avcodec_align_dimensions2(context, &w, &h, align);
  // Widen the picture until every plane's lines fall on the alignment, never aligning one plane
  // alone: decoders rely on the planes' line sizes keeping their ratios (4:2:2 chroma is half).
  int linesize[4];
  for (;;) {
    const int ret = av_image_fill_linesizes(linesize, format, w);
    if (ret < 0) return ret;
    bool unaligned = false;
    for (int i = 0; i < 4; ++i) unaligned |= align[i] > 0 && linesize[i] % align[i] != 0;
    if (!unaligned) break;
    w += w & ~(w - 1);
  }
  ptrdiff_t lines[4];
  for (int i = 0; i < 4; ++i) lines[i] = linesize[i];
  size_t sizes[4];
  const int ret = av_image_fill_plane_sizes(sizes, format, h, lines);
  if (ret < 0) return ret;
  for (int i = 0; i < 4; ++i) {
    linesize_[i] = linesize[i];
    if (sizes[i] == 0) continue;
    if (sizes[i] > static_cast<size_t>(INT_MAX) - kPlanePadding) return AVERROR(EINVAL);
    planes_[i] = av_buffer_pool_init(sizes[i] + kPlanePadding, MappedPlane);
    if (!planes_[i]) {
      Release();
      return AVERROR(ENOMEM);
    }
  }
  codec_id_ = context->codec_id;
  format_ = frame->format;
  width_ = frame->width;
  height_ = frame->height;
  return 0;
}

int PicturePool::GetBuffer(AVCodecContext* context, AVFrame* frame) {
  if (context->codec_type != AVMEDIA_TYPE_VIDEO || context->hw_frames_ctx || frame->width <= 0 ||
      frame->height <= 0)
    return avcodec_default_get_buffer2(context, frame, 0);
  std::lock_guard<std::mutex> lock(mutex_);
  if (codec_id_ != context->codec_id || format_ != frame->format || width_ != frame->width ||
      height_ != frame->height) {
    const int ret = Layout(context, frame);
    if (ret < 0) return ret;
  }
  int i = 0;
  for (; i < 4 && planes_[i]; ++i) {
    frame->linesize[i] = linesize_[i];
    frame->buf[i] = av_buffer_pool_get(planes_[i]);
    if (!frame->buf[i]) {
      for (int j = 0; j < i; ++j) av_buffer_unref(&frame->buf[j]);
      return AVERROR(ENOMEM);
    }
    frame->data[i] = frame->buf[i]->data;
  }
  for (; i < AV_NUM_DATA_POINTERS; ++i) {
    frame->data[i] = nullptr;
    frame->linesize[i] = 0;
  }
  frame->extended_data = frame->data;
  return 0;
}

}  // namespace ffmpeg
