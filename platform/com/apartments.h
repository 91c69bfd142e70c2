// Per-thread COM apartments. An apartment is bookkeeping on the calling thread: its model and
// how many times the thread has joined it. Object creation needs a joined thread.
#pragma once

#include "platform/com/types.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// S_OK on the first join, S_FALSE on a further join of the same model (each must be balanced
// by CoUninitialize), RPC_E_CHANGED_MODE when the thread is in the other model (not counted).
HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);

// Leaves one join; the thread leaves its apartment when the count reaches 0. A call on a thread
// with no join does nothing.
void CoUninitialize();

// True while the calling thread has joined an apartment (of either model).
bool CoIsThreadInitialized();
