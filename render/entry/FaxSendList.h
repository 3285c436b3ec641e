// The fax settings of a direct-fax job and its send list: the destinations
// that the document-event handler (escape 0x5024) or the printer data
// ("FaxSendList") gives, each turned into the destination block its cover
// sheet is built from.
#pragma once

#include "windows.h"

namespace Rk {

struct RenderPdev;

inline constexpr DWORD kFaxListHeaderSize = 1442;
inline constexpr DWORD kFaxListEntrySize = 742;
inline constexpr DWORD kFaxDestinationSize = 2166;

struct FaxJobSettings {
  DWORD coverOnly;           // setting 381 = 1
  DWORD coverKind;           // 0 none, 1 the description's cover file, 2 a drawn cover record
  WORD destinations;         // setting 380
  WORD pad;
  DWORD separateJobs;        // one job per destination, each with its own cover
  DWORD delayedSending;      // setting 1800 = 1
};

struct FaxJobState {
  FaxJobSettings settings;
  BYTE* sendList;  // global memory
  DWORD sendListSize;
  // The output paper's size code when the job's output began, for covers
  // written per destination.
  DWORD outputSizeCode;
  float outputSize[2];
};

// Reads the fax settings of the job into the record.
void ReadFaxJobSettings(RenderPdev* pdev);
// A direct-fax job that sends only its cover sheet: the document's own
// pages begin no logical page of their own.
bool IsDirectFaxSinglePage(RenderPdev* pdev);
// Checks and keeps a copy of the send list (without a block: the printer
// data); 0, or -1 when refused.
int LoadFaxSendList(RenderPdev* pdev, DWORD size, const BYTE* block);
// The block is a send list: its header, signature and every entry it counts
// are within `size`.
bool IsValidFaxSendList(const BYTE* block, DWORD size);
// The destination block of entry `index`; 0, or -1.
int GetFaxDestination(RenderPdev* pdev, DWORD index, BYTE out[kFaxDestinationSize]);
void FreeFaxSendList(RenderPdev* pdev);

}  // namespace Rk
