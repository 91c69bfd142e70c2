// Movie decoding by frame number: check and open the file, learn its video stream, index it, and
// hand requests to the request policy.
#include "platform/filters/ffmpeg/decoder/movie_decoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "platform/base/stage_times.h"
#include "platform/filters/ffmpeg/decoder/container_index.h"
#include "platform/filters/ffmpeg/decoder/decoder_choice.h"
#include "platform/filters/ffmpeg/decoder/display_orientation.h"
#include "platform/filters/ffmpeg/decoder/h264_nal_reader.h"
#include "platform/filters/ffmpeg/decoder/hevc_nal_reader.h"
#include "platform/filters/ffmpeg/decoder/index_builder.h"
#include "platform/filters/ffmpeg/decoder/request_policy.h"
#include "platform/filters/ffmpeg/library_log.h"

namespace ffmpeg {
namespace {

// Frames larger than this are refused, so a forged header cannot ask for absurd buffers.
constexpr int64_t kMaxFrameBytes = int64_t{1} << 30;

// Joins a thread, if one was started, when the scope it was started in is left.
class JoinOnExit {
 public:
  explicit JoinOnExit(std::thread* thread) : thread_(thread) {}
  ~JoinOnExit() {
    if (thread_->joinable()) thread_->join();
  }
  JoinOnExit(const JoinOnExit&) = delete;
  JoinOnExit& operator=(const JoinOnExit&) = delete;

 private:
  std::thread* thread_;
};

// The demuxer's context, handed from the thread that opens it to the thread that lists the
// container's packets: Give once it is open (null when it did not open; the first Give counts),
// Take waits for it. Guarded by mutex_.
class DemuxerHandoff {
 public:
  void Give(AVFormatContext* format, int stream) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (given_) return;
      given_ = true;
      format_ = format;
      stream_ = stream;
    }
    changed_.notify_all();
  }

  AVFormatContext* Take(int* stream) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return given_; });
    *stream = stream_;
    return format_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool given_ = false;
  AVFormatContext* format_ = nullptr;
  int stream_ = -1;
};

// Hands over no demuxer, unless one was, when the scope it was made in is left.
class HandOffNothingOnExit {
 public:
  explicit HandOffNothingOnExit(DemuxerHandoff* handoff) : handoff_(handoff) {}
  ~HandOffNothingOnExit() { handoff_->Give(nullptr, -1); }
  HandOffNothingOnExit(const HandOffNothingOnExit&) = delete;
  HandOffNothingOnExit& operator=(const HandOffNothingOnExit&) = delete;

 private:
  DemuxerHandoff* handoff_;
};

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

// Whether the demuxer reads a raw elementary stream: it hands the file on in chunks of a fixed
// size (its raw_packet_size option), which libavformat's parser cuts into pictures, and has no
// timestamps but those the parser works out.
bool HasNoTimestamps(AVFormatContext* context) {
  return context->iformat->priv_class && context->priv_data &&
         av_opt_find(context->priv_data, "raw_packet_size", nullptr, 0, 0) != nullptr;
}

}  // namespace

MovieDecoder::~MovieDecoder() = default;

DecoderStatus MovieDecoder::Open(const std::string& utf8_path, std::unique_ptr<MovieDecoder>* decoder,
                                 const DecoderOptions& options) {
  decoder->reset();
  QuietenLibraryLog();
  DecoderStatus status = CheckFile(utf8_path);
  if (status != DecoderStatus::kOk) return status;

  std::unique_ptr<MovieDecoder> opened(new (std::nothrow) MovieDecoder());
  if (!opened) return DecoderStatus::kOutOfMemory;
  opened->stream_.threads = options.threads > 0 ? options.threads : opened->codec_threads_.count();
  opened->stream_.auto_threads = options.threads <= 0;
  opened->stream_.share = &opened->codec_threads_;
  // The file protocol, named outright, so no part of a path is ever read as a protocol. The
  // index holds every packet the file has, as many as a damaged one claims: memory running out
  // for it is an answer, never an exception thrown at the caller.
  try {
    status = opened->OpenFile("file:" + utf8_path, options);
  } catch (const std::bad_alloc&) {
    status = DecoderStatus::kOutOfMemory;
  }
  if (status == DecoderStatus::kOk) *decoder = std::move(opened);
  return status;
}

DecoderStatus MovieDecoder::OpenFile(const std::string& url, const DecoderOptions& options) {
  stream_.url = url;
  std::unique_ptr<DecodeCursor> first(new (std::nothrow) DecodeCursor(stream_, &stats_, &pictures_));
  if (!first) return DecoderStatus::kOutOfMemory;
  // The container's list of packets is made on a thread of its own while the demuxer and the
  // codec open. It starts with the walk over a Matroska file's blocks, which needs the file
  // alone (and tells another file at its first bytes); the rest of the list needs the demuxer's
  // context, handed over once the demuxer is open, which both threads then only read. The
  // thread is joined before the index is built, and the listing is used only for the context
  // it was made from.
  ContainerListing listing;
  bool listing_made = false;
  DemuxerHandoff handoff;
  DecoderStatus status = DecoderStatus::kOk;
  {
    std::thread lister;
    if (options.index_source == IndexSource::kContainerFirst) {
      const std::string path = url.compare(0, 5, "file:") == 0 ? url.substr(5) : url;
      try {
        lister = std::thread([path, &handoff, &listing, &listing_made] {
          try {
            MatroskaWalk walk;
            {
              const stage_times::StageTimer timer(stage_times::Stage::kListPackets);
              WalkMatroskaFile(path, &walk);
            }
            int stream = -1;
            AVFormatContext* format = handoff.Take(&stream);
            if (!format) return;
            const stage_times::StageTimer timer(stage_times::Stage::kListPackets);
            listing.listed =
                PacketsFromContainer(format, stream, path, &listing.packets, &listing.derived_delay, &walk);
            listing_made = true;
          } catch (const std::bad_alloc&) {
            // Made again where it is wanted, where memory running out is answered.
          }
        });
      } catch (const std::system_error&) {
        // No thread to be had: the listing is made where it is wanted.
      }
    }
    const JoinOnExit join(&lister);
    // Left early, the scope hands over no demuxer, so the lister ends before it is joined.
    const HandOffNothingOnExit nothing(&handoff);
    {
      const stage_times::StageTimer timer(stage_times::Stage::kOpenDemuxer);
      status = first->OpenDemuxer(&stream_.stream);
    }
    handoff.Give(status == DecoderStatus::kOk ? first->format() : nullptr, stream_.stream);
    if (status == DecoderStatus::kOk) {
      const stage_times::StageTimer timer(stage_times::Stage::kOpenCodec);
      status = LearnStream(first.get());
    }
    if (lister.joinable()) {
      const stage_times::StageTimer timer(stage_times::Stage::kListWait);
      lister.join();
    }
  }
  // Reading the packets after the container's index did not serve starts from a demuxer opened
  // anew, as it was when the movie was opened.
  const ReopenDemuxer reopen = [this, &first](AVFormatContext** context) {
    const DecoderStatus reopened = first->OpenDemuxer(&stream_.stream);
    *context = first->format();
    return reopened;
  };
  if (status == DecoderStatus::kOk) {
    const stage_times::StageTimer timer(stage_times::Stage::kBuildIndex);
    status = BuildIndex(first->format(), first->packet(), &stream_, reopen, options.index_source,
                        listing_made ? &listing : nullptr);
  }
  // A file that failed for want of other files it names (a playlist, a numbered image pattern)
  // is no movie the reader opens.
  if (status != DecoderStatus::kOk && first->refused_input()) return DecoderStatus::kUnknownFormat;
  if (status != DecoderStatus::kOk) return status;
  policy_ = RequestPolicy::Create(stream_, &stats_, std::move(first), options.cursors);
  return policy_ ? DecoderStatus::kOk : DecoderStatus::kOutOfMemory;
}

DecoderStatus MovieDecoder::LearnStream(DecodeCursor* first) {
  AVFormatContext* format = first->format();
  const AVCodecParameters* par = format->streams[stream_.stream]->codecpar;
  stream_.width = par->width;
  stream_.height = par->height;
  // Two int sizes multiply within int64, but four bytes a pixel may not.
  if (stream_.width <= 0 || stream_.height <= 0 || int64_t{stream_.width} * stream_.height > kMaxFrameBytes / 4)
    return DecoderStatus::kInvalidFile;
  const DecoderStatus status = first->OpenCodec();
  if (status != DecoderStatus::kOk) return status;
  // Pictures are decoded at the declared size and given out as they are meant to be shown.
  stream_.picture_width = stream_.width;
  stream_.picture_height = stream_.height;
  stream_.orientation = OrientationOf(format->streams[stream_.stream]);
  if (stream_.orientation.swaps_sides()) std::swap(stream_.width, stream_.height);

  stream_.has_alpha = PicturesHaveAlpha(format->streams[stream_.stream]);
  stream_.h264 = par->codec_id == AV_CODEC_ID_H264;
  stream_.hevc = par->codec_id == AV_CODEC_ID_HEVC;
  stream_.made_up_timestamps = HasNoTimestamps(format);
  const size_t extradata_size = par->extradata_size > 0 ? static_cast<size_t>(par->extradata_size) : 0;
  if (stream_.h264) stream_.nal_framing = H264FramingOf(par->extradata, extradata_size);
  if (stream_.hevc) stream_.nal_framing = HevcFramingOf(par->extradata, extradata_size);
  // libdav1d 1.0 with threads can deadlock, on a damaged stream, in a call after a flush: the
  // flush leaves state behind that a new context does not have.
  stream_.flush_by_reopening = std::strcmp(first->codec()->codec->name, "libdav1d") == 0;
  return DecoderStatus::kOk;
}

int MovieDecoder::threads() const { return policy_->threads(); }

DecoderStatus MovieDecoder::DecodeFrame(int64_t n, uint8_t* dst, size_t dst_size) {
  if (n < 0 || n >= frame_count()) return DecoderStatus::kEndOfStream;
  if (!dst || dst_size < frame_size()) return DecoderStatus::kInvalidArgument;
  return policy_->Decode(n, dst, dst_size);
}

}  // namespace ffmpeg
