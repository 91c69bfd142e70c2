// The level of FFmpeg's process-wide log, shared by the reading and the writing side.
#pragma once

namespace ffmpeg {

// FFmpeg reports every damaged packet and every encoder's settings on stderr; a library inside
// someone else's process keeps quiet about them, unless the process chose a log level of its
// own. Lowers the level once per process, the first time it is called.
void QuietenLibraryLog();

}  // namespace ffmpeg
