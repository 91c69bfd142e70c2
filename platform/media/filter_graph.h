// The filter graph manager (CLSID_FilterGraph): holds the filters of one graph by name, connects
// their pins (directly or through registered intermediate filters), loads sources by file name,
// drives the filters' states, passes seeking to the renderers and collects the filters' events.
// It is registered in the class registry at start-up; create it with CoCreateInstance.
//
// States, as IMediaControl drives them (no reference clock: renderers render as fast as samples
// come, and Run gives every filter a start time of 0):
//
//   Stopped --Pause--> Paused --Run--> Running
//      ^  \______________Run (pauses first)__^ |
//      |                   <--Pause------------+
//      +-------Stop (from any state)-----------+
//
// Pause and Run reach the filters downstream first (renderers before the filters that feed
// them). Stop from Running goes upstream first, so a streaming thread finishes its last
// delivery before the filters below it stop and no sample handed to a pin is lost; Stop from
// Paused goes downstream first, so a paused renderer holding a streaming thread lets it go
// before the filter that owns the thread waits for it. A seek on a running graph pauses the
// filters, passes the seek and runs them again.
//
// Threads and locks:
// - graphLock_ (recursive) serializes everything an application thread does to the graph:
//   the filter list, connections, state changes and seeking. It is held while filters are
//   called (Pause, Run, Stop, pin connections, seeking), so a filter may call the graph back on
//   the same thread. Streaming threads must not take it: while an application thread holds it,
//   it may be waiting for a streaming thread to stop.
// - events_ has its own leaf lock. Filters call IMediaEventSink::Notify from any thread; it
//   takes only that lock, so it never waits on graphLock_ or on a filter, and a thread blocked
//   in WaitForCompletion or GetEvent holds neither lock while a Stop goes on.
// Lock order: graphLock_, then a filter's locks, then the event lock.
//
// Ownership: the graph holds one reference on each filter it holds, from AddFilter to
// RemoveFilter (or to its own destruction, which stops the graph and removes every filter).
// Filters hold no counted reference on the graph or on its IMediaEventSink.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/media/filter_enumerator.h"
#include "platform/media/graph_events.h"
#include "platform/media/interfaces.h"
#include "platform/media/media_guids.h"

class CFilterGraph final : public IGraphBuilder,
                           public IMediaControl,
                           public IMediaSeeking,
                           public IMediaEvent,
                           public IMediaEventSink,
                           private FilterListSource {
 public:
  // The class factory of CLSID_FilterGraph. No aggregation (CLASS_E_NOAGGREGATION).
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  // IUnknown. QueryInterface answers IUnknown, IFilterGraph, IGraphBuilder, IMediaControl,
  // IMediaSeeking, IMediaEvent and IMediaEventSink.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IFilterGraph.
  // Names the filter pName (a name already taken gets a suffix " 0001", " 0002"... and the
  // answer is VFW_S_DUPLICATE_NAME; a null name is "Filter"), takes a reference and calls
  // JoinFilterGraph. E_POINTER for a null filter, E_INVALIDARG for one already in the graph,
  // JoinFilterGraph's failure (the filter is not kept then).
  HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  // Stops a graph that is not stopped, disconnects both sides of each of the filter's pins,
  // calls JoinFilterGraph(null) and drops the reference. VFW_E_NOT_FOUND when not in the graph.
  HRESULT RemoveFilter(IBaseFilter* pFilter) override;
  HRESULT EnumFilters(IEnumFilters** ppEnum) override;
  // VFW_E_NOT_FOUND (and null) when no filter has that name.
  HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  // The two pins with exactly the given type (or with whatever they agree when pmt is null);
  // no intermediate filter. Both pins' filters must be in this graph (VFW_E_NOT_IN_GRAPH), the
  // graph stopped (VFW_E_NOT_STOPPED), ppinOut an output and ppinIn an input pin
  // (VFW_E_INVALID_DIRECTION).
  HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
  // Disconnects the two pins of a connection and connects them again, letting them agree a new
  // type. VFW_E_NOT_CONNECTED when the pin is not connected.
  HRESULT Reconnect(IPin* ppin) override;
  // Disconnects this one pin only (the caller disconnects its peer too).
  HRESULT Disconnect(IPin* ppin) override;
  // The graph uses no reference clock: every filter is told to use none.
  HRESULT SetDefaultSyncSource() override;

  // IGraphBuilder.
  // Tries the two pins directly, then through chains of at most kMaxIntermediateDepth filters
  // registered with CLASS_ROLE_INTERMEDIATE_FILTER, highest merit first; an intermediate that
  // does not lead to ppinIn is removed again. When nothing connects, the answer is the direct
  // attempt's failure, which says why the two pins do not fit. Checks as for ConnectDirect;
  // VFW_E_ALREADY_CONNECTED when either pin is connected.
  HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override;
  // No class is registered as a default renderer, so there is nothing to render a pin with:
  // E_NOTIMPL.
  HRESULT Render(IPin* ppinOut) override;
  HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  // Tries the classes registered with CLASS_ROLE_SOURCE_FILTER, highest merit first: create,
  // IFileSourceFilter::Load. The first that loads is added under lpcwstrFilterName (the file
  // name when null) and returned with one reference. When none loads: the failure of the
  // highest-merit candidate that answered something other than VFW_E_UNKNOWN_FILE_TYPE ("not
  // my kind of file"); else VFW_E_UNKNOWN_FILE_TYPE when a candidate said so;
  // VFW_E_CANNOT_LOAD_SOURCE_FILTER when no candidate could even be asked.
  HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
  // The graph keeps no log: S_OK and nothing is written.
  HRESULT SetLogFile(DWORD_PTR hFile) override;
  // Asks a Connect or AddSourceFilter in progress on another thread to give up at its next
  // candidate; ShouldOperationContinue answers S_FALSE from then until the next such call.
  HRESULT Abort() override;
  HRESULT ShouldOperationContinue() override;

  // IMediaControl.
  // S_FALSE while some filter's GetState(0) still says VFW_S_STATE_INTERMEDIATE.
  HRESULT Pause() override;
  // Pauses a stopped graph first; S_OK on a running graph.
  HRESULT Run() override;
  HRESULT Stop() override;
  // Waits up to msTimeout (negative: for ever) for every filter to settle. S_OK,
  // VFW_S_STATE_INTERMEDIATE when some filter is still in transition at the end,
  // VFW_S_CANT_CUE when some filter is paused but cannot deliver, or a filter's failure. *pfs
  // is the state the graph was last told.
  HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override;
  // Pauses, waits up to kStopWhenReadyWaitMs for the filters to cue, then stops.
  HRESULT StopWhenReady() override;

  // IMediaSeeking: passed to the renderers that expose IMediaSeeking (they pass it upstream to
  // the filter that seeks). With none, E_NOTIMPL, except that TIME_FORMAT_MEDIA_TIME can always
  // be set. Capabilities are those every seeking renderer shares; durations the longest.
  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  // Resets the completion count. On a running graph the filters are paused for the seek and
  // run again after it.
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

  // IMediaEvent (see GraphEvents for what completes a graph).
  HRESULT GetEventHandle(LONG_PTR* hEvent) override;
  HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
  HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
  HRESULT CancelDefaultHandling(LONG lEvCode) override;
  HRESULT RestoreDefaultHandling(LONG lEvCode) override;
  HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;

  // IMediaEventSink: any thread.
  HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

  static constexpr int kMaxIntermediateDepth = 3;
  static constexpr LONG kStopWhenReadyWaitMs = 10000;

 private:
  struct Entry {
    ComPtr<IBaseFilter> filter;
    std::u16string name;
  };

  CFilterGraph() = default;
  ~CFilterGraph();

  // FilterListSource, for the filter enumerator.
  void SnapshotFilters(std::vector<ComPtr<IBaseFilter>>* filters, unsigned* version) override;
  unsigned FilterListVersion() override;
  IUnknown* FilterListOwner() override;

  // All of these are called with graphLock_ held.
  Entry* FindEntry(IBaseFilter* filter);
  bool HoldsFilterOfPin(IPin* pin);
  std::u16string UniqueName(LPCWSTR requested, HRESULT* status);
  std::vector<ComPtr<IBaseFilter>> Filters();
  HRESULT CheckPinsForConnection(IPin* out, IPin* in);
  HRESULT ConnectThrough(IPin* out, IPin* in, int depth, std::vector<CLSID>* chain);
  HRESULT TryIntermediate(IPin* out, IPin* in, const ClassEntry& entry, int depth,
                          std::vector<CLSID>* chain);
  HRESULT RemoveFilterLocked(IBaseFilter* filter);
  HRESULT PauseFilters();
  HRESULT RunFilters();
  HRESULT StopFilters(FILTER_STATE from);
  size_t CountRenderers();
  std::vector<ComPtr<IMediaSeeking>> SeekingRenderers();
  HRESULT WaitForFilters(LONG msTimeout);

  std::atomic<ULONG> refs_{0};
  std::recursive_mutex graphLock_;
  std::vector<Entry> entries_;             // guarded by graphLock_, in the order added
  unsigned listVersion_ = 0;               // guarded by graphLock_
  FILTER_STATE state_ = State_Stopped;     // guarded by graphLock_
  GUID timeFormat_ = TIME_FORMAT_MEDIA_TIME; // guarded by graphLock_
  std::atomic<bool> abortRequested_{false};
  GraphEvents events_;
};
