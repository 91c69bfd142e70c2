// The push source's streaming thread: its loop, its answers to FillBuffer's results, the
// commands it obeys between samples, stopping without loss, and restarting after a seek.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "fixtures/bounded.h"
#include "fixtures/filter_chain.h"
#include "platform/com/com_ptr.h"
#include "platform/win32/events.h"
#include "platform/win32/threads.h"

namespace {

// Runs a push source on its own streaming thread against a recording sink and a graph that records
// events. Tests script the thread by posting steps (a frame, a failure or an end of stream) that
// FillBuffer takes one by one, waiting when there is none. Pause starts the thread, Stop ends it,
// and the sink's bounded waits tell when a step has come through. Stop does not return while
// FillBuffer waits, so a test posts a last step or sees the loop end or block elsewhere before
// stopping.
constexpr int kBound = 10000;

struct SourceStreamTest : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(chain.ConnectDirect()); }
  ScriptedPushPin* pin() { return chain.source->Pin(); }
  void StopBounded() {
    // Stop waits for the streaming thread, so a fault in the loop would hang the whole run; the
    // bound turns that into a failure of this test.
    RunOrDie("Stop", kBound, [&] { EXPECT_EQ(chain.Stop(), S_OK); });
  }
  FilterChain chain;
};

TEST_F(SourceStreamTest, FramesAreDeliveredInOrderFromTheStreamingThread) {
  ASSERT_EQ(chain.Pause(), S_OK);
  for (int i = 0; i < 3; ++i) pin()->PostFrame();
  ASSERT_TRUE(chain.sink->WaitForSamples(3, kBound));
  auto samples = chain.sink->Samples();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(samples[i].firstWord, i);
    // Each frame lasts 400000 units of 100 nanoseconds, or 40 ms, and starts where the one before
    // it stops: frame 2 runs from 800000 to 1200000.
    EXPECT_EQ(samples[i].start, i * 400000);
    EXPECT_EQ(samples[i].stop, (i + 1) * 400000);
    EXPECT_TRUE(samples[i].sync);
    EXPECT_EQ(samples[i].threadId, pin()->StreamingThreadId());
  }
  EXPECT_NE(pin()->StreamingThreadId(), GetCurrentThreadId());
  EXPECT_EQ(chain.sink->Segments().size(), 1u) << "the loop's start announced a segment";
  // Gives the waiting FillBuffer something to return, without which the Stop below would not
  // finish.
  pin()->PostEndOfStream();
  StopBounded();
}

TEST_F(SourceStreamTest, FailingFillBufferEndsTheStreamAndAbortsTheGraph) {
  ASSERT_EQ(chain.Pause(), S_OK);
  pin()->PostFrame();
  // The frame posted before the failure must still be delivered, hence the one sample expected
  // below.
  pin()->PostFailure(E_UNEXPECTED);
  ASSERT_TRUE(chain.graph.WaitForEvent(EC_ERRORABORT, kBound));
  ASSERT_TRUE(chain.sink->WaitForEndOfStream(1, kBound));
  auto events = chain.graph.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EC_ERRORABORT);
  // The event carries FillBuffer's own error code, so the application learns the cause and not
  // just that streaming ended.
  EXPECT_EQ(events[0].param1, E_UNEXPECTED);
  EXPECT_EQ(chain.sink->Samples().size(), 1u);
  StopBounded();
}

TEST_F(SourceStreamTest, EndOfStreamFromFillBufferReachesDownstreamAndStopDoesNotHang) {
  ASSERT_EQ(chain.Pause(), S_OK);
  pin()->PostFrame();
  pin()->PostFrame();
  pin()->PostEndOfStream();
  ASSERT_TRUE(chain.sink->WaitForEndOfStream(1, kBound));
  EXPECT_EQ(chain.sink->Samples().size(), 2u);
  EXPECT_EQ(chain.graph.Count(EC_ERRORABORT), 0);
  StopBounded();
  StopBounded();  // stopping a stopped filter is harmless
  EXPECT_EQ(pin()->ThreadDestroys(), 1);
}

// Stop while FillBuffer waits for the producer: Stop returns only once the frame posted
// after it has been filled and delivered, as a writer relies on.
TEST_F(SourceStreamTest, StopWaitsForTheSampleInFillBufferAndLosesNothing) {
  ASSERT_EQ(chain.Pause(), S_OK);
  // Makes sure the thread is already inside FillBuffer; otherwise Stop could arrive before the
  // wait this test is about.
  ASSERT_TRUE(pin()->WaitUntilWaiting(kBound));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    // Stops the source alone, so the sink can still take the frame posted afterwards.
    chain.source->Stop();
    stopped = true;
  });
  // The pause gives a Stop that returns too early time to show itself. It cannot fail a correct
  // one, which stays blocked however long this takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(stopped.load()) << "Stop must wait for FillBuffer to return";
  pin()->PostFrame();
  RunOrDie("Stop after the last frame", kBound, [&] { stopper.join(); });
  EXPECT_TRUE(stopped.load());
  ASSERT_EQ(chain.sink->Samples().size(), 1u) << "the frame filled before Stop returned reached the sink";
  EXPECT_EQ(chain.sink->Samples()[0].firstWord, 0);
}

TEST_F(SourceStreamTest, EveryFilledSampleReachesTheSinkBeforeStopReturns) {
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(pin()->QueryInterface(IID_IMediaSeeking, seeking.put_void()), S_OK);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    chain.sink->ClearRecord();
    // The fill counter runs on across rounds while the sink's record is cleared, so each round
    // compares differences.
    const int filledBefore = pin()->FramesFilled();
    ASSERT_EQ(chain.Pause(), S_OK);
    for (int i = 0; i < 10; ++i) pin()->PostFrame();
    pin()->PostEndOfStream();
    // Every other round lets the thread run briefly, so Stop lands at different points of the
    // loop.
    if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    StopBounded();
    // Whatever FillBuffer filled before Stop returned was delivered, in order.
    auto samples = chain.sink->Samples();
    // The expected count is what was filled, not 10, since Stop may arrive before all the posted
    // frames are taken.
    EXPECT_EQ(static_cast<int>(samples.size()), pin()->FramesFilled() - filledBefore);
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].firstWord, static_cast<int32_t>(i));
    // Back to frame 0, dropping the steps not taken (the filter is stopped: no restart).
    LONGLONG zero = 0;
    ASSERT_EQ(seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  }
}

TEST_F(SourceStreamTest, StopWhileWaitingForABufferDoesNotHang) {
  // The first frame's sample never returns to the allocator, so the thread blocks fetching a
  // buffer for the second. Stop has to break that wait, as no posted step could.
  chain.sink->holdSamples = true;  // the one buffer stays out
  ASSERT_EQ(chain.Pause(), S_OK);
  pin()->PostFrame();
  pin()->PostFrame();
  ASSERT_TRUE(chain.sink->WaitForSamples(1, kBound));
  StopBounded();
  EXPECT_EQ(chain.sink->Samples().size(), 1u);
  EXPECT_EQ(pin()->FramesFilled(), 1) << "no buffer, no FillBuffer";
  chain.sink->ReleaseHeld();
}

TEST_F(SourceStreamTest, DownstreamRefusalEndsTheLoop) {
  // S_FALSE is a success code, yet from Receive it means that no more samples are wanted. The loop
  // must end on it without sending an end of stream.
  chain.sink->receiveResult = S_FALSE;
  ASSERT_EQ(chain.Pause(), S_OK);
  pin()->PostFrame();
  pin()->PostFrame();
  ASSERT_TRUE(chain.sink->WaitForSamples(1, kBound));
  StopBounded();
  EXPECT_EQ(pin()->FramesFilled(), 1) << "the loop stops pushing once downstream says no";
  EXPECT_EQ(chain.sink->EndOfStreams(), 0);
}

TEST_F(SourceStreamTest, StreamingStoppedEventFollowsTheLoop) {
  HANDLE stopped = pin()->StreamingStoppedEvent();
  EXPECT_EQ(WaitForSingleObject(stopped, 0), WAIT_OBJECT_0) << "no thread yet";
  ASSERT_EQ(chain.Pause(), S_OK);
  // A zero timeout just polls the event, which is signalled whenever no loop is running.
  EXPECT_EQ(WaitForSingleObject(stopped, 0), WAIT_TIMEOUT) << "streaming as soon as Pause returns";
  pin()->PostFrame();
  pin()->PostEndOfStream();
  EXPECT_EQ(WaitForSingleObject(stopped, kBound), WAIT_OBJECT_0) << "the loop ended with the stream";
  ASSERT_EQ(chain.sink->Samples().size(), 1u);
  StopBounded();
  EXPECT_EQ(WaitForSingleObject(stopped, 0), WAIT_OBJECT_0);
}

// Records the module notifications of the streaming thread.
std::mutex g_entryLock;
std::vector<std::pair<DWORD, DWORD>> g_entryCalls;  // reason, thread

// Called on the streaming thread while the test runs on its own, hence the lock around the shared
// list.
BOOL RecordingEntry(HINSTANCE, DWORD reason, LPVOID) {
  std::lock_guard<std::mutex> lock(g_entryLock);
  g_entryCalls.push_back({reason, GetCurrentThreadId()});
  return TRUE;
}

TEST_F(SourceStreamTest, ThreadLivesFromPauseToStopAndIsAnnouncedToTheModule) {
  {
    std::lock_guard<std::mutex> lock(g_entryLock);
    g_entryCalls.clear();
  }
  SetModuleEntryPoint(RecordingEntry);
  for (int cycle = 1; cycle <= 2; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(chain.Pause(), S_OK);
    EXPECT_EQ(pin()->ThreadCreates(), cycle);
    ASSERT_EQ(chain.Run(), S_OK);
    ASSERT_EQ(chain.Pause(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    pin()->PostFrame();  // the loop goes on across the commands
    // The sink's record is not cleared between cycles, so the second cycle waits for a total of
    // two samples.
    ASSERT_TRUE(chain.sink->WaitForSamples(static_cast<size_t>(cycle), kBound));
    EXPECT_EQ(pin()->ThreadCreates(), cycle) << "one thread per pause from stopped";
    pin()->PostEndOfStream();
    ASSERT_TRUE(chain.sink->WaitForEndOfStream(cycle, kBound)) << "no step may be left for the next cycle";
    StopBounded();
    EXPECT_EQ(pin()->ThreadDestroys(), cycle);
  }
  SetModuleEntryPoint(nullptr);
  // One per cycle, although each cycle calls Run twice.
  EXPECT_EQ(pin()->ThreadStartPlays(), 2);
  std::lock_guard<std::mutex> lock(g_entryLock);
  // An attach and a detach for each of two threads. Entries 0 and 1 belong to the first cycle, 2
  // and 3 to the second.
  ASSERT_EQ(g_entryCalls.size(), 4u);
  for (size_t i = 0; i < 4; i += 2) {
    EXPECT_EQ(g_entryCalls[i].first, DLL_THREAD_ATTACH);
    EXPECT_EQ(g_entryCalls[i + 1].first, DLL_THREAD_DETACH);
    EXPECT_EQ(g_entryCalls[i].second, g_entryCalls[i + 1].second) << "both on the streaming thread";
  }
}

TEST_F(SourceStreamTest, SeekWhileStreamingFlushesAndRestartsAtTheNewPosition) {
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(pin()->QueryInterface(IID_IMediaSeeking, seeking.put_void()), S_OK);
  ASSERT_EQ(chain.Pause(), S_OK);
  pin()->PostFrame();
  ASSERT_TRUE(chain.sink->WaitForSamples(1, kBound));
  // The thread is now waiting in FillBuffer with no step posted, so the seek has to interrupt it
  // by itself.
  ASSERT_TRUE(pin()->WaitUntilWaiting(kBound));

  // Position 2800000 is the start of frame 7, so the next frame must carry the number 7 rather
  // than 1.
  LONGLONG target = 7 * 400000;
  RunOrDie("seek while waiting", kBound, [&] {
    EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  });
  EXPECT_EQ(chain.sink->BeginFlushes(), 1);
  EXPECT_EQ(chain.sink->EndFlushes(), 1);
  pin()->PostFrame();
  ASSERT_TRUE(chain.sink->WaitForSamples(2, kBound));
  EXPECT_EQ(chain.sink->Samples()[1].firstWord, 7);
  auto segments = chain.sink->Segments();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[1].start, target);
  EXPECT_EQ(chain.sink->EndOfStreams(), 0) << "the interrupted FillBuffer's end of stream fell into the flush";

  // After the stream has ended, a seek starts the loop again.
  pin()->PostEndOfStream();
  ASSERT_TRUE(chain.sink->WaitForEndOfStream(1, kBound));
  // 1200000 is the start of frame 3. No Pause comes in between, so the seek itself must set the
  // idle thread streaming again.
  target = 3 * 400000;
  RunOrDie("seek after end of stream", kBound, [&] {
    seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  });
  pin()->PostFrame();
  ASSERT_TRUE(chain.sink->WaitForSamples(3, kBound));
  EXPECT_EQ(chain.sink->Samples()[2].firstWord, 3);
  EXPECT_EQ(pin()->ThreadCreates(), 1) << "the same thread streams on";
  pin()->PostEndOfStream();
  StopBounded();
}

}  // namespace
