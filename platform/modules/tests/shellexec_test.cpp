/*
 * Queues return codes with ScriptShellExecute, calls ShellExecuteW, then reads the recorded
 * arguments back with TakeShellExecutes. A second test looks the function up by name.
 */
#include "helpers.h"
#include "stand/shell.h"
#include "win/modules.h"
#include "win/shellapi.h"

namespace {

using ShellExecuteTest = ModulesTest;

TEST_F(ShellExecuteTest, RecordsEachCallAndAnswersFromTheScript) {
  // Answers are handed out in the order they were queued: 32 to the first call, then 5.
  Stand::ScriptShellExecute(32);
  Stand::ScriptShellExecute(5);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, u"C:\\a b\\p.exe", u"\"x\" -u", nullptr, SW_SHOW)),
            32);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", u"http://10.0.0.1/", nullptr, u"C:\\", 1)), 5);
  // Both queued answers are used up, so this call gets 42, the answer without a script.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, u"p.exe", nullptr, nullptr, SW_SHOW)), 42);
  // Nothing to start: not found, whatever the script says.
  Stand::ScriptShellExecute(99);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, u"", nullptr, nullptr, SW_SHOW)), 2);

  auto calls = Stand::TakeShellExecutes();
  // The call with the empty file name is recorded too.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[0].defaultVerb);
  EXPECT_EQ(calls[0].file, u"C:\\a b\\p.exe");
  EXPECT_EQ(calls[0].parameters, u"\"x\" -u");
  EXPECT_EQ(calls[0].show, SW_SHOW);
  EXPECT_FALSE(calls[1].defaultVerb);
  EXPECT_EQ(calls[1].operation, u"open");
  EXPECT_EQ(calls[1].directory, u"C:\\");
  // Taking the records also clears them.
  EXPECT_TRUE(Stand::TakeShellExecutes().empty());
}

TEST_F(ShellExecuteTest, IsAnExportOfShell32) {
  HMODULE shell = LoadLibraryW(u"shell32.dll");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(GetProcAddress(shell, "ShellExecuteW"), Stand::ExportOf(&ShellExecuteW));
  FreeLibrary(shell);
}

}  // namespace
