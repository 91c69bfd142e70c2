// Mapping a buffer's pages ahead of the writes to them.
#include "platform/base/populate_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

// Linux 5.14 and later; older headers do not name it, older kernels answer EINVAL.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace populate_pages {

void ForWriting(void* data, size_t bytes) {
  static const long page = sysconf(_SC_PAGESIZE);
  if (!data || page <= 0) return;
  const auto size = static_cast<uintptr_t>(page);
  const auto start = reinterpret_cast<uintptr_t>(data);
  if (bytes > UINTPTR_MAX - start) return;
  const uintptr_t first = (start + size - 1) / size * size;
  const uintptr_t end = (start + bytes) / size * size;
  if (end <= first) return;
  // A failure leaves the pages to be faulted in as they are written.
  madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

}  // namespace populate_pages
