// IMediaControl of the graph manager: the order in which state changes reach the filters and
// the wait for filters that are still on their way to a state. See filter_graph.h for the
// states and the locks.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/media/filter_graph.h"
#include "platform/media/graph_topology.h"

size_t CFilterGraph::CountRenderers() {
  size_t renderers = 0;
  for (auto& entry : entries_) {
    if (IsConnectedRenderer(entry.filter.get())) ++renderers;
  }
  return renderers;
}

HRESULT CFilterGraph::PauseFilters() {
  for (auto& filter : OrderDownstreamFirst(Filters())) {
    const HRESULT hr = filter->Pause();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CFilterGraph::RunFilters() {
  for (auto& filter : OrderDownstreamFirst(Filters())) {
    const HRESULT hr = filter->Run(0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Every filter is told to stop, whatever the others answer; the first failure is returned.
HRESULT CFilterGraph::StopFilters(FILTER_STATE from) {
  std::vector<ComPtr<IBaseFilter>> order = OrderDownstreamFirst(Filters());
  if (from == State_Running) std::reverse(order.begin(), order.end());
  HRESULT result = S_OK;
  for (auto& filter : order) {
    const HRESULT hr = filter->Stop();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::Pause() {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  if (state_ == State_Stopped) events_.OnPauseFromStopped();
  if (state_ == State_Running) events_.OnPauseFromRunning();
  const HRESULT hr = PauseFilters();
  state_ = State_Paused;
  if (FAILED(hr)) return hr;
  for (auto& entry : entries_) {
    FILTER_STATE fs;
    if (entry.filter->GetState(0, &fs) == VFW_S_STATE_INTERMEDIATE) return S_FALSE;
  }
  return S_OK;
}

HRESULT CFilterGraph::Run() {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  if (state_ == State_Running) return S_OK;
  if (state_ == State_Stopped) {
    const HRESULT paused = Pause();
    if (FAILED(paused)) return paused;
  }
  events_.OnRun(CountRenderers());
  const HRESULT hr = RunFilters();
  state_ = State_Running;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CFilterGraph::Stop() {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  const FILTER_STATE from = state_;
  events_.OnStopping();
  const HRESULT hr = StopFilters(from);
  state_ = State_Stopped;
  events_.OnStopped();
  return hr;
}

HRESULT CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
  if (!pfs) return E_POINTER;
  std::vector<ComPtr<IBaseFilter>> filters;
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    *pfs = state_;
    filters = Filters();
  }
  // The wait runs without the graph lock, so a Stop from another thread is not held up by it.
  using Clock = std::chrono::steady_clock;
  const bool forever = msTimeout < 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : msTimeout);
  auto remainingMs = [&]() -> DWORD {
    if (forever) return INFINITE;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
  };
  bool cantCue = false;
  for (auto& filter : filters) {
    for (;;) {
      FILTER_STATE fs;
      const HRESULT hr = filter->GetState(remainingMs(), &fs);
      if (FAILED(hr)) return hr;
      if (hr == VFW_S_CANT_CUE) cantCue = true;
      if (hr != VFW_S_STATE_INTERMEDIATE) break;
      // A filter may answer at once instead of waiting for its time-out: ask again shortly.
      if (remainingMs() == 0) return VFW_S_STATE_INTERMEDIATE;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return cantCue ? VFW_S_CANT_CUE : S_OK;
}

HRESULT CFilterGraph::StopWhenReady() {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  const HRESULT paused = Pause();
  if (FAILED(paused)) return paused;
  OAFilterState fs;
  GetState(kStopWhenReadyWaitMs, &fs);
  return Stop();
}
