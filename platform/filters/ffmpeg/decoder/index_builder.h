// BuildIndex: the one pass over a freshly opened movie that fills VideoStream::index, demuxing
// every packet of the video stream (no decoding), and what that pass learns of how the stream
// is timed and sought.
//
// Each packet is indexed as the container gives it, then marked by its codec's check
// (packet_checks.h). Runs once, on the thread that opens the movie.
#pragma once

#include "platform/filters/ffmpeg/decoder/decoder_status.h"
#include "platform/filters/ffmpeg/decoder/video_stream.h"

struct AVFormatContext;
struct AVPacket;

namespace ffmpeg {

// Reads context (just opened, nothing read yet) to its end and fills stream's index,
// packed_pictures, average_frame_time, byte_seek_allowed and byte_seek_first; stream's other
// fields are read. packet is scratch, left empty. kInvalidFile when the stream has no frame,
// kOutOfMemory, else kOk. The demuxer is left at the end of the file.
DecoderStatus BuildIndex(AVFormatContext* context, AVPacket* packet, VideoStream* stream);

}  // namespace ffmpeg
