// The "SpecialPagesSummary" record read back into entries: one per cover,
// inserted sheets or page exception, ended by an entry of kind 0. Compiled
// into both plug-ins, so the user interface and the render side read the
// record the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Qvpf {

enum SPKind : uint8_t { kSPEnd = 0, kSPFrontCover = 1, kSPBackCover = 2, kSPInsert = 3, kSPException = 4 };

// Record sizes in the stored form.
constexpr uint32_t kSPCoverRecordSize = 14;
constexpr uint32_t kSPInsertRecordSize = 17;
constexpr uint32_t kSPExceptionRecordSize = 16;
constexpr uint32_t kSPRecordBufferSize = 8283;
// Tray-8 inserter code of an exception entry: none.
constexpr uint16_t kSPNoInserter = 256;

struct SPCoverEntry {
  uint8_t kind;
  uint8_t coverOption;
  uint8_t printingOption;
  uint16_t paperSize;
  uint16_t customLength;
  uint16_t customWidth;
  uint8_t paperType;
  uint8_t paperColor;
  uint16_t tray8Inserter;
  uint8_t units;
};

struct SPInsertEntry {
  uint8_t kind;
  uint8_t insertOption;
  uint16_t paperSize;
  uint16_t customLength;
  uint16_t customWidth;
  uint8_t paperType;
  uint8_t paperColor;
  uint16_t tray8Inserter;
  uint8_t units;
  uint16_t page;
  uint16_t quantity;
};

struct SPExceptionEntry {
  uint8_t kind;
  uint16_t paperSize;
  uint16_t customLength;
  uint16_t customWidth;
  uint8_t paperType;
  uint8_t paperColor;
  uint16_t tray8Inserter;  // always 256
  uint8_t duplex;
  uint8_t units;
  uint16_t firstPage;
  uint16_t lastPage;
};

union SPDisplayEntry {
  uint8_t kind;
  SPCoverEntry cover;
  SPInsertEntry insert;
  SPExceptionEntry exception;
};

struct SPDisplayEntryList {
  std::vector<SPDisplayEntry> entries;
  size_t cursor = 0;
  uint32_t counter1 = 0, counter2 = 0;
};

void InitSPDisplayEntryList(SPDisplayEntryList& list);

// Number of records (the terminator not counted), the list refilled; 0 with
// an empty list when a record is cut short, of an unknown kind, claims a
// length below its kind's size or beyond the bytes, or the terminator is
// missing.
uint32_t ParseSpecialPagesSummary(SPDisplayEntryList& list, const uint8_t* bytes, size_t count);

}  // namespace Qvpf
