// The device-mode layout caches the plug-in keeps in printer data
// ("FeatureDataCache_Devmode" and "FeatureDataCache_PrinterData", trusted
// while "FeatureDataCache_ID" holds the description's identity), as the
// light device-mode access reads them at its start before it reads every
// feature's value from a record of this driver.
//
// Input: a 4-byte little-endian length, the device-mode cache, then the
// printer-data cache.
#include <cstdint>
#include <cstring>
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
std::vector<std::string> g_features;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_printer = QvFuzz::SamplePrinter();
  g_description = CDXDSingleton::GetInstance()->GetDescription(g_printer);
  if (!g_description) std::abort();
  std::vector<std::string> names;
  g_description->GetValues(nullptr, names, "*Feature:", false);
  g_features = names;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 65536) return -1;
  uint32_t first = 0;
  std::memcpy(&first, data, 4);
  data += 4;
  size -= 4;
  if (first > size) first = static_cast<uint32_t>(size);
  DWORD identity = g_description->GetHash();
  SetPrinterDataW(g_printer, const_cast<LPWSTR>(u"FeatureDataCache_ID"), REG_DWORD,
                  reinterpret_cast<BYTE*>(&identity), 4);
  SetPrinterDataW(g_printer, const_cast<LPWSTR>(u"FeatureDataCache_Devmode"), REG_BINARY, const_cast<BYTE*>(data),
                  first);
  SetPrinterDataW(g_printer, const_cast<LPWSTR>(u"FeatureDataCache_PrinterData"), REG_BINARY,
                  const_cast<BYTE*>(data + first), DWORD(size - first));

  CDevmodeHandler handler(g_printer, kModuleUserInterface);
  std::vector<BYTE> record(handler.GetSize());
  WriteFreshHeader(record.data(), DWORD(record.size()), false);
  DEVMODEW publicDevmode;
  std::memset(&publicDevmode, 0, sizeof publicDevmode);
  publicDevmode.dmSize = sizeof publicDevmode;
  CDMLiteAccess lite(g_printer, g_description, &publicDevmode, record.data(), nullptr);
  lite.Init();
  for (const std::string& feature : g_features) {
    std::string option;
    lite.GetValue(feature, option);
    std::vector<std::string> options;
    lite.GetOptionList(feature, options);
  }
  return 0;
}
