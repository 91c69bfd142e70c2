// The stock video codecs: one row per codec the compressor filters offer, with everything that
// differs between them (the libavcodec encoder, the four-character code AVI stores, the pixel
// format frames are converted to with and without alpha, key frame spacing, quality settings).
// The encoder and the compressor filter read these rows and have no per-codec code of their
// own.
//
// Settings, per codec (threads: the encoder's share of the usable cores, see codec_threads.h):
//   FFV1           ffv1, bgra (alpha kept) or bgr0, every frame a key frame; level 3 with
//                  slices chosen from the thread count it opened with (see SliceCount), or
//                  level 1 (one slice) for frames too small for four slices; lossless.
//   HuffYUV        huffyuv, bgra (alpha kept) or rgb24; lossless, intra-only.
//   Ut Video       utvideo, gbrap (alpha kept, ULRA) or gbrp (ULRG); lossless, intra-only.
//   Motion JPEG    mjpeg, yuvj420p, fixed quantiser 3; intra-only, alpha dropped.
//   MPEG-4 Part 2  mpeg4, yuv420p, fixed quantiser 3, a key frame every 12 frames (the GOP
//                  MPEG-4 players and editors are used to), no B-frames, tagged XVID, the tag
//                  players and hardware decoders look for in AVI; alpha dropped.
//   H.264          libx264, yuv420p, preset medium and CRF 23 (x264's own defaults), a key
//                  frame every 250 frames at most (x264's default), no B-frames; even widths
//                  and heights only; alpha dropped.
// No row makes B-frames: AVI stores frames in decode order without presentation times. Stream
// headers travel in band; codecs whose decoders need extradata (FFV1 at level 3, HuffYUV, Ut
// Video) have it, and the compressor puts it in its output format block.
//
// Thread share of the moment (share_at_any_frame): an encoder may close its codec at a frame
// boundary and open it anew with the share of the cores the live codecs leave it now, only
// where that changes no byte of the file. That holds for the rows whose frames are each coded
// alone and whose packets and stream header are the same on any number of threads: HuffYUV, Ut
// Video and Motion JPEG (encoded at 1, 2, 3, 5, 8 and 16 threads, 33x17 to 1920x1080, with and
// without alpha: the same bytes, extradata included), and FFV1 as long as its slice count stays
// the same (4, 16 and 30 slices at level 3 and one at level 1, the same 1 to 16 threads: the
// same bytes). So FFV1's slices are chosen for the count the encoder opened with and kept when
// the count changes: a new count only changes how many of them are coded at once. The
// inter-frame rows keep the share they were opened with: their frames refer to the frames
// before them, so a new context would start a new GOP, and their packets differ with the
// thread count anyway (MPEG-4 Part 2 and H.264 gave other bytes at each of 1, 2, 3, 5, 8 and 16
// threads).
//
// ToolOptions gives the same settings as options of the ffmpeg command-line tool, so a
// benchmark can run the tool with exactly what the encoder uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ffmpeg {

// One setting as the encoder and the ffmpeg tool both name it: av_opt_set on the codec context
// (its private options included), and "-name value" on the tool's command line.
struct CodecOption {
  const char* name;
  const char* value;
};

struct CodecSpec {
  const char* friendly_name;       // the catalogue's name for it
  const char* encoder;             // libavcodec encoder name
  uint32_t fourcc;                 // stored for opaque frames (first character in the low byte)
  uint32_t fourcc_alpha;           // stored when alpha is kept
  int bits_per_pixel;              // biBitCount for opaque frames, unless the encoder says
  int bits_per_pixel_alpha;        // ... with alpha kept
  const char* pixel_format;        // libavutil name of the format opaque frames are coded in
  const char* pixel_format_alpha;  // the same for frames with alpha (equal when alpha is dropped)
  bool keeps_alpha;                // pixel_format_alpha carries the alpha channel
  bool inter_frame;                // frames refer to frames before them
  int gop;                         // at most this many frames from one key frame to the next
  int quantiser;                   // fixed quantiser scale (the tool's -q:v); 0 for none
  int max_time_base_den;           // largest time base denominator the bitstream holds; 0: any
  bool even_size;                  // width and height must be even
  bool slices_from_threads;        // the slice count follows the thread count (SliceCount)
  bool share_at_any_frame;         // may reopen on the share of the moment (see above)
  const CodecOption* options;      // further settings, `option_count` of them
  size_t option_count;
};

// The rows, in catalogue order: FFV1, HuffYUV, Ut Video, Motion JPEG, MPEG-4 Part 2, H.264.
size_t StockCodecCount();
// Row i < StockCodecCount().
const CodecSpec& StockCodec(size_t i);
// The row whose friendly name is exactly `friendly_name`, or null.
const CodecSpec* FindStockCodec(const char* friendly_name);

// Whether this machine's libavcodec has the row's encoder.
bool EncoderAvailable(const CodecSpec& spec);

// The slice count the encoder is given for width x height frames on `threads` threads: for
// FFV1, the smallest of the layouts it accepts (4, 6, 9, 12, 16, 20, 24, 25, 30) with at least
// one slice per thread whose slices are all at least 16 x 16 pixels, or the largest that fits;
// 0 (none set) for frames too small for 4 and for the other codecs.
int SliceCount(const CodecSpec& spec, int width, int height, int threads);

// The row's options for width x height frames on `threads` threads: its own, and for FFV1 the
// level (3 with slices, 1 without).
std::vector<CodecOption> EncoderOptions(const CodecSpec& spec, int width, int height, int threads);

// The ffmpeg tool's output options for the same encoding, e.g. for H.264 without alpha on 8
// threads "-c:v libx264 -pix_fmt yuv420p -preset medium -crf 23 -g 250 -bf 0 -threads 8
// -vtag H264". slice_threads is the count FFV1's slices were chosen for (SliceCount), when it
// is not `threads` (an encoder that took a new share keeps its slices); 0: `threads`.
std::string ToolOptions(const CodecSpec& spec, int width, int height, bool alpha, int threads, int slice_threads = 0);

}  // namespace ffmpeg
