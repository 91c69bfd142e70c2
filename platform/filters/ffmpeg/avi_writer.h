// AviWriter: one AVI file with one video stream, made by libavformat's AVI muxer and written
// through custom I/O into a byte sink, which is told where each run of bytes goes in the file.
//
// The stream's time base is {frame duration, 10,000,000} reduced, so the file's rate is
// exactly 10,000,000 / duration frames per second, and each packet's timestamp is its frame
// number. Frames are either
//   - raw 32-bit BGRA (fourcc 0): stored as libavformat's raw video with codec tag 0, rows
//     top-down (a negative height in the bitmap header) or, for bottom-up input, bottom-up as
//     they come (a positive height); every frame is a key frame; or
//   - compressed, one packet per frame: the codec is the one libavformat's RIFF tables name
//     for the four-character code, which is also the stream's codec tag; the codec's
//     extradata goes into the stream format.
// Past 1 GiB the muxer goes on in OpenDML pieces ('AVIX' lists of at most 1 GiB each, with
// standard indexes and the extended header's total frame count); the super index space is
// reserved in the header for kSuperIndexEntries pieces (about 1 TiB).
//
// Lifecycle: Create writes the header; WriteFrame any number of times; Finish writes the
// index and trailer, after which the file is complete and nothing more goes in. An AviWriter
// destroyed without Finish leaves the sink with an unfinished file (no trailer is written on
// destruction: the sink may be gone or failing by then). Once the sink has refused bytes,
// every later call answers kWriteFailed.
//
// Threads: not thread-safe; one thread at a time calls it. The sink is called on the calling
// thread, from inside Create, WriteFrame and Finish only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/filters/ffmpeg/avi_writer_status.h"
#include "platform/filters/ffmpeg/ffmpeg_handles.h"
#include "platform/filters/ffmpeg/muxer_handles.h"

struct AVStream;

namespace ffmpeg {

// Where the file's bytes go. Write puts size bytes at offset (the file grows as needed); it
// answers false when they could not be written, and the writer then fails. The sink outlives
// the writer; the writer does not own it.
class AviByteSink {
 public:
  virtual bool Write(int64_t offset, const uint8_t* data, size_t size) = 0;

 protected:
  ~AviByteSink() = default;
};

struct AviVideoFormat {
  int width = 0;                 // > 0
  int height = 0;                // > 0
  int64_t frame_duration = 0;    // 100 ns units, > 0
  uint32_t fourcc = 0;           // 0: raw 32-bit BGRA frames of width x height
  int bits_per_pixel = 32;       // what the bitmap header records (raw: 32)
  bool bottom_up = false;        // raw only: the frames' first row is the bottom one
  std::vector<uint8_t> extradata;  // compressed only: the codec's setup bytes, or none
};

class AviWriter {
 public:
  // OpenDML pieces the reserved super index describes: each holds up to 1 GiB.
  static constexpr int kSuperIndexEntries = 1024;

  // Whether libavformat's RIFF tables name a video codec for the four-character code.
  static bool KnowsFourCC(uint32_t fourcc);

  // Checks the format and writes the file's header into sink. kOk with *writer set, or the
  // reason (kInvalidFormat, kUnknownCodec, kWriteFailed, kOutOfMemory, kMuxerError) and null.
  static AviWriterStatus Create(const AviVideoFormat& format, AviByteSink* sink, std::unique_ptr<AviWriter>* writer);

  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Adds one frame: size bytes at data (the caller keeps them; raw frames must be exactly
  // frame_bytes() long, kInvalidFormat otherwise). frame_number is the frame's place in time;
  // one not after the last frame written becomes the next one instead, so the order of the
  // file is the order of the calls; a gap is filled by the muxer with empty (repeat) frames.
  // key marks a key frame (raw frames always are).
  AviWriterStatus WriteFrame(const uint8_t* data, size_t size, int64_t frame_number, bool key);
  // Writes the index and the trailer. kFinished when called again.
  AviWriterStatus Finish();

  // Bytes of one raw frame (4 x width x height); 0 for compressed formats.
  size_t frame_bytes() const { return frame_bytes_; }
  // Frames passed to WriteFrame that went in (fill frames not counted).
  int64_t frames_written() const { return frames_written_; }

 private:
  AviWriter(AviByteSink* sink, size_t frame_bytes);

  // libavformat's I/O callbacks; opaque is the writer.
  static int WritePacket(void* opaque, uint8_t* buffer, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  AviWriterStatus SetUp(const AviVideoFormat& format);
  // The outcome of a muxer call that answered ret: the sink's refusal comes first.
  AviWriterStatus Outcome(int ret);

  AviByteSink* const sink_;
  const size_t frame_bytes_;
  int64_t position_ = 0;    // where the muxer's next bytes go
  int64_t size_ = 0;        // the end of the furthest bytes written
  bool sink_failed_ = false;
  bool failed_ = false;     // a call failed; the file cannot be finished
  bool finished_ = false;
  int64_t next_number_ = 0;  // the least frame number the next frame may have
  int64_t frames_written_ = 0;
  int time_base_num_ = 1;  // the stream's time base as set up (the muxer may say another)
  int time_base_den_ = 1;
  AVStream* stream_ = nullptr;  // owned by format_
  // Declared in this order so that the format context goes before the I/O context it writes to.
  IoContextPtr io_;
  OutputFormatContextPtr format_;
  PacketPtr packet_;
};

}  // namespace ffmpeg
