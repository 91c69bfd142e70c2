// The transform filter's receive path: one Transform per input sample on the upstream
// thread, output samples prepared from the input's times and flags, drops, refusals, the
// receive lock against Stop, notifications passed downstream, and seeking passed upstream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "fixtures/bounded.h"
#include "fixtures/filter_chain.h"
#include "fixtures/video_types.h"
#include "platform/base/mem_allocator.h"
#include "platform/com/com_ptr.h"
#include "platform/media/media_guids.h"

namespace {

// Limit passed to the waits and to RunOrDie, so that a lost event or a deadlock ends as a failure
// instead of a test run that stands still.
constexpr int kBound = 10000;

// Tests feed the transform in two ways. Frames posted to the source arrive on its streaming
// thread, so the test must wait for the sink. Samples given to input->Receive run on the test's
// own thread, so the sink's record can be read as soon as the call returns.
struct TransformStreamingTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(chain.ConnectThroughTransform());
    ASSERT_EQ(CreateMemoryAllocator(allocator.put()), S_OK);
    // Four buffers of 64 bytes, so a test can hold four samples at a time. The properties are set
    // before Commit, since an allocator refuses to change them once committed.
    ALLOCATOR_PROPERTIES request{4, 64, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(chain.TransformIn()->QueryInterface(IID_IMemInputPin, input.put_void()), S_OK);
  }
  void TearDown() override { allocator->Decommit(); }

  // An input sample made by the test, which plays the upstream filter. Never waits: a test
  // that keeps too many samples fails here instead of hanging.
  ComPtr<IMediaSample> MakeSample(int32_t word) {
    ComPtr<IMediaSample> sample;
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value. When no
    // buffer is free, the failure is recorded and the caller gets a null pointer.
    EXPECT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    if (!sample) return sample;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The word serves as the sample's identity: it comes out at the sink as firstWord. The stated
    // length of 16 bytes is checked there as well.
    std::memcpy(data, &word, sizeof(word));
    sample->SetActualDataLength(16);
    return sample;
  }
  void StopBounded() {
    // The end of stream is posted before the chain is stopped, and Stop itself runs under a time
    // limit because it has to wait for streaming work to finish.
    chain.source->Pin()->PostEndOfStream();
    RunOrDie("Stop", kBound, [&] { EXPECT_EQ(chain.Stop(), S_OK); });
  }

  // Declared first and so destroyed last: the references in input and allocator are released while
  // the filters still exist.
  FilterChain chain;
  ComPtr<IMemAllocator> allocator;
  ComPtr<IMemInputPin> input;
};

TEST_F(TransformStreamingTest, EachSampleIsTransformedOnceOnTheStreamingThread) {
  // Discards the hooks recorded while connecting, so that StartStreaming can be expected as the
  // first entry.
  chain.transform->ClearCalls();
  ASSERT_EQ(chain.Pause(), S_OK);
  ASSERT_EQ(chain.Run(), S_OK);
  for (int i = 0; i < 3; ++i) chain.source->Pin()->PostFrame();
  ASSERT_TRUE(chain.sink->WaitForSamples(3, kBound));
  StopBounded();

  int transforms = 0;
  for (const auto& call : chain.transform->Calls()) {
    // The record holds other hooks too, such as StartStreaming, which are not expected on the
    // streaming thread.
    if (call.hook != "Transform") continue;
    ++transforms;
    EXPECT_EQ(call.threadId, chain.source->Pin()->StreamingThreadId());
  }
  EXPECT_EQ(transforms, 3);
  auto samples = chain.sink->Samples();
  ASSERT_EQ(samples.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(samples[i].firstWord, i);
    // Frame i covers i x 400000 up to the start of the next: frame 2 runs from 800000 to 1200000.
    EXPECT_EQ(samples[i].start, i * 400000);
    EXPECT_EQ(samples[i].stop, (i + 1) * 400000);
  }
  auto names = chain.transform->HookNames();
  // The chain went through both Pause and Run, so a count of one shows that going from paused to
  // running does not start streaming again.
  EXPECT_EQ(std::count(names.begin(), names.end(), "StartStreaming"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "StopStreaming"), 1);
  EXPECT_EQ(names.front(), "StartStreaming");
  EXPECT_EQ(names.back(), "StopStreaming");
}

TEST_F(TransformStreamingTest, PauseAndRunWhileStreamingLoseNoSample) {
  ASSERT_EQ(chain.Pause(), S_OK);
  for (int i = 0; i < 40; ++i) {
    chain.source->Pin()->PostFrame();
    // Even passes run the chain and odd ones pause it again, so the state changes forty times
    // while frames are on their way. The words at the sink must still count from 0 to 39 in order.
    ASSERT_EQ(i % 2 == 0 ? chain.Run() : chain.Pause(), S_OK);
  }
  ASSERT_TRUE(chain.sink->WaitForSamples(40, kBound));
  auto samples = chain.sink->Samples();
  for (int i = 0; i < 40; ++i) EXPECT_EQ(samples[i].firstWord, i);
  StopBounded();
}

TEST_F(TransformStreamingTest, OutputSampleCarriesTheInputsTimesAndFlags) {
  struct Case {
    const char* name;
    bool start, stop, sync, discontinuity, preroll;
    HRESULT expectedTime;
  };
  const Case cases[] = {
      {"no times, no flags", false, false, false, false, false, VFW_E_SAMPLE_TIME_NOT_SET},
      {"start only", true, false, true, false, false, VFW_S_NO_STOP_TIME},
      {"both times, every flag", true, true, true, true, true, S_OK},
      {"discontinuity and preroll", true, true, false, true, true, S_OK},
  };
  ASSERT_EQ(chain.Pause(), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the sink's record so that the one sample found below belongs to this case.
    chain.sink->ClearRecord();
    ComPtr<IMediaSample> in = MakeSample(42);
    REFERENCE_TIME start = 1000, stop = 2000;
    // A null stop time gives a sample with a start alone. Reading its times then yields
    // VFW_S_NO_STOP_TIME, a success code under which the stop value means nothing, so stop is
    // compared only in cases that set it.
    if (c.start) in->SetTime(&start, c.stop ? &stop : nullptr);
    in->SetSyncPoint(c.sync);
    in->SetDiscontinuity(c.discontinuity);
    in->SetPreroll(c.preroll);
    ASSERT_EQ(input->Receive(in.get()), S_OK);
    auto samples = chain.sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    const auto& out = samples[0];
    EXPECT_EQ(out.firstWord, 42);
    EXPECT_EQ(out.length, 16);
    EXPECT_EQ(out.timeResult, c.expectedTime);
    if (c.start) {
      EXPECT_EQ(out.start, 1000);
    }
    if (c.stop) {
      EXPECT_EQ(out.stop, 2000);
    }
    // Flags are compared when false as well. The last case follows one with the sync flag set, so
    // a flag left over on a reused output sample would show.
    EXPECT_EQ(out.sync, c.sync);
    EXPECT_EQ(out.discontinuity, c.discontinuity);
    EXPECT_EQ(out.preroll, c.preroll);
  }
  StopBounded();
}

TEST_F(TransformStreamingTest, DroppedSampleIsNotDeliveredAndMarksTheNextDiscontinuous) {
  ASSERT_EQ(chain.Pause(), S_OK);
  // S_FALSE from Transform means "drop this sample". Receive still answers S_OK, so upstream
  // carries on as if it had been delivered.
  chain.transform->transformResult = S_FALSE;
  EXPECT_EQ(input->Receive(MakeSample(1).get()), S_OK);
  EXPECT_EQ(input->Receive(MakeSample(2).get()), S_OK);
  EXPECT_TRUE(chain.sink->Samples().empty());
  EXPECT_EQ(chain.graph.Count(EC_QUALITY_CHANGE), 1) << "posted once";
  chain.transform->transformResult = S_OK;
  ASSERT_EQ(input->Receive(MakeSample(3).get()), S_OK);
  auto samples = chain.sink->Samples();
  ASSERT_EQ(samples.size(), 1u);
  // MakeSample sets no discontinuity, so the flag comes from the filter, which remembers the gap
  // left by the two dropped samples.
  EXPECT_TRUE(samples[0].discontinuity);
  StopBounded();
}

TEST_F(TransformStreamingTest, FailingTransformAbortsTheGraph) {
  ASSERT_EQ(chain.Pause(), S_OK);
  // Unlike a drop, a failure code is returned to the upstream caller unchanged and is also posted
  // once to the graph, with the code as its first parameter.
  chain.transform->transformResult = E_UNEXPECTED;
  EXPECT_EQ(input->Receive(MakeSample(1).get()), E_UNEXPECTED);
  EXPECT_TRUE(chain.sink->Samples().empty());
  auto events = chain.graph.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EC_ERRORABORT);
  EXPECT_EQ(events[0].param1, E_UNEXPECTED);
  StopBounded();
}

TEST_F(TransformStreamingTest, MidStreamTypeTheInputRefusesIsARunTimeErrorUntilAFlush) {
  // Narrowed after the chain was connected, so the connection stands and the refusal first happens
  // when a sample brings a YUY2 type with it.
  chain.transform->acceptedInputSubtypes = {MEDIASUBTYPE_RGB32};
  ASSERT_EQ(chain.Pause(), S_OK);
  ComPtr<IMediaSample> changed = MakeSample(1);
  VideoTypeSpec yuy2;
  yuy2.subtype = MEDIASUBTYPE_YUY2;
  yuy2.bitCount = 16;
  CMediaType refused = MakeVideoType(yuy2);
  changed->SetMediaType(&refused);
  EXPECT_EQ(input->Receive(changed.get()), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(chain.graph.Count(EC_ERRORABORT), 1);
  // The second sample carries no type change and is refused all the same: the error sticks to the
  // pin. A BeginFlush and EndFlush pair clears it, after which sample 3 gets through.
  EXPECT_EQ(input->Receive(MakeSample(2).get()), VFW_E_RUNTIME_ERROR);
  ASSERT_EQ(chain.TransformIn()->BeginFlush(), S_OK);
  ASSERT_EQ(chain.TransformIn()->EndFlush(), S_OK);
  EXPECT_EQ(input->Receive(MakeSample(3).get()), S_OK);
  auto samples = chain.sink->Samples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].firstWord, 3);
  StopBounded();
}

// The two refusals differ: a stopped filter answers with an error, a flushing one with S_FALSE.
// Neither sample reaches Transform, so the single call counted at the end belongs to sample 3.
TEST_F(TransformStreamingTest, ReceiveIsRefusedWhileStoppedOrFlushing) {
  EXPECT_EQ(input->Receive(MakeSample(1).get()), VFW_E_WRONG_STATE);
  ASSERT_EQ(chain.Pause(), S_OK);
  ASSERT_EQ(chain.TransformIn()->BeginFlush(), S_OK);
  EXPECT_EQ(input->Receive(MakeSample(2).get()), S_FALSE);
  EXPECT_EQ(chain.TransformIn()->EndOfStream(), S_FALSE) << "end of stream is dropped while flushing";
  ASSERT_EQ(chain.TransformIn()->EndFlush(), S_OK);
  EXPECT_EQ(input->Receive(MakeSample(3).get()), S_OK);
  auto names = chain.transform->HookNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Transform"), 1);
  StopBounded();
}

TEST_F(TransformStreamingTest, FlushEndOfStreamAndNewSegmentTravelDownstream) {
  ASSERT_EQ(chain.Pause(), S_OK);
  ASSERT_EQ(chain.TransformIn()->NewSegment(100, 900, 1.0), S_OK);
  ASSERT_EQ(chain.TransformIn()->BeginFlush(), S_OK);
  ASSERT_EQ(chain.TransformIn()->EndFlush(), S_OK);
  // Sent after EndFlush, since a pin that is still flushing would drop it.
  ASSERT_EQ(chain.TransformIn()->EndOfStream(), S_OK);
  EXPECT_EQ(chain.sink->BeginFlushes(), 1);
  EXPECT_EQ(chain.sink->EndFlushes(), 1);
  EXPECT_EQ(chain.sink->EndOfStreams(), 1);
  bool found = false;
  // Searches for the segment instead of expecting a fixed number, so other segments the sink may
  // have recorded do not matter.
  for (const auto& segment : chain.sink->Segments()) found = found || (segment.start == 100 && segment.stop == 900);
  EXPECT_TRUE(found);
  StopBounded();
}

// Stop must not return while a Transform runs: it takes the receive lock the call holds.
TEST_F(TransformStreamingTest, StopWaitsForTheTransformInProgress) {
  // Set before the frame is posted, so that the Transform of this very frame blocks.
  chain.transform->blockTransform = true;
  ASSERT_EQ(chain.Pause(), S_OK);
  chain.source->Pin()->PostFrame();
  ASSERT_TRUE(chain.transform->WaitUntilTransformBlocked(kBound));
  std::atomic<bool> stopped{false};
  // Stop needs a thread of its own: it blocks until ReleaseTransform, which the test thread has
  // yet to call.
  std::thread stopper([&] {
    chain.transform->Stop();
    stopped = true;
  });
  // Gives the other thread time to enter Stop and wait there before the flag is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(stopped.load());
  chain.transform->ReleaseTransform();
  RunOrDie("transform Stop", kBound, [&] { stopper.join(); });
  EXPECT_EQ(chain.sink->Samples().size(), 1u) << "the sample in progress was delivered";
  StopBounded();
}

// With no input connected, no end of stream can arrive from upstream, so the transform sends one
// itself when paused. The sink is paused first so that it is ready to receive it.
TEST_F(TransformStreamingTest, UnconnectedInputEndsTheStreamDownstreamOnPause) {
  ASSERT_EQ(chain.SourceOut()->Disconnect(), S_OK);
  ASSERT_EQ(chain.TransformIn()->Disconnect(), S_OK);
  ASSERT_EQ(chain.sink->Pause(), S_OK);
  ASSERT_EQ(chain.transform->Pause(), S_OK);
  EXPECT_EQ(chain.sink->EndOfStreams(), 1);
  chain.transform->Stop();
  chain.sink->Stop();
}

TEST_F(TransformStreamingTest, OutputPinSeekingReachesTheSource) {
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(chain.TransformOut()->QueryInterface(IID_IMediaSeeking, seeking.put_void()), S_OK);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  // The source's length is 100 frames of 400000 units, or 4 seconds. The output pin has no
  // duration of its own and passes the question upstream.
  EXPECT_EQ(duration, 100 * 400000);
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);

  ASSERT_EQ(chain.Pause(), S_OK);
  // The seek starts once the source's thread is idle, so no frame is in flight when the flush
  // passes through.
  ASSERT_TRUE(chain.source->Pin()->WaitUntilWaiting(kBound));
  LONGLONG target = 5 * 400000;
  RunOrDie("seek through the transform", kBound, [&] {
    EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  });
  EXPECT_EQ(chain.sink->BeginFlushes(), 1) << "the flush went through the transform";
  chain.source->Pin()->PostFrame();
  ASSERT_TRUE(chain.sink->WaitForSamples(1, kBound));
  // The target of 5 x 400000 is the start of frame 5, so the first frame after the seek carries
  // the word 5.
  EXPECT_EQ(chain.sink->Samples()[0].firstWord, 5);
  StopBounded();

  // With the input disconnected there is nothing upstream to ask.
  ASSERT_EQ(chain.SourceOut()->Disconnect(), S_OK);
  ASSERT_EQ(chain.TransformIn()->Disconnect(), S_OK);
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);
}

// COM expects the interfaces of one object to lead back to each other. Asking the seeking
// interface for IPin must therefore give the very pin it came from, even if another object does
// the seeking.
TEST_F(TransformStreamingTest, SeekingInterfaceSharesThePinsIdentity) {
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(chain.TransformOut()->QueryInterface(IID_IMediaSeeking, seeking.put_void()), S_OK);
  ComPtr<IPin> back;
  ASSERT_EQ(seeking->QueryInterface(IID_IPin, back.put_void()), S_OK);
  EXPECT_EQ(back.get(), chain.TransformOut());
}

}  // namespace
