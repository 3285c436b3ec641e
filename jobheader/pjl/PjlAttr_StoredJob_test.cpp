/*
 * Runs the three stored-job items against a fake model and a real job info object and compares the
 * exact text they produce. Most tests walk a table: each row loads the model and the job, runs one
 * item and names itself on failure. The header modes are called 1, 2 and 3 in the row names, for
 * kHeaderQjcl, kHeaderPjl and kHeaderPjlQjcl. Model and job info keep their contents from row to
 * row, so whatever a row depends on has to be set again before the run.
 */
#include "pjl/PjlAttr_StoredJob.h"

#include <gtest/gtest.h>

#include "pjl/PjlTestSupport.h"
#include "stand/clock.h"
#include "stand/testing.h"
#include "storage/Scrambler.h"

namespace Qvpf {
namespace {

using PjlTest::FakeModel;
using PjlTest::RunItem;
using PjlTest::StopClockAt;
using Settings = std::map<std::string, std::string>;

// GoogleTest builds a new fixture for each test, so model and info start fresh there but are
// shared by all rows within one test.
class StoredJobTest : public Stand::MachineTest {
 protected:
  void SetJobType(const char* type) { JobInfo_SetString(info.get(), kJiJobType, type); }
  // The defaults give mode 3, where KJCL attributes come out wrapped in a PJL SET JOBATTR line;
  // pass kHeaderQjcl to get them bare.
  template <class Item>
  std::string Run(int mode = kHeaderPjlQjcl, int kind = kPdlPcl) {
    return RunItem<Item>(model, info.get(), mode, kind);
  }
  FakeModel model;
  CJobInfo info;
};

TEST_F(StoredJobTest, HoldAndPasscode) {
  // The expected keys come from the one-argument call, so the rows match only while the key the
  // item looks up for the model's printer gives the same text.
  const std::string scrambled = ScramblePassword("4711");
  const std::string box = ScramblePassword("box-pw");
  // An empty result would make the item leave out the key line, and the expected strings below
  // would then be wrong.
  ASSERT_FALSE(scrambled.empty());
  struct Case {
    const char* what;
    const char* type;
    int mode;
    bool encrypt;
    const char* passcode;
    Settings settings;
    std::string lines;
  };
  // The two capability settings change only the key's name for a secure job, but for a mailbox
  // they decide whether the password is written at all. Mode 1 carries the passcode as entered,
  // while modes 2 and 3 carry the scrambled text. The public mailbox, sample, normal and fax rows
  // set a passcode to show that it is ignored.
  const Case cases[] = {
      {"secure, mode 1", "SecurePrint", kHeaderQjcl, true, "4711", {}, "@ACPR=CONFIDENTIAL\n@EPWD=4711\n"},
      {"secure, mode 1, plain", "SecurePrint", kHeaderQjcl, false, "4711", {}, "@ACPR=CONFIDENTIAL\n@ACPW=4711\n"},
      {"secure, mode 1, no passcode", "SecurePrint", kHeaderQjcl, true, "", {}, "@ACPR=CONFIDENTIAL\n"},
      {"secure, mode 3", "SecurePrint", kHeaderPjlQjcl, true, "4711", {},
       "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDENCRYPTKEY=\"" + scrambled + "\"\n"},
      {"secure, mode 2, plain key", "SecurePrint", kHeaderPjl, false, "4711", {},
       "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"" + scrambled + "\"\n"},
      {"secure, no passcode", "SecurePrint", kHeaderPjlQjcl, true, "", {}, "@PJL SET HOLD=STORE\n"},
      {"sample, mode 1", "SamplePrint", kHeaderQjcl, true, "4711", {}, "@ACPR=PROOF\n"},
      {"sample, mode 3", "SamplePrint", kHeaderPjlQjcl, true, "4711", {}, "@PJL SET HOLD=PROOF\n"},
      {"mailbox", "SaveToMailBox", kHeaderPjlQjcl, true, "",
       {{"MailboxPassword", "box-pw"}, {"MailboxNumber", "12"}},
       "@PJL SET HOLD=BOXSTORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET BOXENCRYPTKEY=\"" + box +
           "\"\n@PJL SET BOXNUMBER=12\n"},
      {"mailbox, no number", "SaveToMailBox", kHeaderPjlQjcl, true, "", {{"MailboxPassword", "box-pw"}},
       "@PJL SET HOLD=BOXSTORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET BOXENCRYPTKEY=\"" + box + "\"\n"},
      {"mailbox, no encrypted pin", "SaveToMailBox", kHeaderPjlQjcl, false, "",
       {{"MailboxPassword", "box-pw"}, {"MailboxNumber", "12"}}, "@PJL SET HOLD=BOXSTORE\n@PJL SET BOXNUMBER=12\n"},
      {"mailbox, mode 1", "SaveToMailBox", kHeaderQjcl, true, "", {{"MailboxPassword", "box-pw"}}, ""},
      {"private mailbox", "PrivateMailBox", kHeaderPjlQjcl, false, "4711", {},
       "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"" + scrambled + "\"\n"},
      {"private mailbox, no passcode", "PrivateMailBox", kHeaderPjlQjcl, true, "", {},
       "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n"},
      {"public mailbox", "PublicMailBox", kHeaderPjlQjcl, true, "4711", {},
       "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PUBLIC\n"},
      {"normal", "NormalPrint", kHeaderPjlQjcl, true, "4711", {}, ""},
      {"fax", "Fax", kHeaderPjlQjcl, true, "4711", {}, ""},
  };
  for (const Case& c : cases) {
    // Cleared first, or the capability of an earlier row would still be set in a row that expects
    // the plain key.
    model.keywords.clear();
    if (c.encrypt) model.keywords["*CapSupport_ENCRYPTPIN:"] = "True";
    // The other spelling is another capability.
    if (!c.encrypt) model.keywords["*CapSupport_ENCRIPTPIN:"] = "True";
    model.settings = c.settings;
    SetJobType(c.type);
    // Written for every row, including the empty ones, so that a passcode from the row before does
    // not linger.
    JobInfo_SetString(info.get(), kJiSecurePasscode, c.passcode);
    EXPECT_EQ(Run<CPjlAttr_StoredJob>(c.mode), c.lines) << c.what;
  }

  // A passcode the scrambler cannot take never goes out in the clear.
  model.keywords = {{"*CapSupport_ENCRYPTPIN:", "True"}};
  SetJobType("SecurePrint");
  const std::string longPasscode(63, '7');
  ASSERT_TRUE(JobInfo_SetString(info.get(), kJiSecurePasscode, longPasscode.c_str()));
  EXPECT_EQ(Run<CPjlAttr_StoredJob>(), "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDENCRYPTKEY=\"" +
                                           ScramblePassword(longPasscode) + "\"\n");
}

TEST_F(StoredJobTest, DelayedPrintTime) {
  SetJobType("DelayedPrint");
  struct Case {
    const char* what;
    WORD year, month, day, hour, minute;
    int bias;  // minutes east of UTC
    LONG requested;
    const char* line;
  };
  // The requested value packs hour and minute, as in 9 << 8 | 5 = 2309 for 09:05. The rows cover
  // both sides of the comparison: 15:00 against 14:30 rolls over to the next day and year, while
  // 14:30 against 14:30 stays. In the leap day row 23:59 is past 00:00, so the date moves from 28
  // to 29 February. Hour 25 and minute 60 must write nothing.
  const Case cases[] = {
      {"tomorrow is next year", 2026, 12, 31, 15, 0, 0, 14 << 8 | 30, "@PJL SET JOBATTR=\"@PRTM=2027:01:01:14:30\"\n"},
      {"the current minute", 2026, 12, 31, 14, 30, 0, 14 << 8 | 30, "@PJL SET JOBATTR=\"@PRTM=2026:12:31:14:30\"\n"},
      {"later today", 2026, 3, 1, 8, 0, 0, 9 << 8 | 5, "@PJL SET JOBATTR=\"@PRTM=2026:03:01:09:05\"\n"},
      {"leap day", 2028, 2, 28, 23, 59, 0, 0 << 8 | 0, "@PJL SET JOBATTR=\"@PRTM=2028:02:29:00:00\"\n"},
      // 22:30 UTC is 00:30 on the next day two hours east.
      {"local zone", 2026, 6, 30, 22, 30, 120, 1 << 8 | 0, "@PJL SET JOBATTR=\"@PRTM=2026:07:01:01:00\"\n"},
      {"hour 25", 2026, 3, 1, 8, 0, 0, 25 << 8 | 0, ""},
      {"minute 60", 2026, 3, 1, 8, 0, 0, 9 << 8 | 60, ""},
  };
  for (const Case& c : cases) {
    // The clock is given in UTC and the bias shifts it, so the item has to take both the date and
    // the comparison from local time.
    Stand::SetTimeZoneBias(c.bias);
    ASSERT_TRUE(StopClockAt(c.year, c.month, c.day, c.hour, c.minute, 0));
    model.integers = {{"DelayedPrintTime", c.requested}};
    EXPECT_EQ(Run<CPjlAttr_StoredJob>(), c.line) << c.what;
  }
  model.integers.clear();
  EXPECT_EQ(Run<CPjlAttr_StoredJob>(), "");  // unreadable
}

TEST_F(StoredJobTest, StoredJobUser) {
  JobInfo_SetString(info.get(), kJiSecureUserId, "mia");
  for (const char* type : {"SecurePrint", "SamplePrint", "PrivateMailBox", "PublicMailBox"}) {
    SetJobType(type);
    EXPECT_EQ(Run<CPjlAttr_StoredJobUser>(), "@PJL SET USERNAME=\"mia\"\n") << type;
    // The same owner goes out under another name in mode 1, and without quotes.
    EXPECT_EQ(Run<CPjlAttr_StoredJobUser>(kHeaderQjcl), "@ACID=mia\n") << type;
  }
  // The owner is set here as well, so the empty output is due to the job type. Delayed and
  // SaveToMailBox jobs are stored too, yet carry no owner.
  for (const char* type : {"NormalPrint", "DelayedPrint", "SaveToMailBox", "Fax", "Form"}) {
    SetJobType(type);
    EXPECT_EQ(Run<CPjlAttr_StoredJobUser>(), "") << type;
  }
  SetJobType("SecurePrint");
  JobInfo_SetString(info.get(), kJiSecureUserId, "");
  EXPECT_EQ(Run<CPjlAttr_StoredJobUser>(), "");
}

TEST_F(StoredJobTest, StoredJobName) {
  // The fake model looks up option attributes by this triple, which has to match the item's
  // GetOptionAttribute arguments exactly, star and colon included.
  const auto maxLength = std::make_tuple(std::string("PJLInfo"), std::string("JOBNAME"), std::string("*MaxLength:"));
  SetJobType("SecurePrint");
  JobInfo_SetString(info.get(), kJiDocumentName, "Report 2026");  // 11 bytes
  EXPECT_EQ(Run<CPjlAttr_StoredJobName>(), "");                   // no "*MaxLength:"

  struct Case {
    const char* what;
    const char* maximum;
    Settings settings;
    const char* type;
    int mode;
    const char* lines;
  };
  // The 11-byte name meets a maximum of 11 or 10 to show the exact limit: a printer drops the name
  // at one byte over, another device type gets it cut to 10. The manual row writes all 14
  // characters of its name despite a maximum of 4, since that path skips the length test.
  const Case cases[] = {
      {"fits", "11", {{"pfsst_DeviceType", "Printer"}}, "SecurePrint", kHeaderPjlQjcl,
       "@PJL SET JOBNAME=\"Report 2026\"\n"},
      {"printer, one byte over", "10", {{"pfsst_DeviceType", "Printer"}}, "SecurePrint", kHeaderPjlQjcl, ""},
      {"elsewhere cut", "10", {{"pfsst_DeviceType", "MFP"}}, "SamplePrint", kHeaderPjlQjcl,
       "@PJL SET JOBNAME=\"Report 202\"\n"},
      {"mode 1", "11", {}, "PrivateMailBox", kHeaderQjcl, "@ACNA=Report 2026\n"},
      {"manual over the maximum", "4",
       {{"RetrieveDocType", "Manual"}, {"pfsst_DeviceType", "Printer"}}, "DelayedPrint", kHeaderPjlQjcl,
       "@PJL SET JOBNAME=\"Box Entry Name\"\n"},
      {"normal", "11", {}, "NormalPrint", kHeaderPjlQjcl, ""},
      {"fax", "11", {}, "Fax", kHeaderPjlQjcl, ""},
      {"form", "11", {}, "Form", kHeaderPjlQjcl, ""},
  };
  for (const Case& c : cases) {
    model.optionAttributes = {{maxLength, c.maximum}};
    model.settings = c.settings;
    // Present in every row, so the rows without the Manual setting also prove that the document
    // name is used instead of this one.
    model.texts = {{"RetrieveDocName", u"Box Entry Name"}};
    SetJobType(c.type);
    EXPECT_EQ(Run<CPjlAttr_StoredJobName>(c.mode), c.lines) << c.what;
  }

  // A manual name the checker refuses writes nothing.
  model.optionAttributes = {{maxLength, "40"}, {{"PJLInfo", "JOBNAME", "*MinMaxSb:"}, "41,5A"}};
  // The limit of 40 leaves ample room, so only the 41,5A range can refuse the name: it rejects Box
  // Entry Name and lets BOX through.
  model.settings = {{"RetrieveDocType", "Manual"}};
  SetJobType("SaveToMailBox");
  EXPECT_EQ(Run<CPjlAttr_StoredJobName>(), "");
  model.texts = {{"RetrieveDocName", u"BOX"}};
  EXPECT_EQ(Run<CPjlAttr_StoredJobName>(), "@PJL SET JOBNAME=\"BOX\"\n");
  // A blank document name is no name.
  model.settings = {};
  // Three spaces are well within the maximum of 40 still set, so length is not the reason that
  // nothing is written.
  JobInfo_SetString(info.get(), kJiDocumentName, "   ");
  EXPECT_EQ(Run<CPjlAttr_StoredJobName>(), "");
}

// Mode 1 writes no PJL SET lines from any stored-job item.
TEST_F(StoredJobTest, ModeOneHasNoPjlSetLines) {
  // Capability, password, number, passcode, owner and document name are all filled in, so each
  // item has something to write and an empty result cannot come from missing data.
  model.keywords = {{"*CapSupport_ENCRYPTPIN:", "True"}};
  model.settings = {{"MailboxPassword", "pw"}, {"MailboxNumber", "3"}};
  model.optionAttributes = {{{"PJLInfo", "JOBNAME", "*MaxLength:"}, "40"}};
  JobInfo_SetString(info.get(), kJiSecurePasscode, "4711");
  JobInfo_SetString(info.get(), kJiSecureUserId, "mia");
  JobInfo_SetString(info.get(), kJiDocumentName, "Doc");
  for (const char* type : {"SecurePrint", "SamplePrint", "SaveToMailBox", "PrivateMailBox", "PublicMailBox"}) {
    SetJobType(type);
    // The outputs are joined, so one search covers all three items; the type and the full text are
    // printed if it finds a PJL line.
    const std::string out = Run<CPjlAttr_StoredJob>(kHeaderQjcl) + Run<CPjlAttr_StoredJobUser>(kHeaderQjcl) +
                            Run<CPjlAttr_StoredJobName>(kHeaderQjcl);
    EXPECT_EQ(out.find("@PJL"), std::string::npos) << type << ": " << out;
  }
}

}  // namespace
}  // namespace Qvpf
