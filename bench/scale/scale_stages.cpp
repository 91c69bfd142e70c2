// Where the CPU time of a frame goes with N readers at once: hosts a Java virtual machine with
// the reader's natives registered to this program's own copy of the library, starts one thread
// per movie given, and has each open its movie with nativeInit and grab every frame in order
// through nativeGrabPixels (the JNI sequence of a Java caller's grab), all at once, with the
// library's stage timing installed. Then the same number of threads each copy a frame-sized
// block of their own, to show what one full-frame copy costs when that many threads copy at once;
// and before that the movie decoder alone on the same movies, as many at once, for the CPU time a
// frame takes with no graph and no copies.
//
//   scale_stages <varnesk2.jar> <frames> <movie> [<movie>...]
//
// Each reader's first fifth of the frames is not measured; once all readers are past it, they
// read on in order and the rest is. Figures are per frame of that rest, over all readers. The
// calling threads (the grabbing ones) time themselves with RUSAGE_THREAD; the whole process with
// RUSAGE_SELF, so what the streaming, decoding and copy-helper threads took (and the JVM's own
// threads, which have next to nothing to do here) is the difference. Readers release and
// decoders close only after the process has been read. Lines printed, one per figure, for
// StageBreakdown to read:
//   figure <name> <value>               (the names printed by main)
//   stage <calling|streaming> <ms per frame> <stage name>
//   copy <plain|streamed> <ms per copy>
#include <jni.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "binding/native_methods.h"
#include "bench/host/hosted_reader_jvm.h"
#include "platform/base/stage_times.h"
#include "platform/base/stream_copy.h"
#include "platform/filters/ffmpeg/decoder/movie_decoder.h"

namespace {

using stage_times::Stage;
using bench_host::kCallingStages;
using bench_host::kStreamingStages;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// What getrusage says, as the differences between two readings.
struct Usage {
  double user = 0;  // seconds
  double sys = 0;
  double minorFaults = 0;
  double majorFaults = 0;
  double voluntarySwitches = 0;
  double involuntarySwitches = 0;

  static Usage Now(int who) {
    rusage r{};
    getrusage(who, &r);
    Usage u;
    u.user = Seconds(r.ru_utime);
    u.sys = Seconds(r.ru_stime);
    u.minorFaults = static_cast<double>(r.ru_minflt);
    u.majorFaults = static_cast<double>(r.ru_majflt);
    u.voluntarySwitches = static_cast<double>(r.ru_nvcsw);
    u.involuntarySwitches = static_cast<double>(r.ru_nivcsw);
    return u;
  }

  Usage Minus(const Usage& o) const {
    return {user - o.user,
            sys - o.sys,
            minorFaults - o.minorFaults,
            majorFaults - o.majorFaults,
            voluntarySwitches - o.voluntarySwitches,
            involuntarySwitches - o.involuntarySwitches};
  }

  void Add(const Usage& o) {
    user += o.user;
    sys += o.sys;
    minorFaults += o.minorFaults;
    majorFaults += o.majorFaults;
    voluntarySwitches += o.voluntarySwitches;
    involuntarySwitches += o.involuntarySwitches;
  }
};

// The process's live threads now, from /proc.
int LiveThreads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

// Waits until all `parties` have arrived. Blocking, not spinning: a reader done early must not
// spend CPU time that the figures would count.
class StartLine {
 public:
  explicit StartLine(int parties) : parties_(parties) {}
  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++arrived_ == parties_) {
      all_.notify_all();
      return;
    }
    all_.wait(lock, [this] { return arrived_ == parties_; });
  }

 private:
  const int parties_;
  int arrived_ = 0;  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable all_;
};

// One reader thread's work and what it measured.
struct Reader {
  std::string movie;
  int frames = 0;
  int warm = 0;
  size_t frameBytes = 0;
  Usage calling;  // RUSAGE_THREAD over the measured pass
  std::string error;
};

// Opens the reader's movie and grabs every frame in order: the first `warm` frames unmeasured,
// then, once every reader has got that far (`measured`), the rest measured, until `done`; it
// releases the reader once the process's figures have been read (`finish`).
void ReadMovie(JavaVM* vm, Reader* r, StartLine* measured, StartLine* done, StartLine* finish) {
  JNIEnv* env = nullptr;
  const bool attached = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK;
  jobject reader = nullptr;
  jintArray pixels = nullptr;
  if (attached) {
    jclass clazz = env->FindClass("dolvek/varnesk2/filters/DSSampleGrabber");
    reader = env->NewObject(clazz, env->GetMethodID(clazz, "<init>", "()V"));
    jstring path = env->NewStringUTF(r->movie.c_str());
    const jint opened = Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit(env, reader, path, JNI_FALSE);
    if (opened != 0) {
      r->error = "nativeInit failed on " + r->movie;
    } else {
      const jint width = env->GetIntField(reader, env->GetFieldID(clazz, "_width", "I"));
      const jint height = env->GetIntField(reader, env->GetFieldID(clazz, "_height", "I"));
      pixels = env->NewIntArray(width * (height < 0 ? -height : height));
      r->frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height < 0 ? -height : height) * 4;
    }
  } else {
    r->error = "the thread could not attach to the Java virtual machine";
  }
  auto grab = [&](int from, int to) {
    for (int n = from; n < to && r->error.empty(); ++n) {
      const jint hr = Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels(env, reader, n, pixels);
      if (hr < 0) r->error = "grab of frame " + std::to_string(n) + " failed in " + r->movie;
    }
  };
  grab(0, r->warm);
  measured->ArriveAndWait();
  const Usage before = Usage::Now(RUSAGE_THREAD);
  grab(r->warm, r->frames);
  r->calling = Usage::Now(RUSAGE_THREAD).Minus(before);
  done->ArriveAndWait();
  finish->ArriveAndWait();
  if (reader != nullptr) Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease(env, reader);
  if (attached) vm->DetachCurrentThread();
}

// The movie decoder alone (no graph, no copies) on each movie, one thread each, all at once, in
// the readers' order and with the same unmeasured start: the floor under a reader's frame.
// Answers false when a decoder fails; sets the frames a second and the process's CPU time per
// frame (ms).
bool DecoderAlone(const std::vector<Reader>& readers, double* fps, double* cpuMs) {
  const int n = static_cast<int>(readers.size());
  StartLine measured(n + 1), done(n + 1), finish(n + 1);
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (const Reader& r : readers) {
    threads.emplace_back([&, movie = r.movie, frames = r.frames, warm = r.warm] {
      std::unique_ptr<ffmpeg::MovieDecoder> decoder;
      std::vector<uint8_t> frame;
      if (ffmpeg::MovieDecoder::Open(movie, &decoder) == ffmpeg::DecoderStatus::kOk) {
        frame.resize(decoder->frame_size());
      } else {
        failed.store(true);
      }
      auto decode = [&](int from, int to) {
        for (int f = from; f < to && decoder && !failed.load(); ++f) {
          if (decoder->DecodeFrame(f, frame.data(), frame.size()) != ffmpeg::DecoderStatus::kOk) failed.store(true);
        }
      };
      decode(0, warm);
      measured.ArriveAndWait();
      decode(warm, frames);
      done.ArriveAndWait();
      finish.ArriveAndWait();
    });
  }
  measured.ArriveAndWait();
  const Usage before = Usage::Now(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  done.ArriveAndWait();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Usage used = Usage::Now(RUSAGE_SELF).Minus(before);
  finish.ArriveAndWait();
  for (std::thread& t : threads) t.join();
  const double all = static_cast<double>(n) * (readers.front().frames - readers.front().warm);
  *fps = all / wall;
  *cpuMs = (used.user + used.sys) * 1e3 / all;
  return !failed.load();
}

// Each of `threads` threads copies a block of `bytes` of its own `copies` times, all at once,
// plainly (memcpy) or with streaming stores (CopyBlock); answers the ms per copy.
double CopyCost(int threads, size_t bytes, bool streamed, int copies) {
  StartLine ready(threads + 1);
  std::atomic<int64_t> nanoseconds{0};
  std::vector<std::thread> copiers;
  for (int t = 0; t < threads; ++t) {
    copiers.emplace_back([&] {
      std::vector<unsigned char> src(bytes, 1);
      std::vector<unsigned char> dst(bytes, 2);
      ready.ArriveAndWait();
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < copies; ++i) {
        src[static_cast<size_t>(i) % bytes] = static_cast<unsigned char>(i);
        if (streamed) {
          CopyBlock(dst.data(), src.data(), bytes);
        } else {
          std::memcpy(dst.data(), src.data(), bytes);
        }
      }
      nanoseconds.fetch_add(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    });
  }
  ready.ArriveAndWait();
  for (std::thread& c : copiers) c.join();
  return static_cast<double>(nanoseconds.load()) / 1e6 / threads / copies;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: scale_stages <varnesk2.jar> <frames> <movie> [<movie>...]\n");
    return 2;
  }
  const int frames = std::atoi(argv[2]);
  JNIEnv* env = nullptr;
  JavaVM* vm = bench_host::StartReaderJvm(argv[1], "2g", &env);
  if (vm == nullptr) return 1;
  const int n = argc - 3;
  // The first fifth of the frames opens the caches and settles each decoder's thread count
  // among the readers alive; the rest, read on in order with no seek, is measured.
  const int warm = frames / 5;
  std::vector<Reader> readers(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    readers[static_cast<size_t>(i)].movie = argv[3 + i];
    readers[static_cast<size_t>(i)].frames = frames;
    readers[static_cast<size_t>(i)].warm = warm;
  }

  StartLine measured(n + 1), done(n + 1), finish(n + 1);
  stage_times::StageTotals totals;
  std::vector<std::thread> threads;
  for (Reader& r : readers) threads.emplace_back(ReadMovie, vm, &r, &measured, &done, &finish);
  measured.ArriveAndWait();
  stage_times::Install(&totals);
  const Usage before = Usage::Now(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  // The live threads, looked at every 20 ms until the readers are done.
  std::atomic<bool> reading{true};
  std::atomic<int> peakThreads{0};
  std::thread watcher([&] {
    while (reading.load()) {
      peakThreads.store(std::max(peakThreads.load(), LiveThreads()));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  done.ArriveAndWait();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Usage process = Usage::Now(RUSAGE_SELF).Minus(before);
  stage_times::Install(nullptr);
  reading.store(false);
  watcher.join();
  finish.ArriveAndWait();
  for (std::thread& t : threads) t.join();

  Usage calling;
  for (const Reader& r : readers) {
    if (!r.error.empty()) {
      std::fprintf(stderr, "%s\n", r.error.c_str());
      return 1;
    }
    calling.Add(r.calling);
  }
  const double all = static_cast<double>(n) * (frames - warm);
  const Usage others = process.Minus(calling);
  auto ms = [&](double seconds) { return seconds * 1e3 / all; };
  auto each = [&](double count) { return count / all; };
  std::printf("figure fps %.1f\n", all / wall);
  std::printf("figure cores-busy %.2f\n", (process.user + process.sys) / wall);
  std::printf("figure cpu-ms %.3f\n", ms(process.user + process.sys));
  std::printf("figure user-ms %.3f\n", ms(process.user));
  std::printf("figure sys-ms %.3f\n", ms(process.sys));
  std::printf("figure calling-user-ms %.3f\n", ms(calling.user));
  std::printf("figure calling-sys-ms %.3f\n", ms(calling.sys));
  std::printf("figure others-user-ms %.3f\n", ms(others.user));
  std::printf("figure others-sys-ms %.3f\n", ms(others.sys));
  std::printf("figure minor-faults %.2f\n", each(process.minorFaults));
  std::printf("figure calling-minor-faults %.2f\n", each(calling.minorFaults));
  std::printf("figure major-faults %.2f\n", each(process.majorFaults));
  std::printf("figure voluntary-switches %.2f\n", each(process.voluntarySwitches));
  std::printf("figure involuntary-switches %.2f\n", each(process.involuntarySwitches));
  std::printf("figure peak-threads %d\n", peakThreads.load());
  for (Stage stage : kCallingStages) {
    std::printf("stage calling %.3f %s\n", totals.Nanoseconds(stage) / 1e6 / all, stage_times::StageName(stage));
  }
  for (Stage stage : kStreamingStages) {
    std::printf("stage streaming %.3f %s\n", totals.Nanoseconds(stage) / 1e6 / all, stage_times::StageName(stage));
  }

  double decoderFps = 0, decoderCpuMs = 0;
  if (!DecoderAlone(readers, &decoderFps, &decoderCpuMs)) {
    std::fprintf(stderr, "the decoder alone failed on a movie\n");
    return 1;
  }
  std::printf("figure decoder-alone-fps %.1f\n", decoderFps);
  std::printf("figure decoder-alone-cpu-ms %.3f\n", decoderCpuMs);

  // A frame as the reader hands it out, copied by as many threads as there were readers, about
  // 400 MB per thread (at least 20 copies).
  const size_t bytes = readers.front().frameBytes;
  const int copies = std::max<int>(20, static_cast<int>((size_t{400} << 20) / bytes));
  std::printf("copy plain %.3f\n", CopyCost(n, bytes, false, copies));
  std::printf("copy streamed %.3f\n", CopyCost(n, bytes, true, copies));
  return 0;
}
