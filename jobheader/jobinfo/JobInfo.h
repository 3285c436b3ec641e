// The job-information block: the per-job record of 33 numbered fields that
// the document-event handler of uikit fills and serialises, and that rendkit
// reads back for the job header. One fixed directory and data area in a
// single buffer; every accessor addresses a field by its number (1..33; 0 is
// accepted and always unset). Compiled into both plug-ins.
//
// Buffer layout (little-endian): int32 total size; 34 directory entries of
// 20 bytes at 4 + 20*n {id, type, maximum size, data offset, set flag, 3
// zero bytes} (entry 0 never set); the data area at 684; four spare bytes at
// the end.
#pragma once

#include <cstddef>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

// Field types.
enum : DWORD {
  kJobInfoInt16 = 1,
  kJobInfoInt32 = 2,
  kJobInfoRecord = 3,
  kJobInfoString = 4,  // NUL-terminated, ANSI code page; the size counts the NUL
};

constexpr int kJobInfoFieldCount = 33;
constexpr DWORD kJobInfoDirectoryOffset = 4;
constexpr DWORD kJobInfoEntrySize = 20;
constexpr DWORD kJobInfoDataOffset = 684;  // 4 + 34 entries of 20 bytes
constexpr DWORD kJobInfoBufferSize = 29885;
constexpr DWORD kJobAccountRecordSize = 536;
constexpr DWORD kJobInfoSerialHeaderSize = 16;
constexpr DWORD kJobInfoSerialVersion = 2;

// Field numbers the header and the document-event handler name.
enum JobInfoField : int {
  kJiJobId = 1,
  kJiDocumentName = 2,
  kJiUserName = 3,
  kJiPrinterName = 4,
  kJiHostName = 5,
  kJiLocalAddress = 6,
  kJiPortName = 7,
  kJiPagesPerSheet = 8,
  kJiMonitorId = 10,
  kJiStorageDestination = 11,
  kJiOwnerName = 12,
  kJiOwnerPassword = 13,
  kJiOwnerString = 14,
  kJiOwnerQjclText = 15,
  kJiAccountRecord = 16,
  kJiJobType = 17,
  kJiSecureUserId = 18,
  kJiSecurePasscode = 19,
  kJiNotifyAddress = 21,
  kJiFaxData = 22,
  kJiMonitorValue1 = 23,
  kJiMonitorValue2 = 24,
  kJiOutputMethod = 25,
  kJiUserDetailFlags = 26,
  kJiUserDetailFirst = 27,
  kJiUserDetailUserName = 32,
  kJiUserDetailDocumentName = 33,
};

// JobAccountRecord (field 16): offsets of its parts. Text entries are UTF-16
// arrays, NUL-terminated when shorter than the array.
enum : DWORD {
  kAcctFlags = 0,  // bit 0 owner by name, bit 1 pop-up values, bit 31 credential prompt
  kAcctOwnerName = 4,
  kAcctAccountId = 70,
  kAcctOwnerPassword = 136,
  kAcctBillingId = 170,
  kAcctBillingPassword = 236,
  kAcctPopupOwnerName = 270,
  kAcctPopupAccountId = 336,
  kAcctPopupOwnerPassword = 402,
  kAcctPopupBillingId = 436,
  kAcctPopupBillingPassword = 502,
};
constexpr DWORD kAcctFlagPopup = 0x2;
constexpr DWORD kAcctFlagCredentialPrompt = 0x80000000u;

struct JobInfoSideBuffer {
  DWORD size = 0;
  BYTE* data = nullptr;  // owned, freed with the block
};

struct JobInfoBlock {
  IDeviceModelMgr* owner = nullptr;  // set by the object that holds the block
  BYTE* buffer = nullptr;
  DWORD totalSize = 0;
  JobInfoSideBuffer side[4];
};

// One row of the compiled-in field table.
struct JobInfoFieldSpec {
  int id;
  DWORD type;
  DWORD size;
};
// Rows 1..33 in field order; null for another number.
const JobInfoFieldSpec* JobInfo_FieldSpec(int field);

// Allocates the buffer and resets it; false (and no buffer) when the
// allocation fails. Side buffers start empty.
bool JobInfo_Create(JobInfoBlock* block);
void JobInfo_Destroy(JobInfoBlock* block);
// Clears everything, rebuilds the directory, sets field 16 to 536 zero
// bytes, field 3 to the thread's user and field 5 to the computer name
// ("UnknownUser", "UnknownHost" where the system gives none that fits).
void JobInfo_Reset(JobInfoBlock* block);

// Copies `length` bytes to the start of the field and marks it set; later
// bytes keep their content. False for a null pointer, an unknown field, a
// length above the field's size, and string bytes without a NUL (a string
// field must stay readable as a string).
bool JobInfo_SetField(JobInfoBlock* block, int field, const void* data, DWORD length);
// A string field only; false when the text with its NUL does not fit.
bool JobInfo_SetString(JobInfoBlock* block, int field, const char* text);
// Converted to the ANSI code page first; false when nothing was stored.
bool JobInfo_SetStringW(JobInfoBlock* block, int field, const WCHAR* text);

// 0 when unset; the declared size for types 1-3; length + 1 for strings.
DWORD JobInfo_GetFieldSize(const JobInfoBlock* block, int field);
// The text of a set string field, else "". Valid until the block changes.
const char* JobInfo_GetString(const JobInfoBlock* block, int field);
// Converts the text (C run-time multibyte conversion, ANSI code page) into
// `buffer`; true when `capacityBytes` is at least twice the field size and
// the conversion succeeds. An unset field gives an empty text and true.
bool JobInfo_GetStringW(const JobInfoBlock* block, int field, WCHAR* buffer, DWORD capacityBytes);
// The value of a set 16-bit field; false (and 0) when unset or of another type.
bool JobInfo_GetInt16(const JobInfoBlock* block, int field, WORD* value);
// The same for a 32-bit field.
bool JobInfo_GetInt32(const JobInfoBlock* block, int field, DWORD* value);
// Copies the 536-byte account record.
bool JobInfo_GetAccountRecord(const JobInfoBlock* block, BYTE* out);
// Fields 27..33, present by their bit in field 26 (27..31 only while bit 31
// of the account flags is clear); a present field is copied as
// JobInfo_GetStringW does. The answer is the presence.
bool JobInfo_GetUserDetailW(const JobInfoBlock* block, int field, WCHAR* buffer, DWORD capacityBytes);

// Size of the serialised form: 16 + (12 + size) per set field.
DWORD JobInfo_SerializedSize(const JobInfoBlock* block);
// Writes the serialised form and answers its size; 0 and nothing written
// when `capacity` is smaller.
DWORD JobInfo_Serialize(const JobInfoBlock* block, BYTE* out, DWORD capacity);
// Applies each record of a serialised form with JobInfo_SetField. False
// (nothing applied) for a wrong magic or version or a header that does not
// fit; false after the records before it when a record runs past `size`.
// Records the block refuses are skipped.
bool JobInfo_ReadSerialized(JobInfoBlock* block, const BYTE* data, DWORD size);

// Replaces side buffer `index` (0..3) with a copy of the bytes.
bool JobInfo_SetSideBuffer(JobInfoBlock* block, int index, const void* data, DWORD size);

// Owns a block for one scope.
class CJobInfo {
 public:
  CJobInfo() { JobInfo_Create(&block_); }
  ~CJobInfo() { JobInfo_Destroy(&block_); }
  CJobInfo(const CJobInfo&) = delete;
  CJobInfo& operator=(const CJobInfo&) = delete;
  JobInfoBlock* get() { return &block_; }
  const JobInfoBlock* get() const { return &block_; }
  bool valid() const { return block_.buffer != nullptr; }

 private:
  JobInfoBlock block_;
};

}  // namespace Qvpf
