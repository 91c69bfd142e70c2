// The graph manager with the stock file source from the class registry: AddSourceFilter hands
// back the source's own reason for a file it cannot play, and a real movie (H.264 with
// B-frames) read through source -> one-shot sample grabber -> null renderer yields exactly the
// frame each seek on the running graph asks for, also while other such graphs run on other
// threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fixtures/graph_harness.h"
#include "fixtures/test_movies.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"

namespace {

constexpr LONG kWaitMs = 20000;

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(FilterGraphFileSourceTest, AddSourceFilter_GivesTheSourcesReasonForAnUnplayableFile) {
  ScopedApartment apartment;
  struct Case {
    const char* which;
    HRESULT expected;
  };
  const Case cases[] = {
      {"missing", HresultFromWin32(ERROR_FILE_NOT_FOUND)},
      {"text", VFW_E_UNKNOWN_FILE_TYPE},
      {"audio_only", VFW_E_UNSUPPORTED_STREAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    const std::string path = test_movies::UnreadableFile(c.which);
    ASSERT_FALSE(path.empty());
    ComPtr<IGraphBuilder> graph = MakeGraph();
    ComPtr<IBaseFilter> source;
    EXPECT_EQ(graph->AddSourceFilter(Utf16(path).c_str(), u"Source", source.put()), c.expected);
    EXPECT_FALSE(source);
    EXPECT_TRUE(GraphFilters(graph.get()).empty());
  }
}

// source -> one-shot buffering sample grabber -> null renderer on one movie, paused and
// counting in frames, as the reader drives it. Failures are reported through EXPECT, so the
// graph may be used on any thread; a graph that failed to open answers every grab with -1.
class GrabGraph {
 public:
  bool Open(const std::string& path) {
    graph_ = MakeGraph();
    if (!graph_) return false;
    EXPECT_EQ(graph_->AddSourceFilter(Utf16(path).c_str(), u"Source", source_.put()), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               grabberFilter_.put_void()),
              S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer_.put_void()),
              S_OK);
    grabber_ = Query<ISampleGrabber>(grabberFilter_.get(), IID_ISampleGrabber);
    if (!source_ || !grabber_ || !renderer_) return false;
    CMediaType wanted(&MEDIATYPE_Video);
    wanted.SetSubtype(&MEDIASUBTYPE_RGB32);
    wanted.SetFormatType(&FORMAT_VideoInfo);
    grabber_->SetMediaType(&wanted);
    EXPECT_EQ(graph_->AddFilter(grabberFilter_.get(), u"Grabber"), S_OK);
    EXPECT_EQ(graph_->AddFilter(renderer_.get(), u"Renderer"), S_OK);
    EXPECT_EQ(graph_->Connect(FirstPin(source_.get(), PINDIR_OUTPUT).get(),
                              FirstPin(grabberFilter_.get(), PINDIR_INPUT).get()),
              S_OK);
    EXPECT_EQ(graph_->Connect(FirstPin(grabberFilter_.get(), PINDIR_OUTPUT).get(),
                              FirstPin(renderer_.get(), PINDIR_INPUT).get()),
              S_OK);

    control_ = Query<IMediaControl>(graph_.get(), IID_IMediaControl);
    seeking_ = Query<IMediaSeeking>(graph_.get(), IID_IMediaSeeking);
    event_ = Query<IMediaEvent>(graph_.get(), IID_IMediaEvent);
    if (!control_ || !seeking_ || !event_) return false;
    EXPECT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    EXPECT_EQ(seeking_->GetDuration(&frames_), S_OK);
    EXPECT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
    EXPECT_EQ(grabber_->SetOneShot(TRUE), S_OK);
    const HRESULT paused = control_->Pause();
    EXPECT_TRUE(paused == S_OK || paused == S_FALSE) << paused;
    OAFilterState state = -1;
    EXPECT_EQ(control_->GetState(kWaitMs, &state), S_OK);

    AM_MEDIA_TYPE connected{};
    EXPECT_EQ(grabber_->GetConnectedMediaType(&connected), S_OK);
    if (!connected.pbFormat) return false;
    header_ = reinterpret_cast<VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader;
    FreeMediaType(connected);
    open_ = true;
    return true;
  }

  // Seeks the running graph to the frame, runs it to completion and reads the number the
  // grabbed frame carries; -1 when no frame was grabbed.
  int Grab(LONGLONG frame) {
    if (!open_) return -1;
    LONGLONG position = frame;
    EXPECT_EQ(seeking_->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(event_->WaitForCompletion(kWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    const int height = header_.biHeight < 0 ? -header_.biHeight : header_.biHeight;
    std::vector<uint8_t> pixels(static_cast<size_t>(header_.biWidth) * height * 4);
    LONG size = static_cast<LONG>(pixels.size());
    if (grabber_->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(pixels.data())) != S_OK) return -1;
    const std::vector<uint8_t> topDown =
        header_.biHeight > 0 ? test_movies::FlipRows(pixels.data(), header_.biWidth, height) : pixels;
    return test_movies::FrameNumberOf(topDown.data(), header_.biWidth, height);
  }

  LONGLONG frames() const { return frames_; }
  LONG width() const { return header_.biWidth; }
  ISampleGrabber* grabber() { return grabber_.get(); }
  IMediaControl* control() { return control_.get(); }
  IMediaSeeking* seeking() { return seeking_.get(); }
  IMediaEvent* event() { return event_.get(); }

 private:
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IBaseFilter> source_;
  ComPtr<IBaseFilter> grabberFilter_;
  ComPtr<IBaseFilter> renderer_;
  ComPtr<ISampleGrabber> grabber_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaSeeking> seeking_;
  ComPtr<IMediaEvent> event_;
  BITMAPINFOHEADER header_{};
  LONGLONG frames_ = 0;
  bool open_ = false;
};

std::string MoviePath(const char* kind) {
  std::string error;
  const std::string path = test_movies::MoviePath(test_movies::Kind(kind), &error);
  EXPECT_FALSE(path.empty()) << error;
  return path;
}

TEST(FilterGraphFileSourceTest, SeeksOnTheRunningGraphYieldExactFrames) {
  ScopedApartment apartment;
  const test_movies::MovieKind& kind = test_movies::Kind("h264_bframes");
  GrabGraph graph;
  ASSERT_TRUE(graph.Open(MoviePath("h264_bframes")));
  ASSERT_EQ(graph.frames(), kind.frames);
  ASSERT_EQ(graph.width(), kind.width);

  const LONGLONG frames = graph.frames();
  const LONGLONG requests[] = {17, 40, 3, 3, 0, frames - 1, 22};
  for (LONGLONG frame : requests) EXPECT_EQ(graph.Grab(frame), frame);

  LONGLONG past = frames + 5;
  ASSERT_EQ(graph.seeking()->SetPositions(&past, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
  ASSERT_EQ(graph.control()->Run(), S_OK);
  LONG code = 0;
  EXPECT_EQ(graph.event()->WaitForCompletion(kWaitMs, &code), S_OK);
  LONG size = 0;
  EXPECT_EQ(graph.grabber()->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);
  EXPECT_EQ(graph.control()->Stop(), S_OK);
}

TEST(FilterGraphFileSourceTest, GraphsOnSeveralThreadsAtOnceEachYieldTheirOwnFrames) {
  // Readers of a program are opened and driven on threads of their own: graphs over the same
  // file and over different files, each grabbing in its own order at the same time.
  struct Reader {
    const char* kind;
    int stride;  // frames asked for in the order 0, stride, 2 * stride, ... modulo the count: each once
  };
  const Reader readers[] = {{"h264_bframes", 7}, {"h264_bframes", 11}, {"vp9", 3}, {"mjpeg_avi", 7}};
  std::vector<std::string> paths;
  for (const Reader& r : readers) paths.push_back(MoviePath(r.kind));
  for (const std::string& p : paths) ASSERT_FALSE(p.empty());

  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(readers); ++i) {
    threads.emplace_back([&, i] {
      ScopedApartment apartment;
      GrabGraph graph;
      ASSERT_TRUE(graph.Open(paths[i])) << readers[i].kind;
      const LONGLONG frames = graph.frames();
      for (LONGLONG k = 0; k < frames; ++k) {
        const LONGLONG frame = k * readers[i].stride % frames;
        EXPECT_EQ(graph.Grab(frame), frame) << readers[i].kind << " on thread " << i;
      }
      EXPECT_EQ(graph.control()->Stop(), S_OK);
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace
