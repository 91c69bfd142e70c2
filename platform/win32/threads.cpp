// Platform threads: a POSIX thread per CreateThread, whose kernel object (in the handle table)
// becomes signalled, with the exit code, once the routine and both module notifications are
// done. The POSIX thread is detached; the handle is how others wait for it.
#include "platform/win32/threads.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/win32/events.h"
#include "platform/win32/kernel_objects.h"

using win32::KernelObject;

namespace {

std::atomic<ModuleEntryPoint> g_entry{nullptr};

// CreateThread's wait for the new thread's id, when it was asked for: on CreateThread's stack,
// which outlives the wait.
struct IdHandoff {
  std::mutex mutex;
  std::condition_variable known;
  DWORD id = 0;  // guarded by mutex
};

// Owned by the new thread, which deletes it once its handle is signalled.
struct ThreadStart {
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
  std::shared_ptr<KernelObject> object;
  IdHandoff* id;  // null when the caller did not ask for the id
};

void* RunThread(void* arg) {
  ThreadStart* start = static_cast<ThreadStart*>(arg);
  if (IdHandoff* id = start->id) {
    std::lock_guard<std::mutex> lock(id->mutex);
    id->id = GetCurrentThreadId();
    id->known.notify_one();
  }
  if (ModuleEntryPoint entry = g_entry.load()) entry(nullptr, DLL_THREAD_ATTACH, nullptr);
  DWORD exitCode = start->routine(start->parameter);
  if (ModuleEntryPoint entry = g_entry.load()) entry(nullptr, DLL_THREAD_DETACH, nullptr);
  {
    KernelObject& object = *start->object;
    win32::WakeUps wakeUps;  // notified once the lock is let go
    std::lock_guard<std::mutex> lock(object.mutex);
    object.exitCode = exitCode;
    win32::SignalLocked(object, wakeUps);
  }
  delete start;
  return nullptr;
}

}  // namespace

void SetModuleEntryPoint(ModuleEntryPoint entry) { g_entry.store(entry); }

ModuleEntryPoint GetModuleEntryPoint() { return g_entry.load(); }

HANDLE CreateThread(void* lpThreadAttributes, size_t dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, DWORD* lpThreadId) {
  if (lpThreadAttributes != nullptr || dwCreationFlags != 0 || lpStartAddress == nullptr) return nullptr;
  auto object = std::shared_ptr<KernelObject>(new (std::nothrow) KernelObject(KernelObject::Kind::kThread));
  if (!object) return nullptr;
  IdHandoff id;
  ThreadStart* start =
      new (std::nothrow) ThreadStart{lpStartAddress, lpParameter, object, lpThreadId ? &id : nullptr};
  if (!start) return nullptr;
  HANDLE handle = win32::RegisterObject(object);
  if (!handle) {
    delete start;
    return nullptr;
  }

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) pthread_attr_setstacksize(&attr, dwStackSize < 65536 ? 65536 : dwStackSize);
  pthread_t thread;
  int error = pthread_create(&thread, &attr, RunThread, start);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    delete start;
    CloseHandle(handle);
    return nullptr;
  }
  if (lpThreadId) {
    std::unique_lock<std::mutex> lock(id.mutex);
    id.known.wait(lock, [&] { return id.id != 0; });
    *lpThreadId = id.id;
  }
  return handle;
}

BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode) {
  if (lpExitCode == nullptr) return FALSE;
  std::shared_ptr<KernelObject> object = win32::FindObject(hThread);
  if (!object || object->kind != KernelObject::Kind::kThread) return FALSE;
  std::lock_guard<std::mutex> lock(object->mutex);
  constexpr DWORD kStillActive = 259;
  *lpExitCode = object->signalled ? object->exitCode : kStillActive;
  return TRUE;
}
