// The marked output of the 32-bit render plug-in: at the end of a job that
// is to be marked, the captured job goes to the document-marking product
// with the driver settings, the marking settings and the job's identity,
// and each marked copy the product writes is sent to the printer (one copy
// into the document's own job, several into RAW jobs of their own).
#pragma once

#include <cstddef>
#include <cstdint>

#include "loader/SglDllLoader.h"
#include "output/SglJobRecords.h"
#include "windows.h"

namespace Rk {

struct RenderPdev;
struct DocumentNames;

// Step statuses.
enum SglStatus : int {
  kSglDone = 1,
  kSglConflict = 4,
  kSglFailed = -1,
  kSglNoTranslation = -4,
  kSglNoMemory = -5,
  kSglUnreadable = -6,
  kSglNotAnsi = -7,
  kSglNoProductNumber = -8,
  kSglNoHandle = -10,
  kSglOutputNumber = -11,
  kSglEmptyList = -100,
  kSglRefused = -101,
};

// The product's handle and the count of outputs it gave.
struct SglHandleBlock {
  uint32_t handle;
  uint32_t outputs;
};
static_assert(sizeof(SglHandleBlock) == 8, "SglHandleBlock layout");

// The job's identity as the product receives it (ANSI texts, each cut to
// its field with a NUL).
#pragma pack(push, 1)
struct SglJobInfo {
  uint32_t size;  // 800
  uint32_t time;  // seconds since 1970-01-01 UTC
  char clientAddress[16];
  char user[256];
  char computer[260];
  char document[260];
};
#pragma pack(pop)
static_assert(sizeof(SglJobInfo) == 800, "SglJobInfo layout");
static_assert(offsetof(SglJobInfo, clientAddress) == 8 && offsetof(SglJobInfo, user) == 24 &&
                  offsetof(SglJobInfo, computer) == 280 && offsetof(SglJobInfo, document) == 540,
              "SglJobInfo offsets");

// The copy loop's transfer block.
inline constexpr DWORD kSglTransferBlock = 32768;

// 0 when every announced output was marked and sent; a negative status
// otherwise (nothing is sent after the first failure). The capture file is
// the record's job copy; the caller deletes it.
int SglMarkedOutput(RenderPdev* pdev);

// Steps, open to tests.
// The wide text in the system code page, cut to `capacity` - 1 bytes on a
// character boundary and terminated; false when it cannot be converted.
bool SglAnsiField(const WCHAR* text, char* field, DWORD capacity);
// Fills the whole record from the job-information texts at `time`.
bool BuildSglJobInfo(const DocumentNames& names, uint32_t time, SglJobInfo* info);
// String 8308 of the render side's string library, read as a decimal number.
bool LoadSglProductNumber(uint16_t* number);

}  // namespace Rk
