// The platform layer's hot paths beside the plain primitives they are built on:
//   - a frame handoff between two threads with SignalObjectAndWait on two auto-reset events
//     (what a producer and a push source's FillBuffer do per frame), against the same
//     ping-pong written directly with std::mutex and std::condition_variable;
//   - one GetBuffer/Release cycle of CMemAllocator, against taking and returning a buffer
//     from a plain mutex-guarded free list.
// Report the ratios: layer time / primitive time.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/mem_allocator.h"
#include "platform/win32/events.h"

namespace {

void BM_EventHandoff(benchmark::State& state) {
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  bool stop = false;
  std::thread consumer([&] {
    for (;;) {
      WaitForSingleObject(ready, INFINITE);
      if (stop) break;
      SetEvent(done);
    }
  });
  for (auto _ : state) SignalObjectAndWait(ready, done, INFINITE, FALSE);
  stop = true;
  SetEvent(ready);
  consumer.join();
  CloseHandle(ready);
  CloseHandle(done);
}
BENCHMARK(BM_EventHandoff)->UseRealTime();

void BM_CondVarHandoff(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false, done = false, stop = false;
  std::thread consumer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return ready || stop; });
      if (stop) break;
      ready = false;
      done = true;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    ready = true;
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
    done = false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    changed.notify_all();
  }
  consumer.join();
}
BENCHMARK(BM_CondVarHandoff)->UseRealTime();

void BM_AllocatorCycle(benchmark::State& state) {
  IMemAllocator* allocator = nullptr;
  CreateMemoryAllocator(&allocator);
  ALLOCATOR_PROPERTIES request{4, 640 * 480 * 4, 16, 0}, actual{};
  allocator->SetProperties(&request, &actual);
  allocator->Commit();
  for (auto _ : state) {
    IMediaSample* sample = nullptr;
    allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    benchmark::DoNotOptimize(sample);
    sample->Release();
  }
  allocator->Decommit();
  allocator->Release();
}
BENCHMARK(BM_AllocatorCycle);

void BM_FreeListCycle(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<unsigned char>> pool(4, std::vector<unsigned char>(640 * 480 * 4));
  std::vector<std::vector<unsigned char>*> free;
  for (auto& buffer : pool) free.push_back(&buffer);
  for (auto _ : state) {
    std::vector<unsigned char>* buffer;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return !free.empty(); });
      buffer = free.back();
      free.pop_back();
    }
    benchmark::DoNotOptimize(buffer);
    std::lock_guard<std::mutex> lock(mutex);
    free.push_back(buffer);
    changed.notify_one();
  }
}
BENCHMARK(BM_FreeListCycle);

}  // namespace

BENCHMARK_MAIN();
