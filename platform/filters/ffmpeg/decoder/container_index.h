// PacketsFromContainer: the packets of a movie's video stream as the container's own index names
// them, without reading one. Only MP4 and QuickTime files (the mov demuxer) qualify: their index
// in libavformat holds every sample, with its byte position, size, decode timestamp and key and
// discard flags, and the file's composition table (mp4_sample_tables.h) gives each presentation
// timestamp. Other containers index key packets only (Matroska's cues) or leave out what the
// frames need, and answer false.
//
// What the demuxer itself would give is not certain from the tables alone (it may shift the
// presentation times, drop samples for an edit, or stop at a cut), so the index builder checks
// these packets against the packets it reads at both ends of the stream before it takes them
// (index_builder.h). Runs on the thread that opens the movie; keeps nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/filters/ffmpeg/decoder/frame_index.h"

struct AVFormatContext;

namespace ffmpeg {

// Fills *packets, in decode order, for stream (an index into context's streams) of the file at
// path: pts is the decode timestamp plus the sample's composition offset, as yet without the
// demuxer's own shift of them; duration is 0 (unknown). False when the container has no index
// of every packet, the index and the file's tables disagree on the number of samples, or some
// sample lies past the end of the file (a cut file): the packets must be read then.
bool PacketsFromContainer(AVFormatContext* context, int stream, const std::string& path,
                          std::vector<IndexedPacket>* packets);

}  // namespace ffmpeg
