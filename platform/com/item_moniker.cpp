// Item monikers: a delimiter and an item string, bound through the running object table.
#include "platform/com/item_moniker.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "platform/com/running_object_table.h"
#include "platform/com/task_memory.h"

namespace {

// Answered by QueryInterface only on an item moniker of this file, so IsEqual can tell its own
// kind from other monikers without comparing display names.
constexpr IID kIidItemMonikerSelf = {0x5b1c2e70, 0x3f4a, 0x4d2b, {0x9e, 0x61, 0x27, 0x0c, 0x8a, 0x44, 0xd1, 0x93}};

// Relaxed order is enough for both counters, since no other data is read on the strength of their
// values.
std::atomic<long> g_alive{0};
std::atomic<long> g_made{0};

// s must not be null; CreateItemMoniker checks for that before each call.
size_t WideLength(LPCOLESTR s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Only A to Z change, so 'Q' equals 'q' but accented letters keep their case.
WCHAR FoldAsciiCase(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c - u'A' + u'a') : c; }

bool EqualIgnoringAsciiCase(const std::u16string& a, const std::u16string& b) {
  // Folding maps one unit to one unit, so strings of different length cannot match, and the loop
  // may index both by i.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
  }
  return true;
}

// Lives by its reference count: the destructor is private, so only Release can delete a moniker.
// The strings are const, which lets threads share one without a lock.
class ItemMoniker final : public IMoniker {
 public:
  ItemMoniker(std::u16string delimiter, std::u16string item)
      : delimiter_(std::move(delimiter)), item_(std::move(item)) {
    g_alive.fetch_add(1, std::memory_order_relaxed);
    g_made.fetch_add(1, std::memory_order_relaxed);
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMoniker || riid == kIidItemMonikerSelf) {
      *ppv = static_cast<IMoniker*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    // Acquire-release order makes other threads' earlier use of the moniker visible before the
    // last Release deletes it.
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IRunningObjectTable* table = nullptr;
    HRESULT hr = GetRunningObjectTable(0, &table);
    if (FAILED(hr)) return hr;
    IUnknown* object = nullptr;
    // The table calls IsEqual on this moniker for its entries, so the match follows the item and
    // ignores the delimiter.
    hr = table->GetObject(this, &object);
    table->Release();
    // Any lookup failure becomes MK_E_NOOBJECT, whereas a failure to get the table itself is
    // passed on unchanged above.
    if (FAILED(hr)) return MK_E_NOOBJECT;
    hr = object->QueryInterface(riid, ppv);
    // Drops the lookup's reference whether or not the query succeeded; on success the caller holds
    // the one QueryInterface added.
    object->Release();
    return hr;
  }

  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MK_E_NOSTORAGE;
  }

  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppsz) override {
    if (!ppsz) return E_POINTER;
    const size_t length = delimiter_.size() + item_.size();
    // One extra unit for the terminator: "!" and "item" need 1 + 4 + 1 = 6 units.
    auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    *ppsz = name;
    if (!name) return E_OUTOFMEMORY;
    std::memcpy(name, delimiter_.data(), delimiter_.size() * sizeof(WCHAR));
    std::memcpy(name + delimiter_.size(), item_.data(), item_.size() * sizeof(WCHAR));
    name[length] = 0;
    return S_OK;
  }

  HRESULT IsEqual(IMoniker* other) override {
    if (!other) return S_FALSE;
    void* self = nullptr;
    // Success proves that other is an ItemMoniker, which the downcast below relies on. Foreign
    // monikers refuse the private IID and count as unequal.
    if (FAILED(other->QueryInterface(kIidItemMonikerSelf, &self))) return S_FALSE;
    auto* item = static_cast<ItemMoniker*>(static_cast<IMoniker*>(self));
    const bool equal = EqualIgnoringAsciiCase(item_, item->item_);
    // Gives back the reference QueryInterface took, only after item_ has been read.
    item->Release();
    return equal ? S_OK : S_FALSE;
  }

 private:
  ~ItemMoniker() { g_alive.fetch_sub(1, std::memory_order_relaxed); }

  // Starts at 0; CreateItemMoniker adds the first reference before handing the moniker out.
  std::atomic<ULONG> refs_{0};
  const std::u16string delimiter_;
  const std::u16string item_;
};

}  // namespace

HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk) {
  if (!ppmk) return E_POINTER;
  *ppmk = nullptr;
  if (!lpszItem) return E_INVALIDARG;
  ItemMoniker* moniker = nullptr;
  // Copying the strings may throw, and the exception must become a status code here; the nothrow
  // new reports its own failure as null.
  try {
    std::u16string delimiter = lpszDelim ? std::u16string(lpszDelim, WideLength(lpszDelim)) : std::u16string();
    std::u16string item(lpszItem, WideLength(lpszItem));
    moniker = new (std::nothrow) ItemMoniker(std::move(delimiter), std::move(item));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!moniker) return E_OUTOFMEMORY;
  moniker->AddRef();
  *ppmk = moniker;
  return S_OK;
}

long ItemMonikersAlive() { return g_alive.load(std::memory_order_relaxed); }
long ItemMonikersMade() { return g_made.load(std::memory_order_relaxed); }
