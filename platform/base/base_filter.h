// CBaseFilter: IBaseFilter for filters built on the base classes.
//
// It keeps the filter's state (stopped, paused, running), its clock, the graph it belongs to
// and the name it has there, and serves pins through the GetPin/GetPinCount hooks. State
// changes walk the connected pins: Pause from stopped calls each pin's Active, Stop calls each
// pin's Inactive, Run calls each pin's Run.
//
//     Stopped --Pause--> Paused --Run--> Running
//        ^  <----Stop-----'  <--Pause------'  |
//        '--------------------Stop------------'      (Run from Stopped pauses first)
//
// Threads and locks: the state lock (m_pLock, supplied by the derived class and shared with
// its pins) guards m_State, m_tStart, the clock, the graph pointer and the name. IBaseFilter
// methods take it; they run on whichever application or graph thread calls them.
// NotifyEvent may be called on any thread, streaming threads included, and takes no lock.
//
// Ownership: the filter keeps no counted reference on its graph (the graph holds the filter);
// it holds one on its clock. Pins belong to the derived class, which deletes them.
#pragma once

#include "platform/base/critical_section.h"
#include "platform/base/unknown_object.h"
#include "platform/media/interfaces.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  // name: static diagnostic string (not copied). outer: aggregating IUnknown or null.
  // lock: the filter's state lock, owned by the derived class, outliving this object.
  // clsid: what GetClassID reports.
  CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
  CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  // Adds IBaseFilter, IMediaFilter and IPersist.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist.
  HRESULT GetClassID(CLSID* pClassID) override;

  // IMediaFilter. Stop, Pause and Run take the state lock and call the pins as described
  // above; the first failing pin's code is returned (the state still changes for Stop).
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  // Answers the current state at once with S_OK; filters whose transitions take time override.
  HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  HRESULT SetSyncSource(IReferenceClock* pClock) override;
  HRESULT GetSyncSource(IReferenceClock** pClock) override;

  // IBaseFilter.
  HRESULT EnumPins(IEnumPins** ppEnum) override;
  // Finds the pin whose id (its name) equals Id. VFW_E_NOT_FOUND, with *ppPin null, otherwise.
  HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override;
  // Keeps pGraph without a reference, looks up its IMediaEventSink (also without keeping a
  // reference) and copies pName. A null graph leaves the graph.
  HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  // E_NOTIMPL: no vendor information.
  HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) override;

  // Pin hooks. Required. Called under the state lock by EnumPins, FindPin and the state
  // changes, on the caller's thread. GetPin returns a borrowed pointer, or null for n out of
  // range; the pins must stay alive as long as the filter.
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;

  // A number that changes whenever the set of pins changes, so pin enumerators notice.
  virtual LONG GetPinVersion() { return m_PinVersion; }
  void IncrementPinVersion() { ++m_PinVersion; }

  // Posts an event to the graph's IMediaEventSink; E_NOTIMPL when the filter is in no graph
  // (or the graph has no sink). For EC_COMPLETE the second parameter is replaced by this
  // filter's IBaseFilter pointer, so the graph can tell which renderer completed. Any thread;
  // no lock is taken, so the graph may call back into the filter.
  HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

  // Stream time: the clock's time minus m_tStart. VFW_E_NO_CLOCK without a clock.
  virtual HRESULT StreamTime(REFERENCE_TIME& rtStream);

  BOOL IsActive();
  BOOL IsStopped();
  // The graph the filter belongs to, borrowed; null outside a graph.
  IFilterGraph* GetFilterGraph() { return m_pGraph; }
  CCritSec* pStateLock() const { return m_pLock; }

 protected:
  // Changed under m_pLock; read without it by streaming threads.
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;   // counted; guarded by m_pLock
  REFERENCE_TIME m_tStart = 0;           // stream time offset given to Run; guarded by m_pLock
  CLSID m_clsid;
  CCritSec* m_pLock;
  LPWSTR m_pName = nullptr;              // name in the graph, new[]; guarded by m_pLock
  IFilterGraph* m_pGraph = nullptr;      // borrowed; guarded by m_pLock
  std::atomic<IMediaEventSink*> m_pSink{nullptr};  // borrowed from the graph; read on any thread
  std::atomic<LONG> m_PinVersion{1};

  friend class CBasePin;
};
