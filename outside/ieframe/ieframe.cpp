/*
 * Registers a pseudo-module with the loader during static initialisation; its one export answers
 * from an atomic flag that tests set and counts its calls, while taking away the module or the
 * export is left to the loader's own switches.
 */
#include "ieframe.h"

#include <atomic>

#include "stand/machine.h"
#include "stand/modules.h"

namespace {

std::atomic<bool> g_protected{false};
std::atomic<int> g_calls{0};

const bool g_ieframeRegistered = [] {
  Stand::RegisterPseudoModule(u"ieframe.dll",
                              {{"IEIsProtectedModeProcess", Stand::ExportOf(&IEIsProtectedModeProcess), 0}});
  // The loader's own switches (missing module, hidden export) are cleared
  // by the reset as well.
  Stand::RegisterReset("outside ieframe", [] {
    g_protected = false;
    g_calls = 0;
  });
  return true;
}();

}  // namespace

extern "C" HRESULT IEIsProtectedModeProcess(BOOL* pbResult) {
  // Counted before the pointer check, so a call with null counts too.
  ++g_calls;
  if (!pbResult) return E_POINTER;
  *pbResult = g_protected ? TRUE : FALSE;
  return S_OK;
}

namespace Outside::IeFrame {

void SetProtectedMode(bool isProtected) { g_protected = isProtected; }
void SetModuleMissing(bool missing) { Stand::SetModuleLoadFails(u"ieframe", missing); }
void SetExportMissing(bool missing) { Stand::SetExportHidden(u"ieframe", "IEIsProtectedModeProcess", missing); }
int Calls() { return g_calls; }

}  // namespace Outside::IeFrame
