/*
 * Reads the fax choices of a job and keeps a checked copy of its destination list in the
 * RenderPdev. Loading refreshes the settings, drops the old list, then takes a block from the
 * caller or, without one, from the printer. Only a block that passes the signature and length
 * check is kept, and single destinations are later cut out of it by index.
 */
#include "FaxSendList.h"

#include <cstring>

#include "DeviceState.h"
#include "OutputChannel.h"

namespace Rk {

namespace {

// An unavailable setting reads as 0, so tests against 0 below also hold for it.
LONG Setting(RenderPdev* pdev, WORD id) {
  const ULONG_PTR v = GetSettingById(&pdev->properties, id, 0, 0);
  return v == kSettingUnavailable ? 0 : LONG(v);
}

// "DFAX001" and its terminator in UTF-16.
constexpr char16_t kSignature[] = u"DFAX001";

}  // namespace

void ReadFaxJobSettings(RenderPdev* pdev) {
  FaxJobSettings& s = pdev->fax.settings;
  s.coverOnly = Setting(pdev, 381) == 1 ? 1 : 0;
  s.coverKind = Setting(pdev, 376) == 1 ? (Setting(pdev, 377) != 0 ? 2 : 1) : 0;
  s.destinations = WORD(Setting(pdev, 380));
  // Needs two or more destinations and a cover, and coverOnly rules it out; it therefore comes
  // after those three are set.
  s.separateJobs = Setting(pdev, 379) == 0 && s.destinations >= 2 && s.coverKind != 0 && !s.coverOnly ? 1 : 0;
  s.delayedSending = Setting(pdev, 1800) == 1 ? 1 : 0;
}

bool IsDirectFaxSinglePage(RenderPdev* pdev) {
  if (!pdev || !pdev->directFax) return false;
  ReadFaxJobSettings(pdev);
  return pdev->fax.settings.coverOnly != 0;
}

// The signature fills bytes 0 to 15 with its terminator, and the count follows at 16. Dividing the
// remaining size rounds down: room for two and a half entries admits a count of 2, not 3.
bool IsValidFaxSendList(const BYTE* block, DWORD size) {
  if (!block || size < kFaxListHeaderSize) return false;
  if (std::memcmp(block, kSignature, sizeof kSignature) != 0) return false;
  WORD count;
  std::memcpy(&count, block + 16, 2);
  // Every entry the header counts must be in the block.
  return (size - kFaxListHeaderSize) / kFaxListEntrySize >= count;
}

// Returns 0 or -1. The old list is freed first, so after a failed load there is none.
int LoadFaxSendList(RenderPdev* pdev, DWORD size, const BYTE* block) {
  if (!pdev) return -1;
  ReadFaxJobSettings(pdev);
  FreeFaxSendList(pdev);
  BYTE* stored = nullptr;
  if (!block) {
    if (!ReadFaxSendList(pdev->printer, &stored, &size)) return -1;
    block = stored;
  }
  const bool valid = IsValidFaxSendList(block, size);
  if (!valid) {
    if (stored) GlobalFree(stored);
    return -1;
  }
  // A block read from the printer is kept as it is; the caller's block is copied and stays the
  // caller's.
  if (stored) {
    pdev->fax.sendList = stored;
    pdev->fax.sendListSize = size;
    return 0;
  }
  auto* copy = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
  if (!copy) return -1;
  std::memcpy(copy, block, size);
  pdev->fax.sendList = copy;
  pdev->fax.sendListSize = size;
  return 0;
}

// The count was checked against the block at loading, so an index below it stays inside the list.
int GetFaxDestination(RenderPdev* pdev, DWORD index, BYTE out[kFaxDestinationSize]) {
  if (!pdev || !out || !pdev->fax.sendList) return -1;
  const BYTE* list = pdev->fax.sendList;
  WORD count;
  std::memcpy(&count, list + 16, 2);
  if (index >= count) return -1;
  std::memset(out, 0, kFaxDestinationSize);
  std::memcpy(out, list + kFaxListHeaderSize + kFaxListEntrySize * index, kFaxListEntrySize);
  // The two texts of the header that apply to every destination.
  std::memcpy(out + kFaxListEntrySize, list + 18, 100 - 18);
  std::memcpy(out + 824, list + 100, kFaxListHeaderSize - 100);
  return 0;
}

// Clearing the pointer makes a second call harmless.
void FreeFaxSendList(RenderPdev* pdev) {
  if (!pdev) return;
  if (pdev->fax.sendList) GlobalFree(pdev->fax.sendList);
  pdev->fax.sendList = nullptr;
  pdev->fax.sendListSize = 0;
}

}  // namespace Rk
