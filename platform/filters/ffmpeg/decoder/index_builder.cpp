// The index of a movie's video stream: from the container's own index where it serves, else
// from a pass over every packet.
#include "platform/filters/ffmpeg/decoder/index_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/filters/ffmpeg/decoder/container_index.h"
#include "platform/filters/ffmpeg/decoder/derived_decode_times.h"
#include "platform/filters/ffmpeg/decoder/movie_file.h"
#include "platform/filters/ffmpeg/decoder/packet_checks.h"
#include "platform/filters/ffmpeg/decoder/timestamp_math.h"

namespace ffmpeg {
namespace {

// Demuxer "try again" answers in a row before the file is taken to end there.
constexpr int kMaxDemuxerRetries = 1000;

// Packets read from the start to check the container's index against (all of a shorter movie).
constexpr size_t kPacketsCheckedFirst = 64;

// Bytes of a key packet read first when it is marked from the file; the rest only where the
// codec's check needs them.
constexpr size_t kKeyBytesReadFirst = 4096;

IndexedPacket Indexed(const AVPacket* packet) {
  IndexedPacket p;
  p.pts = packet->pts;
  p.dts = packet->dts;
  p.pos = packet->pos;
  p.duration = packet->duration;
  p.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  p.discard = (packet->flags & AV_PKT_FLAG_DISCARD) != 0;
  p.size = packet->size;
  return p;
}

// The next packet of the video stream into packet; false at the end of the file, or at damage
// past which the stream is not read.
bool ReadVideoPacket(AVFormatContext* context, AVPacket* packet, int stream) {
  int retries = 0;
  for (;;) {
    const int ret = av_read_frame(context, packet);
    if (ret == AVERROR(EAGAIN) && ++retries < kMaxDemuxerRetries) continue;
    if (ret < 0) return false;
    retries = 0;
    if (packet->stream_index == stream) return true;
    av_packet_unref(packet);
  }
}

// Which packets the codec's check marks in a pass over every packet.
enum class Marking {
  kAll,
  // Only where the marks matter to a stream told apart by its timestamps, as long as the
  // stream's first packet has a presentation timestamp (every packet is marked otherwise):
  // marks that only matter where the pictures are counted are left out, and *unmarked says so.
  kForTimedStreams,
};

// Every packet of the stream, read to the end of the file and marked by the codec's check.
DecoderStatus ReadEveryPacket(AVFormatContext* context, AVPacket* packet, VideoStream* video, FrameIndex* index,
                              Marking marking, bool* unmarked) {
  *unmarked = false;
  std::unique_ptr<PacketCheck> check;
  const DecoderStatus made = NewPacketCheck(context->streams[video->stream]->codecpar, video->nal_framing, &check);
  if (made != DecoderStatus::kOk) return made;
  bool first = true;

  // Where the codec needs a header some packets carry (MPEG-4's layer header) and a later key
  // packet has it (a raw stream cut inside a GOP), the packets before that key packet are no
  // place to start: they are held back and indexed without their key flags. Where no packet
  // has it, the decoder takes its defaults, and every key packet stands.
  bool set_up = !check || !check->NeedsSetup();
  std::vector<IndexedPacket> before_setup;
  // The container's count of the stream's packets, where it has one, saves growing the index
  // step by step; a damaged one only makes it reserve too little or too much.
  const int listed = avformat_index_get_entries_count(context->streams[video->stream]);
  if (listed > 0) index->Reserve(static_cast<size_t>(listed));
  while (ReadVideoPacket(context, packet, video->stream)) {
    IndexedPacket p = Indexed(packet);
    if (first && check && marking == Marking::kForTimedStreams && !check->MarksTimedStreams())
      *unmarked = p.pts != kNoTimestamp;
    first = false;
    if (check && !*unmarked) check->Mark(packet->data, static_cast<size_t>(std::max(packet->size, 0)), &p);
    av_packet_unref(packet);
    if (!set_up) {
      if (!p.key || !check->SetUp()) {
        before_setup.push_back(p);
        continue;
      }
      set_up = true;
      for (IndexedPacket& q : before_setup) {
        q.key = false;
        index->AddPacket(q);
      }
      before_setup.clear();
    }
    index->AddPacket(p);
  }
  for (const IndexedPacket& q : before_setup) index->AddPacket(q);
  av_packet_unref(packet);
  video->packed_pictures = check && check->packed_pictures();
  return DecoderStatus::kOk;
}

// Checks the packets the container's index names against those the demuxer gives, and says
// what the demuxer gives for those it does not read. From the first packet it learns what the
// demuxer makes of the index's entries: one shift of every composition offset (to keep decode
// times at or before presentation times), or, where the container has no presentation times,
// none or the decode times (where the codec reorders nothing); and one shift of the positions
// (past a chunk's header). The demuxer may also flag a packet as a key packet that the
// container does not (from the codec's own headers), which the index then misses between the
// ends: decoding for a frame there starts at an earlier key packet, no less exact. Where the
// decode timestamps listed are derived from the presentation timestamps (Matroska), they hold
// for the presentation timestamps unshifted only.
class ContainerCheck {
 public:
  explicit ContainerCheck(bool derived_dts) : derived_dts_(derived_dts) {}

  // Whether got, read from the demuxer, is the packet listed.
  bool Same(const IndexedPacket& listed, const IndexedPacket& got) {
    if (!learnt_ && !Learn(listed, got)) return false;
    const IndexedPacket want = Expected(listed);
    return got.dts == want.dts && got.pts == want.pts && got.pos == want.pos && got.size == want.size &&
           (got.key || !want.key) && got.discard == want.discard;
  }

  // The packet the demuxer gives for the one listed, but for its duration (unknown, 0).
  IndexedPacket Expected(IndexedPacket listed) const {
    listed.pos = SaturatingAdd(listed.pos, pos_shift_);
    switch (pts_) {
      case Pts::kShifted: listed.pts = SaturatingAdd(listed.pts, pts_shift_); break;
      case Pts::kDecodeTime: listed.pts = listed.dts; break;
      case Pts::kNone: listed.pts = kNoTimestamp; break;
    }
    return listed;
  }

 private:
  enum class Pts { kShifted, kDecodeTime, kNone };

  bool Learn(const IndexedPacket& listed, const IndexedPacket& got) {
    if (got.pos < 0) return false;
    pos_shift_ = SaturatingSub(got.pos, listed.pos);
    if (listed.pts != kNoTimestamp) {
      if (got.pts == kNoTimestamp) return false;
      pts_ = Pts::kShifted;
      pts_shift_ = SaturatingSub(got.pts, listed.pts);
      if (derived_dts_ && pts_shift_ != 0) return false;
    } else if (got.pts == kNoTimestamp) {
      pts_ = Pts::kNone;
    } else if (got.pts == got.dts) {
      pts_ = Pts::kDecodeTime;
    } else {
      return false;
    }
    learnt_ = true;
    return true;
  }

  const bool derived_dts_;
  bool learnt_ = false;
  Pts pts_ = Pts::kNone;
  int64_t pts_shift_ = 0;
  int64_t pos_shift_ = 0;
};

// Whether the file holds the packet's bytes at the packet's position, as the demuxer gave them.
bool FileHolds(const MovieFile& file, const AVPacket* packet, std::vector<uint8_t>* scratch) {
  if (packet->pos < 0 || packet->size <= 0) return false;
  scratch->resize(static_cast<size_t>(packet->size));
  return file.Read(static_cast<uint64_t>(packet->pos), scratch->data(), scratch->size()) &&
         std::memcmp(scratch->data(), packet->data, scratch->size()) == 0;
}

// Whether got, read from the demuxer, is the packet listed, given the decode timestamp the
// demuxer gives it where it is read now (after a seek, a derived one differs from the one a
// read from the start gives, which listed keeps). If so, got takes the listed one's place with
// the listed decode timestamp.
bool SameAsListed(ContainerCheck* same, int64_t dts_now, IndexedPacket got, IndexedPacket* listed) {
  IndexedPacket want = *listed;
  want.dts = dts_now;
  if (!same->Same(want, got)) return false;
  got.dts = listed->dts;
  *listed = got;
  return true;
}

// The next video packet, which must be the one listed, with dts_now as its decode timestamp
// (SameAsListed): marked by the codec's check (if any), it takes the listed one's place. With
// file, the packet's bytes must also be the file's at its position.
bool ReadOneListed(AVFormatContext* context, AVPacket* packet, int stream, ContainerCheck* same,
                   PacketCheck* check, const MovieFile* file, int64_t dts_now, IndexedPacket* listed) {
  if (!ReadVideoPacket(context, packet, stream)) return false;
  IndexedPacket got = Indexed(packet);
  if (check) check->Mark(packet->data, static_cast<size_t>(std::max(packet->size, 0)), &got);
  std::vector<uint8_t> scratch;
  const bool held = !file || FileHolds(*file, packet, &scratch);
  av_packet_unref(packet);
  return held && SameAsListed(same, dts_now, got, listed);
}

// Reads the packets listed[from, to) from where the demuxer is, checking and marking each.
// dts_now, where given, holds the decode timestamps the demuxer gives them read from here on
// (from listed[from]); else they are those listed.
bool ReadListed(AVFormatContext* context, AVPacket* packet, int stream, size_t from, size_t to,
                ContainerCheck* same, PacketCheck* check, const MovieFile* file, std::vector<IndexedPacket>* listed,
                const std::vector<int64_t>* dts_now = nullptr) {
  for (size_t i = from; i < to; ++i) {
    const int64_t dts = dts_now ? (*dts_now)[i - from] : (*listed)[i].dts;
    if (!ReadOneListed(context, packet, stream, same, check, file, dts, &(*listed)[i])) return false;
  }
  return true;
}

enum class ContainerOutcome {
  kUnused,   // the container's index does not serve; nothing was read
  kTaken,    // the index holds the container's packets
  kRefused,  // packets were read and did not agree
};

// What IndexFromContainer did: on kTaken, the packets before head and from tail on are those
// read, the others the container's (without durations); keys_marked tells whether every key
// packet between was read and marked by the codec's check, and none needed the packets after
// it read, so that the index serves a stream whose pictures are counted too.
struct ContainerRead {
  ContainerOutcome outcome = ContainerOutcome::kUnused;
  size_t head = 0;
  size_t tail = 0;
  bool keys_marked = false;
  bool checked = false;  // the codec has a packet check
};

// Marks each key packet between head and tail from its bytes, read from the file where the
// container's index places them (the packets read at the head were found there, byte for
// byte). Of a long packet only the first bytes are read where the check needs no more
// (PacketCheck::KeyBytesNeeded): an hour's key pictures are megabytes, their headers a few
// kilobytes.
bool MarkKeyPackets(const MovieFile& file, size_t head, size_t tail, const ContainerCheck& same, PacketCheck* check,
                    std::vector<IndexedPacket>* listed) {
  if (check->NeedsPacketsAfterKey()) return false;
  std::vector<uint8_t> bytes;
  for (size_t k = head; k < tail; ++k) {
    if (!(*listed)[k].key) continue;
    IndexedPacket p = same.Expected((*listed)[k]);
    if (p.pos < 0 || p.size <= 0) return false;
    const auto size = static_cast<size_t>(p.size);
    const size_t have = std::min(size, kKeyBytesReadFirst);
    // The codec's readers want libavcodec's zeroed input padding after the bytes.
    bytes.resize(have + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!file.Read(static_cast<uint64_t>(p.pos), bytes.data(), have)) return false;
    const size_t marked = have < size ? check->KeyBytesNeeded(bytes.data(), have, size) : size;
    if (marked > have) {
      bytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
      if (!file.Read(static_cast<uint64_t>(p.pos) + have, bytes.data() + have, size - have)) return false;
    }
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(marked), bytes.end(), 0);
    check->Mark(bytes.data(), marked, &p);
    if (check->NeedsPacketsAfterKey()) return false;
    (*listed)[k] = p;
  }
  return true;
}

// The index from the container's list of packets, checked against the demuxer at both ends.
ContainerRead IndexFromContainer(AVFormatContext* context, AVPacket* packet, VideoStream* video,
                                 ContainerListing* ahead, FrameIndex* index) {
  ContainerRead read;
  AVStream* stream = context->streams[video->stream];
  std::unique_ptr<PacketCheck> check;
  if (NewPacketCheck(stream->codecpar, video->nal_framing, &check) != DecoderStatus::kOk ||
      (check && check->MarksTimedStreams()) || video->made_up_timestamps)
    return read;
  const std::string& url = video->url;
  const std::string path = url.compare(0, 5, "file:") == 0 ? url.substr(5) : url;
  std::vector<IndexedPacket> listed;
  int derived_delay = -1;
  if (ahead) {
    if (!ahead->listed) return read;
    listed = std::move(ahead->packets);
    derived_delay = ahead->derived_delay;
  } else if (!PacketsFromContainer(context, video->stream, path, &listed, &derived_delay)) {
    return read;
  }
  const bool derived = derived_delay >= 0;
  read.outcome = ContainerOutcome::kRefused;
  read.checked = check != nullptr;

  // The head: the first packets. The tail: from the last key packet on.
  const size_t head = std::min(listed.size(), kPacketsCheckedFirst);
  size_t tail = listed.size();
  while (tail > head && !listed[tail - 1].key) --tail;
  tail = tail > head ? tail - 1 : head;

  // A container without presentation times (AVI) gives a stream whose pictures are counted,
  // which the codec's check must have marked: the key packets between the ends are read too,
  // from the file where the index places them, once the packets of the head were found there
  // byte for byte. Where one cannot be read or marked alone, the packets must all be read by
  // the demuxer. A stream with
  // presentation times is taken only if it comes out timed, where the marks do not matter.
  PacketCheck* marking = check && listed.front().pts == kNoTimestamp ? check.get() : nullptr;
  const MovieFile file(path);
  ContainerCheck same(derived);
  if (!ReadListed(context, packet, video->stream, 0, head, &same, marking, marking ? &file : nullptr, &listed))
    return read;
  if (marking) {
    if (!MarkKeyPackets(file, head, tail, same, marking, &listed)) return read;
    read.keys_marked = true;
  }
  if (tail > head) {
    // The mov and matroska demuxers seek by presentation time, others by decode time; a seek
    // that lands on a key packet before the one asked for starts the tail there.
    const IndexedPacket last_key = same.Expected(listed[tail]);
    const int64_t seek_to = derived                          ? last_key.pts
                            : last_key.pts != kNoTimestamp ? std::min(last_key.pts, last_key.dts)
                                                           : last_key.dts;
    if (av_seek_frame(context, video->stream, seek_to, AVSEEK_FLAG_BACKWARD) < 0 ||
        !ReadVideoPacket(context, packet, video->stream))
      return read;
    IndexedPacket landed = Indexed(packet);
    if (marking) marking->Mark(packet->data, static_cast<size_t>(std::max(packet->size, 0)), &landed);
    av_packet_unref(packet);
    // Derived decode timestamps start afresh at the seek: the packet is told by its
    // presentation timestamp there.
    auto lands = [&](size_t k) {
      const IndexedPacket want = same.Expected(listed[k]);
      return want.pos == landed.pos && (derived ? want.pts == landed.pts : want.dts == landed.dts);
    };
    while (tail > head && !lands(tail)) --tail;
    if (tail == head) return read;
    std::vector<int64_t> dts_now;
    if (derived) {
      DerivedDecodeTimes after_seek(derived_delay);
      for (size_t k = tail; k < listed.size(); ++k) dts_now.push_back(after_seek.Next(listed[k].pts));
    } else {
      for (size_t k = tail; k < listed.size(); ++k) dts_now.push_back(listed[k].dts);
    }
    if (!SameAsListed(&same, dts_now[0], landed, &listed[tail])) return read;
    dts_now.erase(dts_now.begin());
    if (!ReadListed(context, packet, video->stream, tail + 1, listed.size(), &same, marking, nullptr, &listed,
                    &dts_now))
      return read;
  } else if (!ReadListed(context, packet, video->stream, head, listed.size(), &same, marking, nullptr, &listed)) {
    return read;
  }
  // Nothing past the last packet listed.
  if (ReadVideoPacket(context, packet, video->stream)) {
    av_packet_unref(packet);
    return read;
  }
  for (size_t i = head; i < tail; ++i) {
    if (!read.keys_marked || !listed[i].key) listed[i] = same.Expected(listed[i]);
  }
  index->AddPackets(std::move(listed));
  video->packed_pictures = false;
  read.outcome = ContainerOutcome::kTaken;
  read.head = head;
  read.tail = tail;
  return read;
}

// Times the stream from its index, and decides how it is sought; false when it has no frame.
bool FinishIndex(AVFormatContext* context, FrameIndex* index, VideoStream* video) {
  AVStream* stream = context->streams[video->stream];
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
  const int64_t frame_ticks = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream->time_base));
  TimestampTraits traits;
  traits.discontinuous = (context->iformat->flags & AVFMT_TS_DISCONT) != 0;
  traits.reorders = stream->codecpar->video_delay > 0;
  // A raw elementary stream has no timestamps of its own: libavformat works them out with its
  // parser from where it started reading, so the pass after a seek gets others than the pass
  // from the start, and a stream cut inside a GOP gets them wrong even there. They are what the
  // stream is timed by when read from its start, but its pictures are counted.
  traits.made_up = video->made_up_timestamps;
  return index->Finish(stream->time_base.num, stream->time_base.den, frame_ticks, traits);
}

// Whether an index taken from the container is one to keep: the stream is timed, or its codec
// has no packet check, or the check marked every key packet and needed no other; and the frame shown last, whose packet's duration times the end of the movie, is one
// whose packet was read.
bool ContainerIndexStands(const FrameIndex& index, const ContainerRead& read) {
  if (index.Counted() && read.checked && !read.keys_marked) return false;
  const auto last = static_cast<size_t>(index.PacketOfFrame(index.FrameCount() - 1));
  return last < read.head || last >= read.tail;
}

}  // namespace

DecoderStatus BuildIndex(AVFormatContext* context, AVPacket* packet, VideoStream* video,
                         const ReopenDemuxer& reopen, IndexSource source, ContainerListing* ahead) {
  bool finished = false;
  if (source == IndexSource::kContainerFirst) {
    FrameIndex from_container;
    const ContainerRead read = IndexFromContainer(context, packet, video, ahead, &from_container);
    av_packet_unref(packet);
    if (read.outcome == ContainerOutcome::kTaken && FinishIndex(context, &from_container, video) &&
        ContainerIndexStands(from_container, read)) {
      video->index = std::move(from_container);
      finished = true;
      video->index_from_container = true;
    } else if (read.outcome != ContainerOutcome::kUnused) {
      const DecoderStatus reopened = reopen(&context);
      if (reopened != DecoderStatus::kOk) return reopened;
    }
  }
  // The packet checks of H.264, HEVC and MPEG-1/2 cost about a quarter of a pass (H.264's
  // reads every slice header with libavcodec's parser), and what they mark only matters where
  // the pictures are counted: a stream whose first packet has a presentation timestamp (most
  // are timed throughout) is read without them, and read again with them where it comes out
  // counted after all.
  if (!finished) {
    video->index_from_container = false;
    Marking marking = video->made_up_timestamps ? Marking::kAll : Marking::kForTimedStreams;
    for (;;) {
      video->index = FrameIndex();
      bool unmarked = false;
      const DecoderStatus read = ReadEveryPacket(context, packet, video, &video->index, marking, &unmarked);
      if (read != DecoderStatus::kOk) return read;
      if (!FinishIndex(context, &video->index, video)) return DecoderStatus::kInvalidFile;
      if (!unmarked || !video->index.Counted()) break;
      const DecoderStatus reopened = reopen(&context);
      if (reopened != DecoderStatus::kOk) return reopened;
      marking = Marking::kAll;
    }
  }
  const FrameIndex& index = video->index;
  AVStream* stream = context->streams[video->stream];

  // The average rate of a raw stream is worked out from timestamps libavformat made up.
  if (!video->made_up_timestamps && stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
    video->average_frame_time = av_rescale(10000000, stream->avg_frame_rate.den, stream->avg_frame_rate.num);
  else
    video->average_frame_time = index.Duration() / index.FrameCount();

  const int flags = context->iformat->flags;
  video->byte_seek_allowed =
      !(flags & AVFMT_NO_BYTE_SEEK) && context->pb && (context->pb->seekable & AVIO_SEEKABLE_NORMAL);
  video->byte_seek_first =
      video->byte_seek_allowed &&
      (video->made_up_timestamps || (flags & AVFMT_TS_DISCONT) || avformat_index_get_entry(stream, 0) == nullptr);
  return DecoderStatus::kOk;
}

}  // namespace ffmpeg
