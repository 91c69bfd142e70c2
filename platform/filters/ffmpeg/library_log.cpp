// The level of FFmpeg's process-wide log.
#include "platform/filters/ffmpeg/library_log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace ffmpeg {

void QuietenLibraryLog() {
  static const bool done = [] {
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_FATAL);
    return true;
  }();
  (void)done;
}

}  // namespace ffmpeg
