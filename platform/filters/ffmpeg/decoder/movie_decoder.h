// MovieDecoder: random access to the frames of a movie's first video stream, by frame number in
// presentation order, decoded with libavcodec and converted to bottom-up BGRA.
//
// Open builds the FrameIndex from every packet of the stream (no decoding), so the frame count
// and duration are exact whatever the container's reordering, edit list or frame rate: the own
// index of an MP4, QuickTime or AVI file stands in for the packets it names, checked against
// those the demuxer gives at both ends of the stream; other movies are demuxed whole once
// (index_builder.h). Other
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
// A cursor (decode_cursor.h) is a demuxer and a codec context with the place they have reached.
// There are two: random accesses that hop back and forth within a long GOP then go on from
// whichever is just before the frame, instead of from the key packet. Which cursor moves, how
// far it reads ahead and which pictures are kept is the request policy's (request_policy.h);
// the index is built by index_builder.h, with the per-codec packet checks of packet_checks.h.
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
// conversion runs on the calling thread. Open makes the container's list of packets on one
// thread of its own (a Matroska file's walk on up to five more) while the demuxer and the codec
// open, hands it the demuxer once open, and joins it before it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/filters/ffmpeg/codec_threads.h"
#include "platform/filters/ffmpeg/decoder/decode_cursor.h"
#include "platform/filters/ffmpeg/decoder/decoder_status.h"
#include "platform/filters/ffmpeg/decoder/frame_index.h"
#include "platform/filters/ffmpeg/decoder/index_builder.h"
#include "platform/filters/ffmpeg/decoder/picture_pool.h"
#include "platform/filters/ffmpeg/decoder/video_stream.h"

namespace ffmpeg {

class RequestPolicy;

struct DecoderOptions {
  // Decoding threads; 0 picks the decoder's share of the cores this process may run on
  // (codec_threads.h), and no more than one per four macroblock rows of the frame (at least 4
  // where the share allows, at most 12). That share changes as other decoders and encoders come
  // and go, and a cursor takes the new one at its next seek, or at the key frame of a GOP it
  // reads in order (request_policy.h).
  int threads = 0;
  // Decoding positions kept at once, 1 or 2; 0 picks two for frames of 1280x720 and more whose
  // second decoder takes at most 256 MB (up to about 2560x1440 with 12 threads), one otherwise.
  // A second position left unused for a while is closed again.
  int cursors = 0;
  // Where the index of the stream's packets comes from: the container's own index where it
  // serves, or every packet read (to check the one against the other).
  IndexSource index_source = IndexSource::kContainerFirst;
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

  int width() const { return stream_.width; }
  int height() const { return stream_.height; }
  // True when the stream's pictures carry alpha (its pixel format has it, or a VP8 or VP9 track
  // says it has an alpha plane beside the picture, decoder_choice.h); the BGRA output keeps it.
  bool has_alpha() const { return stream_.has_alpha; }
  // Bytes of one converted frame: 4 * width * height.
  size_t frame_size() const { return static_cast<size_t>(stream_.width) * static_cast<size_t>(stream_.height) * 4; }
  int64_t frame_count() const { return stream_.index.FrameCount(); }
  // 100 ns units from the start of the first frame to the end of the last.
  int64_t duration() const { return stream_.index.Duration(); }
  // Nominal frame length in 100 ns units (the stream's average rate, else duration / count).
  int64_t average_frame_time() const { return stream_.average_frame_time; }
  const FrameIndex& index() const { return stream_.index; }
  // False for streams whose packets carry no presentation times (raw elementary streams, AVI):
  // their pictures are counted, and a lone access does not drain the decoder early.
  bool has_timestamps() const { return !stream_.index.Counted(); }
  // True when the index stands on the container's own index of its packets, read only at both
  // ends of the stream (index_builder.h); false when every packet was read.
  bool index_from_container() const { return stream_.index_from_container; }
  const DecoderStats& stats() const { return stats_; }
  // The threads of the decoder that gave out the last frame (1 before any).
  int threads() const;

  // Decodes frame n (0-based, presentation order) into dst, frame_size() bytes, rows bottom-up.
  // kEndOfStream for n outside [0, frame_count()), kInvalidArgument when dst_size is too small
  // (nothing is decoded then), kDecodeError when the frame cannot be decoded, kOutOfMemory.
  DecoderStatus DecodeFrame(int64_t n, uint8_t* dst, size_t dst_size);

 private:
  MovieDecoder() = default;
  DecoderStatus OpenFile(const std::string& url, const DecoderOptions& options);
  // Fills stream_ from the first cursor's demuxer and opens its codec.
  DecoderStatus LearnStream(DecodeCursor* first);

  CodecThreads codec_threads_;  // this decoder's place among the live codecs' threads
  VideoStream stream_;  // immutable once Open returns; read by the policy's cursors
  DecoderStats stats_;
  PicturePool pictures_;  // every cursor's picture buffers; outlives the cursors in policy_
  std::unique_ptr<RequestPolicy> policy_;
};

}  // namespace ffmpeg
