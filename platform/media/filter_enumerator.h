// IEnumFilters over the filters of a graph. It walks a snapshot taken when it was made (or
// reset); once the graph's filter list has changed, Next and Skip answer VFW_E_ENUM_OUT_OF_SYNC
// until Reset takes a new snapshot.
//
// Threads: one enumerator is used by one thread at a time, as COM enumerators are; the graph's
// list is read through the source under the graph's lock.
#pragma once

#include <atomic>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/media/interfaces.h"

// What an enumerator reads its filters from (the graph manager).
class FilterListSource {
 public:
  // The filters in order and the list's version; the version changes whenever the list does.
  virtual void SnapshotFilters(std::vector<ComPtr<IBaseFilter>>* filters, unsigned* version) = 0;
  virtual unsigned FilterListVersion() = 0;
  // The enumerator holds the object that implements this through this IUnknown.
  virtual IUnknown* FilterListOwner() = 0;

 protected:
  ~FilterListSource() = default;
};

class CEnumFilters final : public IEnumFilters {
 public:
  // Returns an enumerator with one reference, or null when out of memory.
  static CEnumFilters* Create(FilterListSource* source);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cFilters) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumFilters** ppEnum) override;

 private:
  explicit CEnumFilters(FilterListSource* source);
  ~CEnumFilters() = default;

  std::atomic<ULONG> refs_{1};
  FilterListSource* source_;
  ComPtr<IUnknown> owner_;  // keeps the graph alive while the enumerator lives
  std::vector<ComPtr<IBaseFilter>> filters_;
  unsigned version_ = 0;
  size_t position_ = 0;
};
