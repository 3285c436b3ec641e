// Test hooks of our status-manager stand-in ("Wendlsrv.DLL"). The library
// registers itself with the module loader under that name; its state exists
// once per process and is cleared by Stand::ResetAll().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace Stand::StatusMgr {

// Makes sure "Wendlsrv.DLL" can be loaded (registration happens at load too).
void Install();

// Items per printer. Setting an item signals the notification events
// registered for it, as a change by another client does.
void SetItem(std::u16string_view printer, std::string_view item, std::string bytes);
std::optional<std::string> GetItem(std::u16string_view printer, std::string_view item);

// OpenManagerExW answers `result` (0: works again); with `noHandle` it
// answers 0 but gives no handle.
void FailOpenManager(LONG result, bool noHandle = false);
// UpdatePrinterStatusA of `item` ("" for every item) answers `result`
// without storing (0 lifts it).
void FailWrites(std::string_view item, LONG result);
// What a size query (no buffer, size 0) of GetPrinterStatusA answers: 0,
// -33 or -36.
void SetSizeQueryAnswer(LONG result);

struct Update {
  std::u16string printer;
  std::string item;
  std::string bytes;
  uint64_t tick = 0;  // platform clock at the call
  LONG result = 0;
};
// Every UpdatePrinterStatusA call, in order.
std::vector<Update> TakeUpdates();

struct OpenCall {
  std::u16string printer;
  std::u16string client;
  DWORD flags = 0;
};
std::vector<OpenCall> TakeOpens();

// Open managers and live notification registrations.
size_t OpenManagers();
size_t Registrations();

}  // namespace Stand::StatusMgr
