// Leading pictures of H.264 open GOPs, told by the parser's picture order counts.
#include "platform/filters/ffmpeg/decoder/h264_leading_pictures.h"

#include <climits>
#include <new>

#include "platform/filters/ffmpeg/decoder/h264_nal_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ffmpeg {
namespace {

// The parser leaves output_picture_number alone when it finds no slice header to read.
constexpr int kNoOrder = INT_MIN;

}  // namespace

std::unique_ptr<H264LeadingPictures> H264LeadingPictures::Create(const AVCodecParameters* parameters,
                                                                 NalFraming framing) {
  std::unique_ptr<H264LeadingPictures> finder(new (std::nothrow) H264LeadingPictures());
  if (!finder) return nullptr;
  finder->framing_ = framing;
  finder->parser_.reset(av_parser_init(AV_CODEC_ID_H264));
  finder->context_.reset(avcodec_alloc_context3(nullptr));
  if (!finder->parser_ || !finder->context_ || avcodec_parameters_to_context(finder->context_.get(), parameters) < 0)
    return nullptr;
  // Each packet is one whole picture already: the parser reads it at once instead of waiting
  // for the start of the next one.
  finder->parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  return finder;
}

H264LeadingPictures::~H264LeadingPictures() = default;

bool H264LeadingPictures::IsLeading(const uint8_t* data, size_t size, bool key) {
  if (!data || size == 0 || size > INT_MAX) {
    if (key) after_open_key_ = false;
    return false;
  }
  uint8_t* out = nullptr;
  int out_size = 0;
  parser_->output_picture_number = kNoOrder;
  av_parser_parse2(parser_.get(), context_.get(), &out, &out_size, data, static_cast<int>(size), AV_NOPTS_VALUE,
                   AV_NOPTS_VALUE, -1);
  const int order = parser_->output_picture_number;
  if (key) {
    // Pictures after an IDR never refer to or wait for pictures before it: a decoder gives out
    // every one of them. A key packet whose recovery point lies frames later (gradual refresh)
    // is no place to count pictures from at all (IndexedPacket::late_recovery), and its leading
    // pictures come out of a decoder started further back.
    after_open_key_ = order != kNoOrder && !IsIdrH264Packet(data, size, framing_) &&
                      H264RecoveryFrameCount(data, size, framing_) <= 0;
    key_order_ = order;
    return false;
  }
  return after_open_key_ && order != kNoOrder && order < key_order_;
}

}  // namespace ffmpeg
