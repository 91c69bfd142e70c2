// The moniker of one device catalogue entry, as the system device enumerator hands it out,
// and the property bag it binds to as its storage.
//
// Each holds its own copy of the entry, taken when the enumerator was made: revoking the
// entry later changes neither. Both are immutable after construction, so any thread may use
// them; their reference counts are atomic.
//
// The moniker:
//   BindToObject    CoCreateInstance(entry's class, no outer object, in-process, riid); the
//                   class's own answer (REGDB_E_CLASSNOTREG when it is not registered now).
//   BindToStorage   IID_IPropertyBag (or IID_IUnknown): a new property bag of the entry;
//                   E_NOINTERFACE for any other interface.
//   GetDisplayName  "@device:sw:{category}\{class}", both GUIDs in upper-case registry form.
//   IsEqual         S_OK for another device moniker of the same category and class (they bind
//                   to the same kind of object and show the same display name), else S_FALSE.
//
// The property bag (read-only):
//   "FriendlyName"  VT_BSTR, the entry's friendly name; E_INVALIDARG when the entry has none.
//   "CLSID"         VT_BSTR, the entry's class as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
//   Read takes a VARIANT of VT_EMPTY or VT_BSTR (what it held is cleared first) and answers
//   E_FAIL, leaving the variant alone, for any other kind: the bag converts nothing. Names are
//   matched exactly, case included; an unknown name is E_INVALIDARG. Write: E_ACCESSDENIED.
#pragma once

#include "platform/base/unknown_object.h"
#include "platform/com/moniker.h"
#include "platform/com/property_bag.h"
#include "platform/filters/device_catalogue.h"

class CDeviceMoniker final : public CUnknown, public IMoniker {
 public:
  // A new moniker of the entry with one counted reference in *ppMoniker (null on failure).
  // E_POINTER for null ppMoniker, E_OUTOFMEMORY.
  static HRESULT Create(const DeviceEntry& entry, IMoniker** ppMoniker);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // pbc and pmkToLeft are not used and may be null. *ppvResult is null on every failure.
  HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override;
  HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) override;
  HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) override;
  HRESULT IsEqual(IMoniker* pmkOtherMoniker) override;

 private:
  explicit CDeviceMoniker(DeviceEntry entry);
  ~CDeviceMoniker() override;

  const DeviceEntry m_entry;
};

class CDevicePropertyBag final : public CUnknown, public IPropertyBag {
 public:
  // A new bag of the entry's properties, queried for riid (null on failure). E_POINTER,
  // E_OUTOFMEMORY, E_NOINTERFACE.
  static HRESULT Create(const DeviceEntry& entry, REFIID riid, void** ppv);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // pErrorLog is not used and may be null.
  HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
  HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) override;

 private:
  explicit CDevicePropertyBag(DeviceEntry entry);
  ~CDevicePropertyBag() override;

  const DeviceEntry m_entry;
};

// For tests: how many device monikers and property bags are alive in the process.
long DeviceMonikerObjectsAlive();
