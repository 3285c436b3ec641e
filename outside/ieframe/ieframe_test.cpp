// "ieframe.dll" as the start-of-document prompts load it.
#include <gtest/gtest.h>

#include "ieframe.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace {

using IeFrameTest = Stand::MachineTest;
using QueryFn = HRESULT(WINAPI*)(BOOL*);

// What the driver learns: protected, not protected, or no answer at all.
enum class Seen { Protected, NotProtected, NoModule, NoExport };

// Loads, asks and frees anew each time, so a switch set between two calls shows in the next. A
// failing result from the export would also read as NoExport.
Seen Ask() {
  HMODULE module = LoadLibraryExW(u"ieframe.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return Seen::NoModule;
  auto query = reinterpret_cast<QueryFn>(GetProcAddress(module, "IEIsProtectedModeProcess"));
  Seen seen = Seen::NoExport;
  BOOL isProtected = FALSE;
  if (query && SUCCEEDED(query(&isProtected))) seen = isProtected ? Seen::Protected : Seen::NotProtected;
  FreeLibrary(module);
  return seen;
}

TEST_F(IeFrameTest, TheExportAnswersAsScriptedAndTheSwitchesTakeModuleAndExportAway) {
  EXPECT_EQ(LOAD_WITH_ALTERED_SEARCH_PATH, 8);
  EXPECT_EQ(Ask(), Seen::NotProtected);
  Outside::IeFrame::SetProtectedMode(true);
  EXPECT_EQ(Ask(), Seen::Protected);
  EXPECT_EQ(Outside::IeFrame::Calls(), 2);
  Outside::IeFrame::SetExportMissing(true);
  EXPECT_EQ(Ask(), Seen::NoExport);
  // FreeLibrary has run since the failed lookup, so this also relies on it leaving the last error
  // alone.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  // The export is still hidden, but loading fails first and decides the answer.
  Outside::IeFrame::SetModuleMissing(true);
  EXPECT_EQ(Ask(), Seen::NoModule);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  // Clears the protected flag along with both switches, hence NotProtected below.
  Stand::ResetAll();
  EXPECT_EQ(Ask(), Seen::NotProtected) << "back after the reset";
}

}  // namespace
