/*
 * Checks the line writers and support reads of CPjlAttribute against a fake model and a
 * job-information block. A probe item takes its Generate body from the test, so a writer is
 * exercised through the real Run, with the mode and terminator set as for any item. Most tests go
 * through tables of inputs and expected results. The model belongs to the fixture and keeps its
 * keywords and settings between runs of one test, so the order in which a test changes them
 * matters.
 */
#include "pjl/PjlAttribute.h"

#include <gtest/gtest.h>

#include <functional>

#include "pjl/PjlTestSupport.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using PjlTest::FakeModel;

// An item whose body the test supplies, with the writers in reach.
class Probe : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  using CPjlAttribute::WriteJobAttr;
  using CPjlAttribute::WriteKjclAttr;
  using CPjlAttribute::WriteKjclAttrW;
  using CPjlAttribute::WritePjlJobName;
  using CPjlAttribute::WritePjlSet;
  std::function<void(Probe&, std::string&)> body;
  void Generate(std::string& out) override {
    // A probe without a body writes nothing, which suits the tests that call the support methods
    // directly.
    if (body) body(*this, out);
  }
};

class PjlAttributeTest : public Stand::MachineTest {
 protected:
  // Each call builds a new probe, so no mode, terminator or limit carries over from an earlier
  // run. The model and the block are shared.
  std::string Run(int mode, int kind, std::function<void(Probe&, std::string&)> body) {
    Probe probe(model.get(), info.get());
    probe.body = std::move(body);
    return probe.Run(mode, kind);
  }
  FakeModel model;
  CJobInfo info;
};

TEST_F(PjlAttributeTest, WritersByMode) {
  struct Case {
    const char* name;
    std::function<void(Probe&, std::string&)> write;
    const char* mode1;
    const char* mode2;
    const char* mode3;
  };
  // An empty string means that the writer must leave its line out in that mode. With JobAttrEmpty
  // and QjclEmptyValue the table also fixes a difference: an empty attribute text writes nothing,
  // while an empty value after a code still gives "@JOAU=".
  const Case cases[] = {
      {"PjlSet", [](Probe& p, std::string& o) { p.WritePjlSet(o, "DUPLEX", "ON", false); }, "",
       "@PJL SET DUPLEX=ON\n", "@PJL SET DUPLEX=ON\n"},
      {"PjlSetQuoted", [](Probe& p, std::string& o) { p.WritePjlSet(o, "JOBNAME", "a b", true); }, "",
       "@PJL SET JOBNAME=\"a b\"\n", "@PJL SET JOBNAME=\"a b\"\n"},
      {"JobName", [](Probe& p, std::string& o) { p.WritePjlJobName(o, u"Caf\u00e9"); }, "",
       "@PJL SET JOBNAME=\"Caf\xE9\"\n", "@PJL SET JOBNAME=\"Caf\xE9\"\n"},
      {"JobAttr", [](Probe& p, std::string& o) { p.WriteJobAttr(o, "@JOAU=x"); }, "@JOAU=x\n", "",
       "@PJL SET JOBATTR=\"@JOAU=x\"\n"},
      {"JobAttrEmpty", [](Probe& p, std::string& o) { p.WriteJobAttr(o, ""); }, "", "", ""},
      {"Qjcl", [](Probe& p, std::string& o) { p.WriteKjclAttr(o, "PODR", "NORMAL"); }, "@PODR=NORMAL\n", "",
       "@PJL SET JOBATTR=\"@PODR=NORMAL\"\n"},
      {"QjclEmptyValue", [](Probe& p, std::string& o) { p.WriteKjclAttr(o, "JOAU", ""); }, "@JOAU=\n", "",
       "@PJL SET JOBATTR=\"@JOAU=\"\n"},
      {"QjclWide", [](Probe& p, std::string& o) { p.WriteKjclAttrW(o, "ACNA", u"Caf\u00e9"); }, "@ACNA=Caf\xE9\n",
       "", "@PJL SET JOBATTR=\"@ACNA=Caf\xE9\"\n"},
  };
  // All runs use the PCL kind, so the expected lines end in a bare LF.
  for (const Case& c : cases) {
    EXPECT_EQ(Run(kHeaderQjcl, kPdlPcl, c.write), c.mode1) << c.name;
    EXPECT_EQ(Run(kHeaderPjl, kPdlPcl, c.write), c.mode2) << c.name;
    EXPECT_EQ(Run(kHeaderPjlQjcl, kPdlPcl, c.write), c.mode3) << c.name;
  }
  // PostScript lines end in CR LF; a run without a kind keeps CR LF too.
  EXPECT_EQ(Run(kHeaderPjlQjcl, kPdlPostScript, cases[0].write), "@PJL SET DUPLEX=ON\r\n");
  // This probe is run with the mode alone, so the terminator is still the one it was constructed
  // with.
  Probe probe(model.get(), info.get());
  probe.body = cases[0].write;
  EXPECT_EQ(probe.Run(kHeaderPjlQjcl), "@PJL SET DUPLEX=ON\r\n");
}

TEST_F(PjlAttributeTest, WideWritersGoStraightToUtf8) {
  // The probes have no shared reads, so each one asks the model again and sees this keyword.
  model.keywords["*CapSupport_UTF8:"] = "True";
  // U+3042 is in no single-byte page: only the direct conversion keeps it.
  EXPECT_EQ(Run(kHeaderPjlQjcl, kPdlPcl, [](Probe& p, std::string& o) { p.WriteKjclAttrW(o, "LUNA", u"\u3042"); }),
            "@PJL SET JOBATTR=\"@LUNA=\xE3\x81\x82\"\n");
  // Mode 1 has no wrapper, so neither the opening nor the closing quote may appear around the
  // three UTF-8 bytes.
  EXPECT_EQ(Run(kHeaderQjcl, kPdlPcl, [](Probe& p, std::string& o) { p.WriteKjclAttrW(o, "LUNA", u"\u3042"); }),
            "@LUNA=\xE3\x81\x82\n");
  EXPECT_EQ(Run(kHeaderPjlQjcl, kPdlPcl, [](Probe& p, std::string& o) { p.WritePjlJobName(o, u"\u3042"); }),
            "@PJL SET JOBNAME=\"\xE3\x81\x82\"\n");
  // Narrow lines are converted from the ANSI page as a whole.
  EXPECT_EQ(Run(kHeaderPjlQjcl, kPdlPcl, [](Probe& p, std::string& o) { p.WriteKjclAttr(o, "FCHN", "Caf\xE9"); }),
            "@PJL SET JOBATTR=\"@FCHN=Caf\xC3\xA9\"\n");
}

// A quote, CR or LF inside a value would end the line and start a PJL
// command of the value's choosing.
TEST_F(PjlAttributeTest, ValuesCannotBreakTheirLine) {
  // Holds a double quote, CR, LF and 0x7F around text that would be a command on a line of its
  // own. Stripping removes those four bytes and keeps the rest, so "x" and "@PJL SET COPIES=99"
  // end up joined inside one value.
  const std::string evil = "x\"\r\n@PJL SET COPIES=99\x7F";
  // Runs the narrow and the wide writers in one body, since each does its own stripping and a gap
  // in one would not show in the others.
  auto all = [&](Probe& p, std::string& o) {
    p.WritePjlSet(o, "JOBNAME", evil, true);
    p.WriteJobAttr(o, evil);
    p.WriteKjclAttr(o, "JCRQ", evil);
    p.WriteKjclAttrW(o, "ACNA", u"x\"\r\n@PJL SET COPIES=99\u007f");
    p.WritePjlJobName(o, u"x\"\n");
  };
  EXPECT_EQ(Run(kHeaderPjlQjcl, kPdlPcl, all),
            "@PJL SET JOBNAME=\"x@PJL SET COPIES=99\"\n"
            "@PJL SET JOBATTR=\"x@PJL SET COPIES=99\"\n"
            "@PJL SET JOBATTR=\"@JCRQ=x@PJL SET COPIES=99\"\n"
            "@PJL SET JOBATTR=\"@ACNA=x@PJL SET COPIES=99\"\n"
            "@PJL SET JOBNAME=\"x\"\n");
  // A value that was nothing but such bytes leaves its line out.
  auto emptied = [](Probe& p, std::string& o) {
    // The value is not empty but becomes so once stripped, which is the case that must drop the
    // line rather than write "A=".
    p.WritePjlSet(o, "A", "\"\"", false);
    p.WriteJobAttr(o, "\r\n");
    p.WriteKjclAttr(o, "B", "\"");
    p.WriteKjclAttrW(o, "C", u"\n");
    p.WritePjlJobName(o, u"\"");
  };
  EXPECT_EQ(Run(kHeaderPjlQjcl, kPdlPcl, emptied), "");
}

TEST_F(PjlAttributeTest, LineTooLongForTheScratchBufferIsLeftOutWhole) {
  // "@PJL SET JOBATTR=\"@JCRQ=" is 24 bytes and the closing quote one more:
  // a value of 998 makes a line of 1023, the most the buffer holds.
  for (size_t length : {size_t(998), size_t(999), size_t(2000)}) {
    const std::string value(length, 'a');
    // The flag matters because the wide writer takes another path with UTF-8 on: it joins the line
    // itself and needs its own length test. The letter "a" is one byte in either encoding, so the
    // same limit holds for both.
    for (bool utf8 : {false, true}) {
      if (utf8)
        model.keywords["*CapSupport_UTF8:"] = "True";
      else
        model.keywords.erase("*CapSupport_UTF8:");
      const std::string narrow = Run(kHeaderPjlQjcl, kPdlPcl, [&](Probe& p, std::string& o) {
        p.WriteKjclAttr(o, "JCRQ", value);
        // A short line after the long one shows that the refusal leaves no fragment behind and
        // does not stop the item.
        p.WritePjlSet(o, "A", "1", false);
      });
      const std::string wide = Run(kHeaderPjlQjcl, kPdlPcl, [&](Probe& p, std::string& o) {
        p.WriteKjclAttrW(o, "JCRQ", std::u16string(length, u'a'));
        p.WritePjlSet(o, "A", "1", false);
      });
      const std::string expected =
          (length == 998 ? "@PJL SET JOBATTR=\"@JCRQ=" + value + "\"\n" : std::string()) + "@PJL SET A=1\n";
      EXPECT_EQ(narrow, expected) << length << utf8;
      EXPECT_EQ(wide, expected) << length << utf8;
    }
  }
}

TEST_F(PjlAttributeTest, LimitChangesStayWithTheirItem) {
  Probe first(model.get(), info.get());
  Probe second(model.get(), info.get());
  EXPECT_TRUE(first.SetMaxLength(kLimitAccountName, 10));
  // No row of the table has id 3, so nothing may change and the answer is false.
  EXPECT_FALSE(first.SetMaxLength(3, 10));
  EXPECT_EQ(first.FindLimit(kLimitAccountName)->maximum, 10);
  EXPECT_EQ(second.FindLimit(kLimitAccountName)->maximum, 64);
  // Built after the change, this probe copies the shared table anew; 64 here shows that the table
  // itself was not altered.
  Probe third(model.get(), info.get());
  EXPECT_EQ(third.FindLimit(kLimitAccountName)->maximum, 64);
  EXPECT_EQ(StringLimitTable[0].id, kLimitHostName);
  // Index 5 is the end row that follows the five limits.
  EXPECT_EQ(StringLimitTable[5].id, 0);
}

TEST_F(PjlAttributeTest, ValidateStringByCodePage) {
  struct Case {
    UINT codePage;
    WORD id;
    WORD maximum;  // 0: the table's
    std::u16string text;
    bool passed;
    WORD error;
    std::u16string after;
  };
  const Case cases[] = {
      {1252, kLimitDocumentName, 0, u"Caf\u00e9", true, 0, u"Caf\u00e9"},
      {1252, kLimitDocumentName, 0, u"\u03a9mega", false, 1, u"\u03a9mega"},  // no Greek in 1252
      {1252, kLimitAccountName, 4, u"Report", true, 0, u"Repo"},
      {1252, kLimitAccountName, 0, u"   ", false, 1, u"   "},
      {1252, kLimitAccountName, 0, u"", false, 0, u""},
      {932, kLimitJobName, 3, u"AB\u3042", true, 0, u"AB"},
      {932, kLimitJobName, 4, u"AB\u3042", true, 0, u"AB\u3042"},
      {932, kLimitAccountName, 0, u"\u3000\u3000", false, 1, u"\u3000\u3000"},  // full-width blanks
      {1252, kLimitHostName, 0, std::u16string(33, u'h'), false, 3, std::u16string(33, u'h')},  // no cut flag
  };
  for (const Case& c : cases) {
    // Must come before the check, because ValidateString converts with whatever ANSI page is
    // current.
    ASSERT_TRUE(Stand::SetAnsiCodePage(c.codePage));
    Probe probe(model.get(), info.get());
    if (c.maximum) probe.SetMaxLength(c.id, c.maximum);
    std::u16string text = c.text;
    // Starts at a value no case expects, so a path that fails to set the error is noticed.
    WORD error = 0xFFFF;
    EXPECT_EQ(probe.ValidateString(c.id, text, error), c.passed) << c.codePage << " " << c.id;
    EXPECT_EQ(error, c.error) << c.codePage << " " << c.id;
    // The refused cases expect their input back unchanged; the text may change only on success.
    EXPECT_EQ(text, c.after) << c.codePage << " " << c.id;
  }
}

TEST_F(PjlAttributeTest, JobTypeFromField17) {
  struct Case {
    const char* field;  // null: unset
    int type;
  };
  // The numbers are written out rather than taken from the enum, so renumbering it makes the test
  // fail. The last three cases, wrong letter case, a trailing blank and an unset field, must all
  // give 0.
  for (const Case& c :
       {Case{"NormalPrint", 0}, Case{"SecurePrint", 1}, Case{"SamplePrint", 2}, Case{"DelayedPrint", 3},
        Case{"Fax", 4}, Case{"SaveToMailBox", 5}, Case{"Form", 6}, Case{"PrivateMailBox", 7},
        Case{"PublicMailBox", 8}, Case{"fax", 0}, Case{"Fax ", 0}, Case{nullptr, 0}}) {
    // A new block for each case keeps the previous type from showing through when the field is
    // left unset.
    CJobInfo block;
    if (c.field) JobInfo_SetString(block.get(), kJiJobType, c.field);
    Probe probe(model.get(), block.get());
    EXPECT_EQ(probe.GetJobType(), c.type) << (c.field ? c.field : "unset");
  }
  // Without a job-information block the type must still read as normal.
  Probe orphan(model.get(), nullptr);
  EXPECT_EQ(orphan.GetJobType(), 0);
}

TEST_F(PjlAttributeTest, SupportReads) {
  Probe probe(model.get(), info.get());
  model.keywords["*CapSupport_BANNERPRINT:"] = "True";
  // Differs from the accepted value in one letter's case, which is enough to make the flag false.
  model.keywords["*CapSupport_JBA:"] = "true";
  EXPECT_TRUE(probe.IsModelFlagTrue("CapSupport_BANNERPRINT"));
  EXPECT_FALSE(probe.IsModelFlagTrue("CapSupport_JBA"));
  EXPECT_FALSE(probe.IsModelFlagTrue("CapSupport_UTF8"));

  std::string value;
  // There is no setting for Duplex yet, so the answer has to come from the feature's default. Once
  // the setting is added below, it must win over this default, which stays in place.
  model.featureAttributes[{"Duplex", "DefaultOption"}] = "None";
  EXPECT_TRUE(probe.GetSettingOrDefault("Duplex", value));
  EXPECT_EQ(value, "None");
  model.settings["Duplex"] = "DuplexLongEdge";
  EXPECT_TRUE(probe.GetSettingOrDefault("Duplex", value));
  EXPECT_EQ(value, "DuplexLongEdge");
  // `value` still holds "DuplexLongEdge" from the read before, so the check for "" shows that a
  // failed lookup clears it.
  EXPECT_FALSE(probe.GetSettingOrDefault("Staple", value));
  EXPECT_EQ(value, "");
}

TEST_F(PjlAttributeTest, AccountingTests) {
  struct Case {
    const char* system;     // "AccountingSystem", null: unreadable
    const char* selection;  // "AccountIDSelection"
    bool perJob;
    bool on;
  };
  // The two answers are independent. "None" with "BillingID" has accounting off yet a per-job
  // account, and "UseTool" is the reverse. A null system is off but does not block "UseAll".
  for (const Case& c : {Case{"UseTool", "BillingID", false, true}, Case{"None", "BillingID", true, false},
                        Case{nullptr, "UseAll", true, false}, Case{"Account", "Other", false, true},
                        Case{"Account", nullptr, false, true}}) {
    // Clearing first makes a null entry truly unreadable instead of leaving the setting of the
    // case before.
    model.settings.clear();
    if (c.system) model.settings["AccountingSystem"] = c.system;
    if (c.selection) model.settings["AccountIDSelection"] = c.selection;
    Probe probe(model.get(), info.get());
    EXPECT_EQ(probe.UsesPerJobAccountId(), c.perJob) << (c.system ? c.system : "-");
    EXPECT_EQ(probe.IsAccountingOn(), c.on) << (c.system ? c.system : "-");
  }

  Probe probe(model.get(), info.get());
  EXPECT_FALSE(probe.UsesSecondAccountSet());  // the fresh record is all zero
  BYTE record[kJobAccountRecordSize] = {};
  // This bit alone must turn the answer on; the neighbouring bit 0x01, tried next, must not.
  record[0] = 0x02;
  ASSERT_TRUE(JobInfo_SetField(info.get(), kJiAccountRecord, record, sizeof record));
  EXPECT_TRUE(probe.UsesSecondAccountSet());
  record[0] = 0x01;
  ASSERT_TRUE(JobInfo_SetField(info.get(), kJiAccountRecord, record, sizeof record));
  EXPECT_FALSE(probe.UsesSecondAccountSet());
  Probe orphan(model.get(), nullptr);
  EXPECT_FALSE(orphan.UsesSecondAccountSet());
}

}  // namespace
}  // namespace Qvpf
