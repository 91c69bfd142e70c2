// A decoding position: its demuxer's seeks and reads, and its decoder's sends and receives.
#include "platform/filters/ffmpeg/decoder/decode_cursor.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/filters/ffmpeg/decoder/decoder_choice.h"
#include "platform/filters/ffmpeg/decoder/h264_nal_reader.h"
#include "platform/filters/ffmpeg/decoder/mpeg12_picture_reader.h"
#include "platform/filters/ffmpeg/decoder/timestamp_math.h"
#include "platform/filters/ffmpeg/decoder/vpx_frame_headers.h"

namespace ffmpeg {
namespace {

// Ways of putting the demuxer back at a key packet, tried in this order.
constexpr int kSeekByTimestamp = 0;
constexpr int kSeekByBytes = 1;
constexpr int kSeekByReopening = 2;

// Demuxer "try again" answers in a row before the file is taken to end there.
constexpr int kMaxDemuxerRetries = 1000;

// With the threads left to the decoder: at most one frame thread per four rows of 16-pixel
// macroblocks, at least four, and at most twelve. Catching up after a seek decodes a chain of
// reference pictures, each waiting on rows of the one before, and threads beyond that only wait
// on each other (640x480, 30 rows: 28-37 ms per random access on 5-7 threads, 55-64 ms on 15).
// Every frame thread holds pictures of its own, about 7.5 MB at 1920x1080 (its picture, the
// references it was started with, and the H.264 decoder's tables for each), and past twelve
// they hardly pay: 1080p H.264 with key frames 250 apart took 51.4-52.2 ms a random access on
// 15 threads, 52.3-53.3 on 12 and 53.8-54.1 on 10, with 321, 277 and 244 MB at the peak for two
// decoding positions, and read in order at 600-780 frames a second on each.
constexpr int kRowsPerFrameThread = 4;
constexpr int kMinAutoThreads = 4;
constexpr int kMaxAutoThreads = 12;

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

// Frame threads for pictures of this height when the caller left the count to the decoder,
// with at most `cores` of them (see kRowsPerFrameThread).
int AutoFrameThreads(int height, int cores) {
  const int rows = (height + 15) / 16;
  const int most = std::min(cores, kMaxAutoThreads);
  return std::clamp(rows / kRowsPerFrameThread, std::min(kMinAutoThreads, most), most);
}

bool HasTime(int64_t t) { return t != AV_NOPTS_VALUE; }

// The pictures of every context of a decoder come from its one pool (picture_pool.h).
int PooledBuffer(AVCodecContext* context, AVFrame* frame) {
  return static_cast<DecodeCursor::CodecHooks*>(context->opaque)->pictures->GetBuffer(context, frame);
}

// The pool's buffers, cleared: where damage stops a picture's decoding, the rest of it is
// blank instead of what the reused buffer held, which depends on what was decoded before.
int ClearedBuffer(AVCodecContext* context, AVFrame* frame, int) {
  const int ret = PooledBuffer(context, frame);
  if (ret < 0) return ret;
  for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i)
    std::memset(frame->buf[i]->data, 0, frame->buf[i]->size);
  return 0;
}

// A decoder with frame threads conceals nothing and flags no picture it made from damaged data,
// so where damage stops a picture's decoding, what its frames show varies with the threads'
// timing. What it still does is log the damage, from the thread that meets it and before that
// thread lets any later picture read the rows it was decoding. Errors logged by a codec context
// of a cursor (told by its get_buffer2, which thread copies keep) mark the cursor's log marks
// (its opaque).
//
// A clean decode that starts at an open GOP's key picture also logs that the leading pictures
// miss their references. Such a message says a picture was made with another picture in place
// of the one it names, which is damage anywhere but in those leading pictures: which picture
// stands in depends on the slices decoded before (an H.264 B picture whose later reference was
// cut away came out as one picture after a decode from its key packet and as another when the
// non-reference picture before it had been decoded too).
bool IsMissingReferenceMessage(const char* fmt) {
  static const char* const kMissing[] = {"Missing reference picture", "reference picture missing during reorder",
                                         "co located POCs unavailable", "Could not find ref with POC"};
  for (const char* missing : kMissing) {
    if (std::strstr(fmt, missing)) return true;
  }
  return false;
}

// A start at an open GOP's key picture logs this too, and no picture changes for it: the
// reference it fails to drop was never there.
bool IsHarmlessMessage(const char* fmt) { return std::strstr(fmt, "mmco: unref short failure") != nullptr; }

// A decoder that draws each picture over the one before and keeps that picture across a flush,
// so that what a flushed decoder draws next depends on what it decoded before.
bool DrawsOverThePictureBefore(AVCodecID codec) { return codec == AV_CODEC_ID_QTRLE; }

int64_t DecodedFrames(const AVCodecContext* context) {
#if LIBAVCODEC_VERSION_MAJOR < 60
  return context->frame_number;
#else
  return context->frame_num;
#endif
}

// The pool's buffers, cleared while the packet being decoded holds MPEG-2 field pictures
// (CodecHooks::clear_pictures): libavcodec conceals nothing in a field picture, and where a
// slice ends short of its row's end and no other slice takes the row up, the rest of the row
// keeps what the buffer held, without an error or a log line. Cleared, the picture is the same
// however it was reached. Its decoder writes every macroblock it decodes whole, from the packet
// and the reference pictures, so clearing changes no pixel of a clean picture; frame pictures,
// whose gaps are concealed, are not cleared, which would cost a clean movie's speed.
//
// QuickTime RLE draws each picture over a copy of the one before and leaves the lines a packet
// does not name as they were, so the first picture of a context starts from whatever its
// buffer held: that buffer is cleared. Every later buffer is a full copy of the picture before.
int WatchedBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  if (static_cast<DecodeCursor::CodecHooks*>(context->opaque)->clear_pictures.load(std::memory_order_relaxed) ||
      (DrawsOverThePictureBefore(context->codec_id) && DecodedFrames(context) == 0))
    return ClearedBuffer(context, frame, flags);
  return PooledBuffer(context, frame);
}

bool IsCodecContext(void* object) { return object && *static_cast<const AVClass**>(object) == avcodec_get_class(); }

bool IsCursorCodec(void* object) {
  if (!IsCodecContext(object)) return false;
  const AVCodecContext* c = static_cast<const AVCodecContext*>(object);
  return (c->get_buffer2 == WatchedBuffer || c->get_buffer2 == ClearedBuffer) && c->opaque;
}

// Damage libavcodec logs below the error level, with nothing else to show for it. The MPEG-1/2
// decoder leaves a block whose motion vector points out of the reference picture unwritten, so
// the block shows what its buffer held before; a stream without damage has no such vector. It
// also passes over a picture's last row of macroblocks when the slice data runs out where it
// takes that row for one below the picture, leaving the row as the buffer held it: in a damaged
// program stream the row was one the pictures show, and the B picture missing it came out with
// another picture's lines there read ascending than decoded from its key packet.
bool IsQuietDamageMessage(const char* fmt) {
  return std::strstr(fmt, "motion vector out of boundary") != nullptr ||
         std::strstr(fmt, "ignoring last missing slice") != nullptr;
}

// The hooks of the cursor whose decoder works on this thread, null where none does: set on the
// caller's thread for the length of each call into a decoder (DecoderCall), and on a slice
// thread for each job it runs for one (WatchedSliceJob). Some messages name no codec context:
// the MPEG-1/2 decoder logs a slice that reads past its data ("overread") on its private
// context, which has no class, and with slice threads from the slice thread that decoded it.
thread_local DecodeCursor::CodecHooks* t_decoding = nullptr;

class DecoderCall {
 public:
  explicit DecoderCall(DecodeCursor::CodecHooks* hooks) : outer_(t_decoding) { t_decoding = hooks; }
  ~DecoderCall() { t_decoding = outer_; }
  DecoderCall(const DecoderCall&) = delete;
  DecoderCall& operator=(const DecoderCall&) = delete;

 private:
  DecodeCursor::CodecHooks* const outer_;
};

int WatchedSliceJob(AVCodecContext* context, void* arg) {
  DecodeCursor::CodecHooks* hooks = static_cast<DecodeCursor::CodecHooks*>(context->opaque);
  DecoderCall call(hooks);
  return hooks->slice_job(context, arg);
}

// A slice-threaded context's execute: libavcodec's own, each job run as the cursor's.
int WatchedExecute(AVCodecContext* context, int (*job)(AVCodecContext*, void*), void* arg, int* ret, int count,
                   int size) {
  DecodeCursor::CodecHooks* hooks = static_cast<DecodeCursor::CodecHooks*>(context->opaque);
  hooks->slice_job = job;
  return hooks->slice_execute(context, WatchedSliceJob, arg, ret, count, size);
}

// VP8's execute2, which runs a picture's rows of macroblocks as jobs: libavcodec's default one
// (that of a context without slice threads, and of its frame threads' copies), with the jobs'
// answers kept. Where a damaged picture's coefficient data runs out before its last
// macroblocks, the row's job stops there and answers an error, which the VP8 decoder drops: it
// returns the picture as whole, the rest of the row as the buffer held it. That answer is
// damage, marked as a logged error is, on the thread that decoded the picture and before the
// picture comes out (a frame thread hands it over only after its decode returned). Every row
// of a clean picture answers 0.
constexpr int kRowJobsOnStack = 64;

int WatchedRows(AVCodecContext* context, int (*job)(AVCodecContext*, void*, int, int), void* arg, int* ret,
                int count) {
  DecodeCursor::CodecHooks* hooks = static_cast<DecodeCursor::CodecHooks*>(context->opaque);
  int on_stack[kRowJobsOnStack];
  std::vector<int> on_heap;
  int* answers = on_stack;
  if (count > kRowJobsOnStack) {
    on_heap.resize(static_cast<size_t>(count));
    answers = on_heap.data();
  }
  std::fill(answers, answers + count, 0);
  const int result = avcodec_default_execute2(context, job, arg, answers, count);
  bool failed = false;
  for (int i = 0; i < count; ++i) {
    if (ret) ret[i] = answers[i];
    failed = failed || answers[i] < 0;
  }
  if (failed) hooks->logged_damage.store(true);
  return result;
}

void WatchDecoderLog(void* object, int level, const char* fmt, va_list args) {
  const bool watched =
      fmt && (level <= AV_LOG_ERROR ? !IsHarmlessMessage(fmt) : level <= AV_LOG_DEBUG && IsQuietDamageMessage(fmt));
  DecodeCursor::CodecHooks* hooks = nullptr;
  if (watched && IsCursorCodec(object))
    hooks = static_cast<DecodeCursor::CodecHooks*>(static_cast<AVCodecContext*>(object)->opaque);
  else if (watched && !IsCodecContext(object))
    hooks = t_decoding;
  if (hooks) (IsMissingReferenceMessage(fmt) ? hooks->logged_missing_reference : hooks->logged_damage).store(true);
  av_log_default_callback(object, level, fmt, args);
}

// The process's libav log goes through WatchDecoderLog, which passes every message on to the
// default callback (and with it the process's log level).
void InstallDecoderLogWatch() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(WatchDecoderLog); });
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

// Whether a packet next to packet p in decode order has p's timestamps, so that the timestamps
// alone cannot tell which of the two the demuxer gave. Never for a packet without timestamps.
bool SharesStampsWithNeighbour(const FrameIndex& index, int64_t p) {
  const IndexedPacket& at = index.Packet(static_cast<size_t>(p));
  if (!HasTime(at.dts) && !HasTime(at.pts)) return false;
  for (const int64_t q : {p - 1, p + 1}) {
    if (q < 0 || q >= static_cast<int64_t>(index.PacketCount())) continue;
    const IndexedPacket& next = index.Packet(static_cast<size_t>(q));
    if (next.dts == at.dts && next.pts == at.pts) return true;
  }
  return false;
}

// Whether a packet next to key packet p in decode order is a key packet of p's size, and neither
// has a byte position: then only the decode timestamps tell them apart, which the demuxer works
// out from the packets before them, after a seek from wherever it began to read. In a damaged
// program stream of small key pictures, a seek cut the pictures before otherwise than the pass
// that indexed them, and the packet that came with the wanted one's timestamp was the one before.
bool TwinOfNeighbour(const FrameIndex& index, int64_t p) {
  const IndexedPacket& at = index.Packet(static_cast<size_t>(p));
  if (!at.key || at.pos >= 0) return false;
  for (const int64_t q : {p - 1, p + 1}) {
    if (q < 0 || q >= static_cast<int64_t>(index.PacketCount())) continue;
    const IndexedPacket& next = index.Packet(static_cast<size_t>(q));
    if (next.key && next.pos < 0 && next.size == at.size) return true;
  }
  return false;
}

// Whether the packet just read comes after the indexed one in decode order.
bool PacketAfter(const IndexedPacket& want, const AVPacket* got) {
  if (HasTime(want.dts) && HasTime(got->dts)) return got->dts > want.dts;
  if (want.pos >= 0 && got->pos >= 0) return got->pos > want.pos;
  return false;
}

}  // namespace

int DecodeCursor::thread_count() const { return codec_ ? std::max(codec_->thread_count, 1) : 1; }

DecoderStatus DecodeCursor::OpenDemuxer(int* stream_index) {
  if (!packet_) packet_.reset(av_packet_alloc());
  if (!packet_) return DecoderStatus::kOutOfMemory;
  const std::string& url = stream_.url;
  const AVInputFormat* known = format_ ? format_->iformat : nullptr;
  format_.reset();
  // The demuxer some other open of this movie already chose, else the one the probe finds.
  const AVInputFormat* recognised = known ? known : ProbedFormat(url);
  if (ReadsOtherFiles(recognised)) return DecoderStatus::kUnknownFormat;
  AVFormatContext* context = avformat_alloc_context();
  if (!context) return DecoderStatus::kOutOfMemory;
  input_.Reset(url);
  input_.Attach(context);
  int ret = avformat_open_input(&context, url.c_str(), known, nullptr);
  if (ret < 0) {
    // A file that some demuxer claims is damaged; any other is of no format we know.
    const DecoderStatus status = StatusFromError(ret);
    if (status != DecoderStatus::kInvalidFile) return status;
    return recognised ? DecoderStatus::kInvalidFile : DecoderStatus::kUnknownFormat;
  }
  format_.reset(context);
  ret = avformat_find_stream_info(context, nullptr);
  if (ret < 0) return StatusFromError(ret);

  if (*stream_index < 0) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      const AVStream* s = context->streams[i];
      if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        *stream_index = static_cast<int>(i);
        break;
      }
    }
    if (*stream_index < 0) return DecoderStatus::kNoVideo;
  }
  if (static_cast<unsigned>(*stream_index) >= context->nb_streams) return DecoderStatus::kInvalidFile;
  // Only the video stream is read; the demuxer drops the others' packets.
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (static_cast<int>(i) != *stream_index) context->streams[i]->discard = AVDISCARD_ALL;
  }
  return DecoderStatus::kOk;
}

DecoderStatus DecodeCursor::OpenCodec() {
  const int threads = ThreadsWanted(0);
  const DecoderStatus status = NewCodecContext(threads, &codec_);
  if (status != DecoderStatus::kOk) return status;
  threads_ = threads;
  fields_decoded_ = false;
  const AVCodecParameters* par = format_->streams[stream_.stream]->codecpar;
  const bool mpeg2 = par->codec_id == AV_CODEC_ID_MPEG2VIDEO;
  if (mpeg2 || par->codec_id == AV_CODEC_ID_MPEG1VIDEO) slice_rows_.emplace(par->height, mpeg2);
  if (par->codec_id == AV_CODEC_ID_MJPEG) jpeg_tables_.emplace();
  if (par->codec_id == AV_CODEC_ID_VP8) read_vpx_headers_ = ReadVp8Packet;
  if (par->codec_id == AV_CODEC_ID_VP9) read_vpx_headers_ = ReadVp9Packet;
  const AVCodec* codec = DecoderFor(format_->streams[stream_.stream]);
  libvpx_ = codec->wrapper_name && std::strcmp(codec->wrapper_name, "libvpx") == 0;
  return status;
}

DecoderStatus DecodeCursor::Open() {
  int stream_index = stream_.stream;
  DecoderStatus status = OpenDemuxer(&stream_index);
  if (status == DecoderStatus::kOk) status = OpenCodec();
  if (status != DecoderStatus::kOk) Close();
  return status;
}

void DecodeCursor::Close() {
  codec_.reset();
  format_.reset();
  packet_.reset();
  positioned_ = false;
}

bool DecodeCursor::InOneThreadSpan(int64_t key) const {
  for (const OneThreadSpan& span : one_thread_spans_) {
    if (key >= span.from && key < span.to) return true;
  }
  return false;
}

int DecodeCursor::ThreadsWanted(int64_t key) const {
  if (InOneThreadSpan(key)) return 1;
  if (!stream_.auto_threads) return stream_.threads;
  const int share = stream_.share ? stream_.share->current() : stream_.threads;
  return AutoFrameThreads(format_->streams[stream_.stream]->codecpar->height, share);
}

DecoderStatus DecodeCursor::NewCodecContext(int threads, CodecContextPtr* context) const {
  const AVStream* stream = format_->streams[stream_.stream];
  const AVCodecParameters* par = stream->codecpar;
  const AVCodec* codec = DecoderFor(stream);
  if (!codec) return DecoderStatus::kNoDecoder;
  context->reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = context->get();
  if (!c) return DecoderStatus::kOutOfMemory;
  if (avcodec_parameters_to_context(c, par) < 0) return DecoderStatus::kNoDecoder;
  c->pkt_timebase = stream->time_base;
  c->thread_count = threads;
  c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // Damage the decoder logs marks hooks_ (see WatchDecoderLog).
  InstallDecoderLogWatch();
  c->opaque = &hooks_;
  c->get_buffer2 = WatchedBuffer;
  // The frame threads take their buffers themselves, from the thread-safe pool: without this
  // libavcodec 59 has every request for a buffer made from the caller's thread, each frame
  // thread waiting for the caller to come round (and holding more pictures in the meantime).
  // From libavcodec 60 on every get_buffer2 is called that way.
#if LIBAVCODEC_VERSION_MAJOR < 60
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  c->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
  // A picture that stands alone is refused at the first error its decoder can tell, and is
  // decoded into a cleared buffer: where damage its decoder cannot tell stops the decoding, the
  // rest is blank instead of what the reused buffer held (clearing costs no time measurable
  // beside the decode: 1080p MJPEG read at the same speed with and without it). Other
  // codecs keep their concealment: a decoder started at an open GOP's key picture meets missing
  // references in the leading pictures it skips, which is no damage.
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
  if (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY)) {
    c->err_recognition |= AV_EF_EXPLODE;
    c->get_buffer2 = ClearedBuffer;
  }
  // FFV1 and PNG make every pixel of a picture from its own packet too, though they are not
  // called intra-only (FFV1 carries its coder's state on from the picture before): a damaged
  // FFV1 or PNG picture left rows unwritten without an error, showing what the reused buffer
  // held.
  if (par->codec_id == AV_CODEC_ID_FFV1 || par->codec_id == AV_CODEC_ID_PNG) c->get_buffer2 = ClearedBuffer;
  // VP8's decoder leaves macroblocks unwritten too, where a damaged picture's coefficient data
  // runs out before its last macroblocks, with no error and no flag on the picture; the rest
  // showed what the reused buffer held, which differed with the reading order. The row's job
  // answers an error, which WatchedRows takes for damage, so its buffers need no clearing
  // (random access into clean 1080p VP8 took 11.1-15.7 ms a grab into cleared buffers, and
  // 8.7-11.8 ms into buffers as the pool gave them). Frame threads copy the context with
  // the override. VP8 never gets slice threads here: its decoder has frame threads, which
  // thread_type asks for first. (Slice threads would put their own execute2 in place of it.)
  if (par->codec_id == AV_CODEC_ID_VP8) c->execute2 = WatchedRows;
  c->max_pixels = std::max(int64_t{stream_.width} * stream_.height * kMaxPictureGrowth, kMinPictureLimit);
  const int ret = avcodec_open2(c, codec, nullptr);
  if (ret < 0) return ret == AVERROR(ENOMEM) ? DecoderStatus::kOutOfMemory : DecoderStatus::kNoDecoder;
  // What slice threads log is watched as the cursor's (t_decoding). libavcodec's execute for
  // slice threads is one function for every context, so the hooks the cursor's contexts share
  // keep it.
  if (c->active_thread_type & FF_THREAD_SLICE) {
    hooks_.slice_execute = c->execute;
    c->execute = WatchedExecute;
  }
  return DecoderStatus::kOk;
}

void DecodeCursor::UseOneThreadFrom(int64_t from, int64_t to) {
  one_thread_spans_.push_back(OneThreadSpan{from, to});
  positioned_ = false;
}

void DecodeCursor::MarkDamaged() {
  damaged_ = true;
  met_damage_ = true;
  damage_since_seek_ = true;
}

void DecodeCursor::NoteLoggedDamage() {
  // A packet is decoded before the packet a frame thread's turn later is taken (with one thread,
  // before the next is sent): a missing reference logged by then concerns one of the packets
  // sent since, and is damage unless one of them is a leading picture of the decode's start.
  const int64_t window = thread_count() > 1 ? thread_count() : 0;
  const bool leading = last_leading_sent_ >= 0 && last_sent_packet_ - last_leading_sent_ <= window;
  const bool missing_reference = hooks_.logged_missing_reference.exchange(false) && !leading;
  if (thread_count() > 1) {
    // Frame threads flag nothing: the request policy goes over to one thread.
    if (missing_reference) hooks_.logged_damage.store(true);
  } else if (hooks_.logged_damage.exchange(false) || missing_reference) {
    MarkDamaged();
  }
}

void DecodeCursor::FlushDecoder(int64_t key) {
  // A decoder that met damage, whose flush is not to be trusted, or whose share of the cores
  // changed, is replaced by a new one; should that fail, the old one is flushed after all. A
  // flush keeps what the decoder learnt from the stream's headers, and a damaged header teaches
  // it wrong: an MPEG-4 decoder that had read a damaged VOP header decoded the pictures of an
  // earlier GOP differently after a flush than a new decoder did. So is an MPEG-2 decoder that
  // was sent field pictures: in a damaged field-picture stream, a lone field read after a seek
  // logged damage on a new decoder, and on one flushed after the frame that follows it went
  // through as clean, with what the buffer held. (A new context costs a random access into
  // 1080p MPEG-2 about a millisecond, so frame-picture streams keep the flush.) So is a QuickTime
  // RLE decoder, which keeps the picture it draws the next one over through a flush.
  CodecContextPtr fresh;
  const int threads = ThreadsWanted(key);
  const bool renew = (stream_.flush_by_reopening && threads_ > 1) || threads != threads_ || met_damage_ ||
                     fields_decoded_ || DrawsOverThePictureBefore(codec_->codec_id);
  if (renew && NewCodecContext(threads, &fresh) == DecoderStatus::kOk) {
    codec_ = std::move(fresh);
    threads_ = threads;
    fields_decoded_ = false;
    if (jpeg_tables_) jpeg_tables_->Reset();
    met_damage_ = false;
    in_one_thread_span_ = InOneThreadSpan(key);
  } else {
    avcodec_flush_buffers(codec_.get());
  }
  // The flush joined the frame threads: what they logged concerns the pictures before it.
  hooks_.logged_damage.store(false);
  hooks_.logged_missing_reference.store(false);
  damaged_ = false;
  clean_from_pts_ = kNoTimestamp;
  clean_from_frame_ = 0;
}

void DecodeCursor::ResetDecoder(int64_t key) {
  FlushDecoder(key);
  if (slice_rows_) slice_rows_->Reset();
  av_packet_unref(packet_.get());
  positioned_ = false;
  held_packet_ = false;
  last_sent_packet_ = -1;
  last_frame_ = -1;
  flushing_ = false;
  drain_before_key_ = false;
  at_end_ = false;
  drained_ = false;
  stamp_from_index_ = false;
  damage_since_seek_ = false;
  leading_key_ = -1;
  last_leading_sent_ = -1;
  awaiting_key_picture_ = -1;
}

bool DecodeCursor::ReadVideoPacket() {
  if (!format_) return false;
  int retries = 0;
  for (;;) {
    const int ret = av_read_frame(format_.get(), packet_.get());
    if (ret == AVERROR(EAGAIN) && ++retries < kMaxDemuxerRetries) continue;
    if (ret < 0) return false;
    if (packet_->stream_index == stream_.stream) return true;
    av_packet_unref(packet_.get());
  }
}

bool DecodeCursor::SeekDemuxer(int64_t packet, int method) {
  const IndexedPacket& p = stream_.index.Packet(static_cast<size_t>(packet));
  ++stats_->seeks;
  switch (method) {
    case kSeekByTimestamp: {
      // The demuxer's own timestamps, before any shift after a discontinuity.
      int64_t ts = p.dts;
      const int64_t pts = HasTime(p.pts) ? SaturatingSub(p.pts, p.shift) : p.pts;
      if (!HasTime(ts) || pts < ts) ts = pts;
      return format_ && av_seek_frame(format_.get(), stream_.stream, ts, AVSEEK_FLAG_BACKWARD) >= 0;
    }
    case kSeekByBytes:
      return format_ && av_seek_frame(format_.get(), stream_.stream, p.pos, AVSEEK_FLAG_BYTE) >= 0;
    default: {
      ++stats_->reopens;
      int stream_index = stream_.stream;
      return OpenDemuxer(&stream_index) == DecoderStatus::kOk;
    }
  }
}

bool DecodeCursor::ReadUpTo(int64_t packet) {
  // Timestamps made up after a seek are not those of the index: only the position tells.
  IndexedPacket want = stream_.index.Packet(static_cast<size_t>(packet));
  if (stream_.made_up_timestamps) want.pts = want.dts = kNoTimestamp;
  // After a seek into a stream the demuxer splits into pictures itself (a program stream), the
  // first packet may be the tail of the picture before the key one, given the timestamps and
  // position of the key packet's data but not its key flag; the key packet follows it, with
  // timestamps worked out from the tail's. Such a tail is passed over, and the key packet just
  // after it taken for the one wanted. A key packet whose timestamps a packet beside it in the
  // index shares must also have its indexed size: in a damaged transport stream whose first two
  // packets had the same timestamps, a seek to the second put out first a tail of the first with
  // the second's timestamps, position and key flag; counted from it, every packet was taken for
  // the one before it. So must a key packet of a counted stream, where only the position tells
  // packets apart: in a damaged raw MPEG video stream the indexing pass cut a key packet of
  // damaged bytes and the picture after them, and a seek there put out the damaged bytes as a
  // tail and the next packet's picture after them, at the same position. So must a key packet
  // without a position, whose decode timestamp the demuxer works out from the packets before it:
  // in a damaged program stream of small key pictures, a seek cut those otherwise than the
  // indexing pass, and the packet given the wanted one's timestamp was the one before it.
  // Elsewhere the size is not asked for: after a seek into a clean program stream the demuxer
  // may cut the key picture's packet otherwise than the pass that indexed it.
  const bool sizes_tell = want.key && (stream_.index.Counted() || want.pos < 0 ||
                                       SharesStampsWithNeighbour(stream_.index, packet));
  // In a counted stream, a key packet after a tail that has a position of its own, not the
  // wanted one's, is a later packet: in a raw MPEG-2 stream of pictures all the same size, whose
  // damage took a key picture's start code, a seek there put out that packet without its key
  // flag and the next key packet after it, which was taken for it.
  const auto in_place = [&](const AVPacket* got) {
    return !stream_.index.Counted() || want.pos < 0 || got->pos < 0 || got->pos == want.pos;
  };
  bool after_tail = false;
  for (size_t reads = 0; reads <= stream_.index.PacketCount(); ++reads) {
    if (!ReadVideoPacket()) return false;
    const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    const bool same = SamePacket(want, packet_.get());
    const bool follows_tail = after_tail;
    after_tail = false;
    if (same && want.key && !key && !follows_tail) {
      after_tail = true;
      av_packet_unref(packet_.get());
      continue;
    }
    const bool sized = !sizes_tell || packet_->size == want.size;
    if ((same && (!want.key || (key && sized))) || (follows_tail && key && sized && in_place(packet_.get())))
      return true;
    const bool overshot = PacketAfter(want, packet_.get());
    av_packet_unref(packet_.get());
    if (overshot) return false;
  }
  return false;
}

bool DecodeCursor::ReadOnTo(int64_t at, int64_t key_packet) {
  const FrameIndex& index = stream_.index;
  const bool counting = at < key_packet;
  const bool after_seek = at >= 0;
  // Whether the packets read between the anchor and the key packet have the sizes of the
  // index's packets they are counted as (in step), or each that of the one before it (one
  // behind); the packet read first after the anchor is left out of the second, as it may be the
  // anchor itself, cut otherwise than when indexed.
  bool in_step = true;
  bool one_behind = true;
  for (const int64_t anchor = at; at < key_packet; ++at) {
    av_packet_unref(packet_.get());
    if (!ReadVideoPacket()) return false;
    const int64_t counted = at + 1;
    if (counted == key_packet) continue;
    in_step = in_step && packet_->size == index.Packet(static_cast<size_t>(counted)).size;
    one_behind = one_behind && (counted == anchor + 1 || packet_->size == index.Packet(static_cast<size_t>(counted - 1)).size);
  }
  // The demuxer reads the file's packets in the order the index was built in; a key packet
  // found without its key flag, or of another size, means it has not. After a seek into a
  // program stream with several slices a picture, the first packet is the tail of the picture
  // before the anchor, a packet of its own with the anchor's timestamps and position, and the
  // anchor follows it without them: what was counted from the tail is one packet short. The
  // sizes of the packets on the way tell that too where the key packet's own does not: in a
  // damaged program stream of pictures all the same size, the packet counted as the key one
  // was the key packet before it.
  if (counting && after_seek && (!IsIndexedPacket(key_packet) || (!in_step && one_behind))) {
    av_packet_unref(packet_.get());
    if (!ReadVideoPacket()) return false;
  }
  if (counting ? !IsIndexedPacket(key_packet)
               : index.Packet(static_cast<size_t>(key_packet)).key && !(packet_->flags & AV_PKT_FLAG_KEY))
    return false;
  held_packet_ = true;
  next_packet_ = key_packet;
  start_key_ = key_packet;
  leading_key_ = key_packet;
  awaiting_key_picture_ = index.Packet(static_cast<size_t>(key_packet)).key ? key_packet : -1;
  stamp_from_index_ = counting && after_seek;
  next_untimed_frame_ = index.FirstFrameFrom(key_packet);
  // A start at a packet that is no key packet (a frame before the stream's first one) decodes
  // from references the decoder does not have: what it shows is made up, and depends on what
  // the decoder held before.
  if (!index.Packet(static_cast<size_t>(key_packet)).key) MarkDamaged();
  check_end_ = index.Counted() && next_untimed_frame_ > 0 &&
               static_cast<int64_t>(index.PacketCount()) - key_packet <= kMaxOutputDelay + thread_count();
  positioned_ = true;
  return true;
}

bool DecodeCursor::IsIndexedPacket(int64_t i) const {
  const IndexedPacket& want = stream_.index.Packet(static_cast<size_t>(i));
  const AVPacket* got = packet_.get();
  return (!want.key || (got->flags & AV_PKT_FLAG_KEY)) && got->size == want.size;
}

int64_t DecodeCursor::AnchorFor(int64_t key_packet) const {
  const FrameIndex& index = stream_.index;
  const bool by_bytes = stream_.byte_seek_first;
  auto findable = [&](const IndexedPacket& p) { return p.pos >= 0 || (!by_bytes && HasTime(p.dts)); };
  if (!index.Counted() && (!by_bytes || findable(index.Packet(static_cast<size_t>(key_packet))))) return key_packet;
  for (int64_t i = key_packet; i >= 0; --i) {
    if (findable(index.Packet(static_cast<size_t>(i)))) return i;
  }
  return -1;
}

bool DecodeCursor::SeekTo(int64_t key_packet) {
  ResetDecoder(key_packet);
  // A key packet a seek cannot tell from its neighbour is reached by counting from the start.
  const int64_t anchor =
      !stream_.index.Counted() && TwinOfNeighbour(stream_.index, key_packet) ? -1 : AnchorFor(key_packet);
  const int first = stream_.byte_seek_first ? kSeekByBytes : kSeekByTimestamp;
  for (int method = first; method <= kSeekByReopening; ++method) {
    if (method == kSeekByReopening) {
      // Read afresh from the start, the packets are those the index was built from: count them.
      if (SeekDemuxer(key_packet, method) && ReadOnTo(-1, key_packet)) return true;
    } else if (anchor >= 0 && (method != kSeekByBytes ||
                               (stream_.byte_seek_allowed && stream_.index.Packet(static_cast<size_t>(anchor)).pos >= 0))) {
      if (SeekDemuxer(anchor, method) && ReadUpTo(anchor) && ReadOnTo(anchor, key_packet)) return true;
    }
    av_packet_unref(packet_.get());
  }
  return false;
}

bool DecodeCursor::StartsClosedGroupOnTheWay(size_t at) const {
  if (!slice_rows_ || at >= stream_.index.PacketCount() || !stream_.index.Packet(at).key) return false;
  if (static_cast<int64_t>(at) == leading_key_ || last_sent_packet_ < 0) return false;
  const AVPacket* p = packet_.get();
  return ReadMpeg12Headers(p->data, p->size > 0 ? static_cast<size_t>(p->size) : 0).group == GroupHeader::kClosed;
}

bool DecodeCursor::IsNonReference() const {
  const AVPacket* p = packet_.get();
  return stream_.h264 &&
         IsNonReferenceH264Packet(p->data, p->size > 0 ? static_cast<size_t>(p->size) : 0, stream_.nal_framing);
}

DecodeCursor::Sent DecodeCursor::SendNextPacket(int64_t wanted_pts, int64_t last_needed_packet, bool thin) {
  if (flushing_) return Sent::kNothing;
  const FrameIndex& index = stream_.index;
  // Past the last packet needed, or at the end of the file: drain the decoder, so it gives out
  // the pictures it holds back for reordering and threading without decoding anything more.
  const bool enough = last_needed_packet >= 0 && next_packet_ > last_needed_packet;
  if (enough || (!held_packet_ && !ReadVideoPacket())) {
    av_packet_unref(packet_.get());
    held_packet_ = false;
    {
      DecoderCall call(&hooks_);
      avcodec_send_packet(codec_.get(), nullptr);
    }
    flushing_ = true;
    at_end_ = !enough;
    // The drain gives out a frame whose first field is all that was sent, the other field's
    // lines as the reused buffer held them.
    if (slice_rows_ && slice_rows_->AwaitsSecondField()) MarkDamaged();
    return Sent::kSent;
  }
  held_packet_ = false;
  const size_t at_packet = static_cast<size_t>(next_packet_);
  // A closed GOP's B pictures are decoded after a seek to its key packet without the picture
  // before it, so the decoder goes into the GOP in that state on the way too: it is drained (the
  // picture it holds back for reordering comes out) and flushed. A B picture whose flags call
  // its GOP closed but which predicts from the picture before the key packet then comes out the
  // same in every reading order; in a GOP that is closed, it never reads that picture.
  if (!damaged_ && StartsClosedGroupOnTheWay(at_packet)) {
    held_packet_ = true;
    drain_before_key_ = true;
    DecoderCall call(&hooks_);
    avcodec_send_packet(codec_.get(), nullptr);
    return Sent::kSent;
  }
  // Past damage, a key packet goes to a flushed decoder: the pictures after it are then made
  // as a decode started there makes them, whatever the damage left in the decoder.
  if (damaged_ && at_packet < index.PacketCount() && index.Packet(at_packet).key) {
    FlushDecoder(next_packet_);
    leading_key_ = next_packet_;
    awaiting_key_picture_ = next_packet_;
    clean_from_pts_ = index.Packet(at_packet).pts;
    clean_from_frame_ = index.FirstFrameFrom(next_packet_);
    if (index.Counted()) next_untimed_frame_ = clean_from_frame_;
  }
  // A packet the demuxer gave no presentation timestamp gets the index's, so that its picture
  // comes out of the decoder with the time it is numbered by. Left alone, the decoder would
  // stamp it with the decode timestamp of whichever packet it was sent with when the picture
  // came out, which depends on the decoder's delay and threads. In a stream where no packet
  // tells when its picture is shown (AVI, raw streams), pictures held back in the decoder may
  // be reordered among themselves (H.264 B-pyramids), so no rule on decode times can number
  // them: their pictures are counted as they come out, in the order they are shown. Their
  // packets go to the decoder stamped with their place in decode order instead (below).
  if (index.Counted()) {
    packet_->pts = AV_NOPTS_VALUE;
    packet_->dts = AV_NOPTS_VALUE;
  } else {
    // After a discontinuity, the packet's timestamps are moved on as the index moved them.
    // Where the seek went to a packet before the key packet, the demuxer works out the
    // timestamps of packets without a PES header of their own from where it started, which
    // differs from the pass that built the index: the index's are sent instead.
    const size_t at = static_cast<size_t>(next_packet_);
    const IndexedPacket* indexed = at < index.PacketCount() ? &index.Packet(at) : nullptr;
    if (indexed && stamp_from_index_) {
      packet_->pts = indexed->pts;
      packet_->dts = HasTime(indexed->dts) ? SaturatingAdd(indexed->dts, indexed->shift) : AV_NOPTS_VALUE;
    } else if (indexed && indexed->shift != 0) {
      if (HasTime(packet_->dts)) packet_->dts = SaturatingAdd(packet_->dts, indexed->shift);
      if (HasTime(packet_->pts)) packet_->pts = SaturatingAdd(packet_->pts, indexed->shift);
    }
    if (!HasTime(packet_->pts) && indexed && HasTime(indexed->dts)) packet_->pts = indexed->pts;
  }
  // Non-reference pictures shown before the target (and before the pictures kept with it) are
  // not needed for anything. A packet without a timestamp may be the target's own, so it is
  // always decoded.
  const bool before_target = thin && HasTime(packet_->pts) && packet_->pts < wanted_pts;
  if (before_target && IsNonReference()) {
    av_packet_unref(packet_.get());
    ++stats_->packets_left_out;
    last_sent_packet_ = next_packet_++;
    return Sent::kSent;
  }
  // A decoder that keeps a packed picture for the next packet loses it when it skips the
  // non-reference picture decoded in its place, so packed streams are decoded whole.
  codec_->skip_frame = before_target && !stream_.packed_pictures ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
  // The leading pictures of the key packet decoding started at follow it in decode order, and
  // are shown before it (in a counted stream, the index marks them).
  if (leading_key_ >= 0 && at_packet < index.PacketCount() &&
      (next_packet_ == leading_key_ + 1 || last_leading_sent_ == next_packet_ - 1)) {
    const IndexedPacket& sent = index.Packet(at_packet);
    const int64_t key_pts = index.Packet(static_cast<size_t>(leading_key_)).pts;
    const bool leading = index.Counted() ? sent.skipped_from_key
                                         : HasTime(sent.pts) && HasTime(key_pts) && sent.pts < key_pts;
    if (leading) last_leading_sent_ = next_packet_;
  }
  // The decoder hands a packet's stamp on to the picture it makes of it, so that in a counted
  // stream a key packet's own picture is told when it comes out (see RecountFrom).
  if (index.Counted()) packet_->pts = next_packet_;
  // A picture whose slices leave a row out is damaged as one the decoder flags would be: the
  // decoder leaves the row as the buffer held it.
  const bool rows_missing = slice_rows_ && !slice_rows_->Covered(packet_->data, static_cast<size_t>(packet_->size));
  // A Motion JPEG picture without its own tables is made with those of the packet decoded before.
  const bool tables_missing =
      jpeg_tables_ && !jpeg_tables_->OwnTables(packet_->data, static_cast<size_t>(packet_->size));
  // In a counted stream each packet's picture is a frame: where a VP8 or VP9 packet's frames
  // are all hidden, it shows none, and the pictures after it are not the frames they are
  // counted as.
  if (read_vpx_headers_ && index.Counted() &&
      !read_vpx_headers_(packet_->data, static_cast<size_t>(packet_->size)).shows_frame)
    MarkDamaged();
  if (KeptFromLibvpx()) {
    av_packet_unref(packet_.get());
    last_sent_packet_ = next_packet_++;
    MarkDamaged();
    return Sent::kRefused;
  }
  const bool fields = slice_rows_ && slice_rows_->FieldsInPacket();
  hooks_.clear_pictures.store(fields, std::memory_order_relaxed);
  fields_decoded_ = fields_decoded_ || fields;
  int ret;
  {
    DecoderCall call(&hooks_);
    ret = avcodec_send_packet(codec_.get(), packet_.get());
  }
  av_packet_unref(packet_.get());
  ++stats_->packets_decoded;
  if (in_one_thread_span_) ++stats_->packets_on_one_thread;
  last_sent_packet_ = next_packet_++;
  NoteLoggedDamage();
  if (rows_missing || tables_missing) MarkDamaged();
  if (ret < 0) {
    MarkDamaged();
    return Sent::kRefused;
  }
  return Sent::kSent;
}

bool DecodeCursor::KeptFromLibvpx() const {
  if (!libvpx_) return false;
  const FrameIndex& index = stream_.index;
  const bool key = next_packet_ < static_cast<int64_t>(index.PacketCount()) &&
                   index.Packet(static_cast<size_t>(next_packet_)).key;
  auto kept = [&](const uint8_t* data, size_t size) {
    const VpxPacketHeaders headers = read_vpx_headers_(data, size);
    return headers.largest_picture > codec_->max_pixels || (key && !headers.starts_with_key);
  };
  const AVPacket* p = packet_.get();
  if (kept(p->data, static_cast<size_t>(p->size))) return true;
  // The alpha plane's frame, which libvpx decodes with a decoder of its own: after an id of 8
  // bytes, 1 for alpha. libvpx decodes a packet without it as a picture without alpha while its
  // alpha decoder has decoded nothing, and refuses it after.
  size_t side_size = 0;
  const uint8_t* side = av_packet_get_side_data(p, AV_PKT_DATA_MATROSKA_BLOCKADDITIONAL, &side_size);
  const bool alpha =
      side && side_size > 8 && std::all_of(side, side + 7, [](uint8_t b) { return b == 0; }) && side[7] == 1;
  return !alpha || kept(side + 8, side_size - 8);
}

int DecodeCursor::ReceivePicture(AVFrame* picture, int64_t* frame, int64_t* ts, bool* damaged) {
  *frame = -1;
  *ts = kNoTimestamp;
  *damaged = false;
  int ret;
  {
    DecoderCall call(&hooks_);
    ret = avcodec_receive_frame(codec_.get(), picture);
  }
  NoteLoggedDamage();
  if (ret == AVERROR_EOF && drain_before_key_) {
    // Drained before a closed GOP's key packet: the decoder starts afresh there, as a seek
    // would have it, and the key packet is sent next.
    FlushDecoder(next_packet_);
    drain_before_key_ = false;
    leading_key_ = next_packet_;
    last_leading_sent_ = -1;
    awaiting_key_picture_ = next_packet_;
    return AVERROR(EAGAIN);
  }
  if (ret == AVERROR_EOF) drained_ = true;
  if (ret < 0) {
    if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) MarkDamaged();
    return ret;
  }
  if (picture->decode_error_flags != 0 || (picture->flags & AV_FRAME_FLAG_CORRUPT)) MarkDamaged();
  CheckKeyPicture(picture);
  if (stream_.index.Counted()) {
    // A start at a key packet counts the pictures given out from its own frame on, which holds
    // only where the key picture comes out first: the index counts its B pictures after it, or
    // as leading pictures the decoder skips. One out before it is numbered as the key's, and
    // the key picture's recount comes too late for it. In a damaged transport stream whose P
    // picture was lost, a closed GOP's B pictures came out ahead of the I picture before them,
    // decoded against a stand-in; after a seek there, the first B picture was taken for the
    // I picture's frame, and decoded on into the GOP, where the count of the GOP before had
    // slipped as far, the I picture was.
    if (awaiting_key_picture_ >= 0 && !stream_.packed_pictures) MarkDamaged();
    RecountFrom(picture->pts);
    *frame = next_untimed_frame_;
  } else {
    // The picture's own presentation time is the one the index numbered it by. libavcodec's
    // best-effort timestamp turns to decode times once it has seen presentation times go back,
    // and how often it has depends on what was decoded before: in a file with a damaged time,
    // a picture then came out with the time of another frame, and was given out for both.
    *ts = HasTime(picture->pts) ? picture->pts : picture->best_effort_timestamp;
    // A picture without any timestamp is taken to follow the one before it.
    *frame = HasTime(*ts) ? stream_.index.FrameForPts(*ts) : next_untimed_frame_;
  }
  if (*frame >= 0) next_untimed_frame_ = *frame + 1;
  const bool leading = stream_.index.Counted()
                           ? *frame < clean_from_frame_
                           : HasTime(clean_from_pts_) && HasTime(*ts) && *ts < clean_from_pts_;
  *damaged = damaged_ || leading;
  return ret;
}

void DecodeCursor::CheckKeyPicture(const AVFrame* picture) {
  if (awaiting_key_picture_ < 0) return;
  const IndexedPacket& key = stream_.index.Packet(static_cast<size_t>(awaiting_key_picture_));
  const bool own = stream_.index.Counted() ? picture->pts == awaiting_key_picture_
                                           : HasTime(key.pts) && picture->pts == key.pts;
  if (!own) return;
  awaiting_key_picture_ = -1;
  // The container's key flag is not the codec's: an FFV1 picture that goes on from the state
  // the picture before it left, flagged as a key packet, decoded from whatever a flushed
  // decoder still held.
  if (!picture->key_frame) MarkDamaged();
}

void DecodeCursor::RecountFrom(int64_t packet) {
  const FrameIndex& index = stream_.index;
  if (stream_.packed_pictures || !HasTime(packet) || packet < 0 || packet >= static_cast<int64_t>(index.PacketCount()))
    return;
  const int64_t first = index.FirstFrameFrom(packet);
  if (index.KeyPacketFor(first) != packet || first == next_untimed_frame_) return;
  // The decoder gave out more or fewer pictures since the last key packet than the index has
  // frames there: it dropped some (an H.264 IDR picture that discards the pictures still held
  // back) or made some of damage. The count goes on from the key picture's own frame.
  next_untimed_frame_ = first;
  MarkDamaged();
}

bool DecodeCursor::RestCountsOut(int64_t n, AVFrame* scratch) {
  int64_t after = 0;
  int errors = 0;
  for (;;) {
    DecoderCall call(&hooks_);
    const int ret = avcodec_receive_frame(codec_.get(), scratch);
    if (ret == AVERROR_EOF) break;
    if (ret < 0) {
      if (++errors > kMaxReceiveErrorsInRow) return false;
      continue;
    }
    av_frame_unref(scratch);
    ++after;
  }
  drained_ = true;
  return n + 1 + after == stream_.index.FrameCount();
}

}  // namespace ffmpeg
