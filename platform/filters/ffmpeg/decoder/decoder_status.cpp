// Names of the decoder's outcomes.
#include "platform/filters/ffmpeg/decoder/decoder_status.h"

namespace ffmpeg {

const char* DecoderStatusName(DecoderStatus status) {
  switch (status) {
    case DecoderStatus::kOk: return "kOk";
    case DecoderStatus::kEndOfStream: return "kEndOfStream";
    case DecoderStatus::kFileNotFound: return "kFileNotFound";
    case DecoderStatus::kAccessDenied: return "kAccessDenied";
    case DecoderStatus::kEmptyFile: return "kEmptyFile";
    case DecoderStatus::kUnknownFormat: return "kUnknownFormat";
    case DecoderStatus::kInvalidFile: return "kInvalidFile";
    case DecoderStatus::kNoVideo: return "kNoVideo";
    case DecoderStatus::kNoDecoder: return "kNoDecoder";
    case DecoderStatus::kOutOfMemory: return "kOutOfMemory";
    case DecoderStatus::kDecodeError: return "kDecodeError";
    case DecoderStatus::kInvalidArgument: return "kInvalidArgument";
  }
  return "unknown";
}

}  // namespace ffmpeg
