// PicturePool: the buffers a movie decoder's codec contexts decode their pictures into, one pool
// for all of them instead of libavcodec's own pool per context.
//
// libavcodec's default buffers come from a pool of the context that asked, and every frame
// thread is a context of its own: each thread keeps as many buffers as it ever had in use at
// once, and a second decoding position keeps its own set again. At 1920x1080 with 15 frame
// threads per position that came to about 40 pictures of 3 MB for two positions. One pool shared
// by all of them holds only as many as are in use at once across the whole decoder, and a
// buffer a flushed position gives back serves the other.
//
// Each plane's buffer is a mapping of its own, given back to the system when the buffer is freed
// (with the pool, once no picture holds it): a reader closed or a decoding position let go gives
// its pictures' memory back, where buffers from the C heap stayed resident in the frame threads'
// arenas (a 1080p reader held 330 MB after closing, and 200 MB so).
//
// The buffers are laid out as the default ones are (each plane padded and aligned as the codec
// asks through avcodec_align_dimensions2), so every decoder that takes the default buffers takes
// these. A buffer given out holds the pool's planes alive: it may outlive the PicturePool and the
// contexts (a kept picture), and is freed when its last reference goes.
//
// Threads: GetBuffer is called on libavcodec's frame threads, several at once (the contexts are
// opened with thread-safe callbacks); mutex_ guards the layout and the plane pools, and taking a
// buffer from a plane pool is thread-safe in libavutil. Made and destroyed by the decoder's
// caller, which closes every context that uses the pool before the pool goes.
#pragma once

#include <mutex>

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;

namespace ffmpeg {

class PicturePool {
 public:
  PicturePool() = default;
  ~PicturePool();
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;

  // A get_buffer2 for context: fills frame's buffers, data and line sizes for its format and
  // size (set by libavcodec). Pictures of another format, size or codec than the last replace
  // the pool's layout; buffers given out before stay valid. An AVERROR on failure (memory, a
  // format without planes).
  int GetBuffer(AVCodecContext* context, AVFrame* frame);

 private:
  // Makes the plane pools for frame's format and size under context's alignment; mutex_ held.
  int Layout(AVCodecContext* context, const AVFrame* frame);
  void Release();  // mutex_ held, or the pool's last moment

  std::mutex mutex_;
  int codec_id_ = -1;  // the layout below is for pictures of this codec, format and size
  int format_ = -1;
  int width_ = 0;
  int height_ = 0;
  int linesize_[4] = {};
  AVBufferPool* planes_[4] = {};  // one per plane the format has, the rest null
};

}  // namespace ffmpeg
