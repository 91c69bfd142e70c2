// The stock codec rows and the ffmpeg tool's options for each.
#include "platform/filters/ffmpeg/encoder/codec_table.h"

#include <cstring>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/macros.h>
}

namespace ffmpeg {
namespace {

constexpr CodecOption kH264Options[] = {{"preset", "medium"}, {"crf", "23"}};

const CodecSpec kCodecs[] = {
    {"FFV1", "ffv1", MKTAG('F', 'F', 'V', '1'), MKTAG('F', 'F', 'V', '1'), 24, 32, "bgr0", "bgra", true, false, 1, 0,
     0, false, true, true, nullptr, 0},
    {"HuffYUV", "huffyuv", MKTAG('H', 'F', 'Y', 'U'), MKTAG('H', 'F', 'Y', 'U'), 24, 32, "rgb24", "bgra", true, false,
     1, 0, 0, false, false, true, nullptr, 0},
    {"Ut Video", "utvideo", MKTAG('U', 'L', 'R', 'G'), MKTAG('U', 'L', 'R', 'A'), 24, 32, "gbrp", "gbrap", true, false,
     1, 0, 0, false, false, true, nullptr, 0},
    {"Motion JPEG", "mjpeg", MKTAG('M', 'J', 'P', 'G'), MKTAG('M', 'J', 'P', 'G'), 24, 24, "yuvj420p", "yuvj420p",
     false, false, 1, 3, 0, false, false, true, nullptr, 0},
    {"MPEG-4 Part 2", "mpeg4", MKTAG('X', 'V', 'I', 'D'), MKTAG('X', 'V', 'I', 'D'), 24, 24, "yuv420p", "yuv420p",
     false, true, 12, 3, 65535, false, false, false, nullptr, 0},
    {"H.264", "libx264", MKTAG('H', '2', '6', '4'), MKTAG('H', '2', '6', '4'), 24, 24, "yuv420p", "yuv420p", false,
     true, 250, 0, 0, true, false, false, kH264Options, std::size(kH264Options)},
};

// FFV1's slice layouts: rows of slices by columns, with columns from rows to twice rows less
// one, in the order the encoder tries them.
struct SliceLayout {
  int rows;
  int columns;
};
constexpr SliceLayout kSliceLayouts[] = {{2, 2}, {2, 3}, {3, 3}, {3, 4}, {4, 4}, {4, 5}, {4, 6}, {5, 5}, {5, 6}};

// Slices of at least 16 x 16 pixels: FFV1 codes slices of a pixel or two wrongly (a 2x2 frame
// in four slices decodes black). And it refuses slices whose samples, at 9 bits in up to 4
// planes, pass 8 << 24.
constexpr int kMinSliceSide = 16;
bool SliceFits(const SliceLayout& layout, int width, int height) {
  if (layout.columns * kMinSliceSide > width || layout.rows * kMinSliceSide > height) return false;
  const int64_t slice_width = (width + layout.columns - 1) / layout.columns;
  const int64_t slice_height = (height + layout.rows - 1) / layout.rows;
  return slice_width * slice_height * 9 * 4 <= (int64_t{8} << 24);
}

std::string FourCCText(uint32_t fourcc) {
  std::string text;
  for (int i = 0; i < 4; ++i) text += static_cast<char>((fourcc >> (8 * i)) & 0xFF);
  return text;
}

}  // namespace

size_t StockCodecCount() { return std::size(kCodecs); }

const CodecSpec& StockCodec(size_t i) { return kCodecs[i]; }

const CodecSpec* FindStockCodec(const char* friendly_name) {
  if (!friendly_name) return nullptr;
  for (const CodecSpec& spec : kCodecs) {
    if (std::strcmp(spec.friendly_name, friendly_name) == 0) return &spec;
  }
  return nullptr;
}

bool EncoderAvailable(const CodecSpec& spec) { return avcodec_find_encoder_by_name(spec.encoder) != nullptr; }

int SliceCount(const CodecSpec& spec, int width, int height, int threads) {
  if (!spec.slices_from_threads) return 0;
  int largest = 0;
  for (const SliceLayout& layout : kSliceLayouts) {
    if (!SliceFits(layout, width, height)) continue;
    const int slices = layout.rows * layout.columns;
    if (slices >= threads) return slices;
    largest = slices;
  }
  return largest;
}

std::vector<CodecOption> EncoderOptions(const CodecSpec& spec, int width, int height, int threads) {
  std::vector<CodecOption> options(spec.options, spec.options + spec.option_count);
  if (spec.slices_from_threads) {
    const int slices = SliceCount(spec, width, height, threads);
    options.push_back(CodecOption{"level", slices > 0 ? "3" : "1"});
  }
  return options;
}

std::string ToolOptions(const CodecSpec& spec, int width, int height, bool alpha, int threads, int slice_threads) {
  if (slice_threads <= 0) slice_threads = threads;
  const bool with_alpha = alpha && spec.keeps_alpha;
  std::string options = std::string("-c:v ") + spec.encoder + " -pix_fmt " +
                        (with_alpha ? spec.pixel_format_alpha : spec.pixel_format);
  for (const CodecOption& option : EncoderOptions(spec, width, height, slice_threads)) {
    options += std::string(" -") + option.name + " " + option.value;
  }
  if (spec.quantiser > 0) options += " -q:v " + std::to_string(spec.quantiser);
  options += " -g " + std::to_string(spec.gop) + " -bf 0";
  const int slices = SliceCount(spec, width, height, slice_threads);
  if (slices > 0) options += " -slices " + std::to_string(slices);
  options += " -threads " + std::to_string(threads);
  options += " -vtag " + FourCCText(with_alpha ? spec.fourcc_alpha : spec.fourcc);
  return options;
}

}  // namespace ffmpeg
