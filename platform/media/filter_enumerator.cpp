// Snapshot enumerator of a graph's filters.
#include "platform/media/filter_enumerator.h"

#include <new>

// Walks a private copy of the filter list by index, comparing the version stored with the copy
// against the source's current one before each move. The raw source pointer stays valid because
// owner_ holds the object behind it.
CEnumFilters::CEnumFilters(FilterListSource* source) : source_(source), owner_(source->FilterListOwner()) {
  source_->SnapshotFilters(&filters_, &version_);
}

CEnumFilters* CEnumFilters::Create(FilterListSource* source) { return new (std::nothrow) CEnumFilters(source); }

HRESULT CEnumFilters::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IEnumFilters) {
    *ppv = static_cast<IEnumFilters*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CEnumFilters::AddRef() { return ++refs_; }

ULONG CEnumFilters::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT CEnumFilters::Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) {
  if (!ppFilter) return E_POINTER;
  // The count may be left out just when one filter is asked for, since the result code then tells
  // it.
  if (cFilters != 1 && !pcFetched) return E_POINTER;
  if (pcFetched) *pcFetched = 0;
  if (source_->FilterListVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cFilters && position_ < filters_.size()) {
    // The copy adds a reference and detach hands it to the caller, while the snapshot keeps its
    // own. With 3 filters and position 2, Next(5) stores one filter and returns S_FALSE.
    ComPtr<IBaseFilter> filter = filters_[position_++];
    ppFilter[fetched++] = filter.detach();
  }
  if (pcFetched) *pcFetched = fetched;
  return fetched == cFilters ? S_OK : S_FALSE;
}

HRESULT CEnumFilters::Skip(ULONG cFilters) {
  if (source_->FilterListVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  const size_t left = filters_.size() - position_;
  // Compares with what is left instead of adding first, so a huge count cannot wrap.
  if (cFilters > left) {
    position_ = filters_.size();
    return S_FALSE;
  }
  position_ += cFilters;
  return S_OK;
}

HRESULT CEnumFilters::Reset() {
  filters_.clear();
  source_->SnapshotFilters(&filters_, &version_);
  position_ = 0;
  return S_OK;
}

HRESULT CEnumFilters::Clone(IEnumFilters** ppEnum) {
  if (!ppEnum) return E_POINTER;
  CEnumFilters* copy = new (std::nothrow) CEnumFilters(source_);
  if (!copy) {
    *ppEnum = nullptr;
    return E_OUTOFMEMORY;
  }
  // Replaces the snapshot the constructor just took, so the copy stands at the same place and is
  // out of sync whenever this one is.
  copy->filters_ = filters_;
  copy->version_ = version_;
  copy->position_ = position_;
  *ppEnum = copy;
  return S_OK;
}
