// Per-thread COM apartments. An apartment is bookkeeping on the calling thread: its model and
// how many times the thread has joined it. Object creation needs a joined thread. Nothing here
// is shared between threads (thread-local storage, no lock), so the checks that every object
// creation and every native call make cost no thread anything but itself.
#pragma once

#include "platform/com/types.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// S_OK on the first join, S_FALSE on a further join of the same model (each must be balanced
// by CoUninitialize), RPC_E_CHANGED_MODE when the thread is in the other model (not counted).
HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);

// Leaves one join; the thread leaves its apartment when the count reaches 0. A call on a thread
// with no join does nothing.
void CoUninitialize();

// True while the calling thread has joined an apartment (of either model).
bool CoIsThreadInitialized();

enum APTTYPE { APTTYPE_CURRENT = -1, APTTYPE_STA = 0, APTTYPE_MTA = 1, APTTYPE_NA = 2, APTTYPE_MAINSTA = 3 };
enum APTTYPEQUALIFIER { APTTYPEQUALIFIER_NONE = 0 };

// The calling thread's apartment: S_OK with APTTYPE_STA or APTTYPE_MTA, CO_E_NOTINITIALIZED when
// the thread has joined none, E_INVALIDARG for a null pointer.
HRESULT CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier);
