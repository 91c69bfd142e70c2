// The catalogue behind the system device enumerator: entries grouped by category (the video
// compressor category among them), each a friendly name and the class that makes its filter.
// Stock compressors enter themselves at start-up; tests may enter fakes and take them out.
//
// Thread-safe: one process-wide table under its own lock, taken only to add, remove or copy
// out a category's entries (when an enumerator is made), never while a filter is created: a
// few times when a writer is opened or the compressor names are listed, never per frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/types.h"

// Adds an entry at the end of its category: the enumerator hands a category's entries out in
// the order they were added. Its moniker's property bag answers "FriendlyName" with
// friendlyName (copied; null gives an entry without a friendly name), and the moniker binds to
// CoCreateInstance(clsid). Returns a cookie (never 0) for RevokeDeviceEntry; 0 only when memory
// runs out, and then nothing was added.
DWORD RegisterDeviceEntry(REFCLSID category, REFCLSID clsid, const WCHAR* friendlyName);
// Takes the entry out; S_FALSE when the cookie names none. Enumerators made before keep it.
HRESULT RevokeDeviceEntry(DWORD cookie);

// One entry as an enumerator sees it.
struct DeviceEntry {
  DWORD cookie;
  CLSID category;
  CLSID clsid;
  std::optional<std::u16string> friendlyName;  // empty: the entry has no friendly name
};

// Replaces *entries with a copy of the category's entries, in their order (none for an
// unknown category). E_OUTOFMEMORY, with *entries empty, when the copy cannot be made.
HRESULT CopyDeviceEntries(REFCLSID category, std::vector<DeviceEntry>* entries);
