// The status codes the compressor filters answer for the encoder's outcomes.
#pragma once

#include "platform/com/hresult.h"
#include "platform/filters/ffmpeg/encoder/encoder_status.h"

// kOk -> S_OK; kAgain and kEndOfStream -> S_FALSE (nothing more now, or at all);
// kNoEncoder -> REGDB_E_CLASSNOTREG (the codec is not installed);
// kUnsupportedSize -> VFW_E_UNSUPPORTED_VIDEO (the codec cannot code frames of this size; not
// a plain type refusal, so a connection attempt reports it instead of trying other types);
// kInvalidArgument -> E_INVALIDARG; kOutOfMemory -> E_OUTOFMEMORY; kEncodeError -> E_FAIL.
HRESULT HresultFromEncoderStatus(ffmpeg::EncoderStatus status);
