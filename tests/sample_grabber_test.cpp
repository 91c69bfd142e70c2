// The sample grabber between a hand-driven source and a recording sink: which types it takes,
// the one-shot grab and its re-arming, the kept sample's answers, and how samples cross it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/bounded.h"
#include "fixtures/manual_source.h"
#include "fixtures/recording_sink.h"
#include "graph/pin_lookup.h"
#include "platform/com/apartments.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/media/media_guids.h"

namespace {

// Drives a sample grabber filter from both ends: a source that delivers a frame when a test calls
// Push, and a sink that records what reaches it. SetUp creates the three filters unconnected,
// ConnectAndPause joins and starts them, and Kept reads the grabber's stored frame back through
// GetCurrentBuffer. Frames hold one repeated byte value, so the bytes alone tell which push a
// recorded or kept frame came from. Tests that need another media type or buffer count call
// UseSource before connecting. The parameterized hold tests reuse the fixture with a single
// upstream buffer to show when the grabber lets go of the sample it took.
constexpr LONG kWidth = 4;
constexpr LONG kHeight = 2;
// Four bytes per pixel for the 32-bit formats used here: 4 * 2 * 4 = 32 bytes. It is also the
// buffer size given to the source, so a full frame fills a buffer exactly.
constexpr LONG kFrameBytes = kWidth * kHeight * 4;

// A frame whose every byte is `value`.
std::vector<BYTE> Frame(BYTE value) { return std::vector<BYTE>(kFrameBytes, value); }

// Sets the three GUIDs and zeroes the rest, so there is no format block to compare or free.
// GUID_NULL in a position stands for "any" when the result goes to SetMediaType.
AM_MEDIA_TYPE Partial(const GUID& major, const GUID& sub, const GUID& format) {
  AM_MEDIA_TYPE type{};
  type.majortype = major;
  type.subtype = sub;
  type.formattype = format;
  return type;
}

class SampleGrabberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM has to be initialized on this thread before CoCreateInstance below; TearDown balances it
    // once the interfaces are released.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    UseSource(MakeVideoType(MEDIASUBTYPE_ARGB32, kWidth, kHeight));
    sink_ = new CRecordingSink();
    sinkRef_ = ComPtr<IBaseFilter>(sink_);
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC, IID_IBaseFilter, filter_.put_void()),
              S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_ISampleGrabber, grabber_.put_void()), S_OK);
    in_ = ComPtr<IPin>::Adopt(FindPinByDirection(filter_.get(), PINDIR_INPUT));
    out_ = ComPtr<IPin>::Adopt(FindPinByDirection(filter_.get(), PINDIR_OUTPUT));
    // A fatal failure in SetUp skips the test body, yet TearDown still runs, which is why TearDown
    // checks the pins before using them.
    ASSERT_TRUE(in_ && out_);
  }

  void TearDown() override {
    if (in_ && out_) {
      // Pins can be disconnected only while their filters are stopped, so stopping comes first. It
      // also covers tests that end while still paused.
      Stop();
      // Disconnect acts on the pin it is called on and not on its peer, so both ends of both
      // connections are listed. Connected pins refer to each other, and a connection left in place
      // could keep the filters alive past the resets below.
      for (IPin* pin : {static_cast<IPin*>(source_->Pin()), in_.get(), out_.get(), static_cast<IPin*>(sink_->Pin())}) {
        pin->Disconnect();
      }
    }
    // The interfaces go before CoUninitialize, as nothing may call into a COM object after its
    // apartment is closed.
    in_.reset();
    out_.reset();
    grabber_.reset();
    filter_.reset();
    sourceRef_.reset();
    sinkRef_.reset();
    CoUninitialize();
  }

  // Replaces the current source. Call it before a connection is made: TearDown disconnects the pin
  // of the latest source, and an earlier one that was still connected would be left out.
  void UseSource(const CMediaType& type, LONG buffers = 2) {
    source_ = new CManualSource(type, kFrameBytes, buffers);
    sourceRef_ = ComPtr<IBaseFilter>(source_);
  }

  // Source -> grabber -> sink, the grabber buffering in one-shot mode, all paused.
  void ConnectAndPause(bool oneShot = true) {
    // A failed ASSERT returns from this helper alone; the calling test goes on and reports its own
    // failures after it.
    ASSERT_EQ(source_->Pin()->Connect(in_.get(), nullptr), S_OK);
    ASSERT_EQ(out_->Connect(sink_->Pin(), nullptr), S_OK);
    ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
    ASSERT_EQ(grabber_->SetOneShot(oneShot ? TRUE : FALSE), S_OK);
    Pause();
  }
  // Downstream first, as the graph manager does.
  void Pause() {
    sink_->Pause();
    filter_->Pause();
    source_->Pause();
  }
  void Stop() {
    // The source stops first, so nothing is pushed into a filter that has already stopped.
    source_->Stop();
    filter_->Stop();
    sink_->Stop();
  }

  // Returns what the grabber answered to the sample. The start time is in 100-nanosecond units.
  // Tests use the pointer from `delivered` to compare identity with what the sink recorded, and do
  // not release it.
  HRESULT Push(const std::vector<BYTE>& frame, REFERENCE_TIME start = 0, IMediaSample** delivered = nullptr) {
    return source_->Push(frame.data(), static_cast<LONG>(frame.size()), start, delivered);
  }

  // The kept sample through GetCurrentBuffer, or empty when it answers other than S_OK.
  std::vector<BYTE> Kept() {
    LONG size = 0;
    // A null buffer asks for the size alone; the second call then fetches that many bytes. The
    // size counts bytes although the interface types the buffer as LONG*.
    if (grabber_->GetCurrentBuffer(&size, nullptr) != S_OK) return {};
    std::vector<BYTE> bytes(static_cast<size_t>(size));
    if (grabber_->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(bytes.data())) != S_OK) return {};
    return bytes;
  }

  ComPtr<IBaseFilter> filter_;
  ComPtr<ISampleGrabber> grabber_;
  ComPtr<IPin> in_;
  ComPtr<IPin> out_;
  // A typed view of the object that sourceRef_ keeps alive, needed for the fixture's own methods
  // such as Push and Flush. sink_ and sinkRef_ are paired the same way.
  CManualSource* source_ = nullptr;
  ComPtr<IBaseFilter> sourceRef_;
  CRecordingSink* sink_ = nullptr;
  ComPtr<IBaseFilter> sinkRef_;
};

TEST_F(SampleGrabberTest, InputTakesOnlyTypesMatchingTheWantedOne) {
  const CMediaType argb = MakeVideoType(MEDIASUBTYPE_ARGB32, kWidth, kHeight);
  const CMediaType rgb = MakeVideoType(MEDIASUBTYPE_RGB32, kWidth, kHeight);
  CMediaType audio(&MEDIATYPE_Audio);
  struct Case {
    const char* what;
    // False leaves the grabber without a wanted type, which differs from setting a type whose
    // GUIDs are all null, though both accept anything.
    bool set;
    AM_MEDIA_TYPE wanted;
    const CMediaType* offered;
    // S_FALSE is a success code, so a refusal is visible only when the exact value is compared; a
    // SUCCEEDED check would let it through.
    HRESULT accepted;
  };
  // The cases share one grabber and each wanted type stays set until the next replaces it, so the
  // case with nothing set must remain first.
  const Case cases[] = {
      {"nothing set takes any", false, {}, &audio, S_OK},
      {"exact match", true, Partial(MEDIATYPE_Video, MEDIASUBTYPE_ARGB32, FORMAT_VideoInfo), &argb, S_OK},
      {"other subtype", true, Partial(MEDIATYPE_Video, MEDIASUBTYPE_ARGB32, FORMAT_VideoInfo), &rgb, S_FALSE},
      {"other major type", true, Partial(MEDIATYPE_Video, GUID_NULL, GUID_NULL), &audio, S_FALSE},
      {"null subtype is a wildcard", true, Partial(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo), &rgb, S_OK},
      {"null format type is a wildcard", true, Partial(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL), &rgb, S_OK},
      {"all null takes any", true, Partial(GUID_NULL, GUID_NULL, GUID_NULL), &audio, S_OK},
  };
  for (const Case& c : cases) {
    if (c.set) {
      ASSERT_EQ(grabber_->SetMediaType(&c.wanted), S_OK) << c.what;
    }
    EXPECT_EQ(in_->QueryAccept(c.offered), c.accepted) << c.what;
  }
}

TEST_F(SampleGrabberTest, Connect_RefusedTypeFailsAndAcceptedTypeIsReported) {
  AM_MEDIA_TYPE argbOnly = Partial(MEDIATYPE_Video, MEDIASUBTYPE_ARGB32, FORMAT_VideoInfo);
  ASSERT_EQ(grabber_->SetMediaType(&argbOnly), S_OK);
  AM_MEDIA_TYPE connected{};
  EXPECT_EQ(grabber_->GetConnectedMediaType(&connected), VFW_E_NOT_CONNECTED);

  // The refusal must come from the wanted type set above, since RGB32 and ARGB32 differ here in
  // nothing but the subtype.
  UseSource(MakeVideoType(MEDIASUBTYPE_RGB32, kWidth, kHeight));
  EXPECT_TRUE(FAILED(source_->Pin()->Connect(in_.get(), nullptr)));
  EXPECT_FALSE(source_->Pin()->IsConnected());
  // The output connects only behind a connected input.
  EXPECT_TRUE(FAILED(out_->Connect(sink_->Pin(), nullptr)));

  UseSource(MakeVideoType(MEDIASUBTYPE_ARGB32, kWidth, kHeight));
  ASSERT_EQ(source_->Pin()->Connect(in_.get(), nullptr), S_OK);
  ASSERT_EQ(grabber_->GetConnectedMediaType(&connected), S_OK);
  EXPECT_TRUE(CMediaType(connected) == source_->Type());
  // The returned type owns its format block, so each successful query is paired with a
  // FreeMediaType. The CMediaType in the comparison is a separate copy that frees its own.
  FreeMediaType(connected);

  // Downstream is offered exactly the input's type.
  ASSERT_EQ(out_->Connect(sink_->Pin(), nullptr), S_OK);
  AM_MEDIA_TYPE downstream{};
  ASSERT_EQ(sink_->Pin()->ConnectionMediaType(&downstream), S_OK);
  EXPECT_TRUE(CMediaType(downstream) == source_->Type());
  FreeMediaType(downstream);
}

TEST_F(SampleGrabberTest, OneShot_PassesOneSampleThenEndsTheStreamAndRefusesMore) {
  ConnectAndPause();
  IMediaSample* pushed = nullptr;
  // S_FALSE tells upstream to stop delivering.
  EXPECT_EQ(Push(Frame(0x11), 100, &pushed), S_FALSE);
  std::vector<RecordedSample> received = sink_->Samples();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, Frame(0x11));
  EXPECT_EQ(received[0].start, 100);
  // Same allocator on both sides: the very sample went downstream, not a copy.
  EXPECT_EQ(received[0].sample, pushed);
  // The source has not ended its stream yet, so this end of stream was sent by the grabber after
  // the sample it took.
  EXPECT_EQ(sink_->EndsOfStream(), 1);

  // With the grab taken, the second frame goes nowhere, and the source's own end of stream is
  // answered S_OK but not passed on. Forwarding it would give the sink a second end for the same
  // stream.
  EXPECT_EQ(Push(Frame(0x22)), S_FALSE);
  EXPECT_EQ(source_->EndOfStream(), S_OK);
  EXPECT_EQ(sink_->Samples().size(), 1u);
  EXPECT_EQ(sink_->EndsOfStream(), 1);
  EXPECT_EQ(Kept(), Frame(0x11));
}

TEST_F(SampleGrabberTest, Flush_RearmsTheGrabAndDropsTheKeptSample) {
  ConnectAndPause();
  ASSERT_EQ(Push(Frame(0x11)), S_FALSE);

  source_->Flush();
  EXPECT_EQ(sink_->Flushes(), 1);
  // A grab after a seek that delivered nothing must not find the frame from before it.
  LONG size = kFrameBytes;
  // The buffer is large enough for a frame, so the refusal below can come only from the missing
  // sample and not from the size.
  std::vector<BYTE> buffer(kFrameBytes);
  EXPECT_EQ(grabber_->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(buffer.data())), VFW_E_WRONG_STATE);

  EXPECT_EQ(Push(Frame(0x33)), S_FALSE);
  EXPECT_EQ(Kept(), Frame(0x33));
  ASSERT_EQ(sink_->Samples().size(), 2u);
  EXPECT_EQ(sink_->Samples()[1].bytes, Frame(0x33));
  // One end of stream per grab: the flush opened a new one, and the grab of 0x33 closed it.
  EXPECT_EQ(sink_->EndsOfStream(), 2);
}

TEST_F(SampleGrabberTest, Stop_RearmsTheGrabButKeepsTheSample) {
  ConnectAndPause();
  ASSERT_EQ(Push(Frame(0x11)), S_FALSE);
  Stop();
  // Unlike a flush, stopping leaves the frame readable, so a caller may stop the graph first and
  // fetch the picture afterwards.
  EXPECT_EQ(Kept(), Frame(0x11));

  Pause();
  // S_FALSE alone does not prove a new grab, because a refused sample gets the same answer. The
  // kept 0x44 and the second end of stream do.
  EXPECT_EQ(Push(Frame(0x44)), S_FALSE);
  EXPECT_EQ(Kept(), Frame(0x44));
  EXPECT_EQ(sink_->EndsOfStream(), 2);
}

TEST_F(SampleGrabberTest, Buffering_KeepsTheLatestSampleWithoutOneShot) {
  ConnectAndPause(false);
  // Without one-shot the grabber answers S_OK so that upstream goes on, replaces the kept sample
  // with each push and adds no end of stream of its own.
  EXPECT_EQ(Push(Frame(0x01)), S_OK);
  EXPECT_EQ(Push(Frame(0x02)), S_OK);
  EXPECT_EQ(Kept(), Frame(0x02));
  EXPECT_EQ(sink_->Samples().size(), 2u);
  EXPECT_EQ(sink_->EndsOfStream(), 0);
  // End of stream from upstream passes on.
  EXPECT_EQ(source_->EndOfStream(), S_OK);
  EXPECT_EQ(sink_->EndsOfStream(), 1);
}

TEST_F(SampleGrabberTest, GetCurrentBuffer_AnswersForEachState) {
  LONG size = 0;
  // The null size pointer is reported even though nothing is connected, so that check comes before
  // the connection check.
  EXPECT_EQ(grabber_->GetCurrentBuffer(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(grabber_->GetCurrentBuffer(&size, nullptr), VFW_E_NOT_CONNECTED);

  ConnectAndPause(false);
  EXPECT_EQ(grabber_->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE) << "no sample yet";
  ASSERT_EQ(Push(Frame(0x5A)), S_OK);

  ASSERT_EQ(grabber_->GetCurrentBuffer(&size, nullptr), S_OK);
  EXPECT_EQ(size, kFrameBytes);

  // Too small: refused, and nothing is written.
  std::vector<BYTE> small(kFrameBytes - 1, 0xEE);
  // On input the size is the buffer's capacity: 31 bytes offered for a 32-byte sample. The 0xEE
  // filling shows that not even part of the frame was written.
  size = static_cast<LONG>(small.size());
  EXPECT_EQ(grabber_->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(small.data())), E_OUTOFMEMORY);
  EXPECT_EQ(small, std::vector<BYTE>(kFrameBytes - 1, 0xEE));

  // Larger than the sample: the sample's bytes, its length back, and nothing past it.
  std::vector<BYTE> large(kFrameBytes + 8, 0xEE);
  // 40 goes in as the capacity and 32 comes back as the sample's length. The last 8 bytes must
  // still be 0xEE.
  size = static_cast<LONG>(large.size());
  ASSERT_EQ(grabber_->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(large.data())), S_OK);
  EXPECT_EQ(size, kFrameBytes);
  EXPECT_EQ(std::vector<BYTE>(large.begin(), large.begin() + kFrameBytes), Frame(0x5A));
  EXPECT_EQ(std::vector<BYTE>(large.begin() + kFrameBytes, large.end()), std::vector<BYTE>(8, 0xEE));

  // Buffering off: no kept sample, even once it is switched on again.
  ASSERT_EQ(grabber_->SetBufferSamples(FALSE), S_OK);
  EXPECT_EQ(grabber_->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);
  ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
  EXPECT_EQ(grabber_->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);
}

// Pushes 8, 32 and then 4 bytes into 32-byte buffers. Growing shows that storage is not fixed by
// the first sample; shrinking shows that neither the old length nor old trailing bytes survive.
TEST_F(SampleGrabberTest, KeptSample_FollowsTheSampleLengthAsItChanges) {
  ConnectAndPause(false);
  ASSERT_EQ(Push(std::vector<BYTE>(8, 0x01)), S_OK);
  EXPECT_EQ(Kept(), std::vector<BYTE>(8, 0x01));
  ASSERT_EQ(Push(Frame(0x02)), S_OK);
  EXPECT_EQ(Kept(), Frame(0x02));
  ASSERT_EQ(Push(std::vector<BYTE>(4, 0x03)), S_OK);
  EXPECT_EQ(Kept(), std::vector<BYTE>(4, 0x03));
}

TEST_F(SampleGrabberTest, DownstreamRefusingTheUpstreamAllocator_GetsCopies) {
  ASSERT_EQ(source_->Pin()->Connect(in_.get(), nullptr), S_OK);
  // Allocators are agreed on while the output pin connects, so the refusal has to be in place
  // between the two Connect calls. That is why this test does not use ConnectAndPause.
  sink_->RefuseAllocator(source_->Pin()->Allocator());
  ASSERT_EQ(out_->Connect(sink_->Pin(), nullptr), S_OK);
  ASSERT_EQ(grabber_->SetOneShot(FALSE), S_OK);
  Pause();

  IMediaSample* pushed = nullptr;
  ASSERT_EQ(Push(Frame(0x77), 500, &pushed), S_OK);
  std::vector<RecordedSample> received = sink_->Samples();
  ASSERT_EQ(received.size(), 1u);
  // A different sample object with the same bytes and start time: the copy must carry the timing
  // as well as the data.
  EXPECT_NE(received[0].sample, pushed);
  EXPECT_EQ(received[0].bytes, Frame(0x77));
  EXPECT_EQ(received[0].start, 500);
}

TEST_F(SampleGrabberTest, SeekingOnTheOutputPinReachesUpstream) {
  // No sink is needed: the request enters at the output pin and travels through the connected
  // input to the source.
  ASSERT_EQ(source_->Pin()->Connect(in_.get(), nullptr), S_OK);
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(out_->QueryInterface(IID_IMediaSeeking, seeking.put_void()), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, CManualSourcePin::kDuration);
  LONGLONG position = 7;
  EXPECT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(source_->Pin()->lastPosition.load(), 7);
}

// The one-shot grab keeps the sample it took rather than a copy, so with a single buffer
// upstream that buffer stays out of use until something lets samples in again. Each such step
// must give it back (or upstream would wait for it forever) and leave the data as the grab's
// rules say.
class SampleGrabberHoldTest;

struct HoldCase {
  const char* what;
  // A pointer to a member of the derived fixture, which is why that class is declared ahead of
  // this struct.
  void (SampleGrabberHoldTest::*step)();
  bool keepsData;    // the frame from before the step can still be fetched
  // S_FALSE covers both a new one-shot grab and a refusal; S_OK means that samples flow freely.
  HRESULT nextPush;  // what the grabber answers the next sample
};

class SampleGrabberHoldTest : public SampleGrabberTest, public ::testing::WithParamInterface<HoldCase> {
 public:
  // The steps are public because the table of cases names them from outside the class.
  void Flush() { source_->Flush(); }
  void StopAndPause() {
    Stop();
    Pause();
  }
  // One-shot is already on here; setting it again must still arm a new grab.
  void OneShotAgain() { grabber_->SetOneShot(TRUE); }
  void OneShotOff() { grabber_->SetOneShot(FALSE); }
  void BufferingOff() { grabber_->SetBufferSamples(FALSE); }

  // Whether upstream could get a buffer now, without waiting; the buffer goes straight back.
  bool UpstreamHasABuffer() {
    IMediaSample* sample = nullptr;
    // AM_GBF_NOWAIT makes an exhausted allocator fail at once. Without it the probe would block in
    // the very state it is meant to detect.
    if (source_->Pin()->Allocator()->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) return false;
    sample->Release();
    return true;
  }
};

TEST_P(SampleGrabberHoldTest, OneShotSample_HoldsTheOnlyUpstreamBufferUntilSamplesMayComeAgain) {
  const HoldCase& c = GetParam();
  UseSource(MakeVideoType(MEDIASUBTYPE_ARGB32, kWidth, kHeight), 1);
  ConnectAndPause();
  ASSERT_EQ(Push(Frame(0x11)), S_FALSE);
  EXPECT_FALSE(UpstreamHasABuffer()) << "the grab holds the sample itself";
  EXPECT_EQ(Kept(), Frame(0x11));

  (this->*c.step)();
  EXPECT_TRUE(UpstreamHasABuffer()) << c.what;
  // When the data is kept, the buffer must be back upstream and the bytes still readable, so
  // releasing the held sample without first saving its contents would fail here.
  EXPECT_EQ(Kept(), c.keepsData ? Frame(0x11) : std::vector<BYTE>{}) << c.what;

  // Starts as a failure that no case expects, so a push that never assigned its result cannot
  // pass.
  HRESULT pushed = E_FAIL;
  // With one buffer, a sample still held would leave Push waiting for good, so the call is
  // bounded.
  RunOrDie(c.what, 5000, [&] { pushed = Push(Frame(0x22)); });
  EXPECT_EQ(pushed, c.nextPush) << c.what;
  if (c.keepsData) {
    EXPECT_EQ(Kept(), Frame(0x22)) << c.what << ": the next sample replaces the kept one";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachWayIn, SampleGrabberHoldTest,
    ::testing::Values(HoldCase{"flush", &SampleGrabberHoldTest::Flush, false, S_FALSE},
                      HoldCase{"stop", &SampleGrabberHoldTest::StopAndPause, true, S_FALSE},
                      HoldCase{"one-shot set again", &SampleGrabberHoldTest::OneShotAgain, true, S_FALSE},
                      HoldCase{"one-shot off", &SampleGrabberHoldTest::OneShotOff, true, S_OK},
                      // The grab stays taken: the next sample is refused, but upstream has its
                      // buffer for it.
                      HoldCase{"buffering off", &SampleGrabberHoldTest::BufferingOff, false, S_FALSE}),
    [](const ::testing::TestParamInfo<HoldCase>& info) {
      // Test names may not contain spaces or hyphens, so "one-shot set again" becomes
      // "oneshotsetagain". The cast matters because isalnum is undefined for negative char values.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

// Records what BufferCB was given.
class BufferRecorder final : public ISampleGrabberCB {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Counts references but never deletes, because the recorder lives on the test's stack; the count
  // shows whether the grabber took and returned its reference.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
  HRESULT BufferCB(double time, BYTE* buffer, LONG length) override {
    seconds = time;
    // Copied, because the test looks at the bytes after the push has returned.
    bytes.assign(buffer, buffer + length);
    return S_OK;
  }
  int refs = 0;
  double seconds = -1;
  std::vector<BYTE> bytes;
};

TEST_F(SampleGrabberTest, BufferCallback_SeesEachSampleAndIsReleased) {
  BufferRecorder recorder;
  // Index 0 selects SampleCB and 1 selects BufferCB, so 2 is invalid. The count of 1 after the
  // next call shows that the rejected call kept no reference.
  EXPECT_EQ(grabber_->SetCallback(&recorder, 2), E_INVALIDARG);
  ASSERT_EQ(grabber_->SetCallback(&recorder, 1), S_OK);
  EXPECT_EQ(recorder.refs, 1);
  ConnectAndPause(false);
  // 20000000 units of 100 nanoseconds reach the callback as 2.0 seconds.
  ASSERT_EQ(Push(Frame(0x66), 20000000), S_OK);
  EXPECT_EQ(recorder.bytes, Frame(0x66));
  EXPECT_DOUBLE_EQ(recorder.seconds, 2.0);
  // Unregistering must happen inside the test body: the recorder is gone by the time TearDown
  // releases the grabber.
  ASSERT_EQ(grabber_->SetCallback(nullptr, 0), S_OK);
  EXPECT_EQ(recorder.refs, 0);
}

}  // namespace
