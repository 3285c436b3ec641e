// Heaps and the Global/Local allocators. Every block is its own host
// allocation (no pooling, so the sanitizers see each one), and every block
// and handle is known, so a bad pointer gets an error instead of a crash.
// Reallocation always moves a block when it may, so stale pointers show up.
// The tables keep addresses bit-inverted so the leak checker still reports a
// block the program lost.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "stand/machine.h"
#include "stand/memfault.h"

namespace {

// Larger requests fail as they would on a loaded machine (and stay below
// what the sanitizer's allocator accepts).
constexpr SIZE_T kMaxBlock = sizeof(void*) == 8 ? SIZE_T(1) << 32 : SIZE_T(0x7FFE0000);

uintptr_t Hide(const void* p) { return ~reinterpret_cast<uintptr_t>(p); }
void* Unhide(uintptr_t v) { return reinterpret_cast<void*>(~v); }

// A heap's blocks are those of the table below that name it: one table
// entry a block, not a set of each heap's too (every allocation made two
// host allocations of its own, which under the sanitizers cost more than
// the block).
struct Heap {};

struct Block {
  Heap* heap;
  SIZE_T size;
  uintptr_t moveable;  // the handle of a moveable block, 0 if fixed
};

struct Moveable {
  uintptr_t data = 0;  // hidden; 0 when discarded
  UINT locks = 0;
  UINT flags = 0;
};

struct Memory {
  std::mutex lock;
  Heap processHeap;
  Heap globalHeap;  // GlobalAlloc / LocalAlloc
  std::set<Heap*> heaps;
  std::unordered_map<uintptr_t, Block> blocks;           // by hidden address
  std::unordered_map<uintptr_t, uintptr_t> moveables;    // hidden handle -> hidden entry
};

Memory& Mem() {
  static Memory* m = [] {
    auto* mem = new Memory;
    mem->heaps.insert(&mem->processHeap);
    return mem;
  }();
  return *m;
}

// A block of many megabytes (a page's image) is touched page by page as it
// fills; in 2 MB pages that is a fault for every 2 MB instead of every 4 KB.
// Only a hint: where the system declines, the block is as it was.
void LargePages(void* p, SIZE_T size) {
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  if (size < 4 * kLarge) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kLarge - 1);
  if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// Lock held. A fresh block of `size` bytes in `heap`, or null.
void* NewBlock(Memory& m, Heap* heap, SIZE_T size, bool zero, uintptr_t moveable = 0) {
  if (size > kMaxBlock) return nullptr;
  void* p = zero ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
  if (!p) return nullptr;
  LargePages(p, size);
  m.blocks[Hide(p)] = {heap, size, moveable};
  return p;
}

// Lock held.
void FreeBlock(Memory& m, void* p) {
  m.blocks.erase(Hide(p));
  std::free(p);
}

// Lock held. Copies a block into a new one of `size` bytes; null on failure
// (the old block is kept then).
void* MoveBlock(Memory& m, void* old, SIZE_T size, bool zero) {
  Block b = m.blocks[Hide(old)];
  void* p = NewBlock(m, b.heap, size, zero, b.moveable);
  if (!p) return nullptr;
  std::memcpy(p, old, b.size < size ? b.size : size);
  FreeBlock(m, old);
  return p;
}

// Lock held.
Block* FindBlock(Memory& m, Heap* heap, LPCVOID p) {
  auto it = m.blocks.find(Hide(p));
  if (it == m.blocks.end() || (heap && it->second.heap != heap)) return nullptr;
  return &it->second;
}

Heap* ToHeap(Memory& m, HANDLE h) {
  Heap* heap = static_cast<Heap*>(h);
  return m.heaps.count(heap) ? heap : nullptr;
}

// ---- Global / Local ------------------------------------------------------------

Moveable* FindMoveable(Memory& m, HGLOBAL h) {
  auto it = m.moveables.find(Hide(h));
  return it == m.moveables.end() ? nullptr : static_cast<Moveable*>(Unhide(it->second));
}

// A fixed block of the Global/Local heap, by its handle (= address).
Block* FindFixed(Memory& m, HGLOBAL h) {
  Block* b = FindBlock(m, &m.globalHeap, h);
  return b && !b->moveable ? b : nullptr;
}

HGLOBAL MemAlloc(UINT flags, SIZE_T bytes) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  bool zero = flags & GMEM_ZEROINIT;
  if (!(flags & GMEM_MOVEABLE)) {
    void* p = NewBlock(m, &m.globalHeap, bytes, zero);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
  }
  auto* mv = new Moveable;
  // The handle is an address inside the entry: never a block address.
  uintptr_t handle = reinterpret_cast<uintptr_t>(mv) + 4;
  mv->flags = flags;
  if (bytes) {
    void* data = NewBlock(m, &m.globalHeap, bytes, zero, handle);
    if (!data) {
      delete mv;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    mv->data = Hide(data);
  }
  m.moveables[Hide(reinterpret_cast<void*>(handle))] = Hide(mv);
  return reinterpret_cast<HGLOBAL>(handle);
}

LPVOID MemLock(HGLOBAL h) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  if (Moveable* mv = FindMoveable(m, h)) {
    if (!mv->data) return nullptr;  // discarded
    if (mv->locks < GMEM_LOCKCOUNT) ++mv->locks;
    return Unhide(mv->data);
  }
  if (FindFixed(m, h)) return h;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

BOOL MemUnlock(HGLOBAL h) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  if (Moveable* mv = FindMoveable(m, h)) {
    if (mv->locks == 0) {
      SetLastError(ERROR_NOT_LOCKED);
      return FALSE;
    }
    if (--mv->locks > 0) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
  }
  if (FindFixed(m, h)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

SIZE_T MemSize(HGLOBAL h) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  if (Moveable* mv = FindMoveable(m, h)) return mv->data ? m.blocks[mv->data].size : 0;
  if (Block* b = FindFixed(m, h)) return b->size;
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

UINT MemFlags(HGLOBAL h) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  if (Moveable* mv = FindMoveable(m, h))
    return mv->locks | (mv->data ? 0 : GMEM_DISCARDED) | (mv->flags & GMEM_DISCARDABLE);
  if (FindFixed(m, h)) return 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return GMEM_INVALID_HANDLE;
}

HGLOBAL MemFree(HGLOBAL h) {
  if (!h) return nullptr;
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  if (Moveable* mv = FindMoveable(m, h)) {
    if (mv->data) FreeBlock(m, Unhide(mv->data));
    m.moveables.erase(Hide(h));
    delete mv;
    return nullptr;
  }
  if (FindFixed(m, h)) {
    FreeBlock(m, h);
    return nullptr;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return h;
}

HGLOBAL MemHandle(LPCVOID p) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  if (FindMoveable(m, const_cast<LPVOID>(p))) return const_cast<LPVOID>(p);
  if (Block* b = FindBlock(m, &m.globalHeap, p))
    return b->moveable ? reinterpret_cast<HGLOBAL>(b->moveable) : const_cast<LPVOID>(p);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

HGLOBAL MemReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  bool zero = flags & GMEM_ZEROINIT;
  if (Moveable* mv = FindMoveable(m, h)) {
    if (flags & GMEM_MODIFY) {
      mv->flags = (mv->flags & ~UINT(GMEM_DISCARDABLE)) | (flags & GMEM_DISCARDABLE);
      return h;
    }
    if (bytes == 0) {
      if (mv->locks) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      if (mv->data) FreeBlock(m, Unhide(mv->data));
      mv->data = 0;  // discarded: the handle stays valid
      return h;
    }
    if (!mv->data) {
      void* data = NewBlock(m, &m.globalHeap, bytes, zero, reinterpret_cast<uintptr_t>(h));
      if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      mv->data = Hide(data);
      return h;
    }
    Block& b = m.blocks[mv->data];
    if (mv->locks) {
      // A locked block keeps its address: it can only shrink.
      if (bytes > b.size) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      b.size = bytes;
      return h;
    }
    void* p = MoveBlock(m, Unhide(mv->data), bytes, zero);
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    mv->data = Hide(p);
    return h;
  }
  if (Block* b = FindFixed(m, h)) {
    if (flags & GMEM_MODIFY) return h;
    if (bytes <= b->size && !(flags & GMEM_MOVEABLE)) {
      b->size = bytes;
      return h;
    }
    // A fixed block moves only when the caller allows it.
    if (!(flags & GMEM_MOVEABLE)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    void* p = MoveBlock(m, h, bytes, zero);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace

extern "C" {

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  Heap* heap = new Heap;
  m.heaps.insert(heap);
  return heap;
}

BOOL HeapDestroy(HANDLE hHeap) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  Heap* heap = ToHeap(m, hHeap);
  if (!heap || heap == &m.processHeap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::vector<uintptr_t> owned;
  for (const auto& [hidden, block] : m.blocks)
    if (block.heap == heap) owned.push_back(hidden);
  for (uintptr_t hidden : owned) FreeBlock(m, Unhide(hidden));
  m.heaps.erase(heap);
  delete heap;
  return TRUE;
}

HANDLE GetProcessHeap(void) { return &Mem().processHeap; }

LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  if (Stand::TakeAllocationFault(Stand::AllocKind::Heap)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  Heap* heap = ToHeap(m, hHeap);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = NewBlock(m, heap, dwBytes, dwFlags & HEAP_ZERO_MEMORY);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

LPVOID HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  Heap* heap = ToHeap(m, hHeap);
  Block* b = heap ? FindBlock(m, heap, lpMem) : nullptr;
  if (!b) {
    SetLastError(heap ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) {
    if (dwBytes > b->size) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    b->size = dwBytes;
    return lpMem;
  }
  void* p = MoveBlock(m, lpMem, dwBytes, dwFlags & HEAP_ZERO_MEMORY);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

BOOL HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  Heap* heap = ToHeap(m, hHeap);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpMem) return TRUE;
  if (!FindBlock(m, heap, lpMem)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FreeBlock(m, lpMem);
  return TRUE;
}

SIZE_T HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  Heap* heap = ToHeap(m, hHeap);
  Block* b = heap ? FindBlock(m, heap, lpMem) : nullptr;
  if (!b) {
    SetLastError(heap ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return SIZE_T(-1);
  }
  return b->size;
}

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  if (Stand::TakeAllocationFault(Stand::AllocKind::Global)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return MemAlloc(uFlags, dwBytes);
}
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) { return MemReAlloc(hMem, dwBytes, uFlags); }
LPVOID GlobalLock(HGLOBAL hMem) { return MemLock(hMem); }
BOOL GlobalUnlock(HGLOBAL hMem) { return MemUnlock(hMem); }
SIZE_T GlobalSize(HGLOBAL hMem) { return MemSize(hMem); }
UINT GlobalFlags(HGLOBAL hMem) { return MemFlags(hMem); }
HGLOBAL GlobalFree(HGLOBAL hMem) { return MemFree(hMem); }
HGLOBAL GlobalHandle(LPCVOID pMem) { return MemHandle(pMem); }

// LMEM_* share the GMEM_* values that matter here (MOVEABLE, ZEROINIT,
// MODIFY); LMEM_DISCARDABLE is mapped.
static UINT FromLocalFlags(UINT f) {
  return (f & ~UINT(LMEM_DISCARDABLE)) | ((f & LMEM_DISCARDABLE) ? GMEM_DISCARDABLE : 0);
}

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) { return MemAlloc(FromLocalFlags(uFlags), uBytes); }
HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  return MemReAlloc(hMem, uBytes, FromLocalFlags(uFlags));
}
LPVOID LocalLock(HLOCAL hMem) { return MemLock(hMem); }
BOOL LocalUnlock(HLOCAL hMem) { return MemUnlock(hMem); }
SIZE_T LocalSize(HLOCAL hMem) { return MemSize(hMem); }
UINT LocalFlags(HLOCAL hMem) {
  UINT f = MemFlags(hMem);
  return f == GMEM_INVALID_HANDLE ? LMEM_INVALID_HANDLE
                                  : (f & ~UINT(GMEM_DISCARDABLE)) | ((f & GMEM_DISCARDABLE) ? LMEM_DISCARDABLE : 0);
}
HLOCAL LocalFree(HLOCAL hMem) { return MemFree(hMem); }
HLOCAL LocalHandle(LPCVOID pMem) { return MemHandle(pMem); }

}  // extern "C"
