// The null renderer fed by a hand-driven source, in a stand-in graph that records events:
// cueing on the first sample or end of stream, completion while running only, and what flush
// and Stop forget.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "fixtures/fake_event_graph.h"
#include "fixtures/manual_source.h"
#include "graph/pin_lookup.h"
#include "platform/com/apartments.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/media/media_guids.h"

namespace {

constexpr LONG kFrameBytes = 16;

class NullRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    source_ = new CManualSource(MakeVideoType(MEDIASUBTYPE_RGB32, 2, 2), kFrameBytes);
    sourceRef_ = ComPtr<IBaseFilter>(source_);
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC, IID_IBaseFilter, renderer_.put_void()),
              S_OK);
    ASSERT_EQ(renderer_->JoinFilterGraph(&graph_, u"Renderer"), S_OK);
    in_ = ComPtr<IPin>::Adopt(FindPinByDirection(renderer_.get(), PINDIR_INPUT));
    ASSERT_TRUE(in_);
  }

  void TearDown() override {
    if (in_) {
      source_->Stop();
      renderer_->Stop();
      source_->Pin()->Disconnect();
      in_->Disconnect();
      renderer_->JoinFilterGraph(nullptr, nullptr);
    }
    in_.reset();
    renderer_.reset();
    sourceRef_.reset();
    CoUninitialize();
  }

  void Connect() { ASSERT_EQ(source_->Pin()->Connect(in_.get(), nullptr), S_OK); }
  HRESULT Pause() {
    const HRESULT hr = renderer_->Pause();
    source_->Pause();
    return hr;
  }
  HRESULT Push() {
    const std::vector<BYTE> frame(kFrameBytes, 0x42);
    return source_->Push(frame.data(), kFrameBytes);
  }
  // The renderer's state and GetState's answer after waiting up to timeoutMs.
  HRESULT State(DWORD timeoutMs, FILTER_STATE* state) { return renderer_->GetState(timeoutMs, state); }

  int Completions() { return graph_.Count(EC_COMPLETE); }

  FakeEventGraph graph_;
  ComPtr<IBaseFilter> renderer_;
  ComPtr<IPin> in_;
  CManualSource* source_ = nullptr;
  ComPtr<IBaseFilter> sourceRef_;
};

TEST_F(NullRendererTest, Pause_CuesOnTheFirstSample) {
  Connect();
  EXPECT_EQ(Pause(), S_FALSE);
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(State(0, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);

  EXPECT_EQ(Push(), S_OK);
  EXPECT_EQ(State(0, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  // Once cued, a further Pause answers S_OK at once.
  EXPECT_EQ(renderer_->Pause(), S_OK);
}

TEST_F(NullRendererTest, GetState_WaitsForACueThatComesLater) {
  Connect();
  ASSERT_EQ(Pause(), S_FALSE);
  std::future<HRESULT> pushed = std::async(std::launch::async, [this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Push();
  });
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(State(10000, &state), S_OK);
  ASSERT_EQ(pushed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(pushed.get(), S_OK);
}

TEST_F(NullRendererTest, EndOfStreamWhilePaused_CuesAndCompletesWhenRun) {
  Connect();
  ASSERT_EQ(Pause(), S_FALSE);
  EXPECT_EQ(source_->EndOfStream(), S_OK);
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(State(0, &state), S_OK);
  EXPECT_EQ(Completions(), 0);

  ASSERT_EQ(renderer_->Run(0), S_OK);
  ASSERT_EQ(Completions(), 1);
  const FakeEventGraph::Event event = graph_.Events().back();
  EXPECT_EQ(event.param1, S_OK);
  EXPECT_EQ(event.param2, reinterpret_cast<LONG_PTR>(renderer_.get()));
}

TEST_F(NullRendererTest, EndOfStreamWhileRunning_CompletesOnce) {
  Connect();
  Pause();
  ASSERT_EQ(renderer_->Run(0), S_OK);
  ASSERT_EQ(Push(), S_OK);
  EXPECT_EQ(Completions(), 0);
  EXPECT_EQ(source_->EndOfStream(), S_OK);
  EXPECT_EQ(Completions(), 1);

  EXPECT_EQ(source_->EndOfStream(), S_OK);
  renderer_->Pause();
  renderer_->Run(0);
  EXPECT_EQ(Completions(), 1);
  // Samples after the end of the stream are refused.
  EXPECT_EQ(Push(), S_FALSE);
}

TEST_F(NullRendererTest, Flush_ForgetsTheEndOfStreamAndAPendingCompletion) {
  Connect();
  ASSERT_EQ(Pause(), S_FALSE);
  ASSERT_EQ(source_->EndOfStream(), S_OK);
  source_->Flush();
  // A flush while paused waits for a new cue.
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(State(0, &state), VFW_S_STATE_INTERMEDIATE);

  ASSERT_EQ(renderer_->Run(0), S_OK);
  EXPECT_EQ(Completions(), 0);
  // The new stream completes on its own end of stream, and takes samples again.
  EXPECT_EQ(Push(), S_OK);
  EXPECT_EQ(source_->EndOfStream(), S_OK);
  EXPECT_EQ(Completions(), 1);

  // Each stream of a run completes once: flush, new stream, new completion.
  source_->Flush();
  EXPECT_EQ(source_->EndOfStream(), S_OK);
  EXPECT_EQ(Completions(), 2);
}

TEST_F(NullRendererTest, Stop_ForgetsTheEndOfStream) {
  Connect();
  ASSERT_EQ(Pause(), S_FALSE);
  ASSERT_EQ(source_->EndOfStream(), S_OK);
  ASSERT_EQ(renderer_->Stop(), S_OK);
  source_->Stop();

  EXPECT_EQ(Pause(), S_FALSE);
  ASSERT_EQ(renderer_->Run(0), S_OK);
  EXPECT_EQ(Completions(), 0);
  // Stopped, it takes nothing.
  source_->Stop();
  ASSERT_EQ(renderer_->Stop(), S_OK);
  EXPECT_EQ(in_->EndOfStream(), VFW_E_WRONG_STATE);
  EXPECT_EQ(Completions(), 0);
}

TEST_F(NullRendererTest, Unconnected_PausesAtOnce) {
  EXPECT_EQ(renderer_->Pause(), S_OK);
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(State(0, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
}

TEST_F(NullRendererTest, IsARendererAndSeeksUpstream) {
  ComPtr<IAMFilterMiscFlags> flags;
  ASSERT_EQ(renderer_->QueryInterface(IID_IAMFilterMiscFlags, flags.put_void()), S_OK);
  EXPECT_EQ(flags->GetMiscFlags(), AM_FILTER_MISC_FLAGS_IS_RENDERER);
  ComPtr<IPin> output(FindPinByDirection(renderer_.get(), PINDIR_OUTPUT));
  EXPECT_FALSE(output);

  Connect();
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(renderer_->QueryInterface(IID_IMediaSeeking, seeking.put_void()), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, CManualSourcePin::kDuration);
}

TEST_F(NullRendererTest, EndOfStreamRacingWithFlushesAndStops_CompletesAtMostOncePerStream) {
  Connect();
  Pause();
  ASSERT_EQ(renderer_->Run(0), S_OK);
  constexpr int kRounds = 300;
  for (int i = 0; i < kRounds; ++i) {
    std::thread streaming([this] {
      Push();
      source_->EndOfStream();
    });
    source_->Flush();
    streaming.join();
  }
  // Every round had one end of stream; a flush may have swallowed it, never doubled it.
  EXPECT_LE(Completions(), kRounds);
  const int before = Completions();
  source_->Flush();
  ASSERT_EQ(source_->EndOfStream(), S_OK);
  EXPECT_EQ(Completions(), before + 1);
}

}  // namespace
