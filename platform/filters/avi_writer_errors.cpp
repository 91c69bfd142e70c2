// AVI writer outcomes as status codes.
#include "platform/filters/avi_writer_errors.h"

HRESULT HresultFromAviWriterStatus(ffmpeg::AviWriterStatus status) {
  using ffmpeg::AviWriterStatus;
  switch (status) {
    case AviWriterStatus::kOk: return S_OK;
    case AviWriterStatus::kInvalidFormat: return VFW_E_TYPE_NOT_ACCEPTED;
    case AviWriterStatus::kUnknownCodec: return VFW_E_TYPE_NOT_ACCEPTED;
    case AviWriterStatus::kFrameTooLarge: return VFW_E_BUFFER_OVERFLOW;
    case AviWriterStatus::kWriteFailed: return HresultFromWin32(ERROR_WRITE_FAULT);
    case AviWriterStatus::kFinished: return VFW_E_SAMPLE_REJECTED_EOS;
    case AviWriterStatus::kOutOfMemory: return E_OUTOFMEMORY;
    case AviWriterStatus::kMuxerError: return E_FAIL;
  }
  return E_FAIL;
}
