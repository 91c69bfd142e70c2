// The system device enumerator and the moniker enumerators it hands out, and its entry in the
// class registry.
#include "platform/filters/system_device_enum.h"

#include <atomic>
#include <new>

#include "platform/com/class_registry.h"
#include "platform/filters/device_moniker.h"
#include "platform/filters/stock_class_factory.h"
#include "platform/media/media_guids.h"

namespace {

std::atomic<long> g_alive{0};

struct SystemDeviceEnumRegistrar {
  SystemDeviceEnumRegistrar() {
    CoRegisterClassEntry(
        ClassEntry{CLSID_SystemDeviceEnum, "System Device Enumerator", &CSystemDeviceEnum::CreateInstance, 0, 0});
  }
};
const SystemDeviceEnumRegistrar registrar;

}  // namespace

HRESULT CSystemDeviceEnum::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  return CreateStockInstance<CSystemDeviceEnum>(pUnkOuter, riid, ppv);
}

CSystemDeviceEnum::CSystemDeviceEnum() : CUnknown("System Device Enumerator", nullptr) {
  g_alive.fetch_add(1, std::memory_order_relaxed);
}

CSystemDeviceEnum::~CSystemDeviceEnum() { g_alive.fetch_sub(1, std::memory_order_relaxed); }

HRESULT CSystemDeviceEnum::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSystemDeviceEnum::CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD) {
  if (ppEnumMoniker == nullptr) return E_POINTER;
  *ppEnumMoniker = nullptr;
  std::shared_ptr<std::vector<DeviceEntry>> entries;
  try {
    entries = std::make_shared<std::vector<DeviceEntry>>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = CopyDeviceEntries(clsidDeviceClass, entries.get());
  if (FAILED(hr)) return hr;
  if (entries->empty()) return S_FALSE;
  return CDeviceMonikerEnum::Create(std::move(entries), 0, ppEnumMoniker);
}

HRESULT CDeviceMonikerEnum::Create(Snapshot entries, size_t next, IEnumMoniker** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  auto* monikers = new (std::nothrow) CDeviceMonikerEnum(std::move(entries), next);
  if (monikers == nullptr) return E_OUTOFMEMORY;
  return monikers->NonDelegatingQueryInterface(IID_IEnumMoniker, reinterpret_cast<void**>(ppEnum));
}

CDeviceMonikerEnum::CDeviceMonikerEnum(Snapshot entries, size_t next)
    : CUnknown("device moniker enumerator", nullptr), m_entries(std::move(entries)), m_next(next) {
  g_alive.fetch_add(1, std::memory_order_relaxed);
}

CDeviceMonikerEnum::~CDeviceMonikerEnum() { g_alive.fetch_sub(1, std::memory_order_relaxed); }

HRESULT CDeviceMonikerEnum::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IEnumMoniker) return GetInterface(static_cast<IEnumMoniker*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDeviceMonikerEnum::Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) {
  if (rgelt == nullptr || (pceltFetched == nullptr && celt != 1)) return E_POINTER;
  if (pceltFetched != nullptr) *pceltFetched = 0;
  CAutoLock lock(&m_csPosition);
  const std::vector<DeviceEntry>& entries = *m_entries;
  ULONG fetched = 0;
  while (fetched < celt && m_next + fetched < entries.size()) {
    const HRESULT hr = CDeviceMoniker::Create(entries[m_next + fetched], &rgelt[fetched]);
    if (FAILED(hr)) {
      // Give back what this call made, so the caller owns nothing it was not told of.
      while (fetched > 0) {
        --fetched;
        rgelt[fetched]->Release();
        rgelt[fetched] = nullptr;
      }
      return hr;
    }
    ++fetched;
  }
  m_next += fetched;
  if (pceltFetched != nullptr) *pceltFetched = fetched;
  return fetched == celt ? S_OK : S_FALSE;
}

HRESULT CDeviceMonikerEnum::Skip(ULONG celt) {
  CAutoLock lock(&m_csPosition);
  const size_t left = m_entries->size() - m_next;
  if (celt > left) {
    m_next = m_entries->size();
    return S_FALSE;
  }
  m_next += celt;
  return S_OK;
}

HRESULT CDeviceMonikerEnum::Reset() {
  CAutoLock lock(&m_csPosition);
  m_next = 0;
  return S_OK;
}

HRESULT CDeviceMonikerEnum::Clone(IEnumMoniker** ppenum) {
  if (ppenum == nullptr) return E_POINTER;
  CAutoLock lock(&m_csPosition);
  return Create(m_entries, m_next, ppenum);
}

long DeviceEnumeratorsAlive() { return g_alive.load(std::memory_order_relaxed); }
