// Owning handles for the FFmpeg objects a muxer writing through custom I/O holds: the output
// format context and the I/O context with its buffer. The reading side's handles
// (ffmpeg_handles.h) close an input context; these free an output one.
#pragma once

#include <memory>

struct AVFormatContext;
struct AVIOContext;

namespace ffmpeg {

struct OutputFormatContextDeleter {
  void operator()(AVFormatContext* context) const;  // avformat_free_context; leaves pb alone
};
struct IoContextDeleter {
  void operator()(AVIOContext* context) const;  // av_freep(&buffer), then avio_context_free
};

using OutputFormatContextPtr = std::unique_ptr<AVFormatContext, OutputFormatContextDeleter>;
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextDeleter>;

}  // namespace ffmpeg
