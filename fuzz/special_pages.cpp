// The "SpecialPagesSummary" record (covers, inserted sheets, page
// exceptions) as the special-pages ticket builder reads it from the job's
// settings: only a record of more than 4 bytes is parsed; every entry of
// the list is then read as the ticket writer does.
#include <cstdint>

#include "shared/PagesSummaryRecord.h"

using namespace Qvpf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size <= 4 || size > kSPRecordBufferSize) return -1;
  SPDisplayEntryList list;
  InitSPDisplayEntryList(list);
  const uint32_t count = ParseSpecialPagesSummary(list, data, size);
  volatile uint32_t sum = 0;
  for (uint32_t i = 0; i < count && i < list.entries.size(); ++i) {
    const SPDisplayEntry& e = list.entries[i];
    switch (e.kind) {
      case kSPFrontCover:
      case kSPBackCover: sum += e.cover.paperSize + e.cover.customLength + e.cover.customWidth; break;
      case kSPInsert: sum += e.insert.page + e.insert.quantity; break;
      case kSPException: sum += e.exception.firstPage + e.exception.lastPage; break;
      default: break;
    }
  }
  return 0;
}
