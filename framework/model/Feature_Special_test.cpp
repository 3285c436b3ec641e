/*
 * Tests the feature kinds with behaviour of their own: input bin, watermark font record, form
 * folder, special pages summary and accounting system. A test compiles the description below,
 * builds models around a PostScript or host-based core, and makes one feature over them and a
 * manager double. Values then live in two places: the plug-in model, reached with Store and
 * Stored, and the manager's tables, which log their writes in order in changes. Prepare has to run
 * before Store and Make, since both use the description and models it sets up.
 */
#include "model/Feature_Special.h"

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/Feature_TestManager.h"
#include "stand/clock.h"
#include "stand/com.h"
#include "stand/modules.h"

namespace {

using namespace Qvpf;
using QvFeatureTest::FeatureKindTest;
using ::testing::_;
using ::testing::An;
using ::testing::Eq;

// Tray2 and Tray3 share Lower, so a test can tell which of them a repair picks, and Manual has no
// mapping at all. The three summaries differ in their byte count: none, 120 and 4000000000.
// AccountingSystem names Card as its default, so an answer of Standard has to come from the
// feature's own logic.
const char* const kDescription =
    "*DefaultStringDLL: StringRes\n"
    "*Feature: RESDLL\n{\n  *Option: StringRes\n  {\n    *Name: \"qvstr.dll\"\n  }\n}\n"
    "*Feature: InputBin\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: Tray1\n"
    "  *Option: Tray1\n  {\n    *PPDKeywordMap: Upper\n  }\n"
    "  *Option: Tray2\n  {\n    *PPDKeywordMap: Lower\n  }\n"
    "  *Option: Tray3\n  {\n    *PPDKeywordMap: Lower\n  }\n"
    "  *Option: Manual\n}\n"
    "*ConstraintMacro: CM_InputBin_CannotSelectWhen_HCFTray\n{\n  *Return: LIST(Tray2)\n}\n"
    "*Feature: wmLogfont\n{\n  *OEMDataType: TEMPORARY\n  *InputType: Text\n  *DataType: \"BYTE(92)\"\n"
    "  *Option: \"0\"\n}\n"
    "*Feature: FormFolder\n{\n  *OEMDataType: TEMPORARY\n  *InputType: Text\n  *Option: \"x\"\n}\n"
    "*Feature: SpecialPagesSummary\n{\n  *OEMDataType: TEMPORARY\n  *Option: \"0\"\n}\n"
    "*Feature: SizedSummary\n{\n  *OEMDataType: TEMPORARY\n  *DataType: \"BYTE(120)\"\n  *Option: \"0\"\n}\n"
    "*Feature: HugeSummary\n{\n  *OEMDataType: TEMPORARY\n  *DataType: \"BYTE(4000000000)\"\n  *Option: \"0\"\n}\n"
    "*Feature: AccountingSystem\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: Card\n"
    "  *Option: Standard\n  *Option: Card\n}\n";

class SpecialKindTest : public FeatureKindTest {
 protected:
  void SetUp() override {
    FeatureKindTest::SetUp();
    // Prepare gives the description the folder C:\drv, so the library named under RESDLL must lie
    // there. It is written anew for each test, because some tests empty it.
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/qvstr.dll"), Stand::ReadFile(QVFW_FEATURE_STRINGS));
  }
};

// ---- input bin ----

TEST_F(SpecialKindTest, InputBinRepairsDisagreementWithTheInputSlot) {
  // stored is the bin in the plug-in model and core the manager's InputSlot; answer is expected
  // both as the current and as the stored bin, and changes is the exact write log.
  struct Case {
    const char* stored;
    const char* core;
    const char* answer;
    std::vector<std::string> changes;
  };
  const Case cases[] = {
      // Tray2 is the HCF tray the macro rules out; Tray3 agrees with Lower.
      {"Tray1", "Lower", "Tray3", {"InputSlot=Lower"}},
      // Nothing maps to Middle: the core follows the plug-in instead.
      {"Tray1", "Middle", "Tray1", {"InputSlot=Upper"}},
      {"Tray1", "Upper", "Tray1", {}},
      // An option without a core mapping agrees with anything.
      {"Manual", "Lower", "Manual", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + "/" + c.core);
    container_.Clear();
    Prepare(kDescription, false);
    // The manager outlives the rows, so writes logged by an earlier row would count against this
    // one.
    manager_.changes.clear();
    // Put straight into the table, so that seeding the slot is not itself logged as a change.
    manager_.settings["InputSlot"] = c.core;
    Store("InputBin", c.stored);
    auto bin = Make<CFeature_InputBin>("InputBin");
    EXPECT_EQ(Current(*bin), c.answer);
    // The repair is stored, not only answered. In the first row Tray1 means Upper but the slot
    // holds Lower, so the stored bin becomes Tray3, and InputSlot=Lower is written although the
    // slot already had that value.
    EXPECT_EQ(Stored("InputBin"), c.answer);
    EXPECT_EQ(manager_.changes, c.changes);
  }
}

TEST_F(SpecialKindTest, InputBinInTheDevmodeIsRepairedThere) {
  Prepare(kDescription, false);
  Store("InputBin", "Tray1");
  manager_.devmode["InputSlot"] = "Lower";
  auto bin = Make<CFeature_InputBin>("InputBin");
  PCSTR option = nullptr;
  ASSERT_EQ(bin->GetCurrentOptionFromDevmode(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "Tray3");
  EXPECT_EQ(manager_.changes, std::vector<std::string>{"dm:InputSlot=Lower"});
  // The slot is read and written through the device mode calls alone, so the settings table gains
  // no entry. Looking it up with the index operator would create one, hence count.
  EXPECT_EQ(manager_.settings.count("InputSlot"), 0u);
}

TEST_F(SpecialKindTest, InputBinSetWritesTheTranslatedInputSlot) {
  Prepare(kDescription, false);
  auto bin = Make<CFeature_InputBin>("InputBin");
  DWORD result = 0;
  ASSERT_EQ(bin->SetCurrentOption("Tray2", &result), S_OK);
  ASSERT_EQ(bin->SetCurrentOption("Manual", &result), S_OK);
  PRINT_FEATURE_OPTION pair{"InputBin", "Tray1"};
  DWORD written = 0;
  ASSERT_EQ(bin->SetOptionsInDevmode(nullptr, 0, FALSE, &pair, 1, &written, &result), S_OK);
  // Three sets give two writes: Tray2 becomes Lower, Manual has no core option to write, and Tray1
  // goes to the device mode as Upper.
  EXPECT_EQ(manager_.changes, (std::vector<std::string>{"InputSlot=Lower", "dm:InputSlot=Upper"}));
}

TEST_F(SpecialKindTest, InputBinUnderTheHostBasedCoreNeverTouchesTheInputSlot) {
  Prepare(kDescription, true);
  // An picks the overload, as the manager has several GetValue calls with two arguments. The
  // expectations stand before the feature is made, so calls from its constructor would count too.
  EXPECT_CALL(manager_, GetValue(Eq(std::string("InputSlot")), An<std::string&>())).Times(0);
  EXPECT_CALL(manager_, SetValue(Eq(std::string("InputSlot")), An<const std::string&>())).Times(0);
  EXPECT_CALL(manager_, GetValueFromDevmode(_, _, _, _)).Times(0);
  EXPECT_CALL(manager_, SetValueInDevmode(_, _, _, _)).Times(0);
  // Lower disagrees with Tray1, which maps to Upper. Under the PostScript core this pair is
  // repaired to Tray3, so getting Tray1 back shows that the slot plays no part here.
  manager_.settings["InputSlot"] = "Lower";
  auto bin = Make<CFeature_InputBin>("InputBin");
  DWORD result = 0;
  ASSERT_EQ(bin->SetCurrentOption("Tray1", &result), S_OK);
  EXPECT_EQ(Current(*bin), "Tray1");
  PCSTR option = nullptr;
  EXPECT_EQ(bin->GetCurrentOptionFromDevmode(nullptr, 0, &option), S_OK);
}

// ---- watermark font record ----

std::vector<BYTE> ExpectedFontRecord() {
  // The layout is that of LOGFONTW: five 4-byte numbers, eight single bytes and 32 UTF-16 units of
  // face name, so 20 + 8 + 64 = 92. Bytes not set below stay zero.
  std::vector<BYTE> r(92, 0);
  r[0] = 72;                  // lfHeight
  // 400 is 0x0190, stored low byte first: 0x90 at 16 and 0x01 at 17.
  r[16] = 400 & 0xFF;         // lfWeight
  r[17] = 400 >> 8;
  r[23] = 128;                // lfCharSet from "  128 (ANSI)"
  r[26] = 2;                  // lfQuality
  const char face[] = "QV Gothic Extra Wide Display Fa";  // 31 characters
  static_assert(sizeof(face) == 32);
  // The characters are ASCII, so each fills the low byte of its unit. The last one, i = 30, lands
  // at 88, which leaves bytes 90 and 91 as the ending zero.
  for (size_t i = 0; i < 31; ++i) r[28 + 2 * i] = static_cast<BYTE>(face[i]);
  return r;
}

TEST_F(SpecialKindTest, LogFontDefaultIsAByteExactLogfontRecord) {
  Prepare(kDescription, false);
  auto font = Make<CFeature_LogFont>("wmLogfont");
  // Starts non-zero, so that a type overwritten with 0 would be noticed.
  DWORD type = 0x55, size = 0;
  PBYTE value = nullptr;
  ASSERT_EQ(font->QueryFeatureAttribute("DefaultOption", &type, &value, &size), S_OK);
  EXPECT_EQ(type, 0x55u);  // the caller's type is left alone
  ASSERT_EQ(size, 92u);
  EXPECT_EQ(std::vector<BYTE>(value, value + 92), ExpectedFontRecord());
  const std::vector<BYTE> expected = ExpectedFontRecord();
  EXPECT_EQ(font->GetDefaultRecordText(), BytesToHexString(expected.data(), 92));
  // Two hex digits for each of the 92 bytes.
  EXPECT_EQ(font->GetDefaultRecordText().size(), 184u);
}

TEST_F(SpecialKindTest, LogFontWithoutStringsHasCharsetZeroAndNoFace) {
  Prepare(kDescription, false);
  // Emptied before the feature is made. Height, weight and quality need no library text and
  // survive; charset and face name do, and stay zero.
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/qvstr.dll"), "");
  auto font = Make<CFeature_LogFont>("wmLogfont");
  std::vector<BYTE> expected(92, 0);
  expected[0] = 72;
  expected[16] = 400 & 0xFF;
  expected[17] = 400 >> 8;
  expected[26] = 2;
  EXPECT_EQ(std::vector<BYTE>(font->GetDefaultRecord(), font->GetDefaultRecord() + 92), expected);
}

TEST_F(SpecialKindTest, LogFontZeroTextsAndRecordsStandForTheDefault) {
  Prepare(kDescription, false);
  auto font = Make<CFeature_LogFont>("wmLogfont");
  const std::string recordText = font->GetDefaultRecordText();
  const std::string zeros(184, '0');

  // Store goes past the feature, so the zeros really are in the model and the replacement happens
  // on reading.
  Store("wmLogfont", zeros.c_str());
  EXPECT_EQ(Current(*font), recordText);
  DWORD result = 0;
  // Three zeros are no full record but still count as a zero text. Here the replacement happens on
  // writing, as the stored text shows.
  ASSERT_EQ(font->SetCurrentOption("000", &result), S_OK);
  EXPECT_EQ(Stored("wmLogfont"), recordText);
  PRINT_FEATURE_OPTION pair{"wmLogfont", ""};
  DWORD written = 0;
  // Puts a different text in the store first, so that the default found afterwards must come from
  // the call below. With a null device mode that call writes to the model's own settings.
  Store("wmLogfont", "ab");
  ASSERT_EQ(font->SetOptionsInDevmode(nullptr, 0, FALSE, &pair, 1, &written, &result), S_OK);
  EXPECT_EQ(Stored("wmLogfont"), recordText);
  // Any other text passes unchanged.
  const std::string other = "01" + std::string(182, '0');
  ASSERT_EQ(font->SetCurrentOption(other.c_str(), &result), S_OK);
  EXPECT_EQ(Current(*font), other);

  // The same rule for binary data: 92 zero bytes go in and the default record comes back.
  const BYTE zero[92] = {};
  ASSERT_EQ(font->SetCurrentOptionData(zero, 92), S_OK);
  BYTE back[92] = {};
  DWORD size = sizeof(back);
  ASSERT_EQ(font->GetCurrentOptionData(back, &size), S_OK);
  EXPECT_EQ(std::vector<BYTE>(back, back + 92), ExpectedFontRecord());
}

// ---- form folder, special pages, accounting ----

TEST_F(SpecialKindTest, FormFolderDefaultIsTheSharedFormsFolder) {
  Prepare(kDescription, false);
  auto folder = Make<CFeature_FormFolder>("FormFolder");
  EXPECT_EQ(Default(*folder), "C:\\Users\\Public\\Documents\\QV Shared\\Forms");
  // Kept: a later change of the libraries is not seen.
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/qvstr.dll"), "");
  EXPECT_EQ(Default(*folder), "C:\\Users\\Public\\Documents\\QV Shared\\Forms");
}

TEST_F(SpecialKindTest, SpecialPagesDefaultIsAClearedRecordOfTheDescribedSize) {
  Prepare(kDescription, false);
  // Without a byte count the size is 8283. A count of 120 is taken as it is, while 4000000000,
  // which would still fit a DWORD, falls back to 8283.
  const std::pair<const char*, DWORD> cases[] = {
      {"SpecialPagesSummary", 8283}, {"SizedSummary", 120}, {"HugeSummary", 8283}};
  for (const auto& [name, expected] : cases) {
    auto summary = Make<CFeature_SpecialPageSummary>(name);
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    ASSERT_EQ(summary->GetFeatureAttribute("DefaultOption", &type, &value, &size), S_OK) << name;
    // Asserted, because the next check reads that many bytes from value.
    ASSERT_EQ(size, expected) << name;
    EXPECT_EQ(std::vector<BYTE>(value, value + size), std::vector<BYTE>(expected, 0)) << name;
  }
}

// The outside credential class, created in process.
const CLSID kCredentialClass = {0x1F31593B, 0xADAB, 0x461A, {0xBE, 0x77, 0x99, 0xB2, 0xA7, 0xB0, 0x68, 0x6F}};

// Sets an event when it is destroyed, so a test can wait for the moment the object is gone. A null
// handle signals nothing. The event belongs to the test.
class CredentialObject : public Stand::ComObject<IUnknown> {
 public:
  explicit CredentialObject(HANDLE released) : released_(released) {}
  ~CredentialObject() override {
    if (released_) SetEvent(released_);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    AddRef();
    *ppv = this;
    return S_OK;
  }

 private:
  HANDLE released_;
};

// With a gate, creation blocks until the test sets that event, which makes a probe hang for as
// long as the test needs.
void RegisterCredentialClass(HANDLE gate = nullptr, HANDLE released = nullptr) {
  Stand::RegisterComClassInstances(kCredentialClass, [gate, released](IUnknown*, REFIID, void** ppv) {
    if (gate) WaitForSingleObject(gate, INFINITE);
    *ppv = static_cast<IUnknown*>(new CredentialObject(released));
    return S_OK;
  });
}

TEST_F(SpecialKindTest, AccountingDefaultFollowsFeatureSetAndCredentialComponent) {
  struct Case {
    const char* featureSet;  // null: no value
    bool registered;
    const char* expected;
  };
  // With feature set QV, Card holds only if the credential class can be created. VO gives Standard
  // even with the class, and without any feature set the description's Card stays even without it.
  const Case cases[] = {
      {"QV", true, "Card"},
      {"QV", false, "Standard"},
      {"VO", true, "Standard"},
      {nullptr, false, "Card"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.featureSet ? c.featureSet : "(none)");
    container_.Clear();
    Prepare(kDescription, false);
    // Settings and class registration outlast a row, so both are reset: the last row must see
    // neither VO nor the class of the row before.
    manager_.settings.erase("pfsst_FeatureSet");
    if (c.featureSet) manager_.settings["pfsst_FeatureSet"] = c.featureSet;
    Stand::UnregisterComClass(kCredentialClass);
    if (c.registered) RegisterCredentialClass();
    auto accounting = Make<CFeature_AccountingSystem>("AccountingSystem");
    EXPECT_EQ(Default(*accounting), c.expected);
  }
}

TEST_F(SpecialKindTest, CredentialProbeThatDoesNotFinishInTimeCountsAsFalse) {
  // Manual-reset and not set at first: once set, an event stays set until ResetEvent.
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  RegisterCredentialClass(gate, released);
  SetCredentialProbeWait(20);
  // Lets the probe's timed wait run out by the stand's clock while the gate is still closed.
  Stand::SetClockMode(Stand::ClockMode::AutoAdvance);
  EXPECT_FALSE(ProbeCredentialComponent());
  // The worker still finishes on its own and releases what it made.
  SetEvent(gate);
  // Besides checking the release, this makes sure the worker is past the gate before both events
  // are reset for the next round.
  EXPECT_EQ(WaitForSingleObject(released, INFINITE), WAIT_OBJECT_0);

  // The full wait: only the clock moves, nobody waits a minute.
  ResetEvent(gate);
  // Both events are still set from the first round. An open gate would let the second probe finish
  // in time, and a set released would end the final wait too early.
  ResetEvent(released);
  SetCredentialProbeWait(60000);
  const uint64_t before = Stand::NowTicks();
  EXPECT_FALSE(ProbeCredentialComponent());
  EXPECT_GE(Stand::NowTicks() - before, 60000u);
  SetEvent(gate);
  EXPECT_EQ(WaitForSingleObject(released, INFINITE), WAIT_OBJECT_0);
  Stand::SetClockMode(Stand::ClockMode::Real);
  CloseHandle(gate);
  CloseHandle(released);

  EXPECT_TRUE(ProbeCredentialComponent());
}

}  // namespace
