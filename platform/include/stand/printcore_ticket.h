// The print-ticket service as it meets a driver's print-ticket provider: the
// module the driver's ".ini" names under "[OEMFiles]" "OEMConfigFile1",
// loaded from the driver directory; the class object of the provider class,
// an instance asked for IPrintOemPrintTicketProvider; then versions,
// binding, the core's helper, and the conversions over documents parsed
// from text as if the core had made them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stand/msxml.h"
#include "stand/printcore.h"

namespace Stand {

class TicketService {
 public:
  // Null on failure with *hr (the factory's answer, E_NOINTERFACE under the
  // PostScript core) and *error (2 no ".ini" entry, 126 no module, 127 no
  // export); the module is freed again.
  static std::unique_ptr<TicketService> Load(PrintCore& core, HANDLE printer, HRESULT* hr, DWORD* error);
  ~TicketService();
  TicketService(const TicketService&) = delete;
  TicketService& operator=(const TicketService&) = delete;

  IPrintOemPrintTicketProvider* Provider() const { return provider_; }

  // The provider's versions, copied; the array is freed with CoTaskMemFree.
  HRESULT SupportedVersions(std::vector<INT>* versions);
  // The namespaces, copied; strings and array are freed with CoTaskMemFree.
  HRESULT Bind(INT version, std::vector<std::u16string>* namespaces, INT* count, DWORD* flags = nullptr);
  // The core's helper (IPrintCoreHelperUni or IPrintCoreHelperPS).
  HRESULT PublishHelper();

  // Each parses `text`, runs the call and puts the document's text back.
  HRESULT DevModeToTicket(std::vector<BYTE>& devmode, std::string& ticket);
  HRESULT TicketToDevMode(const std::string& ticket, std::vector<BYTE>& devmode);
  HRESULT CompleteCapabilities(const std::string& ticket, std::string& capabilities);
  HRESULT Validate(const std::string& ticket);

 private:
  TicketService(PrintCore& core, HANDLE printer, HMODULE module);
  void Unload();
  PrintCore& core_;
  HANDLE printer_;
  HMODULE module_;
  IPrintOemPrintTicketProvider* provider_ = nullptr;
};

}  // namespace Stand
