// The indexing pass over a movie's video stream.
#include "platform/filters/ffmpeg/decoder/index_builder.h"

#include <algorithm>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/filters/ffmpeg/decoder/packet_checks.h"

namespace ffmpeg {
namespace {

// Demuxer "try again" answers in a row before the file is taken to end there.
constexpr int kMaxDemuxerRetries = 1000;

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

}  // namespace

DecoderStatus BuildIndex(AVFormatContext* context, AVPacket* packet, VideoStream* video) {
  AVStream* stream = context->streams[video->stream];
  FrameIndex& index = video->index;
  std::unique_ptr<PacketCheck> check;
  const DecoderStatus made = NewPacketCheck(stream->codecpar, video->nal_framing, &check);
  if (made != DecoderStatus::kOk) return made;

  // Where the codec needs a header some packets carry (MPEG-4's layer header) and a later key
  // packet has it (a raw stream cut inside a GOP), the packets before that key packet are no
  // place to start: they are held back and indexed without their key flags. Where no packet
  // has it, the decoder takes its defaults, and every key packet stands.
  bool set_up = !check || !check->NeedsSetup();
  std::vector<IndexedPacket> before_setup;
  int retries = 0;
  for (;;) {
    const int ret = av_read_frame(context, packet);
    if (ret == AVERROR(EAGAIN) && ++retries < kMaxDemuxerRetries) continue;
    if (ret < 0) break;  // end of file, or damage past which the stream is not read
    retries = 0;
    if (packet->stream_index != video->stream) {
      av_packet_unref(packet);
      continue;
    }
    IndexedPacket p = Indexed(packet);
    if (check) check->Mark(packet->data, static_cast<size_t>(std::max(packet->size, 0)), &p);
    av_packet_unref(packet);
    if (!set_up) {
      if (!p.key || !check->SetUp()) {
        before_setup.push_back(p);
        continue;
      }
      set_up = true;
      for (IndexedPacket& q : before_setup) {
        q.key = false;
        index.AddPacket(q);
      }
      before_setup.clear();
    }
    index.AddPacket(p);
  }
  for (const IndexedPacket& q : before_setup) index.AddPacket(q);
  av_packet_unref(packet);
  video->packed_pictures = check && check->packed_pictures();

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
  if (!index.Finish(stream->time_base.num, stream->time_base.den, frame_ticks, traits))
    return DecoderStatus::kInvalidFile;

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
