// The process-wide device catalogue. One table for every category, in the order entries were
// added, guarded by g_lock; nothing is called out of the table while the lock is held.
//
// The table is made on first use and never destroyed, so stock filters may enter themselves
// from their translation units' start-up code in any order, and a late revocation at exit
// still finds it.
#include "platform/filters/device_catalogue.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace {

std::mutex g_lock;
DWORD g_lastCookie = 0;  // guarded by g_lock

std::vector<DeviceEntry>& Entries() {
  static std::vector<DeviceEntry>* entries = new std::vector<DeviceEntry>();  // lives until exit
  return *entries;
}

}  // namespace

DWORD RegisterDeviceEntry(REFCLSID category, REFCLSID clsid, const WCHAR* friendlyName) {
  try {
    DeviceEntry entry{0, category, clsid, std::nullopt};
    if (friendlyName != nullptr) entry.friendlyName.emplace(friendlyName);
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<DeviceEntry>& entries = Entries();
    entries.reserve(entries.size() + 1);  // the only step that may throw, before a cookie is taken
    if (++g_lastCookie == 0) ++g_lastCookie;
    entry.cookie = g_lastCookie;
    entries.push_back(std::move(entry));
    return g_lastCookie;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

HRESULT RevokeDeviceEntry(DWORD cookie) {
  if (cookie == 0) return S_FALSE;
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<DeviceEntry>& entries = Entries();
  auto it = std::find_if(entries.begin(), entries.end(), [&](const DeviceEntry& e) { return e.cookie == cookie; });
  if (it == entries.end()) return S_FALSE;
  entries.erase(it);
  return S_OK;
}

HRESULT CopyDeviceEntries(REFCLSID category, std::vector<DeviceEntry>* entries) {
  if (entries == nullptr) return E_POINTER;
  entries->clear();
  try {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const DeviceEntry& e : Entries()) {
      if (e.category == category) entries->push_back(e);
    }
  } catch (const std::bad_alloc&) {
    entries->clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
