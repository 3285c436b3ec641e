/*
 * Checks the forms database end to end against a simulated machine with its own spooler, registry
 * and printer drivers. The fixture installs a printer with a description and a string library, and
 * the tests put forms straight into the spooler or registry or go through CForm. Stores are loaded
 * and their limits read at the first GetInstance for a driver, so a test prepares its forms and
 * keywords before that call or asks for a Reload afterwards. Results are compared both through
 * CForm and by reading the spooler and registry directly.
 */
#include "paper/Form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/MockDataMgr.h"
#include "PaperTestManager.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "util/StringUtil.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::Invoke;
using ::testing::Matcher;
using ::testing::Return;

// The built-in forms come first in the spooler's list, so the first form a test adds has place
// 119.
constexpr LONG kBuiltinForms = 118;

// Holds the manager that GetInstance is called with and the printer handles opened by Install,
// which TearDown closes.
class FormsTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    // Selects metric measurement, on which the expected display texts in mm depend.
    Stand::SetLocaleValue(LOCALE_IMEASURE, u"0");
    manager_.printer = Install("P1", "QV Forms Driver", "QVPF\\Forms Test");
    // A test can still change these limits as long as it has not called GetInstance, because Init
    // reads them only when it makes a driver's stores.
    manager_.keywords = {{"*MaxCommonForm:", "10"}, {"*MaxLocalForm:", "20"}};
  }
  void TearDown() override {
    // A test that closes a handle itself has to take it out of printers_ first or it would be
    // closed twice here.
    for (HANDLE h : printers_) ClosePrinter(h);
    Stand::MachineTest::TearDown();
  }

  // Drivers share the driver directory: each gets its own description file.
  HANDLE Install(const std::string& printer, const std::string& driver, const std::string& subKey) {
    const std::string folder = Machine() + "/src-" + driver;
    const std::string dxd = printer + ".dxd";
    // The subkey leads to the registry root that kRoot spells out, and the RESDLL feature names
    // the library that supplies display texts and reserved form names.
    Stand::WriteFile(folder + "/" + dxd, "*RegSubKey: \"" + subKey +
                                                "\"\n*DefaultStringDLL: StringRes\n"
                                                "*Feature: RESDLL\n{\n  *Option: StringRes\n  {\n"
                                                "    *Name: \"QVFRES.DLL\"\n  }\n}\n");
    Stand::WriteFile(folder + "/QVFRES.DLL", Stand::ReadFile(QVFW_FORMS_RES));
    Stand::WriteFile(folder + "/core.dll", "x");
    Stand::WriteFile(folder + "/ui.dll", "x");
    Stand::WriteFile(folder + "/driver.ini", "[Driver]\nName=" + driver +
                                                 "\nDriver=core.dll\nConfigFile=ui.dll\n"
                                                 "DependentFiles=" + dxd + ", QVFRES.DLL\n");
    Stand::PrinterInstall p;
    p.name = Stand::ToUtf16(printer);
    p.driverFolder = folder;
    EXPECT_EQ(Stand::InstallPrinter(p), 0u);
    HANDLE h = nullptr;
    std::u16string name = p.name;
    // The function returns a handle, so it has to use EXPECT here: the ASSERT macros work only in
    // functions returning void.
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    printers_.push_back(h);
    return h;
  }

  // A spooler form (user forms keep only the printer flag).
  void AddSpoolerForm(const std::u16string& name, DWORD flags, LONG cx, LONG cy, RECTL area) {
    // FORM_INFO_1W wants a writable name pointer, hence the copy.
    std::u16string n = name;
    FORM_INFO_1W f{flags, n.data(), SIZEL{cx, cy}, area};
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(AddFormW(manager_.printer, 1, reinterpret_cast<LPBYTE>(&f)));
  }

  // Writes past the stores, so a form set this way shows up only at the next Load. The subkey is
  // taken as given, which allows names that are not proper hexadecimal text.
  static void SetLocalForm(const std::u16string& root, const std::u16string& subkey, LONG width, LONG length) {
    CCurrentUserRegAccess key(root + u"\\CustomForms\\" + subkey);
    ASSERT_TRUE(key.SetDword(u"FormWidth", width));
    ASSERT_TRUE(key.SetDword(u"FormLength", length));
  }

  // The first call for a driver also creates and loads its stores; later calls return the records
  // as they are, without reading the spooler or registry again.
  std::vector<PaperFormInfo> Forms(DWORD which, bool others = false) {
    std::vector<PaperFormInfo> v;
    EXPECT_TRUE(CForm::GetInstance(&manager_)->GetForms(v, which, others));
    return v;
  }

  const std::u16string kRoot = u"Software\\QVPF\\Forms Test";
  FormsManager manager_;
  std::vector<HANDLE> printers_;
};

TEST_F(FormsTest, LocalFormsAreNumberedInEnumerationOrder) {
  // The registry lists subkeys by their upper-cased names: "Zeta" (005a...)
  // comes before "alpha" (0061...).
  SetLocalForm(kRoot, WideToHexString(u"alpha"), 100000, 150000);
  // Written second but expected first: the numbering follows the registry's order and not the
  // order of creation.
  SetLocalForm(kRoot, WideToHexString(u"Zeta"), 210000, 297000);
  const std::vector<PaperFormInfo> local = Forms(kFormsLocal);
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0].Name, u"Zeta");
  EXPECT_EQ(local[0].Keyword, "QVL_1");
  EXPECT_EQ(local[1].Name, u"alpha");
  EXPECT_EQ(local[1].Keyword, "QVL_2");
  const PaperFormInfo& z = local[0];
  // Local forms share this one paper number, so the keyword is what tells them apart.
  EXPECT_EQ(z.PaperNumber, 256);
  EXPECT_EQ(z.Kind, kPaperLocal);
  EXPECT_EQ(z.Flags, 0);
  EXPECT_EQ(z.Width, 210000);
  EXPECT_EQ(z.Length, 297000);
  EXPECT_EQ(z.ImageableArea.left, 0);
  // Load fills the area as left 0, top = length, right = width and bottom 0.
  EXPECT_EQ(z.ImageableArea.top, 297000);
  EXPECT_EQ(z.ImageableArea.right, 210000);
  EXPECT_EQ(z.ImageableArea.bottom, 0);
  EXPECT_EQ(z.DisplayText, u"Zeta (210 x 297 mm)");
  EXPECT_EQ(CForm::GetInstance(&manager_)->GetLocalFormCount(), 2u);

  PaperFormInfo found;
  ASSERT_TRUE(CForm::GetInstance(&manager_)->GetFormByKeyword("QVL_2", found));
  EXPECT_EQ(found.Name, u"alpha");
  EXPECT_TRUE(CForm::GetInstance(&manager_)->GetFormByName(u"alpha", kPaperLocal, found));
  // The name search is case-sensitive, so "Alpha" does not find "alpha".
  EXPECT_FALSE(CForm::GetInstance(&manager_)->GetFormByName(u"Alpha", kPaperLocal, found));
}

TEST_F(FormsTest, LocalFormIsStoredUnderItsHexNameAndDeleted) {
  CForm* forms = CForm::GetInstance(&manager_);
  PaperFormInfo r;
  r.Kind = kPaperLocal;
  r.Name = u"A4x";
  r.Width = 210000;
  r.Length = 297000;
  ASSERT_TRUE(forms->AddForm(r));

  // Four hexadecimal digits per character: A is 0041, 4 is 0034 and x is 0078.
  const std::u16string key = kRoot + u"\\CustomForms\\004100340078";
  LONG width = 0, length = 0;
  EXPECT_TRUE(CCurrentUserRegAccess(key).GetDword(u"FormWidth", width));
  EXPECT_TRUE(CCurrentUserRegAccess(key).GetDword(u"FormLength", length));
  EXPECT_EQ(width, 210000);
  EXPECT_EQ(length, 297000);
  ASSERT_EQ(Forms(kFormsLocal).size(), 1u);  // reloaded after the add

  r.Width = 100000;
  // For local forms SetForm is another AddForm, which overwrites the values under the same subkey
  // and reloads.
  ASSERT_TRUE(forms->SetForm(r));
  ASSERT_EQ(Forms(kFormsLocal).at(0).Width, 100000);

  ASSERT_TRUE(forms->DeleteForm(r));
  EXPECT_FALSE(CCurrentUserRegAccess(key).KeyExists());
  EXPECT_TRUE(Forms(kFormsLocal).empty());
  // The subkey is already gone, so a second delete reports failure.
  EXPECT_FALSE(forms->DeleteForm(r));

  r.Name.clear();  // would name the CustomForms key itself
  EXPECT_FALSE(forms->AddForm(r));
  r.Kind = kPaperFixed;  // no store of that kind
  r.Name = u"x";
  EXPECT_FALSE(forms->AddForm(r));
}

TEST_F(FormsTest, LocalLoadStopsAtAMalformedFormAndAtTheLimit) {
  SetLocalForm(kRoot, WideToHexString(u"A"), 1000, 2000);
  // With no FormLength, this form makes Load give up when it gets here.
  CCurrentUserRegAccess(kRoot + u"\\CustomForms\\" + WideToHexString(u"B")).SetDword(u"FormWidth", 5);
  SetLocalForm(kRoot, WideToHexString(u"C"), 3000, 4000);
  SetLocalForm(kRoot, u"00410", 3000, 4000);  // not a multiple of four: no name
  std::vector<PaperFormInfo> local = Forms(kFormsLocal);
  // The subkeys come in the order 0041, 00410, 0042, 0043. The first two are loaded, 0042 (B) ends
  // the load, and 0043 (C) is never reached although it is complete.
  ASSERT_EQ(local.size(), 2u);  // A, then "00410"; B has no length
  EXPECT_EQ(local[0].Name, u"A");
  EXPECT_EQ(local[1].Name, u"");
  EXPECT_EQ(local[1].Keyword, "QVL_2");

  CCurrentUserRegAccess(kRoot + u"\\CustomForms").DeleteSubKey(WideToHexString(u"B"));
  CCurrentUserRegAccess(kRoot + u"\\CustomForms").DeleteSubKey(u"00410");
  CForm::GetInstance(&manager_)->Reload();
  // The same count as before but different forms: with B and "00410" deleted, A and C are loaded.
  EXPECT_EQ(Forms(kFormsLocal).size(), 2u);
}

TEST_F(FormsTest, LimitsAreReadWhenTheStoresAreMade) {
  // Replaces the whole map, so the fixture's common limit is dropped as well.
  manager_.keywords = {{"*MaxLocalForm:", "1"}};  // no common limit: no common forms
  SetLocalForm(kRoot, WideToHexString(u"A"), 1000, 2000);
  SetLocalForm(kRoot, WideToHexString(u"B"), 1000, 2000);
  AddSpoolerForm(u"User", FORM_USER, 1000, 2000, RECTL{0, 0, 1000, 2000});
  EXPECT_EQ(Forms(kFormsLocal).size(), 1u);
  EXPECT_TRUE(Forms(kFormsCommon).empty());
  // With a common limit of 0 even the plain user form goes to the others, giving 118 + 1.
  EXPECT_EQ(Forms(kFormsCommon, true).size(), size_t(kBuiltinForms + 1));

  // Later callers of the same driver do not read them again.
  manager_.keywords = {{"*MaxLocalForm:", "5"}, {"*MaxCommonForm:", "5"}};
  // Reload reads the forms again but works with the limit stored when the stores were made, so B
  // still stays out.
  CForm::GetInstance(&manager_)->Reload();
  EXPECT_EQ(Forms(kFormsLocal).size(), 1u);
  EXPECT_TRUE(Forms(kFormsCommon).empty());
}

// The four added forms take places 119 to 122. "My Form" and the reserved "Printer Form A" are the
// driver's own; the name with a leading backslash and the unreserved "Printer Form B" go to the
// others.
TEST_F(FormsTest, CommonFormsFromTheSpoolerList) {
  AddSpoolerForm(u"My Form", FORM_USER, 200000, 300000, RECTL{1000, 2000, 199000, 280000});
  AddSpoolerForm(u"\\Hidden", FORM_USER, 100000, 100000, RECTL{0, 0, 100000, 100000});
  AddSpoolerForm(u"Printer Form A", FORM_PRINTER, 100000, 100000, RECTL{0, 0, 100000, 100000});
  AddSpoolerForm(u"Printer Form B", FORM_PRINTER, 100000, 100000, RECTL{0, 0, 100000, 100000});

  const std::vector<PaperFormInfo> common = Forms(kFormsCommon);
  ASSERT_EQ(common.size(), 2u);
  const PaperFormInfo& mine = common[0];
  EXPECT_EQ(mine.Name, u"My Form");
  EXPECT_EQ(mine.PaperNumber, kBuiltinForms + 1);
  EXPECT_EQ(mine.Keyword, "QVC_" + std::to_string(kBuiltinForms + 1));
  EXPECT_EQ(mine.Kind, kPaperCommon);
  EXPECT_EQ(mine.Flags, 0);
  EXPECT_EQ(mine.ImageableArea.left, 1000);
  // Top and bottom are exchanged, not measured from the other edge: the spooler's 2000 and 280000
  // become 280000 and 2000.
  EXPECT_EQ(mine.ImageableArea.top, 280000);
  EXPECT_EQ(mine.ImageableArea.right, 199000);
  EXPECT_EQ(mine.ImageableArea.bottom, 2000);
  EXPECT_EQ(mine.DisplayText, u"My Form (200 x 300 mm)");
  EXPECT_EQ(common[1].Name, u"Printer Form A");
  // Place 121 in the spooler's list, although it is the second of the driver's own forms.
  EXPECT_EQ(common[1].PaperNumber, kBuiltinForms + 3);

  const std::vector<PaperFormInfo> others = Forms(kFormsCommon, true);
  ASSERT_EQ(others.size(), size_t(kBuiltinForms + 2));
  // Index 8 is the ninth form, and paper numbers count from 1.
  EXPECT_EQ(others[8].Name, u"A4");
  EXPECT_EQ(others[8].PaperNumber, 9);
  EXPECT_EQ(others[8].Flags, FORM_BUILTIN);
  EXPECT_EQ(others[kBuiltinForms].Name, u"\\Hidden");
  EXPECT_EQ(others[kBuiltinForms + 1].Name, u"Printer Form B");

  // Both kinds in one list: common first.
  const std::vector<PaperFormInfo> both = Forms(kFormsCommon | kFormsLocal);
  EXPECT_EQ(both.size(), 2u);
  EXPECT_EQ(CForm::GetInstance(&manager_)->GetCommonFormCount(), 2u);
}

// F1 and F2 fill the limit of 2, so F3 goes to the end of the others although its flags would make
// it the driver's own.
TEST_F(FormsTest, CommonLimitSendsTheRestToTheOthers) {
  manager_.keywords["*MaxCommonForm:"] = "2";
  for (const char16_t* name : {u"F1", u"F2", u"F3"})
    AddSpoolerForm(name, FORM_USER, 1000, 1000, RECTL{0, 0, 1000, 1000});
  const std::vector<PaperFormInfo> common = Forms(kFormsCommon);
  ASSERT_EQ(common.size(), 2u);
  EXPECT_EQ(common[1].Name, u"F2");
  EXPECT_EQ(Forms(kFormsCommon, true).back().Name, u"F3");
}

TEST_F(FormsTest, CommonFormAddedToTheSpoolerWithItsAreaFlippedBack) {
  CForm* forms = CForm::GetInstance(&manager_);
  PaperFormInfo r;
  r.Kind = kPaperCommon;
  r.Name = u"New";
  r.Width = 200000;
  r.Length = 300000;
  r.ImageableArea = RECTL{1000, 290000, 199000, 5000};
  ASSERT_TRUE(forms->AddForm(r));

  BYTE buffer[512];
  DWORD needed = 0;
  std::u16string name = u"New";
  // Reads the form from the spooler itself, so the area is checked as it was sent and not after
  // Load has flipped it back.
  ASSERT_TRUE(GetFormW(manager_.printer, name.data(), 1, buffer, sizeof buffer, &needed));
  const auto* f = reinterpret_cast<const FORM_INFO_1W*>(buffer);
  EXPECT_EQ(f->Size.cx, 200000);
  EXPECT_EQ(f->Size.cy, 300000);
  EXPECT_EQ(f->ImageableArea.left, 1000);
  EXPECT_EQ(f->ImageableArea.top, 5000);
  EXPECT_EQ(f->ImageableArea.right, 199000);
  EXPECT_EQ(f->ImageableArea.bottom, 290000);

  PaperFormInfo back;
  ASSERT_TRUE(forms->GetFormByName(u"New", kPaperCommon, back));  // reloaded
  // The number and the keyword are given out by Load, so the record handed to AddForm lacks them
  // and takes them over before the comparison.
  r.PaperNumber = back.PaperNumber;
  r.Keyword = back.Keyword;
  EXPECT_TRUE(PaperFormInfoEquals(back, r));

  // Adding still works and only changing fails. SetForm then returns before its Load, and the
  // record keeps the width 200000.
  Stand::SetFormCallsFail(false, true);
  r.Width = 1;
  EXPECT_FALSE(forms->SetForm(r));
  ASSERT_TRUE(forms->GetFormByName(u"New", kPaperCommon, back));
  EXPECT_EQ(back.Width, 200000);
  // The width in `r` no longer matches, but deleting goes by name alone.
  ASSERT_TRUE(forms->DeleteForm(r));
  EXPECT_FALSE(forms->GetFormByName(u"New", kPaperCommon, back));
}

TEST_F(FormsTest, FindFormNameIgnoresCaseOnlyForCommonForms) {
  AddSpoolerForm(u"My Form", FORM_PRINTER, 1000, 1000, RECTL{0, 0, 1000, 1000});
  SetLocalForm(kRoot, WideToHexString(u"Mine"), 1000, 2000);
  CForm* forms = CForm::GetInstance(&manager_);
  struct Case {
    const char16_t* name;
    LONG kind;
    bool found;
    LONG flags;
  };
  const Case cases[] = {
      {u"my form", kPaperCommon, true, FORM_PRINTER}, {u"a4", kPaperCommon, true, FORM_BUILTIN},
      {u"Mine", kPaperLocal, true, 0},                {u"mine", kPaperLocal, false, -1},
      {u"Mine", kPaperCommon, false, -1},             {u"My Form", kPaperLocal, false, -1},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that a miss leaves `flags` untouched, while a local hit sets 0.
    LONG flags = -1;
    EXPECT_EQ(forms->FindFormName(c.name, c.kind, flags), c.found) << Stand::ToUtf8(c.name);
    EXPECT_EQ(flags, c.flags) << Stand::ToUtf8(c.name);
  }
}

// The store looks at nothing but the record and the mode, so these forms need not exist. Common
// forms need mode 3, local ones ignore the mode, and flags of no known kind, such as 7, count as
// modifiable. "Printer Form C" is among the reserved names and "Printer Form D" is not.
TEST_F(FormsTest, ModifiableForms) {
  CForm* forms = CForm::GetInstance(&manager_);
  struct Case {
    LONG kind;
    LONG flags;
    const char16_t* name;
    LONG mode;
    bool modifiable;
  };
  const Case cases[] = {
      {kPaperCommon, FORM_USER, u"x", 3, true},
      {kPaperCommon, FORM_USER, u"x", 2, false},
      {kPaperCommon, FORM_BUILTIN, u"A4", 3, false},
      {kPaperCommon, FORM_PRINTER, u"Printer Form C", 3, true},
      {kPaperCommon, FORM_PRINTER, u"Printer Form D", 3, false},
      {kPaperCommon, 7, u"x", 3, true},
      {kPaperLocal, 0, u"x", 0, true},
      {kPaperFixed, 0, u"x", 3, false},
  };
  for (const Case& c : cases) {
    PaperFormInfo r;
    r.Kind = c.kind;
    r.Flags = c.flags;
    r.Name = c.name;
    EXPECT_EQ(forms->IsModifiable(r, c.mode), c.modifiable) << c.kind << " " << c.flags << " " << c.mode;
  }
}

TEST_F(FormsTest, AccessProbeAvoidsTakenNamesAndIsCachedAtItsLevel) {
  AddSpoolerForm(u"FormForTryDBAccess", FORM_USER, 1000, 1000, RECTL{0, 0, 1000, 1000});
  // Taken too, since the search ignores case. The probe name therefore grows twice, by 0 and then
  // by 1, and ends in 01.
  AddSpoolerForm(u"formfortrydbaccess0", FORM_USER, 1000, 1000, RECTL{0, 0, 1000, 1000});
  CForm* forms = CForm::GetInstance(&manager_);
  EXPECT_EQ(forms->GetAccessProbeName(), u"FormForTryDBAccess01");

  Stand::SetFormCallsFail(false, true);
  EXPECT_EQ(forms->GetAccessLevel(), 2);
  Stand::SetFormCallsFail(false, false);
  // A new probe would give 3 now that changing works again, so the 2 must come from the stored
  // level.
  EXPECT_EQ(forms->GetAccessLevel(), 2);  // probed once

  // The probe form is gone, the taken names are untouched.
  LONG flags = 0;
  EXPECT_FALSE(forms->FindFormName(u"FormForTryDBAccess01", kPaperCommon, flags));
  PaperFormInfo kept;
  ASSERT_TRUE(forms->GetFormByName(u"FormForTryDBAccess", kPaperCommon, kept));
  // A probe that had used the taken name would have left another width or no form at all.
  EXPECT_EQ(kept.Width, 1000);
}

// The switches handed to SetFormCallsFail, in the same order, and the level they should lead to.
struct AccessCase {
  bool addFails, setFails;
  LONG level;
};

// Readable and stable: printed by its fields, never by its bytes (padding).
std::string AccessCaseName(const AccessCase& c) {
  return std::string(c.addFails ? "AddFails" : "AddWorks") + (c.setFails ? "SetFails" : "SetWorks");
}
void PrintTo(const AccessCase& c, std::ostream* out) { *out << AccessCaseName(c) << " level " << c.level; }

class AccessLevelTest : public FormsTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessLevelTest, LevelFollowsWhatTheSpoolerAllows) {
  const AccessCase& c = GetParam();
  // Creating the instance does not probe, so the switches only have to be set before
  // GetAccessLevel.
  Stand::SetFormCallsFail(c.addFails, c.setFails);
  CForm* forms = CForm::GetInstance(&manager_);
  EXPECT_EQ(forms->GetAccessLevel(), c.level);
  LONG flags = 0;
  // Whatever the level, no probe form is left in the spooler.
  EXPECT_FALSE(forms->FindFormName(u"FormForTryDBAccess", kPaperCommon, flags));
}

// GoogleTest needs unique names of letters, digits and underscores here, which AccessCaseName
// provides for these cases.
INSTANTIATE_TEST_SUITE_P(Switches, AccessLevelTest,
                         ::testing::Values(AccessCase{false, false, 3}, AccessCase{false, true, 2},
                                           AccessCase{true, false, 1}),
                         [](const ::testing::TestParamInfo<AccessCase>& info) { return AccessCaseName(info.param); });

// Two drivers with two forms each but limits of 20 and 1. Calling with the other manager must
// switch to that driver's key and limit, and calling with the first must bring back its pair
// unchanged.
TEST_F(FormsTest, EachDriverKeepsItsOwnLimitsAndKey) {
  FormsManager other;
  other.printer = Install("P2", "QV Other Driver", "QVPF\\Other");
  other.keywords = {{"*MaxLocalForm:", "1"}};
  SetLocalForm(kRoot, WideToHexString(u"A"), 1000, 2000);
  SetLocalForm(kRoot, WideToHexString(u"B"), 1000, 2000);
  SetLocalForm(u"Software\\QVPF\\Other", WideToHexString(u"C"), 1000, 2000);
  SetLocalForm(u"Software\\QVPF\\Other", WideToHexString(u"D"), 1000, 2000);

  EXPECT_EQ(Forms(kFormsLocal).size(), 2u);
  std::vector<PaperFormInfo> v;
  ASSERT_TRUE(CForm::GetInstance(&other)->GetForms(v, kFormsLocal, false));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Name, u"C");
  // The first driver's stores are still its own.
  const std::vector<PaperFormInfo> first = Forms(kFormsLocal);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].Name, u"A");
}

TEST_F(FormsTest, TheLatestCallerGivesThePrinter) {
  CForm* forms = CForm::GetInstance(&manager_);
  FormsManager second;
  std::u16string name = u"P1";
  ASSERT_TRUE(OpenPrinterW(name.data(), &second.printer, nullptr));
  printers_.push_back(second.printer);
  // Had this limit been read, the form added below would be missing from the common forms.
  second.keywords = {{"*MaxCommonForm:", "0"}};  // not read again for this driver
  ASSERT_EQ(CForm::GetInstance(&second), forms);

  // The first handle is gone; the stores work through the second.
  ClosePrinter(manager_.printer);
  // Install put the first handle at the front; taking it out keeps TearDown from closing it again.
  printers_.erase(printers_.begin());
  PaperFormInfo r;
  r.Kind = kPaperCommon;
  r.Name = u"Later";
  r.Width = r.Length = 1000;
  ASSERT_TRUE(forms->AddForm(r));
  std::vector<PaperFormInfo> common;
  ASSERT_TRUE(forms->GetForms(common, kFormsCommon, false));
  ASSERT_EQ(common.size(), 1u);
  EXPECT_EQ(common[0].Name, u"Later");
}

TEST_F(FormsTest, WithoutAPrinterNothingIsFound) {
  FormsManager none;
  CForm* forms = CForm::GetInstance(&none);
  std::vector<PaperFormInfo> v;
  // GetForms succeeds because both stores exist even here; they just have no records.
  EXPECT_TRUE(forms->GetForms(v, kFormsLocal | kFormsCommon, false));
  EXPECT_TRUE(v.empty());
  LONG flags = 0;
  EXPECT_FALSE(forms->FindFormName(u"A4", kPaperCommon, flags));
  PaperFormInfo r;
  r.Kind = kPaperCommon;
  r.Name = u"x";
  r.Width = r.Length = 1000;
  EXPECT_FALSE(forms->AddForm(r));
  // No name is taken, so the probe goes as far as the add, which fails and gives level 1.
  EXPECT_EQ(forms->GetAccessLevel(), 1);
}

TEST_F(FormsTest, MaximaThroughTheFacade) {
  ::testing::NiceMock<MockDataMgr> data;
  EXPECT_CALL(data, GetGlobalAttributeText("*MaxLocalForm:", _))
      .WillOnce(Invoke([](const std::string&, std::string& v) {
        v = "20";
        return S_OK;
      }));
  // A failed read gives 0, although the manager's own common limit is 10: these two calls go by
  // the data manager and not by the stores.
  EXPECT_CALL(data, GetGlobalAttributeText("*MaxCommonForm:", _)).WillOnce(Return(E_FAIL));
  CForm* forms = CForm::GetInstance(&manager_);
  EXPECT_EQ(forms->GetMaxLocalForms(data), 20);
  EXPECT_EQ(forms->GetMaxCommonForms(data), 0);
}

}  // namespace
