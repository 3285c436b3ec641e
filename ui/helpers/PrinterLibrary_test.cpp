/*
 * Runs LoadPrinterDll and the trace log against a simulated machine with its own files, clock and
 * modules. The fixture fixes the time, the plug-in path and the log name, and a test then places a
 * library file where it wants one. Results are read back from three sides: the returned values,
 * the text of the log, and the ".calls" file that shows which library entry points ran. Most tests
 * set a trace threshold first, because without one a failed load leaves no text to check.
 */
#include <gtest/gtest.h>

#include <string>

#include "PrinterLibrary.h"
#include "Trace.h"
#include "stand/clock.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/paths.h"
#include "stand/testing.h"

namespace Qvps {
namespace {

std::string Host(const std::u16string& windowsPath) {
  std::string host;
  DWORD error = 0;
  EXPECT_TRUE(Stand::ToHostPath(windowsPath, &host, &error));
  return host;
}

// This program's string 2 names the library "QVPRN" (helpers_test.rc).
class PrinterLibraryTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::SetClockMode(Stand::ClockMode::Manual);
    // With a zero bias local time equals the wall time set next, so the stamps in the expected log
    // text are fixed.
    Stand::SetTimeZoneBias(0);
    Stand::SetWallTime(134170743670000000ull);  // 2026/03/04 05:06:07
    // Sets the default library folder to C:\Drivers\QV, which the tests below rely on when they
    // place a file there.
    Stand::SetModuleFileName(nullptr, u"C:\\Drivers\\QV\\QVUIKIT.DLL");
    WCHAR temp[MAX_PATH] = {};
    DWORD n = GetTempPathW(MAX_PATH, temp);
    // The returned length leaves out the terminator, and the path ends in a backslash, so the
    // log's file name can be appended directly.
    tempFolder_ = std::u16string(temp, n);
    SetTraceLogName(u"qvtrace");
  }
  // Copies a built module under a new name into a simulated folder; nothing is loaded until
  // LoadPrinterDll runs.
  void Place(const std::u16string& folder, const std::string& name, const char* module) {
    Stand::WriteFile(Host(folder) + "/" + name, Stand::ReadFile(module));
  }
  // Tests compare the result with "" to show that no line was written.
  std::string Log() { return Stand::ReadFile(Host(tempFolder_ + u"qvtrace.log")); }
  std::string Calls(const std::string& name) { return Stand::ReadFile(Stand::MachinePath("qvfpl") + "/" + name + ".calls"); }

  std::u16string tempFolder_;
};

TEST_F(PrinterLibraryTest, AMissingLibraryIsTracedAtErrorLevel) {
  SetTraceThreshold(kTraceError);
  EXPECT_FALSE(LoadPrinterDll());
  EXPECT_EQ(Log(),
            "2026/03/04 05:06:07 QVPS[ERROR]: coremain(610): Cannot load the Printer DLL [name = QVPRN.fpl, err = "
            "126].\r\n");
  // The next call tries again, and the log grows.
  Stand::AdvanceClock(61000);
  EXPECT_FALSE(LoadPrinterDll());
  // Skips the first line with its CR LF and takes the 20 characters of the second stamp: 05:06:07
  // plus 61 seconds is 05:07:08.
  EXPECT_EQ(Log().substr(Log().find("\r\n") + 2, 20), "2026/03/04 05:07:08 ");
}

TEST_F(PrinterLibraryTest, ThresholdDecidesWhetherTheFailureIsTraced) {
  // Threshold 0 turns tracing off, and 5 lies above the error level 4, so both must leave the log
  // empty.
  for (LONG threshold : {0, 5}) {
    SetTraceThreshold(threshold);
    EXPECT_FALSE(LoadPrinterDll());
    EXPECT_EQ(Log(), "") << threshold;
  }
  SetTraceThreshold(1);
  EXPECT_FALSE(LoadPrinterDll());
  EXPECT_NE(Log().find("QVPS[ERROR]: coremain(610)"), std::string::npos);
}

TEST_F(PrinterLibraryTest, LoadsOnceFromThePluginFolder) {
  Place(u"C:\\Drivers\\QV", "QVPRN.fpl", QV_PRINTER_LIBRARY);
  EXPECT_TRUE(LoadPrinterDll());
  ASSERT_NE(PrinterDllFunction(), nullptr);
  EXPECT_TRUE(LoadPrinterDll());
  // One attach after two successful calls shows that the second was answered from the stored
  // binding.
  EXPECT_EQ(Calls("QVPRN.fpl"), "DllMain attach\n");
  auto function = reinterpret_cast<LONG (*)()>(reinterpret_cast<void (*)()>(PrinterDllFunction()));
  EXPECT_EQ(function(), 1);
}

TEST_F(PrinterLibraryTest, AResetForgetsTheLibraryAndTheTraceSettings) {
  Place(u"C:\\Drivers\\QV", "QVPRN.fpl", QV_PRINTER_LIBRARY);
  SetTraceThreshold(kTraceInfo);
  ASSERT_TRUE(LoadPrinterDll());
  Stand::ResetAll();
  EXPECT_EQ(PrinterDllModule(), nullptr);
  EXPECT_EQ(PrinterDllFunction(), nullptr);
  // The plug-in path is set again so that the second load looks in the folder where the file was
  // placed.
  Stand::SetModuleFileName(nullptr, u"C:\\Drivers\\QV\\QVUIKIT.DLL");
  EXPECT_TRUE(LoadPrinterDll());
  TraceWrite(kTraceError, nullptr, 0, nullptr, "after reset");
  EXPECT_EQ(Log(), "");
}

TEST_F(PrinterLibraryTest, ALibraryInTheApplicationOrCurrentFolderIsNotLoaded) {
  SetTraceThreshold(kTraceError);
  // Where the standard search would look first.
  Place(u"C:\\Windows\\System32", "QVPRN.fpl", QV_PRINTER_LIBRARY);
  // Writing a file creates C:\App before it becomes the application directory.
  Stand::WriteFile(Host(u"C:\\App") + "/.keep", "");
  Stand::SetApplicationDirectory(u"C:\\App");
  Place(u"C:\\App", "QVPRN.fpl", QV_PRINTER_LIBRARY);
  EXPECT_FALSE(LoadPrinterDll());
  // An empty call record shows that DllMain of neither copy ran.
  EXPECT_EQ(Calls("QVPRN.fpl"), "");
  EXPECT_NE(Log().find("err = 126"), std::string::npos);
}

TEST_F(PrinterLibraryTest, AFolderPrefixIsUsedAsAFullPathOnly) {
  Place(u"C:\\Lib", "QVPRN.fpl", QV_PRINTER_LIBRARY);
  // A relative folder fails the full-path check, so no load is attempted; the same folder with its
  // drive then succeeds.
  SetPrinterDllFolder(u"Lib\\");
  EXPECT_FALSE(LoadPrinterDll());
  SetPrinterDllFolder(u"C:\\Lib\\");
  EXPECT_TRUE(LoadPrinterDll());
}

TEST_F(PrinterLibraryTest, ABaseNameWithAPathIsRefused) {
  SetTraceThreshold(kTraceError);
  // The file sits exactly where "..\QVPRN" would lead from C:\Drivers\QV, so the refusal comes
  // from the name check and not from a missing file.
  Place(u"C:\\Drivers", "QVPRN.fpl", QV_PRINTER_LIBRARY);
  // The keeper's string 2 is "..\QVPRN".
  std::string blob = Stand::ReadFile(QV_KEEPER_BLOB);
  Stand::RegisterPseudoModule(u"qvkeeper", {});
  Stand::SetPseudoModuleResources(u"qvkeeper", blob);
  HMODULE keeper = LoadLibraryW(u"qvkeeper");
  ASSERT_NE(keeper, nullptr);
  SetPrinterDllKeeper(keeper);
  EXPECT_FALSE(LoadPrinterDll());
  EXPECT_EQ(Calls("QVPRN.fpl"), "");
  // Error 123 is the starting value in LoadPrinterDll and stays when the name check stops the
  // load.
  EXPECT_NE(Log().find("[name = ..\\QVPRN.fpl, err = 123]"), std::string::npos);
}

TEST_F(PrinterLibraryTest, ALibraryWithoutTheExportIsReleasedOnTheNextTry) {
  Place(u"C:\\Drivers\\QV", "QVPRN.fpl", QV_PRINTER_LIBRARY_NO_FUNCTION);
  EXPECT_FALSE(LoadPrinterDll());
  // The module stays bound although the call failed; the next call frees it before loading again,
  // which gives the attach, detach, attach sequence below.
  EXPECT_NE(PrinterDllModule(), nullptr);
  EXPECT_FALSE(LoadPrinterDll());
  EXPECT_EQ(Calls("QVPRN.fpl"), "DllMain attach\nDllMain detach\nDllMain attach\n");
}

TEST_F(PrinterLibraryTest, TraceLinesAreCutTo255Characters) {
  SetTraceThreshold(kTraceInfo);
  std::string message(300, 'm');
  EXPECT_EQ(TraceWrite(kTraceWarn, "C:\\src\\qvps\\file.cpp", 12, "Fn", "%s", message.c_str()), 0);
  std::string log = Log();
  ASSERT_GE(log.size(), 20u + 2u);
  // Drops the 20-character stamp in front and the CR LF behind, 22 characters together, leaving
  // the text cut by the line buffer.
  std::string line = log.substr(20, log.size() - 22);
  EXPECT_EQ(line.size(), 255u);
  // The head takes 30 of the 255 characters, so 225 of the 300 letters survive.
  EXPECT_EQ(line.substr(0, 30), "QVPS[WARN]: file.cpp(12): Fn: ");
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");

  // A null format is reported before the threshold is looked at.
  EXPECT_EQ(TraceWrite(kTraceError, nullptr, 0, nullptr, nullptr), -1);
  EXPECT_EQ(TraceWrite(kTraceNone, nullptr, 0, nullptr, "below"), 0);
  // Empty source and function strings leave their parts out of the head, and the message's own
  // line feed gives way to the CR LF.
  EXPECT_EQ(TraceWrite(kTraceAssert, "", 0, "", "%d ends\n", 7), 0);
  EXPECT_NE(Log().find("QVPS[ASSERT]: 7 ends\r\n"), std::string::npos);
}

TEST_F(PrinterLibraryTest, ALogHeldOpenElsewhereLosesTheLine) {
  SetTraceThreshold(kTraceInfo);
  TraceWrite(kTraceInfo, nullptr, 0, nullptr, "first");
  std::u16string path = tempFolder_ + u"qvtrace.log";
  // Share mode 0 makes the log's own CreateFileW fail until this handle is closed, yet TraceWrite
  // still returns 0.
  HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(TraceWrite(kTraceInfo, nullptr, 0, nullptr, "lost"), 0);
  CloseHandle(held);
  TraceWrite(kTraceInfo, nullptr, 0, nullptr, "third");
  std::string log = Log();
  EXPECT_NE(log.find("first"), std::string::npos);
  EXPECT_EQ(log.find("lost"), std::string::npos);
  EXPECT_NE(log.find("third"), std::string::npos);
}

}  // namespace
}  // namespace Qvps
