// The input and output pins of CSampleGrabber, and how samples cross from one to the other.
#include "platform/filters/sample_grabber_pins.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/filters/sample_grabber.h"

// Samples, end of stream, flushes and segments enter at the input pin, cross the filter and leave
// through the output pin's DeliverSample. The output pin has no type of its own: it offers and
// accepts just the input's connection type, so the input has to be connected first. The allocator
// agreed at connection time decides the path of each sample, either straight on or through a copy.
// The filter has to create its input pin before its output pin, whose seeking helper is given the
// input's pointer.
CSampleGrabberInputPin::CSampleGrabberInputPin(CSampleGrabber* filter, HRESULT* phr)
    : CBaseInputPin("Sample Grabber input", filter, &filter->m_csFilter, phr, u"Input"), m_pGrabber(filter) {}

HRESULT CSampleGrabberInputPin::CheckMediaType(const CMediaType* pmt) {
  const HRESULT hr = m_pGrabber->CheckInputType(pmt);
  // Compares with S_OK instead of using FAILED, so a success code such as S_FALSE also refuses the
  // type.
  if (hr != S_OK) return hr;
  // A type downstream cannot take could not go on through the output pin.
  IPin* downstream = m_pGrabber->m_pOutput->GetConnected();
  if (downstream && downstream->QueryAccept(pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CSampleGrabberInputPin::Receive(IMediaSample* pSample) {
  // Taken before the base check, so the check and the filter's handling of the sample form one
  // step against EndOfStream, which takes the same lock.
  CAutoLock receiving(&m_pGrabber->m_csReceive);
  const HRESULT hr = CBaseInputPin::Receive(pSample);
  // S_FALSE ends here too: the sample goes no further and upstream sees the code.
  if (hr != S_OK) return hr;
  return m_pGrabber->Receive(pSample);
}

HRESULT CSampleGrabberInputPin::EndOfStream() {
  CAutoLock receiving(&m_pGrabber->m_csReceive);
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pGrabber->EndOfStream();
}

// Takes no receive lock: a Receive blocked downstream may be holding it, and the flush is what
// lets that call return. The base goes first, so this pin turns new samples away before the flush
// travels on.
HRESULT CSampleGrabberInputPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  return m_pGrabber->BeginFlush();
}

// The reverse order of BeginFlush: downstream leaves the flush before this pin takes samples
// again, so none reaches a pin that is still flushing.
HRESULT CSampleGrabberInputPin::EndFlush() {
  const HRESULT hr = m_pGrabber->EndFlush();
  CBaseInputPin::EndFlush();
  return hr;
}

HRESULT CSampleGrabberInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  return m_pGrabber->NewSegment(tStart, tStop, dRate);
}

CSampleGrabberOutputPin::CSampleGrabberOutputPin(CSampleGrabber* filter, HRESULT* phr)
    : CBaseOutputPin("Sample Grabber output", filter, &filter->m_csFilter, phr, u"Output"), m_pGrabber(filter) {
  m_pPosition = new (std::nothrow)
      CPosPassThru("Sample Grabber seeking", static_cast<IPin*>(this), phr, static_cast<IPin*>(filter->m_pInput));
  if (!m_pPosition && phr) *phr = E_OUTOFMEMORY;
}

CSampleGrabberOutputPin::~CSampleGrabberOutputPin() { delete m_pPosition; }

HRESULT CSampleGrabberOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) {
    if (!ppv) return E_POINTER;
    // Without the helper the pin still answers its other interfaces; just seeking is missing.
    if (!m_pPosition) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSampleGrabberOutputPin::CheckConnect(IPin* pPin) {
  if (!m_pGrabber->m_pInput->IsConnected()) return E_UNEXPECTED;
  return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CSampleGrabberOutputPin::CheckMediaType(const CMediaType* pmt) {
  CSampleGrabberInputPin* input = m_pGrabber->m_pInput;
  if (!input->IsConnected()) return E_UNEXPECTED;
  // Must be an exact match, since the filter passes the data on without converting it.
  return *pmt == input->CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSampleGrabberOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (iPosition < 0) return E_INVALIDARG;
  CSampleGrabberInputPin* input = m_pGrabber->m_pInput;
  // Position 0 is the one type on offer; position 1 already ends the list, as does position 0
  // while the input is unconnected.
  if (iPosition > 0 || !input->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return pmt->Set(input->CurrentMediaType());
}

HRESULT CSampleGrabberOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (!ppAlloc) return E_POINTER;
  *ppAlloc = nullptr;
  CSampleGrabberInputPin* input = m_pGrabber->m_pInput;
  if (IMemAllocator* upstream = input->Allocator()) {
    // The read-only flag goes along because downstream would be handed upstream's own buffers.
    if (SUCCEEDED(pPin->NotifyAllocator(upstream, input->IsReadOnly()))) {
      // The caller receives a counted reference, separate from the one the input pin relies on.
      upstream->AddRef();
      *ppAlloc = upstream;
      return S_OK;
    }
  }
  return CBaseOutputPin::DecideAllocator(pPin, ppAlloc);
}

HRESULT CSampleGrabberOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  // Works on a copy, so the raised values do not show in the caller's structure. For example, a
  // request for 0 buffers of 1000 bytes, with upstream buffers of 4096 and a sample size of 6000,
  // becomes 1 buffer of 6000.
  ALLOCATOR_PROPERTIES request = *pProp;
  if (request.cBuffers < 1) request.cBuffers = 1;
  if (request.cbAlign < 1) request.cbAlign = 1;
  ALLOCATOR_PROPERTIES upstream{};
  IMemAllocator* upstreamAllocator = m_pGrabber->m_pInput->Allocator();
  if (upstreamAllocator && SUCCEEDED(upstreamAllocator->GetProperties(&upstream))) {
    request.cbBuffer = std::max(request.cbBuffer, upstream.cbBuffer);
  }
  const ULONG sampleSize = m_pGrabber->m_pInput->CurrentMediaType().GetSampleSize();
  // The sample size is unsigned and the buffer size a signed LONG; a larger value would turn
  // negative in the cast, so it is left out.
  if (sampleSize <= 0x7FFFFFFF) request.cbBuffer = std::max(request.cbBuffer, static_cast<LONG>(sampleSize));
  if (request.cbBuffer < 1) request.cbBuffer = 1;

  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than was asked. With 6000 requested, 8192 passes
  // and 4096 fails.
  if (actual.cBuffers < 1 || actual.cbBuffer < request.cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT CSampleGrabberOutputPin::DeliverSample(IMediaSample* pSample) {
  // Samples from the allocator downstream was told about go on as they are.
  if (m_pAllocator && m_pAllocator == m_pGrabber->m_pInput->Allocator()) return Deliver(pSample);
  return DeliverCopy(pSample);
}

// Fills a buffer from the pin's own allocator with the data and properties of pSample, then
// delivers that. GetDeliveryBuffer can block until downstream frees a buffer.
HRESULT CSampleGrabberOutputPin::DeliverCopy(IMediaSample* pSample) {
  IMediaSample* out = nullptr;
  HRESULT hr = GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;

  BYTE* source = nullptr;
  BYTE* target = nullptr;
  const LONG length = pSample->GetActualDataLength();
  if (SUCCEEDED(pSample->GetPointer(&source)) && SUCCEEDED(out->GetPointer(&target)) && length >= 0 &&
      length <= out->GetSize()) {
    if (length > 0) std::memcpy(target, source, static_cast<size_t>(length));
    // The buffer may be larger than the data, so downstream needs the real length.
    out->SetActualDataLength(length);
  } else {
    hr = VFW_E_BUFFER_OVERFLOW;
  }

  if (SUCCEEDED(hr)) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT timed = pSample->GetTime(&start, &stop);
    // Three cases: both times are copied, a start alone is passed with a null stop, and a sample
    // without times sets none.
    if (timed == S_OK) {
      out->SetTime(&start, &stop);
    } else if (timed == VFW_S_NO_STOP_TIME) {
      out->SetTime(&start, nullptr);
    }
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    if (SUCCEEDED(pSample->GetMediaTime(&mediaStart, &mediaStop))) out->SetMediaTime(&mediaStart, &mediaStop);
    out->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
    out->SetPreroll(pSample->IsPreroll() == S_OK);
    out->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK);
    AM_MEDIA_TYPE* changed = nullptr;
    // S_OK means the sample carries a type change. The structure returned belongs to this method,
    // which frees it once the copy has taken the type.
    if (pSample->GetMediaType(&changed) == S_OK && changed) {
      out->SetMediaType(changed);
      DeleteMediaType(changed);
    }
    hr = Deliver(out);
  }
  // Gives back the reference from GetDeliveryBuffer on success and failure alike; without it the
  // buffer would never return to the allocator.
  out->Release();
  return hr;
}
