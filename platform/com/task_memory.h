// COM task memory: the allocator that owns media-type format blocks and strings handed across
// interfaces. CoTaskMemFree(nullptr) does nothing.
#pragma once

#include <cstddef>

void* CoTaskMemAlloc(size_t cb);
void* CoTaskMemRealloc(void* pv, size_t cb);
void CoTaskMemFree(void* pv);
