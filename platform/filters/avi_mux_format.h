// What the AVI multiplexer's input takes, read from a media type into the AVI writer's terms.
//
// Uncompressed: MEDIATYPE_Video, MEDIASUBTYPE_RGB32 or MEDIASUBTYPE_ARGB32, FORMAT_VideoInfo
// with a block of at least a VIDEOINFOHEADER; 32 bits, BI_RGB, width > 0, height non-zero
// (negative: top-down, positive: bottom-up); biSizeImage 0 or 4 x width x |height|, which must
// fit a sample (at most 2^31 - 1 bytes).
// Compressed: MEDIATYPE_Video, a four-character-code subtype whose code libavformat's RIFF
// tables know, FORMAT_VideoInfo; biCompression the same code, width and height > 0, a bit
// count of at most 64 (0 is taken as 24); the codec's extradata is the biSize - 40 bytes that
// follow the VIDEOINFOHEADER, and must lie within the block.
// Both: AvgTimePerFrame > 0.
#pragma once

#include "platform/com/hresult.h"
#include "platform/filters/ffmpeg/avi_writer.h"
#include "platform/media/media_types.h"

// S_OK and *format filled (format may be null to only check), or VFW_E_TYPE_NOT_ACCEPTED.
HRESULT AviFormatFromMediaType(const AM_MEDIA_TYPE& type, ffmpeg::AviVideoFormat* format);
