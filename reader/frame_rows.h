// Copying a grabbed frame into a Java pixel array, top row first.
#pragma once

#include <jni.h>

#include "platform/com/types.h"

// Copies a 32-bit frame of width x |height| pixels, rows packed without gaps, into pixels
// (width x |height| elements). A positive height means the frame's rows are bottom-up, so they
// go to the array last row first, one block copy per row; a negative height means top-down
// rows, which go in order. width must be positive; a height of 0 copies nothing. A large frame
// is copied in bands by the calling thread's copy helpers (copy_bands.h); it is all written when
// this returns.
void CopyFrameRows(const BYTE* frame, LONG width, LONG height, jint* pixels);
