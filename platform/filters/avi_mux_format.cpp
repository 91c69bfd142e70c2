// Reading the multiplexer's input type.
#include "platform/filters/avi_mux_format.h"

#include <climits>
#include <cstring>

#include "platform/media/media_guids.h"

namespace {

constexpr DWORD kBitmapHeaderBytes = sizeof(BITMAPINFOHEADER);

HRESULT ReadRaw(const VIDEOINFOHEADER& vih, ffmpeg::AviVideoFormat* format) {
  const BITMAPINFOHEADER& bmi = vih.bmiHeader;
  if (bmi.biBitCount != 32 || bmi.biCompression != BI_RGB || bmi.biWidth <= 0 || bmi.biHeight == 0 ||
      bmi.biHeight == LONG{INT_MIN}) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const int64_t height = bmi.biHeight < 0 ? -int64_t{bmi.biHeight} : bmi.biHeight;
  const int64_t bytes = 4 * int64_t{bmi.biWidth} * height;
  if (bytes > INT_MAX) return VFW_E_TYPE_NOT_ACCEPTED;
  if (bmi.biSizeImage != 0 && bmi.biSizeImage != bytes) return VFW_E_TYPE_NOT_ACCEPTED;
  if (format) {
    *format = ffmpeg::AviVideoFormat{};
    format->width = bmi.biWidth;
    format->height = static_cast<int>(height);
    format->frame_duration = vih.AvgTimePerFrame;
    format->fourcc = 0;
    format->bits_per_pixel = 32;
    format->bottom_up = bmi.biHeight > 0;
  }
  return S_OK;
}

HRESULT ReadCompressed(const AM_MEDIA_TYPE& type, const VIDEOINFOHEADER& vih, ffmpeg::AviVideoFormat* format) {
  const BITMAPINFOHEADER& bmi = vih.bmiHeader;
  const DWORD fourcc = type.subtype.Data1;
  if (bmi.biCompression != fourcc || bmi.biWidth <= 0 || bmi.biHeight <= 0 || bmi.biBitCount > 64 ||
      bmi.biSize < kBitmapHeaderBytes) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const uint64_t extra = bmi.biSize - kBitmapHeaderBytes;
  if (sizeof(VIDEOINFOHEADER) + extra > type.cbFormat) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!ffmpeg::AviWriter::KnowsFourCC(fourcc)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (format) {
    *format = ffmpeg::AviVideoFormat{};
    format->width = bmi.biWidth;
    format->height = bmi.biHeight;
    format->frame_duration = vih.AvgTimePerFrame;
    format->fourcc = fourcc;
    format->bits_per_pixel = bmi.biBitCount != 0 ? bmi.biBitCount : 24;
    const BYTE* first = type.pbFormat + sizeof(VIDEOINFOHEADER);
    format->extradata.assign(first, first + extra);
  }
  return S_OK;
}

}  // namespace

HRESULT AviFormatFromMediaType(const AM_MEDIA_TYPE& type, ffmpeg::AviVideoFormat* format) {
  if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo || !type.pbFormat ||
      type.cbFormat < sizeof(VIDEOINFOHEADER)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  VIDEOINFOHEADER vih;
  std::memcpy(&vih, type.pbFormat, sizeof vih);
  if (vih.AvgTimePerFrame <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
  if (type.subtype == MEDIASUBTYPE_RGB32 || type.subtype == MEDIASUBTYPE_ARGB32) return ReadRaw(vih, format);
  if (IsFourCCSubtype(type.subtype) && type.subtype.Data1 != 0) return ReadCompressed(type, vih, format);
  return VFW_E_TYPE_NOT_ACCEPTED;
}
