// The in-process class registry. One process-wide table, guarded by g_lock; factories are
// called after the lock is dropped, so a factory may itself create objects or register classes.
#include "platform/com/class_registry.h"

#include <algorithm>
#include <mutex>

#include "platform/com/apartments.h"

namespace {

// Holds the registered classes in registration order, one entry per clsid, and creates objects
// from them. The functions take the lock only while they read or change the table. Lists and
// factory pointers are copied out first, so sorting and object creation work on copies that a
// later registration or revocation cannot disturb.
std::mutex g_lock;

// The caller must hold g_lock, since the reference gives direct access to the shared table.
std::vector<ClassEntry>& Entries() {
  static std::vector<ClassEntry>* entries = new std::vector<ClassEntry>();  // lives until exit
  return *entries;
}

}  // namespace

void CoRegisterClassEntry(const ClassEntry& entry) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<ClassEntry>& entries = Entries();
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const ClassEntry& e) { return e.clsid == entry.clsid; });
  if (it != entries.end()) {
    *it = entry;
  } else {
    entries.push_back(entry);
  }
}

HRESULT CoRevokeClassEntry(REFCLSID clsid) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<ClassEntry>& entries = Entries();
  auto it = std::find_if(entries.begin(), entries.end(), [&](const ClassEntry& e) { return e.clsid == clsid; });
  if (it == entries.end()) return S_FALSE;
  entries.erase(it);
  return S_OK;
}

std::vector<ClassEntry> CoRegisteredClasses(DWORD role) {
  std::vector<ClassEntry> matching;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const ClassEntry& e : Entries()) {
      // With role 0x3 an entry needs both bits, and role 0 matches every entry.
      if ((e.roles & role) == role) matching.push_back(e);
    }
  }
  // Stable, so classes of equal merit stay in registration order.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const ClassEntry& a, const ClassEntry& b) { return a.merit > b.merit; });
  return matching;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!CoIsThreadInitialized()) return CO_E_NOTINITIALIZED;
  if ((dwClsContext & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;

  ClassCreateFn create = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const ClassEntry& e : Entries()) {
      if (e.clsid == rclsid) {
        create = e.create;
        break;
      }
    }
  }
  if (create == nullptr) return REGDB_E_CLASSNOTREG;

  const HRESULT hr = create(pUnkOuter, riid, ppv);
  // A factory that fails may still have written to ppv, and the caller must see null.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}
