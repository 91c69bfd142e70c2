// Opening a table row's encoder, and frames in, packets out.
#include "platform/filters/ffmpeg/encoder/video_encoder.h"

#include <climits>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
}

#include "platform/filters/ffmpeg/encoder/frame_import.h"
#include "platform/filters/ffmpeg/library_log.h"

namespace ffmpeg {
namespace {

constexpr int64_t kReferenceTimeUnits = 10000000;  // 100 ns units per second
constexpr size_t kHeaderRoom = size_t{64} << 10;

EncoderStatus StatusFromError(int error) {
  return error == AVERROR(ENOMEM) ? EncoderStatus::kOutOfMemory : EncoderStatus::kEncodeError;
}

// {duration, 10^7} reduced, with the denominator kept to max_den when the codec caps it.
AVRational TimeBase(int64_t duration, int max_den) {
  int num = 0, den = 0;
  av_reduce(&num, &den, duration, kReferenceTimeUnits, max_den > 0 ? max_den : INT_MAX);
  if (num <= 0 || den <= 0) return AVRational{1, max_den > 0 ? max_den : 1};
  return AVRational{num, den};
}

EncoderStatus HandOut(const AVPacket* p, EncodedPacket* packet) {
  packet->data = p->data;
  packet->size = static_cast<size_t>(p->size);
  packet->frame_index = p->pts;
  packet->key = (p->flags & AV_PKT_FLAG_KEY) != 0;
  return EncoderStatus::kOk;
}

bool IsYuv(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  return desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3;
}

}  // namespace

VideoEncoder::~VideoEncoder() = default;

EncoderStatus VideoEncoder::Open(const CodecSpec& spec, const EncoderConfig& config,
                                 std::unique_ptr<VideoEncoder>* encoder) {
  encoder->reset();
  QuietenLibraryLog();
  if (config.width <= 0 || config.height <= 0 || config.frame_duration <= 0) return EncoderStatus::kInvalidArgument;
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.encoder);
  if (!codec) return EncoderStatus::kNoEncoder;
  if (spec.even_size && (config.width % 2 != 0 || config.height % 2 != 0)) return EncoderStatus::kUnsupportedSize;
  const uint64_t frame_size = uint64_t{4} * static_cast<uint64_t>(config.width) * static_cast<uint64_t>(config.height);
  if (frame_size * 2 + kHeaderRoom > static_cast<uint64_t>(INT_MAX)) return EncoderStatus::kUnsupportedSize;

  std::unique_ptr<VideoEncoder> made(new (std::nothrow) VideoEncoder());
  if (!made) return EncoderStatus::kOutOfMemory;
  made->spec_ = &spec;
  made->codec_ = codec;
  made->config_ = config;
  made->width_ = config.width;
  made->height_ = config.height;
  made->keeps_alpha_ = config.alpha && spec.keeps_alpha;
  made->threads_ = config.threads > 0 ? config.threads : made->codec_threads_.count();
  made->slice_threads_ = made->threads_;
  made->follows_share_ = spec.share_at_any_frame && config.threads <= 0;
  made->frame_size_ = static_cast<size_t>(frame_size);
  made->max_packet_size_ = static_cast<size_t>(frame_size * 2 + kHeaderRoom);
  made->fourcc_ = made->keeps_alpha_ ? spec.fourcc_alpha : spec.fourcc;
  made->format_ = av_get_pix_fmt(made->keeps_alpha_ ? spec.pixel_format_alpha : spec.pixel_format);
  if (made->format_ == AV_PIX_FMT_NONE) return EncoderStatus::kInvalidArgument;
  made->packet_.reset(av_packet_alloc());
  if (!made->packet_) return EncoderStatus::kOutOfMemory;
  EncoderStatus status = made->OpenContext(made->threads_, &made->context_, &made->import_);
  if (status != EncoderStatus::kOk) return status;

  const AVCodecContext* c = made->context_.get();
  if (c->extradata && c->extradata_size > 0) made->extradata_.assign(c->extradata, c->extradata + c->extradata_size);
  const int table_bits = made->keeps_alpha_ ? spec.bits_per_pixel_alpha : spec.bits_per_pixel;
  made->bits_per_pixel_ = c->bits_per_coded_sample > 0 ? c->bits_per_coded_sample : table_bits;
  *encoder = std::move(made);
  return EncoderStatus::kOk;
}

EncoderStatus VideoEncoder::OpenContext(int threads, CodecContextPtr* context,
                                        std::unique_ptr<FrameImport>* import) const {
  const CodecSpec& spec = *spec_;
  const AVPixelFormat format = static_cast<AVPixelFormat>(format_);
  CodecContextPtr made(avcodec_alloc_context3(codec_));
  if (!made) return EncoderStatus::kOutOfMemory;
  AVCodecContext* c = made.get();
  c->width = width_;
  c->height = height_;
  c->pix_fmt = format;
  c->time_base = TimeBase(config_.frame_duration, spec.max_time_base_den);
  c->framerate = av_inv_q(c->time_base);
  c->gop_size = spec.gop;
  c->max_b_frames = 0;
  c->thread_count = threads;
  c->slices = SliceCount(spec, width_, height_, slice_threads_);
  if (spec.quantiser > 0) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = spec.quantiser * FF_QP2LAMBDA;
  }
  if (IsYuv(format)) {
    // What the conversion produces: BT.601 colours, full range for the JPEG formats.
    const bool full = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    c->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;
  }
  for (const CodecOption& option : EncoderOptions(spec, width_, height_, slice_threads_)) {
    if (av_opt_set(c, option.name, option.value, AV_OPT_SEARCH_CHILDREN) < 0) return EncoderStatus::kInvalidArgument;
  }
  const int ret = avcodec_open2(c, codec_, nullptr);
  // The settings are the table's and known to work; what the encoder refuses is these frames.
  if (ret == AVERROR(EINVAL) || ret == AVERROR(ERANGE)) return EncoderStatus::kUnsupportedSize;
  if (ret < 0) return StatusFromError(ret);

  // An encoder without frame threads or delay is done with each picture within the send.
  const bool borrow = c->active_thread_type != FF_THREAD_FRAME && !(codec_->capabilities & AV_CODEC_CAP_DELAY);
  EncoderStatus status = FrameImport::Create(width_, height_, config_.bottom_up, format, threads, borrow, import);
  if (status != EncoderStatus::kOk) return status;
  *context = std::move(made);
  return EncoderStatus::kOk;
}

EncoderStatus VideoEncoder::FollowShare() {
  if (!follows_share_ || frames_since_share_ < kFramesPerShare) return EncoderStatus::kOk;
  frames_since_share_ = 0;
  const int share = codec_threads_.current();
  if (share == threads_) return EncoderStatus::kOk;
  CodecContextPtr context;
  std::unique_ptr<FrameImport> import;
  // A context that fails to open now (memory, most likely) leaves the stream on the one it has.
  if (OpenContext(share, &context, &import) != EncoderStatus::kOk) return EncoderStatus::kOk;
  const AVCodecContext* c = context.get();
  const std::vector<uint8_t> header =
      c->extradata && c->extradata_size > 0 ? std::vector<uint8_t>(c->extradata, c->extradata + c->extradata_size)
                                            : std::vector<uint8_t>();
  if (header != extradata_ || (c->bits_per_coded_sample > 0 && c->bits_per_coded_sample != bits_per_pixel_)) {
    // This libavcodec writes another header on another count: the file's format block would
    // no longer describe the frames. Stay on the first count.
    follows_share_ = false;
    return EncoderStatus::kOk;
  }
  const int ret = avcodec_send_frame(context_.get(), nullptr);
  if (ret < 0 && ret != AVERROR_EOF) return StatusFromError(ret);
  draining_ = std::move(context_);
  context_ = std::move(context);
  import_ = std::move(import);
  threads_ = share;
  return EncoderStatus::kOk;
}

EncoderStatus VideoEncoder::SendFrame(const uint8_t* pixels, size_t size, int64_t frame_index) {
  if (ending_ || !pixels || size < frame_size_ || frame_index <= last_index_ || draining_) {
    return EncoderStatus::kInvalidArgument;
  }
  EncoderStatus status = FollowShare();
  if (status != EncoderStatus::kOk) return status;
  AVFrame* picture = nullptr;
  status = import_->Import(pixels, &picture);
  if (status != EncoderStatus::kOk) return status;
  picture->pts = frame_index;
  // The MPEG-style encoders code each frame at its own quality (a lambda), as the ffmpeg tool
  // sets it from the fixed quantiser; a frame without one is coded at the lowest quantiser.
  picture->quality = context_->global_quality;
  const int ret = avcodec_send_frame(context_.get(), picture);
  if (ret == AVERROR(EAGAIN)) return EncoderStatus::kInvalidArgument;
  if (ret < 0) return StatusFromError(ret);
  last_index_ = frame_index;
  ++frames_since_share_;
  return EncoderStatus::kOk;
}

EncoderStatus VideoEncoder::SendEndOfStream() {
  if (ending_) return EncoderStatus::kOk;
  const int ret = avcodec_send_frame(context_.get(), nullptr);
  if (ret < 0 && ret != AVERROR_EOF) return StatusFromError(ret);
  ending_ = true;
  return EncoderStatus::kOk;
}

EncoderStatus VideoEncoder::ReceivePacket(EncodedPacket* packet) {
  *packet = EncodedPacket{};
  AVPacket* p = packet_.get();
  av_packet_unref(p);
  if (draining_) {
    // What the context before the current one still holds comes first, up to its end.
    const int ret = avcodec_receive_packet(draining_.get(), p);
    if (ret == 0) return HandOut(p, packet);
    if (ret != AVERROR_EOF) return StatusFromError(ret);
    draining_.reset();
  }
  const int ret = avcodec_receive_packet(context_.get(), p);
  if (ret == AVERROR(EAGAIN)) return EncoderStatus::kAgain;
  if (ret == AVERROR_EOF) return EncoderStatus::kEndOfStream;
  if (ret < 0) return StatusFromError(ret);
  return HandOut(p, packet);
}

std::string VideoEncoder::tool_options() const {
  return ToolOptions(*spec_, width_, height_, keeps_alpha_, threads_, slice_threads_);
}

}  // namespace ffmpeg
