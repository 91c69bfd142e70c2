// AviWriter: the AVI muxer's stream set-up, its custom I/O into the byte sink, and the frames.
#include "platform/filters/ffmpeg/avi_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/rational.h>
}

namespace ffmpeg {

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;  // 100 ns units
// Small writes (headers, chunk headers, index entries) gather in this buffer; frame data goes
// straight to the sink (direct I/O), without a copy here.
constexpr int kIoBufferBytes = 64 * 1024;
// The super index's fixed part and each of its entries, as the muxer lays them out.
constexpr int kSuperIndexPrefixBytes = 32;
constexpr int kSuperIndexEntryBytes = 16;
// The largest frame an AVI chunk and an FFmpeg packet can both carry.
constexpr int64_t kMaxFrameBytes = INT_MAX;

// The codec the muxer's table of AVI video tags gives the FourCC; AV_CODEC_ID_NONE when none.
AVCodecID RiffVideoCodec(uint32_t fourcc) {
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  return av_codec_get_id(tables, fourcc);
}

}  // namespace

bool AviWriter::KnowsFourCC(uint32_t fourcc) { return fourcc != 0 && RiffVideoCodec(fourcc) != AV_CODEC_ID_NONE; }

AviWriter::AviWriter(AviByteSink* sink, size_t frame_bytes) : sink_(sink), frame_bytes_(frame_bytes) {}

AviWriter::~AviWriter() = default;

AviWriterStatus AviWriter::Create(const AviVideoFormat& format, AviByteSink* sink,
                                  std::unique_ptr<AviWriter>* writer) {
  writer->reset();
  if (sink == nullptr || format.width <= 0 || format.height <= 0 || format.frame_duration <= 0) {
    return AviWriterStatus::kInvalidFormat;
  }
  const bool raw = format.fourcc == 0;
  int64_t frame_bytes = 0;
  if (raw) {
    if (format.bits_per_pixel != 32 || !format.extradata.empty()) return AviWriterStatus::kInvalidFormat;
    frame_bytes = int64_t{4} * format.width * format.height;
    if (frame_bytes > kMaxFrameBytes) return AviWriterStatus::kFrameTooLarge;
  } else {
    if (format.bits_per_pixel <= 0 || format.bits_per_pixel > 64 || format.bottom_up) {
      return AviWriterStatus::kInvalidFormat;
    }
    if (format.extradata.size() > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
      return AviWriterStatus::kInvalidFormat;
    }
    if (!KnowsFourCC(format.fourcc)) return AviWriterStatus::kUnknownCodec;
  }
  std::unique_ptr<AviWriter> made(new (std::nothrow) AviWriter(sink, static_cast<size_t>(frame_bytes)));
  if (!made) return AviWriterStatus::kOutOfMemory;
  const AviWriterStatus status = made->SetUp(format);
  if (status != AviWriterStatus::kOk) return status;
  *writer = std::move(made);
  return AviWriterStatus::kOk;
}

AviWriterStatus AviWriter::SetUp(const AviVideoFormat& format) {
  // One frame lasts duration / 10,000,000 s: that fraction, reduced, is the time base, and it
  // must be exact or the file's rate would be off.
  int num = 0;
  int den = 0;
  if (!av_reduce(&num, &den, format.frame_duration, kUnitsPerSecond, INT_MAX)) return AviWriterStatus::kInvalidFormat;

  packet_.reset(av_packet_alloc());
  if (!packet_) return AviWriterStatus::kOutOfMemory;

  AVFormatContext* context = nullptr;
  int ret = avformat_alloc_output_context2(&context, nullptr, "avi", nullptr);
  if (ret < 0 || context == nullptr) return ret == AVERROR(ENOMEM) ? AviWriterStatus::kOutOfMemory : AviWriterStatus::kMuxerError;
  format_.reset(context);

  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return AviWriterStatus::kOutOfMemory;
  io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &AviWriter::WritePacket, &AviWriter::Seek));
  if (!io_) {
    av_free(buffer);
    return AviWriterStatus::kOutOfMemory;
  }
  io_->direct = 1;
  format_->pb = io_.get();
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;

  stream_ = avformat_new_stream(format_.get(), nullptr);
  if (stream_ == nullptr) return AviWriterStatus::kOutOfMemory;
  time_base_num_ = num;
  time_base_den_ = den;
  stream_->time_base = AVRational{num, den};
  stream_->avg_frame_rate = AVRational{den, num};
  AVCodecParameters* par = stream_->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->width = format.width;
  par->height = format.height;
  par->bits_per_coded_sample = format.bits_per_pixel;
  if (format.fourcc == 0) {
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->codec_tag = 0;
    par->format = AV_PIX_FMT_BGRA;
  } else {
    par->codec_id = RiffVideoCodec(format.fourcc);
    par->codec_tag = format.fourcc;
    if (!format.extradata.empty()) {
      const size_t bytes = format.extradata.size();
      par->extradata = static_cast<uint8_t*>(av_mallocz(bytes + AV_INPUT_BUFFER_PADDING_SIZE));
      if (par->extradata == nullptr) return AviWriterStatus::kOutOfMemory;
      std::memcpy(par->extradata, format.extradata.data(), bytes);
      par->extradata_size = static_cast<int>(bytes);
    }
  }

  AVDictionary* options = nullptr;
  const std::string reserve = std::to_string(kSuperIndexPrefixBytes + kSuperIndexEntryBytes * kSuperIndexEntries);
  av_dict_set(&options, "reserve_index_space", reserve.c_str(), 0);
  if (format.fourcc == 0 && format.bottom_up) av_dict_set(&options, "flipped_raw_rgb", "1", 0);
  ret = avformat_write_header(format_.get(), &options);
  av_dict_free(&options);
  if (ret < 0) {
    failed_ = true;
    return Outcome(ret);
  }
  // The header goes out now, so a sink that cannot take bytes fails here, not at the first
  // frame.
  avio_flush(io_.get());
  const AviWriterStatus status = Outcome(0);
  if (status != AviWriterStatus::kOk) failed_ = true;
  return status;
}

AviWriterStatus AviWriter::WriteFrame(const uint8_t* data, size_t size, int64_t frame_number, bool key) {
  if (finished_) return AviWriterStatus::kFinished;
  if (sink_failed_) return AviWriterStatus::kWriteFailed;
  if (failed_) return AviWriterStatus::kMuxerError;
  const bool raw = frame_bytes_ != 0;
  if (raw && size != frame_bytes_) return AviWriterStatus::kInvalidFormat;
  if (static_cast<uint64_t>(size) > static_cast<uint64_t>(kMaxFrameBytes)) return AviWriterStatus::kFrameTooLarge;
  if (size > 0 && data == nullptr) return AviWriterStatus::kInvalidFormat;

  const int64_t number = std::max(frame_number, next_number_);
  const AVRational ours{time_base_num_, time_base_den_};
  AVPacket* packet = packet_.get();
  av_packet_unref(packet);
  packet->data = const_cast<uint8_t*>(data);
  packet->size = static_cast<int>(size);
  packet->stream_index = stream_->index;
  packet->pts = av_rescale_q(number, ours, stream_->time_base);
  packet->dts = packet->pts;
  packet->duration = av_rescale_q(1, ours, stream_->time_base);
  packet->flags = (raw || key) ? AV_PKT_FLAG_KEY : 0;
  const int ret = av_write_frame(format_.get(), packet);
  // The packet only borrowed the caller's bytes.
  packet->data = nullptr;
  packet->size = 0;
  const AviWriterStatus status = Outcome(ret);
  if (status != AviWriterStatus::kOk) {
    failed_ = true;
    return status;
  }
  next_number_ = number + 1;
  ++frames_written_;
  return AviWriterStatus::kOk;
}

AviWriterStatus AviWriter::Finish() {
  if (finished_) return AviWriterStatus::kFinished;
  if (sink_failed_) return AviWriterStatus::kWriteFailed;
  if (failed_) return AviWriterStatus::kMuxerError;
  const int ret = av_write_trailer(format_.get());
  avio_flush(io_.get());
  finished_ = true;
  const AviWriterStatus status = Outcome(ret);
  if (status != AviWriterStatus::kOk) failed_ = true;
  return status;
}

AviWriterStatus AviWriter::Outcome(int ret) {
  if (sink_failed_) return AviWriterStatus::kWriteFailed;
  if (ret == AVERROR(ENOMEM)) return AviWriterStatus::kOutOfMemory;
  if (ret < 0 || io_->error < 0) return AviWriterStatus::kMuxerError;
  return AviWriterStatus::kOk;
}

int AviWriter::WritePacket(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<AviWriter*>(opaque);
  if (self->sink_failed_) return AVERROR(EIO);
  if (size > 0 && !self->sink_->Write(self->position_, buffer, static_cast<size_t>(size))) {
    self->sink_failed_ = true;
    return AVERROR(EIO);
  }
  self->position_ += size;
  self->size_ = std::max(self->size_, self->position_);
  return size;
}

int64_t AviWriter::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<AviWriter*>(opaque);
  int64_t target = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return self->size_;
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = self->position_ + offset; break;
    case SEEK_END: target = self->size_ + offset; break;
    default: return AVERROR(EINVAL);
  }
  if (target < 0) return AVERROR(EINVAL);
  self->position_ = target;
  return target;
}

}  // namespace ffmpeg
