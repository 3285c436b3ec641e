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

using namespace Qvpf;

namespace {

HANDLE g_printer = nullptr;
CDeviceDescription_PlugIn_bin* g_description = nullptr;

void ReadEveryFeature(void* record) {
  std::unique_ptr<CDeviceModel_PlugIn> model;
  try {
    model = std::make_unique<CDeviceModel_PlugIn>(g_description, record, g_printer);
  } catch (const std::exception&) {
    return;
  }
  PCSTR* names = nullptr;
  DWORD count = 0;
  if (FAILED(model->EnumFeatures(&names, &count)) || !names) return;
  for (DWORD i = 0; i < count; ++i) {
    PCSTR option = nullptr;
    model->GetOption(names[i], &option);
    BYTE data[1024];
    DWORD size = sizeof data;
    model->GetOptionData(names[i], data, &size);
  }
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxPrivateDevmodeSize) return -1;
  CDevmodeHandler handler(g_printer, kModuleUserInterface);
  const DWORD ours = handler.GetSize();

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
      if (SUCCEEDED(merge ? handler.Merge(&params) : handler.Convert(&params))) ReadEveryFeature(out.data());
    }
    ReadEveryFeature(in.data());
  }

  // As printer data stores the default record.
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
    if (SUCCEEDED(fresh.CopyStoredDefault(&params, false))) ReadEveryFeature(out.data());
  }
  return 0;
}
