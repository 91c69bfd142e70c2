// Encoder outcomes as status codes.
#include "platform/filters/encoder_errors.h"

HRESULT HresultFromEncoderStatus(ffmpeg::EncoderStatus status) {
  using ffmpeg::EncoderStatus;
  switch (status) {
    case EncoderStatus::kOk: return S_OK;
    case EncoderStatus::kAgain: return S_FALSE;
    case EncoderStatus::kEndOfStream: return S_FALSE;
    case EncoderStatus::kNoEncoder: return REGDB_E_CLASSNOTREG;
    case EncoderStatus::kUnsupportedSize: return VFW_E_UNSUPPORTED_VIDEO;
    case EncoderStatus::kInvalidArgument: return E_INVALIDARG;
    case EncoderStatus::kOutOfMemory: return E_OUTOFMEMORY;
    case EncoderStatus::kEncodeError: return E_FAIL;
  }
  return E_FAIL;
}
