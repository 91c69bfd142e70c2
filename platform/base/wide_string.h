// Small helpers for the NUL-terminated UTF-16 names the base classes keep (filter and pin
// names). Null is treated as the empty string.
#pragma once

#include <cstring>
#include <new>
#include <string>

#include "platform/com/types.h"

inline size_t WideLength(LPCWSTR s) { return s ? std::char_traits<WCHAR>::length(s) : 0; }

inline bool WideEqual(LPCWSTR a, LPCWSTR b) {
  size_t n = WideLength(a);
  return n == WideLength(b) && (n == 0 || std::char_traits<WCHAR>::compare(a, b, n) == 0);
}

// A copy on the heap (new[]), to be freed with delete[]; null when memory runs out.
inline LPWSTR WideDuplicate(LPCWSTR s) {
  size_t n = WideLength(s);
  LPWSTR copy = new (std::nothrow) WCHAR[n + 1];
  if (copy == nullptr) return nullptr;
  if (n != 0) std::memcpy(copy, s, n * sizeof(WCHAR));
  copy[n] = 0;
  return copy;
}

// Copies s into a fixed array of capacity units, truncating and always terminating.
inline void WideCopyTruncated(WCHAR* target, size_t capacity, LPCWSTR s) {
  size_t n = WideLength(s);
  if (n >= capacity) n = capacity - 1;
  if (n != 0) std::memcpy(target, s, n * sizeof(WCHAR));
  target[n] = 0;
}
