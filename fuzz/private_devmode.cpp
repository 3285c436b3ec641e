// The driver's private part of a device mode, from the two places outside
// bytes come from: as the print core hands the plug-in an application's or
// an earlier driver's record (after the core's own check that its size
// field lies inside the device mode) to convert and merge into this
// driver's record, and as the printer data store the default record that
// the next default is copied from. Each record that comes out, and the
// incoming one, is then read feature by feature by the plug-in's device
// model over the sample printer's description.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "description/DxdLoader.h"
#include "devmode/DevmodeHandler.h"
#include "devmode/PrivateDevmode.h"
#include "fuzz_printer.h"
#include "model/DeviceModel_PlugIn.h"
#include "storage/PrinterDriverSettings.h"

using namespace Qvpf;

namespace {

HANDLE g_printer = nullptr;
CDeviceDescription_PlugIn_bin* g_description = nullptr;

// One model over the description for the process, bound to each record in
// turn: building one lays out every store from the description, which costs
// far more than reading a record. Only the device-mode store reads the
// record (the others hold printer data and the user's values, the same for
// every input), so only its features are read, each straight from the bound
// record: its values are marked unread before each record, and nothing else
// of the model depends on the record.
std::unique_ptr<CDeviceModel_PlugIn> g_model;
std::vector<std::string> g_recordFeatures;
std::vector<BYTE> g_idle;
// Converts and merges every input: what it keeps (the layout, the printer's
// stored default) is the same for every input, as that default is put back
// after each.
std::unique_ptr<CDevmodeHandler> g_handler;
// The default record the printer stored before any input.
bool g_hadDefault = false;
std::vector<BYTE> g_storedDefault;

void ReadRecordFeatures(void* record) {
  g_model->AttachPrivateDevmode(record);
  g_model->GetSettings()->GetStore(kStoreDevmode)->InvalidateValues();
  for (const std::string& name : g_recordFeatures) {
    PCSTR option = nullptr;
    g_model->GetOption(name.c_str(), &option);
    BYTE data[1024];
    DWORD size = sizeof data;
    g_model->GetOptionData(name.c_str(), data, &size);
  }
  // Not left pointing into the input's buffers.
  g_model->AttachPrivateDevmode(g_idle.data());
}

DEVMODEW PublicDevmode() {
  DEVMODEW d;
  std::memset(&d, 0, sizeof d);
  d.dmSize = sizeof d;
  d.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES;
  d.dmPaperSize = DMPAPER_A4;
  d.dmOrientation = DMORIENT_PORTRAIT;
  d.dmCopies = 1;
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_printer = QvFuzz::SamplePrinter();
  g_description = CDXDSingleton::GetInstance()->GetDescription(g_printer);
  if (!g_description) std::abort();
  g_handler = std::make_unique<CDevmodeHandler>(g_printer, kModuleUserInterface);
  g_idle.assign(g_handler->GetSize(), 0);
  WriteFreshHeader(g_idle.data(), DWORD(g_idle.size()), false);
  g_model = std::make_unique<CDeviceModel_PlugIn>(g_description, g_idle.data(), g_printer);
  for (const auto& [name, feature] : g_model->GetSettings()->GetStore(kStoreDevmode)->GetFeatures())
    g_recordFeatures.push_back(name);
  if (g_recordFeatures.empty()) std::abort();
  DWORD type = 0, needed = 0;
  GetPrinterDataExW(g_printer, u"PrinterDriverData", u"Default OEM DevMode", &type, nullptr, 0, &needed);
  g_storedDefault.resize(needed);
  g_hadDefault = needed && GetPrinterDataExW(g_printer, u"PrinterDriverData", u"Default OEM DevMode", &type,
                                             g_storedDefault.data(), needed, &needed) == ERROR_SUCCESS;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxPrivateDevmodeSize) return -1;
  CDevmodeHandler& handler = *g_handler;
  const DWORD ours = DWORD(g_idle.size());

  // As the core hands it in: the part's size field lies inside what the
  // device mode holds.
  DWORD claimed = 0;
  if (size >= 12) std::memcpy(&claimed, data, 4);
  if (size >= 12 && claimed >= 12 && claimed <= size) {
    std::vector<BYTE> in(data, data + size);
    in.shrink_to_fit();
    for (bool merge : {false, true}) {
      std::vector<BYTE> out(ours);
      WriteFreshHeader(out.data(), ours, false);
      DEVMODEW publicIn = PublicDevmode(), publicOut = PublicDevmode();
      OEMDMPARAM params{};
      params.cbSize = sizeof params;
      params.hPrinter = g_printer;
      params.pPublicDMIn = &publicIn;
      params.pPublicDMOut = &publicOut;
      params.pOEMDMIn = in.data();
      params.pOEMDMOut = out.data();
      params.cbBufSize = ours;
      if (SUCCEEDED(merge ? handler.Merge(&params) : handler.Convert(&params))) ReadRecordFeatures(out.data());
    }
    ReadRecordFeatures(in.data());
  }

  // As printer data stores the default record, read by a handler that has
  // not read it yet.
  if (SetPrinterDataExW(g_printer, u"PrinterDriverData", u"Default OEM DevMode", REG_BINARY,
                        const_cast<BYTE*>(data), static_cast<DWORD>(size)) == ERROR_SUCCESS) {
    CDevmodeHandler fresh(g_printer, kModuleUserInterface);
    std::vector<BYTE> out(ours);
    DEVMODEW publicIn = PublicDevmode(), publicOut = PublicDevmode();
    OEMDMPARAM params{};
    params.cbSize = sizeof params;
    params.hPrinter = g_printer;
    params.pPublicDMIn = &publicIn;
    params.pPublicDMOut = &publicOut;
    params.pOEMDMOut = out.data();
    params.cbBufSize = ours;
    if (SUCCEEDED(fresh.CopyStoredDefault(&params, false))) ReadRecordFeatures(out.data());
  }
  // The next input's conversion finds the printer's own default again, not
  // this one's.
  if (g_hadDefault)
    SetPrinterDataExW(g_printer, u"PrinterDriverData", u"Default OEM DevMode", REG_BINARY, g_storedDefault.data(),
                      DWORD(g_storedDefault.size()));
  else
    DeletePrinterDataExW(g_printer, u"PrinterDriverData", u"Default OEM DevMode");
  return 0;
}
