// ReadMp4CompositionOffsets: what an MP4 or QuickTime file's own sample tables say of one track
// that libavformat's index of the track leaves out: each sample's composition offset, the ticks
// from its decode time to its presentation time. With them, and the index's position, size,
// decode time and key flag of every sample, the movie's index is had without a pass over its
// packets (container_index.h).
//
// Only a plain movie is read: one movie box holding every sample (no movie fragments), the track
// found by its track id, at most one edit in its edit list, and a composition table (if any)
// that covers exactly the samples the sample size table counts, with no offset of 2^28 ticks
// or more either way (which libavformat takes for damage). Anything else, and every box
// that is cut or whose sizes do not add up, answers false: the caller reads the packets instead.
// Reads the file itself, on the calling thread; keeps nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffmpeg {

struct Mp4CompositionOffsets {
  uint64_t samples = 0;         // as the sample size table counts them
  std::vector<int32_t> offsets;  // one a sample; empty when the track has no composition table
};

// Reads the offsets of the track with track_id from the file at path (a plain path). Tables of
// more than max_samples samples are not read (false): the caller knows how many it expects.
bool ReadMp4CompositionOffsets(const std::string& path, uint32_t track_id, uint64_t max_samples,
                               Mp4CompositionOffsets* result);

}  // namespace ffmpeg
