// Allocation-failure switch of the kernel area: lets a test make HeapAlloc
// or GlobalAlloc fail as on a machine out of memory. Reset by ResetAll().
#pragma once

namespace Stand {

enum class AllocKind { Heap, Global };

// After `skip` further allocations of that kind succeed, the next `count`
// fail with ERROR_NOT_ENOUGH_MEMORY; a count of 0 switches faults off.
void FailAllocations(AllocKind kind, unsigned skip, unsigned count = 1);

// For the kernel area: true when this allocation of `kind` is to fail.
bool TakeAllocationFault(AllocKind kind);

}  // namespace Stand
