// The library's entry function, called as a Windows loader would call it: process attach and
// detach from the shared object's load and unload hooks, thread attach and detach from every
// platform thread's start and end and from the thread-attach guard (binding/thread_attach.h).
//
// Each thread's joins are counted per thread: a detach leaves the apartment only for a join
// that the entry itself made on that thread, so a detach for a thread it never joined, or after
// a refused process attach, leaves nothing that someone else joined.
#pragma once

#include "platform/com/types.h"
#include "platform/win32/threads.h"

// DLL_PROCESS_ATTACH: CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) on the loading thread;
// TRUE unless that failed (RPC_E_CHANGED_MODE when the thread is in the multithreaded
// apartment). DLL_THREAD_ATTACH: the same join, result ignored; TRUE. DLL_THREAD_DETACH and
// DLL_PROCESS_DETACH: CoUninitialize on the calling thread if the entry joined it; TRUE. Any
// other reason: nothing; TRUE.
BOOL DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

// S_OK, or the failed result of the last process attach's join. Linux cannot refuse a load from
// a shared object's constructor, so a refused load stays mapped and every native method answers
// this instead of doing its work.
HRESULT LibraryLoadStatus();

// True when the calling thread has had an attach notification (process or thread) that no
// thread detach has undone.
bool ThreadHasAttachNotification();
