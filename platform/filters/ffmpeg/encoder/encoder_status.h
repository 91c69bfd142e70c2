// Outcomes of opening an encoder and of feeding it, apart from any COM status: the compressor
// filter maps each to its own HRESULT (platform/filters/encoder_errors.h).
#pragma once

namespace ffmpeg {

enum class EncoderStatus {
  kOk,
  kAgain,            // no packet ready: the encoder wants the next frame first
  kEndOfStream,      // drained: every packet has been handed out
  kNoEncoder,        // this machine's libavcodec has no such encoder
  kUnsupportedSize,  // the encoder cannot code frames of this width and height
  kInvalidArgument,  // a bad configuration, a frame buffer too short, a frame out of order
  kOutOfMemory,
  kEncodeError,      // the encoder failed on a frame or while opening
};

// "kOk", "kUnsupportedSize", ...: a static string, for logs and test output.
const char* EncoderStatusName(EncoderStatus status);

}  // namespace ffmpeg
