// The pictures the decoder gave out last, kept by reference, so that asking for one of them
// again costs a conversion instead of a decode from its key frame: a program that shows the
// same frame again (a paused view redrawn, two frames compared back and forth), and the first
// grab after opening, which asks for the frame the opening already decoded.
//
// A kept picture shares its buffers with the decoder that made it (they are reference-counted,
// and outlive a flush or the decoder itself), so keeping one costs no copy; its memory is that
// of one decoded picture, held until it is dropped. Not thread-safe: the decoder's one caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/filters/ffmpeg/ffmpeg_handles.h"

namespace ffmpeg {

class RecentPictures {
 public:
  // Keeps at most `capacity` pictures; 0 keeps none.
  explicit RecentPictures(size_t capacity);

  // Keeps a new reference to picture as frame n's, in place of the one used least recently
  // when all places are taken. A picture that cannot be referenced (memory) is not kept.
  void Keep(int64_t n, const AVFrame* picture);
  // The picture kept for frame n, or null; it counts as just used.
  const AVFrame* Find(int64_t n);
  // Lets go of the pictures kept for frames before n; their places are free again.
  void DropBefore(int64_t n);
  // Lets go of every picture but the one used last.
  void DropAllButLatest();
  size_t capacity() const { return kept_.size(); }

 private:
  struct Kept {
    int64_t frame = -1;
    FramePtr picture;
    uint64_t used = 0;  // the Keep or Find that last touched it
  };

  std::vector<Kept> kept_;
  uint64_t clock_ = 0;
};

}  // namespace ffmpeg
