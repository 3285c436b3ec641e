/*
 * Exercises the job, password, mailbox, delay and address items against a small printer
 * description. The tests set option text and read the items, then write items and check both the
 * result code and the option left behind. Refused writes are checked for leaving the old option in
 * place. Sizes and capacities are tested through the manager, which stands between the caller and
 * the adapters. One test also installs a printer, to show that its own configuration supplies the
 * scramble key.
 */
#include "devdata/DdmAdpt_Job.h"

#include <string>
#include <vector>

#include "devdata/DdmAdpt_SettingsTest.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "storage/Scrambler.h"
#include "windows.h"

namespace Qvpf::DdmTest {
namespace DdmAdpt_Job_test {
namespace {

// Result expected from Read when an item fails; it lies outside every value these items are
// expected to give.
constexpr LONG kFailed = -12345;

// Only three password features are given a "*MaxLength:", one of them 0. The others have none,
// which lets the size test cover both a zero limit and an absent one.
std::string Description(bool fax = true) {
  std::vector<std::string> jobs = {"NormalPrint",  "SecurePrint", "SamplePrint",    "SaveToMailBox",
                                   "DelayedPrint", "Form",        "PrivateMailBox", "PublicMailBox"};
  if (fax) jobs.push_back("Fax");
  return Pick("PDLKind", {"PCL", "PS"}, "*DefaultOption: PCL\n") + Pick("JobType", jobs) +
         Feature("MailboxPassword", "*MaxLength: 12\n") + Feature("SecurePrintPasscode", "*MaxLength: 12\n") +
         Feature("BillingIDPassword_Popup", "*MaxLength: 0\n");
}

class JobTest : public DdmSettingsTest {};

TEST_F(JobTest, JobTypeItems) {
  Load(Description());
  // "Form" reads as type 0, the same as "NormalPrint"; only item 336 tells them apart. An unknown
  // keyword fails on both items.
  const struct {
    const char* job;
    LONG v334, v336;
  } reads[] = {{"NormalPrint", 0, 0},   {"SecurePrint", 1, 0},    {"SamplePrint", 2, 0},
               {"SaveToMailBox", 3, 0}, {"DelayedPrint", 4, 0},   {"Fax", 5, 0},
               {"PrivateMailBox", 7, 0}, {"PublicMailBox", 8, 0}, {"Form", 0, 1},
               {"Unknown", kFailed, kFailed}};
  for (const auto& r : reads) {
    Option("JobType") = r.job;
    EXPECT_EQ(Read(334), r.v334) << r.job;
    EXPECT_EQ(Read(336), r.v336) << r.job;
  }
  const struct {
    WORD id;
    LONG value;
    HRESULT hr;
    const char* after;
  } writes[] = {{334, 7, S_OK, "PrivateMailBox"}, {334, 5, S_OK, "Fax"},   {334, 6, E_FAIL, "Form"},
                {334, 9, E_FAIL, "Form"},         {336, 0, S_OK, "Form"},   {336, 2, E_FAIL, "Form"},
                {336, 1, S_OK, "Form"}};
  for (const auto& w : writes) {
    // Starting each row from "Form" makes a refused write visible as an unchanged option, and
    // shows that writing 0 to 336 does not leave "Form".
    Option("JobType") = "Form";
    EXPECT_EQ(Set(w.id, w.value), w.hr) << w.id << "=" << w.value;
    EXPECT_EQ(Option("JobType"), w.after) << w.id << "=" << w.value;
  }
  // 7 and 8 are accepted by the writes above yet are not part of the offered list.
  EXPECT_EQ(Values(334), (std::vector<LONG>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Values(336), (std::vector<LONG>{0, 1}));
}

TEST_F(JobTest, JobTypeWithoutFaxOffersNoFaxAndReportsRefusedWrites) {
  Load(Description(false));
  EXPECT_EQ(Values(334), (std::vector<LONG>{0, 1, 2, 3, 4}));
  Option("JobType") = "NormalPrint";
  // The description has no "Fax": the write is refused and so is the item.
  EXPECT_EQ(Set(334, 5), E_FAIL);
  EXPECT_EQ(Option("JobType"), "NormalPrint");
}

TEST_F(JobTest, PasswordItemsAreSizedByMaxLength) {
  Load(Description());
  // With whole-number division, 12 bytes give (12 + 2) / 3 * 4 + 1 = 17 and 0 bytes give 0 + 1 =
  // 1. Each pair has a stored-form item and a plain-text item for the same feature.
  const struct {
    WORD id;
    DWORD characters;
  } cases[] = {
      {5159, 17},   // Base64 of 12 bytes and a terminator
      {29186, 13},  // 12 characters and a terminator
      {5185, 1},    // "*MaxLength:" 0
      {29192, 1},
      {5160, 0},  // no "*MaxLength:"
      {29187, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value that is no expected type, so the check proves it was set, even for items
    // whose size is 0.
    DWORD type = 99;
    EXPECT_EQ(manager.GetItemKind(c.id, &type), c.characters) << c.id;
    EXPECT_EQ(type, 1u) << c.id;
  }
  // The buffer a caller must supply is the capacity.
  char buffer[32];
  // A length of 0 offers no room, so the call fails and reports the capacity needed instead.
  DWORD length = 0;
  EXPECT_EQ(manager.GetItemText(nullptr, 0, 5159, buffer, &length), E_FAIL);
  EXPECT_EQ(length, 17u);
}

TEST_F(JobTest, StoredFormPasswordsRoundTrip) {
  Load(Description());
  Option("MailboxPassword") = "abc123";
  // The expected text comes from the scrambler itself, so the test does not depend on a fixed
  // stored form.
  const std::string stored = ScramblePassword("abc123");
  // Guards the comparisons that follow: an empty result would let a broken conversion pass
  // unnoticed.
  ASSERT_FALSE(stored.empty());
  EXPECT_NE(stored, "abc123");
  EXPECT_EQ(Text(1858), stored);

  const std::string next = ScramblePassword("n3wPass");
  EXPECT_EQ(SetText(1858, next), S_OK);
  EXPECT_EQ(Option("MailboxPassword"), "n3wPass");
  EXPECT_EQ(Text(1858), next);

  // A text that is not a stored form leaves the password alone.
  EXPECT_EQ(SetText(1858, "!!!!"), E_INVALIDARG);
  EXPECT_EQ(Option("MailboxPassword"), "n3wPass");
  // An empty stored form clears it.
  EXPECT_EQ(SetText(1858, ""), S_OK);
  EXPECT_EQ(Option("MailboxPassword"), "");
  // Longer than the item's capacity of 17.
  EXPECT_EQ(SetText(1858, std::string(18, 'A')), E_FAIL);
}

// The stored form follows the key of the printer's .cfg, the built-in one
// without it.
TEST_F(JobTest, StoredFormPasswordsUseThePrintersScrambleKey) {
  // The driver's files are written to a folder first, and driver.ini lists qvjob.cfg as a
  // dependent file so that it belongs to the installed driver.
  const std::string src = Machine() + "/driver-source";
  Stand::WriteFile(src + "/driver.ini",
                   "[Driver]\nName=QV Job Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\nDependentFiles=qvjob.cfg\n");
  for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src + "/" + f, f);
  // The key is read as pairs of hexadecimal digits. In the second case it stands under another
  // section, so it is ignored and the built-in key applies.
  const struct {
    const char* cfg;
    ScrambleKey key;
  } cases[] = {{"[Scramble]\r\nKey=A1B2C3D4\r\n", {{0xA1, 0xB2, 0xC3, 0xD4}}},
               {"[Other]\r\nKey=A1B2C3D4\r\n", BuiltInScrambleKey()}};
  Load(Description());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfg);
    // Rewritten before the printer is installed again, so that each pass works with its own
    // configuration.
    Stand::WriteFile(src + "/qvjob.cfg", c.cfg);
    Stand::PrinterInstall install;
    install.name = u"QV Job";
    install.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(install), 0u);
    // OpenPrinterW takes a pointer to non-const text, so it gets a modifiable copy of the name.
    std::u16string name = install.name;
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    // The adapter asks the manager for the printer on every read and write, which is how the key
    // reaches both directions below.
    ON_CALL(manager, GetPrinter()).WillByDefault(::testing::Return(printer));
    Option("MailboxPassword") = "abc123";
    EXPECT_EQ(Text(1858), ScramblePassword("abc123", c.key));
    EXPECT_EQ(SetText(1858, ScramblePassword("n3wPass", c.key)), S_OK);
    EXPECT_EQ(Option("MailboxPassword"), "n3wPass");
    // Taken back before the handle is closed, so the manager does not hand out a closed printer.
    ON_CALL(manager, GetPrinter()).WillByDefault(::testing::Return(nullptr));
    ClosePrinter(printer);
  }
}

TEST_F(JobTest, PlainTextPasswordsAreNeverGivenBack) {
  Load(Description());
  Option("MailboxPassword") = "old";
  EXPECT_EQ(SetText(29185, "secret"), S_OK);
  EXPECT_EQ(Option("MailboxPassword"), "secret");
  EXPECT_EQ(Text(29185), "");
  // An empty text changes nothing.
  EXPECT_EQ(SetText(29185, ""), S_OK);
  EXPECT_EQ(Option("MailboxPassword"), "secret");
  // The capacity is 13 units for a limit of 12: a text of 14 characters is refused, one of 13
  // still goes through.
  EXPECT_EQ(SetText(29185, std::string(14, 'x')), E_FAIL);
  EXPECT_EQ(SetText(29185, std::string(13, 'x')), S_OK);
}

TEST_F(JobTest, DelayedPrintTimeSplitsHourAndMinute) {
  Load(Description());
  // 261 is 1 * 256 + 5. Setting the minute to 45 keeps the hour and gives 256 + 45 = 301.
  Option("DelayedPrintTime") = "261";
  EXPECT_EQ(Read(451), 1);
  EXPECT_EQ(Read(452), 5);
  EXPECT_EQ(Set(452, 45), S_OK);
  EXPECT_EQ(Option("DelayedPrintTime"), "301");
  // Hexadecimal is read and rewritten in decimal; bits above 15 go.
  Option("DelayedPrintTime") = "0x10517";
  EXPECT_EQ(Read(451), 5);
  EXPECT_EQ(Read(452), 0x17);
  // The minute 0x17 is 23, so the new number is 23 * 256 + 23 = 5911. The bit above 15 is gone
  // after the write.
  EXPECT_EQ(Set(451, 23), S_OK);
  EXPECT_EQ(Option("DelayedPrintTime"), std::to_string(23 * 256 + 0x17));
  // Only the low eight bits count, so 0x1FF is stored as hour 255 and the minute is untouched.
  EXPECT_EQ(Set(451, 0x1FF), S_OK);
  EXPECT_EQ(Option("DelayedPrintTime"), std::to_string(0xFF * 256 + 0x17));
  manager.settings.erase("DelayedPrintTime");
  EXPECT_EQ(Read(451), kFailed);
  // Writing one half needs the other, so it fails as well when the option is missing.
  EXPECT_EQ(Set(452, 1), E_FAIL);
}

TEST_F(JobTest, NetworkAddressViews) {
  Load(Description());
  Option("NetworkAddress") = "10.0.0.1";
  // The item for addresses without ':' accepts one that has it. The address then shows up in the
  // other view, and this one reads empty.
  EXPECT_EQ(SetText(8209, "fe80::1"), S_OK);
  EXPECT_EQ(Option("NetworkAddress"), "fe80::1");
  EXPECT_EQ(Text(8209), "");
  EXPECT_EQ(Text(8213), "fe80::1");
  EXPECT_EQ(SetText(8213, "192.168.1.20"), S_OK);
  EXPECT_EQ(Text(8209), "192.168.1.20");
  EXPECT_EQ(Text(8213), "");
  EXPECT_EQ(SetText(8213, ""), S_OK);
  EXPECT_EQ(Option("NetworkAddress"), "192.168.1.20");
}

TEST_F(JobTest, MailboxNumberKeepsItsCapacity) {
  Load(Description());
  EXPECT_EQ(SetText(435, "12345"), S_OK);
  EXPECT_EQ(Option("MailboxNumber"), "12345");
  EXPECT_EQ(Text(435), "12345");
  // The item holds 10 bytes, which is five UTF-16 units, so six characters are refused before the
  // stored number changes.
  EXPECT_EQ(SetText(435, "123456"), E_FAIL);
  EXPECT_EQ(Option("MailboxNumber"), "12345");
}

}  // namespace

}  // namespace DdmAdpt_Job_test
}  // namespace Qvpf::DdmTest
