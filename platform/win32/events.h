// Win32 kernel objects the layer offers: events (auto- and manual-reset), threads, waits with
// time-outs, SignalObjectAndWait and CloseHandle. Every HANDLE here is waitable and is closed
// with CloseHandle; a thread's handle becomes signalled when the thread has ended.
#pragma once

#include "platform/com/types.h"

constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Security attributes are not supported and must be null; names are not supported and must be
// null (null is returned otherwise).
HANDLE CreateEventW(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
BOOL CloseHandle(HANDLE hObject);

// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a handle that is not a live object. Waiting
// on an auto-reset event that is set resets it.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// WAIT_OBJECT_0 + index of the first signalled handle (bWaitAll FALSE), or when all are
// signalled (bWaitAll TRUE); WAIT_TIMEOUT; WAIT_FAILED.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
// Sets hObjectToSignal and starts waiting on hObjectToWaitOn as one step: a wake-up caused by
// the signal cannot be missed. bAlertable is ignored.
DWORD SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds, BOOL bAlertable);

void Sleep(DWORD dwMilliseconds);
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
