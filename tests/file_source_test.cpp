// The file source filter on real movies, against a recording sink: loading and its failure
// codes, the one output type, streaming every frame, seeking by frame and by time on a paused
// and a running filter, the ends of the movie, and damaged files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fake_event_graph.h"
#include "fixtures/recording_sink.h"
#include "fixtures/test_movies.h"
#include "graph/pin_lookup.h"
#include "platform/com/apartments.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/filters/file_source.h"
#include "platform/filters/file_source_pin.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"

namespace {

using test_movies::MovieKind;

// Converts UTF-8 to the UTF-16 that Load takes. The lead byte tells how many bytes follow, and
// those are read without a check, so the input must be well-formed.
std::u16string Wide(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    int extra = 0;
    // The longest form is tested first, because a four-byte lead such as 0xF0 would also pass the
    // two smaller comparisons. The masks drop the length bits and keep the payload.
    if (c >= 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    }
    // Every following byte adds six bits. For F0 9F 8E AC the value goes from 0 to 0x1F, then
    // 0x7CE, then 0x1F3AC.
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + extra;
    // Values beyond 16 bits become a surrogate pair. 0x1F3AC less 0x10000 is 0xF3AC; its upper
    // part 0x3C gives 0xD83C and its low ten bits 0x3AC give 0xDFAC.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Polls until done() holds, for at most 20 seconds.
template <class Done>
bool WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The condition is tried before the clock, so a result that is already there counts even when
  // the deadline has passed. On false the caller has to report the failure.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Holds one file source and one recording sink per test. Tests that only load use the filter
// alone; the others go through LoadAndConnect and Pause, after which samples arrive on the
// filter's own streaming thread and have to be waited for.
class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM has to be running on this thread before CoCreateInstance can find the class.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(CoCreateInstance(CLSID_MovieFileSource, nullptr, CLSCTX_INPROC, IID_IBaseFilter, filter_.put_void()),
              S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_IFileSourceFilter, file_.put_void()), S_OK);
    sink_ = new CRecordingSink();
    // This reference keeps the sink alive. sink_ is a plain pointer to the same object, kept for
    // the recording methods that IBaseFilter lacks, and is dead once sinkRef_ is reset.
    sinkRef_ = ComPtr<IBaseFilter>(sink_);
  }

  void TearDown() override {
    if (filter_) {
      // Both filters are stopped before any pin is disconnected, since pins of an active filter
      // refuse with VFW_E_NOT_STOPPED. Leaving the graph comes last, because graph_ is a member
      // that the filter must not keep pointing to.
      filter_->Stop();
      sink_->Stop();
      if (out_) out_->Disconnect();
      sink_->Pin()->Disconnect();
      filter_->JoinFilterGraph(nullptr, nullptr);
    }
    // The interfaces are released by hand because the members' destructors run after TearDown, and
    // that would be after CoUninitialize.
    seeking_.reset();
    out_.reset();
    file_.reset();
    filter_.reset();
    sinkRef_.reset();
    CoUninitialize();
  }

  HRESULT Load(const std::string& path) { return file_->Load(Wide(path).c_str(), nullptr); }

  // Loads the kind's movie and its reference decode, and connects the pin to the sink.
  void LoadAndConnect(const MovieKind& kind) {
    std::string error;
    const std::string path = test_movies::MoviePath(kind, &error);
    ASSERT_FALSE(path.empty()) << error;
    reference_ = test_movies::ReferenceFrames(path);
    ASSERT_FALSE(reference_.empty());
    // Four bytes per pixel and no row padding, which is also the distance between two frames in
    // reference_.
    frameBytes_ = size_t{4} * kind.width * kind.height;
    width_ = kind.width;
    height_ = kind.height;
    ASSERT_EQ(Load(path), S_OK);
    // The pin comes back already counted, so Adopt takes that reference over instead of adding a
    // second one that nobody would release.
    out_ = ComPtr<IPin>::Adopt(FindPinByDirection(filter_.get(), PINDIR_OUTPUT));
    ASSERT_TRUE(out_);
    ASSERT_EQ(out_->QueryInterface(IID_IMediaSeeking, seeking_.put_void()), S_OK);
    // The filter joins the graph before it streams, so that graph_ can count an EC_ERRORABORT
    // raised at any point later.
    ASSERT_EQ(filter_->JoinFilterGraph(&graph_, u"Source"), S_OK);
    ASSERT_EQ(out_->Connect(sink_->Pin(), nullptr), S_OK);
  }

  // Downstream first, as the graph manager does.
  void Pause() {
    // The source begins to push samples as soon as it is paused, so the sink has to be ready to
    // receive by then.
    ASSERT_EQ(sink_->Pause(), S_OK);
    ASSERT_EQ(filter_->Pause(), S_OK);
  }

  // Seeks to frame n (stop after it) and waits for the stream to end again; the samples
  // delivered after the seek.
  std::vector<RecordedSample> SeekOne(LONGLONG n) {
    // Both counts are taken before the seek, because the streaming thread may deliver the new
    // sample before SetPositions has even returned.
    const size_t before = sink_->Samples().size();
    const int ends = sink_->EndsOfStream();
    // The stop position is exclusive: n to n + 1 covers frame n alone. This holds while the time
    // format is frames, which the caller must have set.
    LONGLONG stop = n + 1;
    EXPECT_EQ(seeking_->SetPositions(&n, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    EXPECT_TRUE(WaitFor([&] { return sink_->EndsOfStream() > ends; })) << "no end of stream after seeking to " << n;
    std::vector<RecordedSample> all = sink_->Samples();
    // Keeps the samples added since the count was taken. The min keeps the start inside the list
    // should it have become shorter, in which case the result is empty.
    return std::vector<RecordedSample>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  }

  // The sample holds frame n (rows bottom-up) exactly as the tool decodes it.
  void ExpectFrame(const RecordedSample& sample, int64_t n) {
    // The size comes first because the comparison below reads frameBytes_ bytes from both sides.
    ASSERT_EQ(sample.bytes.size(), frameBytes_);
    const std::vector<uint8_t> top_down = test_movies::FlipRows(sample.bytes.data(), width_, height_);
    // Reference frames lie one after another, top row first. For a 320 by 240 movie a frame takes
    // 307200 bytes, so frame 2 starts at 614400. The allowed difference is 0, so even a rounding
    // change in the colour conversion fails.
    EXPECT_EQ(test_movies::MaxByteDifference(top_down.data(), reference_.data() + frameBytes_ * n, frameBytes_), 0)
        << "frame " << n;
  }

  ComPtr<IBaseFilter> filter_;
  ComPtr<IFileSourceFilter> file_;
  ComPtr<IPin> out_;
  ComPtr<IMediaSeeking> seeking_;
  CRecordingSink* sink_ = nullptr;
  ComPtr<IBaseFilter> sinkRef_;
  FakeEventGraph graph_;
  std::vector<uint8_t> reference_;
  size_t frameBytes_ = 0;
  int width_ = 0;
  int height_ = 0;
};

TEST_F(FileSourceTest, Registration_IsASourceFilterClass) {
  bool found = false;
  for (const ClassEntry& entry : CoRegisteredClasses(CLASS_ROLE_SOURCE_FILTER)) found |= entry.clsid == CLSID_MovieFileSource;
  EXPECT_TRUE(found);
  CLSID clsid{};
  ComPtr<IPersist> persist;
  ASSERT_EQ(filter_->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_MovieFileSource);
  // A non-null outer object asks for aggregation, which this class does not support.
  EXPECT_EQ(CFileSource::CreateInstance(filter_.get(), IID_IUnknown, persist.put_void()), CLASS_E_NOAGGREGATION);
}

// The cases share one filter on purpose: each failed load must leave it as empty as before, with
// no pin and no current file, or the next case would not start clean.
TEST_F(FileSourceTest, Load_FailsWithADistinctCodePerReasonAndLeavesNoPin) {
  struct Case {
    const char* which;
    HRESULT expected;
  };
  const Case cases[] = {
      {"missing", HresultFromWin32(ERROR_FILE_NOT_FOUND)}, {"empty", VFW_E_FILE_TOO_SHORT},
      {"text", VFW_E_UNKNOWN_FILE_TYPE},                    {"broken_header", VFW_E_INVALID_FILE_FORMAT},
      {"unknown_codec", VFW_E_NO_DECOMPRESSOR},             {"audio_only", VFW_E_UNSUPPORTED_STREAM},
  };
  for (const Case& c : cases) {
    const std::string path = test_movies::UnreadableFile(c.which);
    ASSERT_FALSE(path.empty()) << c.which;
    char scratch[16];
    const HRESULT hr = Load(path);
    EXPECT_EQ(hr, c.expected) << c.which << " gave " << HresultToString(hr, scratch);
    ComPtr<IEnumPins> pins;
    // A new enumerator is made per case, so the answer reflects the filter after this load and not
    // an earlier list.
    ASSERT_EQ(filter_->EnumPins(pins.put()), S_OK);
    IPin* pin = nullptr;
    EXPECT_EQ(pins->Next(1, &pin, nullptr), S_FALSE) << c.which;
    LPOLESTR name = nullptr;
    EXPECT_EQ(file_->GetCurFile(&name, nullptr), E_FAIL);
  }
  EXPECT_EQ(file_->Load(nullptr, nullptr), E_POINTER);
  // A failed load leaves the filter free to load another file, once.
  const std::string good = test_movies::MoviePath(test_movies::Kind("h264_bframes"));
  EXPECT_EQ(Load(good), S_OK);
  // After a successful load the filter keeps its file, and a second load is refused even for the
  // same path.
  EXPECT_EQ(Load(good), E_UNEXPECTED);
}

TEST_F(FileSourceTest, Load_TakesUtf16PathsWithSurrogatePairs) {
  // The name mixes one-, two- and four-byte UTF-8 sequences, so a path cut short or converted
  // bytewise would not open.
  const std::string path = test_movies::ScratchDir() + "/clip \xF0\x9F\x8E\xAC \xC3\xA9t\xC3\xA9.mp4";
  ASSERT_TRUE(test_movies::WriteFile(path, test_movies::ReadFileBytes(test_movies::MoviePath(test_movies::Kind("h264_bframes")))));
  const std::u16string wide = Wide(path);
  // Confirms that the input really contains a surrogate half; without one the test would prove
  // nothing about pairs.
  ASSERT_NE(wide.find(u'\xD83C'), std::u16string::npos);  // the clapper board is a surrogate pair
  ASSERT_EQ(file_->Load(wide.c_str(), nullptr), S_OK);
  LPOLESTR name = nullptr;
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(file_->GetCurFile(&name, &type), S_OK);
  EXPECT_EQ(std::u16string(name), wide);
  EXPECT_TRUE(type.subtype == MEDIASUBTYPE_RGB32);
  // GetCurFile hands over two allocations: the name, and the format block inside the type. They
  // are released by different calls.
  CoTaskMemFree(name);
  FreeMediaType(type);
}

// The test makes its own filter for each movie, because one filter accepts a single successful
// load and the fixture's could not take the second.
TEST_F(FileSourceTest, Pin_OffersExactlyOneUncompressedType) {
  for (const char* name : {"odd_size", "bgra_avi"}) {
    const MovieKind& kind = test_movies::Kind(name);
    ComPtr<IBaseFilter> filter;
    ComPtr<IFileSourceFilter> file;
    ASSERT_EQ(CoCreateInstance(CLSID_MovieFileSource, nullptr, CLSCTX_INPROC, IID_IBaseFilter, filter.put_void()), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IFileSourceFilter, file.put_void()), S_OK);
    ASSERT_EQ(file->Load(Wide(test_movies::MoviePath(kind)).c_str(), nullptr), S_OK);
    ComPtr<IPin> pin = ComPtr<IPin>::Adopt(FindPinByDirection(filter.get(), PINDIR_OUTPUT));
    ASSERT_TRUE(pin);
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"Output");
    CoTaskMemFree(id);

    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
    AM_MEDIA_TYPE* another = nullptr;
    EXPECT_EQ(types->Next(1, &another, nullptr), S_FALSE);
    ASSERT_TRUE(type);
    EXPECT_TRUE(type->majortype == MEDIATYPE_Video);
    EXPECT_TRUE(type->subtype == (kind.alpha ? MEDIASUBTYPE_ARGB32 : MEDIASUBTYPE_RGB32)) << name;
    EXPECT_TRUE(type->formattype == FORMAT_VideoInfo);
    EXPECT_TRUE(type->bFixedSizeSamples);
    EXPECT_FALSE(type->bTemporalCompression);
    // With four bytes per pixel a row is always a multiple of four bytes, so even an odd width
    // needs no padding: 3 pixels take exactly 12 bytes.
    const ULONG size = 4u * kind.width * kind.height;
    EXPECT_EQ(type->lSampleSize, size);
    ASSERT_EQ(type->cbFormat, sizeof(VIDEOINFOHEADER));
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    EXPECT_EQ(vih->AvgTimePerFrame, 10000000 * kind.rate_den / kind.rate_num);
    EXPECT_EQ(vih->bmiHeader.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(vih->bmiHeader.biWidth, kind.width);
    // A positive height means the bottom row comes first in memory, which is why ExpectFrame flips
    // the rows before comparing.
    EXPECT_EQ(vih->bmiHeader.biHeight, kind.height);
    EXPECT_EQ(vih->bmiHeader.biPlanes, 1);
    EXPECT_EQ(vih->bmiHeader.biBitCount, 32);
    EXPECT_EQ(vih->bmiHeader.biCompression, BI_RGB);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, size);
    EXPECT_EQ(pin->QueryAccept(type), S_OK);
    DeleteMediaType(type);
  }
}

TEST_F(FileSourceTest, Seeking_AnswersDurationsAndConversionsInBothFormats) {
  const MovieKind& kind = test_movies::Kind("ntsc");
  LoadAndConnect(kind);
  // 10000000 times 1001 is beyond 32 bits, hence the LL. Dividing by 30000 gives 333666.67, cut to
  // 333666, slightly less than the true frame length.
  const LONGLONG frame = 10000000LL * kind.rate_den / kind.rate_num;  // 333666 (29.97 fps)
  LONGLONG value = 0;
  GUID format{};
  EXPECT_EQ(seeking_->GetTimeFormat(&format), S_OK);
  EXPECT_TRUE(format == TIME_FORMAT_MEDIA_TIME);
  EXPECT_EQ(seeking_->GetDuration(&value), S_OK);
  // The tolerance of one unit allows the filter to round the fraction either way.
  EXPECT_NEAR(value, 10000000LL * kind.frames * kind.rate_den / kind.rate_num, 1);
  EXPECT_EQ(seeking_->IsFormatSupported(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(seeking_->IsFormatSupported(&TIME_FORMAT_BYTE), S_FALSE);
  EXPECT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_BYTE), E_INVALIDARG);
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(seeking_->GetDuration(&value), S_OK);
  EXPECT_EQ(value, kind.frames);
  // No stop has been set, so it stands at the end of the movie, expressed in the format chosen
  // above.
  EXPECT_EQ(seeking_->GetStopPosition(&value), S_OK);
  EXPECT_EQ(value, kind.frames);

  struct Case {
    LONGLONG time;
    LONGLONG frame;
  };
  // A time maps to the frame shown then; a frame to its start.
  const Case cases[] = {{0, 0}, {frame - 1, 0}, {frame + 1, 1}, {10 * frame + frame / 2, 10}, {-1, -1}};
  // The true border lies at 333666.67, so 333665 is still frame 0 and 333667 is already frame 1.
  // Half a frame past the tenth border gives 10. Time -1 must give -1: plain integer division
  // would cut it to 0 and make a time before the movie look valid.
  for (const Case& c : cases) {
    EXPECT_EQ(seeking_->ConvertTimeFormat(&value, &TIME_FORMAT_FRAME, c.time, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(value, c.frame) << "time " << c.time;
  }
  // A null source format stands for the current one, which is frames here, so 10 is taken as a
  // frame number.
  EXPECT_EQ(seeking_->ConvertTimeFormat(&value, &TIME_FORMAT_MEDIA_TIME, 10, nullptr), S_OK);
  EXPECT_NEAR(value, 10 * 10000000LL * kind.rate_den / kind.rate_num, 1);
  EXPECT_EQ(seeking_->ConvertTimeFormat(&value, &TIME_FORMAT_BYTE, 10, nullptr), E_INVALIDARG);
  DWORD caps = 0;
  EXPECT_EQ(seeking_->GetCapabilities(&caps), S_OK);
  EXPECT_TRUE(caps & AM_SEEKING_CanSeekAbsolute);
  EXPECT_EQ(seeking_->SetRate(2.0), E_INVALIDARG);
  EXPECT_EQ(seeking_->SetRate(1.0), S_OK);
}

TEST_F(FileSourceTest, Pause_StreamsEveryFrameInOrderThenEndsTheStream) {
  const MovieKind& kind = test_movies::Kind("h264_bframes");
  LoadAndConnect(kind);
  Pause();
  ASSERT_TRUE(WaitFor([&] { return sink_->EndsOfStream() == 1; }));
  const std::vector<RecordedSample> samples = sink_->Samples();
  ASSERT_EQ(static_cast<int>(samples.size()), kind.frames);
  // In a movie with B-frames the decoding order differs from the display order. Comparing picture
  // and time at the same index catches frames sent in the wrong order, which a mere count would
  // miss.
  const std::vector<int64_t> times = test_movies::ReferenceFrameTimes(test_movies::MoviePath(kind));
  ASSERT_EQ(times.size(), samples.size());
  for (size_t n = 0; n < samples.size(); ++n) {
    ExpectFrame(samples[n], static_cast<int64_t>(n));
    EXPECT_EQ(samples[n].start, times[n]) << "frame " << n;
  }
  EXPECT_EQ(graph_.Count(EC_ERRORABORT), 0);
}

// Seeks on a streaming filter, paused or running: each delivers exactly the frame asked for,
// stamped from 0; seeks outside the movie end the stream with no sample.
TEST_F(FileSourceTest, SetPositions_DeliversExactlyTheFrameAskedFor) {
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "paused");
    // The second round needs a fresh filter, as a loaded one refuses another Load. The framework's
    // own SetUp and TearDown enclose the loop, so the calls stay paired.
    TearDown();
    SetUp();
    const MovieKind& kind = test_movies::Kind("hevc");
    LoadAndConnect(kind);
    ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    Pause();
    // The first pass through the movie has to finish first; otherwise its samples and its end of
    // stream would be counted as results of the first seek.
    ASSERT_TRUE(WaitFor([&] { return sink_->EndsOfStream() == 1; }));
    if (running) {
      ASSERT_EQ(sink_->Run(0), S_OK);
      ASSERT_EQ(filter_->Run(0), S_OK);
    }
    // The order matters: neighbours going forward, a jump ahead, a jump back, the same frame
    // twice, the last frame, the first, and one in the middle. These are the cases where a decoder
    // might continue, seek or reuse a picture.
    for (LONGLONG n : {LONGLONG{5}, LONGLONG{6}, LONGLONG{7}, LONGLONG{30}, LONGLONG{2}, LONGLONG{2},
                       LONGLONG{kind.frames - 1}, LONGLONG{0}, LONGLONG{13}}) {
      const std::vector<RecordedSample> got = SeekOne(n);
      ASSERT_EQ(got.size(), 1u) << "frame " << n;
      ExpectFrame(got[0], n);
      // Times count from the position sought, so the first sample after a seek starts at 0
      // whatever its place in the movie.
      EXPECT_EQ(got[0].start, 0) << "frame " << n;
    }
    // SeekOne still waits for an end of stream here, so a filter that silently ignored these
    // positions would fail too.
    for (LONGLONG n : {LONGLONG{-1}, LONGLONG{kind.frames}, LONGLONG{kind.frames + 100}}) {
      EXPECT_TRUE(SeekOne(n).empty()) << "frame " << n;
    }
    // And a position in media time: the frame on screen at that time.
    ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    const int ends = sink_->EndsOfStream();
    const size_t before = sink_->Samples().size();
    // This is 4950000, and frame 12 lasts from 4800000 to 5200000. Because of
    // AM_SEEKING_ReturnTime the call writes the position really used back into the variable, which
    // is the start of that frame.
    LONGLONG time = 12 * 400000 + 150000;  // inside frame 12 at 25 fps
    ASSERT_EQ(seeking_->SetPositions(&time, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr,
                                     AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(time, 12 * 400000);
    ASSERT_TRUE(WaitFor([&] { return sink_->EndsOfStream() > ends; }));
    const std::vector<RecordedSample> all = sink_->Samples();
    // The preceding seek asked for a stop beyond the movie and this one leaves it alone, so the
    // stream runs from frame 12 to the last one.
    ASSERT_EQ(all.size(), before + static_cast<size_t>(kind.frames - 12));  // to the end, stop left there
    ExpectFrame(all[before], 12);
    ExpectFrame(all.back(), kind.frames - 1);
    EXPECT_EQ(graph_.Count(EC_ERRORABORT), 0);
  }
}

// A reader that takes one frame per seek, downstream refusing the rest: frames read in order
// are decoded ahead while the stream is idle, and every seek, in order or not, still delivers
// exactly the frame asked for, once.
TEST_F(FileSourceTest, SeekingFrameByFrame_DeliversEachFrameOnceWhateverTheOrder) {
  const MovieKind& kind = test_movies::Kind("h264_bframes");
  LoadAndConnect(kind);
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  // From here on the sink takes one sample after each flush and refuses the rest. A seek flushes,
  // which opens it for exactly one more.
  sink_->TakeOnePerFlush();
  Pause();
  const LONGLONG last = kind.frames - 1;
  // Runs in order (0 to 4, 20 to 22) let the filter decode ahead; the steps back to 2, 10 and 0
  // and the repeated 3 then ask for something other than the frame held ready.
  for (LONGLONG n : {LONGLONG{0}, LONGLONG{1}, LONGLONG{2}, LONGLONG{3}, LONGLONG{4}, LONGLONG{2}, LONGLONG{3},
                     LONGLONG{3}, LONGLONG{20}, LONGLONG{21}, LONGLONG{22}, LONGLONG{10}, last - 1, last, LONGLONG{0}}) {
    const size_t before = sink_->Samples().size();
    LONGLONG position = n;
    // No stop is given, so the filter itself would go on after frame n. It is the sink's refusal
    // that ends delivery.
    ASSERT_EQ(seeking_->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(WaitFor([&] { return sink_->Samples().size() > before; })) << "nothing after seeking to " << n;
    const std::vector<RecordedSample> samples = sink_->Samples();
    // Exactly one more is required: a frame decoded ahead and delivered as well would make it two.
    ASSERT_EQ(samples.size(), before + 1) << "frame " << n;
    ExpectFrame(samples.back(), n);
  }
  EXPECT_EQ(graph_.Count(EC_ERRORABORT), 0);
}

// Opening a reader pauses it, which delivers frame 0, and a program that then asks for one
// frame (a thumbnail) must not wait for frame 1 to be decoded ahead: one frame delivered is not
// reading in order. Asked for again, frame 0 comes from the picture kept for it.
TEST_F(FileSourceTest, FirstFrameAlone_IsNotFollowedByDecodingAhead) {
  const MovieKind& kind = test_movies::Kind("h264_bframes");
  LoadAndConnect(kind);
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  sink_->TakeOnePerFlush();  // the pause's frame is refused, as a one-shot grabber's second is
  Pause();
  // Offered also counts refused samples. Waiting for frame 0 to be offered makes sure that it has
  // been decoded before the seek; otherwise there might be no kept picture to reuse.
  ASSERT_TRUE(WaitFor([&] { return sink_->Offered() == 1; }));
  LONGLONG first = 0;
  ASSERT_EQ(seeking_->SetPositions(&first, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_TRUE(WaitFor([&] { return sink_->Samples().size() == 1; }));
  ExpectFrame(sink_->Samples()[0], 0);
  // Stopped, the streaming thread has ended and the decoder can be looked at.
  ASSERT_EQ(filter_->Stop(), S_OK);
  auto* pin = dynamic_cast<CFileSourceStream*>(out_.get());
  ASSERT_NE(pin, nullptr);
  const ffmpeg::DecoderStats& stats = pin->Decoder().stats();
  // Frame 0 is converted twice, once for the pause and once for the seek, the second time from the
  // kept picture. A third conversion would be frame 1, decoded without anyone having asked for it.
  EXPECT_EQ(stats.frames_converted, 2) << "a frame was decoded ahead";
  EXPECT_EQ(stats.pictures_reused, 1);
}

TEST_F(FileSourceTest, DamagedFile_EndsTheStreamWithoutHanging) {
  std::string bytes = test_movies::ReadFileBytes(test_movies::MoviePath(test_movies::Kind("mpeg2_ts")));
  ASSERT_FALSE(bytes.empty());
  // The bytes from one third to one half are overwritten with a fixed pattern, so each run damages
  // the file identically. Of 1200 bytes, 400 to 599 change.
  for (size_t i = bytes.size() / 3; i < bytes.size() / 2; ++i) bytes[i] = static_cast<char>(i * 7919);
  // The last quarter is then cut off: 1200 bytes become 900, and the overwritten stretch stays
  // inside what is left.
  bytes.resize(bytes.size() * 3 / 4);
  const std::string path = test_movies::ScratchDir() + "/damaged_source.ts";
  ASSERT_TRUE(test_movies::WriteFile(path, bytes));
  ASSERT_EQ(Load(path), S_OK);
  // These steps repeat LoadAndConnect without its reference decode, since no picture of the
  // damaged file is compared.
  out_ = ComPtr<IPin>::Adopt(FindPinByDirection(filter_.get(), PINDIR_OUTPUT));
  ASSERT_TRUE(out_);
  ASSERT_EQ(out_->QueryInterface(IID_IMediaSeeking, seeking_.put_void()), S_OK);
  ASSERT_EQ(filter_->JoinFilterGraph(&graph_, u"Source"), S_OK);
  ASSERT_EQ(out_->Connect(sink_->Pin(), nullptr), S_OK);
  Pause();
  EXPECT_TRUE(WaitFor([&] { return sink_->EndsOfStream() == 1; }));
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking_->GetDuration(&duration), S_OK);
  // The positions come from the length the filter itself reports for the damaged file. The checks
  // ask for an end of stream and say nothing about which frames arrive, as that depends on what
  // can still be decoded.
  for (LONGLONG n : {duration - 1, duration / 2, LONGLONG{0}}) {
    const int ends = sink_->EndsOfStream();
    LONGLONG stop = n + 1;
    ASSERT_EQ(seeking_->SetPositions(&n, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    EXPECT_TRUE(WaitFor([&] { return sink_->EndsOfStream() > ends; })) << "frame " << n;
  }
}

}  // namespace
