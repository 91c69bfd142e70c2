// Outcomes of writing an AVI file, apart from any COM status: the AVI multiplexer maps each to
// its own HRESULT.
#pragma once

namespace ffmpeg {

enum class AviWriterStatus {
  kOk,
  kInvalidFormat,   // a size, duration or bit depth the file cannot describe
  kUnknownCodec,    // a four-character code libavformat's RIFF tables do not know
  kFrameTooLarge,   // a frame larger than an AVI chunk can hold
  kWriteFailed,     // the byte sink refused bytes; it knows why
  kFinished,        // the file has its trailer; nothing more goes in
  kOutOfMemory,
  kMuxerError,      // libavformat refused the stream or a packet for a reason of its own
};

// "kOk", "kWriteFailed", ...: a static string, for logs and test output.
const char* AviWriterStatusName(AviWriterStatus status);

}  // namespace ffmpeg
