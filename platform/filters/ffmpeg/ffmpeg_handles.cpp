// Deleters of the owning FFmpeg handles.
#include "platform/filters/ffmpeg/ffmpeg_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace ffmpeg {

// Each deleter passes its object to the FFmpeg function that releases it; unique_ptr calls it only
// for a non-null pointer. Functions taking an address also null the pointer, here just the
// by-value parameter.
void FormatContextDeleter::operator()(AVFormatContext* context) const { avformat_close_input(&context); }
void CodecContextDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
// Drops the frame's buffer references first; buffers referenced elsewhere live on.
void FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void ParserDeleter::operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
void SwsContextDeleter::operator()(SwsContext* context) const { sws_freeContext(context); }

}  // namespace ffmpeg
