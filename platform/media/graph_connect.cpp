// Graph building: Connect, which tries two pins directly and then through chains of registered
// intermediate filters, and AddSourceFilter, which asks the registered source filters to load a
// file. Both run on the calling application thread under the graph lock; Abort may be called
// from another thread to make them give up at their next candidate.
#include <algorithm>
#include <string>

#include "platform/media/filter_graph.h"
#include "platform/media/graph_topology.h"

namespace {

std::u16string Widen(const char* text) {
  std::u16string wide;
  for (const char* p = text ? text : "Filter"; *p; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return wide;
}

bool InChain(const std::vector<CLSID>& chain, REFCLSID clsid) {
  return std::find(chain.begin(), chain.end(), clsid) != chain.end();
}

}  // namespace

HRESULT CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  const HRESULT checked = CheckPinsForConnection(ppinOut, ppinIn);
  if (FAILED(checked)) return checked;
  abortRequested_ = false;
  // The pins propose their types both ways when no type is given.
  const HRESULT direct = ppinOut->Connect(ppinIn, nullptr);
  if (SUCCEEDED(direct)) return direct;
  std::vector<CLSID> chain;
  if (SUCCEEDED(ConnectThrough(ppinOut, ppinIn, 1, &chain))) return S_OK;
  return direct;
}

HRESULT CFilterGraph::ConnectThrough(IPin* out, IPin* in, int depth, std::vector<CLSID>* chain) {
  if (depth > kMaxIntermediateDepth) return VFW_E_CANNOT_CONNECT;
  for (const ClassEntry& entry : CoRegisteredClasses(CLASS_ROLE_INTERMEDIATE_FILTER)) {
    if (abortRequested_) return E_ABORT;
    // A class already in this chain would only repeat what was tried one level up.
    if (InChain(*chain, entry.clsid)) continue;
    if (SUCCEEDED(TryIntermediate(out, in, entry, depth, chain))) return S_OK;
  }
  return VFW_E_CANNOT_CONNECT;
}

// Adds one filter of the class, connects out to one of its input pins and one of its output
// pins (the ones it has once its input is connected) on to in, directly or through more
// intermediates. On failure the filter leaves the graph with all its connections.
HRESULT CFilterGraph::TryIntermediate(IPin* out, IPin* in, const ClassEntry& entry, int depth,
                                      std::vector<CLSID>* chain) {
  ComPtr<IBaseFilter> filter;
  HRESULT hr = CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void());
  if (FAILED(hr)) return hr;
  hr = AddFilter(filter.get(), Widen(entry.name).c_str());
  if (FAILED(hr)) return hr;
  chain->push_back(entry.clsid);
  bool connected = false;
  for (auto& input : PinsOfDirection(filter.get(), PINDIR_INPUT)) {
    if (connected) break;
    if (ConnectedPeer(input.get()) || FAILED(out->Connect(input.get(), nullptr))) continue;
    for (auto& output : PinsOfDirection(filter.get(), PINDIR_OUTPUT)) {
      if (ConnectedPeer(output.get())) continue;
      if (SUCCEEDED(output->Connect(in, nullptr)) || SUCCEEDED(ConnectThrough(output.get(), in, depth + 1, chain))) {
        connected = true;
        break;
      }
    }
    if (!connected) {
      out->Disconnect();
      input->Disconnect();
    }
  }
  chain->pop_back();
  if (connected) return S_OK;
  RemoveFilterLocked(filter.get());
  return VFW_E_CANNOT_CONNECT;
}

HRESULT CFilterGraph::Render(IPin* ppinOut) { return E_NOTIMPL; }

HRESULT CFilterGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) { return E_NOTIMPL; }

HRESULT CFilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) {
  if (!ppFilter) return E_POINTER;
  *ppFilter = nullptr;
  if (!lpcwstrFileName) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  abortRequested_ = false;
  HRESULT telling = S_OK;        // the first failure that says more than "not my kind of file"
  bool unknownType = false;      // some candidate said VFW_E_UNKNOWN_FILE_TYPE
  HRESULT createFailure = S_OK;  // the first candidate that could not even be asked
  for (const ClassEntry& entry : CoRegisteredClasses(CLASS_ROLE_SOURCE_FILTER)) {
    if (abortRequested_) return E_ABORT;
    ComPtr<IBaseFilter> filter;
    HRESULT hr = CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void());
    ComPtr<IFileSourceFilter> source;
    if (SUCCEEDED(hr)) hr = filter->QueryInterface(IID_IFileSourceFilter, source.put_void());
    if (FAILED(hr)) {
      if (SUCCEEDED(createFailure)) createFailure = hr;
      continue;
    }
    hr = source->Load(lpcwstrFileName, nullptr);
    if (SUCCEEDED(hr)) {
      const HRESULT added = AddFilter(filter.get(), lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
      if (FAILED(added)) return added;
      *ppFilter = filter.detach();
      return added;
    }
    if (hr == VFW_E_UNKNOWN_FILE_TYPE) {
      unknownType = true;
    } else if (SUCCEEDED(telling)) {
      telling = hr;
    }
  }
  if (FAILED(telling)) return telling;
  if (unknownType) return VFW_E_UNKNOWN_FILE_TYPE;
  if (FAILED(createFailure) && createFailure != E_NOINTERFACE) return createFailure;
  return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
}

HRESULT CFilterGraph::SetLogFile(DWORD_PTR hFile) { return S_OK; }

HRESULT CFilterGraph::Abort() {
  abortRequested_ = true;
  return S_OK;
}

HRESULT CFilterGraph::ShouldOperationContinue() { return abortRequested_ ? S_FALSE : S_OK; }
