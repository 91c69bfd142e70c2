// CBaseOutputPin: allocator negotiation and delivery to the peer's IMemInputPin.
#include "platform/base/output_pin.h"

#include "platform/base/mem_allocator.h"

// Connects an output pin to its peer and pushes data through that connection. CheckConnect obtains
// the peer's IMemInputPin, CompleteConnect uses it to settle on an allocator, and BreakConnect
// gives both up. While connected, Active and Inactive switch the allocator on and off,
// GetDeliveryBuffer draws samples from it and Deliver sends them through m_pInputPin. End of
// stream, flushes and new segments go through m_Connected, the peer's IPin, instead.
CBaseOutputPin::CBaseOutputPin(const char* name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                               LPCWSTR pinName)
    : CBasePin(name, filter, lock, phr, pinName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  if (m_pInputPin != nullptr) m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  IMemInputPin* input = nullptr;
  hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  if (FAILED(hr) || input == nullptr) return E_NOINTERFACE;
  // An earlier CheckConnect may have left an interface here, so its reference is dropped before
  // the new one takes its place.
  if (m_pInputPin != nullptr) m_pInputPin->Release();
  m_pInputPin = input;
  return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator != nullptr) {
    // Decommitting comes before the release because the peer may hold its own reference, and the
    // allocator would then live on in the committed state.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin != nullptr) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
  if (m_pInputPin == nullptr) return E_UNEXPECTED;
  // When negotiation fails, DecideAllocator leaves m_pAllocator null, so Active and
  // GetDeliveryBuffer answer VFW_E_NO_ALLOCATOR.
  return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  // The peer's request, read afresh for each attempt (DecideBufferSize may rewrite it).
  auto request = [pPin] {
    ALLOCATOR_PROPERTIES props = {};
    // The result is not checked: a peer that fills nothing in leaves the zeros, and
    // DecideBufferSize chooses from there.
    pPin->GetAllocatorRequirements(&props);
    // CMemAllocator::SetProperties refuses an alignment of 0, whereas 1 means no constraint.
    if (props.cbAlign == 0) props.cbAlign = 1;
    return props;
  };
  // One attempt with the allocator that the step giving hr put in *ppAlloc: size it and hand
  // it to the peer. On failure the allocator is released and *ppAlloc emptied.
  auto settle = [this, pPin, ppAlloc](HRESULT hr, ALLOCATOR_PROPERTIES props) {
    if (SUCCEEDED(hr) && *ppAlloc != nullptr) {
      hr = DecideBufferSize(*ppAlloc, &props);
      // FALSE tells the peer that the samples are not read-only.
      if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
      // Other success codes become S_OK here, which the caller's comparison with S_OK relies on.
      if (SUCCEEDED(hr)) return S_OK;
    }
    if (*ppAlloc != nullptr) {
      (*ppAlloc)->Release();
      *ppAlloc = nullptr;
    }
    return hr;
  };

  *ppAlloc = nullptr;
  ALLOCATOR_PROPERTIES props = request();
  // GetAllocator runs while the arguments are evaluated, so *ppAlloc is already filled when settle
  // reads it.
  if (settle(pPin->GetAllocator(ppAlloc), props) == S_OK) return S_OK;
  // The peer's allocator would not do: try one of our own, from the peer's original request.
  props = request();
  return settle(InitAllocator(ppAlloc), props);
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) { return CreateMemoryAllocator(ppAlloc); }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (ppSample == nullptr) return E_POINTER;
  *ppSample = nullptr;
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  // Fails once Inactive has decommitted the allocator, which is how a streaming thread learns to
  // stop waiting.
  return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  if (m_pInputPin == nullptr) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CBaseOutputPin::Active() {
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }
