// CSampleGrabber: grab settings, the kept sample, the receive path and its registration.
#include "platform/filters/sample_grabber.h"

#include <new>

#include "platform/base/stage_times.h"
#include "platform/base/stream_copy.h"
#include "platform/com/class_registry.h"
#include "platform/filters/copy_bands.h"
#include "platform/filters/sample_grabber_pins.h"
#include "platform/filters/stock_class_factory.h"
#include "platform/media/media_guids.h"

namespace {

struct SampleGrabberRegistrar {
  SampleGrabberRegistrar() {
    CoRegisterClassEntry(ClassEntry{CLSID_SampleGrabber, "Sample Grabber", &CSampleGrabber::CreateInstance, 0, 0});
  }
};
// Constructing this object performs the registration; nothing else in the file uses it.
const SampleGrabberRegistrar registrar;

// A set part of the wanted type must equal the offered one; GUID_NULL matches anything.
bool PartMatches(const GUID& wanted, const GUID& offered) { return wanted == GUID_NULL || wanted == offered; }

// Holds a reference for the length of a callback call.
struct CallbackCall {
  // Null when no callback is set. The struct has no destructor, so whoever fills it must also
  // release the reference, as Receive does after the call.
  ISampleGrabberCB* callback = nullptr;
  LONG method = 0;
};

}  // namespace

HRESULT CSampleGrabber::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  return CreateStockInstance<CSampleGrabber>(pUnkOuter, riid, ppv);
}

CSampleGrabber::CSampleGrabber(HRESULT* phr)
    : CBaseFilter("Sample Grabber", nullptr, &m_csFilter, CLSID_SampleGrabber, phr) {
  m_pInput = new (std::nothrow) CSampleGrabberInputPin(this, phr);
  // The output pin is made only when the input pin exists, so elsewhere a non-null m_pOutput means
  // that both do.
  if (m_pInput) m_pOutput = new (std::nothrow) CSampleGrabberOutputPin(this, phr);
  if (!m_pOutput && phr) *phr = E_OUTOFMEMORY;
}

CSampleGrabber::~CSampleGrabber() {
  // The held sample goes back before the pin it came through is deleted.
  if (m_pHeld) m_pHeld->Release();
  delete m_pOutput;
  delete m_pInput;
  if (m_pCallback) m_pCallback->Release();
}

HRESULT CSampleGrabber::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ISampleGrabber) return GetInterface(static_cast<ISampleGrabber*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CSampleGrabber::GetPinCount() { return m_pOutput ? 2 : 0; }

CBasePin* CSampleGrabber::GetPin(int n) {
  if (!m_pOutput) return nullptr;
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CSampleGrabber::Stop() {
  CAutoLock lock(&m_csFilter);
  const HRESULT hr = CBaseFilter::Stop();
  // The input now refuses samples; wait for the one in progress, if any.
  { CAutoLock receiving(&m_csReceive); }
  // Re-arming must follow the wait: a Receive still running could otherwise set m_bTaken or hold a
  // sample again after this cleared them.
  Rearm(false);
  return hr;
}

HRESULT CSampleGrabber::SetOneShot(BOOL OneShot) {
  IMediaSample* released = nullptr;
  {
    CAutoLock lock(&m_csBuffer);
    m_bOneShot = OneShot != FALSE;
    m_bTaken = false;
    m_bEndedStream = false;
    // The data of a grab already taken stays readable through GetCurrentBuffer, now as a copy,
    // until the next sample replaces it. The sample itself is released after the lock, because
    // Release runs code outside this class.
    released = LetGoLocked(true);
  }
  if (released) released->Release();
  return S_OK;
}

HRESULT CSampleGrabber::SetMediaType(const AM_MEDIA_TYPE* pType) {
  if (!pType) return E_POINTER;
  CAutoLock lock(&m_csFilter);
  // Clearing first removes what an earlier call set. The format block is not copied, so it plays
  // no part in matching.
  m_wanted.InitMediaType();
  m_wanted.SetType(&pType->majortype);
  m_wanted.SetSubtype(&pType->subtype);
  m_wanted.SetFormatType(&pType->formattype);
  return S_OK;
}

HRESULT CSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* pType) {
  if (!pType) return E_POINTER;
  CAutoLock lock(&m_csFilter);
  if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CopyMediaType(pType, &m_pInput->CurrentMediaType());
}

HRESULT CSampleGrabber::SetBufferSamples(BOOL BufferThem) {
  IMediaSample* released = nullptr;
  {
    CAutoLock lock(&m_csBuffer);
    m_bBufferSamples = BufferThem != FALSE;
    // Turning buffering on fetches nothing: GetCurrentBuffer answers VFW_E_WRONG_STATE until a
    // later sample is kept. After a one-shot grab that takes a re-arm first.
    if (!m_bBufferSamples) released = LetGoLocked(false);
  }
  if (released) released->Release();
  return S_OK;
}

HRESULT CSampleGrabber::GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) {
  if (!pBufferSize) return E_POINTER;
  if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  CAutoLock lock(&m_csBuffer);
  if (!m_bBufferSamples || !m_bHaveSample) return VFW_E_WRONG_STATE;
  if (!pBuffer) {
    *pBufferSize = m_cbKept;
    return S_OK;
  }
  if (*pBufferSize < m_cbKept) return E_OUTOFMEMORY;
  const BYTE* kept = m_pHeld ? m_pHeldData : m_pKept.get();
  // On the caller's thread, in bands by its copy helpers.
  CopyBlockInBands(CopyBands::OfThisThread(), pBuffer, kept, static_cast<size_t>(m_cbKept));
  *pBufferSize = m_cbKept;
  return S_OK;
}

HRESULT CSampleGrabber::GetCurrentSample(IMediaSample** ppSample) {
  if (ppSample) *ppSample = nullptr;
  return E_NOTIMPL;
}

HRESULT CSampleGrabber::SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) {
  if (WhichMethodToCallback != 0 && WhichMethodToCallback != 1) return E_INVALIDARG;
  // The new reference is taken before the old one is released, so setting the same callback again
  // goes from 1 to 2 to 1 and never reaches zero.
  if (pCallback) pCallback->AddRef();
  ISampleGrabberCB* old = nullptr;
  {
    CAutoLock lock(&m_csBuffer);
    old = m_pCallback;
    m_pCallback = pCallback;
    // Pointer and method change under one lock, so Receive cannot pair one callback with the
    // other's method. A Receive that has already picked up the old callback may still call it
    // after this returns, on its own reference.
    m_callbackMethod = WhichMethodToCallback;
  }
  if (old) old->Release();
  return S_OK;
}

// Each part is tested alone: with only the major type set, an offer of that major type passes
// whatever its subtype and format type.
HRESULT CSampleGrabber::CheckInputType(const CMediaType* pmt) {
  // Called by the input pin under m_csFilter.
  if (!PartMatches(m_wanted.majortype, pmt->majortype) || !PartMatches(m_wanted.subtype, pmt->subtype) ||
      !PartMatches(m_wanted.formattype, pmt->formattype)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

// A zero length is valid and gives an empty kept sample; a negative length, or bytes without a
// pointer, leaves no kept sample.
void CSampleGrabber::KeepLocked(const BYTE* data, LONG length) {
  if (length < 0 || (length > 0 && !data)) {
    m_bHaveSample = false;
    return;
  }
  // The capacity never shrinks: lengths 100, 60, 150 allocate for 100, reuse it for 60 and
  // allocate again for 150. When allocation fails the old buffer is gone too, and capacity 0 makes
  // the next test catch it.
  if (length > m_cbKeptCapacity) {
    m_pKept.reset(new (std::nothrow) BYTE[static_cast<size_t>(length)]);
    m_cbKeptCapacity = m_pKept ? length : 0;
  }
  if (length > m_cbKeptCapacity) {
    // Out of memory: better no sample than a partial one.
    m_bHaveSample = false;
    return;
  }
  CopyBlock(m_pKept.get(), data, static_cast<size_t>(length));
  m_cbKept = length;
  m_bHaveSample = true;
}

void CSampleGrabber::HoldLocked(IMediaSample* pSample, const BYTE* data, LONG length) {
  if (length < 0 || (length > 0 && !data)) {
    m_bHaveSample = false;
    return;
  }
  // The reference keeps m_pHeldData valid. m_pKept may still contain older bytes, but readers
  // prefer the held data while m_pHeld is set.
  pSample->AddRef();
  m_pHeld = pSample;
  m_pHeldData = data;
  m_cbKept = length;
  m_bHaveSample = true;
}

// With nothing held and keepData true, an existing copy is left as it is. Dropping clears only
// m_bHaveSample and the held pointers, so m_pKept stays allocated for the next sample.
IMediaSample* CSampleGrabber::LetGoLocked(bool keepData) {
  IMediaSample* held = m_pHeld;
  m_pHeld = nullptr;
  if (!keepData) {
    m_bHaveSample = false;
  } else if (held) {
    // The sample is still referenced while its data is copied; KeepLocked clears
    // m_bHaveSample when the copy cannot be made.
    KeepLocked(m_pHeldData, m_cbKept);
  }
  m_pHeldData = nullptr;
  return held;
}

void CSampleGrabber::Rearm(bool dropSample) {
  IMediaSample* released = nullptr;
  {
    CAutoLock lock(&m_csBuffer);
    // Both flags are cleared together: the next sample can be taken, and the next end of stream
    // from upstream is passed on again.
    m_bTaken = false;
    m_bEndedStream = false;
    released = LetGoLocked(!dropSample);
  }
  if (released) released->Release();
}

// Unlike Rearm this leaves m_bTaken set, so a one-shot grab already taken keeps refusing samples
// until EndFlush.
void CSampleGrabber::DropSample() {
  IMediaSample* released = nullptr;
  {
    CAutoLock lock(&m_csBuffer);
    released = LetGoLocked(false);
  }
  if (released) released->Release();
}

HRESULT CSampleGrabber::Receive(IMediaSample* pSample) {
  // Streaming thread, m_csReceive held, the input's checks passed.
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data))) data = nullptr;
  const LONG length = pSample->GetActualDataLength();

  bool oneShot = false;
  CallbackCall call;
  {
    CAutoLock lock(&m_csBuffer);
    if (m_bOneShot && m_bTaken) return S_FALSE;
    // Nothing is held here: a sample is held only while a one-shot grab is taken, and every
    // re-arm lets go of it.
    if (m_bBufferSamples) {
      const stage_times::StageTimer timer(stage_times::Stage::kGrabberKeep);
      if (m_bOneShot) {
        HoldLocked(pSample, data, length);
      } else {
        KeepLocked(data, length);
      }
    }
    oneShot = m_bOneShot;
    if (oneShot) m_bTaken = true;
    if (m_pCallback) {
      call.callback = m_pCallback;
      call.callback->AddRef();
      call.method = m_callbackMethod;
    }
  }

  if (call.callback) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const double seconds = SUCCEEDED(pSample->GetTime(&start, &stop)) ? start / 1e7 : 0.0;
    if (call.method == 0) {
      call.callback->SampleCB(seconds, pSample);
    } else {
      call.callback->BufferCB(seconds, data, length);
    }
    call.callback->Release();
  }

  HRESULT hr = m_pOutput->IsConnected() ? m_pOutput->DeliverSample(pSample) : S_OK;
  if (oneShot) {
    {
      CAutoLock lock(&m_csBuffer);
      m_bEndedStream = true;
    }
    if (m_pOutput->IsConnected()) m_pOutput->DeliverEndOfStream();
    if (hr == S_OK) hr = S_FALSE;
  }
  return hr;
}

HRESULT CSampleGrabber::EndOfStream() {
  // Streaming thread, m_csReceive held. After a one-shot grab the stream has been ended already.
  {
    CAutoLock lock(&m_csBuffer);
    // In one-shot mode with no sample taken the flag is still false, so the upstream end of stream
    // goes through.
    if (m_bEndedStream) return S_OK;
  }
  return m_pOutput->IsConnected() ? m_pOutput->DeliverEndOfStream() : S_OK;
}

HRESULT CSampleGrabber::BeginFlush() {
  // Upstream gets its buffer back before it restarts.
  DropSample();
  // The drop above comes before the flush is passed on. The grab is not re-armed yet; that waits
  // for EndFlush.
  return m_pOutput->IsConnected() ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CSampleGrabber::EndFlush() {
  // Upstream delivers nothing between BeginFlush and EndFlush, so what is dropped here cannot
  // come from before the flush.
  Rearm(true);
  // Re-arming comes before downstream hears of the end of the flush, so the grab is ready for the
  // first sample after it.
  return m_pOutput->IsConnected() ? m_pOutput->DeliverEndFlush() : S_OK;
}

// The segment is only forwarded: callback times come from the sample's own times and are not
// shifted by tStart.
HRESULT CSampleGrabber::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  return m_pOutput->IsConnected() ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}
