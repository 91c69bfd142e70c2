// CCritSec, the recursive lock the base classes guard their state with, and CAutoLock, which
// holds one for a scope. A thread may take a CCritSec it already holds; each Lock needs its
// Unlock. CCritSec also meets the standard BasicLockable requirements (lock/unlock), so it
// can be used with std::unique_lock and std::condition_variable_any.
#pragma once

#include <mutex>

class CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Takes the lock on construction and gives it back on destruction. The lock must outlive it.
class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~CAutoLock() { lock_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* lock_;
};
