// The graph manager with the stock file source from the class registry: AddSourceFilter hands
// back the source's own reason for a file it cannot play, and a real movie (H.264 with
// B-frames) read through source -> one-shot sample grabber -> null renderer yields exactly the
// frame each seek on the running graph asks for.
#include <gtest/gtest.h>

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

TEST(FilterGraphFileSourceTest, SeeksOnTheRunningGraphYieldExactFrames) {
  ScopedApartment apartment;
  const test_movies::MovieKind& kind = test_movies::Kind("h264_bframes");
  std::string error;
  const std::string path = test_movies::MoviePath(kind, &error);
  ASSERT_FALSE(path.empty()) << error;

  ComPtr<IGraphBuilder> graph = MakeGraph();
  ComPtr<IBaseFilter> source;
  ASSERT_EQ(graph->AddSourceFilter(Utf16(path).c_str(), u"Source", source.put()), S_OK);
  ComPtr<IBaseFilter> grabberFilter;
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             grabberFilter.put_void()),
            S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.put_void()),
            S_OK);
  auto grabber = Query<ISampleGrabber>(grabberFilter.get(), IID_ISampleGrabber);
  CMediaType wanted(&MEDIATYPE_Video);
  wanted.SetSubtype(&MEDIASUBTYPE_RGB32);
  wanted.SetFormatType(&FORMAT_VideoInfo);
  grabber->SetMediaType(&wanted);
  ASSERT_EQ(graph->AddFilter(grabberFilter.get(), u"Grabber"), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.get(), u"Renderer"), S_OK);
  ASSERT_EQ(graph->Connect(FirstPin(source.get(), PINDIR_OUTPUT).get(), FirstPin(grabberFilter.get(), PINDIR_INPUT).get()),
            S_OK);
  ASSERT_EQ(graph->Connect(FirstPin(grabberFilter.get(), PINDIR_OUTPUT).get(), FirstPin(renderer.get(), PINDIR_INPUT).get()),
            S_OK);

  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  auto seeking = Query<IMediaSeeking>(graph.get(), IID_IMediaSeeking);
  auto event = Query<IMediaEvent>(graph.get(), IID_IMediaEvent);
  ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  LONGLONG frames = 0;
  ASSERT_EQ(seeking->GetDuration(&frames), S_OK);
  ASSERT_EQ(frames, kind.frames);
  ASSERT_EQ(grabber->SetBufferSamples(TRUE), S_OK);
  ASSERT_EQ(grabber->SetOneShot(TRUE), S_OK);
  const HRESULT paused = control->Pause();
  ASSERT_TRUE(paused == S_OK || paused == S_FALSE);
  OAFilterState state = -1;
  ASSERT_EQ(control->GetState(kWaitMs, &state), S_OK);

  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
  const BITMAPINFOHEADER header = reinterpret_cast<VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader;
  FreeMediaType(connected);
  ASSERT_EQ(header.biWidth, kind.width);
  const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;

  const LONGLONG requests[] = {17, 40, 3, 3, 0, frames - 1, 22};
  for (LONGLONG frame : requests) {
    SCOPED_TRACE(frame);
    LONGLONG position = frame;
    ASSERT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(event->WaitForCompletion(kWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    std::vector<uint8_t> pixels(static_cast<size_t>(header.biWidth) * height * 4);
    LONG size = static_cast<LONG>(pixels.size());
    ASSERT_EQ(grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(pixels.data())), S_OK);
    const std::vector<uint8_t> topDown =
        header.biHeight > 0 ? test_movies::FlipRows(pixels.data(), header.biWidth, height) : pixels;
    EXPECT_EQ(test_movies::FrameNumberOf(topDown.data(), header.biWidth, height), frame);
  }

  LONGLONG past = frames + 5;
  ASSERT_EQ(seeking->SetPositions(&past, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  EXPECT_EQ(event->WaitForCompletion(kWaitMs, &code), S_OK);
  LONG size = 0;
  EXPECT_EQ(grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);
  EXPECT_EQ(control->Stop(), S_OK);
}

}  // namespace
