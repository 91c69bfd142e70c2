// COM task memory on the C heap. Any thread may allocate and any thread may free.
#include "platform/com/task_memory.h"

#include <cstdlib>

void* CoTaskMemAlloc(size_t cb) {
  // A zero-byte request still yields a distinct block, so a caller can tell it from a failure.
  return std::malloc(cb == 0 ? 1 : cb);
}

void* CoTaskMemRealloc(void* pv, size_t cb) {
  if (pv != nullptr && cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb == 0 ? 1 : cb);
}

void CoTaskMemFree(void* pv) { std::free(pv); }
