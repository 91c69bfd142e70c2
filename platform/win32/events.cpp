// Events, waits, SignalObjectAndWait, CloseHandle, Sleep and the process and thread ids, over
// the handle table and waiter lists of kernel_objects.h.
//
// A wait looks at its objects under their own locks (LockObjects); when it cannot return yet it
// links itself into each object's waiter list, lets go of the objects and sleeps on its own
// condition variable until one of them is signalled or its time runs out. Setting an event
// wakes the waiters of that event alone: all of them for a manual-reset event, one for an
// auto-reset event (kernel_objects.h, WakeWaitersLocked).
#include "platform/win32/events.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/win32/kernel_objects.h"

using win32::KernelObject;

namespace {

constexpr DWORD kMaxWaitObjects = 64;
// SignalObjectAndWait locks the object it sets beside the ones it waits on.
static_assert(kMaxWaitObjects + 1 <= win32::LockObjects::kMaxLockedObjects, "a wait locks all its objects at once");

using Clock = std::chrono::steady_clock;

// A wait takes what it needs from a signalled object: an auto-reset event goes back to not
// signalled; manual-reset events and ended threads stay signalled.
void Consume(KernelObject& object) {
  if (object.kind == KernelObject::Kind::kEvent && !object.manualReset) object.signalled = false;
}

// Whether the wait is satisfied now, taking what it takes if so. Call with every object locked.
bool TryTake(KernelObject* const* objects, DWORD count, bool waitAll, DWORD* result) {
  if (waitAll) {
    for (DWORD i = 0; i < count; ++i) {
      if (!objects[i]->signalled) return false;
    }
    for (DWORD i = 0; i < count; ++i) Consume(*objects[i]);
    *result = WAIT_OBJECT_0;
    return true;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (objects[i]->signalled) {
      Consume(*objects[i]);
      *result = WAIT_OBJECT_0 + i;
      return true;
    }
  }
  return false;
}

// The wait itself, on objects the caller keeps alive. When toSignal is not null it is set first,
// under the same locks as the first look at the objects, so nothing its waiters do in answer can
// change them before this thread is registered on them.
DWORD Wait(KernelObject* const* objects, DWORD count, bool waitAll, DWORD milliseconds, KernelObject* toSignal) {
  const bool forever = milliseconds == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  win32::Waiter waiter(waitAll);
  win32::WaitLink links[kMaxWaitObjects];
  KernelObject* registered[kMaxWaitObjects];
  size_t registeredCount = 0;
  KernelObject* firstLocks[kMaxWaitObjects + 1];
  std::copy(objects, objects + count, firstLocks);
  firstLocks[count] = toSignal;
  for (bool first = true;; first = false) {
    DWORD result = WAIT_TIMEOUT;
    bool done = false;
    {
      win32::WakeUps wakeUps;  // the waiters this pass wakes, notified once the locks are let go
      const bool signalling = first && toSignal;
      win32::LockObjects locked(signalling ? firstLocks : objects, signalling ? count + 1 : count);
      if (signalling) win32::SignalLocked(*toSignal, wakeUps);
      const bool taken = TryTake(objects, count, waitAll, &result);
      if (taken || (!forever && Clock::now() >= deadline)) {
        for (size_t i = 0; i < registeredCount; ++i) win32::RemoveWaiter(*registered[i], links[i]);
        // An auto-reset event still set may have woken this thread alone: hand it on to the
        // next of its waiters.
        for (size_t i = 0; i < registeredCount; ++i) {
          if (registered[i]->GoesToOne() && registered[i]->signalled) win32::WakeWaitersLocked(*registered[i], wakeUps);
        }
        done = true;
      } else {
        if (registeredCount == 0) {
          // Once on each distinct object waited on (toSignal is only among them if waited on too).
          for (size_t i = 0; i < locked.size(); ++i) {
            KernelObject* object = &locked[i];
            bool waitedOn = false;
            for (DWORD j = 0; j < count && !waitedOn; ++j) waitedOn = objects[j] == object;
            if (!waitedOn) continue;
            links[registeredCount].waiter = &waiter;
            win32::AddWaiter(*object, links[registeredCount]);
            registered[registeredCount++] = object;
          }
        }
        std::lock_guard<std::mutex> lock(waiter.mutex);
        waiter.woken = false;
      }
    }
    if (done) {
      // Unlinked, so no new notification can be promised; wait out those already promised.
      while (waiter.pending.load(std::memory_order_acquire) != 0) std::this_thread::yield();
      return result;
    }
    std::unique_lock<std::mutex> lock(waiter.mutex);
    const auto woken = [&] { return waiter.woken; };
    if (forever) {
      waiter.changed.wait(lock, woken);
    } else {
      waiter.changed.wait_until(lock, deadline, woken);
    }
    if (waiter.woken) win32::CountWakeUp();
  }
}

// Looks every handle up, keeping each object alive in `held`; false when one is not a live
// object.
bool LookUpAll(DWORD count, const HANDLE* handles, std::shared_ptr<KernelObject>* held, KernelObject** objects) {
  for (DWORD i = 0; i < count; ++i) {
    held[i] = win32::FindObject(handles[i]);
    if (!held[i]) return false;
    objects[i] = held[i].get();
  }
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
  std::shared_ptr<KernelObject> object = win32::FindObject(hEvent);
  if (!object || object->kind != KernelObject::Kind::kEvent) return FALSE;
  win32::WakeUps wakeUps;  // notified once the lock is let go
  std::lock_guard<std::mutex> lock(object->mutex);
  win32::SignalLocked(*object, wakeUps);
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  std::shared_ptr<KernelObject> object = win32::FindObject(hEvent);
  if (!object || object->kind != KernelObject::Kind::kEvent) return FALSE;
  std::lock_guard<std::mutex> lock(object->mutex);
  object->signalled = false;
  return TRUE;
}

BOOL CloseHandle(HANDLE hObject) { return win32::UnregisterObject(hObject) ? TRUE : FALSE; }

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > kMaxWaitObjects || lpHandles == nullptr) return WAIT_FAILED;
  std::shared_ptr<KernelObject> held[kMaxWaitObjects];
  KernelObject* objects[kMaxWaitObjects];
  if (!LookUpAll(nCount, lpHandles, held, objects)) return WAIT_FAILED;
  return Wait(objects, nCount, bWaitAll != FALSE, dwMilliseconds, nullptr);
}

DWORD SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds, BOOL bAlertable) {
  std::shared_ptr<KernelObject> toSignal = win32::FindObject(hObjectToSignal);
  std::shared_ptr<KernelObject> held[1];
  KernelObject* objects[1];
  if (!toSignal || !LookUpAll(1, &hObjectToWaitOn, held, objects)) return WAIT_FAILED;
  if (toSignal->kind != KernelObject::Kind::kEvent) return WAIT_FAILED;
  return Wait(objects, 1, false, dwMilliseconds, toSignal.get());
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
