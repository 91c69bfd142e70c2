// Monikers: objects that name another object and can bind to it, the bind context they take,
// and the enumerator of monikers that catalogues hand out. The interfaces are lean: they carry
// what the layer's callers use (binding, display names, comparison), not the whole family of
// composition and persistence operations.
#pragma once

#include "platform/com/unknown.h"

// The state of one binding operation. The layer keeps no per-binding state, so every caller
// passes null and no implementation is offered.
class IBindCtx : public IUnknown {
 protected:
  ~IBindCtx() = default;
};

class IMoniker : public IUnknown {
 public:
  // Finds or creates the object the moniker names and queries it for riid; *ppvResult carries
  // one counted reference. pbc and pmkToLeft may be null. *ppvResult is null on failure.
  virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;
  // Like BindToObject, for the storage of the object (a property bag, for instance).
  virtual HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;
  // *ppszDisplayName receives a NUL-terminated string in task memory; the caller frees it with
  // CoTaskMemFree.
  virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;
  // S_OK when pmkOtherMoniker names the same object, S_FALSE otherwise (null included).
  virtual HRESULT IsEqual(IMoniker* pmkOtherMoniker) = 0;

 protected:
  ~IMoniker() = default;
};

class IEnumMoniker : public IUnknown {
 public:
  // Each moniker handed out carries one counted reference. S_OK when celt monikers were
  // fetched, S_FALSE when fewer were left; pceltFetched may be null when celt is 1.
  virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** ppenum) = 0;

 protected:
  ~IEnumMoniker() = default;
};
