/*
 * Runs the account items against a fake device model and a job info block and compares the exact
 * header text they write. The fixture's helpers fill the block with strings, user-detail fields
 * and an account record, while the model supplies keywords, settings and device limits; Run then
 * generates one item from that state. Model and block last for a whole test, so later steps build
 * on earlier ones unless the test resets them. The last test also decodes a written password to
 * show which key scrambled it.
 */
#include "pjl/PjlAttr_Account.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pjl/PjlTestSupport.h"
#include "storage/Scrambler.h"
#include "stand/spooler.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using PjlTest::FakeModel;
using PjlTest::RunItem;
using Settings = std::map<std::string, std::string>;

// GoogleTest makes a new fixture for each test, so nothing set in `model` or `info` reaches the
// next one. A failed ASSERT inside a helper is recorded but ends only the helper; the calling test
// runs on.
class AccountItemTest : public Stand::MachineTest {
 protected:
  void SetJobType(const char* type) { JobInfo_SetString(info.get(), kJiJobType, type); }
  // User-detail fields present by their bit in field 26.
  void SetUserDetails(const std::map<int, const char*>& fields) {
    WORD presence = 0;
    for (const auto& [field, text] : fields) {
      // Bit 0 stands for field 27, so fields 29 and 30 set bits 2 and 3 and give 0x000C, stored as
      // bytes 0C 00. A second call replaces the mask, so fields it does not name lose their bit.
      presence |= WORD(1u << (field - kJiUserDetailFirst));
      ASSERT_TRUE(JobInfo_SetString(info.get(), field, text)) << field;
    }
    const BYTE bytes[2] = {BYTE(presence), BYTE(presence >> 8)};
    ASSERT_TRUE(JobInfo_SetField(info.get(), kJiUserDetailFlags, bytes, 2));
  }
  // The account record: flags and texts by offset.
  void SetRecord(DWORD flags, const std::map<DWORD, std::u16string>& texts) {
    // Starting from zeros, the texts can be copied without a NUL and still end at one, unless a
    // text fills its entry. Each call replaces the whole record, flags included.
    BYTE record[kJobAccountRecordSize] = {};
    // Copies the flags in host order, which on little-endian Windows is the low-byte-first order
    // RecordFlags reads.
    std::memcpy(record, &flags, 4);
    for (const auto& [offset, text] : texts) std::memcpy(record + offset, text.data(), text.size() * 2);
    ASSERT_TRUE(JobInfo_SetField(info.get(), kJiAccountRecord, record, sizeof record));
  }
  // The defaults give the "@PJL SET JOBATTR" form of a line; tests pass kHeaderQjcl to get the
  // bare attribute line.
  template <class Item>
  std::string Run(int mode = kHeaderPjlQjcl, int kind = kPdlPcl) {
    return RunItem<Item>(model, info.get(), mode, kind);
  }
  FakeModel model;
  CJobInfo info;
};

TEST_F(AccountItemTest, UserName) {
  struct Case {
    const char* what;
    const char* user;
    const char* detail;  // field 32, null when absent
    const char* type;
    const char* line;
  };
  // The "empty" and "blanks only" rows pin down the difference between no line and UnknownUser.
  // The form row carries a user detail as well, which shows that the job type is tested before the
  // detail.
  const Case cases[] = {
      {"plain", "mia", nullptr, "NormalPrint", "@PJL SET JOBATTR=\"@LUNA=mia\"\n"},
      {"blanks only", "   ", nullptr, "NormalPrint", "@PJL SET JOBATTR=\"@LUNA=UnknownUser\"\n"},
      {"empty", "", nullptr, "NormalPrint", ""},
      {"user detail wins", "mia", "Mia Lind", "Fax", "@PJL SET JOBATTR=\"@LUNA=Mia Lind\"\n"},
      {"form job", "mia", "Mia Lind", "Form", ""},
  };
  for (const Case& c : cases) {
    // Without the reset, field 32 of an earlier row would still be present and win in a row whose
    // `detail` is null.
    JobInfo_Reset(info.get());
    ASSERT_TRUE(JobInfo_SetString(info.get(), kJiUserName, c.user));
    if (c.detail) SetUserDetails({{kJiUserDetailUserName, c.detail}});
    SetJobType(c.type);
    EXPECT_EQ(Run<CPjlAttr_UserName>(), c.line) << c.what;
  }
  JobInfo_Reset(info.get());
  JobInfo_SetString(info.get(), kJiUserName, "mia");
  // The bare line ends in CR LF for PostScript, while the PCL run in the JobOwnerText test ends in
  // LF alone.
  EXPECT_EQ(Run<CPjlAttr_UserName>(kHeaderQjcl, kPdlPostScript), "@LUNA=mia\r\n");
}

TEST_F(AccountItemTest, JobOwnerText) {
  // A job without this text gets no line, not an attribute with an empty value.
  EXPECT_EQ(Run<CPjlAttr_JobOwnerText>(), "");
  JobInfo_SetString(info.get(), kJiOwnerQjclText, "@JOAU=@mia");
  // The text already carries its own "@JOAU=" and goes in as it stands, with no attribute name
  // added.
  EXPECT_EQ(Run<CPjlAttr_JobOwnerText>(), "@PJL SET JOBATTR=\"@JOAU=@mia\"\n");
  EXPECT_EQ(Run<CPjlAttr_JobOwnerText>(kHeaderQjcl), "@JOAU=@mia\n");
}

TEST_F(AccountItemTest, HostName) {
  // The key under which the fake model looks up the limit; changing its value between runs moves
  // the limit while the host name stays the same.
  const auto maxLength = std::make_tuple(std::string("PJLInfo"), std::string("CNAM"), std::string("*MaxLength:"));
  JobInfo_SetString(info.get(), kJiHostName, "PC-0042");
  EXPECT_EQ(Run<CPjlAttr_HostName>(), "");  // no "*MaxLength:"

  // "PC-0042" has 7 characters, so 7 is the smallest maximum that lets it through and 6 the
  // largest that refuses it.
  model.optionAttributes[maxLength] = "7";
  EXPECT_EQ(Run<CPjlAttr_HostName>(), "@PJL SET JOBATTR=\"@CNAM=PC-0042\"\n");
  model.optionAttributes[maxLength] = "6";
  EXPECT_EQ(Run<CPjlAttr_HostName>(), "@PJL SET JOBATTR=\"@CNAM=UnknownHost\"\n");
  model.optionAttributes[maxLength] = "0";  // no limit
  EXPECT_EQ(Run<CPjlAttr_HostName>(), "@PJL SET JOBATTR=\"@CNAM=PC-0042\"\n");

  // The characters the device takes for CNAM.
  model.optionAttributes[{"PJLInfo", "CNAM", "*MinMaxSb:"}] = "30,39,41,5A";
  // '-' is 2D, outside both 30 to 39 and 41 to 5A. The length check still passes here with its
  // maximum of 0, so the refusal comes from the character check alone.
  EXPECT_EQ(Run<CPjlAttr_HostName>(), "@PJL SET JOBATTR=\"@CNAM=UnknownHost\"\n");  // '-' refused
  JobInfo_SetString(info.get(), kJiHostName, "PC0042");
  EXPECT_EQ(Run<CPjlAttr_HostName>(), "@PJL SET JOBATTR=\"@CNAM=PC0042\"\n");
  JobInfo_SetString(info.get(), kJiHostName, "");
  // The lack of a length limit does not help an empty host name: it is replaced, where an empty
  // user name would write nothing.
  EXPECT_EQ(Run<CPjlAttr_HostName>(), "@PJL SET JOBATTR=\"@CNAM=UnknownHost\"\n");
}

TEST_F(AccountItemTest, AccountChargeFromTheChosenPair) {
  model.keywords = {{"*CapSupport_JBA:", "True"}, {"*CapSupport_JBA_CHARGE:", "True"}};
  model.settings = {{"AccountingSystem", "Device"}, {"AccountIDSelection", "UseAll"}};
  SetJobType("NormalPrint");
  // Both pairs are filled with different values, so the output shows which pair the flag chose and
  // would reveal a mix of the two.
  const std::map<DWORD, std::u16string> both = {
      {kAcctBillingId, u"A100"}, {kAcctBillingPassword, u"c2Nx"}, {kAcctPopupBillingId, u"P200"},
      {kAcctPopupBillingPassword, u"cG9w"}};
  SetRecord(0, both);
  EXPECT_EQ(Run<CPjlAttr_AccountCharge>(),
            "@PJL SET JOBATTR=\"@ACID=A100\"\n@PJL SET JOBATTR=\"@ACEP=c2Nx\"\n");
  SetRecord(kAcctFlagPopup, both);
  EXPECT_EQ(Run<CPjlAttr_AccountCharge>(),
            "@PJL SET JOBATTR=\"@ACID=P200\"\n@PJL SET JOBATTR=\"@ACEP=cG9w\"\n");

  // The password goes only with its own pair's ID, even when it is empty.
  SetRecord(kAcctFlagPopup, {{kAcctBillingId, u"A100"}, {kAcctPopupBillingPassword, u"cG9w"}});
  // The pop-up pair is chosen but has no ID. Neither the ordinary A100 nor the pop-up password may
  // appear.
  EXPECT_EQ(Run<CPjlAttr_AccountCharge>(), "");
  SetRecord(0, {{kAcctBillingId, u"A100"}});
  // An ID without a password still brings an ACEP line, with an empty value.
  EXPECT_EQ(Run<CPjlAttr_AccountCharge>(), "@PJL SET JOBATTR=\"@ACID=A100\"\n@PJL SET JOBATTR=\"@ACEP=\"\n");

  // User details win.
  SetRecord(0, both);
  // Fields 29 and 30 take the place of the record's ID and password, although the record still
  // holds both pairs.
  SetUserDetails({{kJiUserDetailFirst + 2, "U300"}, {kJiUserDetailFirst + 3, "dXNy"}});
  EXPECT_EQ(Run<CPjlAttr_AccountCharge>(),
            "@PJL SET JOBATTR=\"@ACID=U300\"\n@PJL SET JOBATTR=\"@ACEP=dXNy\"\n");

  // Each condition in turn.
  struct Off {
    const char* what;
    std::function<void()> change;
  };
  // The changes act on the fixture's own model and job, since the lambdas capture by reference.
  // The "no charge" row sets "true" in lower case, which does not count as the capability being
  // on.
  const Off offs[] = {
      {"no accounting", [&] { model.settings["AccountingSystem"] = "None"; }},
      {"tool accounting", [&] { model.settings["AccountingSystem"] = "UseTool"; }},
      {"other selection", [&] { model.settings["AccountIDSelection"] = "Other"; }},
      {"no JBA", [&] { model.keywords.erase("*CapSupport_JBA:"); }},
      {"no charge", [&] { model.keywords["*CapSupport_JBA_CHARGE:"] = "true"; }},
      {"fax", [&] { SetJobType("Fax"); }},
      {"form", [&] { SetJobType("Form"); }},
  };
  for (const Off& off : offs) {
    // Restores everything a row may have changed, so each row differs from the working state in
    // one point. BillingID here and UseAll above both let the item write.
    model.keywords = {{"*CapSupport_JBA:", "True"}, {"*CapSupport_JBA_CHARGE:", "True"}};
    model.settings = {{"AccountingSystem", "Device"}, {"AccountIDSelection", "BillingID"}};
    SetJobType("SecurePrint");
    // Proves that the restored state does write something; otherwise the empty result after the
    // change would say nothing. The user details set above are still present, so the conditions
    // hold against them too.
    ASSERT_NE(Run<CPjlAttr_AccountCharge>(), "");
    off.change();
    EXPECT_EQ(Run<CPjlAttr_AccountCharge>(), "") << off.what;
  }
}

// The owner, the owner's password and the account id as one table over the
// JBA capability, the name's source and "AccountIDSelection".
TEST_F(AccountItemTest, OwnerPasswordAndAccountIdTable) {
  // No printer is set up in this test, so the expected password is scrambled with the built-in
  // key.
  const ScrambleKey key = BuiltInScrambleKey();
  struct Case {
    const char* what;
    bool jba;
    Settings settings;
    // `flags` becomes the first four bytes of the account record and so decides where the owner's
    // name is read. In the three expected texts an empty string means that no line is written at
    // all.
    DWORD flags;
    const char* user;
    const char* type;
    const char* joau;
    const char* joep;
    const char* daid;
  };
  const std::string scrambledUser = ScramblePassword("1234", key);
  const std::string joepUser = "@PJL SET JOBATTR=\"@JOEP=" + scrambledUser + "\"\n";
  // Kept in a named string because the rows store only its c_str() pointer, which must stay valid
  // until the loop ends.
  const std::string joapUser = "@PJL SET JOBATTR=\"@JOAP=" + scrambledUser + "\"\n";
  // Holds values for both account modes, so changing "AccountMode" alone switches the owner's
  // source. The administrator's password is empty on purpose: that mode then writes JOAU but no
  // password line.
  const Settings noJba = {{"AccountingSystem", "Device"},
                          {"AccountMode", "User"},
                          {"SpecifyJobOwnerName_User", "LoginName"},
                          {"JobOwnerName_User", "Owner1"},
                          {"JobOwnerNamePassword_User", "1234"},
                          {"SpecifyJobOwnerName_Admin", "EnterName"},
                          {"JobOwnerName_Admin", "Boss"},
                          {"JobOwnerNamePassword_Admin", ""}};
  // Takes `base` by value, so a row's changes stay out of the shared settings.
  auto with = [&](Settings base, const Settings& changes) {
    for (const auto& [k, v] : changes) base[k] = v;
    return base;
  };
  const Settings jba = {{"AccountingSystem", "Device"}, {"AccountIDSelection", "UseAll"}};
  // With flags 0 the name comes from the login, yet JOEP and DAID still come from the record, so
  // they appear even where the login name writes no JOAU. Bit 0 and the top bit must give the same
  // result. Form jobs lose only DAID.
  const Case cases[] = {
      {"accounting none", false, with(noJba, {{"AccountingSystem", "None"}}), 0, "mia", "NormalPrint", "", "", ""},
      {"login name", false, noJba, 0, "mia", "NormalPrint", "@PJL SET JOBATTR=\"@JOAU=@mia\\PC-0042\"\n",
       joapUser.c_str(), ""},
      {"entered name, empty password", false, with(noJba, {{"AccountMode", "Admin"}}), 0, "mia", "NormalPrint",
       "@PJL SET JOBATTR=\"@JOAU=@Boss\"\n", "", ""},
      {"administrator mode by its option name", false, with(noJba, {{"AccountMode", "Administrator"}}), 0, "mia",
       "NormalPrint", "@PJL SET JOBATTR=\"@JOAU=@Boss\"\n", "", ""},
      {"neither mode", false, with(noJba, {{"AccountMode", "Guest"}}), 0, "mia", "NormalPrint",
       "@PJL SET JOBATTR=\"@JOAU=\"\n", "", ""},
      {"login source", true, jba, 0, "mia", "NormalPrint", "@PJL SET JOBATTR=\"@JOAU=mia\"\n",
       "@PJL SET JOBATTR=\"@JOEP=b3du\"\n", "@PJL SET JOBATTR=\"@DAID=ACC1\"\n"},
      {"login source UnknownUser", true, jba, 0, "UnknownUser", "NormalPrint", "",
       "@PJL SET JOBATTR=\"@JOEP=b3du\"\n", "@PJL SET JOBATTR=\"@DAID=ACC1\"\n"},
      {"login source blanks", true, jba, 0, "  ", "NormalPrint", "", "@PJL SET JOBATTR=\"@JOEP=b3du\"\n",
       "@PJL SET JOBATTR=\"@DAID=ACC1\"\n"},
      {"billing id", true, with(jba, {{"AccountIDSelection", "BillingID"}}), 0, "mia", "NormalPrint",
       "@PJL SET JOBATTR=\"@JOAU=UnknownUser\"\n", "@PJL SET JOBATTR=\"@JOEP=\"\n",
       "@PJL SET JOBATTR=\"@DAID=\"\n"},
      {"record source by name", true, jba, 1, "mia", "NormalPrint", "@PJL SET JOBATTR=\"@JOAU=Owner Name\"\n",
       "@PJL SET JOBATTR=\"@JOEP=b3du\"\n", "@PJL SET JOBATTR=\"@DAID=ACC1\"\n"},
      {"record source, prompt flag", true, jba, 0x80000000u, "mia", "NormalPrint",
       "@PJL SET JOBATTR=\"@JOAU=Owner Name\"\n", "@PJL SET JOBATTR=\"@JOEP=b3du\"\n",
       "@PJL SET JOBATTR=\"@DAID=ACC1\"\n"},
      {"pop-up values", true, jba, kAcctFlagPopup, "mia", "NormalPrint", "@PJL SET JOBATTR=\"@JOAU=Pop\"\n",
       "@PJL SET JOBATTR=\"@JOEP=cG9w\"\n", "@PJL SET JOBATTR=\"@DAID=ACC2\"\n"},
      {"record source, billing id", true, with(jba, {{"AccountIDSelection", "BillingID"}}), 1, "mia", "Form",
       "@PJL SET JOBATTR=\"@JOAU=UnknownUser\"\n", "@PJL SET JOBATTR=\"@JOEP=\"\n", ""},
      {"form job", true, jba, 0, "mia", "Form", "@PJL SET JOBATTR=\"@JOAU=mia\"\n",
       "@PJL SET JOBATTR=\"@JOEP=b3du\"\n", ""},
  };
  for (const Case& c : cases) {
    JobInfo_Reset(info.get());
    model.keywords.clear();
    if (c.jba) model.keywords["*CapSupport_JBA:"] = "True";
    model.settings = c.settings;
    // "Owner Name" is exactly 10 units long and just passes this limit.
    model.optionAttributes = {{{"PJLInfo", "JOAU", "*MaxLength:"}, "10"}};
    JobInfo_SetString(info.get(), kJiUserName, c.user);
    JobInfo_SetString(info.get(), kJiHostName, "PC-0042");
    SetJobType(c.type);
    // Ordinary and pop-up entries are all filled, with different texts, so a value from the wrong
    // set fails the comparison.
    SetRecord(c.flags, {{kAcctOwnerName, u"Owner Name"},
                        {kAcctOwnerPassword, u"b3du"},
                        {kAcctAccountId, u"ACC1"},
                        {kAcctPopupOwnerName, u"Pop"},
                        {kAcctPopupOwnerPassword, u"cG9w"},
                        {kAcctPopupAccountId, u"ACC2"}});
    // The three items run on the same job without a reset between them, so they must agree on the
    // set of entries they use.
    EXPECT_EQ(Run<CPjlAttr_JobOwner>(), c.joau) << c.what;
    EXPECT_EQ(Run<CPjlAttr_JobOwnerPassword>(), c.joep) << c.what;
    EXPECT_EQ(Run<CPjlAttr_AccountIdJba>(), c.daid) << c.what;
  }
}

TEST_F(AccountItemTest, OwnerRulesOfTheJbaDevice) {
  model.keywords = {{"*CapSupport_JBA:", "True"}};
  model.settings = {{"AccountingSystem", "Device"}, {"AccountIDSelection", "UseAll"}};
  SetRecord(1, {{kAcctOwnerName, u"Owner Name Too Long"}});
  // Even with a name in the record, a missing maximum stops the item before any substitute is
  // written.
  EXPECT_EQ(Run<CPjlAttr_JobOwner>(), "");  // no "*MaxLength:" for JOAU
  model.optionAttributes[{"PJLInfo", "JOAU", "*MaxLength:"}] = "10";
  EXPECT_EQ(Run<CPjlAttr_JobOwner>(), "@PJL SET JOBATTR=\"@JOAU=UnknownUser\"\n");  // longer than 10
  SetRecord(1, {{kAcctOwnerName, u"Owner\"X"}});
  model.optionAttributes[{"PJLInfo", "JOAU", "*MinMaxSb:"}] = "20,7E";
  model.optionAttributes[{"PJLInfo", "JOAU", "*InhibitCharsSb:"}] = "22";
  // The name has only 7 units and passes the length check, so UnknownUser here comes from the
  // character check; 22 is the code of '"'.
  EXPECT_EQ(Run<CPjlAttr_JobOwner>(), "@PJL SET JOBATTR=\"@JOAU=UnknownUser\"\n");  // the checker refuses '"'
  SetRecord(1, {{kAcctOwnerName, u"Owner"}});
  EXPECT_EQ(Run<CPjlAttr_JobOwner>(), "@PJL SET JOBATTR=\"@JOAU=Owner\"\n");

  // User details stand on every device, untested.
  for (bool jba : {true, false}) {
    model.keywords.clear();
    if (jba) model.keywords["*CapSupport_JBA:"] = "True";
    // The owner has 18 characters and the limit of 10 is still set, so its full text in the output
    // shows that user details skip the checks.
    SetUserDetails({{kJiUserDetailFirst, "Owner From Outside"},
                    {kJiUserDetailFirst + 1, "cHc="},
                    {kJiUserDetailFirst + 4, "ACC9"}});
    EXPECT_EQ(Run<CPjlAttr_JobOwner>(), "@PJL SET JOBATTR=\"@JOAU=Owner From Outside\"\n") << jba;
    // The user detail goes out as JOEP on both kinds of device, although "CapSupport_ENCRIPTPIN"
    // is not set.
    EXPECT_EQ(Run<CPjlAttr_JobOwnerPassword>(), "@PJL SET JOBATTR=\"@JOEP=cHc=\"\n") << jba;
    EXPECT_EQ(Run<CPjlAttr_AccountIdJba>(), jba ? "@PJL SET JOBATTR=\"@DAID=ACC9\"\n" : "") << jba;
  }
  model.settings["AccountingSystem"] = "None";
  // The joined text is empty only if each of the three items wrote nothing, although the user
  // details are still present.
  EXPECT_EQ(Run<CPjlAttr_JobOwner>() + Run<CPjlAttr_JobOwnerPassword>() + Run<CPjlAttr_AccountIdJba>(), "");
}

// A record whose password entry is full (no NUL: a stored form cut to the
// entry, as jobs spooled before the whole-or-nothing rule carry) sends an
// empty password, never the cut text; one unit less goes whole.
TEST_F(AccountItemTest, AFullPasswordEntryGoesAsNone) {
  model.keywords = {{"*CapSupport_JBA:", "True"}, {"*CapSupport_JBA_CHARGE:", "True"}};
  model.settings = {{"AccountingSystem", "Device"}, {"AccountIDSelection", "UseAll"}};
  SetJobType("NormalPrint");
  // `cut` has 17 units, which fill the 34 bytes and leave no NUL; `whole` has 16 and leaves room
  // for one.
  const std::u16string cut = u"AOsXPw3OGUYYz0UYc", whole = u"AOsXPw3OGUYYz0UY";
  // Bit 0 is set in both rounds, so the second also shows that the pop-up flag decides the entries
  // regardless of it.
  for (const DWORD flags : {DWORD(1), DWORD(1) | kAcctFlagPopup}) {
    SCOPED_TRACE(flags);
    const bool popup = (flags & kAcctFlagPopup) != 0;
    const DWORD owner = popup ? kAcctPopupOwnerPassword : kAcctOwnerPassword;
    const DWORD billingId = popup ? kAcctPopupBillingId : kAcctBillingId;
    const DWORD billing = popup ? kAcctPopupBillingPassword : kAcctBillingPassword;
    // The owner's and the billing password share the same length rule, so both get the same text
    // and one record serves both items.
    SetRecord(flags, {{owner, cut}, {billingId, u"A100"}, {billing, cut}});
    EXPECT_EQ(Run<CPjlAttr_JobOwnerPassword>(), "@PJL SET JOBATTR=\"@JOEP=\"\n");
    // Dropping the cut password leaves the ID alone: ACID still goes, followed by an empty ACEP.
    EXPECT_EQ(Run<CPjlAttr_AccountCharge>(), "@PJL SET JOBATTR=\"@ACID=A100\"\n@PJL SET JOBATTR=\"@ACEP=\"\n");
    SetRecord(flags, {{owner, whole}, {billingId, u"A100"}, {billing, whole}});
    EXPECT_EQ(Run<CPjlAttr_JobOwnerPassword>(), "@PJL SET JOBATTR=\"@JOEP=AOsXPw3OGUYYz0UY\"\n");
    EXPECT_EQ(Run<CPjlAttr_AccountCharge>(),
              "@PJL SET JOBATTR=\"@ACID=A100\"\n@PJL SET JOBATTR=\"@ACEP=AOsXPw3OGUYYz0UY\"\n");
  }
}

// The owner's password leaves the driver only scrambled with the printer's
// key, and decodes back to the setting.
TEST_F(AccountItemTest, PasswordIsScrambledWithThePrintersKey) {
  HANDLE printer = PjlTest::InstallTestPrinter(Machine(), u"Test Printer", "[Scramble]\r\nKey=5A3C0F99\r\n");
  ASSERT_NE(printer, nullptr);
  ON_CALL(model.mock, GetPrinter()).WillByDefault(::testing::Return(printer));

  // No JBA keyword is set, so the password comes from these settings. Its two-byte UTF-8 character
  // checks that bytes above 7F survive the scrambling.
  model.settings = {{"AccountingSystem", "Device"},
                    {"AccountMode", "Admin"},
                    {"JobOwnerNamePassword_Admin", "s3cr\xC3\xA9t"}};
  const std::string line = Run<CPjlAttr_JobOwnerPassword>(kHeaderQjcl);
  ASSERT_EQ(line.rfind("@JOAP=", 0), 0u) << line;
  // Cuts off the 6 characters of "@JOAP=" and the final LF, 7 in all: a line of 20 characters
  // leaves 13.
  const std::string text = line.substr(6, line.size() - 7);
  EXPECT_EQ(line.find("s3cr"), std::string::npos);
  BYTE decoded[128];
  int decodedLength = 0;
  // Undoes the writing steps in reverse, first the Base64 text, then the XOR, for which the same
  // key serves both ways.
  ASSERT_EQ(Base64Decode(text.c_str(), int(text.size()), decoded, &decodedLength, sizeof decoded), 0);
  BYTE plain[128];
  int plainLength = 0;
  // The same four bytes, in the same order, as the hex digits of the printer's "Key" entry above.
  const ScrambleKey key{{0x5A, 0x3C, 0x0F, 0x99}};
  ASSERT_EQ(ScrambleXor(decoded, decodedLength, plain, &plainLength, sizeof plain, key), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), size_t(plainLength)), "s3cr\xC3\xA9t");

  model.keywords["*CapSupport_ENCRIPTPIN:"] = "True";
  // The value must match the one written as JOAP, since only the name changes with the capability.
  EXPECT_EQ(Run<CPjlAttr_JobOwnerPassword>(kHeaderQjcl), "@JOEP=" + text + "\n");
  // Closed only after the last Run, because the mocked GetPrinter hands out this handle until
  // then.
  ClosePrinter(printer);
}

}  // namespace
}  // namespace Qvpf
