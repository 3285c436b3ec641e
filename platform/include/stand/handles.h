// One handle table for every kernel object (files, events, mutexes, threads,
// mappings, find handles, ...), so that CloseHandle and the waits work on all
// of them as on Windows. Areas derive their objects from KernelObject.
#pragma once

#include <memory>

#include "win/types.h"

namespace Stand {

struct KernelObject {
  virtual ~KernelObject() = default;
  // Called when the last handle to the object is closed; the object itself
  // lives on while shared_ptrs to it are held (e.g. by a waiting thread).
  virtual void OnLastClose() {}
  // A failure that CloseHandle reports after closing (0: none).
  virtual DWORD TakeCloseFault() { return 0; }
};

// A new handle for the object (never NULL nor INVALID_HANDLE_VALUE).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null for an unknown or closed handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// A second handle to the same object (DuplicateHandle, OpenEvent, ...).
HANDLE DuplicateHandleEntry(HANDLE handle);

// Removes the handle; false (and ERROR_INVALID_HANDLE) if it is not open.
bool CloseHandleEntry(HANDLE handle);

}  // namespace Stand

extern "C" BOOL CloseHandle(HANDLE hObject);
