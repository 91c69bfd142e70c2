// The table of live kernel objects behind every HANDLE of events.h and threads.h, and the
// waiter lists that let a change of one object wake only the threads waiting on it.
//
// A HANDLE is an opaque number that the table maps to its object; numbers are never reused,
// so a closed or made-up handle finds nothing and the call that got it fails cleanly instead
// of touching freed memory. Closing a handle drops the table's reference; a wait already
// holding the object keeps it alive until it returns.
//
// Locks, outermost first:
//   1. KernelObject::mutex, one per object. A call that looks at several objects at once (a wait
//      on several, SignalObjectAndWait) takes theirs in ascending address order (LockObjects).
//   2. Waiter::mutex, one per waiting thread: taken by whoever wakes that waiter, inside the
//      lock of the object that changed, to set its flag. The condition variable is notified
//      after the object's lock is let go (WakeUps), so the thread woken does not at once block
//      on the lock its waker still holds.
// The table itself is split into shards with a mutex each, taken alone for the moment of a
// lookup, an insert or an erase, never while any other lock is held. No lock is process-wide:
// calls on objects that share no handle share no lock, except for the rare case of two handles
// whose numbers fall into the same shard, which meet for that one lookup.
//
// Who takes what, and how often: every SetEvent, ResetEvent, wait and SignalObjectAndWait looks
// its handles up (a shard lock each) and takes its objects' locks, many times per frame in a
// running graph; CreateEventW, CreateThread and CloseHandle write the table, a few times per
// graph built or torn down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/com/types.h"

namespace win32 {

struct Waiter;

// One registration of a waiting thread on one object: a node of the object's waiter list,
// owned by the waiting thread (on its stack) and linked only while that thread waits.
struct WaitLink {
  Waiter* waiter = nullptr;
  WaitLink* prev = nullptr;
  WaitLink* next = nullptr;
};

struct KernelObject {
  enum class Kind { kEvent, kThread };
  explicit KernelObject(Kind k) : kind(k) {}

  const Kind kind;
  bool manualReset = false;  // events only, fixed at creation; a thread stays signalled once ended
  std::mutex mutex;
  bool signalled = false;       // guarded by mutex
  DWORD exitCode = 0;           // threads only; guarded by mutex
  // The threads waiting on this object, oldest first; guarded by mutex.
  WaitLink* waiters = nullptr;
  WaitLink* lastWaiter = nullptr;

  // An auto-reset event goes to one waiter per set; everything else to all.
  bool GoesToOne() const { return kind == Kind::kEvent && !manualReset; }
};

// A thread blocked in a wait. It registers a WaitLink on every object it waits on; whoever
// signals one of them sets `woken` and notifies `changed`, and the thread looks again.
struct Waiter {
  explicit Waiter(bool all) : waitAll(all) {}
  // Waits for all its objects at once (WaitForMultipleObjects with bWaitAll): such a waiter may
  // find a set auto-reset event and still not take it, so it never counts as the one the event
  // goes to.
  const bool waitAll;
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false;  // guarded by mutex
  // Notifications promised under an object's lock and not yet made: the waiter lives on until
  // this is back to 0, even once it has unlinked itself.
  std::atomic<int> pending{0};
};

// The waiters an object change has woken, notified when this goes: declare it before the lock
// of the changed object, so that the lock is let go first.
class WakeUps {
 public:
  WakeUps() = default;
  ~WakeUps();
  WakeUps(const WakeUps&) = delete;
  WakeUps& operator=(const WakeUps&) = delete;

  // Called by SignalLocked. Beyond the first few, waiters are notified at once.
  void Add(Waiter& waiter);

 private:
  static constexpr size_t kHeld = 8;
  Waiter* waiters_[kHeld];
  size_t count_ = 0;
};

// Links a registration at the end of the object's list, and unlinks it. Call with the object's
// mutex held.
void AddWaiter(KernelObject& object, WaitLink& link);
void RemoveWaiter(KernelObject& object, WaitLink& link);
// Marks the object signalled and wakes threads waiting on it, and no others, through `wakeUps`
// (see WakeWaitersLocked). Call with the object's mutex held.
void SignalLocked(KernelObject& object, WakeUps& wakeUps);
// Wakes the threads that may take the signalled object: all of its waiters, or, for an auto-
// reset event, the oldest waiter that waits for any one object, beside every wait-all waiter.
// That one waiter takes the event unless it takes another of its objects first or its wait
// ends; a wait that ends without taking a set auto-reset event it was registered on calls this
// again for that event once it has unlinked, so the set passes to the next waiter and no set
// is lost. Call with the object's mutex held.
void WakeWaitersLocked(KernelObject& object, WakeUps& wakeUps);

// Locks the mutexes of `count` objects (repeats allowed) in ascending address order, and
// unlocks them all when it goes. At most kMaxLockedObjects objects: a wait's 64 and the one
// SignalObjectAndWait sets.
class LockObjects {
 public:
  static constexpr size_t kMaxLockedObjects = 65;
  LockObjects(KernelObject* const* objects, size_t count);
  ~LockObjects();
  LockObjects(const LockObjects&) = delete;
  LockObjects& operator=(const LockObjects&) = delete;

  // The distinct objects, in locking order.
  size_t size() const { return count_; }
  KernelObject& operator[](size_t i) const { return *sorted_[i]; }

 private:
  KernelObject* sorted_[kMaxLockedObjects];
  size_t count_ = 0;
};

// Enters the object and returns its new handle; null when memory runs out.
HANDLE RegisterObject(std::shared_ptr<KernelObject> object);
// The object behind a live handle (a counted reference), or null.
std::shared_ptr<KernelObject> FindObject(HANDLE handle);
// Removes the handle; false when it was not live.
bool UnregisterObject(HANDLE handle);

// Test hooks. How many times the calling thread has been woken in a wait by a change of an
// object it waited on, over its whole life; and how many threads wait on the object now (0 for
// a handle that is not live).
uint64_t WakeUpsOfThisThread();
size_t WaitersOn(HANDLE handle);

// Counts one wake-up of the calling thread; called by the wait loop.
void CountWakeUp();

}  // namespace win32
