// Events, waits, SignalObjectAndWait, CloseHandle, Sleep and the process and thread ids, over
// the handle table of kernel_objects.h.
#include "platform/win32/events.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "platform/win32/kernel_objects.h"

using win32::KernelObject;

namespace {

constexpr DWORD kMaxWaitObjects = 64;

using Clock = std::chrono::steady_clock;

// A wait takes what it needs from a signalled object: an auto-reset event goes back to not
// signalled; manual-reset events and ended threads stay signalled.
void Consume(KernelObject& object) {
  if (object.kind == KernelObject::Kind::kEvent && !object.manualReset) object.signalled = false;
}

// The wait itself, with ObjectsMutex() held through `lock` and every object looked up.
DWORD WaitLocked(std::unique_lock<std::mutex>& lock, const std::vector<std::shared_ptr<KernelObject>>& objects,
                 bool waitAll, DWORD milliseconds) {
  const bool forever = milliseconds == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  for (;;) {
    if (waitAll) {
      bool all = true;
      for (const auto& object : objects) all = all && object->signalled;
      if (all) {
        for (const auto& object : objects) Consume(*object);
        return WAIT_OBJECT_0;
      }
    } else {
      for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->signalled) {
          Consume(*objects[i]);
          return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
      }
    }
    if (forever) {
      win32::ObjectsChanged().wait(lock);
    } else {
      if (Clock::now() >= deadline) return WAIT_TIMEOUT;
      win32::ObjectsChanged().wait_until(lock, deadline);
    }
  }
}

// Looks every handle up under the held lock; false when one is not a live object.
bool LookUpAll(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<KernelObject>>& objects) {
  try {
    objects.reserve(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<KernelObject> object = win32::FindObjectLocked(handles[i]);
    if (!object) return false;
    objects.push_back(std::move(object));
  }
  return true;
}

// Sets an event under the held lock; false when the object is not an event.
bool SetLocked(KernelObject& object) {
  if (object.kind != KernelObject::Kind::kEvent) return false;
  object.signalled = true;
  win32::ObjectsChanged().notify_all();
  return true;
}

}  // namespace

HANDLE CreateEventW(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  if (lpEventAttributes != nullptr || lpName != nullptr) return nullptr;
  auto object = std::shared_ptr<KernelObject>(new (std::nothrow) KernelObject(KernelObject::Kind::kEvent));
  if (!object) return nullptr;
  object->manualReset = bManualReset != FALSE;
  object->signalled = bInitialState != FALSE;
  return win32::RegisterObject(std::move(object));
}

BOOL SetEvent(HANDLE hEvent) {
  std::lock_guard<std::mutex> lock(win32::ObjectsMutex());
  std::shared_ptr<KernelObject> object = win32::FindObjectLocked(hEvent);
  return object && SetLocked(*object) ? TRUE : FALSE;
}

BOOL ResetEvent(HANDLE hEvent) {
  std::lock_guard<std::mutex> lock(win32::ObjectsMutex());
  std::shared_ptr<KernelObject> object = win32::FindObjectLocked(hEvent);
  if (!object || object->kind != KernelObject::Kind::kEvent) return FALSE;
  object->signalled = false;
  return TRUE;
}

BOOL CloseHandle(HANDLE hObject) { return win32::UnregisterObject(hObject) ? TRUE : FALSE; }

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > kMaxWaitObjects || lpHandles == nullptr) return WAIT_FAILED;
  std::vector<std::shared_ptr<KernelObject>> objects;
  std::unique_lock<std::mutex> lock(win32::ObjectsMutex());
  if (!LookUpAll(nCount, lpHandles, objects)) return WAIT_FAILED;
  return WaitLocked(lock, objects, bWaitAll != FALSE, dwMilliseconds);
}

DWORD SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds, BOOL bAlertable) {
  std::vector<std::shared_ptr<KernelObject>> objects;
  std::unique_lock<std::mutex> lock(win32::ObjectsMutex());
  std::shared_ptr<KernelObject> toSignal = win32::FindObjectLocked(hObjectToSignal);
  if (!toSignal || !LookUpAll(1, &hObjectToWaitOn, objects)) return WAIT_FAILED;
  // Signal and start waiting without letting go of the mutex: whoever the signal wakes
  // cannot answer before this thread waits.
  if (!SetLocked(*toSignal)) return WAIT_FAILED;
  return WaitLocked(lock, objects, false, dwMilliseconds);
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
  }
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId() {
  static thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}
