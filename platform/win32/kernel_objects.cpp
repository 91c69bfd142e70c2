// The handle table: a map from handle numbers to kernel objects under one mutex.
#include "platform/win32/kernel_objects.h"

#include <new>
#include <unordered_map>

namespace win32 {
namespace {

struct Table {
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 0x1000;  // handles step by 4, like the platform's, and are never reused
};

// Never destroyed: threads still running at process exit may close or wait on handles.
Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

}  // namespace

std::mutex& ObjectsMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::condition_variable& ObjectsChanged() {
  static std::condition_variable* changed = new std::condition_variable;
  return *changed;
}

HANDLE RegisterObject(std::shared_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> lock(ObjectsMutex());
  Table& table = TheTable();
  uintptr_t number = table.next;
  try {
    table.objects.emplace(number, std::move(object));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  table.next += 4;
  return reinterpret_cast<HANDLE>(number);
}

std::shared_ptr<KernelObject> FindObjectLocked(HANDLE handle) {
  Table& table = TheTable();
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> FindObject(HANDLE handle) {
  std::lock_guard<std::mutex> lock(ObjectsMutex());
  return FindObjectLocked(handle);
}

bool UnregisterObject(HANDLE handle) {
  std::shared_ptr<KernelObject> dropped;  // released after the lock
  std::lock_guard<std::mutex> lock(ObjectsMutex());
  Table& table = TheTable();
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end()) return false;
  dropped = std::move(it->second);
  table.objects.erase(it);
  return true;
}

}  // namespace win32
