// IMediaSeeking of the graph manager. The graph does not seek by itself: it passes each call to
// the renderers that expose IMediaSeeking, which pass it upstream through their input pins to
// the filter that can seek (the source). Calls come from application threads, under the graph
// lock.
#include <algorithm>

#include "platform/media/filter_graph.h"
#include "platform/media/graph_topology.h"

namespace {

// Calls op on each seeker in turn until one succeeds; the first failure otherwise.
template <class Op>
HRESULT FirstSuccess(const std::vector<ComPtr<IMediaSeeking>>& seekers, Op op) {
  // What the caller gets when there are no seekers at all. The success code is passed on as it
  // came, so an S_FALSE from a seeker also ends the search.
  HRESULT failure = E_NOTIMPL;
  bool failed = false;
  for (auto& seeker : seekers) {
    const HRESULT hr = op(seeker.get());
    if (SUCCEEDED(hr)) return hr;
    if (!failed) {
      failure = hr;
      failed = true;
    }
  }
  return failure;
}

// The largest answer of op over the seekers that succeed; the first failure when none does.
template <class Op>
HRESULT Largest(const std::vector<ComPtr<IMediaSeeking>>& seekers, LONGLONG* out, Op op) {
  HRESULT failure = E_NOTIMPL;
  bool failed = false;
  bool any = false;
  LONGLONG best = 0;
  for (auto& seeker : seekers) {
    LONGLONG value = 0;
    const HRESULT hr = op(seeker.get(), &value);
    if (SUCCEEDED(hr)) {
      // The first answer is taken as it is rather than compared with the initial 0, so a negative
      // value isn't lost. Answers of 4000, a failure and 6000 give 6000.
      best = any ? std::max(best, value) : value;
      any = true;
    } else if (!failed) {
      failure = hr;
      failed = true;
    }
  }
  // The caller's value is left untouched when no seeker answered.
  if (!any) return failure;
  *out = best;
  return S_OK;
}

}  // namespace

// Walks entries_ without locking, so the caller must hold graphLock_. The list is built anew on
// each call, in the order of entries_, which decides who is asked first in FirstSuccess and whose
// times SetPositions hands back. Each ComPtr keeps its seeker referenced while the list is in use.
std::vector<ComPtr<IMediaSeeking>> CFilterGraph::SeekingRenderers() {
  std::vector<ComPtr<IMediaSeeking>> seekers;
  for (auto& entry : entries_) {
    if (!IsConnectedRenderer(entry.filter.get())) continue;
    ComPtr<IMediaSeeking> seeking;
    if (SUCCEEDED(entry.filter->QueryInterface(IID_IMediaSeeking, seeking.put_void())) && seeking) {
      seekers.push_back(seeking);
    }
  }
  return seekers;
}

HRESULT CFilterGraph::GetCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingRenderers();
  *pCapabilities = 0;
  if (seekers.empty()) return E_NOTIMPL;
  // Starts with all bits set so that the AND leaves just what every seeker can do: 0x7 and 0x5
  // give 0x5. A seeker that fails to answer counts as able to do nothing and brings the result to
  // 0.
  DWORD shared = ~DWORD{0};
  for (auto& seeker : seekers) {
    DWORD caps = 0;
    if (FAILED(seeker->GetCapabilities(&caps))) caps = 0;
    shared &= caps;
  }
  *pCapabilities = shared;
  return S_OK;
}

HRESULT CFilterGraph::CheckCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  DWORD available = 0;
  const HRESULT hr = GetCapabilities(&available);
  // Read before the same variable is overwritten with the answer. A request of 0x7 against 0x5
  // available writes 0x5 and returns S_FALSE; against 0x8 it writes 0 and returns E_FAIL. With no
  // seekers the value becomes 0 and E_NOTIMPL is returned.
  const DWORD requested = *pCapabilities;
  *pCapabilities = requested & available;
  if (FAILED(hr)) return hr;
  if (*pCapabilities == requested) return S_OK;
  return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT CFilterGraph::IsFormatSupported(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingRenderers();
  // Matches SetTimeFormat, which with no seekers accepts media time and nothing else.
  if (seekers.empty()) return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
  for (auto& seeker : seekers) {
    // Compared with S_OK rather than tested with FAILED, because a seeker says no with S_FALSE,
    // which is a success code.
    if (seeker->IsFormatSupported(pFormat) != S_OK) return S_FALSE;
  }
  return S_OK;
}

HRESULT CFilterGraph::QueryPreferredFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CFilterGraph::GetTimeFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  *pFormat = timeFormat_;
  return S_OK;
}

HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return *pFormat == timeFormat_ ? S_OK : S_FALSE;
}

// Every seeking renderer takes the format, or none does: one that refuses it puts back the
// previous format on those already changed.
HRESULT CFilterGraph::SetTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingRenderers();
  if (seekers.empty()) {
    if (*pFormat != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
    timeFormat_ = *pFormat;
    return S_OK;
  }
  for (size_t i = 0; i < seekers.size(); ++i) {
    const HRESULT hr = seekers[i]->SetTimeFormat(pFormat);
    if (FAILED(hr)) {
      // timeFormat_ still holds the previous format here, as it changes only after all seekers
      // have accepted. If the third seeker refuses (i = 2), seekers 0 and 1 are put back.
      for (size_t j = 0; j < i; ++j) seekers[j]->SetTimeFormat(&timeFormat_);
      return hr;
    }
  }
  timeFormat_ = *pFormat;
  return S_OK;
}

HRESULT CFilterGraph::GetDuration(LONGLONG* pDuration) {
  if (!pDuration) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // Streams may differ in length, so the graph lasts as long as its longest one.
  return Largest(SeekingRenderers(), pDuration,
                 [](IMediaSeeking* s, LONGLONG* value) { return s->GetDuration(value); });
}

HRESULT CFilterGraph::GetStopPosition(LONGLONG* pStop) {
  if (!pStop) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return Largest(SeekingRenderers(), pStop,
                 [](IMediaSeeking* s, LONGLONG* value) { return s->GetStopPosition(value); });
}

HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
  if (!pCurrent) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return FirstSuccess(SeekingRenderers(), [&](IMediaSeeking* s) { return s->GetCurrentPosition(pCurrent); });
}

HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                        const GUID* pSourceFormat) {
  if (!pTarget) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // A null format stands for the graph's current one. Resolving both before the comparison lets
  // equal formats be answered without a renderer, so that case also works in a graph that has
  // none.
  const GUID target = pTargetFormat ? *pTargetFormat : timeFormat_;
  const GUID source = pSourceFormat ? *pSourceFormat : timeFormat_;
  if (target == source) {
    *pTarget = Source;
    return S_OK;
  }
  return FirstSuccess(SeekingRenderers(),
                      [&](IMediaSeeking* s) { return s->ConvertTimeFormat(pTarget, &target, Source, &source); });
}

HRESULT CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  // A pointer is required only for a position that is to be moved; the other one may be null and
  // is then passed on as null.
  const bool movesCurrent = (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  const bool movesStop = (dwStopFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  if ((movesCurrent && !pCurrent) || (movesStop && !pStop)) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingRenderers();
  if (seekers.empty()) return E_NOTIMPL;

  // Whatever the renderers report while the seek travels belongs to the old position. A running
  // graph is paused for the seek, so renderers report the new stream's end only once run again.
  events_.OnSeek();
  // PauseFilters is used instead of Pause, so state_ stays State_Running and the event object
  // isn't told of a pause. Threads in WaitForCompletion therefore don't see the graph leave the
  // running state.
  const bool running = state_ == State_Running;
  HRESULT result = running ? PauseFilters() : S_OK;
  if (SUCCEEDED(result)) {
    // Each seeker gets the caller's values; times written back come from the first.
    for (size_t i = 0; i < seekers.size(); ++i) {
      // Fresh copies for each seeker, since a seeker may write the resulting time back. With a
      // relative move of 500 from 1000, the first may return 1500, and the second must still be
      // given 500.
      LONGLONG current = pCurrent ? *pCurrent : 0;
      LONGLONG stop = pStop ? *pStop : 0;
      const HRESULT hr = seekers[i]->SetPositions(pCurrent ? &current : nullptr, dwCurrentFlags,
                                                  pStop ? &stop : nullptr, dwStopFlags);
      if (i == 0) {
        result = hr;
        if (SUCCEEDED(hr) && pCurrent) *pCurrent = current;
        if (SUCCEEDED(hr) && pStop) *pStop = stop;
      } else if (FAILED(hr) && SUCCEEDED(result)) {
        // The first failure is the one reported, but the remaining seekers are still positioned.
        result = hr;
      }
    }
  }
  // Runs even when the pause or a seek failed, so the graph isn't left paused while state_ says
  // running. The renderers are counted again because OnRun needs the number before any of them can
  // report. An error from running is returned only if nothing failed earlier.
  if (running) {
    events_.OnRun(CountRenderers());
    const HRESULT ran = RunFilters();
    if (FAILED(ran) && SUCCEEDED(result)) result = ran;
  }
  return result;
}

HRESULT CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return FirstSuccess(SeekingRenderers(), [&](IMediaSeeking* s) { return s->GetPositions(pCurrent, pStop); });
}

HRESULT CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return FirstSuccess(SeekingRenderers(), [&](IMediaSeeking* s) { return s->GetAvailable(pEarliest, pLatest); });
}

HRESULT CFilterGraph::SetRate(double dRate) {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingRenderers();
  if (seekers.empty()) return E_NOTIMPL;
  for (auto& seeker : seekers) {
    const HRESULT hr = seeker->SetRate(dRate);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CFilterGraph::GetRate(double* pdRate) {
  if (!pdRate) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // SetRate passes one rate to all seekers, so a single answer is enough here.
  return FirstSuccess(SeekingRenderers(), [&](IMediaSeeking* s) { return s->GetRate(pdRate); });
}

HRESULT CFilterGraph::GetPreroll(LONGLONG* pllPreroll) {
  if (!pllPreroll) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // The largest preroll covers the renderer that needs the most.
  return Largest(SeekingRenderers(), pllPreroll,
                 [](IMediaSeeking* s, LONGLONG* value) { return s->GetPreroll(value); });
}
