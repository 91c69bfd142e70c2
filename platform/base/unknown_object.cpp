// CUnknown: the shared reference count and the non-delegating IUnknown.
#include "platform/base/unknown_object.h"

CUnknown::CUnknown(const char* name, IUnknown* outer)
    : name_(name), owner_(outer != nullptr ? outer : &inner_) {}

CUnknown::CUnknown(const char* name, IUnknown* outer, HRESULT*) : CUnknown(name, outer) {}

CUnknown::~CUnknown() = default;

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown) return GetInterface(&inner_, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
  LONG count = --m_cRef;
  if (count == 0) {
    // Keep the count above zero while the destructor runs, so an AddRef/Release pair made by
    // code it calls cannot delete the object a second time.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(count);
}

HRESULT GetInterface(IUnknown* unknown, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = unknown;
  unknown->AddRef();
  return S_OK;
}
