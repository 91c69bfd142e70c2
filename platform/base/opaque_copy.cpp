// One pass of copy-and-OR over a frame, sixteen bytes at a time where the processor has SSE2
// (every x86-64 processor does), word by word elsewhere and for the ends. A large frame does
// not stay in the cache, so the pass is bound by memory traffic: reading and writing each byte
// once instead of copying first and OR-ing after halves that traffic, and streaming stores
// (see platform/base/stream_copy.h) save the read of each target line.
#include "platform/base/opaque_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/stream_copy.h"

namespace {

void OpaqueWords(BYTE* dst, const BYTE* src, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    uint32_t word;
    std::memcpy(&word, src + 4 * i, sizeof word);
    word |= 0xFF000000u;
    std::memcpy(dst + 4 * i, &word, sizeof word);
  }
}

}  // namespace

void CopyOpaque(BYTE* dst, const BYTE* src, size_t len, size_t room) {
  const bool stream = ShouldStream(len);
  CopyOpaquePart(dst, src, len, room, stream);
  // The sample goes downstream, and may be read on another thread, after this returns.
  if (stream) StreamFence();
}

void CopyOpaquePart(BYTE* dst, const BYTE* src, size_t len, size_t room, bool streamAsked) {
  (void)streamAsked;  // without SSE2 there are no streaming stores
  const size_t words = len / 4;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // A frame too large to stay cached: whole words up to dst's first sixteen-byte boundary,
  // then whole cache lines with streaming stores. A dst off the word grid never reaches such
  // a boundary in whole words and takes the ordinary path.
  const size_t misalign = reinterpret_cast<uintptr_t>(dst) & 15;
  const bool stream = streamAsked && misalign % 4 == 0;
  if (stream) {
    i = std::min(words, ((16 - misalign) & 15) / 4);
    OpaqueWords(dst, src, 0, i);
    for (; i + 16 <= words; i += 16) {
      const BYTE* from = src + 4 * i;
      BYTE* to = dst + 4 * i;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(a, alpha));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), _mm_or_si128(b, alpha));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), _mm_or_si128(c, alpha));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), _mm_or_si128(d, alpha));
    }
  }
  for (; i + 4 <= words; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_or_si128(v, alpha));
  }
#endif
  OpaqueWords(dst, src, i, words);
  // A last, partial word: its bytes are copied and, when it lies inside dst, its alpha set.
  const size_t tail = len % 4;
  if (tail != 0) {
    std::memcpy(dst + 4 * words, src + 4 * words, tail);
    if (4 * words + 3 < room) dst[4 * words + 3] = 0xFF;
  }
}
