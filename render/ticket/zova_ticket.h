// The print-instruction ticket that tells the device how to assemble a
// job's covers, inserted sheets and page exceptions: an XML text built from
// the "SpecialPagesSummary" record and the description's keywords, put in
// front of the job header.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "model/IDeviceModelMgr.h"
#include "shared/PagesSummaryRecord.h"

namespace Qvpf {

struct ZovaTicketData {
  IDeviceModelMgr* manager = nullptr;
  SPDisplayEntryList entries;
  uint32_t recordCount = 0;
  bool booklet = false;
  // code -> (syntax, value)
  std::map<uint16_t, std::pair<std::string, std::string>> paperType, paperColor, duplex, coverPrinting;
  // code -> option name
  std::map<uint16_t, std::string> paperSize, tray8Inserter, insertOption;
  // The maps above are filled (they depend on the description only).
  bool mapsBuilt = false;
};

struct ZovaTicketBuilder {
  ZovaTicketData data;
  std::string text;
  bool built = false;
};

struct ZovaTicketHolder {
  IDeviceModelMgr* manager = nullptr;
  ZovaTicketBuilder* builder = nullptr;
  // The code maps of the first ticket written, and the manager and
  // description (its serial: another description may come at the same
  // address) they were read from: the holder's later tickets of the same
  // description take them instead of reading every option's keywords again.
  ZovaTicketData maps;
  uint64_t mapsDescription = 0;
};

// Appends the ticket to `out` and returns true; false leaves `out` as it
// was. A byte count of 0 makes an empty ticket.
bool BuildSpecialPagesTicket(ZovaTicketHolder& holder, std::string& out, uint32_t byteCount, const uint8_t* bytes);
void DestroyZovaTicketBuilder(ZovaTicketHolder& holder);
void DestroyZovaTicketData(ZovaTicketData& data);

void BuildZovaValueMaps(ZovaTicketData& data);
bool WriteZovaTicket(ZovaTicketData& data, std::string& out);

// Element writers; texts are escaped for XML.
void WriteOpenElement(std::string& out, const std::string& name, const std::string& prefix);
void WriteOpenElementWithSyntax(std::string& out, const std::string& name, const std::string& syntax,
                                const std::string& prefix);
void WriteCloseElement(std::string& out, const std::string& name, const std::string& prefix);
void WriteValueElement(std::string& out, const std::string& name, const std::string& syntax, const std::string& text,
                       const std::string& prefix);

}  // namespace Qvpf
