// Platform threads: a POSIX thread per CreateThread, whose kernel object (in the handle table)
// becomes signalled, with the exit code, once the routine and both module notifications are
// done. The POSIX thread is detached; the handle is how others wait for it.
#include "platform/win32/threads.h"

#include <pthread.h>

#include <atomic>
#include <new>

#include "platform/win32/events.h"
#include "platform/win32/kernel_objects.h"

using win32::KernelObject;

namespace {

std::atomic<ModuleEntryPoint> g_entry{nullptr};

struct ThreadStart {
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
  std::shared_ptr<KernelObject> object;
};

void* RunThread(void* arg) {
  ThreadStart* start = static_cast<ThreadStart*>(arg);
  {
    // The new thread reports its own id; CreateThread waits for it when it was asked for.
    std::lock_guard<std::mutex> lock(win32::ObjectsMutex());
    start->object->threadId = GetCurrentThreadId();
    win32::ObjectsChanged().notify_all();
  }
  if (ModuleEntryPoint entry = g_entry.load()) entry(nullptr, DLL_THREAD_ATTACH, nullptr);
  DWORD exitCode = start->routine(start->parameter);
  if (ModuleEntryPoint entry = g_entry.load()) entry(nullptr, DLL_THREAD_DETACH, nullptr);
  {
    std::lock_guard<std::mutex> lock(win32::ObjectsMutex());
    start->object->exitCode = exitCode;
    start->object->signalled = true;
    win32::ObjectsChanged().notify_all();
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
  ThreadStart* start = new (std::nothrow) ThreadStart{lpStartAddress, lpParameter, object};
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
    std::unique_lock<std::mutex> lock(win32::ObjectsMutex());
    win32::ObjectsChanged().wait(lock, [&] { return object->threadId != 0; });
    *lpThreadId = object->threadId;
  }
  return handle;
}

BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode) {
  if (lpExitCode == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(win32::ObjectsMutex());
  std::shared_ptr<KernelObject> object = win32::FindObjectLocked(hThread);
  if (!object || object->kind != KernelObject::Kind::kThread) return FALSE;
  constexpr DWORD kStillActive = 259;
  *lpExitCode = object->signalled ? object->exitCode : kStillActive;
  return TRUE;
}
