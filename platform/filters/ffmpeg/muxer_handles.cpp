// Deleters of the muxer's owning FFmpeg handles.
#include "platform/filters/ffmpeg/muxer_handles.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace ffmpeg {

void OutputFormatContextDeleter::operator()(AVFormatContext* context) const { avformat_free_context(context); }

void IoContextDeleter::operator()(AVIOContext* context) const {
  // The context may have replaced the buffer it was given; it owns whichever it holds now.
  av_freep(&context->buffer);
  avio_context_free(&context);
}

}  // namespace ffmpeg
