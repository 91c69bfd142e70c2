// The encoder of one stock compressor on its own, for the writer benchmark: in a process of
// its own, the encoder (its conversion of the 32-bit frames included) codes the benchmark's
// frames from one reused buffer, with no graph, no multiplexer and no file around it. Prints
// one line: what the encoder added to the process's peak resident size, in KiB (the encoder's
// own memory, against which the writer's is judged), and the frames it coded a second.
//
//   writer_encoder_memory NAME WIDTH HEIGHT FRAME_DURATION FRAMES RAW_FILE
//
// RAW_FILE holds at least FRAMES frames of WIDTH x HEIGHT B,G,R,A bytes, top row first;
// FRAME_DURATION is in 100 ns units.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/filters/ffmpeg/encoder/codec_table.h"
#include "platform/filters/ffmpeg/encoder/encoder_status.h"
#include "platform/filters/ffmpeg/encoder/video_encoder.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
long StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size(), field) == 0) return std::atol(line.c_str() + field.size());
  }
  return -1;
}

// Sets the peak resident size back to the current one.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

// Receives every packet the encoder has ready; false on an encoder failure.
bool Drain(ffmpeg::VideoEncoder& encoder, bool to_end) {
  for (;;) {
    ffmpeg::EncodedPacket packet;
    const ffmpeg::EncoderStatus status = encoder.ReceivePacket(&packet);
    if (status == ffmpeg::EncoderStatus::kOk) continue;
    if (status == ffmpeg::EncoderStatus::kEndOfStream) return true;
    if (status == ffmpeg::EncoderStatus::kAgain) return !to_end;
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s NAME WIDTH HEIGHT FRAME_DURATION FRAMES RAW_FILE\n", argv[0]);
    return 2;
  }
  const ffmpeg::CodecSpec* spec = ffmpeg::FindStockCodec(argv[1]);
  ffmpeg::EncoderConfig config;
  config.width = std::atoi(argv[2]);
  config.height = std::atoi(argv[3]);
  config.frame_duration = std::atoll(argv[4]);
  const int frames = std::atoi(argv[5]);
  if (!spec || config.width <= 0 || config.height <= 0 || config.frame_duration <= 0 || frames <= 0) {
    std::fprintf(stderr, "%s: no stock compressor named %s, or a number not above 0\n", argv[0], argv[1]);
    return 2;
  }
  std::unique_ptr<std::FILE, FileCloser> raw(std::fopen(argv[6], "rb"));
  if (!raw) {
    std::perror(argv[6]);
    return 1;
  }
  // Large blocks come from the heap, as in a process that has run a while: glibc raises its
  // mapping threshold to the size of each large mapped block freed, up to 32 MiB, and the JVM
  // and the ffmpeg tool have freed such blocks long before they encode. Left at its start
  // value, every packet buffer of a large frame is mapped and unmapped again, and the encoder
  // runs at half its speed.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // The caller's frame buffer exists, touched, before the peak is reset: it is not the encoder's.
  std::vector<uint8_t> frame(size_t{4} * config.width * config.height, 0);
  if (!ResetPeak()) {
    std::fprintf(stderr, "%s: cannot reset the peak resident size\n", argv[0]);
    return 1;
  }
  const long baseline_kb = StatusKb("VmRSS:");

  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<ffmpeg::VideoEncoder> encoder;
  if (ffmpeg::VideoEncoder::Open(*spec, config, &encoder) != ffmpeg::EncoderStatus::kOk) {
    std::fprintf(stderr, "%s: the %s encoder does not open\n", argv[0], argv[1]);
    return 1;
  }
  for (int n = 0; n < frames; ++n) {
    if (std::fread(frame.data(), 1, frame.size(), raw.get()) != frame.size()) {
      std::fprintf(stderr, "%s: %s holds fewer than %d frames\n", argv[0], argv[6], frames);
      return 1;
    }
    if (encoder->SendFrame(frame.data(), frame.size(), n) != ffmpeg::EncoderStatus::kOk ||
        !Drain(*encoder, false)) {
      std::fprintf(stderr, "%s: encoding frame %d failed\n", argv[0], n);
      return 1;
    }
  }
  if (encoder->SendEndOfStream() != ffmpeg::EncoderStatus::kOk || !Drain(*encoder, true)) {
    std::fprintf(stderr, "%s: draining the encoder failed\n", argv[0]);
    return 1;
  }
  encoder.reset();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld %.2f\n", StatusKb("VmHWM:") - baseline_kb, frames / seconds);
  return 0;
}
