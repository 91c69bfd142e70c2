// CCaptureGraphBuilder (CLSID_CaptureGraphBuilder2): builds graphs that end in a file, in a
// graph manager it is given or makes itself.
//
//   SetOutputFileName(&MEDIASUBTYPE_Avi, path, &mux, sink)
//       makes the graph manager when the builder has none (CLSID_FilterGraph), then an AVI
//       multiplexer (CLSID_AviDest) and a file writer (CLSID_FileWriter); names the writer's
//       file first (so a path that cannot be written fails before anything joins the graph),
//       adds both ("AVI Mux", "File Writer") and connects the multiplexer's output straight to
//       the writer. A failure after the filters joined takes them out again (the file, once
//       named, stays, empty). Another file type: E_INVALIDARG.
//   RenderStream(category, type, source, compressor, renderer)
//       source: an output pin, or a filter whose first free output pin (of the major type,
//       when given) is used. With a compressor: source -> its first free input pin, then its
//       first free output pin -> the renderer's first free input pin; without one: source ->
//       renderer. Each link is the graph's IGraphBuilder::Connect, which may put intermediate
//       filters between. Links made before a failing one stay. Without a renderer the last
//       output pin is handed to IGraphBuilder::Render. Every filter named must be in the
//       builder's graph (VFW_E_NOT_IN_GRAPH).
//   FindPin, FindInterface: see capture_interfaces.h. Pins here carry no category, so a
//       non-null category matches no pin.
//
// Codes: E_POINTER for missing arguments; E_UNEXPECTED for calls that need a graph while the
// builder has none; VFW_E_NOT_FOUND when no pin fits.
//
// Threads: one application thread at a time uses a builder (no lock); the graph manager locks
// itself. Ownership: the builder holds one counted reference on its graph from SetFiltergraph
// or SetOutputFileName until it is destroyed; the graph holds the filters.
#pragma once

#include "platform/base/unknown_object.h"
#include "platform/com/com_ptr.h"
#include "platform/media/capture_interfaces.h"

class CCaptureGraphBuilder final : public CUnknown, public ICaptureGraphBuilder2 {
 public:
  // Class factory of the registry: no aggregation (CLASS_E_NOAGGREGATION).
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  explicit CCaptureGraphBuilder(HRESULT* phr);

  DECLARE_IUNKNOWN
  // Adds ICaptureGraphBuilder2.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT SetFiltergraph(IGraphBuilder* pfg) override;
  HRESULT GetFiltergraph(IGraphBuilder** ppfg) override;
  HRESULT SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                            IFileSinkFilter** ppSink) override;
  HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                        void** ppint) override;
  HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pfCompressor,
                       IBaseFilter* pfRenderer) override;
  HRESULT FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                  BOOL fUnconnected, int num, IPin** ppPin) override;

 private:
  ~CCaptureGraphBuilder() override;

  // Makes the graph manager when there is none.
  HRESULT EnsureGraph();
  // Whether the filter belongs to the builder's graph.
  bool InGraph(IBaseFilter* filter);
  // The output pin RenderStream starts from: pSource itself when it is an output pin, else the
  // source filter's first free output pin of the type. Checks that the filter is in the graph.
  HRESULT SourcePin(IUnknown* pSource, const GUID* pCategory, const GUID* pType, ComPtr<IPin>* pin);

  ComPtr<IGraphBuilder> m_pGraph;
};
