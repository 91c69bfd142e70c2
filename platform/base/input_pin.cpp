// CBaseInputPin: IMemInputPin, the receive checks and flushing.
#include "platform/base/input_pin.h"

#include "platform/base/mem_allocator.h"
#include "platform/com/com_ptr.h"

// Decides whether incoming samples may be taken, and keeps the allocator they come from. Receive,
// ReceiveMultiple and EndOfStream rest on CheckStreaming, which reads the connection, the filter
// state and two atomic flags: flushing, switched by BeginFlush and EndFlush, and run-time error,
// raised by Receive when a sample brings a refused type. The allocator is set by GetAllocator or
// NotifyAllocator, decommitted by Inactive, and decommitted and released by BreakConnect.
CBaseInputPin::CBaseInputPin(const char* name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName)
    : CBasePin(name, filter, lock, phr, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_pAllocator == nullptr) {
    HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
    if (FAILED(hr)) {
      *ppAllocator = nullptr;
      return hr;
    }
  }
  *ppAllocator = m_pAllocator;
  // The pin keeps its own reference in m_pAllocator; this second one is for the caller.
  m_pAllocator->AddRef();
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (pAllocator == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  // The new reference is taken before the old one is given back. If pAllocator is the one already
  // held, releasing first could drop its last reference and destroy it.
  pAllocator->AddRef();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = pAllocator;
  m_bReadOnly = bReadOnly;
  return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// The order sets which answer wins when several conditions hold: a pin that is both flushing and
// in error answers S_FALSE, not VFW_E_RUNTIME_ERROR.
HRESULT CBaseInputPin::CheckStreaming() {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* pSample) {
  if (pSample == nullptr) return E_POINTER;
  HRESULT hr = CheckStreaming();
  // Compared with S_OK rather than tested with FAILED, because the flushing answer S_FALSE is a
  // success code and must stop the sample too.
  if (hr != S_OK) return hr;
  AM_MEDIA_TYPE* changed = nullptr;
  if (pSample->GetMediaType(&changed) == S_OK && changed != nullptr) {
    HRESULT copied = S_OK;
    CMediaType type(*changed, &copied);
    // The sample handed out an allocated copy that this method must free. Doing so before the
    // check of copied covers the failure path as well.
    DeleteMediaType(changed);
    if (FAILED(copied)) return copied;
    if (CheckMediaType(&type) != S_OK) {
      // A type this pin cannot take arrived mid-stream: stop taking samples until a flush or
      // a stop, and tell the graph.
      m_bRunTimeError = true;
      m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_INVALIDMEDIATYPE;
    }
  }
  return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
  if (pSamples == nullptr || nSamplesProcessed == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  *nSamplesProcessed = 0;
  while (nSamples-- > 0) {
    // The processed count doubles as the index. If the third of 4 samples is refused, the count
    // ends at 2 and the third's answer is returned; with nSamples at 0 the result is S_OK.
    hr = Receive(pSamples[*nSamplesProcessed]);
    if (hr != S_OK) break;
    ++*nSamplesProcessed;
  }
  return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() {
  int pins = m_pFilter->GetPinCount();
  int outputs = 0;
  for (int i = 0; i < pins; ++i) {
    CBasePin* pin = m_pFilter->GetPin(i);
    if (pin == nullptr || pin->Direction() != PINDIR_OUTPUT) continue;
    ++outputs;
    IPin* peer = pin->GetConnected();
    if (peer == nullptr) continue;
    ComPtr<IMemInputPin> input;
    // Any answer but S_FALSE, an error included, counts as may block. A peer without IMemInputPin
    // is passed over.
    if (SUCCEEDED(peer->QueryInterface(IID_IMemInputPin, input.put_void())) && input->ReceiveCanBlock() != S_FALSE) {
      return S_OK;
    }
  }
  return outputs == 0 ? S_OK : S_FALSE;
}

HRESULT CBaseInputPin::EndOfStream() { return CheckStreaming(); }

HRESULT CBaseInputPin::BeginFlush() {
  // Set without taking m_pLock. A Receive already past CheckStreaming carries on; the next check
  // sees the flag.
  m_bFlushing = true;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  m_bFlushing = false;
  // Ending a flush also lifts the error, so a pin stopped by a refused type can take samples
  // again.
  m_bRunTimeError = false;
  return S_OK;
}

HRESULT CBaseInputPin::Notify(IBaseFilter* pSelf, Quality q) {
  // A sink that is set takes the message alone, and its answer is returned even if it fails;
  // upstream is not tried after it.
  if (m_pQSink != nullptr) return m_pQSink->Notify(pSelf, q);
  IPin* peer = m_Connected;
  if (peer == nullptr) return E_FAIL;
  ComPtr<IQualityControl> upstream;
  if (FAILED(peer->QueryInterface(IID_IQualityControl, upstream.put_void()))) return E_FAIL;
  return upstream->Notify(pSelf, q);
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator != nullptr) {
    // Others may still hold references, so releasing ours need not end the allocator; the decommit
    // is therefore explicit.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  // Both flags are cleared before the allocator check, so they are reset even when the answer is
  // VFW_E_NO_ALLOCATOR.
  m_bRunTimeError = false;
  m_bFlushing = false;
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}
