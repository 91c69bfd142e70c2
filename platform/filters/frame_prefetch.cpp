// FramePrefetch: the worker thread and the hand-over of prefetched frames.
#include "platform/filters/frame_prefetch.h"

#include <cstring>
#include <new>
#include <system_error>

FramePrefetch::FramePrefetch(ffmpeg::MovieDecoder* decoder) : m_decoder(decoder) {
  m_frame.reset(new (std::nothrow) uint8_t[decoder->frame_size()]);
  if (!m_frame) return;
  try {
    m_worker = std::thread(&FramePrefetch::WorkerLoop, this);
  } catch (const std::system_error&) {
    m_frame.reset();
  }
}

FramePrefetch::~FramePrefetch() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_exit = true;
  }
  m_changed.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

void FramePrefetch::WaitIdle(std::unique_lock<std::mutex>& lock) {
  m_changed.wait(lock, [this] { return m_requested < 0; });
}

ffmpeg::DecoderStatus FramePrefetch::Take(int64_t n, uint8_t* dst, size_t dst_size) {
  std::unique_lock<std::mutex> lock(m_lock);
  WaitIdle(lock);
  ffmpeg::DecoderStatus status;
  if (m_ready == n && n >= 0 && dst != nullptr && dst_size >= m_decoder->frame_size()) {
    std::memcpy(dst, m_frame.get(), m_decoder->frame_size());
    status = ffmpeg::DecoderStatus::kOk;
  } else {
    status = m_decoder->DecodeFrame(n, dst, dst_size);
  }
  m_ready = -1;
  // Only a caller that reads in order gets the next frame decoded ahead: after a jump the next
  // request is as likely to be another jump, and decoding ahead would only delay it.
  const bool inOrder = n == m_taken + 1;
  m_taken = status == ffmpeg::DecoderStatus::kOk ? n : -2;
  if (inOrder && status == ffmpeg::DecoderStatus::kOk && m_frame && n + 1 < m_decoder->frame_count()) {
    m_requested = n + 1;
    lock.unlock();
    m_changed.notify_all();
  }
  return status;
}

void FramePrefetch::WorkerLoop() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_changed.wait(lock, [this] { return m_exit || m_requested >= 0; });
    if (m_exit) return;
    const int64_t n = m_requested;
    lock.unlock();
    const ffmpeg::DecoderStatus status = m_decoder->DecodeFrame(n, m_frame.get(), m_decoder->frame_size());
    lock.lock();
    m_ready = status == ffmpeg::DecoderStatus::kOk ? n : -1;
    m_requested = -1;
    m_changed.notify_all();
  }
}
