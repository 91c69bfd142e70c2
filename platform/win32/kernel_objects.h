// The table of live kernel objects behind every HANDLE of events.h and threads.h.
//
// A HANDLE is an opaque number that the table maps to its object; numbers are never reused,
// so a closed or made-up handle finds nothing and the call that got it fails cleanly instead
// of touching freed memory. Closing a handle drops the table's reference; a wait already
// holding the object keeps it alive until it returns.
//
// One process-wide mutex guards every object's state, and one condition variable announces
// every change of a signalled state. That makes waits on several objects, and
// SignalObjectAndWait's "signal, then wait" as one step, simple and free of lost wake-ups;
// the cost (waking every waiter on each change) is small for the handful of threads a media
// graph runs.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/com/types.h"

namespace win32 {

struct KernelObject {
  enum class Kind { kEvent, kThread };
  explicit KernelObject(Kind k) : kind(k) {}

  const Kind kind;
  bool manualReset = false;  // events only; a thread stays signalled once ended
  bool signalled = false;    // guarded by ObjectsMutex()
  DWORD exitCode = 0;        // threads only; guarded by ObjectsMutex()
  DWORD threadId = 0;        // threads only, set once the thread runs; guarded by ObjectsMutex()
};

std::mutex& ObjectsMutex();
// Notified (all waiters) under ObjectsMutex() whenever an object becomes signalled.
std::condition_variable& ObjectsChanged();

// Enters the object and returns its new handle; null when memory runs out.
HANDLE RegisterObject(std::shared_ptr<KernelObject> object);
// The object behind a live handle (a counted reference), or null. Call with ObjectsMutex()
// held.
std::shared_ptr<KernelObject> FindObjectLocked(HANDLE handle);
// The object behind a live handle (a counted reference), or null. Takes ObjectsMutex().
std::shared_ptr<KernelObject> FindObject(HANDLE handle);
// Removes the handle; false when it was not live.
bool UnregisterObject(HANDLE handle);

}  // namespace win32
