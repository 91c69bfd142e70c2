// The demuxer's io_open callback that opens the movie's own file once and refuses the rest, and
// the demuxers that read lists of other files.
#include "platform/filters/ffmpeg/decoder/single_file_input.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

namespace ffmpeg {

bool ReadsOtherFiles(const AVInputFormat* format) {
  static const char* const kListFormats[] = {"concat", "dash", "hls", "imf"};
  if (!format || !format->name) return false;
  for (const char* name : kListFormats) {
    if (std::strcmp(format->name, name) == 0) return true;
  }
  return false;
}

void SingleFileInput::Reset(const std::string& url) {
  url_ = url;
  opened_ = false;
  refused_ = false;
}

void SingleFileInput::Attach(AVFormatContext* context) {
  context->opaque = this;
  context->io_open = &SingleFileInput::Open;
}

int SingleFileInput::Open(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                          AVDictionary** options) {
  auto* self = static_cast<SingleFileInput*>(context->opaque);
  if (!self) return AVERROR(EPERM);
  if (self->opened_ || !url || self->url_ != url || (flags & AVIO_FLAG_WRITE)) {
    self->refused_ = true;
    return AVERROR(EPERM);
  }
  const int ret = avio_open2(pb, url, flags, &context->interrupt_callback, options);
  if (ret >= 0) self->opened_ = true;
  return ret;
}

}  // namespace ffmpeg
