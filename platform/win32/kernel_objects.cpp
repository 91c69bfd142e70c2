// The handle table, split into shards, and the per-object waiter lists.
#include "platform/win32/kernel_objects.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <unordered_map>

namespace win32 {
namespace {

// Handles step by 4, like the platform's, so shards are picked by the bits above the lowest two:
// handles made one after another land in different shards.
constexpr size_t kShards = 64;

struct Shard {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;  // guarded by mutex
};

struct Table {
  Shard shards[kShards];
  std::atomic<uintptr_t> next{0x1000};  // never reused
};

// Never destroyed: threads still running at process exit may close or wait on handles.
Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

Shard& ShardOf(uintptr_t number) { return TheTable().shards[(number >> 2) % kShards]; }

thread_local uint64_t t_wakeUps = 0;

}  // namespace

void AddWaiter(KernelObject& object, WaitLink& link) {
  link.next = nullptr;
  link.prev = object.lastWaiter;
  if (object.lastWaiter) {
    object.lastWaiter->next = &link;
  } else {
    object.waiters = &link;
  }
  object.lastWaiter = &link;
}

void RemoveWaiter(KernelObject& object, WaitLink& link) {
  if (link.prev) {
    link.prev->next = link.next;
  } else {
    object.waiters = link.next;
  }
  if (link.next) {
    link.next->prev = link.prev;
  } else {
    object.lastWaiter = link.prev;
  }
  link.prev = link.next = nullptr;
}

namespace {

void Wake(Waiter& waiter, WakeUps& wakeUps) {
  {
    std::lock_guard<std::mutex> lock(waiter.mutex);
    waiter.woken = true;
  }
  wakeUps.Add(waiter);
}

}  // namespace

void WakeWaitersLocked(KernelObject& object, WakeUps& wakeUps) {
  bool oneWoken = false;
  for (WaitLink* link = object.waiters; link; link = link->next) {
    Waiter& waiter = *link->waiter;
    if (object.GoesToOne() && !waiter.waitAll) {
      if (oneWoken) continue;
      oneWoken = true;
    }
    Wake(waiter, wakeUps);
  }
}

void SignalLocked(KernelObject& object, WakeUps& wakeUps) {
  object.signalled = true;
  WakeWaitersLocked(object, wakeUps);
}

void WakeUps::Add(Waiter& waiter) {
  if (count_ == kHeld) {
    // Still under the object's lock, so the waiter cannot have left.
    waiter.changed.notify_one();
    return;
  }
  waiter.pending.fetch_add(1, std::memory_order_relaxed);
  waiters_[count_++] = &waiter;
}

WakeUps::~WakeUps() {
  for (size_t i = 0; i < count_; ++i) {
    waiters_[i]->changed.notify_one();
    waiters_[i]->pending.fetch_sub(1, std::memory_order_release);
  }
}

LockObjects::LockObjects(KernelObject* const* objects, size_t count) {
  count = std::min(count, kMaxLockedObjects);
  std::copy(objects, objects + count, sorted_);
  std::sort(sorted_, sorted_ + count, std::less<KernelObject*>());
  count_ = static_cast<size_t>(std::unique(sorted_, sorted_ + count) - sorted_);
  for (size_t i = 0; i < count_; ++i) sorted_[i]->mutex.lock();
}

LockObjects::~LockObjects() {
  for (size_t i = count_; i > 0; --i) sorted_[i - 1]->mutex.unlock();
}

HANDLE RegisterObject(std::shared_ptr<KernelObject> object) {
  const uintptr_t number = TheTable().next.fetch_add(4, std::memory_order_relaxed);
  Shard& shard = ShardOf(number);
  std::lock_guard<std::mutex> lock(shard.mutex);
  try {
    shard.objects.emplace(number, std::move(object));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return reinterpret_cast<HANDLE>(number);
}

std::shared_ptr<KernelObject> FindObject(HANDLE handle) {
  const uintptr_t number = reinterpret_cast<uintptr_t>(handle);
  Shard& shard = ShardOf(number);
  std::lock_guard<std::mutex> lock(shard.mutex);
  auto it = shard.objects.find(number);
  return it == shard.objects.end() ? nullptr : it->second;
}

bool UnregisterObject(HANDLE handle) {
  const uintptr_t number = reinterpret_cast<uintptr_t>(handle);
  std::shared_ptr<KernelObject> dropped;  // released after the lock
  Shard& shard = ShardOf(number);
  std::lock_guard<std::mutex> lock(shard.mutex);
  auto it = shard.objects.find(number);
  if (it == shard.objects.end()) return false;
  dropped = std::move(it->second);
  shard.objects.erase(it);
  return true;
}

uint64_t WakeUpsOfThisThread() { return t_wakeUps; }

void CountWakeUp() { ++t_wakeUps; }

size_t WaitersOn(HANDLE handle) {
  std::shared_ptr<KernelObject> object = FindObject(handle);
  if (!object) return 0;
  std::lock_guard<std::mutex> lock(object->mutex);
  size_t count = 0;
  for (WaitLink* link = object->waiters; link; link = link->next) ++count;
  return count;
}

}  // namespace win32
