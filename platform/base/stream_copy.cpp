// Streaming copies: sixteen-byte loads and non-temporal stores, four to a cache line, on a
// target aligned to sixteen bytes; memcpy for the ends and where SSE2 is missing.
#include "platform/base/stream_copy.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Measured on chains of copies, each step reading the last one's target: at 8 MB (a 1080p
// frame) streaming pays, at 3.7 MB it is even, and at 1.2 MB the blocks stay cached between
// the steps and ordinary stores win clearly. The cache size a processor reports is no guide
// inside a virtual machine (it may be the whole host's), so the line is fixed.
constexpr size_t kStreamThreshold = size_t{4} << 20;

// Not fenced.
void StreamCopyUnfenced(void* dst, const void* src, size_t bytes) {
  auto* to = static_cast<unsigned char*>(dst);
  const auto* from = static_cast<const unsigned char*>(src);
#if defined(__SSE2__)
  const size_t head = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
  if (bytes >= head + 64) {
    std::memcpy(to, from, head);
    to += head;
    from += head;
    bytes -= head;
    for (; bytes >= 64; bytes -= 64, to += 64, from += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
    }
  }
#endif
  if (bytes > 0) std::memcpy(to, from, bytes);
}

}  // namespace

bool ShouldStream(size_t bytes) {
#if defined(__SSE2__)
  return bytes >= kStreamThreshold;
#else
  (void)bytes;
  return false;
#endif
}

void StreamFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

void CopyBlockPart(void* dst, const void* src, size_t bytes, bool stream) {
  if (stream) {
    StreamCopyUnfenced(dst, src, bytes);
  } else if (bytes > 0) {
    std::memcpy(dst, src, bytes);
  }
}

void CopyBlock(void* dst, const void* src, size_t bytes) {
  if (ShouldStream(bytes)) {
    StreamCopyUnfenced(dst, src, bytes);
    StreamFence();
  } else if (bytes > 0) {
    std::memcpy(dst, src, bytes);
  }
}
