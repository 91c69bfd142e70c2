// Frame table of a video stream, in presentation order, from its packets in decode order.
#include "platform/filters/ffmpeg/decoder/frame_index.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "platform/filters/ffmpeg/decoder/timestamp_math.h"

namespace ffmpeg {
namespace {

// Sorts [first, last) stably by less. Timestamps in decode order are in presentation order
// but for pictures held back a few places (B-frames), which an insertion sort puts in place in
// a few steps each; where they are further out of order (damage, runs that start again), the
// insertion sort stops after a few steps a packet on average and a merge sort does the rest.
template <typename It, typename Less>
void SortMostlyInOrder(It first, It last, Less less) {
  constexpr size_t kStepsPerElement = 8;
  size_t budget = kStepsPerElement * static_cast<size_t>(last - first);
  for (It i = first; i != last; ++i) {
    auto value = std::move(*i);
    It j = i;
    for (; j != first && less(value, *(j - 1)); --j) {
      if (budget == 0) {
        *j = std::move(value);
        std::stable_sort(first, last, less);
        return;
      }
      --budget;
      *j = std::move(*(j - 1));
    }
    *j = std::move(value);
  }
}

}  // namespace

void FrameIndex::AddPacket(const IndexedPacket& packet) { packets_.push_back(packet); }

void FrameIndex::AddPackets(std::vector<IndexedPacket>&& packets) {
  if (packets_.empty()) packets_ = std::move(packets);
  else packets_.insert(packets_.end(), packets.begin(), packets.end());
}

bool FrameIndex::Finish(int time_base_num, int time_base_den, int64_t default_frame_ticks,
                        const TimestampTraits& traits) {
  time_base_num_ = time_base_num > 0 ? time_base_num : 1;
  time_base_den_ = time_base_den > 0 ? time_base_den : 1;
  if (default_frame_ticks <= 0) default_frame_ticks = 1;

  if (traits.reorders) DropCopiedPresentationTimes();
  if (traits.discontinuous) JoinRuns(default_frame_ticks);
  const bool any_pts = std::any_of(packets_.begin(), packets_.end(),
                                   [](const IndexedPacket& p) { return p.pts != kNoTimestamp; });
  PlaceHeldBackPictures(default_frame_ticks);
  std::vector<int64_t> presented;
  const bool nominal = ChooseCounting(traits.made_up, any_pts, &presented);
  PlaceUntimedPackets(default_frame_ticks);
  NumberFrames(ShownPackets(std::move(presented)), nominal, default_frame_ticks);
  if (frame_pts_.empty()) return false;
  TimeFrames(default_frame_ticks);
  return true;
}

void FrameIndex::DropCopiedPresentationTimes() {
  // Pictures a decoder holds back are shown after they are decoded. Where every packet says it
  // is shown when it is decoded, a muxer that had decode times only copied them (MPEG-4 with
  // packed B-frames from AVI, remuxed to MP4): the stream has no presentation times, and the
  // decoder's pictures are counted as in the AVI.
  if (packets_.empty()) return;
  for (const IndexedPacket& p : packets_) {
    if (p.pts == kNoTimestamp || p.pts != p.dts) return;
  }
  for (IndexedPacket& p : packets_) p.pts = kNoTimestamp;
}

void FrameIndex::JoinRuns(int64_t default_frame_ticks) {
  // Where the container's timestamps may start again, a decode timestamp going back starts a
  // new run: two streams joined end to end show the first one's pictures, then the second's,
  // as a decoder gives them out. Each run is moved on to follow the one before it; the
  // demuxer's decode timestamps are kept for seeking and for telling packets apart. A step back
  // of a tenth of a second or less is damage to one stamp, not a new run: shifting what follows
  // it would put its pictures after pictures they are shown before.
  const int64_t tolerance =
      std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 10}, AVRational{time_base_num_, time_base_den_}));
  int64_t shift = 0;
  int64_t last_dts = kNoTimestamp;  // shifted
  int64_t last_duration = default_frame_ticks;
  for (IndexedPacket& p : packets_) {
    if (p.dts == kNoTimestamp) continue;
    int64_t dts = SaturatingAdd(p.dts, shift);
    if (last_dts != kNoTimestamp && dts < SaturatingSub(last_dts, tolerance)) {
      shift = SaturatingAdd(shift, SaturatingSub(SaturatingAdd(last_dts, last_duration), dts));
      dts = SaturatingAdd(p.dts, shift);
    }
    p.shift = shift;
    if (p.pts != kNoTimestamp) p.pts = SaturatingAdd(p.pts, shift);
    last_dts = dts;
    last_duration = p.duration > 0 ? p.duration : default_frame_ticks;
  }
}

void FrameIndex::PlaceHeldBackPictures(int64_t default_frame_ticks) {
  // A demuxer leaves out the presentation timestamp of a packet it has a decode timestamp for
  // only when the picture is held back (one shown as soon as it is decoded gets its decode time
  // as presentation time): the reference pictures of MPEG-1/2 in program and elementary
  // streams, of MPEG-4 in AVI. A held-back picture is shown when the next held-back picture is
  // decoded, that is at the next held-back packet's decode timestamp; the last one a frame
  // after the last packet's. Taking its own decode timestamp instead would give it the time of
  // the picture shown before it. Held back are packets without a presentation timestamp and
  // those presented after they are decoded; the scan runs backwards to know the next one. A
  // placeholder holds nothing back: in a packed MPEG-4 stream the B-picture of the packet before
  // comes out for it, shown then, and the P-picture packed with it waits for the next
  // reference picture.
  int64_t next_held_dts = kNoTimestamp;
  for (size_t i = packets_.size(); i-- > 0 && next_held_dts == kNoTimestamp;) {
    const IndexedPacket& p = packets_[i];
    if (p.dts != kNoTimestamp)
      next_held_dts = SaturatingAdd(SaturatingAdd(p.dts, p.shift), p.duration > 0 ? p.duration : default_frame_ticks);
  }
  for (size_t i = packets_.size(); i-- > 0;) {
    IndexedPacket& p = packets_[i];
    if (p.dts == kNoTimestamp) continue;
    const int64_t dts = SaturatingAdd(p.dts, p.shift);
    const bool held = !p.placeholder && (p.pts == kNoTimestamp || p.pts > dts);
    if (p.pts == kNoTimestamp) p.pts = p.placeholder ? dts : next_held_dts;
    if (held) next_held_dts = dts;
  }
}

bool FrameIndex::ChooseCounting(bool made_up, bool any_pts, std::vector<int64_t>* presented) {
  // Pictures are placed in presentation order by their packets' timestamps, unless no packet
  // has a presentation timestamp (AVI, raw H.264 and HEVC), some packet has no timestamp at all
  // while others have one (H.264 or HEVC in a program stream, where only a packet that starts a
  // PES packet gets the timestamps the PES header gives), the timestamps are made up and come
  // out otherwise after a seek (raw elementary streams), or they are damaged: such pictures are
  // counted.
  bool any_untimed = false;
  // Damage to a file's timestamps shows as a picture presented before it is decoded, or as two
  // pictures presented at once: decoded pictures cannot be told apart by such timestamps
  // either, and the decoder gives out every one of them. The times held-back pictures were
  // given count too: where decode times are damaged, one of them may be a time another
  // picture is stamped with.
  // The packets are sorted by their times once, here: the frames of a stream told apart by its
  // timestamps are taken from this order too (ShownPackets).
  bool damaged = false;
  presented->clear();
  presented->reserve(packets_.size());
  for (size_t i = 0; i < packets_.size(); ++i) {
    const IndexedPacket& p = packets_[i];
    any_untimed = any_untimed || (p.pts == kNoTimestamp && p.dts == kNoTimestamp);
    if (p.pts == kNoTimestamp || p.discard) continue;
    presented->push_back(static_cast<int64_t>(i));
    damaged = damaged || (p.dts != kNoTimestamp && p.pts < SaturatingAdd(p.dts, p.shift));
  }
  SortMostlyInOrder(presented->begin(), presented->end(),
                    [this](int64_t a, int64_t b) { return packets_[a].pts < packets_[b].pts; });
  damaged = damaged || std::adjacent_find(presented->begin(), presented->end(), [this](int64_t a, int64_t b) {
                         return packets_[a].pts == packets_[b].pts;
                       }) != presented->end();
  counted_ = made_up || !any_pts || any_untimed || damaged;
  // Counting from a key packet needs every picture after it to come out; pictures told apart
  // by their timestamps may start anywhere, and those before the refresh are looked for further
  // back.
  if (counted_) {
    for (IndexedPacket& p : packets_) p.key = p.key && !p.late_recovery;
  }
  return (any_pts && any_untimed) || damaged;
}

void FrameIndex::PlaceUntimedPackets(int64_t default_frame_ticks) {
  // A packet with no timestamp at all follows the packet before it by one frame.
  int64_t previous = kNoTimestamp;
  int64_t previous_duration = default_frame_ticks;
  for (IndexedPacket& p : packets_) {
    if (p.pts == kNoTimestamp) p.pts = previous == kNoTimestamp ? 0 : SaturatingAdd(previous, previous_duration);
    previous = p.pts;
    previous_duration = p.duration > 0 ? p.duration : default_frame_ticks;
  }
}

std::vector<int64_t> FrameIndex::ShownPackets(std::vector<int64_t> presented) {
  // Decoding starts at the first key packet: pictures before it in decode order, and those
  // shown before it (the leading pictures of an open GOP, which need a GOP the stream does not
  // have), are never output by a decoder, so they are no frames. Counted pictures cannot be
  // told apart that way: every one from the first key packet on is a frame.
  size_t first_key = 0;
  while (first_key < packets_.size() && !packets_[first_key].key) ++first_key;
  if (first_key == packets_.size()) first_key = 0;  // no key flags at all: take every picture
  const int64_t first_key_pts = packets_.empty() ? 0 : packets_[first_key].pts;

  key_packets_.clear();
  first_frames_.clear();
  // Counted frames are taken in decode order: presented's storage, sized for every packet
  // already, takes them (a long movie's open spares a table as long as its frames).
  std::vector<int64_t> shown;
  if (counted_) {
    shown = std::move(presented);
    shown.clear();
    shown.reserve(packets_.size());
  }
  int64_t frames = 0;  // shown so far, in decode order
  for (size_t i = 0; i < packets_.size(); ++i) {
    const IndexedPacket& p = packets_[i];
    if (p.key) {
      key_packets_.push_back(static_cast<int64_t>(i));
      first_frames_.push_back(frames);
    }
    bool decodable = i >= first_key && (counted_ || p.pts >= first_key_pts);
    if (counted_ && p.skipped_from_key && !p.discard) {
      // A leading picture skipped by a decoder that starts at the key packet before it is shown
      // before that packet's picture, and comes out only when decoding started further back:
      // never for the first key packet.
      if (key_packets_.size() > 1) ++first_frames_.back();
      else decodable = false;
    }
    if (!p.discard && decodable) {
      ++frames;
      if (counted_) shown.push_back(static_cast<int64_t>(i));
    }
  }
  if (counted_) return shown;
  // Timed pictures: presented holds every packet but those decoded for reference only (one
  // without a time would have made the stream counted), so the frames are those of it from the
  // first key packet on that are not shown before it, already in presentation order.
  presented.erase(std::remove_if(presented.begin(), presented.end(),
                                 [&](int64_t i) {
                                   return static_cast<size_t>(i) < first_key || packets_[i].pts < first_key_pts;
                                 }),
                  presented.end());
  return presented;
}

void FrameIndex::NumberFrames(std::vector<int64_t> shown, bool nominal, int64_t default_frame_ticks) {
  frame_pts_.clear();
  if (counted_) {
    // One frame per packet in decode order. Where no packet has a presentation timestamp, or
    // the timestamps are made up, the times worked out above are those of the frames, in
    // ascending order (without presentation timestamps, the order of the packets, but for
    // placeholders: the packed B-picture shown at one comes before the P-picture of the packet
    // before it). Where only some packets have a timestamp, those of the others are guesses
    // that may be out of order and fall on the time of another picture, and damaged ones say
    // as little: frames follow each other at the nominal rate instead. Times that a damaged
    // file gives out of order otherwise are moved on to a frame after the one before.
    // The times are put in order where they are kept.
    frame_pts_.reserve(shown.size());
    for (int64_t i : shown) frame_pts_.push_back(packets_[i].pts);
    if (!nominal) SortMostlyInOrder(frame_pts_.begin(), frame_pts_.end(), std::less<int64_t>());
    for (size_t j = 1; j < frame_pts_.size(); ++j) {
      if (nominal || frame_pts_[j] <= frame_pts_[j - 1])
        frame_pts_[j] = SaturatingAdd(frame_pts_[j - 1], default_frame_ticks);
    }
  } else {
    // Presentation order, in which ShownPackets gave them; no two are presented at once, or the
    // stream would be counted.
    frame_pts_.reserve(shown.size());
    for (int64_t i : shown) frame_pts_.push_back(packets_[i].pts);
  }
  frame_packet_ = std::move(shown);
}

void FrameIndex::TimeFrames(int64_t default_frame_ticks) {
  // The last frame lasts as long as its packet says, else as long as the frame before it.
  const IndexedPacket& last = packets_[frame_packet_.back()];
  int64_t last_ticks = last.duration;
  if (last_ticks <= 0 && frame_pts_.size() > 1)
    last_ticks = SaturatingSub(frame_pts_.back(), frame_pts_[frame_pts_.size() - 2]);
  if (last_ticks <= 0) last_ticks = default_frame_ticks;
  duration_ = TicksTo100ns(SpanFromFirst(SaturatingAdd(frame_pts_.back(), last_ticks)));
}

int64_t FrameIndex::SpanFromFirst(int64_t pts) const { return SaturatingSub(pts, frame_pts_.front()); }

int64_t FrameIndex::TicksTo100ns(int64_t ticks) const {
  // Only spans from the first frame come here, never negative. They are rounded to the nearest
  // 100 ns, halves up, as libavutil's rescaling does, in 128 bits (ticks, the time base's
  // numerator and 10^7 take less than 2^118). Frame times are worked out when asked for rather
  // than kept, which spares a long movie's open a table as long as its frames. A span
  // too long for int64 in 100 ns units is the longest time there is, as is one that is not.
  if (ticks < 0) return std::numeric_limits<int64_t>::max();
  const __int128 scaled =
      (static_cast<__int128>(ticks) * time_base_num_ * 10000000 + time_base_den_ / 2) / time_base_den_;
  return scaled > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max()
                                                      : static_cast<int64_t>(scaled);
}

int64_t FrameIndex::FrameForPts(int64_t pts) const {
  auto it = std::lower_bound(frame_pts_.begin(), frame_pts_.end(), pts);
  if (it == frame_pts_.end() || *it != pts) return -1;
  return it - frame_pts_.begin();
}

int64_t FrameIndex::FirstFrameFrom(int64_t k) const {
  auto it = std::lower_bound(key_packets_.begin(), key_packets_.end(), k);
  if (it == key_packets_.end() || *it != k) return 0;
  return first_frames_[static_cast<size_t>(it - key_packets_.begin())];
}

int64_t FrameIndex::KeyPacketFor(int64_t n) const {
  if (counted_) {
    auto it = std::upper_bound(first_frames_.begin(), first_frames_.end(), n);
    if (it == first_frames_.begin()) return -1;
    return key_packets_[static_cast<size_t>(it - first_frames_.begin()) - 1];
  }
  const int64_t pts = FramePts(n);
  const int64_t own = PacketOfFrame(n);
  auto it = std::upper_bound(key_packets_.begin(), key_packets_.end(), own);
  while (it != key_packets_.begin()) {
    --it;
    if (packets_[*it].pts <= pts) return *it;
  }
  return -1;
}

int64_t FrameIndex::KeyPacketBefore(int64_t k) const {
  auto it = std::lower_bound(key_packets_.begin(), key_packets_.end(), k);
  if (it == key_packets_.begin()) return -1;
  return *(it - 1);
}

int64_t FrameIndex::FrameStopTime(int64_t n) const {
  return n + 1 < FrameCount() ? FrameStartTime(n + 1) : duration_;
}

int64_t FrameIndex::FrameAtTime(int64_t t) const {
  if (t < 0) return -1;
  if (t >= duration_) return FrameCount();
  // Frame start times grow with the presentation timestamps (the rounding never reverses two of
  // them), so the timestamps are searched by the times they give.
  auto it = std::upper_bound(frame_pts_.begin(), frame_pts_.end(), t,
                             [this](int64_t time, int64_t pts) { return time < TicksTo100ns(SpanFromFirst(pts)); });
  return (it - frame_pts_.begin()) - 1;
}

}  // namespace ffmpeg
