// Prints, for the writer benchmark, the ffmpeg tool's output options that encode exactly as
// each stock compressor does for frames of a given size: one line per compressor whose encoder
// this machine's libavcodec has, in catalogue order, the friendly name, a tab, the options.
//
//   writer_tool_options WIDTH HEIGHT ALPHA    (ALPHA: 1 keeps alpha where the codec can, 0 not)
#include <cstdio>
#include <cstdlib>

#include "platform/filters/ffmpeg/encoder/codec_table.h"
#include "platform/filters/ffmpeg/codec_threads.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT ALPHA\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const bool alpha = std::atoi(argv[3]) != 0;
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "%s: the frame size must be positive\n", argv[0]);
    return 2;
  }
  const int threads = ffmpeg::ThreadShare(ffmpeg::ProcessCores(), 1);
  for (size_t i = 0; i < ffmpeg::StockCodecCount(); ++i) {
    const ffmpeg::CodecSpec& spec = ffmpeg::StockCodec(i);
    if (!ffmpeg::EncoderAvailable(spec)) continue;
    std::printf("%s\t%s\n", spec.friendly_name,
                ffmpeg::ToolOptions(spec, width, height, alpha, threads).c_str());
  }
  return 0;
}
