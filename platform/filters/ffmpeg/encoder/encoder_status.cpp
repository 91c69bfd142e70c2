// Names of the encoder's outcomes.
#include "platform/filters/ffmpeg/encoder/encoder_status.h"

namespace ffmpeg {

const char* EncoderStatusName(EncoderStatus status) {
  switch (status) {
    case EncoderStatus::kOk: return "kOk";
    case EncoderStatus::kAgain: return "kAgain";
    case EncoderStatus::kEndOfStream: return "kEndOfStream";
    case EncoderStatus::kNoEncoder: return "kNoEncoder";
    case EncoderStatus::kUnsupportedSize: return "kUnsupportedSize";
    case EncoderStatus::kInvalidArgument: return "kInvalidArgument";
    case EncoderStatus::kOutOfMemory: return "kOutOfMemory";
    case EncoderStatus::kEncodeError: return "kEncodeError";
  }
  return "unknown";
}

}  // namespace ffmpeg
