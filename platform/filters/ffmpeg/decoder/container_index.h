// PacketsFromContainer: the packets of a movie's video stream as the container's own index names
// them, without reading one. Three containers qualify:
//   - MP4 and QuickTime (the mov demuxer): libavformat's index holds every sample, with its byte
//     position, size, decode timestamp and key and discard flags, and the file's composition
//     table (mp4_sample_tables.h) gives each presentation timestamp;
//   - AVI with an index (idx1, or OpenDML's): every chunk, with its position, size, key flag and
//     its place in the stream as decode timestamp; AVI has no presentation times;
//   - Matroska and WebM, whose cues name key packets only: every block of the track, from a walk
//     over the clusters' element headers (matroska_blocks.h), with its presentation timestamp;
//     the decode timestamps are derived from those as libavformat derives them
//     (derived_decode_times.h).
// Other containers index nothing before they are read (MPEG-TS, an AVI without an index), and
// answer false.
//
// What the demuxer itself would give is not certain from the index alone (it may shift the
// presentation times or the positions, drop samples for an edit, or stop at a cut), so the
// index builder checks these packets against the packets it reads at both ends of the stream
// before it takes them (index_builder.h). Runs on the thread that lists the packets while the
// movie opens (movie_decoder.h), or on the opening thread; keeps nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/filters/ffmpeg/decoder/frame_index.h"

struct AVFormatContext;

namespace ffmpeg {

// The blocks of a Matroska file's first video track, walked from the file alone, before its
// demuxer is open (the walk takes the longest of an open, and needs nothing the demuxer finds),
// for PacketsFromContainer to take once it is.
struct MatroskaWalk {
  bool walked = false;   // what ReadMatroskaBlocks answered
  int video_tracks = 0;  // the video tracks of the file's track list, as the walk found them
  std::vector<IndexedPacket> packets;
};

// Walks the file at path (a plain path) for *walk. A file that is no Matroska file is told at
// its first bytes, one read.
void WalkMatroskaFile(const std::string& path, MatroskaWalk* walk);

// Fills *packets, in decode order, for stream (an index into context's streams) of the file at
// path: pts is the decode timestamp plus the sample's composition offset (kNoTimestamp in an
// AVI), as yet without the demuxer's own shift of them; pos is where the index places the
// sample or chunk; duration is 0 (unknown). In Matroska, pts is the block's and dts is derived
// from the presentation timestamps of the packets before, from the stream's start, with the
// reorder delay *derived_delay is set to; *derived_delay is -1 where the container gives the
// decode timestamps. False when the container has no index of every packet, the index and the
// file's tables disagree on the number of samples, some entry is empty or lies past the end of
// the file (a cut file), or the walk over a Matroska file's blocks does not serve: the packets
// must be read then. walked, where given, is the walk WalkMatroskaFile made of the same file: a
// Matroska file's packets are taken from it (moved out of it) where the stream is the first video
// track and the walk found as many video tracks as the demuxer; a stream of another video track
// is walked here.
bool PacketsFromContainer(AVFormatContext* context, int stream, const std::string& path,
                          std::vector<IndexedPacket>* packets, int* derived_delay, MatroskaWalk* walked = nullptr);

}  // namespace ffmpeg
