// DerivedDecodeTimes: the decode timestamps libavformat gives the packets of a stream whose
// container stores presentation timestamps only (Matroska), which the index must hold as the
// demuxer gives them without reading the packets (container_index.h).
//
// libavformat keeps the last presentation timestamps in a sorted list one longer than the
// decoder's reorder delay, all unknown at first: each packet's timestamp takes the place of
// the smallest, and the smallest after it is the packet's decode timestamp (unknown for the
// first packets, as many as the delay). A seek starts the list afresh. The index builder
// checks this against the packets it reads at both ends of the stream before it takes it.
//
// A value type; not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace ffmpeg {

class DerivedDecodeTimes {
 public:
  // delay: the decoder's reorder delay in pictures (the stream's video_delay), at least 0.
  explicit DerivedDecodeTimes(int delay);

  // The decode timestamp of the next packet, whose presentation timestamp is pts.
  int64_t Next(int64_t pts);

 private:
  std::vector<int64_t> recent_;  // ascending; kNoTimestamp (the smallest) where unknown
};

}  // namespace ffmpeg
