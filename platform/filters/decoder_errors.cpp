// Decoder outcomes as status codes.
#include "platform/filters/decoder_errors.h"

// Picks the HRESULT for a decoder outcome in one switch without side effects; a value outside the
// enumerators passes every case and ends as E_FAIL.
HRESULT HresultFromDecoderStatus(ffmpeg::DecoderStatus status) {
  using ffmpeg::DecoderStatus;
  switch (status) {
    case DecoderStatus::kOk: return S_OK;
    // S_FALSE is 1, so SUCCEEDED accepts it: a caller has to compare with S_OK to notice the end.
    case DecoderStatus::kEndOfStream: return S_FALSE;
    case DecoderStatus::kFileNotFound: return HresultFromWin32(ERROR_FILE_NOT_FOUND);
    case DecoderStatus::kAccessDenied: return E_ACCESSDENIED;
    case DecoderStatus::kEmptyFile: return VFW_E_FILE_TOO_SHORT;
    case DecoderStatus::kUnknownFormat: return VFW_E_UNKNOWN_FILE_TYPE;
    case DecoderStatus::kInvalidFile: return VFW_E_INVALID_FILE_FORMAT;
    case DecoderStatus::kNoVideo: return VFW_E_UNSUPPORTED_STREAM;
    case DecoderStatus::kNoDecoder: return VFW_E_NO_DECOMPRESSOR;
    case DecoderStatus::kOutOfMemory: return E_OUTOFMEMORY;
    // Shares its code with kInvalidFile, so the HRESULT alone cannot tell the two apart.
    case DecoderStatus::kDecodeError: return VFW_E_INVALID_FILE_FORMAT;
    case DecoderStatus::kInvalidArgument: return E_INVALIDARG;
  }
  return E_FAIL;
}
