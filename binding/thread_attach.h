// The guard every native method calls before anything else, on its Java thread.
//
// The platform tells the library about threads that start while it is loaded; a Java thread
// that existed before the load (or that the virtual machine started without us) was never
// told. On such a thread's first entry the guard delivers DLL_THREAD_ATTACH to the library's
// entry, so the thread joins a single-threaded apartment, and arranges DLL_THREAD_DETACH for
// the moment the thread ends (a thread_local destructor), so it leaves again. A thread that had
// its attach notification already (the loading thread, platform threads) is left alone.
#pragma once

#include "platform/com/types.h"

// S_OK, or the failure kept from a load that the library's entry refused (see
// binding/library_entry.h); a native method that answers an HRESULT returns that failure
// unchanged, a void one returns at once.
HRESULT EnterNativeMethod();

// Arranges DLL_THREAD_DETACH at the calling thread's exit without an attach now. The load hook
// calls it on the loading thread, whose attach was the process attach.
void NotifyDetachAtThreadExit();
