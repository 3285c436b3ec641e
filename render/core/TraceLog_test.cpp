/*
 * Runs the trace under the MachineTest fixture and compares the whole log, or the captured
 * debugger output, with the expected text. SetUp places the module in C:\drv, the folder where
 * Configure writes the configuration. The first trace call of a test reads it by itself; a test
 * that changes it afterwards calls ReReadTraceSwitch, because the flags are cached.
 */
#include "TraceLog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "RenderModule.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/testing.h"

namespace Rk {
namespace {

// The same file as in LogExists, named from the host's side, where drive_c is drive C.
const char kLogFile[] = "drive_c/DEBUG_LOG/WIN2000/DDI_UM_TRACE_LOG.txt";

class TraceLogTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    Stand::SetModuleFileName(nullptr, u"C:\\drv\\rendkit.dll");
  }
  void Configure(const std::string& text) {
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/QVTRACE.CFG"), "[LOG]\r\n" + text);
  }
  std::string Log() { return Stand::ReadFile(Stand::MachinePath(kLogFile)); }
  bool LogExists() { return GetFileAttributesW(u"C:\\DEBUG_LOG\\WIN2000\\DDI_UM_TRACE_LOG.txt") != INVALID_FILE_ATTRIBUTES; }
  DEVMODEW devmode_{};
};

TEST_F(TraceLogTest, EntryAndResultLines) {
  Configure("Log=0x3\r\n");
  EXPECT_EQ(TraceDdiEntry(u"DrvStartPage"), 1);
  EXPECT_EQ(TraceDdiResult(u"DrvStartPage RetValue = %d", 1), 1);
  EXPECT_EQ(TraceDdiResult(u"DrvEnablePDEV RetValue = 0x%08X", 0xBEEFu), 1);
  EXPECT_EQ(TraceDdiEntry(u"100% done"), 1);  // written as it is
  EXPECT_EQ(Log(),
            "IN <<DrvStartPage\n"
            "OUT>>DrvStartPage RetValue = 1\n\n"
            "OUT>>DrvEnablePDEV RetValue = 0x0000BEEF\n\n"
            "IN <<100% done\n");
}

TEST_F(TraceLogTest, SwitchValuesThatWriteNothing) {
  for (const char* value : {"2", "0x000000003", "three", "", "0x"}) {
    Configure(std::string("Log=") + value + "\r\n");
    // "2" is a good number, so the read succeeds, but bit 0 is clear and nothing is written.
    // "0x000000003" has 11 characters, one over the limit, and "0x" has no digits.
    ASSERT_EQ(ReReadTraceSwitch(), value == std::string("2") ? 1 : 0) << value;
    EXPECT_EQ(TraceDdiEntry(u"DrvBitBlt"), 1) << value;
    EXPECT_EQ(TraceDdiResult(u"DrvBitBlt RetValue = %d", 1), 1) << value;
    EXPECT_FALSE(LogExists()) << value;
  }
  // No configuration at all.
  DeleteFileW(u"C:\\drv\\QVTRACE.CFG");
  EXPECT_EQ(ReReadTraceSwitch(), 0);
  EXPECT_FALSE(IsTraceOn());
}

TEST_F(TraceLogTest, LengthLimits) {
  Configure("Log=3\r\n");
  EXPECT_EQ(TraceDdiEntry(std::u16string(509, u'e').c_str()), 0);
  EXPECT_EQ(TraceDdiEntry(std::u16string(508, u'f').c_str()), 1);
  EXPECT_EQ(TraceDdiResult(u"%s", std::u16string(507, u'g').c_str()), 1);
  // 508 characters pass the text limit, but "OUT>>" and the added line feed make 514, over the 513
  // of a line.
  EXPECT_EQ(TraceDdiResult(u"%s", std::u16string(508, u'h').c_str()), 0);
  EXPECT_EQ(TraceDdiResult(u"%s", std::u16string(509, u'i').c_str()), 0);
  EXPECT_EQ(Log(), "IN <<" + std::string(508, 'f') + "\nOUT>>" + std::string(507, 'g') + "\n\n");
  // Too long is dropped even with tracing off.
  Configure("Log=0\r\n");
  ReReadTraceSwitch();
  EXPECT_EQ(TraceDdiResult(u"%s", std::u16string(509, u'i').c_str()), 0);
  EXPECT_EQ(TraceDdiResult(u"%s", std::u16string(10, u'i').c_str()), 1);
}

TEST_F(TraceLogTest, DebuggerCaptureInsteadOfTheFile) {
  // Bits 0 and 1 switch the lines on, and bit 31 turns them to the debugger.
  Configure("Log=0x80000003\r\n");
  EXPECT_EQ(TraceDdiEntry(u"DrvEndDoc"), 1);
  EXPECT_EQ(Stand::TakeDebugOutput(), u"IN <<DrvEndDoc\n");
  EXPECT_FALSE(LogExists());
}

TEST_F(TraceLogTest, DumpsByCategory) {
  const std::string separator(69, '-');
  Configure("Log=0x20003\r\n");
  EXPECT_EQ(TraceDevmodeDump(0x10000, u"<INPUT  DEVMODE>", &devmode_), 1);
  EXPECT_EQ(TraceDevmodeDump(0x20000, u"<OLD DEVMODE>", &devmode_), 1);
  EXPECT_FALSE(LogExists());  // bits 4 and 5 clear, no ids

  // Bit 4 is now set and 0x10000 is the one category let through. Of the three dumps the first
  // alone is written: the second has another category, the third no device mode.
  Configure("Log=0x10013\r\n");
  ReReadTraceSwitch();
  TraceDevmodeDump(0x10000, u"<INPUT  DEVMODE>", &devmode_);
  TraceDevmodeDump(0x20000, u"<OLD DEVMODE>", &devmode_);
  TraceDevmodeDump(0x10000, u"<INPUT  DEVMODE>", nullptr);
  EXPECT_EQ(Log(), "<INPUT  DEVMODE>\n" + separator + "\n" + separator + "\n");
}

TEST_F(TraceLogTest, SelectedIdsSwitchDumpsOn) {
  // 0x101 and 257 are one id and are listed once, the lower-case key counts too, and the line
  // without a number adds nothing. That leaves 257 and 20, in file order.
  Configure("Log=0x3\r\nLOGOUT.DDMID=0x101\r\nlogout.ddmid=20\r\nLOGOUT.DDMID=257\r\nLOGOUT.DDMID=\r\n");
  ASSERT_TRUE(IsTraceOn());
  const WORD* ids = nullptr;
  ASSERT_EQ(GetTraceItemIds(&ids), 2u);
  EXPECT_EQ(ids[0], 257);
  EXPECT_EQ(ids[1], 20);
  // Flags 0x3 hold no category bits, so 0x80000 passes, and the ids do the work of bits 4 and 5.
  // With a null title just the two separators are written.
  TraceDevmodeDump(0x80000, nullptr, &devmode_);
  EXPECT_EQ(Log(), std::string(69, '-') + "\n" + std::string(69, '-') + "\n");
  // The file gone, the next description's read drops the ids with the switch.
  ASSERT_TRUE(DeleteFileW(u"C:\\drv\\QVTRACE.CFG"));
  EXPECT_EQ(ReReadTraceSwitch(), 0);
  EXPECT_FALSE(IsTraceOn());
  EXPECT_EQ(GetTraceItemIds(&ids), 0u);
}

TEST_F(TraceLogTest, LinesOfTwoThreadsNeverMix) {
  Configure("Log=3\r\n");
  auto writer = [](char16_t c) {
    // A line of 300 equal characters shows at once if the other thread's text got into it.
    const std::u16string text(300, c);
    for (int i = 0; i < 100; ++i) TraceDdiEntry(text.c_str());
  };
  std::thread a(writer, u'a'), b(writer, u'b');
  a.join();
  b.join();
  std::istringstream lines(Log());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_TRUE(line == "IN <<" + std::string(300, 'a') || line == "IN <<" + std::string(300, 'b')) << count;
  }
  EXPECT_EQ(count, 200);
}

TEST_F(TraceLogTest, ALogThatCannotBeOpenedStaysOffForTheProcess) {
  Configure("Log=3\r\n");
  // A file where the log's folder should be.
  Stand::WriteFile(Stand::MachinePath("drive_c/DEBUG_LOG"), "x");
  EXPECT_EQ(TraceDdiEntry(u"first"), 0);
  DeleteFileW(u"C:\\DEBUG_LOG");
  // The obstacle is gone, but the first failure marked the log Failed, so no new open is tried.
  EXPECT_EQ(TraceDdiEntry(u"second"), 0);
  EXPECT_FALSE(LogExists());
}

TEST_F(TraceLogTest, NestedUsersKeepTheFileOpen) {
  Configure("Log=3\r\n");
  ASSERT_TRUE(OpenTraceLog());
  ASSERT_TRUE(OpenTraceLog());
  TraceDdiEntry(u"one");
  CloseTraceLog();
  // One user is left, so this line goes through the handle that is still open.
  TraceDdiEntry(u"two");
  CloseTraceLog();
  // Here the file is opened anew and must be extended, not overwritten.
  TraceDdiEntry(u"three");
  EXPECT_EQ(Log(), "IN <<one\nIN <<two\nIN <<three\n");
}

}  // namespace
}  // namespace Rk
