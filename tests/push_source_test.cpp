// The writer's push source: its construction and identity, the media type and buffer hooks,
// FillBuffer's copy and time stamps, and the frame handoff from a producer thread to the
// streaming thread, including every way a producer could be left waiting for a frame nobody
// takes. Downstream is a RecordingRenderer, keeping every byte, joined to a FakeEventGraph, wired by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "fixtures/bounded.h"
#include "fixtures/fake_event_graph.h"
#include "fixtures/recording_renderer.h"
#include "platform/base/mem_allocator.h"
#include "platform/media/media_guids.h"
#include "writer/push_source.h"

namespace {

constexpr int kBound = 10000;

// Pixel i of a frame: distinct bytes in every position, and an alpha byte that runs through
// 0 and other values that are not 0xFF.
std::vector<DWORD> Pattern(int width, int height, DWORD seed) {
  std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const DWORD n = static_cast<DWORD>(i) + seed;
    pixels[i] = ((n * 37u) % 0xFFu) << 24 | (n & 0xFFu) << 16 | ((n * 3u) & 0xFFu) << 8 | ((n * 7u) & 0xFFu);
  }
  return pixels;
}

// A push source connected to a recording renderer that keeps the bytes. Knobs of the recorder are set in the
// constructor's callback, before connecting. Teardown posts end of stream before it stops,
// as the writer does, so a streaming thread waiting for a frame lets go.
class PushRig {
 public:
  template <class Setup>
  PushRig(int width, int height, REFERENCE_TIME duration, BOOL alpha, Setup setup) {
    source = new CMySource(&made, width, height, duration, alpha);
    recorder = new RecordingRenderer();
    recorder->keepBytes = true;
    source->AddRef();
    recorder->AddRef();
    source->JoinFilterGraph(&graph, u"Source");
    recorder->JoinFilterGraph(&graph, u"Recorder");
    setup(*recorder);
    if (SUCCEEDED(made)) connected = source->Pin()->Connect(recorder->InputPin(), nullptr);
  }
  PushRig(int width, int height, REFERENCE_TIME duration = 400000, BOOL alpha = FALSE)
      : PushRig(width, height, duration, alpha, [](RecordingRenderer&) {}) {}
  ~PushRig() {
    if (source->Pin() != nullptr) source->Pin()->PostEndOfStream();
    RunOrDie("stopping the push source", kBound, [&] { Stop(); });
    recorder->ReleaseHeld();
    if (source->Pin() != nullptr) source->Pin()->Disconnect();
    recorder->InputPin()->Disconnect();
    source->JoinFilterGraph(nullptr, nullptr);
    recorder->JoinFilterGraph(nullptr, nullptr);
    source->Release();
    recorder->Release();
  }

  CPushPin* pin() { return source->Pin(); }
  // Downstream first, as the graph does.
  HRESULT Pause() {
    const HRESULT hr = recorder->Pause();
    return FAILED(hr) ? hr : source->Pause();
  }
  // Upstream first: the source's Stop waits for its last delivery.
  void Stop() {
    source->Stop();
    recorder->Stop();
  }
  HRESULT Post(const std::vector<DWORD>& frame) {
    HRESULT hr = E_FAIL;
    RunOrDie("posting a frame", kBound, [&] { hr = pin()->PostFrame(frame.data()); });
    return hr;
  }

  FakeEventGraph graph;
  CMySource* source = nullptr;
  RecordingRenderer* recorder = nullptr;
  HRESULT made = S_OK;
  HRESULT connected = E_FAIL;
};

TEST(PushSourceTest, Construct_ChecksTheFrameSize) {
  struct Case {
    int width, height;
    REFERENCE_TIME duration;
    HRESULT expected;
  } cases[] = {
      {640, 480, 400000, S_OK},
      {1, 1, 1, S_OK},
      {32767, 16384, 400000, S_OK},  // 2,147,418,112 bytes: the largest that fits here
      {0, 480, 400000, E_INVALIDARG},
      {640, -1, 400000, E_INVALIDARG},
      {640, 480, 0, E_INVALIDARG},
      {640, 480, -400000, E_INVALIDARG},
      {32768, 16384, 400000, HresultFromWin32(ERROR_ARITHMETIC_OVERFLOW)},  // 2^31 bytes
      {65536, 65536, 400000, HresultFromWin32(ERROR_ARITHMETIC_OVERFLOW)},  // 2^34: wraps to 0 in 32 bits
  };
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    auto* source = new CMySource(&hr, c.width, c.height, c.duration, FALSE);
    IBaseFilter* filter = source;
    filter->AddRef();
    EXPECT_EQ(hr, c.expected) << c.width << "x" << c.height << " at " << c.duration;
    EXPECT_NE(source->Pin(), nullptr);
    EXPECT_EQ(filter->Release(), 0u) << "one reference deletes the filter and its pin";
  }
}

TEST(PushSourceTest, Identity_ClassIdOnePinNamedOutputAndNoQualityMessages) {
  PushRig rig(4, 2);
  CLSID clsid{};
  ASSERT_EQ(rig.source->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, (CLSID{0xE3FFC0B1, 0x0130, 0x4011, {0xB3, 0x09, 0x6E, 0x98, 0xEC, 0xB0, 0x2B, 0x28}}));
  EXPECT_EQ(rig.source->GetPinCount(), 1);
  PIN_INFO info{};
  ASSERT_EQ(rig.pin()->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Output");
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  if (info.pFilter != nullptr) info.pFilter->Release();
  EXPECT_EQ(rig.pin()->Notify(rig.source, Quality{}), E_FAIL);
}

TEST(PushSourceTest, GetMediaType_IsAWholeVideoInfoOfATopDownFrame) {
  for (BOOL alpha : {FALSE, TRUE}) {
    PushRig rig(640, 480, 400000, alpha);
    CMediaType type;
    ASSERT_EQ(rig.pin()->GetMediaType(0, &type), S_OK);
    EXPECT_EQ(*type.Type(), MEDIATYPE_Video);
    EXPECT_EQ(*type.Subtype(), alpha ? MEDIASUBTYPE_ARGB32 : MEDIASUBTYPE_RGB32);
    EXPECT_EQ(*type.FormatType(), FORMAT_VideoInfo);
    EXPECT_TRUE(type.IsFixedSize());
    EXPECT_EQ(type.GetSampleSize(), 1228800u);
    EXPECT_FALSE(type.IsTemporalCompressed());
    EXPECT_EQ(type.pUnk, nullptr);
    ASSERT_EQ(type.FormatLength(), 1128u);

    // Every byte but the ones named is zero.
    VIDEOINFO expected{};
    std::memset(&expected, 0, sizeof(expected));
    expected.AvgTimePerFrame = 400000;
    expected.bmiHeader.biSize = 40;
    expected.bmiHeader.biWidth = 640;
    expected.bmiHeader.biHeight = -480;
    expected.bmiHeader.biPlanes = 1;
    expected.bmiHeader.biBitCount = 32;
    expected.bmiHeader.biCompression = BI_RGB;
    expected.bmiHeader.biSizeImage = 1228800;
    EXPECT_EQ(std::memcmp(type.Format(), &expected, sizeof(expected)), 0);

    CMediaType beyond;
    EXPECT_EQ(rig.pin()->GetMediaType(1, &beyond), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(rig.pin()->GetMediaType(-1, &beyond), E_INVALIDARG);
    EXPECT_EQ(rig.pin()->GetMediaType(static_cast<CMediaType*>(nullptr)), E_POINTER);
  }
}

TEST(PushSourceTest, CheckMediaType_TakesOnlyTheExactOfferedType) {
  PushRig rig(640, 480);
  CMediaType offered;
  ASSERT_EQ(rig.pin()->GetMediaType(0, &offered), S_OK);
  EXPECT_EQ(rig.pin()->CheckMediaType(&offered), S_OK);

  CMediaType otherDuration(offered);
  reinterpret_cast<VIDEOINFO*>(otherDuration.Format())->AvgTimePerFrame = 333667;
  EXPECT_EQ(rig.pin()->CheckMediaType(&otherDuration), E_FAIL);

  CMediaType headerOnly(offered);
  ASSERT_NE(headerOnly.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER)), nullptr);
  EXPECT_EQ(rig.pin()->CheckMediaType(&headerOnly), E_FAIL);

  CMediaType otherSubtype(offered);
  otherSubtype.SetSubtype(&MEDIASUBTYPE_ARGB32);
  EXPECT_EQ(rig.pin()->CheckMediaType(&otherSubtype), E_FAIL);

  CMediaType otherSampleSize(offered);
  otherSampleSize.SetVariableSize();
  EXPECT_EQ(rig.pin()->CheckMediaType(&otherSampleSize), S_OK) << "sample sizes are not compared";

  EXPECT_EQ(rig.pin()->CheckMediaType(nullptr), E_POINTER);
}

TEST(PushSourceTest, DecideBufferSize_OneBufferOfAFrameOrOfALargerRequest) {
  struct Case {
    LONG bytes, buffers;
    LONG expectedBytes;
  } cases[] = {
      {0, 0, 1228800},        // the recorder states no requirements
      {2000000, 0, 2000000},  // a larger request stands
      {1000, 0, 1228800},     // a smaller one does not
      {0, 4, 1228800},        // four buffers asked for, one granted
  };
  for (const Case& c : cases) {
    PushRig rig(640, 480, 400000, FALSE, [&](RecordingRenderer& r) {
      r.requiredBytes = c.bytes;
      r.requiredBuffers = c.buffers;
    });
    ASSERT_EQ(rig.connected, S_OK);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(rig.pin()->Allocator()->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 1) << c.bytes << " bytes, " << c.buffers << " buffers asked for";
    EXPECT_EQ(props.cbBuffer, c.expectedBytes) << c.bytes << " bytes, " << c.buffers << " buffers asked for";
  }

  PushRig rig(640, 480);
  ALLOCATOR_PROPERTIES request{};
  EXPECT_EQ(rig.pin()->DecideBufferSize(nullptr, &request), E_POINTER);
  EXPECT_EQ(rig.pin()->DecideBufferSize(rig.pin()->Allocator(), nullptr), E_POINTER);
}

// A 2,000,000-byte buffer at 640x480: every sample is that long, the frame is its first
// 1,228,800 bytes, and nothing the frame does not cover is written.
TEST(PushSourceTest, FillBuffer_LargerBuffersCarryTheFrameFirstAndAreDeliveredWhole) {
  PushRig rig(640, 480, 400000, TRUE, [](RecordingRenderer& r) { r.requiredBytes = 2000000; });
  ASSERT_EQ(rig.connected, S_OK);
  ASSERT_EQ(rig.Pause(), S_OK);
  const std::vector<DWORD> frame = Pattern(640, 480, 5);
  ASSERT_EQ(rig.Post(frame), S_OK);
  ASSERT_TRUE(rig.recorder->WaitForSamples(1, kBound));
  const RecordingRenderer::Received got = rig.recorder->Samples()[0];
  EXPECT_EQ(got.size, 2000000);
  ASSERT_EQ(got.bytes.size(), 2000000u);
  EXPECT_EQ(std::memcmp(got.bytes.data(), frame.data(), 1228800), 0);
}

TEST(PushSourceTest, FillBuffer_ForcesAlphaUnlessKeptAndLeavesColoursAlone) {
  for (BOOL alpha : {FALSE, TRUE}) {
    PushRig rig(7, 3, 400000, alpha);  // odd sizes: no row padding for 32-bit pixels
    ASSERT_EQ(rig.connected, S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    std::vector<DWORD> frame = Pattern(7, 3, 0);
    frame[0] = 0x00123456;  // transparent: alpha byte 0
    ASSERT_EQ(rig.Post(frame), S_OK);
    ASSERT_TRUE(rig.recorder->WaitForSamples(1, kBound));
    const std::vector<BYTE> bytes = rig.recorder->Samples()[0].bytes;
    ASSERT_EQ(bytes.size(), frame.size() * 4);
    for (size_t i = 0; i < frame.size(); ++i) {
      DWORD got;
      std::memcpy(&got, &bytes[i * 4], 4);
      const DWORD want = alpha ? frame[i] : (frame[i] | 0xFF000000u);
      ASSERT_EQ(got, want) << "pixel " << i << (alpha ? " with alpha kept" : " made opaque");
    }
  }
}

TEST(PushSourceTest, FillBuffer_StampsFrameNFromNDurationsToTheNextAndMarksEverySync) {
  PushRig rig(4, 2, 400000);
  ASSERT_EQ(rig.Pause(), S_OK);
  const std::vector<DWORD> frame = Pattern(4, 2, 1);
  for (int i = 0; i < 11; ++i) ASSERT_EQ(rig.Post(frame), S_OK) << "frame " << i;
  ASSERT_TRUE(rig.recorder->WaitForSamples(11, kBound));
  const auto frames = rig.recorder->Samples();
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(frames[i].start, i * REFERENCE_TIME{400000});
    EXPECT_EQ(frames[i].stop, (i + 1) * REFERENCE_TIME{400000});
    EXPECT_TRUE(frames[i].sync);
  }
  EXPECT_EQ(frames[10].start, 4000000);
  EXPECT_EQ(frames[10].stop, 4400000);
}

// The streaming thread is held in GetDeliveryBuffer (the recorder keeps the one buffer), so
// the frame is posted before the thread reaches FillBuffer: the producer waits until the
// thread gets there and copies it.
TEST(PushSourceTest, Handoff_AFramePostedBeforeFillBufferIsTakenOnceItGetsThere) {
  PushRig rig(4, 2, 400000, FALSE, [](RecordingRenderer& r) { r.holdSamples = true; });
  ASSERT_EQ(rig.Pause(), S_OK);
  const std::vector<DWORD> first = Pattern(4, 2, 1);
  const std::vector<DWORD> second = Pattern(4, 2, 2);
  ASSERT_EQ(rig.Post(first), S_OK);
  ASSERT_TRUE(rig.recorder->WaitForSamples(1, kBound));

  std::atomic<bool> returned{false};
  HRESULT hr = E_FAIL;
  std::thread producer([&] {
    hr = rig.pin()->PostFrame(second.data());
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned) << "the producer returned before its frame was copied";
  EXPECT_EQ(rig.recorder->Samples().size(), 1u);
  rig.recorder->ReleaseHeld();
  RunOrDie("the held-back post", kBound, [&] { producer.join(); });
  EXPECT_EQ(hr, S_OK);
  ASSERT_TRUE(rig.recorder->WaitForSamples(2, kBound));
  DWORD word;
  std::memcpy(&word, rig.recorder->Samples()[1].bytes.data(), 4);
  EXPECT_EQ(word, second[0] | 0xFF000000u);
}

TEST(PushSourceTest, Handoff_EndOfStreamReachesDownstreamAndLaterFramesComeBack) {
  PushRig rig(4, 2);
  ASSERT_EQ(rig.Pause(), S_OK);
  const std::vector<DWORD> frame = Pattern(4, 2, 0);
  ASSERT_EQ(rig.Post(frame), S_OK);
  rig.pin()->PostEndOfStream();
  HRESULT ended = E_FAIL;
  RunOrDie("waiting for the stream to end", kBound, [&] { ended = rig.pin()->WaitForStreamEnd(); });
  EXPECT_EQ(ended, S_OK);
  EXPECT_EQ(rig.recorder->EndOfStreams(), 1);
  EXPECT_EQ(rig.Post(frame), kStreamNotRunning) << "after end of stream no frame is taken";
  EXPECT_EQ(rig.recorder->Samples().size(), 1u);
  EXPECT_EQ(rig.graph.Count(EC_ERRORABORT), 0);
}

// Nobody takes the frame: the post comes back, taken back, with a clear status.
TEST(PushSourceTest, Handoff_NeverHangsWithoutAStreamingLoop) {
  const std::vector<DWORD> frame = Pattern(4, 2, 0);
  {
    PushRig rig(4, 2);
    EXPECT_EQ(rig.Post(frame), kStreamNotRunning) << "never run";
    RunOrDie("end of a stream that never ran", kBound, [&] { EXPECT_EQ(rig.pin()->WaitForStreamEnd(), S_OK); });
  }
  {
    PushRig rig(4, 2);
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.Post(frame), S_OK);
    rig.pin()->PostEndOfStream();
    RunOrDie("stop", kBound, [&] { rig.Stop(); });
    EXPECT_EQ(rig.Post(frame), kStreamNotRunning) << "stopped";
    // The taken-back post does not linger: a new run waits for a new frame.
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.Post(frame), S_OK);
    ASSERT_TRUE(rig.recorder->WaitForSamples(2, kBound));
    EXPECT_EQ(rig.recorder->Samples()[1].start, 400000) << "frame numbers go on across a stop";
  }
  {
    PushRig rig(4, 2, 400000, FALSE, [](RecordingRenderer& r) { r.receiveResult = S_FALSE; });
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.Post(frame), S_OK);
    EXPECT_EQ(rig.Post(frame), kStreamNotRunning) << "downstream refused without failing";
  }
}

// A downstream failure (a file that cannot be written) ends the loop; the producer hears of it
// at its next post and from the end of stream, and the first failure is the one reported.
TEST(PushSourceTest, Handoff_TheDownstreamFailureReachesTheProducer) {
  const HRESULT diskFull = HresultFromWin32(ERROR_DISK_FULL);
  const std::vector<DWORD> frame = Pattern(4, 2, 0);
  {
    PushRig rig(4, 2, 400000, FALSE, [&](RecordingRenderer& r) { r.receiveResult = diskFull; });
    ASSERT_EQ(rig.Pause(), S_OK);
    EXPECT_EQ(rig.Post(frame), S_OK) << "the frame was taken; its delivery fails after";
    EXPECT_EQ(rig.Post(frame), diskFull);
    EXPECT_EQ(rig.Post(frame), diskFull) << "and so is every later one";
    RunOrDie("end of a failed stream", kBound, [&] { EXPECT_EQ(rig.pin()->WaitForStreamEnd(), diskFull); });

    // The failure belongs to the loop it ended: a new run starts clean.
    RunOrDie("stop", kBound, [&] { rig.Stop(); });
    rig.recorder->receiveResult = S_OK;
    ASSERT_EQ(rig.Pause(), S_OK);
    EXPECT_EQ(rig.Post(frame), S_OK);
    rig.pin()->PostEndOfStream();
    RunOrDie("end of the new run", kBound, [&] { EXPECT_EQ(rig.pin()->WaitForStreamEnd(), S_OK); });
  }
  {
    const HRESULT writeFault = HresultFromWin32(ERROR_WRITE_FAULT);
    PushRig rig(4, 2, 400000, FALSE, [&](RecordingRenderer& r) { r.endOfStreamResult = writeFault; });
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.Post(frame), S_OK);
    rig.pin()->PostEndOfStream();
    RunOrDie("end of stream that cannot finish", kBound, [&] { EXPECT_EQ(rig.pin()->WaitForStreamEnd(), writeFault); });
    EXPECT_EQ(rig.Post(frame), writeFault);
  }
}

// Frames from a producer thread and end of stream from another, as Java threads do: every
// frame answered S_OK arrives, in order, and nothing is left waiting.
TEST(PushSourceTest, Handoff_ManyFramesFromAnotherThreadArriveInOrder) {
  PushRig rig(16, 8);
  ASSERT_EQ(rig.Pause(), S_OK);
  constexpr int kFrames = 200;
  std::vector<std::vector<DWORD>> frames;
  for (int i = 0; i < kFrames; ++i) frames.push_back(Pattern(16, 8, static_cast<DWORD>(i)));
  std::vector<HRESULT> answers(kFrames, E_FAIL);
  RunOrDie("posting frames", kBound, [&] {
    std::thread producer([&] {
      for (int i = 0; i < kFrames; ++i) answers[i] = rig.pin()->PostFrame(frames[i].data());
    });
    producer.join();
  });
  rig.pin()->PostEndOfStream();
  RunOrDie("end of stream", kBound, [&] { EXPECT_EQ(rig.pin()->WaitForStreamEnd(), S_OK); });
  const auto got = rig.recorder->Samples();
  ASSERT_EQ(got.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(answers[i], S_OK) << "frame " << i;
    DWORD word;
    std::memcpy(&word, got[i].bytes.data(), 4);
    ASSERT_EQ(word, frames[i][0] | 0xFF000000u) << "frame " << i;
  }
}

}  // namespace
