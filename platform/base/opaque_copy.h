// The copy that makes pixels opaque, done as one pass over the frame: the ARGB32 transform's
// per-sample work when alpha is not kept, and the push source's copy of an RGB32 frame.
#pragma once

#include <cstddef>

#include "platform/com/types.h"

// Writes what copying len bytes from src to dst and then setting the alpha byte (the fourth
// byte) of each of the first ceil(len / 4) 32-bit words of dst to 0xFF would write, but reads
// and writes each byte once. room is dst's size: an alpha byte at or past it is not written
// (len itself must not exceed room). The buffers must not overlap.
void CopyOpaque(BYTE* dst, const BYTE* src, size_t len, size_t room);

// One part of a larger copy (copy_bands.h), whose whole size decided `stream`: writes what
// CopyOpaque would, with streaming stores when `stream`, and does not fence. The thread that ran
// it fences (StreamFence) before it reports the part done.
void CopyOpaquePart(BYTE* dst, const BYTE* src, size_t len, size_t room, bool stream);
