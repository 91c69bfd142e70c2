// Property bags: named values of an object's storage, read into variants. The device
// enumerator's monikers bind to one per catalogue entry ("FriendlyName", "CLSID").
#pragma once

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

inline constexpr IID IID_IErrorLog = {0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

// Where a bag may report a failed read; the layer's callers pass null, so it offers no
// methods beyond IUnknown.
class IErrorLog : public IUnknown {
 protected:
  ~IErrorLog() = default;
};

class IPropertyBag : public IUnknown {
 public:
  // Reads the property into *pVar, which the caller has initialised (VariantInit) and later
  // clears. When pVar->vt is VT_EMPTY the bag gives the value in its own kind; otherwise it
  // converts, or answers E_FAIL. E_INVALIDARG when the bag has no such property; E_POINTER for
  // a null name or variant. pErrorLog may be null.
  virtual HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
  virtual HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;

 protected:
  ~IPropertyBag() = default;
};
