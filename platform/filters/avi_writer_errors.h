// The status codes the AVI multiplexer answers for the AVI writer's outcomes.
#pragma once

#include "platform/com/hresult.h"
#include "platform/filters/ffmpeg/avi_writer_status.h"

// kOk -> S_OK; kInvalidFormat and kUnknownCodec -> VFW_E_TYPE_NOT_ACCEPTED;
// kFrameTooLarge -> VFW_E_BUFFER_OVERFLOW; kWriteFailed -> HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)
// (the multiplexer answers the file writer's own code instead when it has one);
// kFinished -> VFW_E_SAMPLE_REJECTED_EOS; kOutOfMemory -> E_OUTOFMEMORY; kMuxerError -> E_FAIL.
HRESULT HresultFromAviWriterStatus(ffmpeg::AviWriterStatus status);
