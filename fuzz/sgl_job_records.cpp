// The marking product's block of per-output job records as a marked job's
// end reads it: the user interface's escapes on the render record, 0x5030
// (the marking flag and the count of outputs announced) and 0x502F (the
// block, kept as the application sent it), then, for each output of the
// count, the entry SglJobRecordEntry finds and the job record the product
// takes from it. The marked output itself lives in the 32-bit bridge; the
// lookup it makes is the same header. Input: 8 bytes of 0x5030, the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DeviceState.h"
#include "Escapes.h"
#include "output/SglJobRecords.h"

using namespace Rk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (1u << 20)) return -1;
  RenderPdev* pdev = NewRenderPdev();
  if (!pdev) std::abort();
  if (RenderEscapeOnRecord(pdev, 0x5030, 8, data, 0, nullptr) != 1) std::abort();
  // An empty block is none (the escape keeps nothing).
  RenderEscapeOnRecord(pdev, 0x502F, ULONG(size - 8), data + 8, 0, nullptr);
  DWORD count = 0;
  std::memcpy(&count, pdev->value8 + 4, 4);
  const EscapeState& e = pdev->escapes;
  // The bound does not depend on the output: a block that fails it for the
  // first fails it for all, and the job's end asks the job monitor instead.
  BYTE record[kSglJobRecordSize];
  for (DWORD n = 1; n <= count; ++n) {
    const BYTE* entry = SglJobRecordEntry(e.furtherBlock, e.furtherBlockLength, n, count);
    if (!entry) break;
    std::memcpy(record, entry, sizeof record);
  }
  FreeRenderPdev(pdev);
  return 0;
}
