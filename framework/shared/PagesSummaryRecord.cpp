/*
 * Decodes a byte stream of cover, insert and exception records into a list of entries closed by an
 * end entry. The parser skips four bytes, then for each record checks the kind, the room left and
 * the stated length before it copies the fields, and moves on by that length. A malformed stream
 * goes through Fail, so the caller gets either the whole list or none of it.
 */
#include "shared/PagesSummaryRecord.h"

#include <cstring>

namespace Qvpf {
namespace {

// Low byte first: the bytes 09 01 give 0x0109.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Fail(SPDisplayEntryList& list) {
  list.entries.clear();
  list.cursor = 0;
  return 0;
}

}  // namespace

void InitSPDisplayEntryList(SPDisplayEntryList& list) {
  list.entries.clear();
  list.cursor = 0;
  list.counter1 = 0;
  list.counter2 = 0;
}

uint32_t ParseSpecialPagesSummary(SPDisplayEntryList& list, const uint8_t* bytes, size_t count) {
  list.entries.clear();
  list.cursor = 0;
  if (!bytes) return 0;
  size_t offset = 4;
  uint32_t records = 0;
  for (;;) {
    if (offset >= count) return Fail(list);
    const uint8_t* r = bytes + offset;
    SPDisplayEntry e;
    // Clears the whole union, so bytes outside the member filled in below are zero.
    std::memset(&e, 0, sizeof e);
    uint32_t size;
    switch (r[0]) {
      case kSPEnd:
        e.kind = kSPEnd;
        list.entries.push_back(e);
        list.cursor = 0;
        return records;
      case kSPFrontCover:
      case kSPBackCover:
        size = kSPCoverRecordSize;
        break;
      case kSPInsert:
        size = kSPInsertRecordSize;
        break;
      case kSPException:
        size = kSPExceptionRecordSize;
        break;
      default:
        return Fail(list);
    }
    // Has to come before the length byte and the fields are read, or a record cut short would be
    // read past its end.
    if (offset + size > count) return Fail(list);
    // A length below the kind's size is never written; taking it would
    // overlap records or, at 0, never move on.
    uint32_t length = r[1];
    if (length < size) return Fail(list);
    switch (r[0]) {
      case kSPFrontCover:
      case kSPBackCover:
        e.cover = {r[0], r[2], r[7], U16(r + 3), U16(r + 10), U16(r + 12), r[6], r[5], r[8], r[9]};
        break;
      case kSPInsert:
        e.insert = {r[0], r[2], U16(r + 3), U16(r + 13), U16(r + 15), r[6], r[5], r[7], r[8], U16(r + 11),
                    U16(r + 9)};
        break;
      default:
        e.exception = {r[0],  U16(r + 2), U16(r + 12), U16(r + 14), r[5], r[4], kSPNoInserter, r[6], r[7],
                       U16(r + 8), U16(r + 10)};
        break;
    }
    list.entries.push_back(e);
    offset += length;
    // An offset equal to count passes here and fails at the top of the next round, because no
    // terminator follows.
    if (offset > count) return Fail(list);
    ++records;
  }
}

}  // namespace Qvpf
