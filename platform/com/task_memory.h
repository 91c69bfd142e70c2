// COM task memory: the allocator that owns media-type format blocks and strings handed across
// interfaces. CoTaskMemAlloc(0) gives a distinct block; CoTaskMemRealloc(p, 0) frees p and
// answers null; CoTaskMemFree(nullptr) does nothing. Null means out of memory.
#pragma once

#include <cstddef>

void* CoTaskMemAlloc(size_t cb);
void* CoTaskMemRealloc(void* pv, size_t cb);
void CoTaskMemFree(void* pv);
