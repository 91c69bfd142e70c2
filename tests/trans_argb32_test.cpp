// CTransARGB32's hooks, driven as the base classes drive them: the input pin is connected from a
// fake upstream pin so the hooks see a real current type, and Transform and DecideBufferSize get
// fake samples and a fake allocator that record what was done to them.
#include "reader/trans_argb32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/media/media_guids.h"

namespace {

// An upstream output pin that offers nothing and accepts everything: enough for the
// transform's input pin to take a connection with a given type.
class FakeOutputPin : public IPin {
 public:
  // Answers for its two interfaces with a counted reference and clears the pointer on a refusal,
  // so a caller that ignores the result holds null and not an uninitialised value.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPin) {
      *ppv = static_cast<IPin*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 0 and Release deletes nothing: the pin is a plain member of the fixture,
  // so references taken and given back by the transform's input pin do not decide its lifetime.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  // Tests connect from the other side, by calling ReceiveConnection on the transform's input pin
  // with this pin as the peer, so neither connecting method here has work to do.
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Disconnect() override { return S_OK; }
  // Reports no peer even while the transform's input pin is connected to it. The connection is
  // recorded on the transform's side alone.
  HRESULT ConnectedTo(IPin** pin) override {
    *pin = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
  HRESULT QueryPinInfo(PIN_INFO* info) override {
    // Zeroing also leaves pFilter null, so the caller has no filter reference to give back.
    std::memset(info, 0, sizeof *info);
    info->dir = PINDIR_OUTPUT;
    return S_OK;
  }
  HRESULT QueryDirection(PIN_DIRECTION* dir) override {
    *dir = PINDIR_OUTPUT;
    return S_OK;
  }
  HRESULT QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  ULONG refs = 0;
};

// A sample over a buffer of a fixed size with guard bytes behind it, so a write past the
// buffer shows.
class FakeSample : public IMediaSample {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr BYTE kGuardByte = 0xA5;

  // The buffer is zero-filled and the guard follows directly: a size of 40 gives bytes 0 to 39 as
  // zero and 40 to 103 as 0xA5. Tests rely on the zeros to tell an untouched output byte from a
  // written one.
  explicit FakeSample(LONG size) : size_(size), bytes_(static_cast<size_t>(size) + kGuard, 0) {
    std::memset(bytes_.data() + size, kGuardByte, kGuard);
  }
  // Looks for overruns up to kGuard bytes past the stated size. GetSize reports the size without
  // the guard, so code that respects it leaves these bytes alone.
  bool GuardIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (bytes_[static_cast<size_t>(size_) + i] != kGuardByte) return false;
    }
    return true;
  }
  BYTE* data() { return bytes_.data(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Samples live on the test's stack, so references are not counted. The fixed nonzero answers
  // keep a caller from taking a Release for the last one.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** buffer) override {
    *buffer = bytes_.data();
    return S_OK;
  }
  LONG GetSize() override { return size_; }
  HRESULT GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
  HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  // The flag starts as FALSE and the tests leave it so on their inputs. TRUE on an output
  // therefore comes from a SetSyncPoint call and cannot be copied from the input.
  HRESULT IsSyncPoint() override { return sync ? S_OK : S_FALSE; }
  HRESULT SetSyncPoint(BOOL value) override {
    sync = value;
    return S_OK;
  }
  HRESULT IsPreroll() override { return S_FALSE; }
  HRESULT SetPreroll(BOOL) override { return S_OK; }
  LONG GetActualDataLength() override { return length; }
  HRESULT SetActualDataLength(LONG value) override {
    length = value;
    return S_OK;
  }
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override {
    *type = nullptr;
    return S_FALSE;
  }
  HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT IsDiscontinuity() override { return S_FALSE; }
  HRESULT SetDiscontinuity(BOOL) override { return S_OK; }
  HRESULT GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
  HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

  // Starts at a length no sample can have, so an output length of 0 shows that SetActualDataLength
  // was called. A test must set it on an input before passing that to Transform.
  LONG length = -1;
  BOOL sync = FALSE;

 private:
  LONG size_;
  std::vector<BYTE> bytes_;
};

// An allocator that records the request and grants what the test says.
class FakeAllocator : public IMemAllocator {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // The request is recorded and counted before the answer is looked at, so a test can inspect it
  // after a failure too. On failure the granted properties are left unwritten, and otherwise they
  // start as a copy of the request.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    requested = *request;
    ++calls;
    if (FAILED(answer)) return answer;
    *actual = *request;
    if (grantBuffers >= 0) actual->cBuffers = grantBuffers;
    if (grantBytes >= 0) actual->cbBuffer = grantBytes;
    return answer;
  }
  HRESULT GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT Commit() override { return S_OK; }
  HRESULT Decommit() override { return S_OK; }
  HRESULT GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override { return E_NOTIMPL; }
  HRESULT ReleaseBuffer(IMediaSample*) override { return S_OK; }

  ALLOCATOR_PROPERTIES requested{};
  int calls = 0;
  HRESULT answer = S_OK;
  // A negative value means "grant what was asked". Zero is a real grant, which the test for too
  // few buffers uses, hence the comparison with >= 0 in SetProperties.
  LONG grantBuffers = -1;
  LONG grantBytes = -1;
};

// Builds a 32-bit type whose block is a VIDEOINFOHEADER whatever subtype and format are passed. A
// type labelled RGB24 or FORMAT_VideoInfo2 thus differs from an accepted one in its GUID and
// sizes, not in the layout of its block.
CMediaType VideoType(const GUID& subtype, LONG width, LONG height, DWORD sizeImage, const GUID& format = FORMAT_VideoInfo) {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetFormatType(&format);
  VIDEOINFOHEADER vih{};
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 32;
  vih.bmiHeader.biCompression = BI_RGB;
  vih.bmiHeader.biSizeImage = sizeImage;
  // In units of 100 ns: 40 ms a frame, or 25 frames a second.
  vih.AvgTimePerFrame = 400000;
  type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  // The sample size repeats biSizeImage, so a case that passes 0 there leaves both at 0 and the
  // frame size has to come from width and height.
  type.SetSampleSize(sizeImage);
  return type;
}

// A transform held by one reference, as a graph would hold it, with its input pin connected
// from a fake upstream pin when a type is given.
class TransARGB32Test : public ::testing::Test {
 protected:
  // A new filter, replacing the one made before in the same test.
  void Make(BOOL keepAlpha) {
    // Lets a test call Make once per loop pass: the former filter is disconnected and released
    // before its pointer is overwritten.
    Drop();
    filter_ = new CTransARGB32(keepAlpha);
    // The constructor leaves the count at 0, so this takes the first reference, the one that Drop
    // gives back.
    filter()->AddRef();
  }
  void Drop() {
    if (filter_ == nullptr) return;
    // Disconnecting comes before the release because it needs the pin, which belongs to the
    // filter. A filter that was not connected skips this step.
    if (in() != nullptr && in()->IsConnected()) in()->Disconnect();
    filter()->Release();
    // Clearing the pointer makes a second Drop harmless, such as the one from TearDown after a
    // test has already dropped its filter.
    filter_ = nullptr;
  }
  void TearDown() override { Drop(); }
  IBaseFilter* filter() { return filter_; }
  // Index 0 is the input and 1 the output. The pins are borrowed from the filter without a
  // reference, so they must not be used after Drop.
  CBasePin* in() { return filter_->GetPin(0); }
  CBasePin* out() { return filter_->GetPin(1); }
  // Plays the upstream side of a connection. On success the type becomes the input pin's current
  // type, from which GetMediaType and DecideBufferSize work.
  HRESULT ConnectInput(const CMediaType& type) { return in()->ReceiveConnection(&upstream_, &type); }

  CTransARGB32* filter_ = nullptr;
  // TearDown runs before members are destroyed, so this pin still exists when Drop disconnects the
  // filter from it.
  FakeOutputPin upstream_;
};

// Creates the filter without Make, which would take the first reference itself and hide the
// starting count.
TEST_F(TransARGB32Test, Identity_ClassIdPinNamesAndCountStartingAtZero) {
  auto* fresh = new CTransARGB32(FALSE);
  IBaseFilter* asFilter = fresh;
  EXPECT_EQ(1u, asFilter->AddRef()) << "made at a count of 0";
  CLSID clsid{};
  ASSERT_EQ(S_OK, asFilter->GetClassID(&clsid));
  EXPECT_EQ(CLSID_TransARGB32, clsid);

  IPin* pin = nullptr;
  ASSERT_EQ(S_OK, asFilter->FindPin(u"XForm In", &pin));
  PIN_DIRECTION dir{};
  pin->QueryDirection(&dir);
  EXPECT_EQ(PINDIR_INPUT, dir);
  // FindPin hands out a reference. Both pins are given back before the filter's last Release,
  // which is expected to bring the count to 0.
  pin->Release();
  ASSERT_EQ(S_OK, asFilter->FindPin(u"XForm Out", &pin));
  pin->QueryDirection(&dir);
  EXPECT_EQ(PINDIR_OUTPUT, dir);
  pin->Release();
  EXPECT_EQ(0u, asFilter->Release());
}

// The decision rests on three GUIDs: major type, subtype and format type. Each refused case
// differs from an accepted one in one of them, and a type with the right GUIDs but no format block
// still passes.
TEST_F(TransARGB32Test, CheckInputType_AcceptsOnlyRgb32OrArgb32VideoWithVideoInfo) {
  Make(FALSE);
  struct Case {
    const char* what;
    CMediaType type;
    HRESULT expected;
  };
  CMediaType audio = VideoType(MEDIASUBTYPE_RGB32, 4, 4, 64);
  // Changing just the major type of an otherwise acceptable type makes it the sole ground for
  // refusal.
  audio.SetType(&MEDIATYPE_Audio);
  CMediaType noBlock(&MEDIATYPE_Video);
  noBlock.SetSubtype(&MEDIASUBTYPE_ARGB32);
  noBlock.SetFormatType(&FORMAT_VideoInfo);
  const Case cases[] = {
      {"RGB32", VideoType(MEDIASUBTYPE_RGB32, 4, 4, 64), S_OK},
      {"ARGB32", VideoType(MEDIASUBTYPE_ARGB32, 4, -4, 64), S_OK},
      {"format block not examined", noBlock, S_OK},
      {"RGB24", VideoType(MEDIASUBTYPE_RGB24, 4, 4, 48), VFW_E_TYPE_NOT_ACCEPTED},
      {"YUY2", VideoType(MEDIASUBTYPE_YUY2, 4, 4, 32), VFW_E_TYPE_NOT_ACCEPTED},
      {"VideoInfo2 block", VideoType(MEDIASUBTYPE_RGB32, 4, 4, 64, FORMAT_VideoInfo2), VFW_E_TYPE_NOT_ACCEPTED},
      {"audio major type", audio, VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, filter_->CheckInputType(&c.type)) << c.what;
}

// An audio input passes as long as the output is ARGB32 with FORMAT_VideoInfo. RGB32, which
// CheckInputType takes, is refused here as an output. Sizes do not count either: 4x4 in and 99x1
// out is accepted.
TEST_F(TransARGB32Test, CheckTransform_LooksOnlyAtTheOutputType) {
  Make(FALSE);
  const CMediaType anyInput(&MEDIATYPE_Audio);
  const CMediaType rgb32 = VideoType(MEDIASUBTYPE_RGB32, 4, 4, 64);
  const CMediaType argb32 = VideoType(MEDIASUBTYPE_ARGB32, 8, 8, 256);
  const CMediaType otherSize = VideoType(MEDIASUBTYPE_ARGB32, 99, 1, 7);
  const CMediaType rgb32Out = VideoType(MEDIASUBTYPE_RGB32, 8, 8, 256);
  const CMediaType videoInfo2 = VideoType(MEDIASUBTYPE_ARGB32, 8, 8, 256, FORMAT_VideoInfo2);
  EXPECT_EQ(S_OK, filter_->CheckTransform(&anyInput, &argb32));
  EXPECT_EQ(S_OK, filter_->CheckTransform(&rgb32, &otherSize)) << "format blocks are not compared";
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, filter_->CheckTransform(&anyInput, &rgb32Out));
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, filter_->CheckTransform(&anyInput, &videoInfo2));
}

TEST_F(TransARGB32Test, GetMediaType_OffersTheInputTypeRelabelledAsArgb32AtPositionZeroOnly) {
  Make(FALSE);
  const CMediaType input = VideoType(MEDIASUBTYPE_RGB32, 320, 240, 320 * 240 * 4);
  // The offer is derived from the input pin's current type, so the input has to be connected
  // first.
  ASSERT_EQ(S_OK, ConnectInput(input));

  CMediaType offered;
  EXPECT_EQ(E_INVALIDARG, filter_->GetMediaType(-1, &offered));
  // The end of the list is a success code, so a caller that enumerates must compare with S_OK and
  // not merely test for failure.
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, filter_->GetMediaType(1, &offered));
  ASSERT_EQ(S_OK, filter_->GetMediaType(0, &offered));
  EXPECT_EQ(MEDIASUBTYPE_ARGB32, *offered.Subtype());
  EXPECT_EQ(MEDIATYPE_Video, *offered.Type());
  EXPECT_EQ(FORMAT_VideoInfo, *offered.FormatType());
  EXPECT_EQ(input.GetSampleSize(), offered.GetSampleSize());
  ASSERT_EQ(input.FormatLength(), offered.FormatLength());
  EXPECT_EQ(0, std::memcmp(input.Format(), offered.Format(), input.FormatLength()))
      << "the whole block, positive (bottom-up) height included";
  EXPECT_EQ(S_OK, filter_->CheckTransform(&input, &offered)) << "the offer passes the output check";
}

// The frame size comes from the connected input type. Without one the hook gives up before it
// reaches the allocator, as the call count of 0 shows.
TEST_F(TransARGB32Test, DecideBufferSize_WithoutConnectedInput_Fails) {
  Make(FALSE);
  FakeAllocator allocator;
  ALLOCATOR_PROPERTIES request{3, 1000, 1, 0};
  EXPECT_EQ(E_FAIL, filter_->DecideBufferSize(&allocator, &request));
  EXPECT_EQ(0, allocator.calls);
}

// The frame size is biSizeImage, or width times absolute height times 4 when that is 0: 321 x 241
// gives 309444 bytes and 7 x -5 gives 140. Without the absolute value a top-down frame would ask
// for a negative size.
TEST_F(TransARGB32Test, DecideBufferSize_AsksForOneBufferOfTheFrame_WhateverDownstreamAsked) {
  struct Case {
    const char* what;
    LONG width, height;
    DWORD sizeImage;
    LONG expectedBytes;
  };
  const Case cases[] = {
      {"biSizeImage as stated", 320, 240, 307200, 307200},
      {"biSizeImage 0, bottom-up: rows times height", 321, 241, 0, 321 * 241 * 4},
      {"biSizeImage 0, top-down", 7, -5, 0, 7 * 5 * 4},
  };
  for (const Case& c : cases) {
    Make(FALSE);
    ASSERT_EQ(S_OK, ConnectInput(VideoType(MEDIASUBTYPE_RGB32, c.width, c.height, c.sizeImage))) << c.what;
    FakeAllocator allocator;
    // Asks for 3 buffers of 17 bytes, values that match no case, so the expected count and size
    // cannot be left over from downstream.
    ALLOCATOR_PROPERTIES request{3, 17, 16, 8};
    EXPECT_EQ(S_OK, filter_->DecideBufferSize(&allocator, &request)) << c.what;
    EXPECT_EQ(1, allocator.requested.cBuffers) << c.what;
    EXPECT_EQ(c.expectedBytes, allocator.requested.cbBuffer) << c.what;
    EXPECT_EQ(16, allocator.requested.cbAlign) << "alignment stays as asked";
    EXPECT_EQ(8, allocator.requested.cbPrefix) << "prefix stays as asked";
  }
}

// The frame takes 16 x 16 x 4 = 1024 bytes. An allocator may report success and still grant less,
// so the hook has to compare the grant with its needs: 0 buffers or 1023 bytes is a failure, and
// more than asked is fine.
TEST_F(TransARGB32Test, DecideBufferSize_AllocatorGrantingLessOrFailing) {
  Make(FALSE);
  ASSERT_EQ(S_OK, ConnectInput(VideoType(MEDIASUBTYPE_RGB32, 16, 16, 1024)));
  ALLOCATOR_PROPERTIES request{1, 1, 1, 0};

  FakeAllocator fewer;
  fewer.grantBuffers = 0;
  EXPECT_EQ(E_FAIL, filter_->DecideBufferSize(&fewer, &request));
  FakeAllocator smaller;
  smaller.grantBytes = 1023;
  EXPECT_EQ(E_FAIL, filter_->DecideBufferSize(&smaller, &request));
  FakeAllocator failing;
  failing.answer = VFW_E_ALREADY_COMMITTED;
  EXPECT_EQ(VFW_E_ALREADY_COMMITTED, filter_->DecideBufferSize(&failing, &request)) << "passed up unchanged";
  FakeAllocator more;
  more.grantBuffers = 4;
  more.grantBytes = 4096;
  EXPECT_EQ(S_OK, filter_->DecideBufferSize(&more, &request));
}

// Input pixels: blue, green, red counting up, alpha bytes alternating 0x00 and 0x80.
std::vector<BYTE> Pixels(size_t count) {
  std::vector<BYTE> bytes(count * 4);
  for (size_t i = 0; i < count; ++i) {
    bytes[4 * i] = static_cast<BYTE>(i);
    bytes[4 * i + 1] = static_cast<BYTE>(i + 1);
    bytes[4 * i + 2] = static_cast<BYTE>(i + 2);
    // Neither value is 0xFF, so a forced alpha byte differs from a kept one in every pixel. Pixel
    // 3, for example, is 03 04 05 80.
    bytes[4 * i + 3] = i % 2 ? 0x80 : 0x00;
  }
  return bytes;
}

// Transform works from the two samples and the keepAlpha setting alone, so no pin is connected.
// Byte 7, the alpha of pixel 1, comes out as 0xFF when forced and as 0x80 when kept.
TEST_F(TransARGB32Test, Transform_ForcesAlphaOrKeepsEveryByte) {
  for (BOOL keepAlpha : {FALSE, TRUE}) {
    Make(keepAlpha);
    const std::vector<BYTE> source = Pixels(16);
    FakeSample in(64), out(64);
    std::memcpy(in.data(), source.data(), source.size());
    in.length = 64;
    EXPECT_EQ(S_OK, filter_->Transform(&in, &out));
    EXPECT_EQ(64, out.length);
    EXPECT_EQ(TRUE, out.sync) << "marked a sync point whatever the input said";
    for (size_t i = 0; i < 64; ++i) {
      const BYTE expected = (i % 4 == 3 && !keepAlpha) ? 0xFF : source[i];
      ASSERT_EQ(expected, out.data()[i]) << "byte " << i << (keepAlpha ? " keeping" : " forcing") << " alpha";
    }
  }
}

TEST_F(TransARGB32Test, Transform_ZeroLengthSample_IsDeliveredEmptyAsASyncPoint) {
  Make(FALSE);
  FakeSample in(64), out(64);
  in.length = 0;
  // The result is S_OK and not S_FALSE, which would tell the base class to drop the sample.
  EXPECT_EQ(S_OK, filter_->Transform(&in, &out));
  EXPECT_EQ(0, out.length);
  EXPECT_EQ(TRUE, out.sync);
  for (size_t i = 0; i < 64; ++i) ASSERT_EQ(0, out.data()[i]) << "nothing written, alpha pass included";
}

// The copy covers bytes 0 to 9, but the alpha pass works in whole words and rounds 10 up to 12.
// Byte 11 is thus written although it lies past the reported length, which stays at 10.
TEST_F(TransARGB32Test, Transform_PartialLastWord_GetsItsAlphaForced) {
  Make(FALSE);
  FakeSample in(64), out(64);
  std::memcpy(in.data(), Pixels(16).data(), 64);
  in.length = 10;  // two whole pixels and half of a third
  filter_->Transform(&in, &out);
  EXPECT_EQ(10, out.length);
  EXPECT_EQ(0xFF, out.data()[3]);
  EXPECT_EQ(0xFF, out.data()[7]);
  EXPECT_EQ(0xFF, out.data()[11]) << "the word the copy began is made opaque too";
  // The source has 0x80 at byte 15, so a 0 here shows that the byte was neither copied nor made
  // opaque.
  EXPECT_EQ(0, out.data()[15]) << "the next word is left alone";
}

TEST_F(TransARGB32Test, Transform_InputLongerThanTheOutputBuffer_IsClippedToIt) {
  for (BOOL keepAlpha : {FALSE, TRUE}) {
    // 40 bytes hold ten whole pixels, while 42 end in the middle of the eleventh. There the alpha
    // pass must not round up as it does for a short input in a larger buffer: the alpha byte of
    // that word, 43, already lies in the guard.
    for (LONG room : {LONG{40}, LONG{42}}) {
      Make(keepAlpha);
      const std::vector<BYTE> source = Pixels(16);
      FakeSample in(64), out(room);
      std::memcpy(in.data(), source.data(), 64);
      in.length = 64;
      EXPECT_EQ(S_OK, filter_->Transform(&in, &out));
      // The reported length is the clipped one, with the two bytes of the cut pixel counted for a
      // room of 42.
      EXPECT_EQ(room, out.length);
      EXPECT_TRUE(out.GuardIntact()) << "no write past a buffer of " << room << " bytes";
      for (LONG i = 0; i < room; ++i) {
        const BYTE expected = (i % 4 == 3 && !keepAlpha) ? 0xFF : source[static_cast<size_t>(i)];
        ASSERT_EQ(expected, out.data()[i]) << "byte " << i << " of a buffer of " << room;
      }
    }
  }
}

}  // namespace
