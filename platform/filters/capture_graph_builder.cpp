// CCaptureGraphBuilder: the file-writing end of a graph, stream rendering, and pin and interface
// lookup around a filter.
#include "platform/filters/capture_graph_builder.h"

#include <algorithm>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/filters/stock_class_factory.h"
#include "platform/media/graph_topology.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"

namespace {

struct CaptureGraphBuilderRegistrar {
  CaptureGraphBuilderRegistrar() {
    CoRegisterClassEntry(ClassEntry{CLSID_CaptureGraphBuilder2, "Capture Graph Builder",
                                    &CCaptureGraphBuilder::CreateInstance, 0, 0});
  }
};
const CaptureGraphBuilderRegistrar registrar;

ComPtr<IUnknown> Identity(IUnknown* object) {
  ComPtr<IUnknown> identity;
  if (object) object->QueryInterface(IID_IUnknown, identity.put_void());
  return identity;
}

// Whether the pin carries the major type: its connection's type when connected, otherwise one
// of the types it offers.
bool PinCarries(IPin* pin, const GUID& majortype) {
  AM_MEDIA_TYPE connected{};
  if (SUCCEEDED(pin->ConnectionMediaType(&connected))) {
    const bool match = connected.majortype == majortype;
    FreeMediaType(connected);
    return match;
  }
  ComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.put())) || !types) return false;
  for (;;) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || !type) return false;
    const bool match = type->majortype == majortype;
    DeleteMediaType(type);
    if (match) return true;
  }
}

// Whether the pin fits a FindPin query (the direction is checked by the caller).
bool PinFits(IPin* pin, const GUID* pType, BOOL fUnconnected) {
  if (fUnconnected && ConnectedPeer(pin)) return false;
  return !pType || PinCarries(pin, *pType);
}

}  // namespace

HRESULT CCaptureGraphBuilder::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  return CreateStockInstance<CCaptureGraphBuilder>(pUnkOuter, riid, ppv);
}

CCaptureGraphBuilder::CCaptureGraphBuilder(HRESULT*) : CUnknown("Capture Graph Builder", nullptr) {}

CCaptureGraphBuilder::~CCaptureGraphBuilder() = default;

HRESULT CCaptureGraphBuilder::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ICaptureGraphBuilder2) return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CCaptureGraphBuilder::SetFiltergraph(IGraphBuilder* pfg) {
  if (!pfg) return E_POINTER;
  if (m_pGraph) return E_UNEXPECTED;
  m_pGraph = ComPtr<IGraphBuilder>(pfg);
  return S_OK;
}

HRESULT CCaptureGraphBuilder::GetFiltergraph(IGraphBuilder** ppfg) {
  if (!ppfg) return E_POINTER;
  *ppfg = m_pGraph.get();
  if (!m_pGraph) return E_UNEXPECTED;
  m_pGraph->AddRef();
  return S_OK;
}

HRESULT CCaptureGraphBuilder::EnsureGraph() {
  if (m_pGraph) return S_OK;
  return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, m_pGraph.put_void());
}

bool CCaptureGraphBuilder::InGraph(IBaseFilter* filter) {
  FILTER_INFO info{};
  if (!filter || !m_pGraph || FAILED(filter->QueryFilterInfo(&info))) return false;
  const ComPtr<IFilterGraph> graph = ComPtr<IFilterGraph>::Adopt(info.pGraph);
  return graph && Identity(graph.get()).get() == Identity(m_pGraph.get()).get();
}

HRESULT CCaptureGraphBuilder::SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                                                IFileSinkFilter** ppSink) {
  if (ppf) *ppf = nullptr;
  if (ppSink) *ppSink = nullptr;
  if (!pType || !lpstrFile || !ppf) return E_POINTER;
  if (*pType != MEDIASUBTYPE_Avi) return E_INVALIDARG;
  HRESULT hr = EnsureGraph();
  if (FAILED(hr)) return hr;

  ComPtr<IBaseFilter> mux;
  ComPtr<IBaseFilter> writer;
  ComPtr<IFileSinkFilter> sink;
  hr = CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.put_void());
  if (SUCCEEDED(hr)) hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, writer.put_void());
  if (SUCCEEDED(hr)) hr = writer->QueryInterface(IID_IFileSinkFilter, sink.put_void());
  // The file first: a path that cannot be written fails before anything joins the graph.
  if (SUCCEEDED(hr)) hr = sink->SetFileName(lpstrFile, nullptr);
  if (FAILED(hr)) return hr;

  hr = m_pGraph->AddFilter(mux.get(), u"AVI Mux");
  if (FAILED(hr)) return hr;
  hr = m_pGraph->AddFilter(writer.get(), u"File Writer");
  if (SUCCEEDED(hr)) {
    ComPtr<IPin> out;
    ComPtr<IPin> in;
    hr = FindPin(mux.get(), PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, out.put());
    if (SUCCEEDED(hr)) hr = FindPin(writer.get(), PINDIR_INPUT, nullptr, nullptr, TRUE, 0, in.put());
    if (SUCCEEDED(hr)) hr = m_pGraph->ConnectDirect(out.get(), in.get(), nullptr);
    if (FAILED(hr)) m_pGraph->RemoveFilter(writer.get());
  }
  if (FAILED(hr)) {
    m_pGraph->RemoveFilter(mux.get());
    return hr;
  }
  *ppf = mux.detach();
  if (ppSink) *ppSink = sink.detach();
  return S_OK;
}

HRESULT CCaptureGraphBuilder::FindInterface(const GUID*, const GUID*, IBaseFilter* pf, REFIID riid, void** ppint) {
  if (!ppint) return E_POINTER;
  *ppint = nullptr;
  if (!pf) return E_POINTER;
  // Breadth first from pf along its connections, both ways: the filter, then its pins, then
  // the filters next to it.
  std::vector<ComPtr<IBaseFilter>> queue{ComPtr<IBaseFilter>(pf)};
  std::vector<ComPtr<IUnknown>> seen{Identity(pf)};
  for (size_t next = 0; next < queue.size(); ++next) {
    IBaseFilter* filter = queue[next].get();
    if (SUCCEEDED(filter->QueryInterface(riid, ppint)) && *ppint) return S_OK;
    for (auto& pin : EnumeratePins(filter)) {
      if (SUCCEEDED(pin->QueryInterface(riid, ppint)) && *ppint) return S_OK;
      ComPtr<IBaseFilter> neighbour = FilterOfPin(ConnectedPeer(pin.get()).get());
      if (!neighbour) continue;
      ComPtr<IUnknown> id = Identity(neighbour.get());
      if (std::find_if(seen.begin(), seen.end(), [&](const ComPtr<IUnknown>& s) { return s.get() == id.get(); }) !=
          seen.end()) {
        continue;
      }
      seen.push_back(id);
      queue.push_back(neighbour);
    }
  }
  *ppint = nullptr;
  return E_NOINTERFACE;
}

HRESULT CCaptureGraphBuilder::FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory,
                                      const GUID* pType, BOOL fUnconnected, int num, IPin** ppPin) {
  if (!ppPin) return E_POINTER;
  *ppPin = nullptr;
  if (!pSource) return E_POINTER;
  if (pCategory || num < 0) return VFW_E_NOT_FOUND;
  ComPtr<IPin> asPin;
  if (SUCCEEDED(pSource->QueryInterface(IID_IPin, asPin.put_void())) && asPin) {
    PIN_DIRECTION dir;
    if (num != 0 || FAILED(asPin->QueryDirection(&dir)) || dir != pindir || !PinFits(asPin.get(), pType, fUnconnected)) {
      return VFW_E_NOT_FOUND;
    }
    *ppPin = asPin.detach();
    return S_OK;
  }
  ComPtr<IBaseFilter> filter;
  if (FAILED(pSource->QueryInterface(IID_IBaseFilter, filter.put_void())) || !filter) return E_NOINTERFACE;
  int index = 0;
  for (auto& pin : PinsOfDirection(filter.get(), pindir)) {
    if (!PinFits(pin.get(), pType, fUnconnected)) continue;
    if (index++ == num) {
      *ppPin = pin.detach();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CCaptureGraphBuilder::SourcePin(IUnknown* pSource, const GUID* pCategory, const GUID* pType,
                                        ComPtr<IPin>* pin) {
  ComPtr<IPin> asPin;
  if (SUCCEEDED(pSource->QueryInterface(IID_IPin, asPin.put_void())) && asPin) {
    PIN_DIRECTION dir;
    HRESULT hr = asPin->QueryDirection(&dir);
    if (FAILED(hr)) return hr;
    if (dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (!InGraph(FilterOfPin(asPin.get()).get())) return VFW_E_NOT_IN_GRAPH;
    *pin = asPin;
    return S_OK;
  }
  ComPtr<IBaseFilter> filter;
  if (FAILED(pSource->QueryInterface(IID_IBaseFilter, filter.put_void())) || !filter) return E_NOINTERFACE;
  if (!InGraph(filter.get())) return VFW_E_NOT_IN_GRAPH;
  return FindPin(filter.get(), PINDIR_OUTPUT, pCategory, pType, TRUE, 0, pin->put());
}

HRESULT CCaptureGraphBuilder::RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                                           IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) {
  if (!pSource) return E_POINTER;
  if (!m_pGraph) return E_UNEXPECTED;
  if ((pfCompressor && !InGraph(pfCompressor)) || (pfRenderer && !InGraph(pfRenderer))) return VFW_E_NOT_IN_GRAPH;
  ComPtr<IPin> out;
  HRESULT hr = SourcePin(pSource, pCategory, pType, &out);
  if (FAILED(hr)) return hr;
  if (pfCompressor) {
    ComPtr<IPin> in;
    hr = FindPin(pfCompressor, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, in.put());
    if (SUCCEEDED(hr)) hr = m_pGraph->Connect(out.get(), in.get());
    if (SUCCEEDED(hr)) hr = FindPin(pfCompressor, PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, out.put());
    if (FAILED(hr)) return hr;
  }
  if (!pfRenderer) return m_pGraph->Render(out.get());
  ComPtr<IPin> in;
  hr = FindPin(pfRenderer, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, in.put());
  if (FAILED(hr)) return hr;
  return m_pGraph->Connect(out.get(), in.get());
}
