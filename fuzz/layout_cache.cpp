// The device-mode layout caches the plug-in keeps in printer data
// ("FeatureDataCache_Devmode" and "FeatureDataCache_PrinterData", trusted
// while "FeatureDataCache_ID" holds the description's identity), as the
// light device-mode access reads them at its start, then the value of every
// feature the caches lay out (and of one they may leave out) from a fresh
// record of this driver. The record's size and fresh bytes are made once.
//
// Input: a 4-byte little-endian length, the device-mode cache, then the
// printer-data cache.
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "description/DxdLoader.h"
#include "devmode/DMLiteAccess.h"
#include "devmode/DevmodeHandler.h"
#include "devmode/PrivateDevmode.h"
#include "fuzz_printer.h"

using namespace Qvpf;

namespace {
HANDLE g_printer = nullptr;
CDeviceDescription_PlugIn_bin* g_description = nullptr;
std::string g_firstFeature;
std::vector<BYTE> g_freshRecord;
std::vector<BYTE> g_record;
// The two caches as printer data holds them (what the last input wrote);
// unset before the first input.
bool g_stored = false;
std::string g_storedDevmode, g_storedPrinterData;

// Writes the cache unless printer data holds these bytes already: most
// inputs differ from the one before in one of the two caches. Each write
// is a commit of the registry's database.
void PutCache(const char16_t* name, std::string& stored, const uint8_t* data, size_t size) {
  if (g_stored && stored.size() == size && std::memcmp(stored.data(), data, size) == 0) return;
  SetPrinterDataW(g_printer, const_cast<LPWSTR>(name), REG_BINARY, const_cast<BYTE*>(data), DWORD(size));
  stored.assign(reinterpret_cast<const char*>(data), size);
}

// The layouts as feature, offset and width: those of the description (the
// installed printer's own) are read once, at the start.
using Layouts = std::vector<std::tuple<std::string, DWORD, DWORD>>;
Layouts g_ownLayouts;

Layouts LayoutsOf(const CDMLiteAccess& lite) {
  Layouts out;
  for (const auto* layout : {&lite.GetDevmodeLayout(), &lite.GetPrinterDataLayout()})
    for (const CDMLiteAccess::LayoutEntry& entry : *layout) out.emplace_back(entry.feature, entry.offset, entry.width);
  return out;
}

void ReadFeature(CDMLiteAccess& lite, const std::string& feature) {
  std::string option;
  lite.GetValue(feature, option);
  std::vector<std::string> options;
  lite.GetOptionList(feature, options);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the registry (printer data and the
  // per-user key are rows of its database) and the files an input makes
  // the driver write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_printer = QvFuzz::SamplePrinter();
  g_description = CDXDSingleton::GetInstance()->GetDescription(g_printer);
  if (!g_description) std::abort();
  std::vector<std::string> names;
  g_description->GetValues(nullptr, names, "*Feature:", false);
  if (names.empty()) std::abort();
  g_firstFeature = names.front();
  CDevmodeHandler handler(g_printer, kModuleUserInterface);
  g_freshRecord.assign(handler.GetSize(), 0);
  WriteFreshHeader(g_freshRecord.data(), DWORD(g_freshRecord.size()), false);
  g_record = g_freshRecord;
  DEVMODEW publicDevmode;
  std::memset(&publicDevmode, 0, sizeof publicDevmode);
  publicDevmode.dmSize = sizeof publicDevmode;
  CDMLiteAccess lite(g_printer, g_description, &publicDevmode, g_record.data(), nullptr);
  if (!lite.Init()) std::abort();
  g_ownLayouts = LayoutsOf(lite);
  // The caches are trusted under the description's identity, which no input
  // changes (the access only reads printer data): written once.
  DWORD identity = g_description->GetHash();
  if (SetPrinterDataW(g_printer, const_cast<LPWSTR>(u"FeatureDataCache_ID"), REG_DWORD,
                      reinterpret_cast<BYTE*>(&identity), 4) != ERROR_SUCCESS)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 65536) return -1;
  uint32_t first = 0;
  std::memcpy(&first, data, 4);
  data += 4;
  size -= 4;
  if (first > size) first = static_cast<uint32_t>(size);
  PutCache(u"FeatureDataCache_Devmode", g_storedDevmode, data, first);
  PutCache(u"FeatureDataCache_PrinterData", g_storedPrinterData, data + first, size - first);
  g_stored = true;

  g_record = g_freshRecord;
  DEVMODEW publicDevmode;
  std::memset(&publicDevmode, 0, sizeof publicDevmode);
  publicDevmode.dmSize = sizeof publicDevmode;
  CDMLiteAccess lite(g_printer, g_description, &publicDevmode, g_record.data(), nullptr);
  lite.Init();
  // The features the caches lay out, where they differ from the
  // description's own layout (a cache that is refused leaves that one, whose
  // values read the same for every input).
  const Layouts layouts = LayoutsOf(lite);
  if (layouts != g_ownLayouts)
    for (const auto& [feature, offset, width] : layouts) ReadFeature(lite, feature);
  ReadFeature(lite, g_firstFeature);
  return 0;
}
