// The process's running object table: a list of (cookie, object, moniker) entries under a lock.
//
// Ownership: each entry holds one counted reference on its object and one on its moniker, from
// Register to Revoke. Lookups copy the entries' references out under the lock and call
// IsEqual outside it, and Revoke releases outside it, so an object or moniker may call back
// into the table from any of its methods.
#include "platform/com/running_object_table.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/com_ptr.h"

namespace {

constexpr DWORD kKnownFlags = ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT;

std::atomic<bool> g_available{true};

class RunningObjectTable final : public IRunningObjectTable {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IRunningObjectTable) {
      *ppv = static_cast<IRunningObjectTable*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The table lives as long as the process; its count only tracks the references handed out.
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override { return refs_.fetch_sub(1, std::memory_order_relaxed) - 1; }

  HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) override {
    if (!pdwRegister) return E_INVALIDARG;
    *pdwRegister = 0;
    if (!punkObject || !pmkObjectName || (grfFlags & ~kKnownFlags) != 0) return E_INVALIDARG;

    const bool taken = static_cast<bool>(FindEntry(pmkObjectName));
    Entry entry{0, ComPtr<IUnknown>(punkObject), ComPtr<IMoniker>(pmkObjectName)};
    DWORD cookie = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entry.cookie = NextCookieLocked();
      try {
        entries_.push_back(std::move(entry));
        cookie = entries_.back().cookie;
      } catch (const std::bad_alloc&) {
        // The entry keeps its references and gives them back below, outside the lock.
      }
    }
    if (cookie == 0) return E_OUTOFMEMORY;
    *pdwRegister = cookie;
    return taken ? MK_S_MONIKERALREADYREGISTERED : S_OK;
  }

  HRESULT Revoke(DWORD dwRegister) override {
    Entry removed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->cookie == dwRegister && dwRegister != 0) {
          removed = std::move(*it);
          entries_.erase(it);
          break;
        }
      }
    }
    return removed.cookie != 0 ? S_OK : E_INVALIDARG;
  }

  HRESULT IsRunning(IMoniker* pmkObjectName) override {
    if (!pmkObjectName) return E_INVALIDARG;
    return FindEntry(pmkObjectName) ? S_OK : S_FALSE;
  }

  HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) override {
    if (!ppunkObject) return E_INVALIDARG;
    *ppunkObject = nullptr;
    if (!pmkObjectName) return E_INVALIDARG;
    ComPtr<IUnknown> object = FindEntry(pmkObjectName);
    if (!object) return MK_E_UNAVAILABLE;
    *ppunkObject = object.detach();
    return S_OK;
  }

 private:
  struct Entry {
    DWORD cookie = 0;
    ComPtr<IUnknown> object;
    ComPtr<IMoniker> moniker;
  };

  // The object of the first entry whose moniker equals name, with a reference, or null.
  ComPtr<IUnknown> FindEntry(IMoniker* name) {
    std::vector<Entry> snapshot;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      try {
        snapshot = entries_;
      } catch (const std::bad_alloc&) {
        return ComPtr<IUnknown>();
      }
    }
    for (const Entry& entry : snapshot) {
      if (name->IsEqual(entry.moniker.get()) == S_OK) return entry.object;
    }
    return ComPtr<IUnknown>();
  }

  // A cookie that is neither 0 nor held by a live entry.
  DWORD NextCookieLocked() {
    for (;;) {
      DWORD candidate = next_cookie_++;
      if (candidate == 0) continue;
      bool in_use = false;
      for (const Entry& entry : entries_) in_use = in_use || entry.cookie == candidate;
      if (!in_use) return candidate;
    }
  }

  std::atomic<ULONG> refs_{0};
  std::mutex mutex_;
  std::vector<Entry> entries_;  // guarded by mutex_, in registration order
  DWORD next_cookie_ = 1;       // guarded by mutex_
};

// Made on first use and never destroyed: entries still registered at exit keep their objects,
// as they would when the process ends, rather than releasing them from a static destructor after
// the objects' own modules have gone.
RunningObjectTable& Table() {
  static RunningObjectTable* table = new RunningObjectTable();
  return *table;
}

}  // namespace

HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** pprot) {
  if (!pprot) return E_POINTER;
  *pprot = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  if (!g_available.load(std::memory_order_acquire)) return E_UNEXPECTED;
  RunningObjectTable& table = Table();
  table.AddRef();
  *pprot = &table;
  return S_OK;
}

void SetRunningObjectTableAvailableForTesting(bool available) {
  g_available.store(available, std::memory_order_release);
}
