// Turns 32-bit frames as the compressor receives them (bytes B,G,R,A, 4 * width bytes per
// row, no padding, the top row first or last) into pictures in an encoder's pixel format.
//
// Formats with the same memory layout (bgra, bgr0) are copied row by row, planar RGB (gbrp,
// gbrap) is split into its planes by hand, exactly, in blocks the compiler vectorises; every
// other format goes through swscale with the ffmpeg tool's default (bicubic) flags on swscale's
// slice threads, from BT.601 RGB (full range for the yuvj formats, limited for the others).
// For an odd width and a format with half-width chroma, swscale takes pixels in pairs and reads
// one pixel past the end of each row: past the caller's buffer at its last row, and the next
// row's first pixel at the others, so the right-hand chroma column came out of memory that is
// not the picture's, different from one run to the next. Such frames are first copied into rows
// of the importer's own with the last pixel repeated past the end.
//
// Each picture is a buffer of its own with the rows top-down, padded to 64 bytes. The encoder
// may keep a reference to it (frame threads, look-ahead); the importer reuses the buffer for
// the next frame only once nothing else refers to it, and takes another one from its pool
// otherwise. The pool keeps the buffers the encoder gave back (from whichever thread it gave
// them back on), so a stream of frames touches fresh memory only while the number of pictures
// in flight grows; it holds at most as many as were ever in flight at once, and frees them
// when the importer and the encoder are both done with them.
//
// Borrowing: for an encoder that is done with each picture before avcodec_send_frame returns
// (no frame threads, no delay), the formats that would be copied are not: the picture refers
// to the caller's pixels (negative line size for bottom-up rows), and the next import drops it.
// Not thread-safe: one caller at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/filters/ffmpeg/encoder/encoder_status.h"
#include "platform/filters/ffmpeg/ffmpeg_handles.h"

struct AVBufferPool;

namespace ffmpeg {

struct BufferPoolDeleter {
  void operator()(AVBufferPool* pool) const;  // av_buffer_pool_uninit: frees once every buffer is back
};
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;

class FrameImport {
 public:
  // width, height > 0; format is an AVPixelFormat that swscale writes (or bgra / bgr0).
  // borrow: see above. kInvalidArgument for a format swscale cannot write, kOutOfMemory.
  static EncoderStatus Create(int width, int height, bool bottom_up, int format, int threads, bool borrow,
                              std::unique_ptr<FrameImport>* import);
  ~FrameImport();
  FrameImport(const FrameImport&) = delete;
  FrameImport& operator=(const FrameImport&) = delete;

  // Converts the 4 * width * height bytes at pixels (the caller's; read only during the call).
  // *picture is the importer's, valid until the next call; the caller may take references to
  // it (av_frame_ref, avcodec_send_frame). kOutOfMemory, or kEncodeError when swscale fails.
  EncoderStatus Import(const uint8_t* pixels, AVFrame** picture);

 private:
  FrameImport(int width, int height, bool bottom_up, int format, bool borrow);
  // Lays out the planes of one picture in one buffer and makes the pool of such buffers.
  // kInvalidArgument for a format without a layout, kOutOfMemory.
  EncoderStatus MakePool();
  // A frame over height_ rows of stride bytes each from pixels, of the given format, the top
  // row last in memory when bottom_up; the memory stays its owner's. False without memory.
  bool Describe(const uint8_t* pixels, size_t stride, bool bottom_up, int format, AVFrame* frame) const;
  // The caller's rows into stage_, top-down, each with its last pixel repeated to the end.
  void Stage(const uint8_t* pixels);
  EncoderStatus FreshPicture();

  const int width_;
  const int height_;
  const bool bottom_up_;
  const int format_;
  const bool borrow_;
  SwsContextPtr scaler_;  // null for the formats that are copied or split
  FramePtr source_;       // describes the caller's pixels, for swscale or borrowed
  FramePtr picture_;
  BufferPoolPtr pool_;       // the pictures' buffers; null while every picture is borrowed
  std::unique_ptr<uint8_t[]> stage_;  // padded rows for swscale; null unless needed (see above)
  size_t stage_stride_ = 0;
  int linesizes_[4] = {};    // of each plane in a pooled picture, multiples of 64
  size_t offsets_[4] = {};   // of each plane from the start of the buffer (SIZE_MAX: none)
};

}  // namespace ffmpeg
