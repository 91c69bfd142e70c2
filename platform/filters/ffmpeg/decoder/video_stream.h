// VideoStream: what the movie decoder learnt of its video stream when it opened the movie, and
// the index it built then. Every cursor reads it; none changes it.
//
// Written only by MovieDecoder::Open, on the opening thread, before any cursor decodes; from then
// on immutable and read by the decoder's one caller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/filters/ffmpeg/codec_threads.h"
#include "platform/filters/ffmpeg/decoder/display_orientation.h"
#include "platform/filters/ffmpeg/decoder/frame_index.h"
#include "platform/filters/ffmpeg/decoder/nal_units.h"

namespace ffmpeg {

struct VideoStream {
  std::string url;            // "file:" and the path: no part of a path is read as a protocol
  int stream = -1;            // the demuxer's index of the video stream
  int width = 0;              // the size of the pictures as shown (turned as orientation says)
  int height = 0;
  int picture_width = 0;      // the size the stream declares; every picture is scaled to it
  int picture_height = 0;
  Orientation orientation;    // the turn from the decoded picture to the one shown
  bool has_alpha = false;     // the stream's pixel format carries alpha
  int threads = 1;            // decoding threads at most, when the caller chose the count
  bool auto_threads = true;   // the caller left the count to the decoder: its share of the cores
  const CodecThreads* share = nullptr;  // that share, which changes as codecs come and go
  bool h264 = false;          // H.264, whose non-reference packets can be left out
  bool hevc = false;          // HEVC, whose leading pictures a start at a key packet may skip
  bool made_up_timestamps = false;  // a raw elementary stream: libavformat makes its timestamps up
  bool packed_pictures = false;     // some packet holds two pictures (MPEG-4 packed B-frames)
  bool flush_by_reopening = false;  // with threads, a seek opens a new codec context instead of flushing
  bool byte_seek_first = false;     // the demuxer's timestamp seeking is not to be trusted
  bool byte_seek_allowed = false;
  bool index_from_container = false;  // the index stands on the container's (index_builder.h)
  NalFraming nal_framing;     // how the packets of an H.264 or HEVC stream frame their NAL units
  int64_t average_frame_time = 0;  // 100 ns units
  FrameIndex index;
};

}  // namespace ffmpeg
