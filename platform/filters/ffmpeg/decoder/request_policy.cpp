// Answering frame requests: kept pictures, decoding on from a cursor, seeking one, retries.
#include "platform/filters/ffmpeg/decoder/request_policy.h"

#include <algorithm>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ffmpeg {
namespace {

// Decode errors tolerated while looking for one frame.
constexpr int64_t kMaxDecodeFailures = 1000;

// A lone random access at most this many packets after its key packet drains the decoder.
constexpr int64_t kDrainDistance = 32;

// The conversion to BGRA runs on the calling thread alone. Measured in the reader on 1080p and
// 640x480 H.264: waking swscale's slice threads for each frame cost more than they saved
// (1.9 ms per 1080p frame with 8 threads against 1.3 ms with none), and a frame read in order is
// converted while the caller still copies the one before.
constexpr int kConversionThreads = 1;

// By default, a second cursor only for frames of at least this many pixels. Each cursor has
// threads of its own, and switching to one whose threads sleep costs more than the packets it
// saves when they decode fast: 640x480 random access took 36-48 ms with two cursors against
// 28-37 with one, while 1080p with key frames 250 apart went from 101 to 81 ms.
constexpr int64_t kSecondCursorPixels = int64_t{1280} * 720;

// ... and only while what a second decoder holds fits in this many bytes: measured on 1080p
// H.264, two and a half pictures' worth per frame thread (its picture, the references it was
// started with, the decoder's tables for each) and eight more, counted at 4:2:0: about 120 MB
// at 1920x1080 on 12 threads (122 measured), 210 MB at 2560x1440. A second cursor on 3840x2160
// H.264 took random access from 87 to 63 ms but the reader's peak memory from about 0.8 to
// 1.3 GB.
constexpr int64_t kSecondCursorBytes = int64_t{256} << 20;
constexpr int64_t kHalfPicturesPerThread = 5;
constexpr int64_t kPicturesBesideThreads = 8;

// A cursor beside the one in use left unused for this many requests is closed, and what its decoder holds goes
// with it (about 120 MB at 1920x1080): a caller that went back to reading in order, or now grabs
// within one stretch of the movie, does not come back to the place it kept. Opening it again
// costs opening the file again, a few milliseconds.
constexpr int64_t kIdleRequests = 64;

// Pictures given out lately that are kept for being asked for again (reading in order or
// jumping, only the last two): at most this many, and no more than this many bytes of them,
// counted at 4:2:0 (a 1920x1080 movie keeps five, and a 3840x2160 one a single picture). A kept
// picture holds one decoded picture's memory. A caller stepping backwards frame by frame gets
// the frames before the one asked for kept as well, as many as there is room for besides it, so
// only every so many steps back decode from the key frame.
constexpr int64_t kRecentPictures = 8;
constexpr int64_t kRecentPictureBytes = int64_t{16} << 20;

}  // namespace

std::unique_ptr<RequestPolicy> RequestPolicy::Create(const VideoStream& stream, DecoderStats* stats,
                                                     std::unique_ptr<DecodeCursor> first, int requested_cursors) {
  std::unique_ptr<RequestPolicy> policy(new (std::nothrow) RequestPolicy(stream, stats));
  if (!policy) return nullptr;
  policy->picture_.reset(av_frame_alloc());
  policy->converter_.reset(new (std::nothrow) FrameConverter(kConversionThreads));
  policy->cursors_[1].reset(new (std::nothrow) DecodeCursor(stream, stats, first->pictures()));
  if (!policy->picture_ || !policy->converter_ || !policy->cursors_[1]) return nullptr;

  const int64_t pixels = int64_t{stream.width} * stream.height;
  // Decoded pictures are counted at 4:2:0, a byte and a half a pixel.
  const int64_t picture_bytes = pixels * 3 / 2;
  const int64_t held = (first->thread_count() * kHalfPicturesPerThread / 2 + kPicturesBesideThreads) * picture_bytes;
  const int by_size = pixels >= kSecondCursorPixels && held <= kSecondCursorBytes ? 2 : 1;
  policy->max_cursors_ = std::clamp(requested_cursors > 0 ? requested_cursors : by_size, 1, kCursors);
  policy->recent_ =
      RecentPictures(static_cast<size_t>(std::clamp<int64_t>(kRecentPictureBytes / picture_bytes, 1, kRecentPictures)));
  policy->cursors_[0] = std::move(first);
  policy->cur_ = policy->cursors_[0].get();
  return policy;
}

RequestPolicy::Step RequestPolicy::DecodeUntil(int64_t n, bool lone, bool thin, uint8_t* dst, size_t dst_size,
                                               DecoderStatus* failure) {
  const FrameIndex& index = stream_.index;
  const int64_t target_pts = index.FramePts(n);
  // Non-reference pictures are left out only before the first frame to keep.
  const int64_t wanted_pts = index.FramePts(keep_from_);
  const int64_t last_needed_packet = index.PacketOfFrame(n) + (lone ? 0 : kMaxOutputDelay + cur_->thread_count());
  int errors_in_row = 0;
  failures_ = 0;
  for (;;) {
    if (failures_ > kMaxDecodeFailures) {
      *failure = DecoderStatus::kDecodeError;
      return Step::kFailed;
    }
    int64_t frame = -1;
    int64_t ts = kNoTimestamp;
    bool damaged = false;
    int ret = cur_->ReceivePicture(picture_.get(), &frame, &ts, &damaged);
    if (ret == AVERROR(EAGAIN)) {
      const DecodeCursor::Sent sent = cur_->SendNextPacket(wanted_pts, last_needed_packet, thin);
      if (sent == DecodeCursor::Sent::kNothing) return Step::kMissed;
      if (sent == DecodeCursor::Sent::kRefused) ++failures_;
      continue;
    }
    if (ret == AVERROR_EOF) return Step::kMissed;
    if (ret < 0) {
      if (ret == AVERROR(ENOMEM)) {
        *failure = DecoderStatus::kOutOfMemory;
        return Step::kFailed;
      }
      ++failures_;
      if (++errors_in_row > kMaxReceiveErrorsInRow) {
        *failure = DecoderStatus::kDecodeError;
        return Step::kFailed;
      }
      continue;
    }
    errors_in_row = 0;
    if (cur_->damage_unflagged()) {
      av_frame_unref(picture_.get());
      cur_->Unposition();
      return Step::kUnflagged;
    }

    // A picture made past damage is neither given out nor kept: its pixels may depend on what
    // was decoded before. Decoding again from the key packet meets the same damage.
    if (damaged) {
      av_frame_unref(picture_.get());
      if (frame == n) {
        cur_->Passed(n);
        *failure = DecoderStatus::kDecodeError;
        return Step::kFailed;
      }
      if (frame > n) {
        cur_->Passed(frame);
        return Step::kMissed;
      }
      if (frame < 0 && ts != kNoTimestamp && ts > target_pts) return Step::kMissed;
      if (frame >= 0) cur_->Passed(frame);
      continue;
    }

    if (frame == n) {
      ret = converter_->Convert(picture_.get(), dst, dst_size, stream_.picture_width, stream_.picture_height,
                                stream_.orientation);
      cur_->Passed(n);
      if (ret < 0) {
        av_frame_unref(picture_.get());
        *failure = ret == AVERROR(ENOMEM) ? DecoderStatus::kOutOfMemory : DecoderStatus::kDecodeError;
        return Step::kFailed;
      }
      ++stats_->frames_converted;
      // Counted from a key packet close to the end, a frame given out by the drain at the end of
      // the stream is checked by the frames after it: libavcodec's H.264 decoder with frame
      // threads, started at an open GOP's I picture a few packets before the end, gives out one
      // picture fewer than it was sent, and the last one came out for the one before it. Such a
      // picture is not kept for later.
      if (cur_->check_end() && cur_->at_end()) {
        av_frame_unref(picture_.get());
        return cur_->RestCountsOut(n, picture_.get()) ? Step::kDelivered : Step::kMissed;
      }
      recent_.Keep(n, picture_.get());
      av_frame_unref(picture_.get());
      return Step::kDelivered;
    }
    // A picture before the target that a caller stepping backwards asks for next is kept, if it
    // is the one a decode of its own would give: one of a GOP from the key packet this cursor
    // started at on (a leading picture of that key's open GOP is not).
    if (frame >= keep_from_ && frame < n && index.KeyPacketFor(frame) >= cur_->start_key()) {
      recent_.Keep(frame, picture_.get());
    }
    av_frame_unref(picture_.get());
    if (frame > n) {
      cur_->Passed(frame);
      return Step::kMissed;
    }
    if (frame < 0 && ts != kNoTimestamp && ts > target_pts) return Step::kMissed;
    if (frame >= 0) cur_->Passed(frame);
  }
}

bool RequestPolicy::ReachesForward(const DecodeCursor& c, int64_t n, int64_t key) const {
  return c.open() && c.positioned() && !c.drained() && n > c.last_frame() && key <= c.last_sent_packet() + 1;
}

bool RequestPolicy::WorthKeeping(const DecodeCursor& c) const {
  // Near its key packet a place costs little to reach again, for the same reason a lone access
  // there drains the decoder.
  return c.positioned() && c.last_frame() >= 0 &&
         c.last_sent_packet() - std::max<int64_t>(stream_.index.KeyPacketFor(c.last_frame()), 0) >= kDrainDistance;
}

DecodeCursor* RequestPolicy::CursorToSeek() {
  DecodeCursor* oldest = nullptr;
  for (const std::unique_ptr<DecodeCursor>& c : cursors_) {
    if (c->open() && !WorthKeeping(*c)) return c.get();
    if (c->open() && (!oldest || c->last_used() < oldest->last_used())) oldest = c.get();
  }
  // Every open cursor holds a place worth keeping: open another, when there is room, the frames
  // are large enough for it to pay and the file opens again; otherwise give up the place used
  // least long ago.
  for (int i = 0; i < max_cursors_; ++i) {
    DecodeCursor& c = *cursors_[i];
    if (c.open()) continue;
    if (c.Open() == DecoderStatus::kOk) return &c;
    break;
  }
  return oldest;
}

void RequestPolicy::CloseIdleCursor() {
  for (const std::unique_ptr<DecodeCursor>& c : cursors_) {
    if (c->open() && c.get() != cur_ && calls_ - c->last_used() > kIdleRequests) {
      c->Close();
      ++stats_->cursors_closed;
    }
  }
}

DecoderStatus RequestPolicy::Decode(int64_t n, uint8_t* dst, size_t dst_size) {
  bool unflagged = false;
  const DecoderStatus status = DecodeOnce(n, dst, dst_size, &unflagged);
  if (!unflagged) return status;
  // The GOPs from the one the cursor started at to the one frame n or the damage is in are
  // decoded on one thread from now on, by every cursor; a single-threaded decoder flags what it
  // makes from damage itself. Decodes from the key packets after them have frame threads again:
  // their pictures do not depend on what came before the key packet, and should frame threads
  // log damage there too, those GOPs go over to one thread in turn.
  const FrameIndex& index = stream_.index;
  const int64_t from = std::max<int64_t>(std::min(cur_->start_key(), index.KeyPacketFor(n)), 0);
  int64_t to = std::max(cur_->last_sent_packet(), index.PacketOfFrame(n)) + 1;
  while (to < static_cast<int64_t>(index.PacketCount()) && !index.Packet(static_cast<size_t>(to)).key) ++to;
  for (const std::unique_ptr<DecodeCursor>& c : cursors_) c->UseOneThreadFrom(from, to);
  return DecodeOnce(n, dst, dst_size, &unflagged);
}

DecoderStatus RequestPolicy::DecodeOnce(int64_t n, uint8_t* dst, size_t dst_size, bool* unflagged) {
  const FrameIndex& index = stream_.index;
  // A frame given out lately is converted again from the picture kept for it; the cursors keep
  // their places.
  if (const AVFrame* kept = recent_.Find(n)) {
    if (converter_->Convert(kept, dst, dst_size, stream_.picture_width, stream_.picture_height,
                            stream_.orientation) >= 0) {
      last_request_ = n;
      ++stats_->frames_converted;
      ++stats_->pictures_reused;
      return DecoderStatus::kOk;
    }
  }

  // The frame after the last one asked for: the caller reads in order, and of the pictures kept
  // only the last one's can be asked for again, or the one before it for a step back; the
  // others' memory goes back (at 1920x1080 three pictures, 9 MB, and what they held in the
  // decoder's pool).
  if (n == last_request_ + 1) recent_.DropBefore(n - 1);
  // Neither the frame after nor the one before: a jump, after which the frames kept before are
  // asked for again only where the caller goes back and forth between two (the last one and
  // this), so only the last one stays. At 1920x1080 that lets three pictures go, 9 MB, at the
  // peak of random access, where both decoding positions hold their pictures too.
  if (n != last_request_ + 1 && n != last_request_ - 1) recent_.DropAllButLatest();
  // One frame back from the last one asked for: the caller is stepping backwards, and the
  // frames just before this one are decoded and kept on the way to it.
  keep_from_ = n == last_request_ - 1 ? std::max<int64_t>(n - static_cast<int64_t>(recent_.capacity()) + 1, 0) : n;

  DecoderStatus failure = DecoderStatus::kDecodeError;
  const int64_t key = index.KeyPacketFor(n);
  // A lone access close to its key packet drains the decoder after the frame: decoding ahead
  // would cost about as much as seeking back there later. Far from the key, the decoder stays
  // positioned, so a later frame of the same GOP is reached by decoding forward.
  const bool lone =
      !index.Counted() && n != last_request_ + 1 && index.PacketOfFrame(n) - std::max<int64_t>(key, 0) < kDrainDistance;
  last_request_ = n;
  ++calls_;
  // Just ahead of a cursor, with no key frame in between (or the key frame is the very next
  // packet): go on decoding from the nearest such cursor without seeking.
  DecodeCursor* forward = nullptr;
  for (const std::unique_ptr<DecodeCursor>& c : cursors_) {
    if (ReachesForward(*c, n, key) && (!forward || c->last_frame() > forward->last_frame())) forward = c.get();
  }
  // A cursor whose share of the cores changed takes it at the key frame of a GOP read in order:
  // it seeks to the key packet, which opens its new codec context, at the cost of the packets
  // it had decoded ahead. The frames from there on are those a decode from the key packet
  // gives, as for any seek.
  DecodeCursor* renewed = nullptr;
  if (forward && forward->ThreadsChanged(key) && index.PacketOfFrame(n) == key) {
    renewed = forward;
    forward = nullptr;
  }
  if (forward) {
    cur_ = forward;
    cur_->MarkUsed(calls_);
    CloseIdleCursor();
    const Step step = DecodeUntil(n, false, true, dst, dst_size, &failure);
    if (step == Step::kDelivered) return DecoderStatus::kOk;
    if (step == Step::kFailed) return failure;
    if (step == Step::kUnflagged) {
      *unflagged = true;
      return DecoderStatus::kDecodeError;
    }
  } else {
    cur_ = renewed ? renewed : CursorToSeek();
    cur_->MarkUsed(calls_);
    CloseIdleCursor();
  }
  // From the key packet; when the frame does not come out of that, from the same key packet
  // again if the decoder was drained right after the frame, then from the key packet before
  // it; finally from the very first packet.
  int64_t start = std::max<int64_t>(key, 0);
  bool skip_after = lone;
  bool earlier_tried = false;
  for (int attempt = 0;; ++attempt) {
    if (cur_->SeekTo(start)) {
      // Retries decode everything, in case the index misplaced the frame's packet or a picture
      // left out was needed after all.
      const Step step = DecodeUntil(n, skip_after, attempt == 0, dst, dst_size, &failure);
      if (step == Step::kDelivered) {
        if (skip_after) cur_->Unposition();  // what follows the frame was skipped
        return DecoderStatus::kOk;
      }
      if (step == Step::kFailed) {
        cur_->Unposition();
        return failure;
      }
      if (step == Step::kUnflagged) {
        *unflagged = true;
        return DecoderStatus::kDecodeError;
      }
      // Missed past damage: a decode from further back meets the same damage, and after it the
      // same flushed decoder at the same key packet.
      if (cur_->damage_since_seek()) break;
    }
    if (skip_after) {
      // A drain may drop what feeding on gives out: libavcodec's H.264 decoder, started at an
      // I picture with a recovery point (an open GOP's), drops at the drain the pictures it
      // decoded before that one came out.
      skip_after = false;
      continue;
    }
    if (start == 0) break;
    start = earlier_tried ? 0 : std::max<int64_t>(index.KeyPacketBefore(start), 0);
    earlier_tried = true;
  }
  cur_->Unposition();
  return DecoderStatus::kDecodeError;
}

}  // namespace ffmpeg
