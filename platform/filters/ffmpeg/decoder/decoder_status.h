// Outcomes of opening and decoding a movie, apart from any COM status: the file source filter
// maps each to its own HRESULT.
#pragma once

namespace ffmpeg {

enum class DecoderStatus {
  kOk,
  kEndOfStream,      // the frame asked for lies before 0 or past the last frame
  kFileNotFound,     // no such file or directory
  kAccessDenied,     // the file exists but may not be read
  kEmptyFile,        // the file has zero bytes
  kUnknownFormat,    // no demuxer recognises the file
  kInvalidFile,      // a recognised format whose header or index is broken, or without frames
  kNoVideo,          // the file holds no video stream
  kNoDecoder,        // the video codec has no decoder here, or it refuses the stream
  kOutOfMemory,
  kDecodeError,      // the frame could not be decoded (corrupt or truncated data)
  kInvalidArgument,  // a destination too small for a frame
};

// "kOk", "kFileNotFound", ...: a static string, for logs and test output.
const char* DecoderStatusName(DecoderStatus status);

}  // namespace ffmpeg
