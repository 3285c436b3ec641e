// The exports of statmon.dll.
#include "netjobs.h"
#include "polling.h"
#include "portio.h"
#include "printerdata.h"
#include "rawchannel.h"
#include "replies.h"
#include "snmpclient.h"

#define STATMON_EXPORT extern "C" __attribute__((visibility("default")))

// Attach and detach are paired on the process reasons alone. Thread notifications have no work
// here, so they are switched off after the attach.
STATMON_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    Statmon::ModuleAttach();
    DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(module));
  } else if (reason == DLL_PROCESS_DETACH) {
    Statmon::ModuleDetach();
  }
  return TRUE;
}

// The parts are installed before the core's function of the same name runs, and its result goes
// back to the spooler unchanged.
STATMON_EXPORT LPMONITOR2 InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitorHandle) {
  Statmon::InstallPortParts();
  Statmon::InstallSnmpParts();
  Statmon::InstallReplyParts();
  Statmon::InstallPollingParts();
  Statmon::InstallNetworkJobParts();
  Statmon::InstallRawParts();
  Statmon::InstallPrinterDataParts();
  Statmon::InstallToolBoxParts();
  return Statmon::InitializePrintMonitor2(init, monitorHandle);
}
