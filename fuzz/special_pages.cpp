// The "SpecialPagesSummary" record (covers, inserted sheets, page
// exceptions) as the special-pages ticket builder reads it from the job's
// settings: only a record of more than 4 bytes is parsed; every entry of
// the list is then read, and the record goes on to the print-instruction
// ticket the render side puts in front of the job header
// (BuildSpecialPagesTicket, over the render side's manager bound to the
// sample printer, whose description gives the ticket's values).
#include <cstdint>
#include <string>

#include "fuzz_device.h"
#include "shared/PagesSummaryRecord.h"
#include "zova_ticket.h"

using namespace Qvpf;

namespace {
QvFuzz::SampleDevice* g_device = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::UseMachineFolder();
  g_device = QvFuzz::BindSampleDevice(kModuleRender);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An input is one call into the driver, whose entries check the
  // description against its files once a call.
  Qvpf::CDescriptionCheckScope checkOnce;
  QvFuzz::DropCoreRecords drop;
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
  // The ticket only reads the settings: the device is the same for every
  // input.
  ZovaTicketHolder holder{&g_device->manager, nullptr};
  std::string ticket;
  BuildSpecialPagesTicket(holder, ticket, uint32_t(size), data);
  DestroyZovaTicketBuilder(holder);
  return 0;
}
