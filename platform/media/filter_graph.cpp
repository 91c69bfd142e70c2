// The graph manager's identity and its filter list: creation and registration of the class,
// QueryInterface, AddFilter/RemoveFilter and the other IFilterGraph operations, and the thin
// IMediaEvent/IMediaEventSink layer over GraphEvents.
#include "platform/media/filter_graph.h"

#include <new>

#include "platform/media/graph_topology.h"

namespace {

// Keeps the graph's filters in a list of named entries and guards every change to it with
// graphLock_. Adding and removing a filter also bumps listVersion_, by which enumerators notice
// that their snapshot is stale. Pin operations first check the graph's state and the pins' owners,
// then leave the connection itself to the pins. Event calls go straight to events_ without
// graphLock_. The lock is recursive because these methods call one another and filters may call
// back while it is held.
constexpr size_t kMaxNameLength = MAX_FILTER_NAME - 1;
constexpr size_t kSuffixLength = 5;  // " 0001"
constexpr int kMaxSuffix = 9999;

// A count far from zero, set while the object is being destroyed, so that a filter that
// queries and releases the graph from inside the destructor does not destroy it twice.
constexpr ULONG kDestroyingRefs = 1u << 30;

// The constructor of the namespace-scope object below registers the class during static
// initialization, so the registry has to be usable that early.
struct FilterGraphRegistrar {
  FilterGraphRegistrar() {
    CoRegisterClassEntry(ClassEntry{CLSID_FilterGraph, "Filter Graph", &CFilterGraph::CreateInstance, 0, 0});
  }
};
const FilterGraphRegistrar registrar;

// Cuts the base so that the suffix still fits the name limit, then writes n as four digits,
// highest first. For n = 42 the divisions give 0, 0, 4 and 2, so "Tee" becomes "Tee 0042". n must
// not exceed kMaxSuffix, or its upper digits would be lost.
std::u16string SuffixedName(const std::u16string& base, int n) {
  std::u16string name = base.substr(0, kMaxNameLength - kSuffixLength);
  name += u' ';
  for (int digit = 1000; digit > 0; digit /= 10) name += static_cast<char16_t>(u'0' + (n / digit) % 10);
  return name;
}

}  // namespace

HRESULT CFilterGraph::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  CFilterGraph* graph = new (std::nothrow) CFilterGraph();
  if (!graph) return E_OUTOFMEMORY;
  // The count starts at 0, so this temporary reference keeps the object alive through
  // QueryInterface. On success the count goes 1, 2, 1 and the caller owns the last one; on failure
  // the Release below destroys the graph.
  graph->AddRef();
  const HRESULT hr = graph->QueryInterface(riid, ppv);
  graph->Release();
  return hr;
}

CFilterGraph::~CFilterGraph() {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // Filters must be stopped before they are disconnected and removed, as a streaming thread could
  // still be delivering through their pins.
  if (state_ != State_Stopped) {
    events_.OnStopping();
    StopFilters(state_);
    state_ = State_Stopped;
    events_.OnStopped();
  }
  while (!entries_.empty()) RemoveFilterLocked(entries_.back().filter.get());
}

HRESULT CFilterGraph::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Each interface is a separate base with its own pointer value, hence a cast per case. IUnknown
  // must give the same pointer every time, because COM clients compare it to tell whether two
  // interfaces belong to one object.
  if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder) {
    *ppv = static_cast<IGraphBuilder*>(this);
  } else if (riid == IID_IMediaControl) {
    *ppv = static_cast<IMediaControl*>(this);
  } else if (riid == IID_IMediaSeeking) {
    *ppv = static_cast<IMediaSeeking*>(this);
  } else if (riid == IID_IMediaEvent) {
    *ppv = static_cast<IMediaEvent*>(this);
  } else if (riid == IID_IMediaEventSink) {
    *ppv = static_cast<IMediaEventSink*>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CFilterGraph::AddRef() { return ++refs_; }

ULONG CFilterGraph::Release() {
  // The result is kept in a local because the object no longer exists after the delete.
  const ULONG left = --refs_;
  if (left == 0) {
    refs_ = kDestroyingRefs;
    delete this;
  }
  return left;
}

CFilterGraph::Entry* CFilterGraph::FindEntry(IBaseFilter* filter) {
  for (auto& entry : entries_) {
    if (entry.filter.get() == filter) return &entry;
  }
  return nullptr;
}

// A pin counts as the graph's when the filter that owns it is in the list; a pin without an owner
// does not.
bool CFilterGraph::HoldsFilterOfPin(IPin* pin) {
  ComPtr<IBaseFilter> owner = FilterOfPin(pin);
  return owner && FindEntry(owner.get()) != nullptr;
}

// Returns counted copies, so a caller can go on using the filters even if a callback changes
// entries_ meanwhile.
std::vector<ComPtr<IBaseFilter>> CFilterGraph::Filters() {
  std::vector<ComPtr<IBaseFilter>> filters;
  filters.reserve(entries_.size());
  for (auto& entry : entries_) filters.push_back(entry.filter);
  return filters;
}

std::u16string CFilterGraph::UniqueName(LPCWSTR requested, HRESULT* status) {
  std::u16string base = requested ? std::u16string(requested) : std::u16string(u"Filter");
  // Cut before the comparison, so two long names that differ only past the limit count as
  // duplicates.
  if (base.size() > kMaxNameLength) base.resize(kMaxNameLength);
  auto taken = [this](const std::u16string& name) {
    for (auto& entry : entries_) {
      if (entry.name == name) return true;
    }
    return false;
  };
  if (!taken(base)) {
    *status = S_OK;
    return base;
  }
  // Takes the lowest free number: with "Tee" and "Tee 0001" present, another "Tee" becomes "Tee
  // 0002". When all 9999 are taken the name comes back empty with a failure status.
  for (int n = 1; n <= kMaxSuffix; ++n) {
    std::u16string name = SuffixedName(base, n);
    if (!taken(name)) {
      *status = VFW_S_DUPLICATE_NAME;
      return name;
    }
  }
  *status = VFW_E_DUPLICATE_NAME;
  return {};
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  if (!pFilter) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // One entry per filter is what lets the other methods find an entry by its filter pointer alone.
  if (FindEntry(pFilter)) return E_INVALIDARG;
  HRESULT status = S_OK;
  std::u16string name;
  // The list and the name grow with what callers add; running out of memory answers here
  // instead of throwing through the interface.
  try {
    name = UniqueName(pName, &status);
    if (FAILED(status)) return status;
    // Listed before JoinFilterGraph is called, so a filter that calls back into the graph from
    // there already finds itself in it.
    entries_.push_back(Entry{ComPtr<IBaseFilter>(pFilter), name});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ++listVersion_;
  const HRESULT joined = pFilter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), name.c_str());
  if (FAILED(joined)) {
    // Searches again instead of removing the last entry, because the filter may have changed the
    // list during JoinFilterGraph.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->filter.get() == pFilter) {
        entries_.erase(it);
        break;
      }
    }
    // Counted a second time, since an enumerator made during JoinFilterGraph may hold the filter
    // that was just dropped.
    ++listVersion_;
    return joined;
  }
  // Still carries VFW_S_DUPLICATE_NAME when the name was changed, so a success here is not always
  // S_OK.
  return status;
}

HRESULT CFilterGraph::RemoveFilterLocked(IBaseFilter* filter) {
  size_t index = 0;
  while (index < entries_.size() && entries_[index].filter.get() != filter) ++index;
  if (index == entries_.size()) return VFW_E_NOT_FOUND;
  // Keeps the filter alive to the end of the method; erasing its entry could otherwise release the
  // last reference while it is still in use.
  ComPtr<IBaseFilter> held = entries_[index].filter;
  for (auto& pin : EnumeratePins(filter)) {
    // The peer has to be fetched before either side disconnects, as the connection is the way to
    // find it. Both sides are then told, since each pin keeps its own record of the connection.
    ComPtr<IPin> peer = ConnectedPeer(pin.get());
    if (!peer) continue;
    peer->Disconnect();
    pin->Disconnect();
  }
  filter->JoinFilterGraph(nullptr, nullptr);
  // The filter's list position may have moved if JoinFilterGraph called back into the graph.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->filter.get() == filter) {
      entries_.erase(it);
      break;
    }
  }
  ++listVersion_;
  return S_OK;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
  if (!pFilter) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // Checked before the stop, so asking for an unknown filter does not halt a running graph.
  if (!FindEntry(pFilter)) return VFW_E_NOT_FOUND;
  if (state_ != State_Stopped) {
    const HRESULT hr = Stop();
    // A graph that fails to stop keeps the filter and its connections.
    if (FAILED(hr)) return hr;
  }
  return RemoveFilterLocked(pFilter);
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = CEnumFilters::Create(this);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

void CFilterGraph::SnapshotFilters(std::vector<ComPtr<IBaseFilter>>* filters, unsigned* version) {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  *filters = Filters();
  *version = listVersion_;
}

unsigned CFilterGraph::FilterListVersion() {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return listVersion_;
}

// The cast picks one of several IUnknown bases, the same one QueryInterface returns as the graph's
// identity.
IUnknown* CFilterGraph::FilterListOwner() { return static_cast<IGraphBuilder*>(this); }

HRESULT CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
  if (!ppFilter) return E_POINTER;
  *ppFilter = nullptr;
  if (!pName) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  const std::u16string name(pName);
  for (auto& entry : entries_) {
    if (entry.name == name) {
      *ppFilter = ComPtr<IBaseFilter>(entry.filter).detach();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

// The order of the checks decides the answer when several fail: null pins, then the graph's state,
// membership, direction and existing connections. The directions are compared only after both
// queries have succeeded, so neither variable is read unset.
HRESULT CFilterGraph::CheckPinsForConnection(IPin* out, IPin* in) {
  if (!out || !in) return E_POINTER;
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!HoldsFilterOfPin(out) || !HoldsFilterOfPin(in)) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION outDir;
  PIN_DIRECTION inDir;
  if (FAILED(out->QueryDirection(&outDir)) || FAILED(in->QueryDirection(&inDir)) || outDir != PINDIR_OUTPUT ||
      inDir != PINDIR_INPUT) {
    return VFW_E_INVALID_DIRECTION;
  }
  if (ConnectedPeer(out) || ConnectedPeer(in)) return VFW_E_ALREADY_CONNECTED;
  return S_OK;
}

HRESULT CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  const HRESULT checked = CheckPinsForConnection(ppinOut, ppinIn);
  if (FAILED(checked)) return checked;
  return ppinOut->Connect(ppinIn, pmt);
}

HRESULT CFilterGraph::Reconnect(IPin* ppin) {
  if (!ppin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  // Held by a counted pointer because the peer is still needed after the disconnects below have
  // dropped the pins' own links.
  ComPtr<IPin> peer = ConnectedPeer(ppin);
  if (!peer) return VFW_E_NOT_CONNECTED;
  PIN_DIRECTION dir;
  if (FAILED(ppin->QueryDirection(&dir))) return E_FAIL;
  // The caller may pass either end of the connection; ConnectDirect needs the output first.
  IPin* out = dir == PINDIR_OUTPUT ? ppin : peer.get();
  IPin* in = dir == PINDIR_OUTPUT ? peer.get() : ppin;
  // Both ends must be free before ConnectDirect, which answers VFW_E_ALREADY_CONNECTED otherwise.
  // It takes graphLock_ again on this thread, which the recursive mutex allows.
  out->Disconnect();
  in->Disconnect();
  return ConnectDirect(out, in, nullptr);
}

HRESULT CFilterGraph::Disconnect(IPin* ppin) {
  if (!ppin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return ppin->Disconnect();
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // The filters' answers are not looked at, so the result is S_OK for an empty graph too.
  for (auto& entry : entries_) entry.filter->SetSyncSource(nullptr);
  return S_OK;
}

HRESULT CFilterGraph::GetEventHandle(LONG_PTR* hEvent) { return events_.GetEventHandle(hEvent); }

HRESULT CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
  return events_.GetEvent(lEventCode, lParam1, lParam2, msTimeout);
}

HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
  return events_.WaitForCompletion(msTimeout, pEvCode);
}

HRESULT CFilterGraph::CancelDefaultHandling(LONG lEvCode) { return events_.CancelDefaultHandling(lEvCode); }

HRESULT CFilterGraph::RestoreDefaultHandling(LONG lEvCode) { return events_.RestoreDefaultHandling(lEvCode); }

// No event this graph queues carries memory of its own in its parameters.
HRESULT CFilterGraph::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) { return S_OK; }

// Must stay free of graphLock_: a streaming thread may report an event while Stop holds that lock
// and waits for the same thread to finish.
HRESULT CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  return events_.Notify(EventCode, EventParam1, EventParam2);
}
