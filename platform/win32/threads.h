// Platform threads. Every thread the layer starts tells the loaded module that it began
// (DLL_THREAD_ATTACH, before its own code runs) and that it ends (DLL_THREAD_DETACH, after its
// own code returned), on that thread, as a Windows loader would.
//
// Shared state: the entry point, one atomic read at each thread's start and end; each thread's
// kernel object is its own (see kernel_objects.h), entered in the handle table when it starts
// and left there until its handle is closed.
#pragma once

#include "platform/com/types.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

using ModuleEntryPoint = BOOL (*)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

// The entry point that thread notifications go to; null (the default) sends none. The library's
// load hook installs it and its unload hook clears it.
void SetModuleEntryPoint(ModuleEntryPoint entry);
ModuleEntryPoint GetModuleEntryPoint();

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpParameter);

// Starts a thread running lpStartAddress(lpParameter). The handle is waitable (signalled when
// the thread has ended, notifications included) and must be closed with CloseHandle. Security
// attributes must be null; stack size 0 takes the default; creation flags must be 0.
HANDLE CreateThread(void* lpThreadAttributes, size_t dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, DWORD* lpThreadId);
BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode);
