// Where a grab's time goes: hosts a Java virtual machine with the reader's natives registered to
// this program's own copy of the library, opens one movie with nativeInit, grabs every frame in
// order and then the given frames at random through nativeGrabPixels (the same JNI sequence a
// Java caller's grab runs), with the library's stage timing installed, and prints the time per
// grab of each stage on the calling thread and on the streaming threads, beside the whole grab.
// Before the reader opens, the file source's decoder alone (no graph, no copies) decodes the same
// frames in the same order, so what the graph adds to a grab shows beside it.
//
//   reader_stages <varnesk2.jar> <movie> <frames> <random frame,frame,...>
//
// Beside the means, the median and the slowest percent of the whole grab and of the wait for
// completion tell a streaming thread that keeps up (the wait is the transform's copy and a
// wake-up, grab after grab) from one that stalls the caller now and then.
//
// Each measurement runs twice and reports the second pass, so the first opens the caches. Lines
// printed, one per figure, for ReaderBench to read:
//   decoder <in-order|random> <ms per frame>
//   grab <in-order|random> <ms per grab>
//   stage <in-order|random> <calling|streaming> <ms per grab> <name>
//   spread <in-order|random> <ms> <name>
#include <jni.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "binding/native_methods.h"
#include "bench/host/hosted_reader_jvm.h"
#include "platform/base/stage_times.h"
#include "platform/filters/ffmpeg/decoder/movie_decoder.h"

namespace {

using stage_times::Stage;
using bench_host::kCallingStages;
using bench_host::kStreamingStages;

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The value that the fraction `at` of the times does not exceed (nearest rank); times not empty.
double Percentile(std::vector<double> times, double at) {
  std::sort(times.begin(), times.end());
  const size_t rank = static_cast<size_t>(at * static_cast<double>(times.size() - 1) + 0.5);
  return times[std::min(rank, times.size() - 1)];
}

// Grabs the frames twice and prints the second pass. False when a grab fails.
bool Measure(JNIEnv* env, jobject reader, jintArray pixels, const std::vector<int>& frames, const char* mode) {
  stage_times::StageTotals totals;
  for (int pass = 0; pass < 2; ++pass) {
    stage_times::Install(nullptr);
    totals.Clear();
    stage_times::Install(&totals);
    std::vector<double> grabs, waits;
    const auto start = std::chrono::steady_clock::now();
    for (int frame : frames) {
      const int64_t waited = totals.Nanoseconds(Stage::kWait);
      const auto grabbed = std::chrono::steady_clock::now();
      const jint hr = Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels(env, reader, frame, pixels);
      if (hr < 0) {
        std::fprintf(stderr, "grab of frame %d failed: 0x%08x\n", frame, static_cast<unsigned>(hr));
        stage_times::Install(nullptr);
        return false;
      }
      grabs.push_back(Milliseconds(std::chrono::steady_clock::now() - grabbed));
      waits.push_back((totals.Nanoseconds(Stage::kWait) - waited) / 1e6);
    }
    const double wall = Milliseconds(std::chrono::steady_clock::now() - start);
    stage_times::Install(nullptr);
    if (pass == 0) continue;
    const double count = static_cast<double>(frames.size());
    std::printf("grab %s %.3f\n", mode, wall / count);
    for (Stage stage : kCallingStages) {
      std::printf("stage %s calling %.3f %s\n", mode, totals.Nanoseconds(stage) / 1e6 / count,
                  stage_times::StageName(stage));
    }
    for (Stage stage : kStreamingStages) {
      std::printf("stage %s streaming %.3f %s\n", mode, totals.Nanoseconds(stage) / 1e6 / count,
                  stage_times::StageName(stage));
    }
    std::printf("spread %s %.3f whole grab, median\n", mode, Percentile(grabs, 0.5));
    std::printf("spread %s %.3f whole grab, 99th percentile\n", mode, Percentile(grabs, 0.99));
    std::printf("spread %s %.3f wait, median\n", mode, Percentile(waits, 0.5));
    std::printf("spread %s %.3f wait, 99th percentile\n", mode, Percentile(waits, 0.99));
  }
  return true;
}

// The decoder alone on the same frames, in the reader's order: one decoder, every frame in order
// twice, then the random frames twice, the second pass of each printed. False when it fails.
bool MeasureDecoder(const std::string& movie, const std::vector<int>& inOrder, const std::vector<int>& random) {
  std::unique_ptr<ffmpeg::MovieDecoder> decoder;
  if (ffmpeg::MovieDecoder::Open(movie, &decoder) != ffmpeg::DecoderStatus::kOk) return false;
  std::vector<uint8_t> frame(decoder->frame_size());
  for (const auto& [frames, mode] : {std::pair{&inOrder, "in-order"}, std::pair{&random, "random"}}) {
    for (int pass = 0; pass < 2; ++pass) {
      const auto start = std::chrono::steady_clock::now();
      for (int n : *frames) {
        if (decoder->DecodeFrame(n, frame.data(), frame.size()) != ffmpeg::DecoderStatus::kOk) return false;
      }
      const double wall = Milliseconds(std::chrono::steady_clock::now() - start);
      if (pass == 1) std::printf("decoder %s %.3f\n", mode, wall / static_cast<double>(frames->size()));
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: reader_stages <varnesk2.jar> <movie> <frames> <frame,frame,...>\n");
    return 2;
  }
  const int count = std::atoi(argv[3]);
  std::vector<int> inOrder;
  for (int n = 0; n < count; ++n) inOrder.push_back(n);
  std::vector<int> random;
  std::stringstream picks(argv[4]);
  for (std::string pick; std::getline(picks, pick, ',');) random.push_back(std::atoi(pick.c_str()));

  if (!MeasureDecoder(argv[2], inOrder, random)) {
    std::fprintf(stderr, "the decoder alone cannot read %s\n", argv[2]);
    return 1;
  }
  JNIEnv* env = nullptr;
  if (bench_host::StartReaderJvm(argv[1], "1g", &env) == nullptr) return 1;
  jclass clazz = env->FindClass("dolvek/varnesk2/filters/DSSampleGrabber");
  jobject reader = env->NewObject(clazz, env->GetMethodID(clazz, "<init>", "()V"));
  jstring path = env->NewStringUTF(argv[2]);
  const jint opened = Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit(env, reader, path, JNI_FALSE);
  if (opened != 0) {
    std::fprintf(stderr, "nativeInit failed: 0x%08x\n", static_cast<unsigned>(opened));
    Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(env, reader);
    return 1;
  }
  const jint width = env->GetIntField(reader, env->GetFieldID(clazz, "_width", "I"));
  const jint height = env->GetIntField(reader, env->GetFieldID(clazz, "_height", "I"));
  jintArray pixels = env->NewIntArray(width * (height < 0 ? -height : height));
  const bool ok = Measure(env, reader, pixels, inOrder, "in-order") && Measure(env, reader, pixels, random, "random");
  Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(env, reader);
  return ok ? 0 : 1;
}
