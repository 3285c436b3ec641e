/*
 * Runs the identity and fax items one at a time against a fake model and a job block, and compares
 * the exact text each appends. Most tests are tables: a row sets the settings, model keywords or
 * job fields, RunItem generates with a given header mode and language kind, and an empty expected
 * string means no line may appear. One test builds a whole fax header to show that the items also
 * fit together, and the last covers the printer-information holder. Model and job block live in
 * the fixture, so rows of one test share them and must overwrite what the row before left.
 */
#include "pjl/PjlAttr_Identity.h"

#include <gtest/gtest.h>

#include "pjl/PjlTestSupport.h"
#include "stand/clock.h"
#include "stand/testing.h"
#include "util/PrinterUtil.h"

namespace Qvpf {
namespace {

using PjlTest::CheckHeaderLines;
using PjlTest::FakeModel;
using PjlTest::RunItem;
using Settings = std::map<std::string, std::string>;

class IdentityItemTest : public Stand::MachineTest {
 protected:
  // The job type is stored as text in the job block, which is where the items' GetJobType result
  // comes from in these tests.
  void SetJobType(const char* type) { JobInfo_SetString(info.get(), kJiJobType, type); }
  FakeModel model;
  CJobInfo info;
};

// Covers the choice between the two id sources and the three forms the line takes by header mode.
TEST_F(IdentityItemTest, JobClientId) {
  struct Case {
    const char* what;
    // Whether the model reports the capability that the job's own id depends on.
    bool wardex;
    Settings settings;
    // The job's own id; it must win over "JobID" when the monitor is usable.
    const char* field10;
    int mode;
    const char* line;
  };
  // "SET" in a result shows that the fallback was taken. The field of quotes is not empty but
  // cleans to nothing, so it must fall back too. In the cleaned row, A"B, a line feed and C come
  // out as ABC, which shows that the setting's id is cleaned as well.
  const Case cases[] = {
      {"monitor id", true, {{"UseJobwarden", "On"}, {"JobID", "SET"}}, "ABC.0001", kHeaderPjlQjcl,
       "@PJL SET JOBATTR=\"@JCID=ABC.0001\"\n"},
      {"monitor off", true, {{"UseJobwarden", "Off"}, {"JobID", "SET"}}, "ABC.0001", kHeaderPjlQjcl,
       "@PJL SET JOBATTR=\"@JCID=SET\"\n"},
      {"monitor off, no id", true, {{"UseJobwarden", "Off"}, {"JobID", ""}}, "ABC.0001", kHeaderPjlQjcl, ""},
      {"no capability", false, {{"UseJobwarden", "On"}, {"JobID", "SET"}}, "ABC.0001", kHeaderPjlQjcl,
       "@PJL SET JOBATTR=\"@JCID=SET\"\n"},
      {"empty field", true, {{"UseJobwarden", "On"}, {"JobID", "SET"}}, "", kHeaderPjlQjcl,
       "@PJL SET JOBATTR=\"@JCID=SET\"\n"},
      {"field of quotes only", true, {{"UseJobwarden", "On"}, {"JobID", "SET"}}, "\"\"", kHeaderPjlQjcl,
       "@PJL SET JOBATTR=\"@JCID=SET\"\n"},
      {"nothing usable", true, {{"UseJobwarden", "On"}, {"JobID", "\r\n"}}, "\"", kHeaderPjlQjcl, ""},
      {"mode 2", true, {{"UseJobwarden", "On"}}, "ABC.0001", kHeaderPjl, "@PJL JOBINFO JOBCLIENTID=ABC.0001\n"},
      {"mode 2 cleaned", false, {{"JobID", "A\"B\nC"}}, "", kHeaderPjl, "@PJL JOBINFO JOBCLIENTID=ABC\n"},
      {"mode 1", true, {{"UseJobwarden", "On"}}, "ABC.0001", kHeaderQjcl, "@JCID=ABC.0001\n"},
  };
  for (const Case& c : cases) {
    model.settings = c.settings;
    // Removes the capability the previous row may have set; without this the "no capability" row
    // would still find it.
    model.keywords.clear();
    // The fake model keys a flag with a leading star and a trailing colon, unlike the bare name
    // the item asks for.
    if (c.wardex) model.keywords["*CapSupport_WARDEX:"] = "True";
    // Written on every row, the empty one included, since the job block is shared between rows.
    JobInfo_SetString(info.get(), kJiMonitorId, c.field10);
    EXPECT_EQ(RunItem<CPjlAttr_JobClientId>(model, info.get(), c.mode, kPdlPcl), c.line) << c.what;
  }
}

// Held and mailbox jobs must say OFF even with a sheet chosen, fax and form jobs must stay silent,
// and other types follow the setting.
TEST_F(IdentityItemTest, Banner) {
  struct Case {
    const char* type;
    const char* sheet;
    const char* line;
  };
  model.keywords["*CapSupport_BANNERPRINT:"] = "True";
  // The first three rows pair a chosen sheet with a job type that overrides it. "Other" is a sheet
  // name the item does not know, so no line is expected.
  for (const Case& c : {Case{"SecurePrint", "Printer", "@PJL SET JOBATTR=\"@BANR=OFF\"\n"},
                        Case{"DelayedPrint", "Printer", "@PJL SET JOBATTR=\"@BANR=OFF\"\n"},
                        Case{"PublicMailBox", "StartPage", "@PJL SET JOBATTR=\"@BANR=OFF\"\n"},
                        Case{"Fax", "Printer", ""}, Case{"Form", "Printer", ""},
                        Case{"NormalPrint", "Printer", "@PJL SET JOBATTR=\"@BANR=DEVICE\"\n"},
                        Case{"SamplePrint", "StartPage", "@PJL SET JOBATTR=\"@BANR=START\"\n"},
                        Case{"NormalPrint", "None", "@PJL SET JOBATTR=\"@BANR=OFF\"\n"},
                        Case{"NormalPrint", "Other", ""}}) {
    SetJobType(c.type);
    model.settings = {{"BannerSheet", c.sheet}};
    EXPECT_EQ(RunItem<CPjlAttr_Banner>(model, info.get(), kHeaderPjlQjcl, kPdlPcl), c.line) << c.type << c.sheet;
  }
  // Without the capability even a secure job writes nothing: the model flag is tested before the
  // job type.
  model.keywords.clear();
  SetJobType("SecurePrint");
  EXPECT_EQ(RunItem<CPjlAttr_Banner>(model, info.get(), kHeaderPjlQjcl, kPdlPcl), "");
}

// An unset address gives no line. A set one must stay within its single line, whatever characters
// it holds.
TEST_F(IdentityItemTest, NotifyAddressGoesOutWithoutItsQuotes) {
  EXPECT_EQ(RunItem<CPjlAttr_NotifyAddress>(model, info.get(), kHeaderPjlQjcl, kPdlPcl), "");
  // The quote would end the attribute value early and the line feed would start a second command.
  // Both are removed, so the rest ends up as plain text inside the value.
  JobInfo_SetString(info.get(), kJiNotifyAddress, "a@b.example\"\n@PJL SET COPIES=99");
  EXPECT_EQ(RunItem<CPjlAttr_NotifyAddress>(model, info.get(), kHeaderPjlQjcl, kPdlPcl),
            "@PJL SET JOBATTR=\"@JCRQ=a@b.example@PJL SET COPIES=99\"\n");
}

TEST_F(IdentityItemTest, DateAndTimeForPclAndTzglOnly) {
  Stand::SetTimeZoneBias(60);  // local time is an hour ahead of UTC
  // 23:30 UTC on the last day of the year is 00:30 on 1 January 2027 local time, so a date or time
  // taken from UTC would show in day, month, year and hour.
  ASSERT_TRUE(PjlTest::StopClockAt(2026, 12, 31, 23, 30, 0));
  const std::string lines = "@PJL COMMENT DATE=01/01/2027\n@PJL COMMENT TIME=00:30:00\n";
  EXPECT_EQ(RunItem<CPjlAttr_DateTime>(model, info.get(), kHeaderPjlQjcl, kPdlPcl), lines);
  // The comments are appended directly, not as attributes, so another header mode leaves them
  // unchanged.
  EXPECT_EQ(RunItem<CPjlAttr_DateTime>(model, info.get(), kHeaderQjcl, kPdlTzgl), lines);
  EXPECT_EQ(RunItem<CPjlAttr_DateTime>(model, info.get(), kHeaderPjlQjcl, kPdlKtw), "");
  EXPECT_EQ(RunItem<CPjlAttr_DateTime>(model, info.get(), kHeaderPjlQjcl, kPdlPostScript), "");
}

// Separates names that lose characters from names that lose the whole comment.
TEST_F(IdentityItemTest, DocumentNameComment) {
  struct Case {
    const char* what;
    std::string name;
    std::string line;
  };
  // A tab or quote is taken out and the rest is kept, but a carriage return or line feed drops the
  // line. A name of blanks or quotes has nothing left to send. The longest row checks that 260
  // characters pass uncut.
  const Case cases[] = {
      {"plain", "Report", "@PJL COMMENT DNAME=Report\n"},
      {"carriage return", "Re\rport", ""},
      {"line feed", "Re\nport", ""},
      {"blanks", "   ", ""},
      {"empty", "", ""},
      {"quote removed", "\"Report\"", "@PJL COMMENT DNAME=Report\n"},
      {"quotes only", "\"\"", ""},
      {"tab removed", "Re\tport", "@PJL COMMENT DNAME=Report\n"},
      {"longest", std::string(260, 'n'), "@PJL COMMENT DNAME=" + std::string(260, 'n') + "\n"},
  };
  for (const Case& c : cases) {
    // A fresh block per row, so no row can see the name of the one before.
    CJobInfo block;
    JobInfo_SetString(block.get(), kJiDocumentName, c.name.c_str());
    EXPECT_EQ(RunItem<CPjlAttr_DocNameComment>(model, block.get(), kHeaderPjlQjcl, kPdlPcl), c.line) << c.what;
  }
  // The same name is silent for one language kind and written for another, so the kind alone makes
  // the difference.
  JobInfo_SetString(info.get(), kJiDocumentName, "Report");
  EXPECT_EQ(RunItem<CPjlAttr_DocNameComment>(model, info.get(), kHeaderPjlQjcl, kPdlKtw), "");
  EXPECT_EQ(RunItem<CPjlAttr_DocNameComment>(model, info.get(), kHeaderQjcl, kPdlTzgl), "@PJL COMMENT DNAME=Report\n");
}

// Results are compared as one string, so the order of the groups is checked along with their
// values.
TEST_F(IdentityItemTest, FaxAttributes) {
  struct Case {
    const char* what;
    Settings settings;
    const char* lines;
  };
  // The first row sets a sender and a name that the missing cover page must suppress. The third
  // has no cover setting at all, and the sender still goes out. In the last, "Draft" matches no
  // resolution row, and the absent name leaves FCSH=DRIVER without FCHN.
  const Case cases[] = {
      {"fine, no cover", {{"FaxResolution", "Fine"}, {"FaxCoverPage", "None"}, {"Sender", "EnterSenderName"},
        {"SenderName", "Me"}},
       "@PJL SET RESOLUTION=200\n@PJL SET JOBATTR=\"@FARE=FINE\"\n@PJL SET JOBATTR=\"@FCSS=OFF\"\n"},
      {"every group", {{"FaxResolution", "Superfine600dpi"}, {"FaxPrintReport", "OnError"}, {"FaxSendMarker", "On"},
        {"FaxCoverPage", "Attach"}, {"Sender", "EnterSenderName"}, {"SenderName", "Me"}},
       "@PJL SET RESOLUTION=600\n@PJL SET JOBATTR=\"@FARE=ULTRAFINE\"\n@PJL SET JOBATTR=\"@TRRE=ONERROR\"\n"
       "@PJL SET JOBATTR=\"@TXHE=ON\"\n@PJL SET JOBATTR=\"@FCSS=ON\"\n@PJL SET JOBATTR=\"@FCSH=DRIVER\"\n"
       "@PJL SET JOBATTR=\"@FCHN=Me\"\n"},
      {"unreadable cover counts as not none", {{"Sender", "UsePrinterSettings"}, {"FaxPrintReport", "NoReport"}},
       "@PJL SET JOBATTR=\"@TRRE=OFF\"\n@PJL SET JOBATTR=\"@FCSH=DEVICE\"\n"},
      {"unknown options", {{"FaxResolution", "Draft"}, {"FaxCoverPage", "UsePrinterSettings"},
        {"Sender", "EnterSenderName"}},
       "@PJL SET JOBATTR=\"@FCSS=DEVICE\"\n@PJL SET JOBATTR=\"@FCSH=DRIVER\"\n"},
  };
  SetJobType("Fax");
  for (const Case& c : cases) {
    model.settings = c.settings;
    EXPECT_EQ(RunItem<CPjlAttr_Fax>(model, info.get(), kHeaderPjlQjcl, kPdlPcl), c.lines) << c.what;
  }
  // The last row's settings are still in place; the job type alone silences the item.
  SetJobType("NormalPrint");
  EXPECT_EQ(RunItem<CPjlAttr_Fax>(model, info.get(), kHeaderPjlQjcl, kPdlPcl), "");
}

// No fax settings are given, so the output consists of the job's own lines alone.
TEST_F(IdentityItemTest, FaxJobLines) {
  SetJobType("Fax");
  struct Case {
    const char* data;
    int kind;
    const char* lines;
  };
  // Text after the last line feed is dropped: "@A\n@B" yields one line, and data without a line
  // feed yields none. The ESC row loses its middle line but keeps the one after it. PostScript
  // ends the same lines with CR LF.
  for (const Case& c : {Case{"@A\n@B", kPdlPcl, "@A\n"}, Case{"@A\n@B\n", kPdlPcl, "@A\n@B\n"},
                        Case{"@A\n@B\n", kPdlPostScript, "@A\r\n@B\r\n"},
                        Case{"@A\n\x1B%-12345X@PJL ENTER LANGUAGE=PCLXL\n@C\n", kPdlPcl, "@A\n@C\n"},
                        Case{"no line feed", kPdlPcl, ""}}) {
    JobInfo_SetString(info.get(), kJiFaxData, c.data);
    EXPECT_EQ(RunItem<CPjlAttr_Fax>(model, info.get(), kHeaderPjlQjcl, c.kind), c.lines) << c.data;
  }
}

// A fax job's whole header still passes the line checker.
TEST_F(IdentityItemTest, FaxHeaderPassesTheLineChecker) {
  // The language comes from "PDLKind" here, since the header builder is not handed a kind as
  // RunItem is.
  model.settings = {{"PDLKind", "PCL"}, {"FaxResolution", "Standard"}, {"Copies", "1"}, {"PJLCollate", "Off"}};
  model.keywords["*CapSupport_UTF8:"] = "True";
  SetJobType("Fax");
  JobInfo_SetString(info.get(), kJiDocumentName, "Fax \"doc\"");
  // The second line holds ESC and must not reach the header.
  JobInfo_SetString(info.get(), kJiFaxData, "@PJL SET JOBATTR=\"@FXNO=0123\"\n\x1B bad\n");
  CPjlJobHeader header(model.get(), info.get(), nullptr);
  std::string out;
  ASSERT_TRUE(header.Build(out));
  // The checker returns an empty string when it has no complaint, otherwise the text shown on
  // failure.
  EXPECT_EQ(CheckHeaderLines(out, "\n"), "");
  EXPECT_NE(out.find("@PJL JOB MODE=DIRECTFAX\n"), std::string::npos);
  EXPECT_NE(out.find("@PJL COMMENT DNAME=Fax doc\n"), std::string::npos);
  // Searched as one piece: the job's own line must follow the fax attributes directly, as no other
  // fax setting is given.
  EXPECT_NE(out.find("@PJL SET JOBATTR=\"@FARE=NORMAL\"\n@PJL SET JOBATTR=\"@FXNO=0123\"\n"), std::string::npos);
  EXPECT_NE(out.find("@PJL SET COPIES=1\n"), std::string::npos);
}

TEST_F(IdentityItemTest, PrinterInfoQueryHolder) {
  PrinterInfoHolder holder;
  // Gives the call an old block to release; it has to come from new[] to match the delete[] there.
  holder.info = new BYTE[8];
  // A made-up value, used to check that the handle is stored unchanged.
  HANDLE printer = reinterpret_cast<HANDLE>(uintptr_t(0x1234));
  InitPrinterInfo4Query(holder, printer);
  EXPECT_EQ(holder.info, nullptr);
  EXPECT_EQ(holder.printer, printer);
  EXPECT_EQ(holder.level, 4u);
}

}  // namespace
}  // namespace Qvpf
