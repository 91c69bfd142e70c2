// The stock compressor filters between a source driven by hand and a sink that keeps every
// packet: the types the input takes and refuses, the compressed type the output offers, one
// sample per frame with the frame's times and key flag that decodes back to the frames sent,
// the drain at end of stream and at a Stop that comes first, a downstream failure coming back
// from Receive, flushes, sizes a codec cannot take, and the catalogue entries made at start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/avi_files.h"
#include "fixtures/bounded.h"
#include "fixtures/manual_source.h"
#include "fixtures/packet_decoder.h"
#include "fixtures/recording_renderer.h"
#include "fixtures/scripted_push_source.h"
#include "fixtures/test_movies.h"
#include "platform/base/base_filter.h"
#include "platform/com/apartments.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/filters/device_catalogue.h"
#include "platform/filters/stock_compressors.h"
#include "platform/filters/video_compressor.h"
#include "platform/media/capture_interfaces.h"
#include "platform/media/media_guids.h"

namespace {

constexpr REFERENCE_TIME kFrameTime = 400000;
using Received = RecordingRenderer::Received;

// The push source's type: a whole VIDEOINFO, rows top-down unless bottomUp.
CMediaType FrameType(const GUID& subtype, LONG width, LONG height, bool bottomUp = false) {
  return avi_files::RawVideoType(subtype, width, height, kFrameTime, bottomUp);
}

// The class id the catalogue registers the codec under.
CLSID ClassOf(const ffmpeg::CodecSpec& spec) {
  const std::pair<const char*, CLSID> classes[] = {
      {"FFV1", CLSID_Ffv1Compressor},          {"HuffYUV", CLSID_HuffYuvCompressor},
      {"Ut Video", CLSID_UtVideoCompressor},   {"Motion JPEG", CLSID_MotionJpegCompressor},
      {"MPEG-4 Part 2", CLSID_Mpeg4Part2Compressor}, {"H.264", CLSID_H264Compressor},
  };
  for (const auto& c : classes) {
    if (std::strcmp(c.first, spec.friendly_name) == 0) return c.second;
  }
  return GUID_NULL;
}

const ffmpeg::CodecSpec* Spec(const char* name) {
  const ffmpeg::CodecSpec* spec = ffmpeg::FindStockCodec(name);
  return spec && ffmpeg::EncoderAvailable(*spec) ? spec : nullptr;
}

// source -> compressor -> sink, connected by hand; each filter held by one reference.
struct Chain {
  Chain(const ffmpeg::CodecSpec& codec, const CMediaType& type, LONG bufferSize = 0)
      : spec(codec), width(reinterpret_cast<const VIDEOINFOHEADER*>(type.Format())->bmiHeader.biWidth) {
    const LONG h = reinterpret_cast<const VIDEOINFOHEADER*>(type.Format())->bmiHeader.biHeight;
    height = h < 0 ? -h : h;
    bottomUp = h > 0;
    frameSize = width * height * 4;
    source = new CManualSource(type, bufferSize > 0 ? bufferSize : frameSize, 1);
    compressor = new CVideoCompressor(codec, ClassOf(codec));
    sink = new RecordingRenderer();
    sink->keepBytes = true;
    source->AddRef();
    compressor->AddRef();
    sink->AddRef();
  }
  ~Chain() {
    Stop();
    source->Pin()->Disconnect();
    if (compressor->GetPin(0)->GetConnected()) compressor->GetPin(0)->Disconnect();
    if (compressor->GetPin(1)->GetConnected()) compressor->GetPin(1)->Disconnect();
    sink->InputPin()->Disconnect();
    source->Release();
    compressor->Release();
    sink->Release();
  }
  HRESULT ConnectInput() { return source->Pin()->Connect(compressor->GetPin(0), nullptr); }
  HRESULT Connect() {
    HRESULT hr = ConnectInput();
    if (FAILED(hr)) return hr;
    return compressor->GetPin(1)->Connect(sink->InputPin(), nullptr);
  }
  HRESULT Pause() {
    HRESULT hr = sink->Pause();
    if (SUCCEEDED(hr)) hr = compressor->Pause();
    if (SUCCEEDED(hr)) hr = source->Pause();
    return hr;
  }
  void Stop() {
    source->Stop();
    compressor->Stop();
    sink->Stop();
  }
  // Frame n of the test animation, stamped n x kFrameTime, in the rows the type says.
  HRESULT PushFrame(int n, bool opaque, LONG length = 0) {
    std::vector<uint8_t> frame = TestFrame(width, height, n, opaque);
    if (bottomUp) frame = test_movies::FlipRows(frame.data(), width, height);
    frame.resize(static_cast<size_t>(length > 0 ? length : frameSize));
    return source->Push(frame.data(), static_cast<LONG>(frame.size()), n * kFrameTime);
  }
  const VIDEOINFOHEADER& OutputFormat() {
    return *reinterpret_cast<const VIDEOINFOHEADER*>(compressor->GetPin(1)->CurrentMediaType().Format());
  }
  std::vector<uint8_t> Extradata() {
    const CMediaType& type = compressor->GetPin(1)->CurrentMediaType();
    return std::vector<uint8_t>(type.Format() + sizeof(VIDEOINFOHEADER), type.Format() + type.FormatLength());
  }
  // The sink's packets decoded as an AVI reader would, from the output type alone.
  std::vector<DecodedPicture> Decoded() {
    const VIDEOINFOHEADER& out = OutputFormat();
    PacketDecoder decoder(spec.encoder, out.bmiHeader.biWidth, out.bmiHeader.biHeight, out.bmiHeader.biCompression,
                          out.bmiHeader.biBitCount, Extradata());
    EXPECT_TRUE(decoder.ok());
    std::vector<DecodedPicture> pictures;
    for (const Received& r : sink->Samples()) {
      EXPECT_TRUE(decoder.Decode(r.bytes.data(), r.bytes.size(), r.start / kFrameTime, &pictures));
    }
    EXPECT_TRUE(decoder.Decode(nullptr, 0, 0, &pictures));
    return pictures;
  }

  const ffmpeg::CodecSpec& spec;
  LONG width, height = 0;
  bool bottomUp = false;
  LONG frameSize = 0;
  CManualSource* source;
  CVideoCompressor* compressor;
  RecordingRenderer* sink;
};

TEST(VideoCompressorTest, OutputOffersTheCodecsTypeOnceTheInputIsConnected) {
  struct Case {
    const char* codec;
    GUID subtype;
    DWORD fourcc;
    WORD bits;
    BOOL temporal;
  };
  const Case cases[] = {
      {"FFV1", MEDIASUBTYPE_ARGB32, MakeFourCC('F', 'F', 'V', '1'), 32, FALSE},
      {"FFV1", MEDIASUBTYPE_RGB32, MakeFourCC('F', 'F', 'V', '1'), 24, FALSE},
      {"HuffYUV", MEDIASUBTYPE_ARGB32, MakeFourCC('H', 'F', 'Y', 'U'), 32, FALSE},
      {"Ut Video", MEDIASUBTYPE_ARGB32, MakeFourCC('U', 'L', 'R', 'A'), 32, FALSE},
      {"Ut Video", MEDIASUBTYPE_RGB32, MakeFourCC('U', 'L', 'R', 'G'), 24, FALSE},
      {"Motion JPEG", MEDIASUBTYPE_ARGB32, MakeFourCC('M', 'J', 'P', 'G'), 24, FALSE},
      {"MPEG-4 Part 2", MEDIASUBTYPE_RGB32, MakeFourCC('X', 'V', 'I', 'D'), 24, TRUE},
      {"H.264", MEDIASUBTYPE_RGB32, MakeFourCC('H', '2', '6', '4'), 24, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    const ffmpeg::CodecSpec* spec = Spec(c.codec);
    if (!spec) continue;
    Chain chain(*spec, FrameType(c.subtype, 64, 48));
    CMediaType none;
    EXPECT_EQ(chain.compressor->GetPin(1)->GetMediaType(0, &none), VFW_S_NO_MORE_ITEMS) << "before the input";
    ASSERT_EQ(chain.Connect(), S_OK);
    const CMediaType& type = chain.compressor->GetPin(1)->CurrentMediaType();
    EXPECT_TRUE(type.majortype == MEDIATYPE_Video);
    EXPECT_TRUE(type.subtype == FourCCSubtype(c.fourcc));
    EXPECT_TRUE(type.formattype == FORMAT_VideoInfo);
    EXPECT_FALSE(type.bFixedSizeSamples);
    EXPECT_EQ(type.lSampleSize, 0u);
    EXPECT_EQ(type.bTemporalCompression, c.temporal);
    const std::vector<uint8_t> extradata = chain.Extradata();
    EXPECT_EQ(extradata, chain.compressor->Encoder()->extradata());
    const VIDEOINFOHEADER& out = chain.OutputFormat();
    EXPECT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER) + extradata.size());
    EXPECT_EQ(out.bmiHeader.biSize, sizeof(BITMAPINFOHEADER) + extradata.size());
    EXPECT_EQ(out.bmiHeader.biWidth, 64);
    EXPECT_EQ(out.bmiHeader.biHeight, 48);
    EXPECT_EQ(out.bmiHeader.biPlanes, 1);
    EXPECT_EQ(out.bmiHeader.biBitCount, c.bits);
    EXPECT_EQ(out.bmiHeader.biCompression, c.fourcc);
    EXPECT_EQ(out.AvgTimePerFrame, kFrameTime);
    EXPECT_EQ(out.rcSource.right, 0);
    EXPECT_EQ(out.rcTarget.bottom, 0);
    // The sample buffers hold the largest packet, which the type states.
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(chain.sink->InputPin()->Allocator()->GetProperties(&props), S_OK);
    EXPECT_GE(static_cast<DWORD>(props.cbBuffer), out.bmiHeader.biSizeImage);
    EXPECT_EQ(out.bmiHeader.biSizeImage, chain.compressor->Encoder()->max_packet_size());
  }
}

TEST(VideoCompressorTest, InputRefusesEverythingButUncompressed32BitFrames) {
  const ffmpeg::CodecSpec* spec = Spec("FFV1");
  ASSERT_TRUE(spec);
  CVideoCompressor* compressor = new CVideoCompressor(*spec, CLSID_Ffv1Compressor);
  compressor->AddRef();
  auto header = [](CMediaType& type) { return reinterpret_cast<VIDEOINFOHEADER*>(type.Format()); };
  struct Case {
    const char* name;
    void (*spoil)(CMediaType&, VIDEOINFOHEADER*);
    HRESULT expected;
  };
  const Case cases[] = {
      {"top-down 1128 bytes", [](CMediaType&, VIDEOINFOHEADER*) {}, S_OK},
      {"audio", [](CMediaType& t, VIDEOINFOHEADER*) { t.SetType(&MEDIATYPE_Audio); }, VFW_E_TYPE_NOT_ACCEPTED},
      {"RGB24", [](CMediaType& t, VIDEOINFOHEADER*) { t.SetSubtype(&MEDIASUBTYPE_RGB24); }, VFW_E_TYPE_NOT_ACCEPTED},
      {"VideoInfo2", [](CMediaType& t, VIDEOINFOHEADER*) { t.SetFormatType(&FORMAT_VideoInfo2); },
       VFW_E_TYPE_NOT_ACCEPTED},
      {"24 bits", [](CMediaType&, VIDEOINFOHEADER* v) { v->bmiHeader.biBitCount = 24; }, VFW_E_TYPE_NOT_ACCEPTED},
      {"compressed", [](CMediaType&, VIDEOINFOHEADER* v) { v->bmiHeader.biCompression = MakeFourCC('F', 'F', 'V', '1'); },
       VFW_E_TYPE_NOT_ACCEPTED},
      {"width 0", [](CMediaType&, VIDEOINFOHEADER* v) { v->bmiHeader.biWidth = 0; }, VFW_E_TYPE_NOT_ACCEPTED},
      {"height 0", [](CMediaType&, VIDEOINFOHEADER* v) { v->bmiHeader.biHeight = 0; }, VFW_E_TYPE_NOT_ACCEPTED},
      {"no frame time", [](CMediaType&, VIDEOINFOHEADER* v) { v->AvgTimePerFrame = 0; }, VFW_E_TYPE_NOT_ACCEPTED},
      {"negative frame time", [](CMediaType&, VIDEOINFOHEADER* v) { v->AvgTimePerFrame = -1; },
       VFW_E_TYPE_NOT_ACCEPTED},
      {"image size off", [](CMediaType&, VIDEOINFOHEADER* v) { v->bmiHeader.biSizeImage += 4; },
       VFW_E_TYPE_NOT_ACCEPTED},
      {"block too short", [](CMediaType& t, VIDEOINFOHEADER*) { t.SetFormat(t.Format(), 87); }, VFW_E_TYPE_NOT_ACCEPTED},
      {"bare VIDEOINFOHEADER", [](CMediaType& t, VIDEOINFOHEADER*) { t.SetFormat(t.Format(), 88); }, S_OK},
      {"bottom-up", [](CMediaType&, VIDEOINFOHEADER* v) { v->bmiHeader.biHeight = 48; }, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMediaType type = FrameType(MEDIASUBTYPE_RGB32, 64, 48);
    c.spoil(type, header(type));
    EXPECT_EQ(compressor->CheckInputType(&type), c.expected);
  }
  compressor->Release();
}

TEST(VideoCompressorTest, SizesTheCodecCannotTakeFailTheConnectionWithAClearCode) {
  const ffmpeg::CodecSpec* spec = Spec("H.264");
  if (!spec) GTEST_SKIP() << "no H.264 encoder";
  for (auto size : {std::pair<LONG, LONG>{33, 17}, {1, 1}, {64, 47}}) {
    Chain chain(*spec, FrameType(MEDIASUBTYPE_RGB32, size.first, size.second));
    EXPECT_EQ(chain.ConnectInput(), VFW_E_UNSUPPORTED_VIDEO) << size.first << "x" << size.second;
    EXPECT_EQ(chain.compressor->GetPin(0)->GetConnected(), nullptr);
  }
}

TEST(VideoCompressorTest, EveryFrameComesOutAsOneSampleWithItsTimesAndKeyFlagByEndOfStream) {
  struct Case {
    const char* codec;
    LONG width, height;
    bool alpha, bottomUp, lossless;
  };
  const Case cases[] = {
      {"FFV1", 33, 17, true, false, true},          {"FFV1", 1, 1, false, true, true},
      {"FFV1", 96, 64, true, true, true},           {"HuffYUV", 33, 17, true, false, true},
      {"Ut Video", 1, 1, true, false, true},        {"Motion JPEG", 33, 17, false, true, false},
      {"MPEG-4 Part 2", 33, 17, false, false, false}, {"MPEG-4 Part 2", 64, 48, false, true, false},
      {"H.264", 64, 48, false, false, false},       {"H.264", 34, 18, false, true, false},
  };
  constexpr int kFrames = 14;  // past MPEG-4's GOP of 12
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.alpha ? " ARGB32" : " RGB32") + (c.bottomUp ? " bottom-up" : " top-down"));
    const ffmpeg::CodecSpec* spec = Spec(c.codec);
    if (!spec) continue;
    // Samples as long as the whole buffer, which is larger than the frame.
    Chain chain(*spec, FrameType(c.alpha ? MEDIASUBTYPE_ARGB32 : MEDIASUBTYPE_RGB32, c.width, c.height, c.bottomUp),
                c.width * c.height * 4 + 100);
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_EQ(chain.Pause(), S_OK);
    for (int n = 0; n < kFrames; ++n) ASSERT_EQ(chain.PushFrame(n, !c.alpha, chain.frameSize + 100), S_OK);
    EXPECT_EQ(chain.source->EndOfStream(), S_OK);
    EXPECT_EQ(chain.sink->EndOfStreams(), 1);
    EXPECT_EQ(chain.PushFrame(kFrames, !c.alpha), VFW_E_SAMPLE_REJECTED_EOS);

    const std::vector<Received> samples = chain.sink->Samples();
    ASSERT_EQ(samples.size(), static_cast<size_t>(kFrames));
    const auto pictures = chain.Decoded();
    ASSERT_EQ(pictures.size(), samples.size());
    for (int n = 0; n < kFrames; ++n) {
      SCOPED_TRACE("frame " + std::to_string(n));
      EXPECT_EQ(samples[n].start, n * kFrameTime);
      EXPECT_EQ(samples[n].stop, (n + 1) * kFrameTime);
      EXPECT_EQ(samples[n].sync, pictures[n].key);
      if (!spec->inter_frame) {
        EXPECT_TRUE(samples[n].sync);
      }
      const std::vector<uint8_t> sent = TestFrame(c.width, c.height, n, !c.alpha);
      if (c.lossless) {
        EXPECT_TRUE(pictures[n].bgra == sent);
      } else {
        EXPECT_GT(ColourPsnr(pictures[n].bgra, sent), 28.0);
      }
    }
    EXPECT_TRUE(samples[0].sync);
    if (spec->inter_frame) {
      EXPECT_FALSE(samples[1].sync);
    }
  }
}

TEST(VideoCompressorTest, StopBeforeEndOfStreamDrainsTheEncoderIntoDownstreamAndANewRunStartsAfresh) {
  const ffmpeg::CodecSpec* spec = Spec("H.264");
  if (!spec) GTEST_SKIP() << "no H.264 encoder";
  Chain chain(*spec, FrameType(MEDIASUBTYPE_RGB32, 64, 48));
  ASSERT_EQ(chain.Connect(), S_OK);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const size_t before = chain.sink->Samples().size();
    ASSERT_EQ(chain.Pause(), S_OK);
    constexpr int kFrames = 10;
    for (int n = 0; n < kFrames; ++n) ASSERT_EQ(chain.PushFrame(run * kFrames + n, true), S_OK);
    // The encoder looks ahead, so it still holds frames here.
    EXPECT_LT(chain.sink->Samples().size(), before + kFrames);
    chain.Stop();
    const std::vector<Received> samples = chain.sink->Samples();
    ASSERT_EQ(samples.size(), before + kFrames);
    EXPECT_EQ(chain.sink->EndOfStreams(), 0);
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(samples[before + n].start, (run * kFrames + n) * kFrameTime);
    EXPECT_TRUE(samples[before].sync) << "each run starts with a key frame";
  }
}

TEST(VideoCompressorTest, ADownstreamFailureComesBackFromReceiveAndEndOfStream) {
  const ffmpeg::CodecSpec* spec = Spec("FFV1");
  ASSERT_TRUE(spec);
  const HRESULT kDiskFull = HresultFromWin32(ERROR_DISK_FULL);
  Chain chain(*spec, FrameType(MEDIASUBTYPE_RGB32, 32, 16));
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.Pause(), S_OK);
  ASSERT_EQ(chain.PushFrame(0, true), S_OK);
  chain.sink->receiveResult = kDiskFull;
  EXPECT_EQ(chain.PushFrame(1, true), kDiskFull);
  EXPECT_EQ(chain.PushFrame(2, true), kDiskFull) << "later frames get the same code";
  EXPECT_EQ(chain.sink->Samples().size(), 2u) << "frame 2 was not sent on";
  EXPECT_EQ(chain.source->EndOfStream(), kDiskFull);
  EXPECT_EQ(chain.sink->EndOfStreams(), 1) << "end of stream still reaches downstream";
}

TEST(VideoCompressorTest, EndOfStreamAnswersWhatDownstreamAnswers) {
  const ffmpeg::CodecSpec* spec = Spec("Motion JPEG");
  ASSERT_TRUE(spec);
  const HRESULT kWriteFault = HresultFromWin32(ERROR_WRITE_FAULT);
  Chain chain(*spec, FrameType(MEDIASUBTYPE_RGB32, 32, 16));
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.Pause(), S_OK);
  ASSERT_EQ(chain.PushFrame(0, true), S_OK);
  chain.sink->endOfStreamResult = kWriteFault;
  EXPECT_EQ(chain.source->EndOfStream(), kWriteFault);
}

TEST(VideoCompressorTest, ASampleShorterThanTheFrameIsRefusedAndTheNextFrameGoesThrough) {
  const ffmpeg::CodecSpec* spec = Spec("FFV1");
  ASSERT_TRUE(spec);
  Chain chain(*spec, FrameType(MEDIASUBTYPE_ARGB32, 8, 4));
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.Pause(), S_OK);
  EXPECT_EQ(chain.PushFrame(0, false, chain.frameSize - 1), VFW_E_BUFFER_UNDERFLOW);
  EXPECT_EQ(chain.PushFrame(1, false), S_OK);
  EXPECT_EQ(chain.source->EndOfStream(), S_OK);
  const auto samples = chain.sink->Samples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].start, kFrameTime);
  const auto pictures = chain.Decoded();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_TRUE(pictures[0].bgra == TestFrame(8, 4, 1, false));
}

TEST(VideoCompressorTest, AFlushDiscardsTheFramesInsideTheEncoder) {
  const ffmpeg::CodecSpec* spec = Spec("H.264");
  if (!spec) GTEST_SKIP() << "no H.264 encoder";
  Chain chain(*spec, FrameType(MEDIASUBTYPE_RGB32, 64, 48));
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.Pause(), S_OK);
  for (int n = 0; n < 5; ++n) ASSERT_EQ(chain.PushFrame(n, true), S_OK);
  chain.source->Flush();
  const size_t before = chain.sink->Samples().size();
  ASSERT_LT(before, 5u);
  for (int n = 0; n < 3; ++n) ASSERT_EQ(chain.PushFrame(n, true), S_OK);
  ASSERT_EQ(chain.source->EndOfStream(), S_OK);
  const auto samples = chain.sink->Samples();
  ASSERT_EQ(samples.size(), before + 3) << "only the frames after the flush come out";
  for (int n = 0; n < 3; ++n) EXPECT_EQ(samples[before + n].start, n * kFrameTime);
  EXPECT_TRUE(samples[before].sync);
}

// The same path on a source's own streaming thread, as in the writer: frames delivered while the
// test thread waits, end of stream draining the encoder, and Stop afterwards.
TEST(VideoCompressorTest, FramesFromAStreamingThreadAllComeOutInOrder) {
  const ffmpeg::CodecSpec* spec = Spec("H.264");
  if (!spec) GTEST_SKIP() << "no H.264 encoder";
  HRESULT hr = S_OK;
  auto* source = new ScriptedPushSource(&hr, 16, 16, kFrameTime, 1000);
  auto* compressor = new CVideoCompressor(*spec, CLSID_H264Compressor);
  auto* sink = new RecordingRenderer();
  source->AddRef();
  compressor->AddRef();
  sink->AddRef();
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(source->Pin()->Connect(compressor->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(compressor->GetPin(1)->Connect(sink->InputPin(), nullptr), S_OK);
  for (CBaseFilter* f : std::vector<CBaseFilter*>{sink, compressor, source}) ASSERT_EQ(f->Pause(), S_OK);
  for (CBaseFilter* f : std::vector<CBaseFilter*>{sink, compressor, source}) ASSERT_EQ(f->Run(0), S_OK);
  constexpr int kFrames = 40;
  for (int n = 0; n < kFrames; ++n) source->Pin()->PostFrame();
  source->Pin()->PostEndOfStream();
  sink->WaitForEndOfStream(1, 20000);
  EXPECT_EQ(sink->EndOfStreams(), 1);
  RunOrDie("stopping the chain", 20000, [&] {
    for (CBaseFilter* f : std::vector<CBaseFilter*>{source, compressor, sink}) EXPECT_EQ(f->Stop(), S_OK);
  });
  const auto samples = sink->Samples();
  ASSERT_EQ(samples.size(), static_cast<size_t>(kFrames));
  for (int n = 0; n < kFrames; ++n) EXPECT_EQ(samples[n].start, n * kFrameTime);
  source->Pin()->Disconnect();
  compressor->GetPin(0)->Disconnect();
  compressor->GetPin(1)->Disconnect();
  sink->InputPin()->Disconnect();
  source->Release();
  compressor->Release();
  sink->Release();
}

TEST(VideoCompressorTest, TheStockCompressorsAreInTheCatalogueInTableOrderAndBindToTheirClasses) {
  ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  std::vector<DeviceEntry> entries;
  ASSERT_EQ(CopyDeviceEntries(CLSID_VideoCompressorCategory, &entries), S_OK);
  std::vector<std::u16string> names;
  for (const DeviceEntry& e : entries) {
    if (!e.friendlyName) continue;
    names.push_back(*e.friendlyName);
    const std::string name(e.friendlyName->begin(), e.friendlyName->end());
    const ffmpeg::CodecSpec* spec = ffmpeg::FindStockCodec(name.c_str());
    ASSERT_TRUE(spec) << name;
    EXPECT_TRUE(e.clsid == ClassOf(*spec)) << name;
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(e.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void()), S_OK);
    CLSID reported{};
    EXPECT_EQ(filter->GetClassID(&reported), S_OK);
    EXPECT_TRUE(reported == e.clsid);
    ComPtr<IUnknown> dialogs;
    EXPECT_EQ(filter->QueryInterface(IID_IAMVfwCompressDialogs, dialogs.put_void()), E_NOINTERFACE);
  }
  std::vector<std::u16string> expected;
  for (size_t i = 0; i < ffmpeg::StockCodecCount(); ++i) {
    const ffmpeg::CodecSpec& spec = ffmpeg::StockCodec(i);
    if (!ffmpeg::EncoderAvailable(spec)) continue;
    expected.emplace_back(spec.friendly_name, spec.friendly_name + std::strlen(spec.friendly_name));
  }
  EXPECT_GE(expected.size(), 4u) << "FFV1, Motion JPEG, MPEG-4 Part 2 and H.264 at least";
  EXPECT_EQ(names, expected);
  CoUninitialize();
}

}  // namespace
