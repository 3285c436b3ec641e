/*
 * Maps handle values to shared kernel objects in one locked table. Inserting and duplicating each
 * give a new value, and a count per object tells when its last handle goes. Closing removes the
 * entry under the lock and calls the object only after releasing it.
 */
#include "stand/handles.h"

#include <map>
#include <mutex>

#include "stand/machine.h"

namespace Stand {
namespace {

struct Table {
  std::mutex lock;
  std::map<uintptr_t, std::shared_ptr<KernelObject>> entries;
  std::map<KernelObject*, int> counts;
  uintptr_t next = 0x100;
};

Table& TheTable() {
  static Table* table = [] {
    auto* t = new Table;
    // Objects of a finished test are dropped; handles stay unique.
    RegisterReset("handles", [t] {
      // Declared outside the guard's block so the objects die with the lock released; a destructor
      // that closes a handle would otherwise lock it twice.
      std::map<uintptr_t, std::shared_ptr<KernelObject>> old;
      {
        std::lock_guard<std::mutex> g(t->lock);
        old.swap(t->entries);
        t->counts.clear();
      }
    });
    return t;
  }();
  return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> g(t.lock);
  t.next += 4;
  uintptr_t key = t.next;
  ++t.counts[object.get()];
  t.entries.emplace(key, std::move(object));
  return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.entries.end() ? nullptr : it->second;
}

HANDLE DuplicateHandleEntry(HANDLE handle) {
  auto object = LookupHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return InsertHandle(std::move(object));
}

bool CloseHandleEntry(HANDLE handle) {
  Table& t = TheTable();
  std::shared_ptr<KernelObject> object;
  bool last = false;
  {
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.entries.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    object = std::move(it->second);
    t.entries.erase(it);
    auto c = t.counts.find(object.get());
    if (c != t.counts.end() && --c->second == 0) {
      t.counts.erase(c);
      last = true;
    }
  }
  if (last) object->OnLastClose();
  // Asked on each close, not only the last. The handle is already gone when a fault makes the call
  // return false.
  if (DWORD error = object->TakeCloseFault()) {
    SetLastError(error);
    return false;
  }
  return true;
}

}  // namespace Stand

extern "C" BOOL CloseHandle(HANDLE hObject) { return Stand::CloseHandleEntry(hObject) ? TRUE : FALSE; }
