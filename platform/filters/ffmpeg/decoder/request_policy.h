// RequestPolicy: how the movie decoder answers a request for frame n with the cursors it has
// (decode_cursor.h): which picture it gives again, which cursor it decodes on from, which it
// seeks, how far it reads ahead, and which pictures it keeps for later requests.
//
//                        Decode(n)
//                            |
//          a kept picture for n? --yes--> convert it again ----------------------> kOk
//                            | no
//    a cursor reaches n decoding forward --yes--> decode on from it --delivered--> kOk
//    (n after its last frame, no key                |  missed      \-- failed ---> error
//     packet between)?                              v
//                            | no                   |
//                            v                      |
//    the cursor to seek: one not worth keeping, <---/
//    else a second one (when allowed), else the one used least long ago
//                            |
//                            v
//    seek to n's key packet, decode to n ---------------------------delivered----> kOk
//                            | missed (n did not come out)
//                            v
//    again without the early drain (a lone access) -> from the key packet before
//    -> from packet 0 -> kDecodeError (no retry once the decoder met damage: a decode from
//    further back meets the same damage)
//
// Read-ahead: a lone access (not the frame after the one asked for before) close to its key
// packet drains the decoder right after the target's own packet, instead of feeding it the
// packets a frame-threaded, reordering decoder wants before it lets the target out; the cursor
// is then not continued from. Far from the key packet the decoder keeps going, so that a later
// frame of the same GOP costs only the frames between.
//
// The second position: two cursors only when two are allowed (by default for frames of 1280x720
// and more whose second decoder fits in memory); the second is opened when the first holds a
// place worth keeping, far enough from its key packet to cost more than a seek, and closed again
// once it has been left unused for a number of requests.
//
// Threads: a cursor whose share of the cores changed (codec_threads.h) takes the new count at its
// next seek, and at the key frame of a GOP it would otherwise decode on into, where it seeks
// instead.
//
// Damage a frame-threaded decoder logs but does not flag (decode_cursor.h): every cursor decodes
// the GOPs concerned (from the one the cursor started at to the one it had reached) on a
// single-threaded decoder from then on, and the request is answered again from the start; the
// pictures kept before were made before the damage was met, and stay. Decodes from later key
// packets have frame threads again: a cursor reading in order takes them at the next GOP's key
// frame, as it takes a changed share of the cores.
//
// Kept pictures: the picture given out for each frame is kept (recent_pictures.h); stepping
// backwards (n one before the last frame asked for) keeps the frames before n that come out on
// the way to it, those a decode of their own would give; reading in order (n one after) keeps
// only the frames n-1 and n, and a jump (any other n) the frame asked for last and n.
//
// Thread: the movie decoder's one caller; conversion runs on it. Stop: nothing runs between
// calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/filters/ffmpeg/decoder/decode_cursor.h"
#include "platform/filters/ffmpeg/decoder/decoder_status.h"
#include "platform/filters/ffmpeg/decoder/frame_converter.h"
#include "platform/filters/ffmpeg/decoder/recent_pictures.h"
#include "platform/filters/ffmpeg/decoder/video_stream.h"
#include "platform/filters/ffmpeg/ffmpeg_handles.h"

namespace ffmpeg {

class RequestPolicy {
 public:
  static constexpr int kCursors = 2;

  // Takes over first, the open cursor the movie was indexed with. requested_cursors is
  // DecoderOptions::cursors (0: chosen by frame size). Null when out of memory.
  static std::unique_ptr<RequestPolicy> Create(const VideoStream& stream, DecoderStats* stats,
                                               std::unique_ptr<DecodeCursor> first, int requested_cursors);
  RequestPolicy(const RequestPolicy&) = delete;
  RequestPolicy& operator=(const RequestPolicy&) = delete;

  // Decodes frame n, which the caller checked is in range, into dst (at least frame_size()
  // bytes, checked by the caller). kDecodeError when it cannot be decoded, kOutOfMemory.
  DecoderStatus Decode(int64_t n, uint8_t* dst, size_t dst_size);
  // The threads of the cursor that decoded last.
  int threads() const { return cur_->thread_count(); }

 private:
  // kUnflagged: a frame-threaded decoder logged damage, so the pictures it gives out cannot be
  // trusted; the request is answered again with single-threaded decoders.
  enum class Step { kDelivered, kMissed, kFailed, kUnflagged };

  RequestPolicy(const VideoStream& stream, DecoderStats* stats) : stream_(stream), stats_(stats) {}

  // lone: nothing after frame n is wanted, so the decoder is drained after the frame's own
  // packet instead of being fed more (and must seek before the next frame); otherwise it is
  // drained kMaxOutputDelay packets (and one per thread) after it.
  // thin: pictures before frame n that nothing refers to are not decoded, save those from
  // keep_from_ on, which are kept as they come out.
  Step DecodeUntil(int64_t n, bool lone, bool thin, uint8_t* dst, size_t dst_size, DecoderStatus* failure);
  // Whether cursor c reaches frame n (whose key packet is key) by decoding forward.
  bool ReachesForward(const DecodeCursor& c, int64_t n, int64_t key) const;
  // Whether c holds a place far enough from its key packet to be worth more than a seek.
  bool WorthKeeping(const DecodeCursor& c) const;
  // The cursor to seek for a frame no cursor reaches forward: one whose place is not worth
  // keeping, else a new one, else the one used least long ago.
  DecodeCursor* CursorToSeek();
  // Closes a cursor other than cur_ that has not been used for a while.
  void CloseIdleCursor();
  // Decode, up to the first sign of damage a frame-threaded decoder did not flag (*unflagged).
  DecoderStatus DecodeOnce(int64_t n, uint8_t* dst, size_t dst_size, bool* unflagged);

  const VideoStream& stream_;
  DecoderStats* const stats_;
  // [0] is the cursor the movie was indexed with, [1] opened on demand; the one cur_ points to is
  // always open, the other is closed once it has been left unused for a while.
  std::unique_ptr<DecodeCursor> cursors_[kCursors];
  DecodeCursor* cur_ = nullptr;  // the cursor in use; the other keeps its place
  int max_cursors_ = 1;          // cursors that may be open at once
  int64_t calls_ = 0;
  FramePtr picture_;
  RecentPictures recent_{0};  // pictures given out lately, for frames asked for again
  std::unique_ptr<FrameConverter> converter_;
  int64_t last_request_ = -2;  // the frame Decode was last asked for
  int64_t keep_from_ = 0;      // pictures from this frame to the one asked for are kept
  int64_t failures_ = 0;       // decode errors while looking for the current frame
};

}  // namespace ffmpeg
