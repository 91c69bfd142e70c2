// The AVI multiplexer in a real graph: a hand-driven source (the test thread is its streaming
// thread) -> AVI Mux -> File Writer. Checked against the ffmpeg tools and our own reader: raw
// frames exactly as sent (alpha, rows, odd and tiny sizes, samples longer than the frame),
// compressed packets with their key frames, the file finished at end of stream or at Stop
// (with frames or none), a short sample refused, the types taken and refused, one connection
// only, a full disk reaching the sender, a second run writing the file afresh, and the file's
// bytes in allocator samples for a downstream other than the file writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/avi_files.h"
#include "fixtures/bounded.h"
#include "fixtures/graph_harness.h"
#include "fixtures/manual_source.h"
#include "fixtures/recording_sink.h"
#include "fixtures/test_movies.h"
#include "platform/filters/avi_mux_pins.h"
#include "platform/filters/ffmpeg/decoder/movie_decoder.h"
#include "platform/media/capture_interfaces.h"
#include "platform/media/media_guids.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

namespace {

constexpr LONG kWaitMs = 20000;

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// source -> AVI Mux -> File Writer in a graph manager.
class MuxGraph {
 public:
  // bufferBytes: the source's buffer size (at least the frame; larger gives longer samples).
  MuxGraph(const CMediaType& type, LONG bufferBytes, const std::string& path) : path_(path) {
    graph = MakeGraph();
    source = new CManualSource(type, bufferBytes);
    EXPECT_EQ(graph->AddFilter(source, u"Source"), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.put_void()), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, writer.put_void()),
              S_OK);
    ComPtr<IFileSinkFilter> sink = Query<IFileSinkFilter>(writer.get(), IID_IFileSinkFilter);
    EXPECT_EQ(sink->SetFileName(Utf16(path).c_str(), nullptr), S_OK);
    EXPECT_EQ(graph->AddFilter(mux.get(), u"AVI Mux"), S_OK);
    EXPECT_EQ(graph->AddFilter(writer.get(), u"File Writer"), S_OK);
    EXPECT_EQ(graph->ConnectDirect(FirstPin(mux.get(), PINDIR_OUTPUT).get(), FirstPin(writer.get(), PINDIR_INPUT).get(),
                                   nullptr),
              S_OK);
    connected = graph->Connect(source->Pin(), FirstPin(mux.get(), PINDIR_INPUT).get());
    control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
    events = Query<IMediaEvent>(graph.get(), IID_IMediaEvent);
  }

  // Pushes one sample of length bytes at frame n's time.
  HRESULT PushFrame(const std::vector<uint8_t>& bytes, LONG length, int n, REFERENCE_TIME duration, bool key = true) {
    IMediaSample* sample = nullptr;
    HRESULT hr = source->Pin()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    // What lies past the frame in a longer sample is not the frame's.
    std::fill(buffer, buffer + sample->GetSize(), 0xEE);
    std::copy(bytes.begin(), bytes.end(), buffer);
    sample->SetActualDataLength(length);
    REFERENCE_TIME start = n * duration;
    REFERENCE_TIME stop = start + duration;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(key ? TRUE : FALSE);
    hr = source->Pin()->Deliver(sample);
    sample->Release();
    return hr;
  }

  // End of stream, then the graph's completion.
  LONG EndAndWait() {
    EXPECT_EQ(source->EndOfStream(), S_OK);
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(kWaitMs, &code), S_OK);
    return code;
  }

  ComPtr<IGraphBuilder> graph;
  CManualSource* source = nullptr;  // held by the graph
  ComPtr<IBaseFilter> mux;
  ComPtr<IBaseFilter> writer;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  HRESULT connected = E_FAIL;

 private:
  std::string path_;
};

// Every frame of the file as our reader gives it, top row first.
std::vector<uint8_t> ReadWithOurReader(const std::string& path) {
  std::unique_ptr<ffmpeg::MovieDecoder> decoder;
  if (ffmpeg::MovieDecoder::Open(path, &decoder) != ffmpeg::DecoderStatus::kOk) return {};
  std::vector<uint8_t> all;
  std::vector<uint8_t> frame(decoder->frame_size());
  for (int64_t n = 0; n < decoder->frame_count(); ++n) {
    if (decoder->DecodeFrame(n, frame.data(), frame.size()) != ffmpeg::DecoderStatus::kOk) return {};
    const std::vector<uint8_t> topDown = test_movies::FlipRows(frame.data(), decoder->width(), decoder->height());
    all.insert(all.end(), topDown.begin(), topDown.end());
  }
  return all;
}

TEST(AviMuxTest, UncompressedFrames_ReachTheFileAsSent) {
  ScopedApartment apartment;
  struct Case {
    const char* name;
    const GUID* subtype;
    LONG width;
    LONG height;
    REFERENCE_TIME duration;
    bool bottomUp;
    LONG extraBytes;  // the samples are this much longer than the frame
    const char* rate;
  };
  const Case cases[] = {
      {"rgb32_odd_ntsc", &MEDIASUBTYPE_RGB32, 33, 17, 333667, false, 100, "10000000/333667"},
      {"argb32_tiny", &MEDIASUBTYPE_ARGB32, 1, 1, 400000, false, 0, "25/1"},
      {"argb32_bottom_up", &MEDIASUBTYPE_ARGB32, 20, 9, 666667, true, 4, "10000000/666667"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool alpha = *c.subtype == MEDIASUBTYPE_ARGB32;
    const LONG frameBytes = 4 * c.width * c.height;
    const std::string path = avi_files::ScratchPath(std::string(c.name) + ".avi");
    MuxGraph g(avi_files::RawVideoType(*c.subtype, c.width, c.height, c.duration, c.bottomUp),
               frameBytes + c.extraBytes, path);
    ASSERT_EQ(g.connected, S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    std::vector<uint8_t> expected;
    const int frames = 6;
    for (int n = 0; n < frames; ++n) {
      const std::vector<uint8_t> frame = avi_files::PatternFrame(c.width, c.height, n, alpha);
      expected.insert(expected.end(), frame.begin(), frame.end());
      const std::vector<uint8_t> sent = c.bottomUp ? test_movies::FlipRows(frame.data(), c.width, c.height) : frame;
      ASSERT_EQ(g.PushFrame(sent, frameBytes + c.extraBytes, n, c.duration), S_OK);
    }
    EXPECT_EQ(g.EndAndWait(), EC_COMPLETE);
    // The file is finished at end of stream, before Stop.
    const avi_files::Probe probe = avi_files::ProbeFile(path);
    EXPECT_EQ(g.control->Stop(), S_OK);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.frames, frames);
    EXPECT_EQ(probe.width, c.width);
    EXPECT_EQ(probe.height, c.height);
    EXPECT_EQ(probe.rate, c.rate);
    EXPECT_EQ(test_movies::ReferenceFrames(path), expected);
    EXPECT_EQ(ReadWithOurReader(path), expected);
  }
}

TEST(AviMuxTest, Stop_FinishesTheFileWithTheFramesSoFarOrNone) {
  ScopedApartment apartment;
  for (int frames : {0, 3}) {
    SCOPED_TRACE(frames);
    const std::string path = avi_files::ScratchPath("stopped.avi");
    MuxGraph g(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000), 128, path);
    ASSERT_EQ(g.connected, S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    for (int n = 0; n < frames; ++n) {
      ASSERT_EQ(g.PushFrame(avi_files::PatternFrame(8, 4, n, false), 128, n, 400000), S_OK);
    }
    EXPECT_EQ(g.control->Stop(), S_OK);
    const avi_files::Probe probe = avi_files::ProbeFile(path);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.frames, frames);
  }
}

TEST(AviMuxTest, Stop_FromPausedStillFinishesTheFile) {
  ScopedApartment apartment;
  const std::string path = avi_files::ScratchPath("paused.avi");
  MuxGraph g(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000), 128, path);
  ASSERT_EQ(g.connected, S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
  ASSERT_EQ(g.PushFrame(avi_files::PatternFrame(8, 4, 0, false), 128, 0, 400000), S_OK);
  // From paused the graph stops the writer before the multiplexer.
  EXPECT_EQ(g.control->Stop(), S_OK);
  EXPECT_EQ(avi_files::ProbeFile(path).frames, 1);
}

TEST(AviMuxTest, ShortSample_IsRefusedAndTheNextFrameIsWritten) {
  ScopedApartment apartment;
  const std::string path = avi_files::ScratchPath("short.avi");
  MuxGraph g(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000), 128, path);
  ASSERT_EQ(g.connected, S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  const std::vector<uint8_t> frame = avi_files::PatternFrame(8, 4, 0, false);
  EXPECT_EQ(g.PushFrame(frame, 127, 0, 400000), VFW_E_BUFFER_UNDERFLOW);
  EXPECT_EQ(g.PushFrame(frame, 128, 1, 400000), S_OK);
  EXPECT_EQ(g.EndAndWait(), EC_COMPLETE);
  g.control->Stop();
  EXPECT_EQ(test_movies::ReferenceFrames(path), frame);
}

TEST(AviMuxTest, CompressedFrames_GoInOnePacketEachWithTheirKeyFrames) {
  ScopedApartment apartment;
  const avi_files::Encoded encoded = avi_files::Encode("mpeg4", AV_PIX_FMT_YUV420P, 1, 25, 64, 48, 8, true);
  ASSERT_EQ(encoded.packets.size(), 8u);
  const DWORD fourcc = MakeFourCC('F', 'M', 'P', '4');
  const std::string path = avi_files::ScratchPath("mpeg4.avi");
  MuxGraph g(avi_files::CompressedVideoType(fourcc, 64, 48, 400000, 24, encoded.extradata), 64 * 48 * 3, path);
  ASSERT_EQ(g.connected, S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  for (size_t n = 0; n < encoded.packets.size(); ++n) {
    const std::vector<uint8_t>& packet = encoded.packets[n];
    ASSERT_EQ(g.PushFrame(packet, static_cast<LONG>(packet.size()), static_cast<int>(n), 400000, encoded.keys[n]), S_OK);
  }
  EXPECT_EQ(g.EndAndWait(), EC_COMPLETE);
  g.control->Stop();

  const avi_files::Probe probe = avi_files::ProbeFile(path);
  EXPECT_EQ(probe.frames, 8);
  EXPECT_EQ(probe.codec, "mpeg4");
  AVFormatContext* input = nullptr;
  ASSERT_EQ(avformat_open_input(&input, path.c_str(), nullptr, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  std::vector<bool> keys;
  while (av_read_frame(input, packet) == 0) {
    keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  EXPECT_EQ(keys, encoded.keys);
}

TEST(AviMuxTest, InputPin_TakesTheWritersFrameTypesOnly) {
  ScopedApartment apartment;
  ComPtr<IBaseFilter> mux;
  ASSERT_EQ(CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.put_void()), S_OK);
  ComPtr<IPin> in = FirstPin(mux.get(), PINDIR_INPUT);
  ASSERT_TRUE(in);
  auto withHeader = [](CMediaType type, void (*change)(VIDEOINFOHEADER*)) {
    change(reinterpret_cast<VIDEOINFOHEADER*>(type.Format()));
    return type;
  };
  const DWORD mjpg = MakeFourCC('M', 'J', 'P', 'G');
  CMediaType headerOnly = avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000);
  headerOnly.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER));
  CMediaType tooShortBlock = avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000);
  tooShortBlock.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER) - 1);
  CMediaType videoInfo2 = avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000);
  videoInfo2.SetFormatType(&FORMAT_VideoInfo2);
  CMediaType rgb24 = avi_files::RawVideoType(MEDIASUBTYPE_RGB24, 8, 4, 400000);
  struct Case {
    const char* name;
    CMediaType type;
    HRESULT expected;
  };
  const Case cases[] = {
      {"rgb32 top-down", avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000), S_OK},
      {"argb32 bottom-up", avi_files::RawVideoType(MEDIASUBTYPE_ARGB32, 8, 4, 400000, true), S_OK},
      {"a bare VIDEOINFOHEADER", headerOnly, S_OK},
      {"mjpg", avi_files::CompressedVideoType(mjpg, 8, 4, 400000, 24), S_OK},
      {"mpeg4 with extradata", avi_files::CompressedVideoType(MakeFourCC('F', 'M', 'P', '4'), 8, 4, 400000, 24, {0, 0, 1, 0xB0}), S_OK},
      {"no frame duration", avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 0), S_FALSE},
      {"negative frame duration", avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, -1), S_FALSE},
      {"block shorter than a header", tooShortBlock, S_FALSE},
      {"VideoInfo2", videoInfo2, S_FALSE},
      {"rgb24", rgb24, S_FALSE},
      {"16 bits", withHeader(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000), [](VIDEOINFOHEADER* h) { h->bmiHeader.biBitCount = 16; }), S_FALSE},
      {"wrong image size", withHeader(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000), [](VIDEOINFOHEADER* h) { h->bmiHeader.biSizeImage = 100; }), S_FALSE},
      {"frame over 2 GiB", avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 32768, 16384, 400000), S_FALSE},
      {"unknown fourcc", avi_files::CompressedVideoType(MakeFourCC('Q', 'Q', 'Z', 'Z'), 8, 4, 400000, 24), S_FALSE},
      {"fourcc unlike the subtype", withHeader(avi_files::CompressedVideoType(mjpg, 8, 4, 400000, 24), [](VIDEOINFOHEADER* h) { h->bmiHeader.biCompression = MakeFourCC('H', '2', '6', '4'); }), S_FALSE},
      {"extradata past the block", withHeader(avi_files::CompressedVideoType(mjpg, 8, 4, 400000, 24), [](VIDEOINFOHEADER* h) { h->bmiHeader.biSize = 60; }), S_FALSE},
      {"audio", CMediaType(&MEDIATYPE_Audio), S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(in->QueryAccept(&c.type), c.expected);
  }
}

TEST(AviMuxTest, InputPin_TakesOneConnection) {
  ScopedApartment apartment;
  const CMediaType type = avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 8, 4, 400000);
  MuxGraph g(type, 128, avi_files::ScratchPath("once.avi"));
  ASSERT_EQ(g.connected, S_OK);
  CManualSource* second = new CManualSource(type, 128);
  ASSERT_EQ(g.graph->AddFilter(second, u"Second"), S_OK);
  EXPECT_EQ(g.graph->Connect(second->Pin(), FirstPin(g.mux.get(), PINDIR_INPUT).get()), VFW_E_ALREADY_CONNECTED);
}

TEST(AviMuxTest, FullDisk_ReachesTheSenderAndTheGraphWithoutAHang) {
  ScopedApartment apartment;
  MuxGraph g(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 64, 64, 400000), 64 * 64 * 4, "/dev/full");
  ASSERT_EQ(g.connected, S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  const std::vector<uint8_t> frame = avi_files::PatternFrame(64, 64, 0, false);
  RunOrDie("writing frames to a full disk", kWaitMs, [&] {
    EXPECT_EQ(g.PushFrame(frame, 64 * 64 * 4, 0, 400000), HresultFromWin32(ERROR_DISK_FULL));
    EXPECT_EQ(g.PushFrame(frame, 64 * 64 * 4, 1, 400000), HresultFromWin32(ERROR_DISK_FULL));
    EXPECT_EQ(g.source->EndOfStream(), HresultFromWin32(ERROR_DISK_FULL));
    LONG code = 0;
    EXPECT_EQ(g.events->WaitForCompletion(kWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    g.control->Stop();
  });
}

TEST(AviMuxTest, SecondRun_WritesTheFileAfresh) {
  ScopedApartment apartment;
  const std::string path = avi_files::ScratchPath("twice.avi");
  MuxGraph g(avi_files::RawVideoType(MEDIASUBTYPE_ARGB32, 8, 4, 400000), 128, path);
  ASSERT_EQ(g.connected, S_OK);
  std::vector<uint8_t> second;
  for (int frames : {5, 2}) {
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    second.clear();
    for (int n = 0; n < frames; ++n) {
      const std::vector<uint8_t> frame = avi_files::PatternFrame(8, 4, n + 10 * frames, true);
      second.insert(second.end(), frame.begin(), frame.end());
      ASSERT_EQ(g.PushFrame(frame, 128, n, 400000), S_OK);
    }
    ASSERT_EQ(g.control->Stop(), S_OK);
  }
  EXPECT_EQ(test_movies::ReferenceFrames(path), second);
}


// Downstream of another kind than the file writer gets the file in copies, in samples of the
// output pin's allocator: put back together by their offsets, they are the whole file.
TEST(AviMuxTest, OtherDownstream_GetsTheFileInAllocatorSamplesAtTheirOffsets) {
  ScopedApartment apartment;
  const LONG frameBytes = 640 * 480 * 4;  // more than one sample's worth
  ComPtr<IGraphBuilder> graph = MakeGraph();
  auto* source = new CManualSource(avi_files::RawVideoType(MEDIASUBTYPE_RGB32, 640, 480, 400000), frameBytes);
  auto* sink = new CRecordingSink();
  ComPtr<IBaseFilter> mux;
  ASSERT_EQ(CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.put_void()), S_OK);
  ASSERT_EQ(graph->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(mux.get(), u"AVI Mux"), S_OK);
  ASSERT_EQ(graph->AddFilter(sink, u"Sink"), S_OK);
  ASSERT_EQ(graph->Connect(FirstPin(mux.get(), PINDIR_OUTPUT).get(), sink->Pin()), S_OK);
  ASSERT_EQ(graph->Connect(source->Pin(), FirstPin(mux.get(), PINDIR_INPUT).get()), S_OK);
  ComPtr<IMediaControl> control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  std::vector<uint8_t> sent;
  for (int n = 0; n < 3; ++n) {
    const std::vector<uint8_t> frame = avi_files::PatternFrame(640, 480, n, false);
    sent.insert(sent.end(), frame.begin(), frame.end());
    ASSERT_EQ(source->Push(frame.data(), frameBytes, n * 400000), S_OK);
  }
  ASSERT_EQ(control->Stop(), S_OK);

  std::string file;
  for (const RecordedSample& run : sink->Samples()) {
    ASSERT_LE(run.bytes.size(), static_cast<size_t>(CAviMuxOutputPin::kDeliveryBytes));
    ASSERT_GE(run.start, 0);
    if (file.size() < run.start + run.bytes.size()) file.resize(run.start + run.bytes.size());
    std::copy(run.bytes.begin(), run.bytes.end(), file.begin() + run.start);
  }
  const std::string path = avi_files::ScratchPath("reassembled.avi");
  ASSERT_TRUE(test_movies::WriteFile(path, file));
  EXPECT_EQ(test_movies::ReferenceFrames(path), sent);
}

// Graphs on several threads at once share nothing: each file holds its own frames.
TEST(AviMuxTest, GraphsOnSeveralThreads_EachWriteTheirOwnFile) {
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 6u));
  std::vector<std::string> paths(threads);
  std::vector<std::vector<uint8_t>> sent(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    paths[t] = avi_files::ScratchPath("thread" + std::to_string(t) + ".avi");
    workers.emplace_back([t, &paths, &sent] {
      ScopedApartment apartment;
      MuxGraph g(avi_files::RawVideoType(MEDIASUBTYPE_ARGB32, 16, 8, 400000), 512, paths[t]);
      EXPECT_EQ(g.connected, S_OK);
      EXPECT_TRUE(SUCCEEDED(g.control->Run()));
      for (int n = 0; n < 20; ++n) {
        const std::vector<uint8_t> frame = avi_files::PatternFrame(16, 8, n + 100 * t, true);
        sent[t].insert(sent[t].end(), frame.begin(), frame.end());
        EXPECT_EQ(g.PushFrame(frame, 512, n, 400000), S_OK);
      }
      EXPECT_EQ(g.control->Stop(), S_OK);
    });
  }
  RunOrDie("joining the writing threads", kWaitMs, [&] {
    for (std::thread& worker : workers) worker.join();
  });
  for (int t = 0; t < threads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(test_movies::ReferenceFrames(paths[t]), sent[t]);
  }
}

}  // namespace
