// The graph manager's event queue and completion tracking, behind IMediaEvent and
// IMediaEventSink.
//
// Filters post events with Notify from any thread (streaming threads mostly); the application
// reads them with GetEvent and waits for the end of playback with WaitForCompletion, on its own
// thread. The graph manager tells this object about state changes and seeks.
//
// Completion: while the graph runs, each renderer's EC_COMPLETE is counted (once per renderer,
// told apart by the IBaseFilter* in param2); when every renderer has reported, one EC_COMPLETE
// goes to the queue and the graph counts as complete. EC_ERRORABORT and EC_USERABORT go to the
// queue at once and end a wait the same way. An EC_COMPLETE from a renderer while the graph is
// not running is dropped: renderers report end of stream again when they are run.
//
//   Stop ----------------> not counting, waits end; all cleared after the filters stopped
//   Pause from running ---> not counting, waits end; what was counted stays
//   Pause from stopped ---> all cleared before the filters pause
//   Seek ------------------> not counting, all cleared before the seek travels upstream (the
//                            graph manager pauses a running graph for the seek, so whatever
//                            renderers say while it travels is dropped)
//   Run -------------------> counting, for the renderers found at that moment, before the
//                            filters are run (a renderer may report from inside its Run)
//
// A wait ends with VFW_E_WRONG_STATE when the graph leaves the running state (Stop or Pause).
//
// Lock: one mutex guards every field; it is a leaf lock. Nothing here calls out while holding
// it except SetEvent/ResetEvent on the queue's own event, so Notify never waits on the graph
// lock or on a filter, and the graph manager may call in while holding its own lock.
#pragma once

#include <array>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/com/types.h"
#include "platform/com/hresult.h"

class GraphEvents {
 public:
  GraphEvents();
  ~GraphEvents();
  GraphEvents(const GraphEvents&) = delete;
  GraphEvents& operator=(const GraphEvents&) = delete;

  // IMediaEventSink::Notify. Always S_OK.
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2);

  // IMediaEvent.
  HRESULT GetEventHandle(LONG_PTR* handle);
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout);
  HRESULT WaitForCompletion(LONG msTimeout, LONG* code);
  HRESULT CancelDefaultHandling(LONG code);
  HRESULT RestoreDefaultHandling(LONG code);

  // From the graph manager, under its lock.
  // The graph starts running with this many renderers to hear from; with none it is complete
  // at once.
  void OnRun(size_t renderers);
  // The graph leaves the running state for paused; what was counted stays.
  void OnPauseFromRunning();
  // The graph goes from stopped to paused.
  void OnPauseFromStopped();
  // Before the filters stop: nothing more is counted, and waiters return VFW_E_WRONG_STATE.
  void OnStopping();
  // After the filters stopped.
  void OnStopped();
  // Before a seek is passed to the filters (of a graph in any state).
  void OnSeek();

  // Events kept for GetEvent; past this the oldest is dropped, so a graph whose application
  // never reads its events does not grow without bound.
  static constexpr size_t kMaxQueued = 256;

 private:
  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };

  void PushLocked(LONG code, LONG_PTR param1, LONG_PTR param2);
  void ClearCompletionLocked();
  void ClearAbortLocked();

  std::mutex mutex_;
  std::condition_variable changed_;
  // The queue, oldest first: a ring of kMaxQueued events inside the object, so a graph that
  // completes once per frame allocates nothing for its events. Guarded by mutex_.
  std::array<Event, kMaxQueued> queue_{};
  size_t queueHead_ = 0;
  size_t queueCount_ = 0;
  HANDLE queueEvent_ = nullptr;            // manual-reset, set while queue_ is not empty
  bool running_ = false;                   // guarded by mutex_: the graph's state is running
  bool counting_ = false;                  // guarded by mutex_: renderer completions count now
  bool completeHandledByGraph_ = true;     // guarded by mutex_: EC_COMPLETE default handling
  size_t renderers_ = 0;                   // guarded by mutex_
  size_t anonymousReports_ = 0;            // guarded by mutex_: EC_COMPLETE with param2 == 0
  // Guarded by mutex_: the renderers that reported, each once. A handful at most; cleared for
  // every run or seek, keeping its storage.
  std::vector<LONG_PTR> reported_;
  bool complete_ = false;                  // guarded by mutex_
  LONG abortCode_ = 0;                     // guarded by mutex_: EC_ERRORABORT/EC_USERABORT or 0
};
