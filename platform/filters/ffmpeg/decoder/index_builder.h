// BuildIndex: fills VideoStream::index for a freshly opened movie, with what it learns of how
// the stream is timed and sought.
//
// Where the container indexes every packet (MP4, QuickTime and AVI with an index), or a walk
// over its headers finds every one (Matroska: container_index.h), the index is taken from the
// container: the packets of the first GOP are
// read and must be those the container names, as must those from the last key packet to the
// end (one seek). The codec's packet checks (packet_checks.h) must not need the packets
// between: those of MPEG-4 Part 2 always do, and the streams are then read whole; those of
// H.264, HEVC and MPEG-1/2 only matter where the pictures are counted. A stream that comes out
// counted (every AVI) is taken only when its key packets between the ends were each read (from
// the file, where the index places them and where the packets read at the head were found
// byte for byte) and marked, and the check needed none of the packets after them (H.264 whose
// key packets are all IDRs), or when its codec has no check. Anything else, and every other movie,
// is indexed by demuxing every packet of the video stream (no decoding), each marked by its
// codec's check. Either way the index holds the packets the demuxer gives: the container's
// index stands in for the packets between the two ends that were not read. Runs once, on the
// thread that opens the movie.
#pragma once

#include <functional>
#include <vector>

#include "platform/filters/ffmpeg/decoder/decoder_status.h"
#include "platform/filters/ffmpeg/decoder/frame_index.h"
#include "platform/filters/ffmpeg/decoder/video_stream.h"

struct AVFormatContext;
struct AVPacket;

namespace ffmpeg {

// Where the index may come from.
enum class IndexSource {
  kContainerFirst,  // the container's index where it serves, the packets otherwise
  kPacketsOnly,     // every packet, read (to check the container's index against)
};

// The container's own list of the stream's packets (PacketsFromContainer, container_index.h),
// made ahead by the caller, on another thread while it did other work.
struct ContainerListing {
  bool listed = false;  // what PacketsFromContainer answered
  std::vector<IndexedPacket> packets;
  int derived_delay = -1;
};

// Opens the movie's demuxer afresh, as it was before anything was read: kOk with *context set
// to it (owned by the caller), or the failure.
using ReopenDemuxer = std::function<DecoderStatus(AVFormatContext** context)>;

// Reads context (just opened, nothing read yet) and fills stream's index, packed_pictures,
// average_frame_time, byte_seek_allowed, byte_seek_first and index_from_container; stream's
// other fields are read. ahead, where given, is the container's list of packets of context as
// it was opened (it is taken from there); else the list is made here, where it is wanted.
// reopen is called when the container's index was tried and did not serve: the packets are then
// read from a demuxer opened anew. packet is scratch, left empty. kInvalidFile when the stream
// has no frame, kOutOfMemory, the reopening's failure, else kOk. The demuxer (the reopened one,
// if any) is left at an arbitrary place: callers seek before they read.
DecoderStatus BuildIndex(AVFormatContext* context, AVPacket* packet, VideoStream* stream,
                         const ReopenDemuxer& reopen, IndexSource source = IndexSource::kContainerFirst,
                         ContainerListing* ahead = nullptr);

}  // namespace ffmpeg
