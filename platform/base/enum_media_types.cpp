// CEnumMediaTypes: walks a pin's GetMediaType positions, checking the pin's type version.
#include "platform/base/enum_media_types.h"

// Walks a pin's media types by index, fetching each one from the pin when asked instead of keeping
// a list. Next, Skip and Clone take the pin's lock and compare the version saved at construction
// with the pin's current one before using the position, so an index is not applied to a list that
// has since changed. Reset saves the current version and returns to index 0.
CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, ULONG position)
    : m_pPin(pin), m_Position(position), m_Version(pin->GetMediaTypeVersion()) {
  m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

HRESULT CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
    return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CEnumMediaTypes::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CEnumMediaTypes::Release() {
  // The count is kept in a local because the object may already be deleted when the return value
  // is formed.
  LONG count = --m_cRef;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
  if (ppMediaTypes == nullptr) return E_POINTER;
  if (pcFetched == nullptr && cMediaTypes != 1) return E_INVALIDARG;
  if (pcFetched != nullptr) *pcFetched = 0;
  CAutoLock hold(m_pPin->PinLock());
  if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cMediaTypes) {
    CMediaType type;
    if (m_pPin->GetMediaType(static_cast<int>(m_Position), &type) != S_OK) break;
    // The caller needs a heap copy, since type is destroyed at the end of each pass. The position
    // moves only once the copy exists, so a call after E_OUTOFMEMORY tries the same type again.
    AM_MEDIA_TYPE* copy = CreateMediaType(&type);
    if (copy == nullptr) {
      if (pcFetched != nullptr) *pcFetched = fetched;
      return E_OUTOFMEMORY;
    }
    ++m_Position;
    ppMediaTypes[fetched++] = copy;
  }
  if (pcFetched != nullptr) *pcFetched = fetched;
  return fetched == cMediaTypes ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  CAutoLock hold(m_pPin->PinLock());
  if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  while (cMediaTypes > 0) {
    CMediaType type;
    // The end is found by asking for types until one is refused. Steps already made are kept: at
    // position 1 of 3 types, Skip(5) stops at position 3 and returns S_FALSE.
    if (m_pPin->GetMediaType(static_cast<int>(m_Position), &type) != S_OK) return S_FALSE;
    ++m_Position;
    --cMediaTypes;
  }
  return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
  CAutoLock hold(m_pPin->PinLock());
  m_Version = m_pPin->GetMediaTypeVersion();
  m_Position = 0;
  return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  CAutoLock hold(m_pPin->PinLock());
  if (m_Version != m_pPin->GetMediaTypeVersion()) {
    *ppEnum = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, m_Position);
  // The clone is born with a count of 1, and that reference passes to the caller.
  return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}
