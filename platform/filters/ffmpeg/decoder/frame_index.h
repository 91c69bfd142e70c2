// The index of a video stream's packets, built once when a movie is opened (demuxing only, no
// decoding), and the presentation-order frame table derived from it.
//
// Packets are kept in decode order. Every packet the demuxer does not mark as discarded is one
// frame, except those a decoder never outputs because they come before the first key packet
// or are shown before it (an open GOP's leading pictures at the start of a cut stream); frames
// are numbered from 0 in the order of their presentation timestamps, so frame n is the n-th
// smallest timestamp whatever the container's reordering, edit list or frame rate. A stream
// whose timestamps cannot place every picture (Counted) has one frame per packet from the first
// key packet on, numbered in decode order, and its decoded pictures are counted instead.
// The index answers where decoding must start for a frame (the latest key packet in decode
// order whose timestamp is at or before the frame's), and maps between frame numbers and times
// in 100 ns units counted from the first frame.
//
// Not thread-safe; it is immutable once Finish has returned, and may then be read from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ffmpeg {

constexpr int64_t kNoTimestamp = INT64_MIN;

// A long movie's index holds one of these a packet, so the flags take a bit each: 48 bytes a
// packet in all.
struct IndexedPacket {
  IndexedPacket()
      : key(false), discard(false), placeholder(false), skipped_from_key(false), late_recovery(false) {}

  int64_t pts = kNoTimestamp;  // presentation timestamp, stream time base; filled by Finish
  int64_t dts = kNoTimestamp;  // as the demuxer gave it
  int64_t pos = -1;            // byte position in the file, -1 when unknown
  int64_t duration = 0;        // stream time base, 0 when unknown
  // Added by Finish to the demuxer's timestamps of a packet after a discontinuity, which places
  // it after the packets before it; 0 elsewhere. pts includes it, dts does not.
  int64_t shift = 0;
  int size = 0;                // bytes of data
  bool key : 1;
  bool discard : 1;            // decoded for reference only, never shown
  // Codes no picture of its own (an MPEG-4 VOP that is not coded, the placeholder after a
  // packet with a packed B-frame): nothing is held back in it, and what the decoder gives out
  // for it is shown at its decode time.
  bool placeholder : 1;
  // A leading picture that a decoder starting at the key packet before it skips, because it
  // may refer to pictures before that key packet (HEVC's RASL pictures, the pictures of an H.264
  // open GOP shown before its key picture). Only a stream whose pictures are counted is sure to
  // have it marked; in one told apart by its timestamps it may be left unmarked
  // (index_builder.h), and the leading pictures are told by their timestamps there.
  bool skipped_from_key : 1;
  // A key packet from which a decoder gives out exact pictures only some frames on (H.264
  // gradual decoding refresh): a stream whose pictures are counted cannot start there. Marked
  // as skipped_from_key is: for sure only where the pictures are counted.
  bool late_recovery : 1;
};

// What the container and the codec say of a stream's timestamps.
struct TimestampTraits {
  // The container's timestamps may start again (transport and program streams, concatenated or
  // spliced): a packet whose decode timestamp goes back by more than a tenth of a second starts
  // a new run of timestamps, shifted to follow the run before it one frame after its last
  // decode timestamp.
  bool discontinuous = false;
  // The decoder holds pictures back to give them out in presentation order; a stream of it
  // whose every packet is stamped to be shown when it is decoded has decode times only (copied
  // into the presentation times by a muxer that had none), and is taken as such.
  bool reorders = false;
  // The container has no timestamps: libavformat made them up while reading the stream from
  // its start, and makes up others after a seek. They time the frames, but the pictures are
  // counted (Counted).
  bool made_up = false;
};

class FrameIndex {
 public:
  // Appends the next packet in decode order. pts or dts may be kNoTimestamp.
  void AddPacket(const IndexedPacket& packet);
  // Appends the next packets in decode order, taking their storage when there are none yet.
  void AddPackets(std::vector<IndexedPacket>&& packets);
  // Makes room for this many packets in all, where their number is known beforehand.
  void Reserve(size_t packets) { packets_.reserve(packets); }

  // Builds the frame table. time_base is the stream's (num/den seconds per tick); the default
  // frame duration (in ticks, > 0) stands in where no packet tells a frame's length. A packet
  // with a decode timestamp only holds a held-back picture, shown at the decode timestamp of the
  // next held-back packet (one without a presentation timestamp, or presented after it is
  // decoded, placeholders excepted), the last one a frame after the last packet; a placeholder
  // with a decode timestamp only is shown at it. A packet with no timestamp at all is
  // placed one frame after the packet before it. Answers false when the stream has no frame.
  bool Finish(int time_base_num, int time_base_den, int64_t default_frame_ticks,
              const TimestampTraits& traits = TimestampTraits());

  // True when no packet has a presentation timestamp, some packet has no timestamp at all, the
  // timestamps are made up, or they are damaged (a packet presented before it is decoded, two
  // presented at the same time): the decoder's pictures are then counted from the key packet a
  // seek starts at (FirstFrameFrom) instead of being told apart by their timestamps. Frames are
  // timed by the packets' timestamps, but at the nominal rate where some packet has a
  // presentation timestamp and others none at all, or the timestamps are damaged.
  bool Counted() const { return counted_; }

  int64_t FrameCount() const { return static_cast<int64_t>(frame_pts_.size()); }
  size_t PacketCount() const { return packets_.size(); }
  const IndexedPacket& Packet(size_t i) const { return packets_[i]; }

  // Frame n's presentation timestamp in stream ticks; n must be in [0, FrameCount()).
  int64_t FramePts(int64_t n) const { return frame_pts_[static_cast<size_t>(n)]; }
  // The frame whose presentation timestamp is exactly pts, or -1.
  int64_t FrameForPts(int64_t pts) const;
  // The first frame a decoder started at key packet k gives out, in a counted stream: the
  // frames of the packets before k come before it, and so do the leading pictures after k that
  // the decoder skips.
  int64_t FirstFrameFrom(int64_t k) const;
  // Decode-order index of the packet that holds frame n.
  int64_t PacketOfFrame(int64_t n) const { return frame_packet_[static_cast<size_t>(n)]; }

  // Decode-order index of the latest key packet at or before frame n's packet whose timestamp
  // is at or before frame n's; when counted, the latest key packet decoding from which gives
  // frame n out. -1 when none (the stream then has to be decoded from its start).
  int64_t KeyPacketFor(int64_t n) const;
  // The key packet before key packet k in decode order, or -1.
  int64_t KeyPacketBefore(int64_t k) const;

  // Times in 100 ns units from the first frame's start.
  int64_t FrameStartTime(int64_t n) const { return TicksTo100ns(SpanFromFirst(FramePts(n))); }
  int64_t FrameStopTime(int64_t n) const;
  int64_t Duration() const { return duration_; }
  // The frame shown at time t: the last frame that starts at or before t. -1 for t < 0,
  // FrameCount() for t at or past the end.
  int64_t FrameAtTime(int64_t t) const;

 private:
  // The steps of Finish, in their order.
  // A reordering stream whose presentation times only repeat its decode times has none.
  void DropCopiedPresentationTimes();
  // Moves each run of timestamps that starts again on to follow the run before it.
  void JoinRuns(int64_t default_frame_ticks);
  // Gives a held-back picture with a decode timestamp only its presentation time.
  void PlaceHeldBackPictures(int64_t default_frame_ticks);
  // Decides counted_ (and leaves out key packets a count cannot start at), with the times the
  // held-back pictures were given; any_pts: some packet had a presentation timestamp of its
  // own. *presented gets the packets shown at some time, but those decoded for reference only,
  // in presentation order (equal times in decode order). Answers whether counted frames follow
  // each other at the nominal rate: some packet has a presentation timestamp and some none at
  // all, or the timestamps are damaged.
  bool ChooseCounting(bool made_up, bool any_pts, std::vector<int64_t>* presented);
  // Gives a packet with no timestamp at all the time one frame after the packet before it.
  void PlaceUntimedPackets(int64_t default_frame_ticks);
  // Fills key_packets_ and first_frames_; answers the packets that are frames: in decode order
  // when counted, else in presentation order, taken from presented (ChooseCounting's).
  std::vector<int64_t> ShownPackets(std::vector<int64_t> presented);
  // Fills frame_pts_ and frame_packet_ from those packets.
  void NumberFrames(std::vector<int64_t> shown, bool nominal, int64_t default_frame_ticks);
  // Fills duration_.
  void TimeFrames(int64_t default_frame_ticks);

  // Ticks from the first frame's presentation timestamp to pts.
  int64_t SpanFromFirst(int64_t pts) const;
  int64_t TicksTo100ns(int64_t ticks) const;

  std::vector<IndexedPacket> packets_;
  std::vector<int64_t> key_packets_;    // decode-order indices of key packets
  std::vector<int64_t> first_frames_;   // parallel to key_packets_: FirstFrameFrom, when counted
  std::vector<int64_t> frame_pts_;      // ascending
  std::vector<int64_t> frame_packet_;   // parallel to frame_pts_
  int64_t duration_ = 0;
  int time_base_num_ = 1;
  int time_base_den_ = 1;
  bool counted_ = false;
};

}  // namespace ffmpeg
