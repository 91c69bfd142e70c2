// libFuzzer target: a movie from the fuzzer's bytes, opened by the movie decoder from memory and
// read in two orders that must agree.
//
// The bytes become an in-memory file (memfd), opened by its /proc/self/fd path, so the decoder
// reads them through the same file protocol and checks as a movie on disk. Every frame asked
// for is decoded first in ascending order, then by a second decoder in descending order; a
// frame both answer with kOk must have the same pixels in both, else the target aborts.
//
// Caps keep each input cheap: inputs past kMaxInputBytes are passed over, movies whose frames
// are larger than kMaxFramePixels are opened but not decoded, and at most kMaxFrames frames of
// each are read. One decoding thread, so an input behaves the same on every run.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/filters/ffmpeg/decoder/movie_decoder.h"

namespace {

constexpr size_t kMaxInputBytes = size_t{1} << 20;
constexpr int64_t kMaxFramePixels = int64_t{640} * 480;
constexpr int64_t kMaxFrames = 12;

// An anonymous in-memory file holding the bytes; closed with the object.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz-movie", MFD_CLOEXEC)) {
    size_t written = 0;
    while (fd_ >= 0 && written < size) {
      const ssize_t n = write(fd_, data + written, size - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    ok_ = fd_ >= 0 && written == size;
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool ok() const { return ok_; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  const int fd_;
  bool ok_ = false;
};

std::unique_ptr<ffmpeg::MovieDecoder> OpenOneThread(const std::string& path) {
  ffmpeg::DecoderOptions options;
  options.threads = 1;
  std::unique_ptr<ffmpeg::MovieDecoder> decoder;
  if (ffmpeg::MovieDecoder::Open(path, &decoder, options) != ffmpeg::DecoderStatus::kOk) return nullptr;
  return decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInputBytes) return 0;
  MemoryFile file(data, size);
  if (!file.ok()) return 0;
  std::unique_ptr<ffmpeg::MovieDecoder> ascending = OpenOneThread(file.path());
  if (!ascending) return 0;
  if (int64_t{ascending->width()} * ascending->height() > kMaxFramePixels) return 0;
  const int64_t frames = std::min(ascending->frame_count(), kMaxFrames);
  const size_t frame_size = ascending->frame_size();

  std::vector<std::vector<uint8_t>> first(static_cast<size_t>(frames));
  for (int64_t n = 0; n < frames; ++n) {
    std::vector<uint8_t> frame(frame_size);
    if (ascending->DecodeFrame(n, frame.data(), frame.size()) == ffmpeg::DecoderStatus::kOk)
      first[static_cast<size_t>(n)] = std::move(frame);
  }
  ascending.reset();

  std::unique_ptr<ffmpeg::MovieDecoder> descending = OpenOneThread(file.path());
  if (!descending) return 0;
  std::vector<uint8_t> frame(frame_size);
  for (int64_t n = frames - 1; n >= 0; --n) {
    if (descending->DecodeFrame(n, frame.data(), frame.size()) != ffmpeg::DecoderStatus::kOk) continue;
    const std::vector<uint8_t>& other = first[static_cast<size_t>(n)];
    if (!other.empty() && std::memcmp(other.data(), frame.data(), frame_size) != 0) {
      std::fprintf(stderr, "frame %lld differs between ascending and descending reads\n", static_cast<long long>(n));
      std::abort();
    }
  }
  return 0;
}
