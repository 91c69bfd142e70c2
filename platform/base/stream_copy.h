// Copies of blocks too large for the caches, such as whole video frames. Such a copy is bound
// by memory traffic, and an ordinary store first reads each target cache line it fills; a
// streaming (non-temporal) store writes whole lines straight to memory without that read, so
// the copy moves a third fewer bytes. A block small enough to stay in the cache for whoever
// reads it next is better copied the ordinary way, so the streaming path is kept for blocks
// of several MiB.
//
// Streaming stores are weakly ordered: a thread that made them fences (StreamFence) before it
// hands the target to another thread. CopyBlock does so itself.
//
// Where the target is read again at once, the plain copy may still win: what it leaves in the
// cache speeds the next reader. Measure before choosing.
#pragma once

#include <cstddef>

// Whether a job that writes `bytes` bytes in all should use streaming stores: from 4 MiB on,
// where several blocks of that size in use at once along a pipeline no longer stay cached.
// Always false where the processor has no streaming stores.
bool ShouldStream(size_t bytes);

// Orders every streaming store this thread has made before its later stores, so a thread
// that is handed the data afterwards (through a lock, an event or an atomic) sees all of it.
void StreamFence();

// Copies bytes bytes from src to dst, as memcpy does (the buffers must not overlap). When
// ShouldStream(bytes), whole 64-byte runs from dst's first sixteen-byte boundary on are
// written with streaming stores and fenced; the bytes before that boundary and after the
// last whole run, and every smaller block, go through memcpy.
void CopyBlock(void* dst, const void* src, size_t bytes);

// One part of a larger copy (copy_bands.h), whose whole size decided `stream`: copies as
// CopyBlock does, with streaming stores when `stream` and the part is long enough to hold a
// whole aligned 64-byte run, and does not fence. The thread that ran it fences
// (StreamFence) before it reports the part done.
void CopyBlockPart(void* dst, const void* src, size_t bytes, bool stream);
