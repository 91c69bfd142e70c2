// MovieDecoder: random access to the frames of a movie's first video stream, by frame number in
// presentation order, decoded with libavcodec and converted to bottom-up BGRA.
//
// Open demuxes the whole stream once (no decoding) to build the FrameIndex, so the frame count
// and duration are exact whatever the container's reordering, edit list or frame rate. Other
// streams are discarded at the demuxer. A movie is one file: files that name others for the
// demuxer to read (playlists, numbered image patterns) are refused (single_file_input.h).
//
// DecodeFrame(n) delivers exactly frame n:
//
//   n one of the last frames delivered (recent_pictures.h)
//     -> convert the picture kept for it again (no decode)
//   n just ahead of the last frame a cursor delivered, with no key frame in between
//     -> keep decoding forward from the nearest such cursor (no file seek; reading in order
//        costs one decode per frame)
//   otherwise
//     -> seek a cursor to the key packet the index names for n, decode forward, drop pictures
//        before n
//
// A cursor is a demuxer and a codec context with the place they have reached. There are two:
// random accesses that hop back and forth within a long GOP then go on from whichever is just
// before the frame, instead of from the key packet. The seek takes a cursor whose place is not
// worth keeping (none, or one close to its key packet, cheap to reach again), else the one
// used least long ago; the second is opened only when the first holds a place worth keeping
// and two are allowed (by default for frames of 1280x720 and more), so reading in order, short
// GOPs and small frames never pay its memory and threads.
//
// Pictures are identified by their presentation timestamp looked up in the index, not by
// counting (a packet the demuxer left without a presentation timestamp is given the index's
// before it is decoded, so its picture comes out with it). Streams whose timestamps cannot
// place every picture are counted instead (FrameIndex::Counted): those none of whose packets
// carries a presentation time (AVI), those where some packet has no timestamp at all (H.264
// and HEVC in program streams), and raw elementary streams, whose timestamps libavformat makes
// up anew after each seek. They are counted from the key packet a seek started at, whose frames
// follow those of the packets before it and the leading pictures a start there skips (HEVC's
// RASL pictures, the pictures of an H.264 open GOP shown before its key picture, and the
// B-pictures of MPEG-1/2 and MPEG-4 between a key picture and the next reference picture,
// leading_b_pictures.h). A raw stream is sought by byte position, and the packet a seek lands
// on is told by its position. Their pictures may be reordered among themselves in ways no
// rule on decode times can tell (H.264 B-pyramids), so their packets go to the decoder without
// stamps, and every packet up to the frame is decoded.
// Pictures before the target are not converted. While catching up, non-reference pictures shown
// before the target are not decoded: H.264 packets that hold only such pictures are never sent
// to the decoder (h264_nal_reader.h), and other codecs skip them inside the decoder, except in
// streams with packed B-frames (mpeg4_vop_reader.h), where skipping one loses the next. Leaving
// the packets out matters with frame threading: a picture the decoder skips still takes one of
// its threads' turns, so the reference pictures the target needs would get only part of the
// threads.
//
// A lone random access (not the frame after the one asked for before) close to its key packet
// drains the decoder right after the target's own packet, instead of feeding it the packets a
// frame-threaded, reordering decoder wants before it lets the target out; the frame after it
// then costs a short seek. Far from the key packet the decoder keeps going, so that a later
// frame of the same GOP costs only the frames between.
//
// A seek is checked against the index (the first packet after it must be the key packet); a
// demuxer that lands elsewhere is seeked by byte position instead, and as a last resort the
// file is reopened and read from its start. Decode errors and truncated data end with
// kDecodeError. A frame that has not come out a few dozen packets after its own packet never
// will, and the decoder is drained there: each attempt decodes from the key packet to about
// the frame, not to the end of a damaged file.
//
// Threads: not thread-safe. One thread at a time calls every method (the file source calls it
// from its streaming thread, and from the application thread only while that thread is
// stopped). Decoding itself runs on libavcodec's frame and slice threads, which are joined
// before each call returns (each cursor's codec context has threads of its own); the
// conversion runs on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/filters/ffmpeg/decoder_status.h"
#include "platform/filters/ffmpeg/ffmpeg_handles.h"
#include "platform/filters/ffmpeg/frame_converter.h"
#include "platform/filters/ffmpeg/frame_index.h"
#include "platform/filters/ffmpeg/h264_leading_pictures.h"
#include "platform/filters/ffmpeg/h264_nal_reader.h"
#include "platform/filters/ffmpeg/hevc_nal_reader.h"
#include "platform/filters/ffmpeg/leading_b_pictures.h"
#include "platform/filters/ffmpeg/mpeg12_picture_reader.h"
#include "platform/filters/ffmpeg/mpeg4_vop_reader.h"
#include "platform/filters/ffmpeg/recent_pictures.h"
#include "platform/filters/ffmpeg/single_file_input.h"

namespace ffmpeg {

struct DecoderOptions {
  // Decoding threads; 0 picks one per core this process may run on (at most 16), and no more
  // than one per four macroblock rows of the frame (at least 4).
  int threads = 0;
  // Decoding positions kept at once, 1 or 2; 0 picks two for frames of 1280x720 and more whose
  // second decoder's pictures take at most 256 MB (up to about 2560x1440 with 16 threads), one
  // otherwise.
  int cursors = 0;
};

// Work done so far, for tests and benchmarks.
struct DecoderStats {
  int64_t seeks = 0;             // repositionings of the demuxer, reopens included
  int64_t reopens = 0;           // times the file was opened again to read it from the start
  int64_t packets_decoded = 0;   // packets handed to the decoder
  int64_t packets_left_out = 0;  // non-reference packets before a target, never decoded
  int64_t frames_converted = 0;  // pictures converted to BGRA
  int64_t pictures_reused = 0;   // frames given out again from a picture kept since the last time
};

class MovieDecoder {
 public:
  // Opens the file at utf8_path (a plain path, never a protocol URL). On kOk *decoder holds the
  // new decoder; on every other status it is left empty.
  static DecoderStatus Open(const std::string& utf8_path, std::unique_ptr<MovieDecoder>* decoder,
                            const DecoderOptions& options = DecoderOptions());

  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // True when the stream's pixel format carries alpha; the BGRA output then keeps it.
  bool has_alpha() const { return has_alpha_; }
  // Bytes of one converted frame: 4 * width * height.
  size_t frame_size() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4; }
  int64_t frame_count() const { return index_.FrameCount(); }
  // 100 ns units from the start of the first frame to the end of the last.
  int64_t duration() const { return index_.Duration(); }
  // Nominal frame length in 100 ns units (the stream's average rate, else duration / count).
  int64_t average_frame_time() const { return average_frame_time_; }
  const FrameIndex& index() const { return index_; }
  // False for streams whose packets carry no presentation times (raw elementary streams, AVI):
  // their pictures are counted, and a lone access does not drain the decoder early.
  bool has_timestamps() const { return !index_.Counted(); }
  const DecoderStats& stats() const { return stats_; }

  // Decodes frame n (0-based, presentation order) into dst, frame_size() bytes, rows bottom-up.
  // kEndOfStream for n outside [0, frame_count()), kInvalidArgument when dst_size is too small
  // (nothing is decoded then), kDecodeError when the frame cannot be decoded, kOutOfMemory.
  DecoderStatus DecodeFrame(int64_t n, uint8_t* dst, size_t dst_size);

 private:
  enum class Step { kDelivered, kMissed, kFailed };

  MovieDecoder();
  DecoderStatus OpenFile(const std::string& url);
  DecoderStatus OpenDemuxer(const std::string& url);
  DecoderStatus OpenCodec();
  // A codec context for the video stream of cur_'s demuxer, opened with the threads and limits
  // chosen for it; on failure *context may hold one that is not open.
  DecoderStatus NewCodecContext(CodecContextPtr* context) const;
  DecoderStatus BuildIndex();

  // Puts cur_ at key_packet, held and not yet decoded, with a reset decoder.
  bool SeekTo(int64_t key_packet);
  // The packet a seek to key_packet puts the demuxer at: the key packet itself, or the latest
  // one before it that the seek can find where the key packet cannot be (one with a byte
  // position where seeks go by bytes; in a counted stream, one with a decode timestamp or a
  // position): in a program stream, packets that start inside a PES packet have no position,
  // and in H.264 or HEVC no timestamp either. -1 when there is none. The packets between are
  // read and passed over.
  int64_t AnchorFor(int64_t key_packet) const;
  bool SeekDemuxer(int64_t packet, int method);
  // Reads on from the demuxer's place after a seek to the indexed packet, and leaves it in
  // cur_->packet.
  bool ReadUpTo(int64_t packet);
  // Reads on from packet `at` (held in cur_->packet; -1 for a demuxer at the file's start) to
  // key_packet, and holds it as the next packet to decode.
  bool ReadOnTo(int64_t at, int64_t key_packet);
  // Whether the packet in cur_->packet, read by counting, has the key flag and size of packet
  // i of the index.
  bool IsIndexedPacket(int64_t i) const;
  bool ReadVideoPacket();
  // lone: nothing after frame n is wanted, so the decoder is drained after the frame's own
  // packet instead of being fed more (and must seek before the next frame); otherwise it is
  // drained kMaxOutputDelay packets (and one per thread) after it.
  // thin: pictures before frame n that nothing refers to are not decoded, save those from
  // keep_from_ on, which are kept (recent_pictures.h) as they come out.
  Step DecodeUntil(int64_t n, bool lone, bool thin, uint8_t* dst, size_t dst_size, DecoderStatus* failure);
  // Sends the next packet, or the end of the stream past last_needed_packet; with thin, a
  // non-reference packet shown before wanted_pts is left out instead.
  bool SendNextPacket(int64_t wanted_pts, int64_t last_needed_packet, bool thin);
  // Drains the decoder after frame n came out of the drain at the end of the stream, and
  // answers whether the frames counted after n are the index's.
  bool RestCountsOut(int64_t n);
  // Whether the packet just read holds only pictures no other picture refers to.
  bool IsNonReference() const;
  void ResetDecoder();

  // A place in the movie that decoding can go on from: a demuxer and a codec context of their
  // own, and how far they have got. Random accesses that hop about within a GOP, forward and
  // back, go on from whichever cursor is just before the frame instead of from the key packet.
  struct Cursor {
    SingleFileInput input;  // what format may open; declared first, so it outlives format
    FormatContextPtr format;
    CodecContextPtr codec;
    PacketPtr packet;
    // next_packet is the decode-order index of the packet the demuxer returns next (valid
    // when positioned); held_packet says packet already holds it.
    bool positioned = false;
    bool held_packet = false;
    int64_t next_packet = 0;
    int64_t last_sent_packet = -1;  // last packet decoded or left out
    int64_t last_frame = -1;        // last picture that came out of the decoder, -1 after a seek
    int64_t start_key = -1;         // the key packet the last seek started decoding at
    int64_t next_untimed_frame = 0; // the frame a picture without timestamp is taken for
    // Reached by counting packets after a seek to one before the key packet: the demuxer's
    // timestamps from there on are its guesses from another start, and the index's are sent.
    bool stamp_from_index = false;
    // Counted from a key packet after the first, close enough to the end of the stream that the
    // decoder is drained there before it settles: the frames it gives out then are checked.
    bool check_end = false;
    bool flushing = false;          // end of stream sent to the decoder
    bool at_end = false;            // ... because the file has no more packets
    bool drained = false;           // the decoder has given out everything
    int64_t last_used = 0;          // DecodeFrame call that last used it
  };
  static constexpr int kCursors = 2;

  // Whether cursor c reaches frame n (whose key packet is key) by decoding forward.
  bool ReachesForward(const Cursor& c, int64_t n, int64_t key) const;
  // Whether c holds a place far enough from its key packet to be worth more than a seek.
  bool WorthKeeping(const Cursor& c) const;
  // The cursor to seek for a frame no cursor reaches forward: one whose place is not worth
  // keeping, else a new one, else the one used least long ago.
  Cursor* CursorToSeek();

  std::string url_;
  int threads_ = 1;           // decoding threads at most
  bool auto_threads_ = true;  // the caller left the count to the decoder
  int requested_cursors_ = 0; // DecoderOptions::cursors
  int max_cursors_ = 1;       // cursors that may be open at once
  Cursor cursors_[kCursors];
  Cursor* cur_ = &cursors_[0];  // the cursor in use; the others keep their place
  int64_t calls_ = 0;
  FramePtr picture_;
  RecentPictures recent_{0};        // pictures given out lately, for frames asked for again
  std::unique_ptr<FrameConverter> converter_;
  FrameIndex index_;
  int stream_ = -1;
  int width_ = 0;
  int height_ = 0;
  bool has_alpha_ = false;
  int64_t average_frame_time_ = 0;
  bool byte_seek_first_ = false;  // the demuxer's timestamp seeking is not to be trusted
  bool byte_seek_allowed_ = false;
  bool h264_ = false;              // H.264, whose non-reference packets can be left out
  bool hevc_ = false;              // HEVC, whose leading pictures a start at a key packet may skip
  bool made_up_timestamps_ = false; // a raw elementary stream: libavformat makes its timestamps up
  bool packed_pictures_ = false;   // some packet holds two pictures (MPEG-4 packed B-frames)
  bool flush_by_reopening_ = false; // a seek opens a new codec context instead of flushing
  NalFraming nal_framing_;         // how the packets of an H.264 or HEVC stream frame their NAL units
  int64_t last_request_ = -2;      // the frame DecodeFrame was last asked for
  int64_t keep_from_ = 0;          // pictures from this frame to the one asked for are kept
  int64_t failures_ = 0;           // decode errors while looking for the current frame
  DecoderStats stats_;
};

}  // namespace ffmpeg
