// Device monikers and their property bags, over a copy of one catalogue entry.
#include "platform/filters/device_moniker.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/com/task_memory.h"

namespace {

// Answered by QueryInterface only on a device moniker, so IsEqual can tell its own kind from
// other monikers without comparing display names.
constexpr IID kIidDeviceMonikerSelf = {0x7d41a6c2, 0x58e3, 0x4b07, {0x8f, 0x2c, 0x91, 0x3e, 0x60, 0xb4, 0x1a, 0xd5}};

std::atomic<long> g_alive{0};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the registry form of a GUID.
std::u16string GuidString(REFGUID guid) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return std::u16string(text, text + std::strlen(text));
}

bool NameIs(LPCOLESTR name, const char16_t* wanted) { return std::u16string_view(name) == wanted; }

}  // namespace

HRESULT CDeviceMoniker::Create(const DeviceEntry& entry, IMoniker** ppMoniker) {
  if (ppMoniker == nullptr) return E_POINTER;
  *ppMoniker = nullptr;
  CDeviceMoniker* moniker = nullptr;
  try {
    moniker = new (std::nothrow) CDeviceMoniker(entry);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;  // the copy of the friendly name
  }
  if (moniker == nullptr) return E_OUTOFMEMORY;
  return moniker->NonDelegatingQueryInterface(IID_IMoniker, reinterpret_cast<void**>(ppMoniker));
}

CDeviceMoniker::CDeviceMoniker(DeviceEntry entry) : CUnknown("device moniker", nullptr), m_entry(std::move(entry)) {
  g_alive.fetch_add(1, std::memory_order_relaxed);
}

CDeviceMoniker::~CDeviceMoniker() { g_alive.fetch_sub(1, std::memory_order_relaxed); }

HRESULT CDeviceMoniker::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMoniker || riid == kIidDeviceMonikerSelf) return GetInterface(static_cast<IMoniker*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDeviceMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) {
  if (ppvResult == nullptr) return E_POINTER;
  return CoCreateInstance(m_entry.clsid, nullptr, CLSCTX_INPROC_SERVER, riidResult, ppvResult);
}

HRESULT CDeviceMoniker::BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) {
  if (ppvObj == nullptr) return E_POINTER;
  *ppvObj = nullptr;
  if (riid != IID_IPropertyBag && riid != IID_IUnknown) return E_NOINTERFACE;
  return CDevicePropertyBag::Create(m_entry, riid, ppvObj);
}

HRESULT CDeviceMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) {
  if (ppszDisplayName == nullptr) return E_POINTER;
  *ppszDisplayName = nullptr;
  std::u16string name;
  try {
    name = u"@device:sw:" + GuidString(m_entry.category) + u"\\" + GuidString(m_entry.clsid);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  *ppszDisplayName = copy;
  return S_OK;
}

HRESULT CDeviceMoniker::IsEqual(IMoniker* pmkOtherMoniker) {
  if (pmkOtherMoniker == nullptr) return S_FALSE;
  void* self = nullptr;
  if (FAILED(pmkOtherMoniker->QueryInterface(kIidDeviceMonikerSelf, &self))) return S_FALSE;
  auto* other = static_cast<CDeviceMoniker*>(static_cast<IMoniker*>(self));
  const bool equal = other->m_entry.category == m_entry.category && other->m_entry.clsid == m_entry.clsid;
  other->Release();
  return equal ? S_OK : S_FALSE;
}

HRESULT CDevicePropertyBag::Create(const DeviceEntry& entry, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  CDevicePropertyBag* bag = nullptr;
  try {
    bag = new (std::nothrow) CDevicePropertyBag(entry);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (bag == nullptr) return E_OUTOFMEMORY;
  bag->NonDelegatingAddRef();
  const HRESULT hr = bag->NonDelegatingQueryInterface(riid, ppv);
  bag->NonDelegatingRelease();  // deletes it when the query failed
  return hr;
}

CDevicePropertyBag::CDevicePropertyBag(DeviceEntry entry)
    : CUnknown("device property bag", nullptr), m_entry(std::move(entry)) {
  g_alive.fetch_add(1, std::memory_order_relaxed);
}

CDevicePropertyBag::~CDevicePropertyBag() { g_alive.fetch_sub(1, std::memory_order_relaxed); }

HRESULT CDevicePropertyBag::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDevicePropertyBag::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) {
  if (pszPropName == nullptr || pVar == nullptr) return E_POINTER;
  std::u16string value;
  try {
    if (NameIs(pszPropName, u"FriendlyName") && m_entry.friendlyName) {
      value = *m_entry.friendlyName;
    } else if (NameIs(pszPropName, u"CLSID")) {
      value = GuidString(m_entry.clsid);
    } else {
      return E_INVALIDARG;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Both properties are strings, and the bag converts them to nothing else.
  if (pVar->vt != VT_EMPTY && pVar->vt != VT_BSTR) return E_FAIL;
  BSTR bstr = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  if (bstr == nullptr) return E_OUTOFMEMORY;
  VariantClear(pVar);
  pVar->vt = VT_BSTR;
  pVar->bstrVal = bstr;
  return S_OK;
}

HRESULT CDevicePropertyBag::Write(LPCOLESTR, VARIANT*) { return E_ACCESSDENIED; }

long DeviceMonikerObjectsAlive() { return g_alive.load(std::memory_order_relaxed); }
