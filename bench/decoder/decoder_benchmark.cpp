// The movie decoder alone, without the graph around it: opening, decoding every frame in order
// and decoding 50 fixed pseudo-random frames, on generated 1080p H.264 (one key frame per 250
// and per 25 frames) and 640x480, on MPEG-2 at 1080p in a transport stream (with open GOPs, and
// with closed ones) and at 720x576 interlaced in a program stream, and on 1080p Motion JPEG in
// AVI (each packet of which the decoder reads through for its tables before it is decoded),
// and on VP8 in WebM at 640x480 and 1080p, beside the ffmpeg tool's own decode of the same
// movies. The movies are made once in the folder given as the first argument and reused by
// later runs.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/filters/ffmpeg/decoder/movie_decoder.h"

namespace {

struct BenchMovie {
  const char* name;
  int width;
  int height;
  int key_interval;
  int frames;
  const char* file;     // the movie's file name after "decoder-" (its extension names the container)
  const char* options;  // the encoder and its options, and the container where the name does not tell
  std::string path;
};

constexpr const char* kH264 = "-c:v libx264 -preset fast -crf 20 -bf 3 -pix_fmt yuv420p";
constexpr const char* kMpeg2 = "-c:v mpeg2video -q:v 4 -bf 2 -pix_fmt yuv420p";
constexpr const char* kMpeg2Interlaced =
    "-c:v mpeg2video -q:v 4 -bf 2 -pix_fmt yuv420p -flags +ildct+ilme -top 1 -f vob";
// Closed GOPs, which the decoder goes into drained and flushed when it reads on into them (the
// encoder makes them only without scene-change detection).
constexpr const char* kMpeg2ClosedGops =
    "-c:v mpeg2video -q:v 4 -bf 2 -pix_fmt yuv420p -flags +cgop -sc_threshold 1000000000";

// Light VP8, whose decode is quick enough that any per-picture work of the reader's own shows.
constexpr const char* kVp8 = "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 2M -pix_fmt yuv420p";

std::vector<BenchMovie>& Movies() {
  static std::vector<BenchMovie> movies = {
      {"1080p-key250", 1920, 1080, 250, 300, "h264-1080p-key250.mp4", kH264, ""},
      {"1080p-key25", 1920, 1080, 25, 300, "h264-1080p-key25.mp4", kH264, ""},
      {"640x480-key250", 640, 480, 250, 500, "h264-640x480-key250.mp4", kH264, ""},
      {"mpeg2-1080p-key15", 1920, 1080, 15, 300, "mpeg2-1080p-key15.ts", kMpeg2, ""},
      {"mpeg2-576i-key12", 720, 576, 12, 500, "mpeg2-576i-key12.mpg", kMpeg2Interlaced, ""},
      {"mjpeg-1080p", 1920, 1080, 1, 300, "mjpeg-1080p.avi", "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p", ""},
      {"mpeg2-1080p-closed15", 1920, 1080, 15, 300, "mpeg2-1080p-closed15.ts", kMpeg2ClosedGops, ""},
      {"vp8-640x480-key250", 640, 480, 250, 500, "vp8-640x480-key250.webm", kVp8, ""},
      {"vp8-1080p-key50", 1920, 1080, 50, 300, "vp8-1080p-key50.webm", kVp8, ""},
  };
  return movies;
}

bool MakeMovie(BenchMovie* movie, const std::string& dir) {
  movie->path = dir + "/decoder-" + movie->file;
  struct stat info;
  if (stat(movie->path.c_str(), &info) == 0 && info.st_size > 0) return true;
  const std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(movie->width) + "x" +
      std::to_string(movie->height) + ":rate=25,trim=end_frame=" + std::to_string(movie->frames) +
      ",noise=alls=10:allf=t -g " + std::to_string(movie->key_interval) + " -keyint_min " +
      std::to_string(movie->key_interval) + " -sc_threshold 0 " + movie->options + " '" + movie->path + "'";
  std::printf("making %s ...\n", movie->path.c_str());
  std::fflush(stdout);
  return std::system(cmd.c_str()) == 0;
}

// A failed open marks the run as skipped with the status name; callers then test the returned
// pointer and stop.
std::unique_ptr<ffmpeg::MovieDecoder> OpenMovie(const BenchMovie& movie, benchmark::State& state) {
  std::unique_ptr<ffmpeg::MovieDecoder> decoder;
  const ffmpeg::DecoderStatus status = ffmpeg::MovieDecoder::Open(movie.path, &decoder);
  if (status != ffmpeg::DecoderStatus::kOk) state.SkipWithError(ffmpeg::DecoderStatusName(status));
  return decoder;
}

// The decoder is destroyed at the end of each iteration, so the time covers closing as well as
// opening.
void BM_Open(benchmark::State& state, const BenchMovie* movie) {
  for (auto _ : state) {
    std::unique_ptr<ffmpeg::MovieDecoder> decoder = OpenMovie(*movie, state);
    // SkipWithError does not leave the loop by itself.
    if (!decoder) break;
    benchmark::DoNotOptimize(decoder->frame_count());
  }
}

// One iteration is a full pass over the movie. Opening and the buffer allocation stay outside the
// timed loop; the second pass reuses the same decoder, so its jump from the last frame back to
// frame 0 is timed too.
void BM_InOrder(benchmark::State& state, const BenchMovie* movie) {
  std::unique_ptr<ffmpeg::MovieDecoder> decoder = OpenMovie(*movie, state);
  if (!decoder) return;
  std::vector<uint8_t> frame(decoder->frame_size());
  int64_t frames = 0;
  for (auto _ : state) {
    for (int64_t n = 0; n < decoder->frame_count(); ++n) {
      if (decoder->DecodeFrame(n, frame.data(), frame.size()) != ffmpeg::DecoderStatus::kOk) {
        state.SkipWithError("decode failed");
        return;
      }
    }
    frames += decoder->frame_count();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_Random(benchmark::State& state, const BenchMovie* movie) {
  std::unique_ptr<ffmpeg::MovieDecoder> decoder = OpenMovie(*movie, state);
  if (!decoder) return;
  std::vector<uint8_t> frame(decoder->frame_size());
  // The seed is fixed and the standard defines mt19937's output exactly, so a given frame count
  // yields the same targets in every run, and results stay comparable. Targets may repeat.
  std::mt19937 pick(20261222);
  std::vector<int64_t> targets;
  for (int i = 0; i < 50; ++i) targets.push_back(static_cast<int64_t>(pick() % decoder->frame_count()));
  int64_t grabs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int64_t n : targets) {
      if (decoder->DecodeFrame(n, frame.data(), frame.size()) != ffmpeg::DecoderStatus::kOk) {
        state.SkipWithError("decode failed");
        return;
      }
    }
    grabs += static_cast<int64_t>(targets.size());
  }
  // Real time per grab in milliseconds (a rate counter would print seconds).
  const double elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Two iterations of 50 targets make 100 grabs, so 500 ms elapsed reports 5. The test covers a
  // run whose loop never executed.
  state.counters["ms_per_grab"] = grabs > 0 ? elapsed_ms / static_cast<double>(grabs) : 0.0;
}

// The anchor, in the same run: the ffmpeg tool decoding the whole movie to BGRA and throwing
// it away (its own speed, with its default threading).
void BM_FfmpegTool(benchmark::State& state, const BenchMovie* movie) {
  // Each iteration starts a new process, so its start-up and the opening of the movie count in
  // this time, unlike in BM_InOrder.
  const std::string cmd =
      "ffmpeg -nostdin -v error -i '" + movie->path + "' -map 0:v:0 -pix_fmt bgra -f null - ";
  int64_t frames = 0;
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    frames += movie->frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "bench-movies";
  // A first argument starting with '-' is taken as a benchmark flag, and the default folder is
  // kept.
  if (argc > 1 && argv[1][0] != '-') {
    dir = argv[1];
    // Removes the folder so that the library sees only its own flags: {prog, movies, --flag}
    // becomes {prog, --flag} with argc 2.
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  std::system(("mkdir -p '" + dir + "'").c_str());
  for (BenchMovie& movie : Movies()) {
    if (!MakeMovie(&movie, dir)) {
      std::fprintf(stderr, "could not make %s\n", movie.path.c_str());
      return 1;
    }
  }
  // The loop variable is a reference, so &movie is the address of the element in the static vector
  // and remains valid while the benchmarks run. Passes over a whole movie are fixed at two
  // iterations; Open leaves the count to the library.
  for (const BenchMovie& movie : Movies()) {
    benchmark::RegisterBenchmark((std::string("Open/") + movie.name).c_str(), BM_Open, &movie)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("InOrder/") + movie.name).c_str(), BM_InOrder, &movie)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("Random50/") + movie.name).c_str(), BM_Random, &movie)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("FfmpegToolInOrder/") + movie.name).c_str(), BM_FfmpegTool, &movie)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
