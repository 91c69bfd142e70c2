// CBasePin: the connection protocol and the pin's IPin answers.
#include "platform/base/base_pin.h"

#include "platform/base/enum_media_types.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ptr.h"
#include "platform/com/task_memory.h"

namespace {

// Codes that only say "not this type"; an enumeration that meets nothing else reports
// VFW_E_NO_ACCEPTABLE_TYPES instead.
bool IsPlainRefusal(HRESULT hr) { return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED; }

}  // namespace

CBasePin::CBasePin(const char* name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
                   PIN_DIRECTION dir)
    : CUnknown(name, nullptr), m_dir(dir), m_pLock(lock), m_pFilter(filter) {
  if (pinName != nullptr) {
    m_pName = WideDuplicate(pinName);
    // *phr is written only on failure, so the caller must set it to a success code beforehand.
    if (m_pName == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
  }
}

CBasePin::~CBasePin() {
  if (m_Connected != nullptr) m_Connected->Release();
  delete[] m_pName;
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The count kept by CUnknown stays out of use: releasing a pin can delete the filter, but does not
// delete the pin on its own.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

HRESULT CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (pReceivePin == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  if (pmt == nullptr) return AgreeMediaType(pReceivePin, nullptr);
  HRESULT hr = S_OK;
  CMediaType type(*pmt, &hr);
  if (FAILED(hr)) return hr;
  return AgreeMediaType(pReceivePin, &type);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
  if (pmt != nullptr && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int round = 0; round < 2; ++round) {
    // Picks whose list comes first. With the flag false, round 0 gives true == false, so the
    // receiving pin's types, and round 1 gives false == false, so this pin's own; with the flag
    // true the order is reversed.
    const bool mine = (round == 0) == m_bTryMyTypesFirst;
    ComPtr<IEnumMediaTypes> types;
    HRESULT hr = mine ? EnumMediaTypes(types.put()) : pReceivePin->EnumMediaTypes(types.put());
    if (FAILED(hr) || !types) continue;
    hr = TryMediaTypes(pReceivePin, pmt, types.get());
    if (SUCCEEDED(hr)) return S_OK;
    // A refusal does not overwrite a more telling code: if round 0 ends with E_OUTOFMEMORY and
    // round 1 with VFW_E_NO_ACCEPTABLE_TYPES, the caller gets E_OUTOFMEMORY.
    if (!IsPlainRefusal(hr) && hr != VFW_E_NO_ACCEPTABLE_TYPES) failure = hr;
  }
  return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  if (FAILED(pEnum->Reset())) return failure;
  for (;;) {
    AM_MEDIA_TYPE* next = nullptr;
    ULONG fetched = 0;
    if (pEnum->Next(1, &next, &fetched) != S_OK || fetched != 1 || next == nullptr) {
      DeleteMediaType(next);
      return failure;
    }
    HRESULT copied = S_OK;
    CMediaType candidate(*next, &copied);
    DeleteMediaType(next);
    if (FAILED(copied)) return copied;
    if (pmt != nullptr && !candidate.MatchesPartial(pmt)) continue;
    HRESULT hr = AttemptConnection(pReceivePin, &candidate);
    if (SUCCEEDED(hr)) return hr;
    if (!IsPlainRefusal(hr)) failure = hr;
  }
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  HRESULT hr = CheckConnect(pReceivePin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(pmt);
  if (hr == S_OK) {
    // The peer is recorded before SetMediaType and CompleteConnect so that those hooks can use it.
    // When the peer is also a CBasePin it holds a reference in return, so the two filters keep
    // each other alive until the pins are disconnected.
    m_Connected = pReceivePin;
    m_Connected->AddRef();
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
      // Runs with this filter's state lock held. A receiving CBasePin then takes its own filter's
      // lock, so the order is connecting side first.
      hr = pReceivePin->ReceiveConnection(this, pmt);
      if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pReceivePin);
        if (SUCCEEDED(hr)) return S_OK;
        // The peer has accepted by now and must be told to let go; after the earlier failures it
        // holds no connection to undo.
        pReceivePin->Disconnect();
      }
    }
  } else if (SUCCEEDED(hr)) {
    // S_FALSE passes SUCCEEDED, so without this Connect would report success with no connection
    // made.
    hr = VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (m_Connected != nullptr) {
    m_Connected->Release();
    m_Connected = nullptr;
  }
  m_mt.InitMediaType();
  // Runs after the peer was released, unlike in DisconnectInternal, so an override must not count
  // on m_Connected here.
  BreakConnect();
  return hr;
}

// The receiving half of AttemptConnection. It undoes only its own side and returns the failure;
// the connecting pin then undoes the other half.
HRESULT CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (pConnector == nullptr || pmt == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType type(*pmt, &hr);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(&type);
  if (hr != S_OK) {
    BreakConnect();
    return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  m_Connected = pConnector;
  m_Connected->AddRef();
  hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt.InitMediaType();
  BreakConnect();
  return hr;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// Undoes this side only; the peer needs its own Disconnect. BreakConnect runs while m_Connected
// and m_mt are still set, and if it fails they stay set.
HRESULT CBasePin::DisconnectInternal() {
  if (m_Connected == nullptr) return S_FALSE;
  HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt.InitMediaType();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pPin) {
  if (pPin == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pPin = m_Connected;
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected == nullptr) {
    CMediaType empty;
    *pmt = empty;
    // The assignment copied plain pointers out of the local CMediaType; clearing them keeps the
    // caller from holding anything the local owns.
    pmt->pbFormat = nullptr;
    pmt->cbFormat = 0;
    pmt->pUnk = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  pInfo->pFilter = m_pFilter;
  m_pFilter->AddRef();
  pInfo->dir = m_dir;
  WideCopyTruncated(pInfo->achName, MAX_PIN_NAME, m_pName);
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (pPinDir == nullptr) return E_POINTER;
  *pPinDir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* Id) {
  if (Id == nullptr) return E_POINTER;
  // Length plus terminator: a two-character name needs 3 WCHARs, and the copy below gets the same
  // 3 as its limit, so nothing is cut off.
  size_t bytes = (WideLength(m_pName) + 1) * sizeof(WCHAR);
  *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*Id == nullptr) return E_OUTOFMEMORY;
  WideCopyTruncated(*Id, bytes / sizeof(WCHAR), m_pName);
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  CMediaType type(*pmt, &hr);
  // A failed copy says nothing about the type, so it is returned as an error and not as S_FALSE.
  if (FAILED(hr)) return hr;
  CAutoLock lock(m_pLock);
  return CheckMediaType(&type) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumMediaTypes(this);
  return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::EndOfStream() { return S_OK; }
HRESULT CBasePin::BeginFlush() { return S_OK; }
HRESULT CBasePin::EndFlush() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  // One lock over the three values keeps a reader from seeing a half-written one. The getters lock
  // separately, so values read by two calls can belong to different segments.
  std::lock_guard<std::mutex> lock(m_segmentLock);
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

REFERENCE_TIME CBasePin::CurrentStartTime() const {
  std::lock_guard<std::mutex> lock(m_segmentLock);
  return m_tStart;
}

REFERENCE_TIME CBasePin::CurrentStopTime() const {
  std::lock_guard<std::mutex> lock(m_segmentLock);
  return m_tStop;
}

double CBasePin::CurrentRate() const {
  std::lock_guard<std::mutex> lock(m_segmentLock);
  return m_dRate;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CBasePin::SetSink(IQualityControl* piqc) {
  CAutoLock lock(m_pLock);
  m_pQSink = piqc;
  return S_OK;
}

// Enumeration ends at the first answer other than S_OK, so a pin without an override lists no
// types and depends on a full type from the caller or on the peer's list.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

// Set can fail, which undoes the attempt. An override that does not call this must fill m_mt
// itself, since CurrentMediaType and ConnectionMediaType read it.
HRESULT CBasePin::SetMediaType(const CMediaType* pmt) { return m_mt.Set(*pmt); }

HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION dir;
  HRESULT hr = pPin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  // Two outputs or two inputs are refused before any type is checked. The code is not a plain
  // refusal, so it survives the enumeration in AgreeMediaType and reaches the caller of Connect.
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

// The result counts only in DisconnectInternal, where a failure keeps the connection; the failure
// paths of an attempt ignore it.
HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBasePin::Active() { return S_OK; }
HRESULT CBasePin::Inactive() { return S_OK; }
HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }
