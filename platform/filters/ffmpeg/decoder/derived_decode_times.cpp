// Decode timestamps from presentation timestamps, as libavformat derives them.
#include "platform/filters/ffmpeg/decoder/derived_decode_times.h"

#include <algorithm>
#include <utility>

#include "platform/filters/ffmpeg/decoder/frame_index.h"

namespace ffmpeg {

DerivedDecodeTimes::DerivedDecodeTimes(int delay) : recent_(static_cast<size_t>(std::max(delay, 0)) + 1, kNoTimestamp) {}

int64_t DerivedDecodeTimes::Next(int64_t pts) {
  recent_[0] = pts;
  for (size_t i = 0; i + 1 < recent_.size() && recent_[i] > recent_[i + 1]; ++i) std::swap(recent_[i], recent_[i + 1]);
  return recent_[0];
}

}  // namespace ffmpeg
