// The library's entry function and the per-thread record of what it did on each thread.
//
// Every field of the record is thread-local and touched only by its own thread; the kept load
// status is the one process-wide value, written by the load hook's thread and read by any.
#include "binding/library_entry.h"

#include <atomic>

#include "platform/com/apartments.h"
#include "platform/com/hresult.h"

namespace {

struct ThreadRecord {
  bool attachNotified = false;
  unsigned joins = 0;  // apartment joins the entry made on this thread and has not left yet
};

thread_local ThreadRecord t_thread;

std::atomic<HRESULT> g_loadStatus{S_OK};

HRESULT JoinApartment() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(hr)) ++t_thread.joins;
  return hr;
}

void LeaveApartment() {
  if (t_thread.joins == 0) return;
  --t_thread.joins;
  CoUninitialize();
}

}  // namespace

BOOL DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved) {
  switch (fdwReason) {
    case DLL_PROCESS_ATTACH: {
      t_thread.attachNotified = true;
      const HRESULT hr = JoinApartment();
      g_loadStatus.store(SUCCEEDED(hr) ? S_OK : hr);
      return SUCCEEDED(hr) ? TRUE : FALSE;
    }
    case DLL_THREAD_ATTACH:
      t_thread.attachNotified = true;
      JoinApartment();
      return TRUE;
    case DLL_THREAD_DETACH:
      t_thread.attachNotified = false;
      LeaveApartment();
      return TRUE;
    case DLL_PROCESS_DETACH:
      LeaveApartment();
      return TRUE;
    default:
      return TRUE;
  }
}

HRESULT LibraryLoadStatus() { return g_loadStatus.load(); }

bool ThreadHasAttachNotification() { return t_thread.attachNotified; }
