// FramePrefetch: decodes, on a worker thread of its own, the frame after the one just taken, so
// that a caller who reads frames in order finds each one decoded while it was busy with the
// previous one.
//
// Take(n) hands over frame n: the prefetched copy when the worker decoded exactly that frame,
// otherwise a direct decode (after waiting for the worker to finish, since the decoder serves
// one thread at a time); then, when n follows the frame taken before it, it sets the worker on
// frame n + 1. What lands in the caller's
// buffer is byte for byte what MovieDecoder::DecodeFrame(n) gives; only its timing changes.
//
// Threads and locks: Take and Wait run on one caller thread at a time (the source's streaming
// thread, or an application thread while that thread is stopped). m_lock guards the request
// and the result; the worker holds it only to read its request and publish its result, never
// while decoding. The decoder is used by the worker while a request is outstanding and by the
// caller only when none is, so it is never used by two threads at once. When the worker
// thread or its buffer cannot be had, Take simply decodes directly.
//
// Ownership: the decoder is borrowed and must outlive this object; the destructor stops and
// joins the worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/filters/ffmpeg/movie_decoder.h"

class FramePrefetch {
 public:
  explicit FramePrefetch(ffmpeg::MovieDecoder* decoder);
  ~FramePrefetch();
  FramePrefetch(const FramePrefetch&) = delete;
  FramePrefetch& operator=(const FramePrefetch&) = delete;

  // Frame n into dst (dst_size bytes), with DecodeFrame's statuses; then decoding of frame
  // n + 1 begins in the background when the movie has one.
  ffmpeg::DecoderStatus Take(int64_t n, uint8_t* dst, size_t dst_size);

 private:
  void WorkerLoop();
  // Waits until no request is outstanding. lock holds m_lock.
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  ffmpeg::MovieDecoder* const m_decoder;
  std::unique_ptr<uint8_t[]> m_frame;  // the prefetched frame; null when none could be had
  std::mutex m_lock;
  std::condition_variable m_changed;
  int64_t m_requested = -1;  // guarded by m_lock: the frame the worker is to decode, -1 for none
  int64_t m_ready = -1;      // guarded by m_lock: the frame m_frame holds, -1 for none
  int64_t m_taken = -1;      // guarded by m_lock: the frame Take handed over last
  bool m_exit = false;       // guarded by m_lock
  std::thread m_worker;      // not joinable when it could not be started
};
