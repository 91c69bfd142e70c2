// A video stream's packets from libavformat's index of an MP4 or QuickTime file and the file's
// composition table.
#include "platform/filters/ffmpeg/decoder/container_index.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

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

}  // namespace

bool PacketsFromContainer(AVFormatContext* context, int stream, const std::string& path,
                          std::vector<IndexedPacket>* packets) {
  packets->clear();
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
