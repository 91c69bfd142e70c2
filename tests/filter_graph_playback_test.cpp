// The graph manager driving real streaming threads: the numbered source pushes frames through
// the copy transform into the probe renderer. Pausing, seeking in frames on a paused and a
// running graph, completion, and stopping without losing a sample.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fixtures/copy_transform.h"
#include "fixtures/graph_harness.h"
#include "fixtures/numbered_source.h"
#include "fixtures/probe_renderer.h"

namespace {

constexpr LONGLONG kFrames = 12;
constexpr REFERENCE_TIME kFrameDuration = 400000;  // 25 frames a second
constexpr LONG kWaitMs = 10000;

class FilterGraphPlaybackTest : public ::testing::Test {
 protected:
  void Build(LONGLONG frames = kFrames) {
    graph_ = MakeGraph();
    ASSERT_TRUE(graph_);
    source_ = new CNumberedSource(4, 2, frames, kFrameDuration);
    transform_ = new CCopyTransform();
    renderer_ = new CProbeRenderer();
    held_ = {ComPtr<IBaseFilter>(source_), ComPtr<IBaseFilter>(transform_), ComPtr<IBaseFilter>(renderer_)};
    ASSERT_EQ(graph_->AddFilter(source_, u"Source"), S_OK);
    ASSERT_EQ(graph_->AddFilter(transform_, u"Transform"), S_OK);
    ASSERT_EQ(graph_->AddFilter(renderer_, u"Renderer"), S_OK);
    ASSERT_EQ(graph_->Connect(source_->OutputPin(), transform_->InputPin()), S_OK);
    ASSERT_EQ(graph_->Connect(transform_->OutputPin(), renderer_->InputPin()), S_OK);
    control_ = Query<IMediaControl>(graph_.get(), IID_IMediaControl);
    seeking_ = Query<IMediaSeeking>(graph_.get(), IID_IMediaSeeking);
    event_ = Query<IMediaEvent>(graph_.get(), IID_IMediaEvent);
    ASSERT_TRUE(control_ && seeking_ && event_);
  }

  // Pauses and waits for the renderer to cue, as the reader does.
  void PauseAndWait() {
    const HRESULT hr = control_->Pause();
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE);
    OAFilterState state = -1;
    ASSERT_EQ(control_->GetState(kWaitMs, &state), S_OK);
    ASSERT_EQ(state, State_Paused);
  }

  // Seeks to a frame, runs and waits for completion; the frames the renderer got.
  std::vector<DWORD> Grab(LONGLONG frame) {
    renderer_->TakeFrames();
    LONGLONG position = frame;
    EXPECT_EQ(seeking_->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(event_->WaitForCompletion(kWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    return renderer_->TakeFrames();
  }

  // Stops on another thread with a bound, so a deadlock fails the test.
  HRESULT StopWithin(std::chrono::seconds bound) {
    auto stopped = std::async(std::launch::async, [this] {
      ScopedApartment apartment;
      return control_->Stop();
    });
    if (stopped.wait_for(bound) != std::future_status::ready) {
      ADD_FAILURE() << "Stop did not return";
      std::abort();  // the graph's threads are stuck; nothing sane is left to clean up
    }
    return stopped.get();
  }

  ScopedApartment apartment_;
  std::vector<ComPtr<IBaseFilter>> held_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaSeeking> seeking_;
  ComPtr<IMediaEvent> event_;
  CNumberedSource* source_ = nullptr;
  CCopyTransform* transform_ = nullptr;
  CProbeRenderer* renderer_ = nullptr;
};

std::vector<DWORD> FramesFrom(LONGLONG first, LONGLONG end) {
  std::vector<DWORD> frames;
  for (LONGLONG f = first; f < end; ++f) frames.push_back(static_cast<DWORD>(f));
  return frames;
}

TEST_F(FilterGraphPlaybackTest, Pause_AnswersSFalseUntilTheRendererHasItsFirstSample) {
  Build();
  source_->HoldFrames();
  EXPECT_EQ(control_->Pause(), S_FALSE);
  OAFilterState state = -1;
  EXPECT_EQ(control_->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);
  source_->ReleaseFrames();
  EXPECT_EQ(control_->GetState(kWaitMs, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(renderer_->TakeFrames(), std::vector<DWORD>{0});
  EXPECT_EQ(StopWithin(std::chrono::seconds(10)), S_OK);
}

TEST_F(FilterGraphPlaybackTest, Seeking_DurationAndFormatsPassThroughTheRenderer) {
  Build();
  LONGLONG duration = 0;
  ASSERT_EQ(seeking_->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, kFrames * kFrameDuration);
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(seeking_->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  ASSERT_EQ(seeking_->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, kFrames);
  EXPECT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_BYTE), E_INVALIDARG);
  EXPECT_EQ(seeking_->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_OK);

  LONGLONG converted = 0;
  ASSERT_EQ(seeking_->ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, 3, nullptr), S_OK);
  EXPECT_EQ(converted, 3 * kFrameDuration);
  DWORD caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration | AM_SEEKING_CanPlayBackwards;
  EXPECT_EQ(seeking_->CheckCapabilities(&caps), S_FALSE);
  EXPECT_EQ(caps, AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration);
}

// The reader's sequence: pause, count in frames, then for each request seek the running graph,
// run and wait. Every request yields the frame asked for first.
TEST_F(FilterGraphPlaybackTest, SeekRunWait_YieldsTheFrameSeekedTo) {
  Build();
  PauseAndWait();
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  const LONGLONG requests[] = {5, 9, 2, 2, 0, kFrames - 1};
  for (LONGLONG frame : requests) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(Grab(frame), FramesFrom(frame, kFrames));
    LONGLONG current = -1;
    ASSERT_EQ(seeking_->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, kFrames);
  }
  EXPECT_EQ(StopWithin(std::chrono::seconds(10)), S_OK);
}

TEST_F(FilterGraphPlaybackTest, SeekPastTheEnd_CompletesWithNoSample) {
  Build();
  PauseAndWait();
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(Grab(kFrames + 3), std::vector<DWORD>{});
  EXPECT_EQ(Grab(kFrames), std::vector<DWORD>{});
  EXPECT_EQ(Grab(4), FramesFrom(4, kFrames));
}

TEST_F(FilterGraphPlaybackTest, SeekWithStopPosition_DeliversJustThatRange) {
  Build();
  PauseAndWait();
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(event_->WaitForCompletion(kWaitMs, &code), S_OK);
  renderer_->TakeFrames();
  LONGLONG current = 6;
  LONGLONG stop = 7;
  ASSERT_EQ(seeking_->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
            S_OK);
  ASSERT_EQ(event_->WaitForCompletion(kWaitMs, &code), S_OK);
  EXPECT_EQ(renderer_->TakeFrames(), std::vector<DWORD>{6});
  LONGLONG reported = 0;
  ASSERT_EQ(seeking_->GetStopPosition(&reported), S_OK);
  EXPECT_EQ(reported, 7);
}

// With a long movie the source is still pushing when Stop comes; every frame it filled must
// have reached the renderer by the time Stop returns.
TEST_F(FilterGraphPlaybackTest, Stop_WhileRunningLosesNoSample) {
  Build(1000000);
  ASSERT_EQ(control_->Run(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(StopWithin(std::chrono::seconds(10)), S_OK);
  const std::vector<DWORD> frames = renderer_->TakeFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(static_cast<long>(frames.size()), source_->FramesDelivered());
  EXPECT_EQ(frames, FramesFrom(0, static_cast<LONGLONG>(frames.size())));
  EXPECT_EQ(transform_->Transforms(), source_->FramesDelivered());
}

// A paused renderer holds the streaming thread in Receive with its cue sample; Stop must let
// it go before it waits for the source's thread.
TEST_F(FilterGraphPlaybackTest, Stop_WhilePausedWithACuedSampleDoesNotDeadlock) {
  Build();
  PauseAndWait();
  EXPECT_EQ(StopWithin(std::chrono::seconds(10)), S_OK);
  EXPECT_EQ(renderer_->TakeFrames(), std::vector<DWORD>{0});
  PauseAndWait();
  ASSERT_EQ(control_->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(event_->WaitForCompletion(kWaitMs, &code), S_OK);
  EXPECT_EQ(renderer_->TakeFrames(), FramesFrom(0, kFrames));
}

}  // namespace
