// The status codes the file source answers for the movie decoder's outcomes. Each way a file
// can fail to open has its own code, so AddSourceFilter tells the caller what is wrong.
#pragma once

#include "platform/com/hresult.h"
#include "platform/filters/ffmpeg/decoder/decoder_status.h"

// kOk -> S_OK, kEndOfStream -> S_FALSE;
// kFileNotFound -> HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), kAccessDenied -> E_ACCESSDENIED,
// kEmptyFile -> VFW_E_FILE_TOO_SHORT, kUnknownFormat -> VFW_E_UNKNOWN_FILE_TYPE,
// kInvalidFile and kDecodeError -> VFW_E_INVALID_FILE_FORMAT, kNoVideo -> VFW_E_UNSUPPORTED_STREAM,
// kNoDecoder -> VFW_E_NO_DECOMPRESSOR, kOutOfMemory -> E_OUTOFMEMORY,
// kInvalidArgument -> E_INVALIDARG.
HRESULT HresultFromDecoderStatus(ffmpeg::DecoderStatus status);
