// Owning handles for the FFmpeg objects the movie decoder holds: one std::unique_ptr alias per
// AV* type, each with a deleter that calls the matching FFmpeg free function. Headers that only
// pass these around include this file instead of the FFmpeg headers.
#pragma once

#include <memory>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace ffmpeg {

struct FormatContextDeleter {
  void operator()(AVFormatContext* context) const;  // avformat_close_input
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const;  // avcodec_free_context
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const;  // av_frame_free
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const;  // av_packet_free
};
struct ParserDeleter {
  void operator()(AVCodecParserContext* parser) const;  // av_parser_close
};
struct SwsContextDeleter {
  void operator()(SwsContext* context) const;  // sws_freeContext
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

}  // namespace ffmpeg
