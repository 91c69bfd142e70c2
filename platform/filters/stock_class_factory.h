// The class factory of a stock object for the class registry: made with new (std::nothrow)
// from a constructor that reports its own failure through an HRESULT out-argument, then
// queried for the interface asked. No aggregation.
#pragma once

#include <new>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

// T derives from CUnknown and has a constructor T(HRESULT* phr). *ppv is null on every
// failure: E_POINTER, CLASS_E_NOAGGREGATION, E_OUTOFMEMORY, the constructor's failure or the
// query's. The object is deleted again when the query fails.
template <class T>
HRESULT CreateStockInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  T* object = new (std::nothrow) T(&hr);
  if (!object) return E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}
