// CAMEvent: an owned Win32 event (platform/win32/events.h), closed by the destructor. Any
// thread may set, reset or wait on it; the event itself is the synchronisation.
#pragma once

#include "platform/com/hresult.h"
#include "platform/win32/events.h"

class CAMEvent {
 public:
  // Auto-reset unless manualReset. When the event cannot be made, *phr (if given) becomes
  // E_OUTOFMEMORY and the object holds no handle (every call then fails).
  explicit CAMEvent(BOOL manualReset = FALSE, HRESULT* phr = nullptr);
  ~CAMEvent();
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;

  operator HANDLE() const { return handle_; }
  void Set();
  void Reset();
  // TRUE when the event was signalled within timeoutMs (INFINITE waits for ever).
  BOOL Wait(DWORD timeoutMs = INFINITE);
  // Wait(0).
  BOOL Check() { return Wait(0); }

 private:
  HANDLE handle_ = nullptr;
};
