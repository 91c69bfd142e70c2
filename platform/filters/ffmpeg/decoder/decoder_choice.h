// Which libavcodec decoder reads a stream, and whether its pictures carry alpha.
//
// Most streams get the codec's default decoder. VP8 and VP9 in WebM or Matroska may carry an
// alpha plane beside the picture, as block additions the track announces with its alpha mode;
// libavcodec's own VP8 and VP9 decoders drop it, while its libvpx decoders decode it and give
// out pictures with alpha. Such a stream gets the libvpx decoder when the library has it.
// Pure functions of the stream; any thread.
#pragma once

struct AVCodec;
struct AVStream;

namespace ffmpeg {

// The decoder for the stream, or null when libavcodec has none for its codec.
const AVCodec* DecoderFor(const AVStream* stream);

// Whether the pictures DecoderFor's decoder gives out for the stream carry alpha: the pixel
// format the stream declares has it, or the decoder is the one that keeps a side alpha plane.
bool PicturesHaveAlpha(const AVStream* stream);

}  // namespace ffmpeg
