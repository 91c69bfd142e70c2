// Choosing a stream's decoder: the codec's default, or libvpx for VP8 and VP9 with alpha.
#include "platform/filters/ffmpeg/decoder/decoder_choice.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
}

namespace ffmpeg {
namespace {

// The libvpx decoder for a VP8 or VP9 stream whose track says it has alpha, else null.
const AVCodec* SideAlphaDecoder(const AVStream* stream) {
  const AVCodecID id = stream->codecpar->codec_id;
  if (id != AV_CODEC_ID_VP8 && id != AV_CODEC_ID_VP9) return nullptr;
  const AVDictionaryEntry* mode = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
  if (!mode || std::strcmp(mode->value, "1") != 0) return nullptr;
  return avcodec_find_decoder_by_name(id == AV_CODEC_ID_VP8 ? "libvpx" : "libvpx-vp9");
}

}  // namespace

const AVCodec* DecoderFor(const AVStream* stream) {
  const AVCodec* side_alpha = SideAlphaDecoder(stream);
  return side_alpha ? side_alpha : avcodec_find_decoder(stream->codecpar->codec_id);
}

bool PicturesHaveAlpha(const AVStream* stream) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(stream->codecpar->format));
  return (desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) || SideAlphaDecoder(stream) != nullptr;
}

}  // namespace ffmpeg
