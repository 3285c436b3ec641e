// The monitor's GetPrinterDataFromPort and the maintenance requests it hands
// the value names "Refresh:" and "ToolBox..." to.
#pragma once

#include "statmon.h"

namespace Statmon {

BOOL GetPrinterDataFromPort(HANDLE hPort, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                            DWORD outSize, LPDWORD returned);
// Puts GetPrinterDataFromPort into the monitor's seams.
void InstallPrinterDataParts();

// The maintenance requests, each with the printer's name that follows the
// value name's prefix; they answer the 32-bit result code.
struct ToolBoxParts {
  LONG (*refresh)(LPCWSTR printer, PortRecord* port);
  LONG (*statusStart)(LPCWSTR printer, PortRecord* port, LONG preset, BOOL keepAlive);
  LONG (*statusRead)(LPCWSTR printer, PortRecord* port, LONG preset);
  LONG (*statusEnd)(LPCWSTR printer, PortRecord* port);
  LONG (*exchange)(LPCWSTR printer, PortRecord* port, BOOL withReply, LONG preset);
};
ToolBoxParts& GetToolBoxParts();
// Ends a ToolBox conversation left open for 120 s without a request: its
// kept channel is closed and `busy` cleared.
void ExpireToolBox(PortRecord* port);
// Fills the maintenance requests above.
void InstallToolBoxParts();

}  // namespace Statmon
