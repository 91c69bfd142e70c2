// The catalogue behind the system device enumerator: entries grouped by category (the video
// compressor category among them), each a friendly name and the class that makes its filter.
// Stock compressors enter themselves at start-up; tests may enter fakes and take them out.
//
// Thread-safe: one process-wide table under its own lock, taken only to add, remove or copy
// out a category's entries (when an enumerator is made), never while a filter is created.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/types.h"

// Adds an entry at the end of its category: the enumerator hands a category's entries out in
// the order they were added. Its moniker's property bag answers "FriendlyName" with
// friendlyName (copied; null gives an entry without a friendly name), and the moniker binds to
// CoCreateInstance(clsid). Returns a cookie (never 0) for RevokeDeviceEntry.
DWORD RegisterDeviceEntry(REFCLSID category, REFCLSID clsid, const WCHAR* friendlyName);
// Takes the entry out; S_FALSE when the cookie names none. Enumerators made before keep it.
HRESULT RevokeDeviceEntry(DWORD cookie);
