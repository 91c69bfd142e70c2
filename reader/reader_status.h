// The statuses the reader answers for the cases the graph itself never reports: a filter
// without the pin to connect, a grab on an object that is not ready, and pixel arrays that
// cannot take a frame. All negative, all with names in the status table, so Java's message
// says what went wrong.
#pragma once

#include "platform/com/hresult.h"

// A filter of the reader chain has no pin of the direction the connection needs.
inline constexpr HRESULT kNoPinOfDirection = VFW_E_NOT_FOUND;
// nativeGrabPixels on an object whose nativeInit did not complete (or after nativeRelease).
inline constexpr HRESULT kReaderNotReady = VFW_E_WRONG_STATE;
// nativeGrabPixels without a pixel array.
inline constexpr HRESULT kNoPixelArray = E_POINTER;
// A pixel array shorter than width x height.
inline constexpr HRESULT kPixelArrayTooShort = E_INVALIDARG;
// The grabber's connected type does not describe a frame that can be copied (a short
// format block, no width, no height, or more bytes than a frame may have).
inline constexpr HRESULT kFrameFormatUnusable = VFW_E_INVALIDMEDIATYPE;
