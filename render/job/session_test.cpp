/*
 * Checks the exact bytes that the session functions send to the output channel. Each test sets the
 * record or the simulated settings, calls one or two functions and compares what arrived, either
 * as raw text and tokens or as operators parsed by the PCL XL reader. Tests that write several
 * times call Mark() before a step, so that Received() covers that step alone. The settings are fed
 * through items_, keyed by the same numbers the session code reads.
 */
#include "session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SettingsReaders.h"
#include "stream_test_support.h"
#include "pjl/PjlAttribute.h"
#include "stand/clock.h"
#include "stand/sysinfo.h"
#include "xl_reader.h"

namespace Rk {
namespace {

using JobTest::JobFixture;
using Qvpf::Testing::ReadXlFragment;
using Qvpf::Testing::XlStream;

class SessionTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    // Fixes the reported system at 6.2, which the expected header lines contain.
    System62();
  }
  // The operators of a run of PCL XL the test wrote, checked by the reader.
  static XlStream Fragment(const std::string& bytes) {
    // A parse error is recorded without stopping the test, so callers also assert the operator
    // count before they index.
    XlStream s = ReadXlFragment(JobFixture::Bytes(bytes));
    EXPECT_TRUE(s.ok) << s.error;
    return s;
  }
};

// The complete line for protocol version 0x02010000, whose lower three bytes print as 1.0.0.
constexpr char kHeaderLine[] = ") HP-PCL XL;2;1;QVVQL2-1.0.0,WINNT-6.2,VQL2DRV-6.4.3.1\n";

TEST_F(SessionTest, StreamHeaderPrintsTheProtocolVersionAndTheSystem) {
  pdev_->jobSettings.protocolVersion = 0;  // not kept: setting 8205 is read
  const struct {
    bool present;
    LONG value;
    // The rows cover a missing setting, values below the range, one inside it and two above.
    // 0x02000105 prints its lower bytes 00, 01 and 05; the last two rows clamp to 0x02010000.
    const char* version;
  } cases[] = {
      {false, 0, "0.0.0"},          {true, 0, "0.0.0"},          {true, 0x02000105, "0.1.5"},
      {true, 0x02010000, "1.0.0"},  {true, 0x03000000, "1.0.0"}, {true, 0x7FFFFFFF, "1.0.0"},
  };
  for (const auto& c : cases) {
    // A missing entry and an entry of 0 are different inputs that must give the same version.
    if (c.present)
      items_[8205] = c.value;
    else
      items_.erase(8205);
    Mark();
    ASSERT_EQ(WriteStreamHeader(pdev_), 0);
    EXPECT_EQ(Received(), std::string(") HP-PCL XL;2;1;QVVQL2-") + c.version + ",WINNT-6.2,VQL2DRV-6.4.3.1\n")
        << std::hex << c.value;
  }
  // The system as it reports itself: 10.0 tells a program without a
  // compatibility manifest 6.2; 5.1 is itself.
  const struct {
    Stand::OsVersion os;
    const char* system;
  } systems[] = {{{10, 0, 19045, u"", 0, 0}, "WINNT-6.2"}, {{5, 1, 2600, u"Service Pack 3", 3, 0}, "WINNT-5.1"}};
  for (const auto& c : systems) {
    ASSERT_TRUE(Stand::SetOsVersion(c.os));
    Mark();
    // A kept version inside the range wins over setting 8205, so the large value left by the loop
    // above must not show.
    pdev_->jobSettings.protocolVersion = 0x02010000;
    ASSERT_EQ(WriteStreamHeader(pdev_), 0);
    EXPECT_EQ(Received(), std::string(") HP-PCL XL;2;1;QVVQL2-1.0.0,") + c.system + ",VQL2DRV-6.4.3.1\n");
  }
}

TEST_F(SessionTest, SessionStartTokensAtTheDeviceResolution) {
  const struct {
    LONG x, y, report;
    // The resolution is a pair of little-endian 16-bit numbers after its type byte: 600 is 0x0258
    // and gives 58 02, 1200 is 0x04B0 and gives B0 04.
    std::vector<uint8_t> head;
    uint8_t errorReport;
  } cases[] = {
      {600, 600, 0, {0xD1, 0x58, 0x02, 0x58, 0x02}, 0x00},
      {600, 600, 1, {0xD1, 0x58, 0x02, 0x58, 0x02}, 0x03},
      {1200, 600, 0, {0xD1, 0xB0, 0x04, 0x58, 0x02}, 0x00},
  };
  for (const auto& c : cases) {
    items_[20] = c.x;
    items_[21] = c.y;
    items_[1336] = c.report;
    Mark();
    ASSERT_EQ(XlBeginSession(pdev_), 0);
    std::vector<uint8_t> expected = c.head;
    // The rest of the session attributes, 0x41, then the data source attributes and 0x48. Only the
    // error report value varies, 3 when setting 1336 is on.
    const std::vector<uint8_t> rest = {0xF8, 0x89, 0xC0, 0x00, 0xF8, 0x86, 0xC0, c.errorReport, 0xF8, 0x8F,
                                       0x41, 0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(Bytes(Received()), expected) << c.x << " " << c.report;
  }
}

TEST_F(SessionTest, ThePreparedPageBlockFollowsTheDataSourceOnce) {
  const BYTE block[] = {0xC0, 0x00, 0xF8, 0x28};  // opaque to the session
  pdev_->pageState.preparedBlock = block;
  pdev_->pageState.preparedBlockLength = sizeof block;
  ASSERT_EQ(XlBeginSession(pdev_), 0);
  const std::string first = Received();
  ASSERT_GE(first.size(), sizeof block);
  EXPECT_EQ(first.substr(first.size() - sizeof block), std::string(reinterpret_cast<const char*>(block), sizeof block));
  EXPECT_EQ(pdev_->pageState.preparedBlock, nullptr);
  Mark();
  ASSERT_EQ(XlBeginSession(pdev_), 0);
  // The second start is shorter by exactly the block, because the first one cleared the pointer.
  EXPECT_EQ(Received().size(), first.size() - sizeof block);
}

TEST_F(SessionTest, AFailedBlockWriteFailsTheSessionStart) {
  // A block longer than the channel's buffer goes straight to the spooler.
  std::vector<BYTE> big(Qvpf::OutputSink::kBufferSize + 1000, 0);
  pdev_->pageState.preparedBlock = big.data();
  pdev_->pageState.preparedBlockLength = DWORD(big.size());
  // Makes the spooler write fail, so the block, too long to be buffered, reports its failure at
  // once.
  Stand::FailSpoolCall(Stand::SpoolCall::Write, ERROR_DISK_FULL);
  EXPECT_EQ(XlBeginSession(pdev_), -1);
  Stand::FailSpoolCall(Stand::SpoolCall::Write, 0);
  // The pointer is dropped after a failure as well.
  EXPECT_EQ(pdev_->pageState.preparedBlock, nullptr);
}

TEST_F(SessionTest, TraceCommentsFromTheClockAndTheNames) {
  // Starts the clock at a known moment; null text writes nothing, so the elapsed times below count
  // from here.
  ASSERT_EQ(WriteTraceComment(pdev_, nullptr, kTraceRestartClock), 0);  // at StartDoc
  EXPECT_EQ(Received(), "");
  ASSERT_EQ(WriteTraceComment(pdev_, u"", kTraceTimeAndNames), 0);
  Stand::AdvanceClock(1234);
  ASSERT_EQ(WriteTraceComment(pdev_, u"StartPage", kTraceElapsed), 0);
  // This comment still shows 1234 ms, since the clock restarts only after its elapsed time was
  // formed; the next one therefore shows 5 ms.
  ASSERT_EQ(WriteTraceComment(pdev_, u"EndJob", kTraceElapsed | kTraceRestartClock), 0);
  Stand::AdvanceClock(5);
  ASSERT_EQ(WriteTraceComment(pdev_, u"EndPage of Logical", kTraceElapsed), 0);
  const XlStream s = Fragment(Received());
  ASSERT_EQ(s.operators.size(), 4u);
  PRINTER_INFO_5W* info = nullptr;
  DWORD needed = 0;
  // The port name is read from the same printer, so the expected text does not depend on how the
  // fixture names it.
  GetPrinterW(printer_, 5, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(printer_, 5, buffer.data(), needed, &needed));
  info = reinterpret_cast<PRINTER_INFO_5W*>(buffer.data());
  std::string port;
  for (const WCHAR* p = info->pPortName; *p; ++p) port += char(*p);
  ASSERT_FALSE(port.empty());
  EXPECT_EQ(CommentOf(s.operators[0]), "\"[2026,02/03,09:05:07][document][" + port + "]\"");
  EXPECT_EQ(CommentOf(s.operators[1]), "\"[1234ms]StartPage\"");
  EXPECT_EQ(CommentOf(s.operators[2]), "\"[1234ms]EndJob\"");
  EXPECT_EQ(CommentOf(s.operators[3]), "\"[5ms]EndPage of Logical\"");
}

TEST_F(SessionTest, LongNamesAreCut) {
  std::u16string longName(100, u'd');
  // Copies 100 characters without a terminator; the name is cut at 64, so none is needed.
  std::copy(longName.begin(), longName.end(), pdev_->documentName);
  std::u16string longText(400, u't');
  ASSERT_EQ(WriteTraceComment(pdev_, longText.c_str(), kTraceTimeAndNames), 0);
  const XlStream s = Fragment(Received());
  ASSERT_EQ(s.operators.size(), 1u);
  const std::string text = CommentOf(s.operators[0]);
  // Finding 64 letters in brackets but no run of 65 pins the cut exactly; the text is checked the
  // same way at 261 bytes, directly before the closing quote.
  EXPECT_NE(text.find("[" + std::string(64, 'd') + "]"), std::string::npos);
  EXPECT_EQ(text.find(std::string(65, 'd')), std::string::npos);
  EXPECT_NE(text.find(std::string(261, 't') + "\""), std::string::npos);
  EXPECT_EQ(text.find(std::string(262, 't')), std::string::npos);
}

TEST_F(SessionTest, PageStartDirectivesAndSizes) {
  pdev_->pageState.orientationDirective = 1;
  // Zeros are enough here, because the size is used only with size code 'Q'.
  const float a4[2] = {0, 0};
  const float custom[2] = {100.0f, 150.5f};
  // The kind 0x52 shows that only the low four bits count, while 3 and 0 write no colour comment.
  struct Case {
    DWORD kind;
    BYTE size;
    const float* customSize;
    const char* colour;  // null: no directive
  } cases[] = {
      {1, 2, a4, "QVPC=01"}, {2, 2, a4, "QVPC=03"}, {0x52, 2, a4, "QVPC=03"}, {3, 2, a4, nullptr},
      {0, 2, a4, nullptr},   {2, 'Q', custom, "QVPC=03"},
  };
  for (const auto& c : cases) {
    Mark();
    WritePageStart(pdev_, c.kind, 1, c.size, c.customSize);
    // An EndPage is added because WritePageStart opens the page and leaves it open.
    const XlStream s = Fragment(Received() + "\x44");
    ASSERT_TRUE(s.ok);
    size_t at = 0;
    if (c.colour) {
      ASSERT_GT(s.operators.size(), at);
      EXPECT_EQ(CommentOf(s.operators[at++]), c.colour) << c.kind;
    }
    // Three operators remain after an optional colour comment: the orientation comment, BeginPage
    // and the EndPage added above.
    ASSERT_EQ(s.operators.size(), at + 3) << c.kind;
    EXPECT_EQ(CommentOf(s.operators[at++]), "QVDD=01");
    const auto& page = s.operators[at];
    EXPECT_EQ(page.code, 0x43);
    ASSERT_NE(page.Find(0x28), nullptr);
    EXPECT_EQ(page.Find(0x28)->values[0], 0);
    ASSERT_NE(page.Find(0x26), nullptr);
    EXPECT_EQ(page.Find(0x26)->values[0], 1);
    if (c.size == 'Q') {
      // A custom page carries its dimensions in place of the paper code, and a coded page the
      // reverse.
      EXPECT_EQ(page.Find(0x25), nullptr);
      ASSERT_NE(page.Find(0x2F), nullptr);
      EXPECT_FLOAT_EQ(float(page.Find(0x2F)->values[0]), 100.0f);
      EXPECT_FLOAT_EQ(float(page.Find(0x2F)->values[1]), 150.5f);
      ASSERT_NE(page.Find(0x30), nullptr);
      EXPECT_EQ(page.Find(0x30)->values[0], 1);  // millimetres
    } else {
      EXPECT_EQ(page.Find(0x2F), nullptr);
      ASSERT_NE(page.Find(0x25), nullptr);
      EXPECT_EQ(page.Find(0x25)->values[0], 2);
    }
  }
}

TEST_F(SessionTest, OrientationDirectiveOutsideItsRangeIsZero) {
  const float none[2] = {0, 0};
  for (DWORD o : {0u, 1u, 4u, 5u}) {
    pdev_->pageState.orientationDirective = o;
    Mark();
    // Colour kind 3 writes no colour comment, so the orientation comment is the first operator.
    WritePageStart(pdev_, 3, 1, 2, none);
    const XlStream s = Fragment(Received() + "\x44");
    ASSERT_GE(s.operators.size(), 1u);
    char expected[16];
    // 5 lies just above the range and prints 00, like 0.
    std::snprintf(expected, sizeof expected, "QVDD=%02d", o <= 4 ? int(o) : 0);
    EXPECT_EQ(CommentOf(s.operators[0]), expected);
  }
}

TEST_F(SessionTest, PageFlagsDirective) {
  const struct {
    DWORD f1293, f1294;
    // Flag 1293 is worth 1 and flag 1294 is worth 4, hence 05 for both.
    const char* text;
  } cases[] = {{0, 0, "QVSR=00"}, {1, 0, "QVSR=01"}, {0, 1, "QVSR=04"}, {1, 1, "QVSR=05"}};
  for (const auto& c : cases) {
    pdev_->jobSettings.pageFlag1293 = c.f1293;
    pdev_->jobSettings.pageFlag1294 = c.f1294;
    Mark();
    ASSERT_EQ(WritePageFlagsDirective(pdev_), 0);
    const XlStream s = Fragment(Received());
    ASSERT_EQ(s.operators.size(), 1u);
    EXPECT_EQ(CommentOf(s.operators[0]), c.text);
  }
}

TEST_F(SessionTest, FormRegistrationWritesOnlyTheStreamHeaderAndTheEndComment) {
  pdev_->jobSettings.formRegistration = 1;
  // In an ordinary job this setting adds the "QVPT=01" comment; a form file must stay without it.
  items_[1358] = 1;
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  EXPECT_EQ(Received(), kHeaderLine);
  Mark();
  EndXlSession(pdev_);
  const std::string end = Received();
  // The end comment only: no CloseDataSource, EndSession, UEL or EOJ.
  const XlStream s = Fragment(end);
  ASSERT_EQ(s.operators.size(), 1u);
  EXPECT_EQ(s.operators[0].code, 0x47);
  EXPECT_NE(CommentOf(s.operators[0]).find("EndJob"), std::string::npos);
  EXPECT_EQ(end.find("\x1B%-12345X"), std::string::npos);
}

TEST_F(SessionTest, WithoutABuilderTextTheJobStartFails) {
  // Without a manager no header text is built. The job header comes first, so the channel must
  // stay empty.
  pdev_->properties.manager = nullptr;
  EXPECT_EQ(BeginXlSession(pdev_), -1);
  EXPECT_EQ(Received(), "");
}

TEST_F(SessionTest, JobEndWithoutACollectorFailsAfterTheUel) {
  FreeJobInfoCollector(pdev_->jobInfo);
  pdev_->jobInfo = nullptr;
  EXPECT_EQ(WriteJobBoundary(pdev_, kJobBoundaryEnd), -1);
  // The UEL goes out before the collector is looked at, so it arrives although the job end fails.
  EXPECT_EQ(Received(), "\x1B%-12345X");
}

TEST_F(SessionTest, PassThroughPrintingIsAnnounced) {
  items_[1358] = 1;
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  const std::string all = Received();
  // The job header comes before the stream, so parsing starts at the stream header line.
  const size_t stream = all.find(") HP-PCL XL");
  ASSERT_NE(stream, std::string::npos);
  // The two bytes close the data source and the session that BeginXlSession left open, giving the
  // reader a complete stream.
  const XlStream s = Qvpf::Testing::ReadXlStream(Bytes(all.substr(stream) + "\x49\x42"));
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_FALSE(s.operators.empty());
  bool found = false;
  for (const auto& op : s.operators) found = found || CommentOf(op) == "QVPT=01";
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace Rk
