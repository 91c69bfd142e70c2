// CAMEvent over the platform's events.
#include "platform/base/am_event.h"

// *phr is written only on failure, so several events can share one result, as CAMThread's two do,
// without a later success hiding an earlier failure.
CAMEvent::CAMEvent(BOOL manualReset, HRESULT* phr) : handle_(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {
  if (handle_ == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

void CAMEvent::Set() { SetEvent(handle_); }

void CAMEvent::Reset() { ResetEvent(handle_); }

// A timeout and a failed wait both give FALSE.
BOOL CAMEvent::Wait(DWORD timeoutMs) { return WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0 ? TRUE : FALSE; }
