// Reading the compressors' input type and making their output type.
#include "platform/filters/video_compressor_types.h"

#include <cstdint>
#include <cstring>

#include "platform/media/media_guids.h"

HRESULT ReadUncompressedType(const AM_MEDIA_TYPE& type, UncompressedFormat* format) {
  if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo) return VFW_E_TYPE_NOT_ACCEPTED;
  const bool alpha = type.subtype == MEDIASUBTYPE_ARGB32;
  if (!alpha && type.subtype != MEDIASUBTYPE_RGB32) return VFW_E_TYPE_NOT_ACCEPTED;
  if (type.cbFormat < sizeof(VIDEOINFOHEADER) || type.pbFormat == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
  VIDEOINFOHEADER header;
  std::memcpy(&header, type.pbFormat, sizeof(header));
  const BITMAPINFOHEADER& bmi = header.bmiHeader;
  if (bmi.biBitCount != 32 || bmi.biCompression != BI_RGB || bmi.biWidth <= 0 || bmi.biHeight == 0 ||
      bmi.biHeight == INT32_MIN || header.AvgTimePerFrame <= 0)
    return VFW_E_TYPE_NOT_ACCEPTED;
  const LONG height = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
  const uint64_t size = uint64_t{4} * static_cast<uint64_t>(bmi.biWidth) * static_cast<uint64_t>(height);
  if (size > UINT32_MAX || (bmi.biSizeImage != 0 && bmi.biSizeImage != size)) return VFW_E_TYPE_NOT_ACCEPTED;
  format->width = bmi.biWidth;
  format->height = height;
  format->bottomUp = bmi.biHeight > 0;
  format->alpha = alpha;
  format->avgTimePerFrame = header.AvgTimePerFrame;
  format->frameSize = static_cast<size_t>(size);
  return S_OK;
}

HRESULT MakeCompressedType(const ffmpeg::VideoEncoder& encoder, const UncompressedFormat& input, CMediaType* type) {
  const std::vector<uint8_t>& extradata = encoder.extradata();
  const ULONG length = static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + extradata.size());
  type->InitMediaType();
  BYTE* block = type->AllocFormatBuffer(length);
  if (!block) return E_OUTOFMEMORY;
  VIDEOINFOHEADER header;
  std::memset(&header, 0, sizeof(header));
  header.AvgTimePerFrame = input.avgTimePerFrame;
  BITMAPINFOHEADER& bmi = header.bmiHeader;
  bmi.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + extradata.size());
  bmi.biWidth = encoder.width();
  bmi.biHeight = encoder.height();
  bmi.biPlanes = 1;
  bmi.biBitCount = static_cast<WORD>(encoder.bits_per_pixel());
  bmi.biCompression = encoder.fourcc();
  bmi.biSizeImage = static_cast<DWORD>(encoder.max_packet_size());
  std::memcpy(block, &header, sizeof(header));
  if (!extradata.empty()) std::memcpy(block + sizeof(header), extradata.data(), extradata.size());

  const GUID subtype = FourCCSubtype(encoder.fourcc());
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(&subtype);
  type->SetFormatType(&FORMAT_VideoInfo);
  type->SetVariableSize();
  type->lSampleSize = 0;
  type->SetTemporalCompression(encoder.spec().inter_frame ? TRUE : FALSE);
  return S_OK;
}
