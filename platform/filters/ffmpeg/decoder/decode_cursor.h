// DecodeCursor: a place in the movie that decoding can go on from. It owns a demuxer and a codec
// context of its own, and knows how far they have got in the index's packets. The request
// policy (request_policy.h) keeps one or two and decides which to move; the cursor moves it:
// seek to a key packet, read and send packets in decode order, receive and number pictures.
//
// Invariants (checked by the methods that rely on them, kept by those that change the fields):
//   - open(): format and codec are both set, opened for VideoStream::stream; only a cursor
//     that is open is sought or decoded. A cursor whose open failed holds nothing (Close).
//   - positioned_: the demuxer and the decoder agree with next_packet_, the decode-order index of
//     the packet the demuxer returns next, or of the one in packet_ when held_packet_. Cleared by
//     ResetDecoder and by Unposition (what the decoder holds then is not to be continued from).
//   - held_packet_: packet_ holds packet next_packet_, read and not yet sent. Only SeekTo sets it.
//   - last_sent_packet_: next_packet_ - 1 once a packet was sent or left out since the seek, -1
//     before; packets up to it are in the decoder (or were left out).
//   - last_frame_: the latest frame the decoder gave out or went past since the seek, -1 before.
//   - flushing_: the end of the stream was sent; no packet is sent again before a seek.
//     at_end_ (the file has no more packets) and drained_ (the decoder gave out its last
//     picture) each imply flushing_.
//   - stamp_from_index_: the seek reached its key packet by counting packets after an earlier
//     anchor, so the demuxer's timestamps from there on are guesses from another start.
//   - check_end_: counted from a key packet after the first, close to the end of a counted
//     stream; a picture the final drain gives out is checked by the frames after it.
//   - hooks_.logged_damage, hooks_.logged_missing_reference: a decoder of this cursor logged an
//     error that only damage causes (or one of the few quieter messages that only damage causes
//     too, see WatchDecoderLog, or a VP8 row of macroblocks whose job failed, see WatchedRows),
//     or a picture made without a reference it names (set on libavcodec's threads, read on
//     the caller's after the picture it may concern came out).
//     A message is the cursor's when it names one of its codec contexts, or when it names no
//     codec context and comes from the caller's thread inside a call to the decoder or from a
//     slice thread running a job for it.
//     Frame threads flag no damaged picture, so with more than one thread an error logged is the
//     only sign of damage; the request policy then decodes the GOPs concerned on one thread (see
//     UseOneThreadFrom). Cleared at each flush, which joins the frame threads.
//     A missing reference is damage too, unless one of the packets it may concern (see
//     NoteLoggedDamage) is a leading picture of the key packet the decoder last started from
//     (leading_key_, last_leading_sent_): a clean start there logs them.
//   - one_thread_spans_: decodes that start at a key packet in one of these spans have one
//     thread, flags and concealment of their own (the GOPs where frame threads logged damage).
//   - threads_: the threads codec_ was opened with. ThreadsChanged() tells a cursor whose share of
//     the cores (codec_threads.h) no longer gives that many; its next seek opens a new context
//     with the new count instead of flushing (the pictures after a key packet are the same
//     whatever the thread count).
//   - damaged_: the decoder met damage (a packet refused, or kept from libvpx, see
//     KeptFromLibvpx; an error on the output side, a picture it flagged as corrupt or
//     concealed, an MPEG-1/2 picture sent with a row of macroblocks no slice starts on, an
//     MPEG-2 field picture without its second field, a Motion JPEG picture sent without its
//     own tables, a VP8 or VP9 packet of hidden frames only in a counted stream) since the key
//     packet it last started from.
//     An MPEG-1/2 key packet of a closed GOP, reached by decoding on, goes to a decoder drained
//     and flushed (drain_before_key_) as after a seek: its B pictures then predict from what
//     a decode started there has, whatever the GOP's flags and the pictures before say.
//     Every picture it gives out while damaged_ is reported as damaged: it may have been made
//     from what the damage left, which depends on what was decoded before. The next key packet
//     is sent to a flushed decoder, so nothing the damage left behind reaches the pictures after
//     it; pictures shown before that key packet's own (an open GOP's leading pictures, which
//     refer to pictures before it) count as damaged too.
//
// Thread: the movie decoder's one caller. Decoding itself runs on libavcodec's threads, joined
// before each call returns; they take their picture buffers from the decoder's PicturePool
// (picture_pool.h) on those threads. The VideoStream, DecoderStats and PicturePool outlive the
// cursor.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/filters/ffmpeg/decoder/decoder_status.h"
#include "platform/filters/ffmpeg/decoder/jpeg_tables.h"
#include "platform/filters/ffmpeg/decoder/mpeg12_slice_rows.h"
#include "platform/filters/ffmpeg/decoder/picture_pool.h"
#include "platform/filters/ffmpeg/decoder/single_file_input.h"
#include "platform/filters/ffmpeg/decoder/video_stream.h"
#include "platform/filters/ffmpeg/decoder/vpx_frame_headers.h"
#include "platform/filters/ffmpeg/ffmpeg_handles.h"

namespace ffmpeg {

// A decoder gives a picture out at most this many packets after the picture's own, plus one per
// frame thread: reordering holds back 16 pictures at most, and the rest is margin. A frame that
// has not come out by then never will (its packet is damaged, or the stream's pictures are), so
// the decoder is drained there instead of being fed the rest of the file on every attempt.
constexpr int64_t kMaxOutputDelay = 48;

// Errors in a row from the decoder's output side before a damaged stream is given up on.
constexpr int kMaxReceiveErrorsInRow = 16;

// Work done so far, for tests and benchmarks.
struct DecoderStats {
  int64_t seeks = 0;             // repositionings of the demuxer, reopens included
  int64_t reopens = 0;           // times the file was opened again to read it from the start
  int64_t packets_decoded = 0;   // packets handed to the decoder
  int64_t packets_left_out = 0;  // non-reference packets before a target, never decoded
  int64_t frames_converted = 0;  // pictures converted to BGRA
  int64_t pictures_reused = 0;   // frames given out again from a picture kept since the last time
  int64_t cursors_closed = 0;    // decoding positions closed for being left unused
  int64_t packets_on_one_thread = 0;  // packets decoded on one thread where frame threads logged damage
};

class DecodeCursor {
 public:
  // What SendNextPacket did.
  enum class Sent {
    kNothing,  // the end of the stream was sent before: nothing more to send
    kSent,     // a packet, the end of the stream, or a packet left out
    kRefused,  // the decoder refused the packet (damage); it is passed over
  };

  // What a codec context's opaque points to; libavcodec's thread copies of the context share it.
  struct CodecHooks {
    std::atomic<bool> logged_damage{false};             // an error only damage causes
    std::atomic<bool> logged_missing_reference{false};  // a picture made with another in place of one it names
    PicturePool* pictures = nullptr;                    // where its pictures' buffers come from
    // The buffers asked for are cleared first: set by the caller's thread before each packet is
    // sent, read by get_buffer2 on the thread that decodes it.
    std::atomic<bool> clear_pictures{false};
    // With slice threads: libavcodec's execute, which the contexts' own execute hands each
    // call's jobs to (see WatchedExecute), and the job of the call under way. Both set on the
    // caller's thread before the slice threads start, read on those threads.
    int (*slice_execute)(AVCodecContext*, int (*)(AVCodecContext*, void*), void*, int*, int, int) = nullptr;
    int (*slice_job)(AVCodecContext*, void*) = nullptr;
  };

  DecodeCursor(const VideoStream& stream, DecoderStats* stats, PicturePool* pictures)
      : stream_(stream), stats_(stats) {
    hooks_.pictures = pictures;
  }
  DecodeCursor(const DecodeCursor&) = delete;
  DecodeCursor& operator=(const DecodeCursor&) = delete;

  // Opens the demuxer on stream.url, the format an earlier open of this cursor chose or else
  // the one the probe finds. *stream_index names the video stream to read; a negative one is
  // set to the first video stream that is no attached picture (kNoVideo when there is none).
  // The other streams are discarded at the demuxer.
  DecoderStatus OpenDemuxer(int* stream_index);
  // Opens the codec context for the stream, with the threads and limits chosen for it.
  DecoderStatus OpenCodec();
  // Both, for a cursor after the first; on failure the cursor holds nothing.
  DecoderStatus Open();
  void Close();

  bool open() const { return codec_ && format_; }
  // Whether the demuxer asked for an input other than the movie's own file.
  bool refused_input() const { return input_.refused(); }
  AVFormatContext* format() const { return format_.get(); }
  const AVCodecContext* codec() const { return codec_.get(); }
  AVPacket* packet() const { return packet_.get(); }
  int thread_count() const;
  // Whether a context opened for a decode from key packet `key` would get another thread count
  // than codec_ has.
  bool ThreadsChanged(int64_t key) const { return open() && ThreadsWanted(key) != threads_; }
  PicturePool* pictures() const { return hooks_.pictures; }

  // Puts the cursor at key_packet, held and not yet decoded, with a reset decoder; by the
  // demuxer's timestamps, by byte position, and as a last resort by reading the file again
  // from its start. False when none of them gets there (the cursor is not positioned then).
  bool SeekTo(int64_t key_packet);
  // Sends the next packet, or the end of the stream past last_needed_packet (-1: none) or at
  // the end of the file; with thin, a non-reference packet shown before wanted_pts is left out.
  Sent SendNextPacket(int64_t wanted_pts, int64_t last_needed_packet, bool thin);
  // avcodec_receive_frame into picture, and the picture numbered: *frame is the frame its
  // timestamp names (-1 for none), a picture without timestamp following the one before it;
  // *ts is the timestamp it was numbered by; *damaged tells a picture that is not to be given
  // out or kept (see damaged_). AVERROR_EOF marks the cursor drained; an error other than
  // EAGAIN and EOF marks it damaged.
  int ReceivePicture(AVFrame* picture, int64_t* frame, int64_t* ts, bool* damaged);
  // Drains the decoder after frame n came out of the final drain, and answers whether the
  // frames counted after n are the index's.
  bool RestCountsOut(int64_t n, AVFrame* scratch);

  // Whether a frame-threaded decoder of this cursor logged damage: its pictures are not to be
  // trusted, and decoding goes over to one thread.
  bool damage_unflagged() const { return hooks_.logged_damage.load() && thread_count() > 1; }
  // Decodes from key packets in [from, to) get a single-threaded decoder from now on, which flags
  // the pictures damage made; the cursor is not positioned then, and its next seek opens it.
  void UseOneThreadFrom(int64_t from, int64_t to);

  // The decoder went up to frame (gave it out, or one past it).
  void Passed(int64_t frame) { last_frame_ = frame; }
  // What the decoder holds is not to be continued from: the next access seeks.
  void Unposition() { positioned_ = false; }
  void MarkUsed(int64_t call) { last_used_ = call; }

  bool positioned() const { return positioned_; }
  bool drained() const { return drained_; }
  bool at_end() const { return at_end_; }
  bool check_end() const { return check_end_; }
  // The decoder met damage since the cursor was last sought.
  bool damage_since_seek() const { return damage_since_seek_; }
  int64_t last_frame() const { return last_frame_; }
  int64_t last_sent_packet() const { return last_sent_packet_; }
  int64_t start_key() const { return start_key_; }
  int64_t last_used() const { return last_used_; }

 private:
  // The threads a codec context opened for a decode from key packet `key` gets: one in a span of
  // damage, else the caller's count, else the decoder's current share of the cores for pictures
  // of this height.
  int ThreadsWanted(int64_t key) const;
  bool InOneThreadSpan(int64_t key) const;
  // Opens *context with `threads` threads.
  DecoderStatus NewCodecContext(int threads, CodecContextPtr* context) const;
  // Before a decode from key packet `key`.
  void ResetDecoder(int64_t key);
  bool ReadVideoPacket();
  // The packet a seek to key_packet puts the demuxer at: the key packet itself, or the latest
  // one before it that the seek can find where the key packet cannot be (one with a byte
  // position where seeks go by bytes; in a counted stream, one with a decode timestamp or a
  // position): in a program stream, packets that start inside a PES packet have no position,
  // and in H.264 or HEVC no timestamp either. -1 when there is none. The packets between are
  // read and passed over.
  int64_t AnchorFor(int64_t key_packet) const;
  bool SeekDemuxer(int64_t packet, int method);
  // Reads on from the demuxer's place after a seek to the indexed packet, and leaves it in
  // packet_.
  bool ReadUpTo(int64_t packet);
  // Reads on from packet `at` (held in packet_; -1 for a demuxer at the file's start) to
  // key_packet, and holds it as the next packet to decode.
  bool ReadOnTo(int64_t at, int64_t key_packet);
  // Whether the packet in packet_, read by counting, has the key flag and size of packet i.
  bool IsIndexedPacket(int64_t i) const;
  // For each picture: where it is the picture of the key packet the decoder last started from,
  // and the decoder says it is no key picture, the cursor is marked damaged.
  void CheckKeyPicture(const AVFrame* picture);
  // In a counted stream, for a picture made of the packet with this decode-order number: a key
  // packet's own picture is the frame a decode started there counts it as (FirstFrameFrom).
  // Where the count so far says otherwise, it is set right and the cursor marked damaged.
  void RecountFrom(int64_t packet);
  // For libvpx (vpx_frame_headers.h): whether the packet just read is damage libvpx would not
  // tell, and is not to be sent: a frame header of it or of its alpha frame claims a picture
  // larger than the codec context's limit, a key packet's frame or alpha frame is no key
  // frame, or the alpha frame is missing. It then counts as refused.
  bool KeptFromLibvpx() const;
  // Whether the packet just read holds only pictures no other picture refers to.
  bool IsNonReference() const;
  // Whether the packet just read, at packet `at` of the index, is an MPEG-1/2 key packet whose
  // group header says its GOP is closed, reached by decoding on from an earlier key packet.
  bool StartsClosedGroupOnTheWay(size_t at) const;
  // Flushes the decoder before a decode from key packet `key` (or replaces it, where its flush is
  // not to be trusted, it met damage, or a decode from there wants other threads).
  void FlushDecoder(int64_t key);
  // damaged_ and met_damage_ set.
  void MarkDamaged();
  // Takes what the decoder logged since the last look: on one thread, damage marks the cursor
  // damaged; with frame threads, a missing reference outside the leading pictures counts as
  // damage logged (damage_unflagged).
  void NoteLoggedDamage();

  const VideoStream& stream_;
  DecoderStats* const stats_;
  mutable CodecHooks hooks_;  // the codec contexts' opaque: declared before them
  struct OneThreadSpan {
    int64_t from;
    int64_t to;
  };
  std::vector<OneThreadSpan> one_thread_spans_;
  bool in_one_thread_span_ = false;  // codec_ was opened for a decode from a key packet in one
  int threads_ = 0;
  SingleFileInput input_;  // what format_ may open; declared first, so it outlives format_
  FormatContextPtr format_;
  CodecContextPtr codec_;
  PacketPtr packet_;
  // For MPEG-1 and MPEG-2: the packets sent whose pictures leave rows out, or fields unpaired,
  // are damage.
  std::optional<Mpeg12SliceRows> slice_rows_;
  // For Motion JPEG: the packets sent whose pictures take tables from the packets before are
  // damage. Reset with each new codec_ (a flush keeps the tables).
  std::optional<JpegTables> jpeg_tables_;
  // For VP8 and VP9: what a packet's frame headers say (vpx_frame_headers.h); null for the
  // other codecs.
  VpxPacketHeaders (*read_vpx_headers_)(const uint8_t* data, size_t size) = nullptr;
  // The stream is decoded by libvpx, which checks neither a picture's size before it
  // allocates nor a key packet's key flag (KeptFromLibvpx).
  bool libvpx_ = false;
  bool positioned_ = false;
  bool held_packet_ = false;
  int64_t next_packet_ = 0;
  int64_t last_sent_packet_ = -1;
  int64_t last_frame_ = -1;
  int64_t start_key_ = -1;          // the key packet the last seek started decoding at
  int64_t next_untimed_frame_ = 0;  // the frame a picture without timestamp is taken for
  bool stamp_from_index_ = false;
  bool check_end_ = false;
  bool flushing_ = false;
  // The end of the stream was sent before the key packet held in packet_, a closed GOP's (see
  // damaged_): once the decoder has given out the pictures it held, it is flushed, and the key
  // packet sent next.
  bool drain_before_key_ = false;
  bool at_end_ = false;
  bool drained_ = false;
  bool damaged_ = false;
  bool met_damage_ = false;  // damaged_ was set since codec_ was made: flushing it is not enough
  bool fields_decoded_ = false;  // MPEG-2 field pictures were sent to codec_: the same holds
  bool damage_since_seek_ = false;  // damaged_ was set since the last seek
  int64_t leading_key_ = -1;        // the key packet the decoder last started from, sought or flushed at
  int64_t last_leading_sent_ = -1;  // the last of its leading pictures sent so far, -1 for none
  int64_t awaiting_key_picture_ = -1;  // leading_key_ while its own picture has not come out, else -1
  // After a flush at a key packet past damage: pictures shown before this presentation time
  // (kNoTimestamp: none) or, in a counted stream, numbered before this frame are damaged.
  int64_t clean_from_pts_ = kNoTimestamp;
  int64_t clean_from_frame_ = 0;
  int64_t last_used_ = 0;  // the DecodeFrame call that last used it
};

}  // namespace ffmpeg
