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
  // The threads the encoder was opened with, and the ffmpeg tool's options for the same
  // encoding (ToolOptions).
  int threads() const { return threads_; }
  std::string tool_options() const;

 private:
  VideoEncoder() = default;

  const CodecSpec* spec_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool keeps_alpha_ = false;
  int threads_ = 1;
  CodecThreads codec_threads_;  // this encoder's place among the live codecs' threads
  size_t frame_size_ = 0;
  size_t max_packet_size_ = 0;
  uint32_t fourcc_ = 0;
  int bits_per_pixel_ = 24;
  std::vector<uint8_t> extradata_;
  CodecContextPtr context_;
  std::unique_ptr<FrameImport> import_;
  PacketPtr packet_;
  int64_t last_index_ = -1;  // index of the last frame sent; -1 before the first
  bool ending_ = false;      // SendEndOfStream was called
};

}  // namespace ffmpeg
