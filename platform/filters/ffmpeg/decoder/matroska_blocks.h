// ReadMatroskaBlocks: every block of one video track of a Matroska or WebM file, from a walk
// over the element headers of its clusters that skips the blocks' data. Matroska's cues name
// key frames only; an exact count needs every block, and this walk has each one's place, size,
// timestamp and key flag for a few bytes read of it, where the demuxer reads it whole.
//
// Only what is understood is walked: one segment (of known or unknown size) holding the track
// list before the first cluster, clusters of known or unknown size with their timestamp ahead
// of their blocks, and blocks of the track without lacing, not invisible, with data. The track
// must be a video track without content encodings (compression, encryption), without a timestamp
// scale of its own and without a codec delay. Anything else, and every element that is cut,
// of an id not expected where it is, or whose size runs past its parent, answers false: the
// caller reads the packets instead. The work is linear in the file's size whatever it holds.
//
// Reads through the file it is given. The clusters of a long file are walked in runs of 16 MB or
// more on a few threads at once (the calling thread and up to five more, as the process's
// cores allow): the walk is bound by copying the file's pages, which one core does at a fraction
// of the memory's speed. Each run but the first starts at the first cluster past its share of the
// bytes, found by its bytes, and serves only where the run before it ended just there; else the
// segment is walked from cluster to cluster to find every one, and the clusters are then walked
// in runs. Each thread has a reader of its own and fills a list of its own, and all are joined
// before the call returns; nothing is kept.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/filters/ffmpeg/decoder/frame_index.h"
#include "platform/filters/ffmpeg/decoder/movie_file.h"

namespace ffmpeg {

// Fills *packets with the blocks of the video_track-th video track (from 0, in the order of the
// track list), whose list must hold video_tracks video tracks in all (as many as the demuxer
// found; 0 when not known, before the demuxer is open, and then any number will do), in the
// file's order: pos is where the block's data (its track number) begins, size
// the bytes after the block's header, pts the cluster's timestamp plus the block's, key the
// block's key flag (a block in a group: no reference); dts is left unknown, duration 0.
// False when the walk does not fully understand the file (above) or the track has no block.
// max_threads: at most this many threads walk the clusters; 0 lets the walk choose from the
// process's cores and the file's size. *tracks_found, where given, is set to the number of video
// tracks in the list once it is read (whatever the answer after that).
bool ReadMatroskaBlocks(const MovieFile& file, int video_track, int video_tracks, std::vector<IndexedPacket>* packets,
                        int max_threads = 0, int* tracks_found = nullptr);

}  // namespace ffmpeg
