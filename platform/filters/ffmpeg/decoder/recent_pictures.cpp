// Recently given-out pictures: a handful of places, the least recently used one reused first.
#include "platform/filters/ffmpeg/decoder/recent_pictures.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace ffmpeg {

RecentPictures::RecentPictures(size_t capacity) : kept_(capacity) {}

void RecentPictures::Keep(int64_t n, const AVFrame* picture) {
  if (kept_.empty()) return;
  Kept* place = &kept_[0];
  for (Kept& k : kept_) {
    if (k.frame == n) {
      place = &k;
      break;
    }
    if (k.used < place->used) place = &k;
  }
  place->frame = -1;
  if (!place->picture) place->picture.reset(av_frame_alloc());
  if (!place->picture) return;
  av_frame_unref(place->picture.get());
  if (av_frame_ref(place->picture.get(), picture) < 0) return;
  place->frame = n;
  place->used = ++clock_;
}

void RecentPictures::DropBefore(int64_t n) {
  for (Kept& k : kept_) {
    if (k.frame >= 0 && k.frame < n) {
      k.frame = -1;
      k.used = 0;
      av_frame_unref(k.picture.get());
    }
  }
}

void RecentPictures::DropAllButLatest() {
  for (Kept& k : kept_) {
    if (k.frame >= 0 && k.used != clock_) {
      k.frame = -1;
      k.used = 0;
      av_frame_unref(k.picture.get());
    }
  }
}

const AVFrame* RecentPictures::Find(int64_t n) {
  for (Kept& k : kept_) {
    if (k.frame == n && n >= 0) {
      k.used = ++clock_;
      return k.picture.get();
    }
  }
  return nullptr;
}

}  // namespace ffmpeg
