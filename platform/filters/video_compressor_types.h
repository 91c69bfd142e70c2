// The media types of the compressor filters: reading the uncompressed 32-bit frames their
// input pins take, and making the compressed type their output pins offer.
//
// Input: MEDIATYPE_Video, MEDIASUBTYPE_RGB32 (alpha ignored) or MEDIASUBTYPE_ARGB32 (alpha
// kept where the codec can), FORMAT_VideoInfo with a block of at least a VIDEOINFOHEADER,
// 32 bits per pixel, BI_RGB, biWidth > 0, biHeight not 0 (negative: top-down rows; positive:
// bottom-up), biSizeImage 0 or 4 * width * height, AvgTimePerFrame > 0.
//
// Output: MEDIATYPE_Video, the codec's four-character-code subtype, FORMAT_VideoInfo with a
// VIDEOINFOHEADER followed by the codec's extradata (biSize 40 plus its length), biWidth and
// biHeight the frame's (positive), 1 plane, the codec's bits per pixel, biCompression the
// four-character code, biSizeImage the largest packet, the input's AvgTimePerFrame, empty
// rectangles; variable-size samples, temporal compression for inter-frame codecs.
#pragma once

#include <cstddef>

#include "platform/filters/ffmpeg/encoder/video_encoder.h"
#include "platform/media/media_type.h"

struct UncompressedFormat {
  LONG width = 0;
  LONG height = 0;  // positive
  bool bottomUp = false;
  bool alpha = false;  // ARGB32
  REFERENCE_TIME avgTimePerFrame = 0;
  size_t frameSize = 0;  // 4 * width * height
};

// S_OK with *format filled when the type is one described above; VFW_E_TYPE_NOT_ACCEPTED
// otherwise (format is then left as it was).
HRESULT ReadUncompressedType(const AM_MEDIA_TYPE& type, UncompressedFormat* format);

// The output type for frames from `input` coded by `encoder`, into *type (replaced). S_OK or
// E_OUTOFMEMORY.
HRESULT MakeCompressedType(const ffmpeg::VideoEncoder& encoder, const UncompressedFormat& input, CMediaType* type);
