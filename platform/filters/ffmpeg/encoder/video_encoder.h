// VideoEncoder: one libavcodec encoder for one stream of 32-bit B,G,R,A frames of a fixed size,
// set up from a row of the codec table. Frames go in with their frame index, packets come out
// with the index of the frame they hold and whether they are key frames; at the end the
// encoder is drained of the frames it still holds.
//
//   Open --> SendFrame / ReceivePacket (until kAgain), frame after frame
//        --> SendEndOfStream --> ReceivePacket until kEndOfStream --> (done; open a new one)
//
// The time base is {frame duration, 10,000,000} reduced (for codecs whose bitstream caps the
// denominator, the closest fraction under the cap) and a frame's timestamp is its index, so a
// packet's timestamp is its frame's index. No codec here makes B-frames, so packets come out
// in frame order. Threads: the encoder's own frame or slice threads, its share of the cores
// (codec_threads.h) unless the configuration says; the methods themselves are for one caller
// at a time.
//
// Share of the moment: for the codecs whose bytes do not depend on the thread count
// (CodecSpec::share_at_any_frame) and without a thread count in the configuration, SendFrame
// compares the share the live codecs leave this encoder now with the count it codes with, once
// every kFramesPerShare frames. When they differ it opens the codec anew with the new count,
// tells the old context its stream has ended and sends the frame to the new one; ReceivePacket
// hands out what the old context's frame threads still held, in order, before the new
// context's packets, and closes the old context once it is drained. The slice count stays the
// one chosen when the encoder opened. The file is the same, byte for byte, as one coded on a
// fixed count. Where the new context would give another stream header than the first (another
// libavcodec), the encoder stays on the count it opened with; where it fails to open, the
// encoder goes on with the context it has and tries again kFramesPerShare frames later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/filters/ffmpeg/codec_threads.h"
#include "platform/filters/ffmpeg/encoder/codec_table.h"
#include "platform/filters/ffmpeg/encoder/encoder_status.h"
#include "platform/filters/ffmpeg/ffmpeg_handles.h"

struct AVCodec;

namespace ffmpeg {

class FrameImport;

struct EncoderConfig {
  int width = 0;
  int height = 0;
  int64_t frame_duration = 0;  // 100 ns units, > 0
  bool alpha = false;          // the frames' alpha is meaningful (kept where the codec can)
  bool bottom_up = false;      // the first row in memory is the bottom of the picture
  int threads = 0;             // 0: the encoder's share of the cores (codec_threads.h)
};

// A packet the encoder handed out; its bytes belong to the encoder and stay valid until the
// next ReceivePacket or until the encoder goes.
struct EncodedPacket {
  const uint8_t* data = nullptr;
  size_t size = 0;
  int64_t frame_index = 0;
  bool key = false;
};

class VideoEncoder {
 public:
  // Opens spec's encoder for config. kNoEncoder when libavcodec lacks it; kUnsupportedSize
  // for a size the codec cannot code (odd sizes for H.264, frames whose packets could pass
  // 2 GiB, or a size the encoder refuses when it opens); kInvalidArgument for a width, height
  // or duration not above 0; kOutOfMemory; kEncodeError when the encoder fails to open.
  static EncoderStatus Open(const CodecSpec& spec, const EncoderConfig& config, std::unique_ptr<VideoEncoder>* encoder);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Converts and sends the frame at pixels (frame_size() bytes read, of `size` available; the
  // caller's, read only during the call). frame_index must be above the one before.
  // Receive the packets of the frame before (until kAgain) first. kInvalidArgument for a
  // short buffer, an index out of order, a frame after SendEndOfStream, or packets left
  // unreceived; kOutOfMemory; kEncodeError.
  EncoderStatus SendFrame(const uint8_t* pixels, size_t size, int64_t frame_index);
  // No more frames: the encoder gives out what it holds. A second call does nothing.
  EncoderStatus SendEndOfStream();
  // The next packet: kOk with *packet filled; kAgain when the encoder wants another frame
  // first; kEndOfStream once drained after SendEndOfStream; kEncodeError.
  EncoderStatus ReceivePacket(EncodedPacket* packet);

  const CodecSpec& spec() const { return *spec_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The bytes one input frame takes: 4 * width * height.
  size_t frame_size() const { return frame_size_; }
  // What the stream is stored as: the four-character code, the bits per pixel AVI records,
  // and the codec's extradata (empty for codecs that carry their headers in band).
  uint32_t fourcc() const { return fourcc_; }
  int bits_per_pixel() const { return bits_per_pixel_; }
  const std::vector<uint8_t>& extradata() const { return extradata_; }
  // Whether the alpha channel reaches the stream.
  bool keeps_alpha() const { return keeps_alpha_; }
  // No packet is larger than this: twice the input frame and 64 KiB for headers.
  size_t max_packet_size() const { return max_packet_size_; }
  // The threads the encoder codes with now, and the ffmpeg tool's options for the same
  // encoding on that many threads, with the slices it opened with (ToolOptions). For a codec
  // that follows the share the file is the tool's on any thread count, so the options hold for
  // the whole file.
  int threads() const { return threads_; }
  std::string tool_options() const;

  // The encoder looks at its share once every this many frames: a change drains the frame
  // threads once and starts new ones, so codecs that come and go at every frame cost that at
  // most once in this many frames.
  static constexpr int kFramesPerShare = 16;

 private:
  VideoEncoder() = default;
  // A codec context opened for the stored settings on `threads` threads, and the importer for
  // it. kUnsupportedSize, kInvalidArgument, kOutOfMemory or kEncodeError as for Open.
  EncoderStatus OpenContext(int threads, CodecContextPtr* context, std::unique_ptr<FrameImport>* import) const;
  // Moves to the share of the moment where the codec allows it (see the header comment).
  EncoderStatus FollowShare();

  const CodecSpec* spec_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool keeps_alpha_ = false;
  int threads_ = 1;
  int slice_threads_ = 1;       // the count the slices are chosen for: threads_ when it opened
  bool follows_share_ = false;  // may reopen on the share of the moment
  int frames_since_share_ = 0;  // frames sent since the share was last looked at
  CodecThreads codec_threads_;  // this encoder's place among the live codecs' threads
  const AVCodec* codec_ = nullptr;
  int format_ = -1;             // AVPixelFormat the frames are coded in
  EncoderConfig config_;
  size_t frame_size_ = 0;
  size_t max_packet_size_ = 0;
  uint32_t fourcc_ = 0;
  int bits_per_pixel_ = 24;
  std::vector<uint8_t> extradata_;
  CodecContextPtr context_;
  CodecContextPtr draining_;  // the context before context_, told its stream ended; null once drained
  std::unique_ptr<FrameImport> import_;
  PacketPtr packet_;
  int64_t last_index_ = -1;  // index of the last frame sent; -1 before the first
  bool ending_ = false;      // SendEndOfStream was called
};

}  // namespace ffmpeg
