// COM task memory: the allocator that owns media-type format blocks and strings handed across
// interfaces. CoTaskMemAlloc(0) gives a distinct block; CoTaskMemRealloc(p, 0) frees p and
// answers null; CoTaskMemFree(nullptr) does nothing. Null means out of memory. It is the C
// heap, whose per-thread arenas let threads of different graphs allocate at once; the blocks
// are media types and strings, copied when pins connect or a type is asked for, and a sample
// buffer never comes from here (allocators own their own blocks).
#pragma once

#include <cstddef>

void* CoTaskMemAlloc(size_t cb);
void* CoTaskMemRealloc(void* pv, size_t cb);
void CoTaskMemFree(void* pv);
