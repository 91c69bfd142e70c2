// Names of the AVI writer's outcomes.
#include "platform/filters/ffmpeg/avi_writer_status.h"

namespace ffmpeg {

const char* AviWriterStatusName(AviWriterStatus status) {
  switch (status) {
    case AviWriterStatus::kOk: return "kOk";
    case AviWriterStatus::kInvalidFormat: return "kInvalidFormat";
    case AviWriterStatus::kUnknownCodec: return "kUnknownCodec";
    case AviWriterStatus::kFrameTooLarge: return "kFrameTooLarge";
    case AviWriterStatus::kWriteFailed: return "kWriteFailed";
    case AviWriterStatus::kFinished: return "kFinished";
    case AviWriterStatus::kOutOfMemory: return "kOutOfMemory";
    case AviWriterStatus::kMuxerError: return "kMuxerError";
  }
  return "unknown";
}

}  // namespace ffmpeg
