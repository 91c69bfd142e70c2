// A video stream's packets from libavformat's index of an MP4, QuickTime or AVI file and an MP4's
// composition table, or from the blocks of a Matroska file.
#include "platform/filters/ffmpeg/decoder/container_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/base/populate_pages.h"
#include "platform/filters/ffmpeg/decoder/derived_decode_times.h"
#include "platform/filters/ffmpeg/decoder/matroska_blocks.h"
#include "platform/filters/ffmpeg/decoder/movie_file.h"
#include "platform/filters/ffmpeg/decoder/mp4_sample_tables.h"
#include "platform/filters/ffmpeg/decoder/timestamp_math.h"

namespace ffmpeg {
namespace {

// The mov demuxer indexes every sample of every track when it reads the movie box.
bool IsMov(const AVInputFormat* format) {
  return format && format->name && std::strncmp(format->name, "mov,", 4) == 0;
}

// The avi demuxer indexes every chunk when the file has an index (idx1, or OpenDML's indexes);
// an AVI without one is indexed as it is read, and has no entries yet.
bool IsAvi(const AVInputFormat* format) { return format && format->name && std::strcmp(format->name, "avi") == 0; }

bool IsMatroska(const AVInputFormat* format) {
  return format && format->name && std::strcmp(format->name, "matroska,webm") == 0;
}

// Codecs whose packets the matroska demuxer gives as the blocks hold them, with decode
// timestamps derived as DerivedDecodeTimes does. Others are cut or timed again by a parser
// (MPEG-1/2 and MPEG-4 Part 2 decode timestamps come from the pictures' own headers) or
// given a header of the demuxer's own (ProRes), which the walk cannot tell without reading
// them.
bool BlocksArePackets(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_H264: case AV_CODEC_ID_HEVC: case AV_CODEC_ID_VP8: case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_FFV1: case AV_CODEC_ID_MJPEG:
      return true;
    default:
      return false;
  }
}

// The blocks of the stream's track. The demuxer makes a stream of each track in the order of the
// track list, so the stream is the track whose place among the list's video tracks is the
// stream's among the video streams.
bool PacketsFromMatroska(AVFormatContext* context, int stream, const std::string& path,
                         std::vector<IndexedPacket>* packets, int* derived_delay, MatroskaWalk* walked) {
  int video_tracks = 0;
  int video_track = -1;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (context->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (static_cast<int>(i) == stream) video_track = video_tracks;
    ++video_tracks;
  }
  if (video_track < 0 || !BlocksArePackets(context->streams[stream]->codecpar->codec_id)) return false;
  if (walked && video_track == 0) {
    // The walk of the first video track stands for the stream when the demuxer made a stream of
    // each video track it found; a walk that failed would fail again.
    if (!walked->walked || walked->video_tracks != video_tracks) return false;
    *packets = std::move(walked->packets);
  } else if (!ReadMatroskaBlocks(MovieFile(path), video_track, video_tracks, packets)) {
    return false;
  }
  *derived_delay = std::max(context->streams[stream]->codecpar->video_delay, 0);
  DerivedDecodeTimes dts(*derived_delay);
  for (IndexedPacket& p : *packets) p.dts = dts.Next(p.pts);
  return true;
}

}  // namespace

void WalkMatroskaFile(const std::string& path, MatroskaWalk* walk) {
  walk->walked = ReadMatroskaBlocks(MovieFile(path), 0, 0, &walk->packets, 0, &walk->video_tracks);
}

bool PacketsFromContainer(AVFormatContext* context, int stream, const std::string& path,
                          std::vector<IndexedPacket>* packets, int* derived_delay, MatroskaWalk* walked) {
  packets->clear();
  *derived_delay = -1;
  if (IsMatroska(context->iformat) && stream >= 0 && static_cast<unsigned>(stream) < context->nb_streams)
    return PacketsFromMatroska(context, stream, path, packets, derived_delay, walked);
  const bool mov = IsMov(context->iformat);
  if ((!mov && !IsAvi(context->iformat)) || !context->pb || stream < 0 ||
      static_cast<unsigned>(stream) >= context->nb_streams)
    return false;
  AVStream* st = context->streams[stream];
  const int count = avformat_index_get_entries_count(st);
  const int64_t file_size = avio_size(context->pb);
  if (count <= 0 || file_size <= 0) return false;

  Mp4CompositionOffsets tables;
  if (mov && (st->id <= 0 ||
              !ReadMp4CompositionOffsets(path, static_cast<uint32_t>(st->id), static_cast<uint64_t>(count), &tables) ||
              tables.samples != static_cast<uint64_t>(count)))
    return false;

  packets->reserve(static_cast<size_t>(count));
  // Every entry is written below: the table's pages are mapped at once (an hour's table is
  // megabytes).
  populate_pages::ForWriting(packets->data(), packets->capacity() * sizeof(IndexedPacket));
  for (int i = 0; i < count; ++i) {
    // An empty sample or chunk (a dropped frame) may be passed over by the demuxer.
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (!e || e->pos < 0 || e->size <= 0 || e->pos > file_size - e->size) {
      packets->clear();
      return false;
    }
    IndexedPacket p;
    p.dts = e->timestamp;
    if (mov) {
      const size_t sample = static_cast<size_t>(i);
      p.pts = tables.offsets.empty() ? e->timestamp : SaturatingAdd(e->timestamp, tables.offsets[sample]);
    }
    p.pos = e->pos;
    p.size = e->size;
    p.key = (e->flags & AVINDEX_KEYFRAME) != 0;
    p.discard = (e->flags & AVINDEX_DISCARD_FRAME) != 0;
    packets->push_back(p);
  }
  return true;
}

}  // namespace ffmpeg
