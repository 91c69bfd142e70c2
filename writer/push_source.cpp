// CMySource and CPushPin: the push source's identity, its media type, buffer negotiation, the
// streaming thread's FillBuffer and the producer's side of the frame handoff. See
// push_source.h for threads and lifetime.
#include "writer/push_source.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/base/opaque_copy.h"
#include "platform/base/stream_copy.h"
#include "platform/media/media_guids.h"
#include "platform/win32/events.h"

CMySource::CMySource(HRESULT* phr, int width, int height, REFERENCE_TIME avgTimePerFrame, BOOL alpha)
    : CSource("Varnesk2 Source Filter", nullptr, CLSID_PushSource), m_pPin(nullptr) {
  m_pPin = new (std::nothrow) CPushPin(phr, this, width, height, avgTimePerFrame, alpha);
  if (m_pPin == nullptr) *phr = E_OUTOFMEMORY;
}

// The base's destructor deletes the pin.
CMySource::~CMySource() = default;

namespace {

// The bytes of one frame, 4 x width x height, or 0 when the sizes are not positive or the
// count does not fit a LONG.
LONG FrameBytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const int64_t bytes = int64_t{4} * width * height;
  return bytes <= INT32_MAX ? static_cast<LONG>(bytes) : 0;
}

}  // namespace

CPushPin::CPushPin(HRESULT* phr, CSource* pFilter, int width, int height, REFERENCE_TIME avgTimePerFrame,
                   BOOL alpha)
    : CSourceStream(nullptr, phr, pFilter, u"Output"),
      m_width(width),
      m_height(height),
      m_avgTimePerFrame(avgTimePerFrame),
      m_alpha(alpha),
      m_frameNumber(0),
      m_hPixelsReady(nullptr),
      m_hPixelsDone(nullptr),
      m_pPixels(nullptr) {
  if (width <= 0 || height <= 0 || avgTimePerFrame <= 0) {
    *phr = E_INVALIDARG;
  } else if (FrameBytes(width, height) == 0) {
    *phr = HresultFromWin32(ERROR_ARITHMETIC_OVERFLOW);
  }
  m_hPixelsReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_hPixelsDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if ((m_hPixelsReady == nullptr || m_hPixelsDone == nullptr) && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

CPushPin::~CPushPin() {
  if (m_hPixelsReady != nullptr) CloseHandle(m_hPixelsReady);
  if (m_hPixelsDone != nullptr) CloseHandle(m_hPixelsDone);
}

// The format block is a whole VIDEOINFO, zero but for the frame duration and the bitmap
// header of a top-down 32-bit picture:
//   AvgTimePerFrame  m_avgTimePerFrame
//   biSize 40, biWidth m_width, biHeight -m_height, biPlanes 1, biBitCount 32,
//   biCompression BI_RGB, biSizeImage 4 x m_width x m_height
// with fixed-size samples of biSizeImage bytes and no temporal compression.
HRESULT CPushPin::GetMediaType(CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  FreeMediaType(*pMediaType);
  BYTE* block = pMediaType->AllocFormatBuffer(sizeof(VIDEOINFO));
  if (block == nullptr) return E_OUTOFMEMORY;
  std::memset(block, 0, sizeof(VIDEOINFO));

  auto* vi = reinterpret_cast<VIDEOINFO*>(block);
  vi->AvgTimePerFrame = m_avgTimePerFrame;
  BITMAPINFOHEADER& bmi = vi->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = m_width;
  bmi.biHeight = -m_height;
  bmi.biPlanes = 1;
  bmi.biBitCount = 32;
  bmi.biCompression = BI_RGB;
  bmi.biSizeImage = DibWidthBytes(bmi.biWidth, bmi.biBitCount) * static_cast<DWORD>(m_height);

  pMediaType->SetType(&MEDIATYPE_Video);
  pMediaType->SetFormatType(&FORMAT_VideoInfo);
  pMediaType->SetTemporalCompression(FALSE);
  pMediaType->SetSampleSize(bmi.biSizeImage);
  pMediaType->SetSubtype(m_alpha ? &MEDIASUBTYPE_ARGB32 : &MEDIASUBTYPE_RGB32);
  return S_OK;
}

HRESULT CPushPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType mine;
  GetMediaType(&mine);
  return mine == *pmt ? S_OK : E_FAIL;
}

HRESULT CPushPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  if (pAlloc == nullptr || pRequest == nullptr) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  pRequest->cBuffers = 1;
  // The connection type is the pin's own (CheckMediaType takes no other), so its block is a
  // whole VIDEOINFO; the test keeps a type set by other means from being read past its end.
  if (m_mt.Format() != nullptr && m_mt.FormatLength() >= sizeof(VIDEOINFOHEADER)) {
    const DWORD image = reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.Format())->bmiHeader.biSizeImage;
    if (image > static_cast<DWORD>(pRequest->cbBuffer)) pRequest->cbBuffer = static_cast<LONG>(image);
  }
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < pRequest->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CPushPin::Notify(IBaseFilter*, Quality) { return E_FAIL; }

HRESULT CPushPin::FillBuffer(IMediaSample* pSample) {
  if (pSample == nullptr) return E_POINTER;
  WaitForSingleObject(m_hPixelsReady, INFINITE);
  const DWORD* pixels = m_pPixels;
  if (pixels == nullptr) return S_FALSE;

  AM_MEDIA_TYPE* changed = nullptr;
  if (pSample->GetMediaType(&changed) == S_OK) {
    const CMediaType type(*changed);
    SetMediaType(&type);
    DeleteMediaType(changed);
  }

  const LONG size = pSample->GetSize();
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  // A buffer smaller than the frame (possible only after a type change) takes what fits.
  size_t bytes = size_t{4} * static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  const size_t room = size > 0 && data != nullptr ? static_cast<size_t>(size) : 0;
  if (bytes > room) bytes = room & ~size_t{3};
  const auto* src = reinterpret_cast<const BYTE*>(pixels);
  if (bytes > 0) {
    if (m_alpha) {
      CopyBlock(data, src, bytes);
    } else {
      CopyOpaque(data, src, bytes, bytes);
    }
  }

  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_frameNumber) * m_avgTimePerFrame;
  REFERENCE_TIME stop = start + m_avgTimePerFrame;
  pSample->SetTime(&start, &stop);
  pSample->SetActualDataLength(size);
  pSample->SetSyncPoint(TRUE);
  ++m_frameNumber;
  SetEvent(m_hPixelsDone);
  return S_OK;
}

HRESULT CPushPin::PostFrame(const DWORD* pixels) {
  m_pPixels = pixels;
  SetEvent(m_hPixelsReady);
  // The done event comes first: a frame taken just before the loop ended counts as taken.
  const HANDLE waits[2] = {m_hPixelsDone, StreamingStoppedEvent()};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) return S_OK;
  // No loop runs, so no FillBuffer reads the post: take it back, so a loop started later does
  // not copy pixels the caller has let go of.
  ResetEvent(m_hPixelsReady);
  m_pPixels = nullptr;
  const HRESULT hr = StreamResult();
  return FAILED(hr) ? hr : kStreamNotRunning;
}

void CPushPin::PostEndOfStream() {
  m_pPixels = nullptr;
  SetEvent(m_hPixelsReady);
}

HRESULT CPushPin::WaitForStreamEnd() {
  WaitForSingleObject(StreamingStoppedEvent(), INFINITE);
  return StreamResult();
}
