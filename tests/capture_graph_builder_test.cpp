// The capture graph builder: the file-writing end it makes (a graph of its own or one it is
// given, the AVI multiplexer feeding the file writer, nothing left behind when the path cannot
// be written), RenderStream through a pass-through "compressor" or straight to the multiplexer
// writing a real file, the errors it gives for filters outside its graph and pins that are
// taken, and its pin and interface lookups.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/avi_files.h"
#include "fixtures/copy_transform.h"
#include "fixtures/graph_harness.h"
#include "fixtures/manual_source.h"
#include "fixtures/test_movies.h"
#include "platform/com/task_memory.h"
#include "platform/media/capture_interfaces.h"
#include "platform/media/media_guids.h"

namespace {

constexpr LONG kWaitMs = 20000;

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

ComPtr<ICaptureGraphBuilder2> MakeBuilder() {
  ComPtr<ICaptureGraphBuilder2> builder;
  EXPECT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                             builder.put_void()),
            S_OK);
  return builder;
}

ComPtr<IGraphBuilder> GraphOf(ICaptureGraphBuilder2* builder) {
  ComPtr<IGraphBuilder> graph;
  builder->GetFiltergraph(graph.put());
  return graph;
}

CLSID ClassOf(IBaseFilter* filter) {
  CLSID clsid = GUID_NULL;
  filter->GetClassID(&clsid);
  return clsid;
}

TEST(CaptureGraphBuilderTest, SetOutputFileName_MakesAGraphWithTheMultiplexerFeedingTheWriter) {
  ScopedApartment apartment;
  ComPtr<ICaptureGraphBuilder2> builder = MakeBuilder();
  ComPtr<IGraphBuilder> none;
  EXPECT_EQ(builder->GetFiltergraph(none.put()), E_UNEXPECTED);
  EXPECT_FALSE(none);

  const std::string path = avi_files::ScratchPath("builder.avi");
  ComPtr<IBaseFilter> mux;
  ComPtr<IFileSinkFilter> sink;
  ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, Utf16(path).c_str(), mux.put(), sink.put()), S_OK);
  ASSERT_TRUE(mux);
  ASSERT_TRUE(sink);
  EXPECT_EQ(ClassOf(mux.get()), CLSID_AviDest);
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);  // made there and then

  ComPtr<IGraphBuilder> graph = GraphOf(builder.get());
  ASSERT_TRUE(graph);
  const std::vector<ComPtr<IBaseFilter>> filters = GraphFilters(graph.get());
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(FilterName(mux.get()), u"AVI Mux");
  ComPtr<IPin> writerIn = PeerOf(FirstPin(mux.get(), PINDIR_OUTPUT).get());
  ASSERT_TRUE(writerIn);
  PIN_INFO pinInfo{};
  ASSERT_EQ(writerIn->QueryPinInfo(&pinInfo), S_OK);
  ComPtr<IBaseFilter> writer = ComPtr<IBaseFilter>::Adopt(pinInfo.pFilter);
  EXPECT_EQ(ClassOf(writer.get()), CLSID_FileWriter);
  EXPECT_EQ(FilterName(writer.get()), u"File Writer");
  EXPECT_EQ(Query<IFileSinkFilter>(writer.get(), IID_IFileSinkFilter).get(), sink.get());
  LPOLESTR name = nullptr;
  ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), Utf16(path));
  CoTaskMemFree(name);
}

TEST(CaptureGraphBuilderTest, SetOutputFileName_FailsEarlyAndLeavesNothingHalfMade) {
  ScopedApartment apartment;
  const std::string missingDir = avi_files::ScratchPath("no-such-dir");
  struct Case {
    const char* name;
    const GUID* type;
    std::string path;
    HRESULT expected;
  };
  const Case cases[] = {
      {"missing directory", &MEDIASUBTYPE_Avi, missingDir + "/out.avi", HresultFromWin32(ERROR_PATH_NOT_FOUND)},
      {"a directory", &MEDIASUBTYPE_Avi, test_movies::ScratchDir(), HresultFromWin32(ERROR_INVALID_NAME)},
      {"not a file type", &MEDIASUBTYPE_RGB32, avi_files::ScratchPath("rgb.avi"), E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ICaptureGraphBuilder2> builder = MakeBuilder();
    IBaseFilter* mux = reinterpret_cast<IBaseFilter*>(1);
    IFileSinkFilter* sink = reinterpret_cast<IFileSinkFilter*>(1);
    EXPECT_EQ(builder->SetOutputFileName(c.type, Utf16(c.path).c_str(), &mux, &sink), c.expected);
    EXPECT_EQ(mux, nullptr);
    EXPECT_EQ(sink, nullptr);
    ComPtr<IGraphBuilder> graph = GraphOf(builder.get());
    if (graph) {
      EXPECT_TRUE(GraphFilters(graph.get()).empty());
    }
  }
  struct stat info {};
  EXPECT_NE(::stat(missingDir.c_str(), &info), 0);

  ComPtr<ICaptureGraphBuilder2> builder = MakeBuilder();
  ComPtr<IBaseFilter> mux;
  EXPECT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, u"x.avi", nullptr, nullptr), E_POINTER);
  EXPECT_EQ(builder->SetOutputFileName(nullptr, u"x.avi", mux.put(), nullptr), E_POINTER);
  EXPECT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, nullptr, mux.put(), nullptr), E_POINTER);
}

TEST(CaptureGraphBuilderTest, SetFiltergraph_BuildsInTheGraphItIsGivenOnce) {
  ScopedApartment apartment;
  ComPtr<ICaptureGraphBuilder2> builder = MakeBuilder();
  ComPtr<IGraphBuilder> graph = MakeGraph();
  ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
  EXPECT_EQ(builder->SetFiltergraph(MakeGraph().get()), E_UNEXPECTED);
  EXPECT_EQ(builder->SetFiltergraph(nullptr), E_POINTER);
  EXPECT_EQ(GraphOf(builder.get()).get(), graph.get());
  ComPtr<IBaseFilter> mux;
  ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, Utf16(avi_files::ScratchPath("given.avi")).c_str(),
                                       mux.put(), nullptr),
            S_OK);
  EXPECT_EQ(GraphFilters(graph.get()).size(), 2u);
}

// A builder with its file end made, and a source of 8x4 frames in its graph.
struct RenderRig {
  explicit RenderRig(const CMediaType& sourceType) {
    builder = MakeBuilder();
    path = avi_files::ScratchPath("rendered.avi");
    EXPECT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, Utf16(path).c_str(), mux.put(), nullptr), S_OK);
    graph = GraphOf(builder.get());
    source = new CManualSource(sourceType, 128);
    EXPECT_EQ(graph->AddFilter(source, u"Source"), S_OK);
  }

  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<IBaseFilter> mux;
  ComPtr<IGraphBuilder> graph;
  CManualSource* source = nullptr;  // held by the graph
  std::string path;
};

TEST(CaptureGraphBuilderTest, RenderStream_JoinsSourceCompressorAndMultiplexerAndTheFileIsWritten) {
  ScopedApartment apartment;
  for (bool withCompressor : {false, true}) {
    SCOPED_TRACE(withCompressor);
    RenderRig rig(avi_files::RawVideoType(MEDIASUBTYPE_ARGB32, 8, 4, 400000));
    CCopyTransform* compressor = nullptr;
    if (withCompressor) {
      compressor = new CCopyTransform();
      ASSERT_EQ(rig.graph->AddFilter(compressor, u"VideoCompressor"), S_OK);
    }
    IUnknown* sourceFilter = static_cast<IBaseFilter*>(rig.source);
    ASSERT_EQ(rig.builder->RenderStream(nullptr, nullptr, sourceFilter, compressor, rig.mux.get()), S_OK);
    IPin* muxIn = FirstPin(rig.mux.get(), PINDIR_INPUT).get();
    if (withCompressor) {
      EXPECT_EQ(PeerOf(rig.source->Pin()).get(), compressor->InputPin());
      EXPECT_EQ(PeerOf(compressor->OutputPin()).get(), muxIn);
    } else {
      EXPECT_EQ(PeerOf(rig.source->Pin()).get(), muxIn);
    }
    // Its one output is taken now.
    EXPECT_EQ(rig.builder->RenderStream(nullptr, nullptr, sourceFilter, nullptr, rig.mux.get()), VFW_E_NOT_FOUND);

    ComPtr<IMediaControl> control = Query<IMediaControl>(rig.graph.get(), IID_IMediaControl);
    ComPtr<IMediaEvent> events = Query<IMediaEvent>(rig.graph.get(), IID_IMediaEvent);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    std::vector<uint8_t> sent;
    for (int n = 0; n < 3; ++n) {
      const std::vector<uint8_t> frame = avi_files::PatternFrame(8, 4, n, true);
      sent.insert(sent.end(), frame.begin(), frame.end());
      ASSERT_EQ(rig.source->Push(frame.data(), 128, n * 400000), S_OK);
    }
    ASSERT_EQ(rig.source->EndOfStream(), S_OK);
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(kWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(test_movies::ReferenceFrames(rig.path), sent);
  }
}

TEST(CaptureGraphBuilderTest, RenderStream_StartsFromAnOutputPinToo) {
  ScopedApartment apartment;
  RenderRig rig(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000));
  ASSERT_EQ(rig.builder->RenderStream(nullptr, nullptr, static_cast<IPin*>(rig.source->Pin()), nullptr, rig.mux.get()), S_OK);
  EXPECT_EQ(PeerOf(rig.source->Pin()).get(), FirstPin(rig.mux.get(), PINDIR_INPUT).get());
}

TEST(CaptureGraphBuilderTest, RenderStream_RefusesWhatItCannotJoin) {
  ScopedApartment apartment;
  {
    SCOPED_TRACE("a compressor outside the graph");
    RenderRig rig(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000));
    ComPtr<IBaseFilter> outside(new CCopyTransform());
    EXPECT_EQ(rig.builder->RenderStream(nullptr, nullptr, static_cast<IBaseFilter*>(rig.source), outside.get(),
                                        rig.mux.get()),
              VFW_E_NOT_IN_GRAPH);
    EXPECT_FALSE(PeerOf(rig.source->Pin()));
  }
  {
    SCOPED_TRACE("a source outside the graph");
    RenderRig rig(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000));
    ComPtr<IBaseFilter> other(new CManualSource(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000), 128));
    EXPECT_EQ(rig.builder->RenderStream(nullptr, nullptr, other.get(), nullptr, rig.mux.get()), VFW_E_NOT_IN_GRAPH);
  }
  {
    // The pass-through takes 32-bit frames only: it fails with its own refusal.
    SCOPED_TRACE("a compressor that refuses the frames");
    RenderRig rig(avi_files::RawVideoType(MEDIASUBTYPE_RGB24, 8, 4, 400000));
    CCopyTransform* compressor = new CCopyTransform();
    ASSERT_EQ(rig.graph->AddFilter(compressor, u"VideoCompressor"), S_OK);
    const HRESULT hr = rig.builder->RenderStream(nullptr, nullptr, static_cast<IBaseFilter*>(rig.source), compressor,
                                                 rig.mux.get());
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(PeerOf(rig.source->Pin()));
  }
  {
    SCOPED_TRACE("no graph yet");
    ComPtr<ICaptureGraphBuilder2> builder = MakeBuilder();
    ComPtr<IBaseFilter> source(new CManualSource(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000), 128));
    EXPECT_EQ(builder->RenderStream(nullptr, nullptr, source.get(), nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(builder->RenderStream(nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  }
}

TEST(CaptureGraphBuilderTest, FindPinAndFindInterface_LookAroundAFilter) {
  ScopedApartment apartment;
  RenderRig rig(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000));
  ComPtr<IPin> pin;
  ASSERT_EQ(rig.builder->FindPin(rig.mux.get(), PINDIR_OUTPUT, nullptr, nullptr, FALSE, 0, pin.put()), S_OK);
  EXPECT_EQ(pin.get(), FirstPin(rig.mux.get(), PINDIR_OUTPUT).get());
  // The output is connected to the writer; the only input is free.
  EXPECT_EQ(rig.builder->FindPin(rig.mux.get(), PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, pin.put()), VFW_E_NOT_FOUND);
  EXPECT_EQ(rig.builder->FindPin(rig.mux.get(), PINDIR_INPUT, nullptr, nullptr, TRUE, 0, pin.put()), S_OK);
  EXPECT_EQ(rig.builder->FindPin(rig.mux.get(), PINDIR_INPUT, nullptr, nullptr, TRUE, 1, pin.put()), VFW_E_NOT_FOUND);
  // By major type: the source offers video, not a byte stream.
  EXPECT_EQ(rig.builder->FindPin(static_cast<IBaseFilter*>(rig.source), PINDIR_OUTPUT, nullptr, &MEDIATYPE_Video,
                                 TRUE, 0, pin.put()),
            S_OK);
  EXPECT_EQ(rig.builder->FindPin(static_cast<IBaseFilter*>(rig.source), PINDIR_OUTPUT, nullptr, &MEDIATYPE_Stream,
                                 TRUE, 0, pin.put()),
            VFW_E_NOT_FOUND);
  // No pin here has a category.
  EXPECT_EQ(rig.builder->FindPin(rig.mux.get(), PINDIR_INPUT, &MEDIATYPE_Video, nullptr, FALSE, 0, pin.put()),
            VFW_E_NOT_FOUND);

  // The file sink is the multiplexer's neighbour's.
  ComPtr<IFileSinkFilter> sink;
  EXPECT_EQ(rig.builder->FindInterface(nullptr, nullptr, rig.mux.get(), IID_IFileSinkFilter, sink.put_void()), S_OK);
  EXPECT_TRUE(sink);
  ComPtr<ISampleGrabber> grabber;
  EXPECT_EQ(rig.builder->FindInterface(nullptr, nullptr, rig.mux.get(), IID_ISampleGrabber, grabber.put_void()),
            E_NOINTERFACE);
  EXPECT_FALSE(grabber);
}

}  // namespace
