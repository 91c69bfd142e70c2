// The blocks of a Matroska track, from a walk over the headers of its clusters.
#include "platform/filters/ffmpeg/decoder/matroska_blocks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/base/populate_pages.h"
#include "platform/filters/ffmpeg/codec_threads.h"
#include "platform/filters/ffmpeg/decoder/ebml_reader.h"

namespace ffmpeg {
namespace {

// Element ids, length markers kept.
enum : uint32_t {
  kEbmlHeader = 0x1A45DFA3,
  kSegment = 0x18538067,
  kVoid = 0xEC,
  kCrc32 = 0xBF,
  // In the segment.
  kSeekHead = 0x114D9B74,
  kInfo = 0x1549A966,
  kTracks = 0x1654AE6B,
  kCluster = 0x1F43B675,
  kCues = 0x1C53BB6B,
  kAttachments = 0x1941A469,
  kChapters = 0x1043A770,
  kTags = 0x1254C367,
  // In the track list.
  kTrackEntry = 0xAE,
  kTrackNumber = 0xD7,
  kTrackType = 0x83,
  kContentEncodings = 0x6D80,
  kTrackTimestampScale = 0x23314F,
  kCodecDelay = 0x56AA,
  // In a cluster.
  kTimestamp = 0xE7,
  kPosition = 0xA7,
  kPrevSize = 0xAB,
  kSilentTracks = 0x5854,
  kSimpleBlock = 0xA3,
  kBlockGroup = 0xA0,
  // In a block group.
  kBlock = 0xA1,
  kBlockDuration = 0x9B,
  kReferencePriority = 0xFA,
  kReferenceBlock = 0xFB,
  kCodecState = 0xA4,
  kDiscardPadding = 0x75A2,
  kBlockAdditions = 0x75A1,
};

constexpr uint64_t kVideoTrackType = 1;

// SimpleBlock and Block flags.
constexpr uint8_t kKeyFlag = 0x80;        // SimpleBlock only
constexpr uint8_t kInvisibleFlag = 0x08;
constexpr uint8_t kLacingFlags = 0x06;

// The segment's walk steps from cluster to cluster, megabytes apart: it reads little ahead.
constexpr size_t kSegmentReadAhead = 4096;

// Longest block header: an eight-byte track number, the timestamp and the flags.
constexpr size_t kMaxBlockHeader = 8 + 2 + 1;

bool InSegment(uint32_t id) {
  switch (id) {
    case kSeekHead: case kInfo: case kTracks: case kCluster: case kCues: case kAttachments: case kChapters:
    case kTags: case kVoid: case kCrc32:
      return true;
    default:
      return false;
  }
}

// What the walk knows of the tracks once it has read the track list.
struct TrackList {
  uint64_t walked = 0;           // the track number of the track walked
  std::vector<uint64_t> numbers;  // every track number in the list
};

// Walks clusters, each the element given, appending the blocks of the track to *packets. One
// per thread, with a reader of its own.
class ClusterWalk {
 public:
  ClusterWalk(const MovieFile& file, uint64_t file_size, const TrackList& tracks, std::vector<IndexedPacket>* packets)
      : reader_(file, file_size), tracks_(tracks), packets_(packets) {}

  // Walks the cluster, and sets *next to where the segment goes on after it: its end, or for a
  // cluster of unknown size, the first element that belongs to the segment.
  bool Cluster(const EbmlElement& cluster, uint64_t* next) {
    bool timed = false;
    uint64_t timestamp = 0;
    uint64_t at = cluster.data;
    while (at < cluster.end) {
      EbmlElement e;
      if (!reader_.Header(at, cluster.end, &e)) return false;
      if (cluster.unknown_size && InSegment(e.id) && e.id != kVoid && e.id != kCrc32) break;
      if (e.unknown_size) return false;
      at = e.end;
      switch (e.id) {
        case kTimestamp:
          if (timed || !reader_.Unsigned(e, &timestamp)) return false;
          timed = true;
          break;
        case kSimpleBlock:
          if (!Block(e, timed, timestamp, true, false)) return false;
          break;
        case kBlockGroup:
          if (!BlockGroup(e, timed, timestamp)) return false;
          break;
        case kPosition: case kPrevSize: case kSilentTracks: case kVoid: case kCrc32:
          break;
        default:
          return false;
      }
    }
    *next = at;
    return true;
  }

 private:
  bool BlockGroup(const EbmlElement& group, bool timed, uint64_t timestamp) {
    EbmlElement block;
    bool have_block = false;
    bool referenced = false;
    for (uint64_t at = group.data; at < group.end;) {
      EbmlElement e;
      if (!reader_.Header(at, group.end, &e) || e.unknown_size) return false;
      at = e.end;
      switch (e.id) {
        case kBlock:
          if (have_block) return false;
          have_block = true;
          block = e;
          break;
        case kReferenceBlock:
          referenced = true;
          break;
        case kBlockDuration: case kReferencePriority: case kCodecState: case kDiscardPadding: case kBlockAdditions:
        case kVoid: case kCrc32:
          break;
        default:
          return false;
      }
    }
    return have_block && Block(block, timed, timestamp, false, !referenced);
  }

  // A block's header; the block is indexed when it is of the track walked.
  bool Block(const EbmlElement& block, bool timed, uint64_t cluster_time, bool simple, bool group_key) {
    const uint8_t* p = nullptr;
    const size_t available = static_cast<size_t>(std::min<uint64_t>(kMaxBlockHeader, block.size));
    if (!reader_.Bytes(block.data, available, block.end, &p)) return false;
    uint64_t track = 0;
    const size_t track_length = ReadEbmlVint(p, available, false, &track);
    if (track_length == 0 || track_length + 3 > available) return false;
    // The demuxer takes a block of a track the list does not have for damage.
    if (track != tracks_.walked)
      return std::find(tracks_.numbers.begin(), tracks_.numbers.end(), track) != tracks_.numbers.end();
    const uint8_t flags = p[track_length + 2];
    const uint64_t header = track_length + 3;
    if (!timed || (flags & (kLacingFlags | kInvisibleFlag)) || block.size <= header ||
        block.size - header > static_cast<uint64_t>(std::numeric_limits<int>::max()) ||
        cluster_time > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2))
      return false;
    const auto relative = static_cast<int16_t>((uint16_t{p[track_length]} << 8) | p[track_length + 1]);
    IndexedPacket packet;
    packet.pts = static_cast<int64_t>(cluster_time) + relative;
    packet.pos = static_cast<int64_t>(block.data);
    packet.size = static_cast<int>(block.size - header);
    packet.key = simple ? (flags & kKeyFlag) != 0 : group_key;
    packets_->push_back(packet);
    return true;
  }

  EbmlReader reader_;
  const TrackList& tracks_;
  std::vector<IndexedPacket>* const packets_;
};

// Walks the segment's elements but the clusters' insides: the track list, and where each cluster
// is. Clusters of known size are walked afterwards, a run of them per thread (WalkClusters);
// from the first cluster of unknown size on, whose end only a walk of it finds, all are walked
// here, in turn.
class SegmentWalk {
 public:
  SegmentWalk(const MovieFile& file, uint64_t file_size, int video_track, int video_tracks)
      : file_(file), reader_(file, file_size, kSegmentReadAhead), file_size_(file_size), video_track_(video_track),
        video_tracks_(video_tracks) {}

  // Walks the file up to its first cluster (or the segment's end): false where the walk does not
  // serve the file, whatever the clusters hold.
  bool Head() {
    EbmlElement header;
    if (!reader_.Header(0, file_size_, &header) || header.id != kEbmlHeader || header.unknown_size) return false;
    uint64_t at = header.end;
    for (;;) {
      if (!reader_.Header(at, file_size_, &segment_)) return false;
      if (segment_.id == kSegment) break;
      if (segment_.id != kVoid || segment_.unknown_size) return false;
      at = segment_.end;
    }
    // Bytes after the segment (a second one, or anything else) are not walked.
    return segment_.end == file_size_ && Segment(segment_.data, true, &first_cluster_) && tracks_.walked != 0;
  }

  // Walks the rest of the segment, from its first cluster, after Head.
  bool Rest() {
    uint64_t end = 0;
    return Segment(first_cluster_, false, &end);
  }

  // Where the first cluster begins (the segment's end when it has none), after Head.
  uint64_t first_cluster() const { return first_cluster_; }
  uint64_t segment_end() const { return segment_.end; }

  const TrackList& tracks() const { return tracks_; }
  // The video tracks in the track list, once it is read; 0 before.
  int videos_found() const { return videos_found_; }
  // The clusters of known size before the first of unknown size, in the file's order.
  const std::vector<EbmlElement>& clusters() const { return clusters_; }
  // The blocks of the clusters from the first of unknown size on.
  std::vector<IndexedPacket>& walked() { return walked_; }

 private:
  // Walks the segment's elements from `from`, or up to its first cluster with to_cluster; sets
  // *stopped to where the walk stopped.
  bool Segment(uint64_t from, bool to_cluster, uint64_t* stopped) {
    uint64_t at = from;
    *stopped = segment_.end;
    while (at < segment_.end) {
      EbmlElement e;
      if (!reader_.Header(at, segment_.end, &e) || !InSegment(e.id)) return false;
      if (e.id == kCluster) {
        if (!tracks_read_) return false;
        if (to_cluster) {
          *stopped = at;
          return true;
        }
        if (e.unknown_size && !walker_) walker_ = std::make_unique<ClusterWalk>(file_, file_size_, tracks_, &walked_);
        if (walker_) {
          if (!walker_->Cluster(e, &at)) return false;
        } else {
          clusters_.push_back(e);
          at = e.end;
        }
        continue;
      }
      if (e.unknown_size) return false;
      if (e.id == kTracks && !Tracks(e)) return false;
      at = e.end;
    }
    return true;
  }

  bool Tracks(const EbmlElement& tracks) {
    if (tracks_read_ || !clusters_.empty()) return false;
    tracks_read_ = true;
    int videos = 0;
    for (uint64_t at = tracks.data; at < tracks.end;) {
      EbmlElement e;
      if (!reader_.Header(at, tracks.end, &e) || e.unknown_size) return false;
      at = e.end;
      if (e.id == kVoid || e.id == kCrc32) continue;
      if (e.id != kTrackEntry) return false;
      bool video = false;
      uint64_t number = 0;
      if (!TrackEntry(e, &video, &number)) return false;
      tracks_.numbers.push_back(number);
      if (video && videos++ == video_track_) tracks_.walked = number;
    }
    videos_found_ = videos;
    if ((video_tracks_ > 0 && videos != video_tracks_) || tracks_.walked == 0) return false;
    // The track's own settings, read again now that it is known.
    for (uint64_t at = tracks.data; at < tracks.end;) {
      EbmlElement e;
      if (!reader_.Header(at, tracks.end, &e)) return false;
      at = e.end;
      if (e.id == kTrackEntry && !TrackSettingsPlain(e)) return false;
    }
    return true;
  }

  bool TrackEntry(const EbmlElement& entry, bool* video, uint64_t* number) {
    for (uint64_t at = entry.data; at < entry.end;) {
      EbmlElement e;
      if (!reader_.Header(at, entry.end, &e) || e.unknown_size) return false;
      at = e.end;
      uint64_t value = 0;
      if (e.id == kTrackNumber) {
        if (!reader_.Unsigned(e, &value) || value == 0) return false;
        *number = value;
      } else if (e.id == kTrackType) {
        if (!reader_.Unsigned(e, &value)) return false;
        *video = value == kVideoTrackType;
      }
    }
    return *number != 0;
  }

  // Whether an entry of the track walked has none of the settings that change its packets from
  // its blocks' bytes and times; true for other tracks' entries.
  bool TrackSettingsPlain(const EbmlElement& entry) {
    bool ours = false;
    bool plain = true;
    for (uint64_t at = entry.data; at < entry.end;) {
      EbmlElement e;
      if (!reader_.Header(at, entry.end, &e)) return false;
      at = e.end;
      uint64_t value = 0;
      double scale = 0;
      if (e.id == kTrackNumber) {
        if (!reader_.Unsigned(e, &value)) return false;
        ours = value == tracks_.walked;
      } else if (e.id == kContentEncodings) {
        plain = false;
      } else if (e.id == kTrackTimestampScale) {
        if (!reader_.Float(e, &scale) || scale != 1.0) plain = false;
      } else if (e.id == kCodecDelay) {
        if (!reader_.Unsigned(e, &value) || value != 0) plain = false;
      }
    }
    if (ours && ours_seen_) return false;  // two entries for one track number
    ours_seen_ = ours_seen_ || ours;
    return !ours || plain;
  }

  const MovieFile& file_;
  EbmlReader reader_;
  const uint64_t file_size_;
  const int video_track_;
  const int video_tracks_;
  EbmlElement segment_;
  uint64_t first_cluster_ = 0;
  TrackList tracks_;
  int videos_found_ = 0;
  bool tracks_read_ = false;
  bool ours_seen_ = false;
  std::vector<EbmlElement> clusters_;
  std::unique_ptr<ClusterWalk> walker_;  // from the first cluster of unknown size on
  std::vector<IndexedPacket> walked_;
};

// Threads that walk clusters: each one's run of clusters is 16 MB at least, so a short movie is
// walked on the calling thread alone. Past six the walk got no faster on the machine measured
// (an hour at 640x480, 137 MB: 23 ms on one thread, 9-11 on four, 7 on six or eight, the machine
// busy).
constexpr uint64_t kMinBytesPerThread = uint64_t{16} << 20;
constexpr int kMaxThreads = 6;

// Each run's list is reserved for a block in this many bytes of the run, more than most video
// has (an hour at 300 kbit/s holds one in 1,500): growing it step by step copied it over and
// over, into fresh pages each time, for about a quarter of the walk. Pages of the reservation
// that are never written are never mapped; a run of smaller blocks grows its list as usual, and
// so does one past kMostReservedBlocks (48 MB of entries), so a long file asks for no absurd
// reservation.
constexpr uint64_t kBytesPerReservedBlock = 256;
constexpr uint64_t kMostReservedBlocks = uint64_t{1} << 20;

// The threads a walk over these bytes takes, at most max_threads where given (above 0).
size_t WalkThreads(uint64_t bytes, int max_threads) {
  const uint64_t most =
      max_threads > 0 ? static_cast<uint64_t>(max_threads)
                      : std::min<uint64_t>(static_cast<uint64_t>(std::min(ProcessCores(), kMaxThreads)),
                                           bytes / kMinBytesPerThread);
  return static_cast<size_t>(std::max<uint64_t>(1, most));
}

// Runs walk(r) for every run r, the first on the calling thread and each other on a thread of its
// own (on the calling thread where no thread can be had), all joined before it returns.
template <typename Walk>
void WalkRuns(size_t threads, const Walk& walk) {
  std::vector<std::thread> helpers;
  for (size_t r = 1; r < threads; ++r) {
    try {
      helpers.emplace_back(walk, r);
    } catch (const std::system_error&) {
      walk(r);
    }
  }
  walk(0);
  for (std::thread& helper : helpers) helper.join();
}

// Appends the runs' blocks to *packets, in order, once every run is walked.
void AppendRuns(const std::vector<std::vector<IndexedPacket>>& runs, std::vector<IndexedPacket>* packets) {
  size_t total = packets->size();
  for (const std::vector<IndexedPacket>& run : runs) total += run.size();
  packets->reserve(total);
  // Every entry is written now: the list's pages are mapped at once.
  populate_pages::ForWriting(packets->data() + packets->size(), (total - packets->size()) * sizeof(IndexedPacket));
  for (const std::vector<IndexedPacket>& run : runs) packets->insert(packets->end(), run.begin(), run.end());
}

// Walks the clusters (all of known size, in the file's order), in runs of about equal bytes, the
// first on the calling thread and each other on a thread of its own, joined before it returns.
// Appends their blocks to *packets in the file's order.
bool WalkClusters(const MovieFile& file, uint64_t file_size, const TrackList& tracks,
                  const std::vector<EbmlElement>& clusters, int max_threads, std::vector<IndexedPacket>* packets) {
  if (clusters.empty()) return true;
  const uint64_t bytes = clusters.back().end - clusters.front().start;
  const size_t threads = std::min(WalkThreads(bytes, max_threads), clusters.size());
  // Run r is clusters [first[r], first[r + 1]).
  std::vector<size_t> first(threads + 1, clusters.size());
  first[0] = 0;
  for (size_t r = 1, c = 0; r < threads; ++r) {
    const uint64_t from = clusters.front().start + bytes / threads * r;
    while (c < clusters.size() && clusters[c].start < from) ++c;
    first[r] = c;
  }
  std::vector<std::vector<IndexedPacket>> runs(threads);
  std::vector<char> ok(threads, 0);
  auto walk = [&](size_t r) {
    if (first[r] < first[r + 1]) {
      const uint64_t run_bytes = clusters[first[r + 1] - 1].end - clusters[first[r]].start;
      runs[r].reserve(static_cast<size_t>(std::min(run_bytes / kBytesPerReservedBlock, kMostReservedBlocks)));
    }
    ClusterWalk walker(file, file_size, tracks, &runs[r]);
    uint64_t next = 0;
    for (size_t c = first[r]; c < first[r + 1]; ++c) {
      if (!walker.Cluster(clusters[c], &next)) return;
    }
    ok[r] = 1;
  };
  WalkRuns(threads, walk);
  if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return false;
  AppendRuns(runs, packets);
  return true;
}

// How far a run looks for the first cluster from where it starts, before the walk is left to
// the segment's walk in turn: clusters are megabytes apart at most in files muxers write.
constexpr uint64_t kMostBytesToFirstCluster = uint64_t{8} << 20;
constexpr size_t kScanChunk = size_t{64} << 10;

// Where the first element that looks like a cluster begins at or after from and before to: its
// id, a known size within the segment, and its timestamp (or a checksum) first, as muxers write. The bytes may
// still be the inside of a block that looks so; the runs' chain (WalkChainedRuns) tells.
bool FindCluster(const MovieFile& file, uint64_t file_size, uint64_t from, uint64_t to, uint64_t segment_end,
                 uint64_t* found) {
  static constexpr uint8_t kClusterId[] = {0x1F, 0x43, 0xB6, 0x75};
  EbmlReader reader(file, file_size, kSegmentReadAhead);
  std::vector<uint8_t> chunk(kScanChunk + sizeof kClusterId - 1);
  to = std::min({to, segment_end, from + kMostBytesToFirstCluster});
  for (uint64_t at = from; at < to; at += kScanChunk) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), segment_end - at));
    if (want < sizeof kClusterId || !file.Read(at, chunk.data(), want)) return false;
    const auto searched = static_cast<size_t>(std::min<uint64_t>(kScanChunk, to - at));
    for (size_t i = 0; i < searched && i + sizeof kClusterId <= want; ++i) {
      if (chunk[i] != kClusterId[0] || std::memcmp(&chunk[i], kClusterId, sizeof kClusterId) != 0) continue;
      EbmlElement cluster;
      EbmlElement first;
      if (reader.Header(at + i, segment_end, &cluster) && cluster.id == kCluster && !cluster.unknown_size &&
          reader.Header(cluster.data, cluster.end, &first) && (first.id == kTimestamp || first.id == kCrc32)) {
        *found = at + i;
        return true;
      }
    }
  }
  return false;
}

// Walks the segment's elements from the first cluster to the segment's end in runs of about equal
// bytes, each on a thread of its own (the first on the calling thread), joined before it returns,
// without the segment's walk over every cluster first: a run after the first starts at the first
// cluster it finds past its share's start, and walks the segment's elements, clusters and all,
// to the first element past the next run's start. The walk serves only if every run ends where
// the next one started: each run then walked true elements, from the first cluster on. A run
// that meets an element the segment's walk would refuse (a second track list, an element of
// unknown size but a cluster) fails, and so does the chained walk, for the segment's walk in turn.
// Appends the blocks to *packets in the file's order.
bool WalkChainedRuns(const MovieFile& file, uint64_t file_size, const TrackList& tracks, uint64_t first_cluster,
                     uint64_t segment_end, size_t threads, std::vector<IndexedPacket>* packets) {
  const uint64_t bytes = segment_end - first_cluster;
  // Run r starts its share at share[r]; began[r] is where it found its first cluster, ended[r]
  // where it stopped.
  std::vector<uint64_t> share(threads + 1, segment_end);
  for (size_t r = 0; r < threads; ++r) share[r] = first_cluster + bytes / threads * r;
  std::vector<uint64_t> began(threads, 0);
  std::vector<uint64_t> ended(threads, 0);
  std::vector<std::vector<IndexedPacket>> runs(threads);
  std::vector<char> ok(threads, 0);
  auto walk = [&](size_t r) {
    uint64_t at = share[r];
    if (r > 0 && !FindCluster(file, file_size, share[r], share[r + 1], segment_end, &at)) return;
    began[r] = at;
    runs[r].reserve(
        static_cast<size_t>(std::min((share[r + 1] - share[r]) / kBytesPerReservedBlock, kMostReservedBlocks)));
    EbmlReader reader(file, file_size, kSegmentReadAhead);
    ClusterWalk walker(file, file_size, tracks, &runs[r]);
    while (at < share[r + 1]) {
      EbmlElement e;
      if (!reader.Header(at, segment_end, &e) || !InSegment(e.id) || e.unknown_size || e.id == kTracks) return;
      if (e.id == kCluster) {
        if (!walker.Cluster(e, &at)) return;
      } else {
        at = e.end;
      }
    }
    ended[r] = at;
    ok[r] = 1;
  };
  WalkRuns(threads, walk);
  for (size_t r = 0; r < threads; ++r) {
    if (!ok[r] || ended[r] != (r + 1 < threads ? began[r + 1] : segment_end)) return false;
  }
  AppendRuns(runs, packets);
  return true;
}

}  // namespace

bool ReadMatroskaBlocks(const MovieFile& file, int video_track, int video_tracks, std::vector<IndexedPacket>* packets,
                        int max_threads, int* tracks_found) {
  packets->clear();
  if (tracks_found) *tracks_found = 0;
  uint64_t size = 0;
  if (video_track < 0 || video_tracks < 0 || (video_tracks > 0 && video_track >= video_tracks) || !file.Size(&size))
    return false;
  SegmentWalk segment(file, size, video_track, video_tracks);
  const bool head = segment.Head();
  if (tracks_found) *tracks_found = segment.videos_found();
  if (!head) return false;
  // A file long enough for several threads is walked in chained runs; where they do not serve,
  // the segment's walk lists the clusters, which are walked in runs afterwards.
  const size_t threads = WalkThreads(segment.segment_end() - segment.first_cluster(), max_threads);
  if (threads > 1 &&
      WalkChainedRuns(file, size, segment.tracks(), segment.first_cluster(), segment.segment_end(), threads, packets))
    return !packets->empty();
  packets->clear();
  if (!segment.Rest() || !WalkClusters(file, size, segment.tracks(), segment.clusters(), max_threads, packets)) {
    packets->clear();
    return false;
  }
  packets->insert(packets->end(), segment.walked().begin(), segment.walked().end());
  return !packets->empty();
}

}  // namespace ffmpeg
