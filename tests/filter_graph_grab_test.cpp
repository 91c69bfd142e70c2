// The reader's graph shape on the graph manager: numbered source -> copy transform -> sample
// grabber (one-shot, buffering) -> null renderer, all of it driven as the frame grab drives
// it: pause with the pause wait, count in frames, then seek the running graph, run and wait
// for each frame.
#include <gtest/gtest.h>

#include "fixtures/copy_transform.h"
#include "fixtures/graph_harness.h"
#include "fixtures/numbered_source.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"

namespace {

constexpr LONGLONG kFrames = 30;
constexpr LONG kWidth = 8;
constexpr LONG kHeight = 4;
constexpr LONG kWaitMs = 10000;

class FilterGraphGrabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_ = MakeGraph();
    ASSERT_TRUE(graph_);
    source_ = new CNumberedSource(kWidth, kHeight, kFrames, 400000);
    transform_ = new CCopyTransform();
    held_ = {ComPtr<IBaseFilter>(source_), ComPtr<IBaseFilter>(transform_)};
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               grabberFilter_.put_void()),
              S_OK);
    grabber_ = Query<ISampleGrabber>(grabberFilter_.get(), IID_ISampleGrabber);
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer_.put_void()),
              S_OK);
    CMediaType wanted(&MEDIATYPE_Video);
    wanted.SetSubtype(&MEDIASUBTYPE_RGB32);
    wanted.SetFormatType(&FORMAT_VideoInfo);
    grabber_->SetMediaType(&wanted);

    ASSERT_EQ(graph_->AddFilter(source_, u"Source"), S_OK);
    ASSERT_EQ(graph_->AddFilter(grabberFilter_.get(), u"Grabber"), S_OK);
    ASSERT_EQ(graph_->AddFilter(transform_, u"Transform"), S_OK);
    ASSERT_EQ(graph_->Connect(source_->OutputPin(), transform_->InputPin()), S_OK);
    ASSERT_EQ(graph_->Connect(transform_->OutputPin(), FirstPin(grabberFilter_.get(), PINDIR_INPUT).get()), S_OK);
    ASSERT_EQ(graph_->AddFilter(renderer_.get(), u"Renderer"), S_OK);
    ASSERT_EQ(graph_->Connect(FirstPin(grabberFilter_.get(), PINDIR_OUTPUT).get(), FirstPin(renderer_.get(), PINDIR_INPUT).get()),
              S_OK);
    control_ = Query<IMediaControl>(graph_.get(), IID_IMediaControl);
    seeking_ = Query<IMediaSeeking>(graph_.get(), IID_IMediaSeeking);
    event_ = Query<IMediaEvent>(graph_.get(), IID_IMediaEvent);
    ASSERT_TRUE(control_ && seeking_ && event_ && grabber_);
  }

  // The reader's opening: frames counted, buffering one-shot, paused with the pause wait.
  void OpenPaused() {
    ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking_->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, kFrames * 400000);
    ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(seeking_->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, kFrames);
    ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
    ASSERT_EQ(grabber_->SetOneShot(TRUE), S_OK);
    source_->HoldFrames();
    ASSERT_EQ(control_->Pause(), S_FALSE);
    OAFilterState state = -1;
    EXPECT_EQ(control_->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    source_->ReleaseFrames();
    ASSERT_EQ(control_->GetState(kWaitMs, &state), S_OK);
    ASSERT_EQ(state, State_Paused);
  }

  // One frame grab: seek, run, wait, fetch. The number the frame's pixels carry, or -1 when the
  // grabber kept no sample; *fetch gets GetCurrentBuffer's status.
  LONGLONG Grab(LONGLONG frame, HRESULT* fetch) {
    LONGLONG position = frame;
    EXPECT_EQ(seeking_->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(event_->WaitForCompletion(kWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    std::vector<DWORD> pixels(kWidth * kHeight, 0xDEADBEEF);
    LONG size = static_cast<LONG>(pixels.size() * 4);
    *fetch = grabber_->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(pixels.data()));
    if (FAILED(*fetch)) return -1;
    for (DWORD pixel : pixels) EXPECT_EQ(pixel, pixels[0]);
    return pixels[0];
  }

  ScopedApartment apartment_;
  std::vector<ComPtr<IBaseFilter>> held_;
  ComPtr<IBaseFilter> grabberFilter_;
  ComPtr<ISampleGrabber> grabber_;
  ComPtr<IBaseFilter> renderer_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaSeeking> seeking_;
  ComPtr<IMediaEvent> event_;
  CNumberedSource* source_ = nullptr;
  CCopyTransform* transform_ = nullptr;
};

TEST_F(FilterGraphGrabTest, EachSeekOnTheRunningGraphYieldsExactlyThatFrame) {
  OpenPaused();
  const LONGLONG requests[] = {7, 21, 3, 3, 0, kFrames - 1, 1, 28, 14};
  for (LONGLONG frame : requests) {
    SCOPED_TRACE(frame);
    HRESULT fetch = E_FAIL;
    EXPECT_EQ(Grab(frame, &fetch), frame);
    EXPECT_EQ(fetch, S_OK);
  }
  // One-shot: the source was stopped after the grabbed frame, it did not push the movie.
  EXPECT_LT(source_->FramesDelivered(), 3 * static_cast<long>(std::size(requests)) + 2);
}

TEST_F(FilterGraphGrabTest, SeekPastTheEndCompletesWithNoNewSample) {
  OpenPaused();
  HRESULT fetch = E_FAIL;
  EXPECT_EQ(Grab(10, &fetch), 10);
  const long delivered = source_->FramesDelivered();
  for (LONGLONG frame : {kFrames, kFrames + 100}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(Grab(frame, &fetch), -1);
    EXPECT_EQ(fetch, VFW_E_WRONG_STATE);
    EXPECT_EQ(source_->FramesDelivered(), delivered);
  }
  EXPECT_EQ(Grab(kFrames - 1, &fetch), kFrames - 1);
}

TEST_F(FilterGraphGrabTest, StopAfterGrabsThenReleaseTearsDownCleanly) {
  OpenPaused();
  HRESULT fetch = E_FAIL;
  EXPECT_EQ(Grab(5, &fetch), 5);
  // As the reader's release does: take the transform out of the running graph, then let go.
  ASSERT_EQ(graph_->RemoveFilter(transform_), S_OK);
  EXPECT_EQ(RefCount(static_cast<IBaseFilter*>(transform_)), 1u);
  OAFilterState state = -1;
  control_->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  control_.reset();
  seeking_.reset();
  event_.reset();
  graph_.reset();
  bool inGraph = true;
  FilterName(source_, &inGraph);
  EXPECT_FALSE(inGraph);
}

}  // namespace
