// Movie decoding by frame number: open and index, seek to the right key packet, decode forward.
#include "platform/filters/ffmpeg/movie_decoder.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/filters/ffmpeg/timestamp_math.h"

namespace ffmpeg {
namespace {

// Ways of putting the demuxer back at a key packet, tried in this order.
constexpr int kSeekByTimestamp = 0;
constexpr int kSeekByBytes = 1;
constexpr int kSeekByReopening = 2;

// Bounds on the work a damaged file can cause: decode errors tolerated for one frame, errors
// in a row from the decoder's output side, and demuxer "try again" answers in a row.
constexpr int64_t kMaxDecodeFailures = 1000;
constexpr int kMaxReceiveErrorsInRow = 16;
constexpr int kMaxDemuxerRetries = 1000;

// A lone random access at most this many packets after its key packet drains the decoder.
constexpr int64_t kDrainDistance = 32;

// A decoder gives a picture out at most this many packets after the picture's own, plus one per
// frame thread: reordering holds back 16 pictures at most, and the rest is margin. A frame that
// has not come out by then never will (its packet is damaged, or the stream's pictures are), so
// the decoder is drained there instead of being fed the rest of the file on every attempt.
constexpr int64_t kMaxOutputDelay = 48;

// The conversion to BGRA runs on the calling thread alone. Measured in the reader on 1080p and
// 640x480 H.264: waking swscale's slice threads for each frame cost more than they saved
// (1.9 ms per 1080p frame with 8 threads against 1.3 ms with none), and a frame read in order is
// converted while the caller still copies the one before.
constexpr int kConversionThreads = 1;

// With the threads left to the decoder: at most one frame thread per four rows of 16-pixel
// macroblocks, and at least four. Catching up after a seek decodes a chain of reference
// pictures, each waiting on rows of the one before, and threads beyond that only wait on each
// other (640x480, 30 rows: 28-37 ms per random access on 5-7 threads, 55-64 ms on 15; 1080p,
// 68 rows, wants all 15).
constexpr int kRowsPerFrameThread = 4;
constexpr int kMinAutoThreads = 4;

// By default, a second cursor only for frames of at least this many pixels. Each cursor has
// threads of its own, and switching to one whose threads sleep costs more than the packets it
// saves when they decode fast: 640x480 random access took 36-48 ms with two cursors against
// 28-37 with one, while 1080p with key frames 250 apart went from 101 to 81 ms.
constexpr int64_t kSecondCursorPixels = int64_t{1280} * 720;

// ... and only while the pictures a second decoder holds fit in this many bytes: one picture
// per frame thread and the 16 a stream may keep for reference, counted at 4:2:0. A second
// cursor on 3840x2160 H.264 took random access from 87 to 63 ms but the reader's peak memory
// from about 0.8 to 1.3 GB; at 1920x1080 it costs about 140 MB.
constexpr int64_t kSecondCursorBytes = int64_t{256} << 20;
constexpr int64_t kReferencePictures = 16;

// Pictures given out lately that are kept for being asked for again: at most this many, and
// no more than this many bytes of them, counted at 4:2:0 (a 1920x1080 movie keeps five, about
// 20 MB more at its peak, and a 3840x2160 one a single picture). A kept picture holds one
// decoded picture's memory. A caller stepping backwards frame by frame gets the frames before
// the one asked for kept as well, as many as there is room for besides it, so only every so
// many steps back decode from the key frame.
constexpr int64_t kRecentPictures = 8;
constexpr int64_t kRecentPictureBytes = int64_t{16} << 20;

// Frames larger than this are refused, so a forged header cannot ask for absurd buffers.
constexpr int64_t kMaxFrameBytes = int64_t{1} << 30;

// Pictures carry their own size, which may differ from the one the stream declares (streams
// can change size, and every picture is scaled to the declared size). One more than four times
// the declared size, and larger than 3840x2160, is taken for damage, and the decoder refuses it
// before it allocates: a damaged 64x48 VP9 or PNG picture claiming 16000x16000 otherwise costs
// every frame thread a buffer of hundreds of megabytes and seconds of work.
constexpr int64_t kMaxPictureGrowth = 4;
constexpr int64_t kMinPictureLimit = int64_t{3840} * 2160;

DecoderStatus StatusFromError(int error) {
  if (error == AVERROR(ENOENT) || error == AVERROR(ENOTDIR)) return DecoderStatus::kFileNotFound;
  if (error == AVERROR(EACCES) || error == AVERROR(EPERM)) return DecoderStatus::kAccessDenied;
  if (error == AVERROR(ENOMEM)) return DecoderStatus::kOutOfMemory;
  return DecoderStatus::kInvalidFile;
}

// The demuxer that would read url, or null when none recognises it.
const AVInputFormat* ProbedFormat(const std::string& url) {
  AVIOContext* io = nullptr;
  if (avio_open(&io, url.c_str(), AVIO_FLAG_READ) < 0) return nullptr;
  const AVInputFormat* format = nullptr;
  if (av_probe_input_buffer2(io, &format, url.c_str(), nullptr, 0, 0) < 0) format = nullptr;
  avio_closep(&io);
  return format;
}

DecoderStatus CheckFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    return errno == EACCES ? DecoderStatus::kAccessDenied : DecoderStatus::kFileNotFound;
  }
  if (S_ISDIR(info.st_mode)) return DecoderStatus::kFileNotFound;
  if (access(path.c_str(), R_OK) != 0) return DecoderStatus::kAccessDenied;
  // Devices, pipes and sockets are no movies: reading one may never end.
  if (!S_ISREG(info.st_mode)) return DecoderStatus::kUnknownFormat;
  if (info.st_size == 0) return DecoderStatus::kEmptyFile;
  return DecoderStatus::kOk;
}

// FFmpeg reports every damaged packet on stderr; a library inside someone else's process keeps
// quiet about them, unless the process chose a log level of its own.
void QuietenLibraryLog() {
  static const bool done = [] {
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_FATAL);
    return true;
  }();
  (void)done;
}

// One decoding thread per core the process may run on, not per core of the machine: under an
// affinity mask (taskset, a container's cpuset) more threads than cores make frame threads
// take turns on a core. Catching up to a random frame decodes a chain of reference pictures,
// each waiting on the rows of the one before; a thread that is waiting for a core then holds
// up every picture after its own, and the catch-up takes far longer.
int DefaultThreads() {
  int cores = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) cores = CPU_COUNT(&allowed);
  // A machine with more cores than a cpu_set_t holds fails the call: count them all then.
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, 16);
}

// Frame threads for pictures of this height when the caller left the count to the decoder,
// with at most `cores` of them (see kRowsPerFrameThread).
int AutoFrameThreads(int height, int cores) {
  const int rows = (height + 15) / 16;
  return std::clamp(rows / kRowsPerFrameThread, std::min(kMinAutoThreads, cores), cores);
}

bool HasTime(int64_t t) { return t != AV_NOPTS_VALUE; }

// Whether the demuxer reads a raw elementary stream: it hands the file on in chunks of a fixed
// size (its raw_packet_size option), which libavformat's parser cuts into pictures, and has no
// timestamps but those the parser works out.
bool HasNoTimestamps(AVFormatContext* context) {
  return context->iformat->priv_class && context->priv_data &&
         av_opt_find(context->priv_data, "raw_packet_size", nullptr, 0, 0) != nullptr;
}

// Whether the packet just read is the indexed one: same decode timestamp and, where both are
// known, the same byte position. A container that stores presentation times only (Matroska)
// leaves the decode times to the demuxer, which works out the first ones after a seek from
// where it started reading: MPEG-2 and MPEG-4 key packets indexed at -1 frame come back at 0.
// The same position and presentation time tell then.
bool SamePacket(const IndexedPacket& want, const AVPacket* got) {
  const bool positions = want.pos >= 0 && got->pos >= 0;
  if (HasTime(want.dts) && HasTime(got->dts) && want.dts != got->dts)
    return positions && want.pos == got->pos && HasTime(got->pts) && SaturatingAdd(got->pts, want.shift) == want.pts;
  if (HasTime(want.dts) && HasTime(got->dts)) return !positions || want.pos == got->pos;
  if (positions) return want.pos == got->pos;
  return HasTime(got->pts) && SaturatingAdd(got->pts, want.shift) == want.pts;
}

// Whether the packet just read comes after the indexed one in decode order.
bool PacketAfter(const IndexedPacket& want, const AVPacket* got) {
  if (HasTime(want.dts) && HasTime(got->dts)) return got->dts > want.dts;
  if (want.pos >= 0 && got->pos >= 0) return got->pos > want.pos;
  return false;
}

}  // namespace

MovieDecoder::MovieDecoder() = default;
MovieDecoder::~MovieDecoder() = default;

DecoderStatus MovieDecoder::Open(const std::string& utf8_path, std::unique_ptr<MovieDecoder>* decoder,
                                 const DecoderOptions& options) {
  decoder->reset();
  QuietenLibraryLog();
  DecoderStatus status = CheckFile(utf8_path);
  if (status != DecoderStatus::kOk) return status;

  std::unique_ptr<MovieDecoder> opened(new (std::nothrow) MovieDecoder());
  if (!opened) return DecoderStatus::kOutOfMemory;
  opened->threads_ = options.threads > 0 ? options.threads : DefaultThreads();
  opened->auto_threads_ = options.threads <= 0;
  opened->requested_cursors_ = options.cursors;
  // The file protocol, named outright, so no part of a path is ever read as a protocol. The
  // index holds every packet the file has, as many as a damaged one claims: memory running out
  // for it is an answer, never an exception thrown at the caller.
  try {
    status = opened->OpenFile("file:" + utf8_path);
  } catch (const std::bad_alloc&) {
    status = DecoderStatus::kOutOfMemory;
  }
  if (status == DecoderStatus::kOk) *decoder = std::move(opened);
  return status;
}

DecoderStatus MovieDecoder::OpenFile(const std::string& url) {
  url_ = url;
  cur_->packet.reset(av_packet_alloc());
  picture_.reset(av_frame_alloc());
  converter_.reset(new (std::nothrow) FrameConverter(kConversionThreads));
  if (!cur_->packet || !picture_ || !converter_) return DecoderStatus::kOutOfMemory;

  DecoderStatus status = OpenDemuxer(url);
  if (status == DecoderStatus::kOk) status = OpenCodec();
  if (status == DecoderStatus::kOk) {
    const int64_t pixels = int64_t{width_} * height_;
    // Decoded pictures are counted at 4:2:0, a byte and a half a pixel.
    const int64_t picture_bytes = pixels * 3 / 2;
    const int64_t held = (std::max(cur_->codec->thread_count, 1) + kReferencePictures) * picture_bytes;
    const int by_size = pixels >= kSecondCursorPixels && held <= kSecondCursorBytes ? 2 : 1;
    max_cursors_ = std::clamp(requested_cursors_ > 0 ? requested_cursors_ : by_size, 1, kCursors);
    recent_ = RecentPictures(static_cast<size_t>(std::clamp<int64_t>(kRecentPictureBytes / picture_bytes, 1, kRecentPictures)));
    status = BuildIndex();
  }
  // A file that failed for want of other files it names (a playlist, a numbered image pattern)
  // is no movie the reader opens.
  if (status != DecoderStatus::kOk && cur_->input.refused()) return DecoderStatus::kUnknownFormat;
  return status;
}

DecoderStatus MovieDecoder::OpenDemuxer(const std::string& url) {
  const AVInputFormat* known = cur_->format ? cur_->format->iformat : nullptr;
  cur_->format.reset();
  // The demuxer some other open of this movie already chose, else the one the probe finds.
  const AVInputFormat* recognised = known ? known : ProbedFormat(url);
  if (ReadsOtherFiles(recognised)) return DecoderStatus::kUnknownFormat;
  AVFormatContext* context = avformat_alloc_context();
  if (!context) return DecoderStatus::kOutOfMemory;
  cur_->input.Reset(url);
  cur_->input.Attach(context);
  int ret = avformat_open_input(&context, url.c_str(), known, nullptr);
  if (ret < 0) {
    // A file that some demuxer claims is damaged; any other is of no format we know.
    const DecoderStatus status = StatusFromError(ret);
    if (status != DecoderStatus::kInvalidFile) return status;
    return recognised ? DecoderStatus::kInvalidFile : DecoderStatus::kUnknownFormat;
  }
  cur_->format.reset(context);
  ret = avformat_find_stream_info(context, nullptr);
  if (ret < 0) return StatusFromError(ret);

  if (stream_ < 0) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      const AVStream* s = context->streams[i];
      if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        stream_ = static_cast<int>(i);
        break;
      }
    }
    if (stream_ < 0) return DecoderStatus::kNoVideo;
  }
  if (static_cast<unsigned>(stream_) >= context->nb_streams) return DecoderStatus::kInvalidFile;
  // Only the video stream is read; the demuxer drops the others' packets.
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (static_cast<int>(i) != stream_) context->streams[i]->discard = AVDISCARD_ALL;
  }
  return DecoderStatus::kOk;
}

DecoderStatus MovieDecoder::OpenCodec() {
  const AVCodecParameters* par = cur_->format->streams[stream_]->codecpar;
  width_ = par->width;
  height_ = par->height;
  // Two int sizes multiply within int64, but four bytes a pixel may not.
  if (width_ <= 0 || height_ <= 0 || int64_t{width_} * height_ > kMaxFrameBytes / 4)
    return DecoderStatus::kInvalidFile;
  const DecoderStatus status = NewCodecContext(&cur_->codec);
  if (status != DecoderStatus::kOk) return status;

  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
  has_alpha_ = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
  h264_ = par->codec_id == AV_CODEC_ID_H264;
  hevc_ = par->codec_id == AV_CODEC_ID_HEVC;
  made_up_timestamps_ = HasNoTimestamps(cur_->format.get());
  const size_t extradata_size = par->extradata_size > 0 ? static_cast<size_t>(par->extradata_size) : 0;
  if (h264_) nal_framing_ = H264FramingOf(par->extradata, extradata_size);
  if (hevc_) nal_framing_ = HevcFramingOf(par->extradata, extradata_size);
  // libdav1d 1.0 with threads can deadlock, on a damaged stream, in a call after a flush: the
  // flush leaves state behind that a new context does not have.
  flush_by_reopening_ = std::strcmp(cur_->codec->codec->name, "libdav1d") == 0 && cur_->codec->thread_count != 1;
  return DecoderStatus::kOk;
}

DecoderStatus MovieDecoder::NewCodecContext(CodecContextPtr* context) const {
  const AVStream* stream = cur_->format->streams[stream_];
  const AVCodecParameters* par = stream->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return DecoderStatus::kNoDecoder;
  context->reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = context->get();
  if (!c) return DecoderStatus::kOutOfMemory;
  if (avcodec_parameters_to_context(c, par) < 0) return DecoderStatus::kNoDecoder;
  c->pkt_timebase = stream->time_base;
  c->thread_count = auto_threads_ ? AutoFrameThreads(par->height, threads_) : threads_;
  c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  c->max_pixels = std::max(int64_t{width_} * height_ * kMaxPictureGrowth, kMinPictureLimit);
  const int ret = avcodec_open2(c, codec, nullptr);
  if (ret < 0) return ret == AVERROR(ENOMEM) ? DecoderStatus::kOutOfMemory : DecoderStatus::kNoDecoder;
  return DecoderStatus::kOk;
}

DecoderStatus MovieDecoder::BuildIndex() {
  AVFormatContext* context = cur_->format.get();
  AVStream* stream = context->streams[stream_];
  // The leading pictures of H.264 open GOPs, like HEVC's RASL pictures, are never seen by a
  // decoder that starts at their key packet.
  std::unique_ptr<H264LeadingPictures> h264_leading;
  if (h264_) {
    h264_leading = H264LeadingPictures::Create(stream->codecpar, nal_framing_);
    if (!h264_leading) return DecoderStatus::kOutOfMemory;
  }
  // MPEG-4 Part 2 packets may hold no picture, or two (packed B-frames).
  std::unique_ptr<Mpeg4VopReader> vops;
  if (stream->codecpar->codec_id == AV_CODEC_ID_MPEG4) {
    const AVCodecParameters* par = stream->codecpar;
    vops.reset(new (std::nothrow)
                   Mpeg4VopReader(par->extradata, par->extradata_size > 0 ? static_cast<size_t>(par->extradata_size) : 0));
    if (!vops) return DecoderStatus::kOutOfMemory;
  }
  bool after_packed_key = false;  // the packet before was a key packet holding two pictures
  bool layered_key = false;       // an MPEG-4 key packet has come with a layer header known
  std::vector<IndexedPacket> before_layer;  // the MPEG-4 packets before it
  // MPEG-1/2 and MPEG-4 B-pictures a start at the key picture before them skips.
  const AVCodecID codec_id = stream->codecpar->codec_id;
  const bool mpeg12 = codec_id == AV_CODEC_ID_MPEG1VIDEO || codec_id == AV_CODEC_ID_MPEG2VIDEO;
  LeadingBPictures leading_b;
  int retries = 0;
  for (;;) {
    const int ret = av_read_frame(context, cur_->packet.get());
    if (ret == AVERROR(EAGAIN) && ++retries < kMaxDemuxerRetries) continue;
    if (ret < 0) break;  // end of file, or damage past which the stream is not read
    retries = 0;
    if (cur_->packet->stream_index == stream_) {
      IndexedPacket p;
      p.pts = cur_->packet->pts;
      p.dts = cur_->packet->dts;
      p.pos = cur_->packet->pos;
      p.duration = cur_->packet->duration;
      p.key = (cur_->packet->flags & AV_PKT_FLAG_KEY) != 0;
      p.discard = (cur_->packet->flags & AV_PKT_FLAG_DISCARD) != 0;
      p.size = cur_->packet->size;
      const size_t size = static_cast<size_t>(std::max(cur_->packet->size, 0));
      if (hevc_) p.skipped_from_key = IsRaslHevcPacket(cur_->packet->data, size, nal_framing_);
      if (h264_leading) {
        p.skipped_from_key = h264_leading->IsLeading(cur_->packet->data, size, p.key);
        p.late_recovery = p.key && H264RecoveryFrameCount(cur_->packet->data, size, nal_framing_) > 0;
      }
      if (vops) {
        // The B-picture packed into a key packet is shown before the key picture and refers to
        // the one before it, which a start at the key has not got: what comes out for the next
        // packet is missing then.
        const Mpeg4VopReader::Vops read = vops->Read(cur_->packet->data, size);
        p.placeholder = read.count == 1 && !read.first_coded;
        // A packet without a VOP (headers only, or what a cut left of another file) codes no
        // picture, and neither does a placeholder in a stream no packet of which has held two
        // VOPs so far (the parser of a raw stream splits packed VOPs apart): there is no packed
        // picture for it to give out, and the decoder gives nothing out for it.
        if (read.count == 0 || (p.placeholder && !packed_pictures_)) p.discard = true;
        // A placeholder the container flags as a key packet (an uncoded I-VOP after a key
        // packet with a packed B-picture) is no place to start decoding: it codes nothing.
        if (p.placeholder) p.key = false;
        p.skipped_from_key = after_packed_key;
        after_packed_key = p.key && read.count > 1;
        packed_pictures_ = packed_pictures_ || read.count > 1;
        // A placeholder holds no picture of its own to count.
        if (!p.placeholder && leading_b.IsSkipped(p.key, read.first_type, GroupHeader::kNone))
          p.skipped_from_key = true;
      }
      if (mpeg12) {
        const Mpeg12Headers headers = ReadMpeg12Headers(cur_->packet->data, size);
        p.skipped_from_key = leading_b.IsSkipped(p.key, headers.type, headers.group);
      }
      if (vops && !layered_key) {
        // MPEG-4 packets before the first key packet a layer header has come by, in the decoder
        // configuration or the stream: a decoder decodes nothing without one, so where a later
        // key packet has it (a raw stream cut inside a GOP), those before are no place to
        // start. Where none has, the decoder takes its defaults, and every key packet stands.
        if (!p.key || !vops->has_layer()) {
          before_layer.push_back(p);
          av_packet_unref(cur_->packet.get());
          continue;
        }
        layered_key = true;
        for (IndexedPacket& q : before_layer) {
          q.key = false;
          index_.AddPacket(q);
        }
        before_layer.clear();
      }
      index_.AddPacket(p);
    }
    av_packet_unref(cur_->packet.get());
  }
  for (const IndexedPacket& q : before_layer) index_.AddPacket(q);
  av_packet_unref(cur_->packet.get());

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
  traits.made_up = made_up_timestamps_;
  if (!index_.Finish(stream->time_base.num, stream->time_base.den, frame_ticks, traits))
    return DecoderStatus::kInvalidFile;

  // The average rate of a raw stream is worked out from timestamps libavformat made up.
  if (!made_up_timestamps_ && stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
    average_frame_time_ = av_rescale(10000000, stream->avg_frame_rate.den, stream->avg_frame_rate.num);
  else
    average_frame_time_ = index_.Duration() / index_.FrameCount();

  const int flags = context->iformat->flags;
  byte_seek_allowed_ = !(flags & AVFMT_NO_BYTE_SEEK) && context->pb && (context->pb->seekable & AVIO_SEEKABLE_NORMAL);
  byte_seek_first_ = byte_seek_allowed_ &&
                     (made_up_timestamps_ || (flags & AVFMT_TS_DISCONT) || avformat_index_get_entry(stream, 0) == nullptr);
  cur_->positioned = false;
  return DecoderStatus::kOk;
}

void MovieDecoder::ResetDecoder() {
  // A decoder whose flush is not to be trusted is replaced by a new one; should that fail, the
  // old one is flushed after all.
  CodecContextPtr fresh;
  if (flush_by_reopening_ && NewCodecContext(&fresh) == DecoderStatus::kOk)
    cur_->codec = std::move(fresh);
  else
    avcodec_flush_buffers(cur_->codec.get());
  av_packet_unref(cur_->packet.get());
  cur_->positioned = false;
  cur_->held_packet = false;
  cur_->last_sent_packet = -1;
  cur_->last_frame = -1;
  cur_->flushing = false;
  cur_->at_end = false;
  cur_->drained = false;
  cur_->stamp_from_index = false;
}

bool MovieDecoder::ReadVideoPacket() {
  if (!cur_->format) return false;
  int retries = 0;
  for (;;) {
    const int ret = av_read_frame(cur_->format.get(), cur_->packet.get());
    if (ret == AVERROR(EAGAIN) && ++retries < kMaxDemuxerRetries) continue;
    if (ret < 0) return false;
    if (cur_->packet->stream_index == stream_) return true;
    av_packet_unref(cur_->packet.get());
  }
}

bool MovieDecoder::SeekDemuxer(int64_t packet, int method) {
  const IndexedPacket& p = index_.Packet(static_cast<size_t>(packet));
  ++stats_.seeks;
  switch (method) {
    case kSeekByTimestamp: {
      // The demuxer's own timestamps, before any shift after a discontinuity.
      int64_t ts = p.dts;
      const int64_t pts = HasTime(p.pts) ? SaturatingSub(p.pts, p.shift) : p.pts;
      if (!HasTime(ts) || pts < ts) ts = pts;
      return cur_->format && av_seek_frame(cur_->format.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) >= 0;
    }
    case kSeekByBytes:
      return cur_->format && av_seek_frame(cur_->format.get(), stream_, p.pos, AVSEEK_FLAG_BYTE) >= 0;
    default:
      ++stats_.reopens;
      return OpenDemuxer(url_) == DecoderStatus::kOk;
  }
}

bool MovieDecoder::ReadUpTo(int64_t packet) {
  // Timestamps made up after a seek are not those of the index: only the position tells.
  IndexedPacket want = index_.Packet(static_cast<size_t>(packet));
  if (made_up_timestamps_) want.pts = want.dts = kNoTimestamp;
  // After a seek into a stream the demuxer splits into pictures itself (a program stream), the
  // first packet may be the tail of the picture before the key one, given the timestamps and
  // position of the key packet's data but not its key flag; the key packet follows it, with
  // timestamps worked out from the tail's. Such a tail is passed over, and the key packet just
  // after it taken for the one wanted.
  bool after_tail = false;
  for (size_t reads = 0; reads <= index_.PacketCount(); ++reads) {
    if (!ReadVideoPacket()) return false;
    const bool key = (cur_->packet->flags & AV_PKT_FLAG_KEY) != 0;
    const bool same = SamePacket(want, cur_->packet.get());
    const bool follows_tail = after_tail;
    after_tail = false;
    if (same && want.key && !key && !follows_tail) {
      after_tail = true;
      av_packet_unref(cur_->packet.get());
      continue;
    }
    if ((same && (key || !want.key)) || (follows_tail && key)) return true;
    const bool overshot = PacketAfter(want, cur_->packet.get());
    av_packet_unref(cur_->packet.get());
    if (overshot) return false;
  }
  return false;
}

bool MovieDecoder::ReadOnTo(int64_t at, int64_t key_packet) {
  const bool counting = at < key_packet;
  const bool after_seek = at >= 0;
  for (; at < key_packet; ++at) {
    av_packet_unref(cur_->packet.get());
    if (!ReadVideoPacket()) return false;
  }
  // The demuxer reads the file's packets in the order the index was built in; a key packet
  // found without its key flag, or of another size, means it has not. After a seek into a
  // program stream with several slices a picture, the first packet is the tail of the picture
  // before the anchor, a packet of its own with the anchor's timestamps and position, and the
  // anchor follows it without them: what was counted from the tail is one packet short.
  if (counting && after_seek && !IsIndexedPacket(key_packet)) {
    av_packet_unref(cur_->packet.get());
    if (!ReadVideoPacket()) return false;
  }
  if (counting ? !IsIndexedPacket(key_packet)
               : index_.Packet(static_cast<size_t>(key_packet)).key && !(cur_->packet->flags & AV_PKT_FLAG_KEY))
    return false;
  cur_->held_packet = true;
  cur_->next_packet = key_packet;
  cur_->start_key = key_packet;
  cur_->stamp_from_index = counting && after_seek;
  cur_->next_untimed_frame = index_.FirstFrameFrom(key_packet);
  cur_->check_end = index_.Counted() && cur_->next_untimed_frame > 0 &&
                    static_cast<int64_t>(index_.PacketCount()) - key_packet <=
                        kMaxOutputDelay + std::max(cur_->codec->thread_count, 1);
  cur_->positioned = true;
  return true;
}

bool MovieDecoder::IsIndexedPacket(int64_t i) const {
  const IndexedPacket& want = index_.Packet(static_cast<size_t>(i));
  const AVPacket* got = cur_->packet.get();
  return (!want.key || (got->flags & AV_PKT_FLAG_KEY)) && got->size == want.size;
}

int64_t MovieDecoder::AnchorFor(int64_t key_packet) const {
  const bool by_bytes = byte_seek_first_;
  auto findable = [&](const IndexedPacket& p) { return p.pos >= 0 || (!by_bytes && HasTime(p.dts)); };
  if (!index_.Counted() && (!by_bytes || findable(index_.Packet(static_cast<size_t>(key_packet))))) return key_packet;
  for (int64_t i = key_packet; i >= 0; --i) {
    if (findable(index_.Packet(static_cast<size_t>(i)))) return i;
  }
  return -1;
}

bool MovieDecoder::SeekTo(int64_t key_packet) {
  ResetDecoder();
  const int64_t anchor = AnchorFor(key_packet);
  const int first = byte_seek_first_ ? kSeekByBytes : kSeekByTimestamp;
  for (int method = first; method <= kSeekByReopening; ++method) {
    if (method == kSeekByReopening) {
      // Read afresh from the start, the packets are those the index was built from: count them.
      if (SeekDemuxer(key_packet, method) && ReadOnTo(-1, key_packet)) return true;
    } else if (anchor >= 0 &&
               (method != kSeekByBytes || (byte_seek_allowed_ && index_.Packet(static_cast<size_t>(anchor)).pos >= 0))) {
      if (SeekDemuxer(anchor, method) && ReadUpTo(anchor) && ReadOnTo(anchor, key_packet)) return true;
    }
    av_packet_unref(cur_->packet.get());
  }
  return false;
}

bool MovieDecoder::IsNonReference() const {
  const AVPacket* p = cur_->packet.get();
  return h264_ && IsNonReferenceH264Packet(p->data, p->size > 0 ? static_cast<size_t>(p->size) : 0, nal_framing_);
}

bool MovieDecoder::SendNextPacket(int64_t wanted_pts, int64_t last_needed_packet, bool thin) {
  if (cur_->flushing) return false;
  // Past the last packet needed, or at the end of the file: drain the decoder, so it gives out
  // the pictures it holds back for reordering and threading without decoding anything more.
  const bool enough = last_needed_packet >= 0 && cur_->next_packet > last_needed_packet;
  if (enough || (!cur_->held_packet && !ReadVideoPacket())) {
    av_packet_unref(cur_->packet.get());
    cur_->held_packet = false;
    avcodec_send_packet(cur_->codec.get(), nullptr);
    cur_->flushing = true;
    cur_->at_end = !enough;
    return true;
  }
  cur_->held_packet = false;
  // A packet the demuxer gave no presentation timestamp gets the index's, so that its picture
  // comes out of the decoder with the time it is numbered by. Left alone, the decoder would
  // stamp it with the decode timestamp of whichever packet it was sent with when the picture
  // came out, which depends on the decoder's delay and threads. In a stream where no packet
  // tells when its picture is shown (AVI, raw streams), pictures held back in the decoder may
  // be reordered among themselves (H.264 B-pyramids), so no rule on decode times can number
  // them: their pictures are counted as they come out, in the order they are shown, and the
  // packets go to the decoder without stamps.
  if (index_.Counted()) {
    cur_->packet->pts = AV_NOPTS_VALUE;
    cur_->packet->dts = AV_NOPTS_VALUE;
  } else {
    // After a discontinuity, the packet's timestamps are moved on as the index moved them.
    // Where the seek went to a packet before the key packet, the demuxer works out the
    // timestamps of packets without a PES header of their own from where it started, which
    // differs from the pass that built the index: the index's are sent instead.
    const size_t at = static_cast<size_t>(cur_->next_packet);
    const IndexedPacket* indexed = at < index_.PacketCount() ? &index_.Packet(at) : nullptr;
    if (indexed && cur_->stamp_from_index) {
      cur_->packet->pts = indexed->pts;
      cur_->packet->dts = HasTime(indexed->dts) ? SaturatingAdd(indexed->dts, indexed->shift) : AV_NOPTS_VALUE;
    } else if (indexed && indexed->shift != 0) {
      if (HasTime(cur_->packet->dts)) cur_->packet->dts = SaturatingAdd(cur_->packet->dts, indexed->shift);
      if (HasTime(cur_->packet->pts)) cur_->packet->pts = SaturatingAdd(cur_->packet->pts, indexed->shift);
    }
    if (!HasTime(cur_->packet->pts) && indexed && HasTime(indexed->dts)) cur_->packet->pts = indexed->pts;
  }
  // Non-reference pictures shown before the target (and before the pictures kept with it) are
  // not needed for anything. A packet without a timestamp may be the target's own, so it is
  // always decoded.
  const bool before_target = thin && HasTime(cur_->packet->pts) && cur_->packet->pts < wanted_pts;
  if (before_target && IsNonReference()) {
    av_packet_unref(cur_->packet.get());
    ++stats_.packets_left_out;
    cur_->last_sent_packet = cur_->next_packet++;
    return true;
  }
  // A decoder that keeps a packed picture for the next packet loses it when it skips the
  // non-reference picture decoded in its place, so packed streams are decoded whole.
  cur_->codec->skip_frame = before_target && !packed_pictures_ ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
  const int ret = avcodec_send_packet(cur_->codec.get(), cur_->packet.get());
  av_packet_unref(cur_->packet.get());
  ++stats_.packets_decoded;
  cur_->last_sent_packet = cur_->next_packet++;
  if (ret < 0) ++failures_;  // the decoder dropped the packet
  return true;
}

MovieDecoder::Step MovieDecoder::DecodeUntil(int64_t n, bool lone, bool thin, uint8_t* dst, size_t dst_size,
                                             DecoderStatus* failure) {
  const int64_t target_pts = index_.FramePts(n);
  // Non-reference pictures are left out only before the first frame to keep.
  const int64_t wanted_pts = index_.FramePts(keep_from_);
  const int64_t last_needed_packet =
      index_.PacketOfFrame(n) + (lone ? 0 : kMaxOutputDelay + std::max(cur_->codec->thread_count, 1));
  int errors_in_row = 0;
  failures_ = 0;
  for (;;) {
    if (failures_ > kMaxDecodeFailures) {
      *failure = DecoderStatus::kDecodeError;
      return Step::kFailed;
    }
    int ret = avcodec_receive_frame(cur_->codec.get(), picture_.get());
    if (ret == AVERROR(EAGAIN)) {
      if (!SendNextPacket(wanted_pts, last_needed_packet, thin)) return Step::kMissed;
      continue;
    }
    if (ret == AVERROR_EOF) {
      cur_->drained = true;
      return Step::kMissed;
    }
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

    // The picture's own presentation time is the one the index numbered it by. libavcodec's
    // best-effort timestamp turns to decode times once it has seen presentation times go back,
    // and how often it has depends on what was decoded before: in a file with a damaged time,
    // a picture then came out with the time of another frame, and was given out for both.
    const int64_t ts = HasTime(picture_->pts) ? picture_->pts : picture_->best_effort_timestamp;
    // A picture without any timestamp is taken to follow the one before it.
    const int64_t frame = HasTime(ts) ? index_.FrameForPts(ts) : cur_->next_untimed_frame;
    if (frame >= 0) cur_->next_untimed_frame = frame + 1;
    if (frame == n) {
      ret = converter_->Convert(picture_.get(), dst, dst_size, width_, height_);
      cur_->last_frame = n;
      if (ret < 0) {
        av_frame_unref(picture_.get());
        *failure = ret == AVERROR(ENOMEM) ? DecoderStatus::kOutOfMemory : DecoderStatus::kDecodeError;
        return Step::kFailed;
      }
      ++stats_.frames_converted;
      // Counted from a key packet close to the end, a frame given out by the drain at the end of
      // the stream is checked by the frames after it: libavcodec's H.264 decoder with frame
      // threads, started at an open GOP's I picture a few packets before the end, gives out one
      // picture fewer than it was sent, and the last one came out for the one before it. Such a
      // picture is not kept for later.
      if (cur_->check_end && cur_->at_end) {
        av_frame_unref(picture_.get());
        return RestCountsOut(n) ? Step::kDelivered : Step::kMissed;
      }
      recent_.Keep(n, picture_.get());
      av_frame_unref(picture_.get());
      return Step::kDelivered;
    }
    // A picture before the target that a caller stepping backwards asks for next is kept, if it
    // is the one a decode of its own would give: one of a GOP from the key packet this cursor
    // started at on (a leading picture of that key's open GOP is not).
    if (frame >= keep_from_ && frame < n && index_.KeyPacketFor(frame) >= cur_->start_key) {
      recent_.Keep(frame, picture_.get());
    }
    av_frame_unref(picture_.get());
    if (frame > n) {
      cur_->last_frame = frame;
      return Step::kMissed;
    }
    if (frame < 0 && HasTime(ts) && ts > target_pts) return Step::kMissed;
    if (frame >= 0) cur_->last_frame = frame;
  }
}

bool MovieDecoder::RestCountsOut(int64_t n) {
  int64_t after = 0;
  int errors = 0;
  for (;;) {
    const int ret = avcodec_receive_frame(cur_->codec.get(), picture_.get());
    if (ret == AVERROR_EOF) break;
    if (ret < 0) {
      if (++errors > kMaxReceiveErrorsInRow) return false;
      continue;
    }
    av_frame_unref(picture_.get());
    ++after;
  }
  cur_->drained = true;
  return n + 1 + after == index_.FrameCount();
}

bool MovieDecoder::ReachesForward(const Cursor& c, int64_t n, int64_t key) const {
  return c.codec && c.positioned && !c.drained && n > c.last_frame && key <= c.last_sent_packet + 1;
}

bool MovieDecoder::WorthKeeping(const Cursor& c) const {
  // Near its key packet a place costs little to reach again, for the same reason a lone access
  // there drains the decoder.
  return c.positioned && c.last_frame >= 0 &&
         c.last_sent_packet - std::max<int64_t>(index_.KeyPacketFor(c.last_frame), 0) >= kDrainDistance;
}

MovieDecoder::Cursor* MovieDecoder::CursorToSeek() {
  Cursor* oldest = nullptr;
  for (Cursor& c : cursors_) {
    if (c.codec && !WorthKeeping(c)) return &c;
    if (c.codec && (!oldest || c.last_used < oldest->last_used)) oldest = &c;
  }
  // Every open cursor holds a place worth keeping: open another, when there is room, the frames
  // are large enough for it to pay and the file opens again; otherwise give up the place used
  // least long ago.
  for (Cursor& c : cursors_) {
    if (c.codec || &c - cursors_ >= max_cursors_) continue;
    Cursor* const previous = cur_;
    cur_ = &c;
    c.packet.reset(av_packet_alloc());
    if (c.packet && OpenDemuxer(url_) == DecoderStatus::kOk && OpenCodec() == DecoderStatus::kOk) return &c;
    c.codec.reset();
    c.format.reset();
    c.packet.reset();
    cur_ = previous;
    break;
  }
  return oldest;
}

DecoderStatus MovieDecoder::DecodeFrame(int64_t n, uint8_t* dst, size_t dst_size) {
  if (n < 0 || n >= frame_count()) return DecoderStatus::kEndOfStream;
  if (!dst || dst_size < frame_size()) return DecoderStatus::kInvalidArgument;

  // A frame given out lately is converted again from the picture kept for it; the cursors keep
  // their places.
  if (const AVFrame* kept = recent_.Find(n)) {
    if (converter_->Convert(kept, dst, dst_size, width_, height_) >= 0) {
      last_request_ = n;
      ++stats_.frames_converted;
      ++stats_.pictures_reused;
      return DecoderStatus::kOk;
    }
  }

  // One frame back from the last one asked for: the caller is stepping backwards, and the
  // frames just before this one are decoded and kept on the way to it.
  keep_from_ = n == last_request_ - 1 ? std::max<int64_t>(n - static_cast<int64_t>(recent_.capacity()) + 1, 0) : n;

  DecoderStatus failure = DecoderStatus::kDecodeError;
  const int64_t key = index_.KeyPacketFor(n);
  // A lone access close to its key packet drains the decoder after the frame: decoding ahead
  // would cost about as much as seeking back there later. Far from the key, the decoder stays
  // positioned, so a later frame of the same GOP is reached by decoding forward.
  const bool lone = !index_.Counted() && n != last_request_ + 1 &&
                    index_.PacketOfFrame(n) - std::max<int64_t>(key, 0) < kDrainDistance;
  last_request_ = n;
  ++calls_;
  // Just ahead of a cursor, with no key frame in between (or the key frame is the very next
  // packet): go on decoding from the nearest such cursor without seeking.
  Cursor* forward = nullptr;
  for (Cursor& c : cursors_) {
    if (ReachesForward(c, n, key) && (!forward || c.last_frame > forward->last_frame)) forward = &c;
  }
  if (forward) {
    cur_ = forward;
    cur_->last_used = calls_;
    const Step step = DecodeUntil(n, false, true, dst, dst_size, &failure);
    if (step == Step::kDelivered) return DecoderStatus::kOk;
    if (step == Step::kFailed) return failure;
  } else {
    cur_ = CursorToSeek();
    cur_->last_used = calls_;
  }
  // From the key packet; when the frame does not come out of that, from the same key packet
  // again if the decoder was drained right after the frame, then from the key packet before
  // it; finally from the very first packet.
  int64_t start = std::max<int64_t>(key, 0);
  bool skip_after = lone;
  bool earlier_tried = false;
  for (int attempt = 0;; ++attempt) {
    if (SeekTo(start)) {
      // Retries decode everything, in case the index misplaced the frame's packet or a picture
      // left out was needed after all.
      const Step step = DecodeUntil(n, skip_after, attempt == 0, dst, dst_size, &failure);
      if (step == Step::kDelivered) {
        if (skip_after) cur_->positioned = false;  // what follows the frame was skipped
        return DecoderStatus::kOk;
      }
      if (step == Step::kFailed) {
        cur_->positioned = false;
        return failure;
      }
    }
    if (skip_after) {
      // A drain may drop what feeding on gives out: libavcodec's H.264 decoder, started at an
      // I picture with a recovery point (an open GOP's), drops at the drain the pictures it
      // decoded before that one came out.
      skip_after = false;
      continue;
    }
    if (start == 0) break;
    start = earlier_tried ? 0 : std::max<int64_t>(index_.KeyPacketBefore(start), 0);
    earlier_tried = true;
  }
  cur_->positioned = false;
  return DecoderStatus::kDecodeError;
}

}  // namespace ffmpeg
