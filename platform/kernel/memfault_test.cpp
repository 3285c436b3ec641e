/*
 * Checks the scripted allocation failures through the Win32 calls: a fault hits its own kind after
 * the skipped requests, sets the last error, runs out, and can be cleared by a reset or a new
 * setting.
 */
#include "stand/machine.h"
#include "stand/memfault.h"
#include "stand/testing.h"
#include "windows.h"

namespace {

class MemFaultTest : public Stand::MachineTest {};

TEST_F(MemFaultTest, HeapAllocFailsAfterTheSkippedOnes) {
  HANDLE heap = GetProcessHeap();
  Stand::FailAllocations(Stand::AllocKind::Heap, 1, 2);
  void* first = HeapAlloc(heap, 0, 16);
  ASSERT_NE(first, nullptr);
  SetLastError(0);
  EXPECT_EQ(HeapAlloc(heap, 0, 16), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(HeapAlloc(heap, HEAP_ZERO_MEMORY, 16), nullptr);
  // Global allocations are not touched by a heap fault.
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_NE(g, nullptr);
  GlobalFree(g);
  // The two failed calls above used up the count of 2, so this one succeeds.
  void* after = HeapAlloc(heap, 0, 16);
  EXPECT_NE(after, nullptr);
  HeapFree(heap, 0, first);
  HeapFree(heap, 0, after);
}

TEST_F(MemFaultTest, GlobalAllocFaultAndResetClearsIt) {
  Stand::FailAllocations(Stand::AllocKind::Global, 0, 5);
  EXPECT_EQ(GlobalAlloc(GPTR, 8), nullptr);
  Stand::ResetAll();
  HGLOBAL g = GlobalAlloc(GPTR, 8);
  EXPECT_NE(g, nullptr);
  GlobalFree(g);
  Stand::FailAllocations(Stand::AllocKind::Global, 0, 1);
  // A new setting replaces the pending one instead of adding to it.
  Stand::FailAllocations(Stand::AllocKind::Global, 0, 0);  // off again
  g = GlobalAlloc(GHND, 8);
  EXPECT_NE(g, nullptr);
  GlobalFree(g);
}

}  // namespace
