// The "SpecialPagesSummary" record (covers, inserted sheets, page
// exceptions) as the special-pages ticket builder reads it from the job's
// settings: only a record of more than 4 bytes is parsed; every entry of
// the list is then read, and the record goes on to the print-instruction
// ticket the render side puts in front of the job header
// (BuildSpecialPagesTicket, over the render side's manager bound to the
// sample printer, whose description gives the ticket's values).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_device.h"
#include "fuzz_support.h"
#include "shared/PagesSummaryRecord.h"
#include "zova_ticket.h"

using namespace Qvpf;

namespace {
QvFuzz::SampleDevice* g_device = nullptr;
// One holder for the process, as a render side that writes many jobs' tickets
// keeps one: the description's code maps are read by the ticket made at
// set-up and taken by every input's.
Qvpf::ZovaTicketHolder* g_holder = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the files an input makes the driver read
  // or write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_device = QvFuzz::BindSampleDevice(kModuleRender);
  g_holder = new ZovaTicketHolder{&g_device->manager, nullptr};
  // A record of one front cover: a ticket is written, its maps kept.
  const uint8_t cover[40] = {0, 0, 0, 0, 1, 14, 1, 9, 0, 0, 1, 1};
  std::string ticket;
  BuildSpecialPagesTicket(*g_holder, ticket, sizeof cover, cover);
  DestroyZovaTicketBuilder(*g_holder);
  if (!g_holder->maps.mapsBuilt) std::abort();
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
  uint32_t sum = 0;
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
  QvFuzz::Use(sum);
  // The ticket only reads the settings: the device is the same for every
  // input.
  std::string ticket;
  BuildSpecialPagesTicket(*g_holder, ticket, uint32_t(size), data);
  DestroyZovaTicketBuilder(*g_holder);
  return 0;
}
