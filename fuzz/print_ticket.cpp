// Print tickets as the print-ticket service hands them to the user-interface
// plug-in's provider: the module loaded from the sample printer's driver
// folder by the host-based core, its helper published, then the input as a
// ticket converted into the core's default device mode and back, validated,
// and taken as the base of the printer's capabilities. A document that does
// not parse never reaches the provider, as the service parses it first.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_printer.h"
#include "stand/msxml.h"
#include "stand/printcore.h"
#include "stand/printcore_ticket.h"
#include "stand/spooler.h"
#include "windows.h"

namespace {

HANDLE g_printer = nullptr;
std::unique_ptr<Stand::PrintCore> g_core;
std::unique_ptr<Stand::TicketService> g_service;
std::vector<BYTE> g_devmode;
std::string g_capabilities;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::InstallBuiltPrinter(u"QV Sample", QV_SAMPLE_PRINTER_DIR);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  std::u16string name = u"QV Sample";
  if (!OpenPrinterW(name.data(), &g_printer, &defaults)) std::abort();
  std::string error;
  g_core = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", &error);
  if (!g_core) std::abort();
  g_core->SetPrinter(g_printer, nullptr, u"QV Sample");
  HRESULT hr = E_FAIL;
  DWORD loadError = 0;
  g_service = Stand::TicketService::Load(*g_core, g_printer, &hr, &loadError);
  if (!g_service || g_service->PublishHelper() != S_OK) std::abort();
  if (g_core->DefaultDevmode(&g_devmode) != S_OK) std::abort();
  // The printer's capabilities as the service first asks for them: the
  // document each input is completed into.
  g_capabilities = "<?xml version=\"1.0\"?>"
                   "<psf:PrintCapabilities xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/"
                   "printschemaframework\" version=\"1\"/>";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string ticket(reinterpret_cast<const char*>(data), size);
  if (IXMLDOMDocument2* parsed = Stand::ParseXmlDocument(ticket)) {
    parsed->Release();
  } else {
    return 0;
  }
  std::vector<BYTE> devmode = g_devmode;
  g_service->TicketToDevMode(ticket, devmode);
  std::string back = ticket;
  g_service->DevModeToTicket(devmode, back);
  g_service->Validate(ticket);
  std::string capabilities = g_capabilities;
  g_service->CompleteCapabilities(ticket, capabilities);
  Stand::TakeSetOptionsCalls();
  return 0;
}
