// The transform filter's pins: pin events turned into the filter's hooks.
#include "platform/base/transform_pins.h"

#include "platform/base/transform_filter.h"

// Connects the base pins to the filter's hooks, so that a derived filter only has to implement the
// filter. Both pins keep a plain pointer to the filter and use its m_csFilter as their own lock. A
// connection starts at the input: the output pin refuses peers and offers no types until the input
// is connected, because its types are checked against the input's. Samples and end of stream then
// enter through the input pin under m_csReceive, flushes under m_csFilter, and quality messages
// travel the other way, from the output pin to the input pin.
CTransformInputPin::CTransformInputPin(const char* name, CTransformFilter* filter, HRESULT* phr, LPCWSTR pinName)
    : CBaseInputPin(name, filter, &filter->m_csFilter, phr, pinName), m_pTransformFilter(filter) {}

// The filter's hook can veto a peer before the base looks at it. Only failure codes stop the
// attempt here; S_FALSE would let it go on.
HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pPin);
}

// The hook's result is ignored, so a failing hook cannot keep the base from breaking the
// connection.
HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
  HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
  // Unlike in CheckConnect, anything but S_OK counts as a refusal, S_FALSE included.
  if (hr != S_OK) return hr;
  CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
  if (output != nullptr && output->IsConnected()) {
    // An output that is already connected keeps its type, so a new input type must also work
    // together with that one.
    return m_pTransformFilter->CheckTransform(pmt, &output->CurrentMediaType());
  }
  return hr;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBaseInputPin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
}

HRESULT CTransformInputPin::Receive(IMediaSample* pSample) {
  // Taken before the base checks, so the answer cannot go stale: once Stop has made the pin
  // inactive and owned this lock, a Receive that was waiting for it is refused by the check.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // A flushing pin refuses with S_FALSE, which is a success code; a FAILED test would let the
  // sample through.
  if (hr != S_OK) return hr;
  return m_pTransformFilter->Receive(pSample);
}

HRESULT CTransformInputPin::EndOfStream() {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pTransformFilter->EndOfStream();
}

HRESULT CTransformInputPin::BeginFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  // This pin starts refusing samples before the flush goes downstream, so no new sample slips in
  // behind it. EndFlush uses the reverse order: downstream is ready again before this pin accepts
  // samples.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

CTransformOutputPin::CTransformOutputPin(const char* name, CTransformFilter* filter, HRESULT* phr, LPCWSTR pinName)
    : CBaseOutputPin(name, filter, &filter->m_csFilter, phr, pinName), m_pTransformFilter(filter) {}

CTransformOutputPin::~CTransformOutputPin() { delete m_pPosition; }

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMediaSeeking) {
    // m_pLock is the filter's m_csFilter; it keeps two simultaneous first requests from creating
    // two objects.
    CAutoLock lock(m_pLock);
    if (m_pPosition == nullptr) {
      HRESULT hr = S_OK;
      // GetOwner() makes the new object aggregated: its interfaces count references on this pin's
      // owner, so the pin can own it outright and simply delete it.
      m_pPosition = new (std::nothrow) CPosPassThru("pass-through seeking", GetOwner(), &hr, m_pTransformFilter->m_pInput);
      if (m_pPosition == nullptr) {
        *ppv = nullptr;
        return E_OUTOFMEMORY;
      }
      if (FAILED(hr)) {
        delete m_pPosition;
        // Back to null, so that a later request tries again instead of using a deleted object.
        m_pPosition = nullptr;
        *ppv = nullptr;
        return hr;
      }
    }
    // The non-delegating call is needed because QueryInterface on an aggregated object goes to the
    // owner, which would lead back here.
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
  CTransformInputPin* input = m_pTransformFilter->m_pInput;
  if (input == nullptr || !input->IsConnected()) return E_UNEXPECTED;
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmt) {
  CTransformInputPin* input = m_pTransformFilter->m_pInput;
  if (input == nullptr || !input->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&input->CurrentMediaType(), pmt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
  CTransformInputPin* input = m_pTransformFilter->m_pInput;
  if (input == nullptr || !input->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return m_pTransformFilter->GetMediaType(iPosition, pmt);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::Notify(IBaseFilter* pSelf, Quality q) {
  HRESULT hr = m_pTransformFilter->AlterQuality(q);
  // Only S_FALSE sends the message on; S_OK and failures from AlterQuality end it here and are
  // returned to the sender.
  if (hr != S_FALSE) return hr;
  CTransformInputPin* input = m_pTransformFilter->m_pInput;
  if (input == nullptr) return E_FAIL;
  return input->Notify(pSelf, q);
}
