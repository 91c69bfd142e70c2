// One pass of copy-and-OR over a frame, sixteen bytes at a time where the processor has SSE2
// (every x86-64 processor does), word by word elsewhere and for the tail. A frame is too large
// for the cache, so the pass is bound by memory traffic; reading and writing each byte once
// instead of copying first and OR-ing after halves that traffic.
#include "reader/opaque_copy.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void CopyOpaque(BYTE* dst, const BYTE* src, size_t len, size_t room) {
  const size_t words = len / 4;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= words; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_or_si128(v, alpha));
  }
#endif
  for (; i < words; ++i) {
    uint32_t word;
    std::memcpy(&word, src + 4 * i, sizeof word);
    word |= 0xFF000000u;
    std::memcpy(dst + 4 * i, &word, sizeof word);
  }
  // A last, partial word: its bytes are copied and, when it lies inside dst, its alpha set.
  const size_t tail = len % 4;
  if (tail != 0) {
    std::memcpy(dst + 4 * words, src + 4 * words, tail);
    if (4 * words + 3 < room) dst[4 * words + 3] = 0xFF;
  }
}
