/*
 * Stores a job's numbered fields in one flat buffer and converts them to and from a portable byte
 * stream. JobInfo_Create allocates the buffer and JobInfo_Reset writes the directory from the
 * field table; from then on the accessors find type, limit and position of a field in its
 * directory entry. The setters for text end in JobInfo_SetField, which does the copying and sets
 * the flag that the getters and the serialiser go by. Side buffers are separate allocations that
 * the stream does not carry.
 */
#include "jobinfo/JobInfo.h"

#include <array>
#include <cstring>
#include <new>
#include <string>

namespace Qvpf {

namespace {

// Row n-1 must hold field n, because JobInfo_FieldSpec indexes by number. The sizes also fix the
// data offsets: changing one moves every later field and breaks the assertions below until the
// buffer constant follows.
constexpr std::array<JobInfoFieldSpec, kJobInfoFieldCount> kFields = {{
    {1, kJobInfoInt32, 4},       {2, kJobInfoString, 261},    {3, kJobInfoString, 257},
    {4, kJobInfoString, 258},    {5, kJobInfoString, 16},     {6, kJobInfoString, 41},
    {7, kJobInfoString, 261},    {8, kJobInfoInt16, 2},       {9, kJobInfoInt16, 2},
    {10, kJobInfoString, 129},   {11, kJobInfoString, 82},    {12, kJobInfoString, 64},
    {13, kJobInfoString, 64},    {14, kJobInfoString, 64},    {15, kJobInfoString, 64},
    {16, kJobInfoRecord, 536},   {17, kJobInfoString, 64},    {18, kJobInfoString, 64},
    {19, kJobInfoString, 64},    {20, kJobInfoString, 64},    {21, kJobInfoString, 129},
    {22, kJobInfoString, 25712}, {23, kJobInfoString, 32},    {24, kJobInfoString, 32},
    {25, kJobInfoString, 82},    {26, kJobInfoInt16, 2},      {27, kJobInfoString, 65},
    {28, kJobInfoString, 65},    {29, kJobInfoString, 65},    {30, kJobInfoString, 65},
    {31, kJobInfoString, 65},    {32, kJobInfoString, 261},   {33, kJobInfoString, 261},
}};

constexpr DWORD SumOfSizes() {
  DWORD sum = 0;
  for (const auto& f : kFields) sum += f.size;
  return sum;
}
// The sums behind the layout: 4 + 34 * 20 = 684 for the start of the data, and 684 + 29197 + 4 =
// 29885 for the whole buffer.
static_assert(SumOfSizes() == 29197);
static_assert(kJobInfoDataOffset + SumOfSizes() + 4 == kJobInfoBufferSize);
static_assert(kJobInfoDirectoryOffset + 34 * kJobInfoEntrySize == kJobInfoDataOffset);

// Written byte by byte, so the order is little-endian on every host and `p` needs no alignment;
// records in the stream follow text of odd lengths without padding.
void PutU32(BYTE* p, DWORD v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
  p[2] = BYTE(v >> 16);
  p[3] = BYTE(v >> 24);
}

DWORD GetU32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// The directory entry of a field, or null when the block or number is unusable.
const BYTE* Entry(const JobInfoBlock* block, int field) {
  // Field 0 has an entry in the buffer, yet it gets null here like 34 does, so setters refuse it
  // and getters see it as unset.
  if (!block || !block->buffer || field < 1 || field > kJobInfoFieldCount) return nullptr;
  return block->buffer + kJobInfoDirectoryOffset + kJobInfoEntrySize * DWORD(field);
}

BYTE* Entry(JobInfoBlock* block, int field) {
  return const_cast<BYTE*>(Entry(static_cast<const JobInfoBlock*>(block), field));
}

bool IsSet(const BYTE* entry) { return entry[16] != 0; }
DWORD TypeOf(const BYTE* entry) { return GetU32(entry + 4); }
DWORD MaxSizeOf(const BYTE* entry) { return GetU32(entry + 8); }

// The stored offset counts from the data area, not from the buffer: field 2 has offset 4 and lies
// at byte 688.
const BYTE* DataOf(const JobInfoBlock* block, const BYTE* entry) {
  return block->buffer + kJobInfoDataOffset + GetU32(entry + 12);
}

// Length of the stored text, bounded by the field; the field's size when no
// NUL is found (which JobInfo_SetField never lets happen).
DWORD StoredLength(const JobInfoBlock* block, const BYTE* entry) {
  const char* text = reinterpret_cast<const char*>(DataOf(block, entry));
  const DWORD max = MaxSizeOf(entry);
  const void* nul = std::memchr(text, 0, max);
  return nul ? DWORD(static_cast<const char*>(nul) - text) : max;
}

}  // namespace

const JobInfoFieldSpec* JobInfo_FieldSpec(int field) {
  if (field < 1 || field > kJobInfoFieldCount) return nullptr;
  return &kFields[size_t(field - 1)];
}

bool JobInfo_Create(JobInfoBlock* block) {
  if (!block) return false;
  // Pointers are overwritten, not freed, so a block already in use must go through JobInfo_Destroy
  // first.
  for (auto& side : block->side) side = {};
  block->buffer = new (std::nothrow) BYTE[kJobInfoBufferSize];
  block->totalSize = block->buffer ? kJobInfoBufferSize : 0;
  if (!block->buffer) return false;
  JobInfo_Reset(block);
  return true;
}

void JobInfo_Destroy(JobInfoBlock* block) {
  if (!block) return;
  delete[] block->buffer;
  // Cleared pointers make a second call harmless and turn later accessor calls into refusals.
  block->buffer = nullptr;
  block->totalSize = 0;
  for (auto& side : block->side) {
    delete[] side.data;
    side = {};
  }
}

void JobInfo_Reset(JobInfoBlock* block) {
  if (!block || !block->buffer) return;
  // Only the main buffer is wiped; side buffers keep their content.
  std::memset(block->buffer, 0, block->totalSize);
  PutU32(block->buffer, block->totalSize);
  // Running sum of the sizes: fields 1 to 4 start at 0, 4, 265 and 522.
  DWORD offset = 0;
  for (const auto& f : kFields) {
    BYTE* e = block->buffer + kJobInfoDirectoryOffset + kJobInfoEntrySize * DWORD(f.id);
    PutU32(e, DWORD(f.id));
    PutU32(e + 4, f.type);
    PutU32(e + 8, f.size);
    PutU32(e + 12, offset);
    e[16] = 0;
    offset += f.size;
  }

  const BYTE zeros[kJobAccountRecordSize] = {};
  // The setters work only from here on, since they read type and limit from the directory just
  // written.
  JobInfo_SetField(block, kJiAccountRecord, zeros, sizeof zeros);
  // The defaults go in first and stay if the system call fails or the converted name does not fit.
  // A shorter name leaves old bytes behind its NUL ("Bob" is followed by "ownUser"), which no
  // string getter reads.
  JobInfo_SetString(block, kJiUserName, "UnknownUser");
  JobInfo_SetString(block, kJiHostName, "UnknownHost");

  WCHAR user[257] = {};
  DWORD size = 257;
  if (GetUserNameW(user, &size)) JobInfo_SetStringW(block, kJiUserName, user);
  WCHAR host[16] = {};
  // Set again because GetUserNameW has stored its own count in `size`.
  size = 16;
  if (GetComputerNameW(host, &size)) JobInfo_SetStringW(block, kJiHostName, host);
}

bool JobInfo_SetField(JobInfoBlock* block, int field, const void* data, DWORD length) {
  BYTE* e = Entry(block, field);
  // Every test comes before the copy, so a refused call leaves the old value and flag as they
  // were.
  if (!e || !data || length > MaxSizeOf(e)) return false;
  // Zero bytes hold no NUL, so an empty string must be passed with length 1. For the other types a
  // short or zero length is accepted and still marks the field set.
  if (TypeOf(e) == kJobInfoString && !std::memchr(data, 0, length)) return false;
  std::memcpy(const_cast<BYTE*>(DataOf(block, e)), data, length);
  e[16] = 1;
  return true;
}

bool JobInfo_SetString(JobInfoBlock* block, int field, const char* text) {
  const BYTE* e = Entry(block, field);
  if (!e || !text || TypeOf(e) != kJobInfoString) return false;
  const size_t length = std::strlen(text) + 1;
  // Compared as size_t, before the cast to DWORD could cut off a huge length. The 16 bytes of the
  // host name hold 15 characters.
  if (length > MaxSizeOf(e)) return false;
  return JobInfo_SetField(block, field, text, DWORD(length));
}

bool JobInfo_SetStringW(JobInfoBlock* block, int field, const WCHAR* text) {
  const BYTE* e = Entry(block, field);
  if (!e || !text || TypeOf(e) != kJobInfoString) return false;
  // With -1 as length the count includes the NUL, so it compares directly with the field size.
  // Characters the code page lacks are replaced, not refused.
  const int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || DWORD(needed) > MaxSizeOf(e)) return false;
  std::string converted(size_t(needed), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, converted.data(), needed, nullptr, nullptr) != needed) return false;
  return JobInfo_SetField(block, field, converted.data(), DWORD(needed));
}

DWORD JobInfo_GetFieldSize(const JobInfoBlock* block, int field) {
  const BYTE* e = Entry(block, field);
  if (!e || !IsSet(e)) return 0;
  if (TypeOf(e) != kJobInfoString) return MaxSizeOf(e);
  // A set but empty string gives 1, which keeps 0 free to mean unset.
  return StoredLength(block, e) + 1;
}

const char* JobInfo_GetString(const JobInfoBlock* block, int field) {
  const BYTE* e = Entry(block, field);
  if (!e || !IsSet(e) || TypeOf(e) != kJobInfoString) return "";
  // A length equal to the field size means that no NUL was found, and a caller could then read
  // past the field.
  if (StoredLength(block, e) >= MaxSizeOf(e)) return "";
  return reinterpret_cast<const char*>(DataOf(block, e));
}

bool JobInfo_GetStringW(const JobInfoBlock* block, int field, WCHAR* buffer, DWORD capacityBytes) {
  if (!buffer) return false;
  const DWORD size = JobInfo_GetFieldSize(block, field);
  if (size == 0) {
    if (capacityBytes < sizeof(WCHAR)) return false;
    buffer[0] = 0;
    return true;
  }
  // Asks for one WCHAR per stored byte, NUL included: "abc" has size 4 and needs 8 bytes. A
  // multibyte character takes at least one byte, so the converted text cannot need more.
  if (capacityBytes / 2 < size) return false;
  // The conversion follows the current C locale. A set field that is not a string reads as "" here
  // and gives an empty text.
  const size_t n = mbstowcs(buffer, JobInfo_GetString(block, field), capacityBytes / sizeof(WCHAR));
  if (n == size_t(-1)) return false;
  // mbstowcs returns the full capacity when it had no room for the NUL.
  if (n >= capacityBytes / sizeof(WCHAR)) return false;
  buffer[n] = 0;
  return true;
}

bool JobInfo_GetInt16(const JobInfoBlock* block, int field, WORD* value) {
  if (!value) return false;
  *value = 0;
  const BYTE* e = Entry(block, field);
  if (!e || !IsSet(e) || TypeOf(e) != kJobInfoInt16) return false;
  const BYTE* p = DataOf(block, e);
  *value = WORD(p[0] | p[1] << 8);
  return true;
}

bool JobInfo_GetInt32(const JobInfoBlock* block, int field, DWORD* value) {
  if (!value) return false;
  *value = 0;
  const BYTE* e = Entry(block, field);
  // The type must match exactly; a 16-bit field is refused, not widened.
  if (!e || !IsSet(e) || TypeOf(e) != kJobInfoInt32) return false;
  const BYTE* p = DataOf(block, e);
  *value = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
  return true;
}

bool JobInfo_GetAccountRecord(const JobInfoBlock* block, BYTE* out) {
  const BYTE* e = Entry(block, kJiAccountRecord);
  if (!e || !out) return false;
  if (JobInfo_GetFieldSize(block, kJiAccountRecord) > kJobAccountRecordSize) return false;
  std::memcpy(out, DataOf(block, e), kJobAccountRecordSize);
  return true;
}

bool JobInfo_GetUserDetailW(const JobInfoBlock* block, int field, WCHAR* buffer, DWORD capacityBytes) {
  if (field < kJiUserDetailFirst || field > kJiUserDetailDocumentName) return false;
  const BYTE* flagsEntry = Entry(block, kJiUserDetailFlags);
  if (!flagsEntry || TypeOf(flagsEntry) != kJobInfoInt16) return false;
  const BYTE* p = DataOf(block, flagsEntry);
  // Read without testing the set flag: after a reset the bytes are zero, so an unset field 26
  // means that nothing is present.
  const WORD presence = WORD(p[0] | p[1] << 8);
  if (presence == 0) return false;
  // Field 27 is bit 0 and field 33 is bit 6, so a value of 0x41 announces just these two.
  const WORD bit = WORD(1u << (field - kJiUserDetailFirst));
  if (!(presence & bit)) return false;
  // Fields 32 and 33 skip the account test and depend on their bit alone.
  if (field < kJiUserDetailUserName) {
    BYTE record[kJobAccountRecordSize];
    if (!JobInfo_GetAccountRecord(block, record)) return false;
    if (GetU32(record + kAcctFlags) & kAcctFlagCredentialPrompt) return false;
  }
  // The result is dropped on purpose of the contract: with too small a buffer the answer is still
  // true and the buffer stays untouched.
  JobInfo_GetStringW(block, field, buffer, capacityBytes);
  return true;
}

DWORD JobInfo_SerializedSize(const JobInfoBlock* block) {
  DWORD total = kJobInfoSerialHeaderSize;
  for (int field = 1; field <= kJobInfoFieldCount; ++field) {
    const DWORD size = JobInfo_GetFieldSize(block, field);
    // With only the account record, user "Bob" and host "PC" set, this gives 16 + 548 + 16 + 15 =
    // 595.
    if (size) total += 12 + size;
  }
  return total;
}

DWORD JobInfo_Serialize(const JobInfoBlock* block, BYTE* out, DWORD capacity) {
  if (!block || !block->buffer || !out) return 0;
  const DWORD total = JobInfo_SerializedSize(block);
  // Tested before the first write. The loop below takes its sizes from the same
  // JobInfo_GetFieldSize, so it fills exactly `total` bytes.
  if (capacity < total) return 0;
  DWORD count = 0;
  BYTE* p = out + kJobInfoSerialHeaderSize;
  for (int field = 1; field <= kJobInfoFieldCount; ++field) {
    const DWORD size = JobInfo_GetFieldSize(block, field);
    if (!size) continue;
    const BYTE* e = Entry(block, field);
    PutU32(p, DWORD(field));
    PutU32(p + 4, TypeOf(e));
    PutU32(p + 8, size);
    // For a string, `size` ends at its NUL, so leftovers of an earlier, longer text stay out of
    // the stream.
    std::memcpy(p + 12, DataOf(block, e), size);
    p += 12 + size;
    ++count;
  }
  // The header is written last because the record count is known only after the loop.
  std::memcpy(out, "IJvQ", 4);
  PutU32(out + 4, kJobInfoSerialVersion);
  PutU32(out + 8, count);
  PutU32(out + 12, total - kJobInfoSerialHeaderSize);
  return total;
}

// The block is not reset first: fields without a record in the stream keep their values.
bool JobInfo_ReadSerialized(JobInfoBlock* block, const BYTE* data, DWORD size) {
  if (!block || !block->buffer || !data || size < kJobInfoSerialHeaderSize) return false;
  if (std::memcmp(data, "IJvQ", 4) != 0 || GetU32(data + 4) != kJobInfoSerialVersion) return false;
  const DWORD count = GetU32(data + 8);
  DWORD at = kJobInfoSerialHeaderSize;
  for (DWORD i = 0; i < count; ++i) {
    // `at` never exceeds `size`, so the subtraction cannot wrap, whereas `at + 12` or a sum with a
    // huge `length` could. The same holds for the length test below.
    if (size - at < 12) return false;
    const DWORD id = GetU32(data + at);
    const DWORD length = GetU32(data + at + 8);
    if (size - at - 12 < length) return false;
    // Compared unsigned before the cast, so a huge id cannot turn into a negative field number.
    // The type stored in the record is not consulted; the block's own directory decides.
    if (id <= DWORD(kJobInfoFieldCount)) JobInfo_SetField(block, int(id), data + at + 12, length);
    at += 12 + length;
  }
  return true;
}

bool JobInfo_SetSideBuffer(JobInfoBlock* block, int index, const void* data, DWORD size) {
  if (!block || index < 0 || index > 3 || (!data && size)) return false;
  // The copy is complete before the old buffer goes, so a failed allocation changes nothing and
  // `data` may even point into the buffer being replaced. Size 0 just empties the slot.
  BYTE* copy = nullptr;
  if (size) {
    copy = new (std::nothrow) BYTE[size];
    if (!copy) return false;
    std::memcpy(copy, data, size);
  }
  delete[] block->side[index].data;
  block->side[index] = {size, copy};
  return true;
}

}  // namespace Qvpf
