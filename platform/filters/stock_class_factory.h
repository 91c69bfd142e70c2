// The class factory of a stock object for the class registry: made with new (std::nothrow),
// from a constructor that reports its own failure through an HRESULT out-argument where the
// class has one, then queried for the interface asked. No aggregation.
#pragma once

#include <new>
#include <type_traits>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace stock_class_factory_detail {
// Whether T can be made from T(HRESULT*). Asked of the new-expression, not of
// std::is_constructible, which also wants a public destructor, and counted objects hide theirs.
template <class T, class = void>
struct TakesStatus : std::false_type {};
template <class T>
struct TakesStatus<T, std::void_t<decltype(new (std::nothrow) T(static_cast<HRESULT*>(nullptr)))>>
    : std::true_type {};
}  // namespace stock_class_factory_detail

// T derives from CUnknown and has a constructor T(HRESULT* phr) or T(). *ppv is null on every
// failure: E_POINTER, CLASS_E_NOAGGREGATION, E_OUTOFMEMORY, the constructor's failure or the
// query's. The object is deleted again when the query fails.
template <class T>
HRESULT CreateStockInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  T* object = nullptr;
  if constexpr (stock_class_factory_detail::TakesStatus<T>::value) {
    object = new (std::nothrow) T(&hr);
  } else {
    object = new (std::nothrow) T();
  }
  if (!object) return E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}
