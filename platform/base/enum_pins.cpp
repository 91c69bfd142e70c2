// CEnumPins: walks the filter's GetPin list by position, checking the pin version.
#include "platform/base/enum_pins.h"

#include "platform/base/base_pin.h"

// Hands out a filter's pins by index, reading them live from the filter under its state lock. The
// pin version saved at construction ties the position to one state of the pin list: Next, Skip and
// Clone refuse to work once the filter reports another version, and Reset adopts the new version
// and starts again from the first pin.
CEnumPins::CEnumPins(CBaseFilter* filter, ULONG position)
    : m_pFilter(filter), m_Position(position), m_Version(filter->GetPinVersion()) {
  m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

HRESULT CEnumPins::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IEnumPins || riid == IID_IUnknown) return GetInterface(static_cast<IEnumPins*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CEnumPins::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CEnumPins::Release() {
  // After delete this no member may be read, so the result comes from the local.
  LONG count = --m_cRef;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
  if (ppPins == nullptr) return E_POINTER;
  if (pcFetched == nullptr && cPins != 1) return E_INVALIDARG;
  // Zeroed before the version check, so an out-of-sync answer also reports no pins fetched.
  if (pcFetched != nullptr) *pcFetched = 0;
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  int count = m_pFilter->GetPinCount();
  while (fetched < cPins && static_cast<int>(m_Position) < count) {
    CBasePin* pin = m_pFilter->GetPin(static_cast<int>(m_Position++));
    if (pin == nullptr) break;
    // This reference belongs to the caller, who must release each pin received.
    pin->AddRef();
    ppPins[fetched++] = pin;
  }
  if (pcFetched != nullptr) *pcFetched = fetched;
  // A request for 0 pins is fully met and gives S_OK, even at the end of the list.
  return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG cPins) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  // Unlike the media type enumerator, this skips all or nothing. With 5 pins and position 3, left
  // is 2: Skip(3) returns S_FALSE and stays at 3, while Skip(2) moves to 5.
  ULONG left = static_cast<ULONG>(m_pFilter->GetPinCount()) - m_Position;
  if (cPins > left) return S_FALSE;
  m_Position += cPins;
  return S_OK;
}

HRESULT CEnumPins::Reset() {
  CAutoLock lock(m_pFilter->pStateLock());
  m_Version = m_pFilter->GetPinVersion();
  m_Position = 0;
  return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_Version != m_pFilter->GetPinVersion()) {
    *ppEnum = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *ppEnum = new (std::nothrow) CEnumPins(m_pFilter, m_Position);
  return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}
