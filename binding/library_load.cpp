// The shared object's load and unload hooks, which play the part of a Windows loader: they call
// the library's entry for process attach and detach on the loading and unloading thread, and
// install the entry so that platform threads deliver thread attach and detach to it.
//
// Built into libvarnesk2.so only (not into the object library the tests link), so a test binary
// never joins its own threads behind the tests' backs.
//
// Linux cannot fail a load from a constructor. When the entry refuses the process attach (the
// loading thread is in the multithreaded apartment), the library stays mapped with its thread
// notifications installed, and every native method answers the refusal's status
// (LibraryLoadStatus) instead of doing its work; the void ones return at once.
#include "binding/library_entry.h"
#include "binding/thread_attach.h"
#include "platform/win32/threads.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() {
  SetModuleEntryPoint(&DllMain);
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
  // The loading thread had its attach as the process attach; it gets its thread detach when
  // it ends, as every other thread does.
  NotifyDetachAtThreadExit();
}

__attribute__((destructor)) void OnLibraryUnload() {
  SetModuleEntryPoint(nullptr);
  DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
