/*
 * Checks the paper-size features for host-based and PostScript cores: what they list, which
 * attributes they answer, what a selection writes and how the current paper is read back. Each
 * fixture test scripts the manager's and the models' tables, makes a feature over them and
 * compares its answers with fixed numbers. The fixture's device mode, manager, container and macro
 * table are shared by the features a test makes, so a change to a table reaches a feature that
 * already exists. Form sizes are micrometres, while settings and public device-mode sizes are
 * tenths of a millimetre, hence the many factors of 100.
 */
#include "paper/PaperSizeFeature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "paper/PaperSizeFeatureTestKit.h"
#include "stand/machine.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "windows.h"

namespace {

using namespace Qvpf;
using namespace Qvpf::PaperKit;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Matcher;

// Ties the plug-in model's tables to the features: Make puts this entry number in the node, and
// the tables are filled under the same number.
constexpr DWORD kNode = 7;

class PaperSizeTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    // A null name opens the local print server rather than a printer. If that fails, the ASSERT
    // ends the set-up and the test body does not run.
    ASSERT_TRUE(OpenPrinterW(nullptr, &server_, nullptr));  // the spooler's built-in forms
    manager_.printer = server_;
    // devmode_ has no initializer, so it is cleared here before dmSize is set. Tests can then rely
    // on every public field they do not fill being zero.
    std::memset(&devmode_, 0, sizeof devmode_);
    devmode_.dmSize = sizeof devmode_;

    // The raw pointers are kept so that tests can fill and inspect the models after the container
    // has received them. The fixture itself does not delete them.
    plugin_ = new FakePlugInModel;
    core_ = new FakeCoreModel;
    public_ = new CDeviceModel_public(&devmode_);
    container_.SetModel(kModelPlugIn, plugin_);
    container_.SetModel(kModelCore, core_);
    container_.SetModel(kModelPublic, public_);
    // The manager writes to the same public model that the container holds, which was built on
    // devmode_. Writes through SetValueInDevmode can thus be checked in devmode_.
    manager_.publicModel = public_;
    // Macros can be evaluated here or by the features' own override. Both read macros_ at the time
    // of the call, so one table scripts the two, and an absent macro is a failed evaluation.
    SetMacroEvaluator([this](CDeviceDescription_PlugIn*, IDeviceModelMgr*, const std::string& macro,
                             const std::string&, std::vector<std::string>& out) {
      auto it = macros_.find(macro);
      if (it == macros_.end()) return false;
      out = it->second;
      return true;
    });

    // Letter and A4 by paper number, Legal by its form name; "NoForm" has
    // neither and is not offered.
    plugin_->options[kNode] = {"Letter", "A4", "Legal", "NoForm", "SpecifySize"};
    manager_.texts[{"Letter", "*dmPaperSize:"}] = "1";
    manager_.texts[{"A4", "*dmPaperSize:"}] = "9";
    // Legal has a form name and no paper number, so it covers the lookup by name, while Letter and
    // A4 cover the lookup by number.
    manager_.texts[{"Legal", "*rcRegisterNameID:"}] = "Legal";
    manager_.settings["pfsst_DisplayUserSize"] = "On";
    // Limits in tenths of a millimetre.
    manager_.featureLists[{"CustomPageWidth", "*MaxValue:"}] = {"2970"};
    // The values become micrometres times 100, so the width may run from 90000 to 297000. The form
    // "QVC_2" of AddForms is 400000 wide and is thereby kept out of the lists.
    manager_.featureLists[{"CustomPageWidth", "*MinValue:"}] = {"900"};
    manager_.featureLists[{"CustomPageLength", "*MaxValue:"}] = {"4318"};
    manager_.featureLists[{"CustomPageLength", "*MinValue:"}] = {"1000"};
  }
  void TearDown() override {
    // The handle is closed before the base class takes down its machine.
    ClosePrinter(server_);
    Stand::MachineTest::TearDown();
  }

  template <class T>
  std::unique_ptr<WithForms<T>> Make() {
    // The feature gets the addresses of the fixture's manager and container. It is a local of the
    // test and so is destroyed before them.
    auto f = std::make_unique<WithForms<T>>(&manager_, &container_, "PaperSize", DxdNode{nullptr, kNode}, true);
    f->macros = &macros_;
    return f;
  }

  // Copies the names, because the array belongs to the feature and a test often asks again with
  // other flags. If the call fails and leaves both outputs at zero, the result is an empty vector.
  static std::vector<std::string> List(CFeature& f, DWORD flags) {
    PCSTR* options = nullptr;
    DWORD count = 0;
    EXPECT_EQ(f.GetOptionList(&options, &count, flags), S_OK);
    return std::vector<std::string>(options, options + count);
  }

  static std::vector<LONG> Longs(CFeature& f, PCSTR option, PCSTR keyword, DWORD expectType) {
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    // A failed request gives an empty vector and no failure of its own; the comparison in the test
    // then reports it. A wrong type is reported here.
    if (f.GetOptionAttribute(option, keyword, &type, &value, &size) != S_OK) return {};
    EXPECT_EQ(type, expectType);
    std::vector<LONG> out(size / sizeof(LONG));
    std::memcpy(out.data(), value, out.size() * sizeof(LONG));
    return out;
  }

  static std::u16string WideAttribute(CFeature& f, PCSTR option, PCSTR keyword) {
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    EXPECT_EQ(f.GetOptionAttribute(option, keyword, &type, &value, &size), S_OK);
    EXPECT_EQ(type, kAttrWideText);
    // The length comes from the size alone, so an answer that wrongly counted a terminator would
    // show up as an extra character.
    return std::u16string(reinterpret_cast<const WCHAR*>(value), size / sizeof(WCHAR));
  }

  // The four forms cover distinct cases: one usable common form, one common form over the width
  // limit, one local form of an unusual size and one local form of exactly A4's size.
  template <class T>
  void AddForms(WithForms<T>& f) {
    f.common = {Form(kPaperCommon, "QVC_1", u"Own Common", 119, 200000, 250000, u"Own Common (200 x 250 mm)"),
                Form(kPaperCommon, "QVC_2", u"Too Wide", 120, 400000, 250000)};
    f.local = {Form(kPaperLocal, "QVL_1", u"Mine", kUserPaperNumber, 100000, 150000),
               Form(kPaperLocal, "QVL_2", u"Mine A4", kUserPaperNumber, 210000, 297000)};
  }

  HANDLE server_ = nullptr;
  DEVMODEW devmode_;
  TestContainer container_;
  FakePlugInModel* plugin_ = nullptr;
  FakeCoreModel* core_ = nullptr;
  CDeviceModel_public* public_ = nullptr;
  FeatureManager manager_;
  Macros macros_;
};

TEST_F(PaperSizeTest, DefaultIsThePaperOfTheUsersCountry) {
  // The rows probe both sides of the borders: 49 and 55 give A4 while 50, 54 and 56 give Letter,
  // and 593 is A4 between 592 and 594.
  const struct {
    const char16_t* country;
    const char* paper;
  } rows[] = {{u"1", "Letter"},   {u"2", "Letter"},   {u"50", "Letter"},  {u"54", "Letter"}, {u"56", "Letter"},
              {u"59", "Letter"},  {u"500", "Letter"}, {u"592", "Letter"}, {u"594", "Letter"}, {u"599", "Letter"},
              {u"55", "A4"},      {u"593", "A4"},     {u"600", "A4"},     {u"3", "A4"},       {u"49", "A4"}};
  for (const auto& row : rows) {
    // The country is set before the feature is made, and each row has its own feature, so no
    // answer can carry over from the row before.
    Stand::SetLocaleValue(LOCALE_ICOUNTRY, row.country);
    auto f = Make<CFeature_PaperSize_Uni>();
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    ASSERT_EQ(f->GetFeatureAttribute("DefaultOption", &type, &value, &size), S_OK);
    EXPECT_EQ(type, kAttrText);
    EXPECT_STREQ(reinterpret_cast<const char*>(value), row.paper) << "country " << Stand::ToUtf8(row.country);
    // The size includes the terminator: "A4" reports 3.
    EXPECT_EQ(size, std::strlen(row.paper) + 1);
  }
  auto f = Make<CFeature_PaperSize_Uni>();
  // With realCountry off and no country given, the scripted query returns false, and the default
  // must be A4.
  f->realCountry = false;  // the query fails
  EXPECT_STREQ(f->GetLocaleDefaultPaperSize(), "A4");
}

TEST_F(PaperSizeTest, ListsSizesThenFormsThenCustomThenRemainingSpoolerForms) {
  manager_.emulation = true;
  auto f = Make<CFeature_PaperSize_Uni>();
  AddForms(*f);
  // The spooler forms that are not the driver's: one is the form of a
  // description size and only lends it its display text.
  f->others = {Form(kPaperCommon, "QVC_5", u"Shop Form", 121, 150000, 200000),
               Form(kPaperCommon, "QVC_6", u"A4", 9, 210000, 297000, u"A4 (spooler)")};

  // "NoForm" is missing for want of a form, "QVC_2" for its width, and "QVC_6" because A4 is
  // already listed. Flags 0 must give the same list as 0x1F.
  EXPECT_THAT(List(*f, 0), ElementsAre("Letter", "A4", "Legal", "QVC_1", "QVL_1", "QVL_2", "SpecifySize", "QVC_5"));
  EXPECT_THAT(List(*f, 0x1F), ElementsAre("Letter", "A4", "Legal", "QVC_1", "QVL_1", "QVL_2", "SpecifySize", "QVC_5"));

  // The feature's option macro filters the description's sizes only, and
  // not with 0x20.
  macros_["@CM_PaperSize"] = {"A4", "Legal", "QVL_1"};
  // 0x0B lacks the bits 0x04 and 0x10, and with them "QVC_1" and "QVC_5" go. The macro names
  // "QVL_1" but not "QVL_2", yet both remain, since local forms are not filtered by it.
  EXPECT_THAT(List(*f, 0x0B), ElementsAre("A4", "Legal", "QVL_1", "QVL_2", "SpecifySize"));
  EXPECT_THAT(List(*f, 0x21), ElementsAre("Letter", "A4", "Legal"));

  // Without "pfsst_DisplayUserSize" the common and remaining forms go.
  manager_.settings["pfsst_DisplayUserSize"] = "Off";
  // 0x3E lacks bit 0x01, so the description's sizes are not asked for. The local forms and the
  // custom size do not depend on the setting.
  EXPECT_THAT(List(*f, 0x3E), ElementsAre("QVL_1", "QVL_2", "SpecifySize"));
}

TEST_F(PaperSizeTest, FormsNeedReadableLimits) {
  auto f = Make<CFeature_PaperSize_Uni>();
  AddForms(*f);
  // One missing limit of the four is enough to drop the common and the local forms together. The
  // description's sizes and "SpecifySize" do not need the limits.
  manager_.featureLists.erase({"CustomPageLength", "*MinValue:"});
  EXPECT_THAT(List(*f, 0x0F), ElementsAre("Letter", "A4", "Legal", "SpecifySize"));
}

TEST_F(PaperSizeTest, HiddenOversizedPaperLeavesOutWhatCannotBeOutput) {
  manager_.settings["DisplayOversizedPaper"] = "Off";
  auto f = Make<CFeature_PaperSize_Uni>();
  AddForms(*f);
  // The macro cannot be evaluated: no description sizes, the rest stays.
  EXPECT_THAT(List(*f, 0x0B), ElementsAre("QVL_1", "QVL_2", "SpecifySize"));
  // This macro lists what to leave out, the reverse of "@CM_PaperSize", so naming Legal removes
  // Legal.
  macros_["@CM_PaperSize_Fixed_CannotOutput"] = {"Legal"};
  EXPECT_THAT(List(*f, 0x01), ElementsAre("Letter", "A4"));
  EXPECT_THAT(f->macroTargets, ::testing::Contains("@CM_PaperSize_Fixed_CannotOutput|PaperSize"));
  // The same feature answers differently after the change, so the setting has to be read at each
  // enumeration and not kept from the first.
  manager_.settings["DisplayOversizedPaper"] = "On";
  EXPECT_THAT(List(*f, 0x01), ElementsAre("Letter", "A4", "Legal"));
}

TEST_F(PaperSizeTest, PaperNumberPicksTheSpoolerFormWithoutNames) {
  // A4's form name would say Letter; its paper number 9 wins.
  manager_.texts[{"A4", "*rcRegisterNameID:"}] = "Letter";
  // At 1200 master units per inch, 9921 * 25400 / 1200 is 209994.5 and 14031 gives 296989.5; both
  // are cut to the whole micrometre. The result differs from the spooler's A4, which shows which
  // source was used.
  manager_.texts[{"A4", "*PageDimensions:"}] = "PAIR(9921, 14031)";
  auto f = Make<CFeature_PaperSize_Uni>();
  const struct {
    PCSTR option;
    LONG formId;
    const char16_t* formName;
    LONG width, length;
  } rows[] = {{"Letter", 1, u"Letter", 215900, 279400},  // the spooler's size
              {"A4", 9, u"A4", 209994, 296989},          // the description's, converted
              {"Legal", 5, u"Legal", 215900, 355600}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.option);
    EXPECT_EQ(Longs(*f, row.option, "FormID", kAttrDword), std::vector<LONG>{row.formId});
    EXPECT_EQ(Longs(*f, row.option, "FormType", 2), std::vector<LONG>{kPaperFixed});
    EXPECT_EQ(WideAttribute(*f, row.option, "FormName"), row.formName);
    EXPECT_EQ(Longs(*f, row.option, "PaperDimension", kAttrSize), (std::vector<LONG>{row.width, row.length}));
  }
  // No printable area: the spooler form's own area, top and bottom
  // exchanged.
  EXPECT_EQ(Longs(*f, "Letter", "ImageableArea", kAttrRect), (std::vector<LONG>{0, 279400, 215900, 0}));
  DWORD type, size;
  PBYTE value;
  // With neither a paper number nor a form name the option has no form, so the request fails and
  // the outputs are not looked at.
  EXPECT_EQ(f->GetOptionAttribute("NoForm", "FormID", &type, &value, &size), E_FAIL);
}

TEST_F(PaperSizeTest, SettingWritesThePublicFieldsByKind) {
  // A local form writes number 256 and its size in tenths of a millimetre: 150000 and 100000
  // become 1500 and 1000, and 0xE sets the paper size, length and width bits. A common form writes
  // its own number, clears the length and width bits and leaves the old 77 and 66 in place. Both
  // clear the form name bit and keep the orientation bit.
  const struct {
    PCSTR option;
    DWORD fieldsBefore;
    short paperNumber, length, width;
    DWORD fieldsAfter;
    const char* type;
    const char16_t* name;
  } rows[] = {
      {"QVL_1", DM_FORMNAME | DM_ORIENTATION, 256, 1500, 1000, DM_ORIENTATION | 0xE, "Local", u"Mine"},
      {"QVC_1", 0x1000F, 119, 77, 66, DM_ORIENTATION | DM_PAPERSIZE, "Common", u"Own Common"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.option);
    auto f = Make<CFeature_PaperSize_Uni>();
    AddForms(*f);
    // The fields are filled with values that differ from the expected ones, so a field the feature
    // should have written, or should have left alone, can be told apart.
    devmode_.dmFields = row.fieldsBefore;
    devmode_.dmPaperSize = 1;
    devmode_.dmPaperLength = 77;
    devmode_.dmPaperWidth = 66;
    DWORD result = 5;
    ASSERT_EQ(f->SetCurrentOption(row.option, &result), S_OK);
    EXPECT_EQ(devmode_.dmPaperSize, row.paperNumber);
    EXPECT_EQ(devmode_.dmPaperLength, row.length);
    EXPECT_EQ(devmode_.dmPaperWidth, row.width);
    EXPECT_EQ(devmode_.dmFields, row.fieldsAfter);
    EXPECT_EQ(manager_.settings["SelectedFormType"], row.type);
    EXPECT_EQ(manager_.wide["SelectedFormName"], row.name);
    // Selecting a form must not store anything in the plug-in's own model.
    EXPECT_TRUE(plugin_->sets.empty());
  }
}

TEST_F(PaperSizeTest, SettingADescriptionSizeStoresTheOptionOnly) {
  auto f = Make<CFeature_PaperSize_Uni>();
  devmode_.dmPaperSize = 1;
  devmode_.dmFields = DM_PAPERSIZE;
  DWORD result = 5;
  ASSERT_EQ(f->SetCurrentOption("A4", &result), S_OK);
  EXPECT_EQ(plugin_->values["PaperSize"], "A4");
  // The public fields stay at Letter's number 1 although A4 was selected: a description size lives
  // in the plug-in's stored option, together with the selected form type and name.
  EXPECT_EQ(devmode_.dmPaperSize, 1);
  EXPECT_EQ(devmode_.dmFields, static_cast<DWORD>(DM_PAPERSIZE));
  EXPECT_EQ(manager_.settings["SelectedFormType"], "Fixed");
  EXPECT_EQ(manager_.wide["SelectedFormName"], u"A4");
}

TEST_F(PaperSizeTest, AnUnknownOptionWritesNothing) {
  auto f = Make<CFeature_PaperSize_Uni>();
  // The expectations must stand before the calls they count. The fixture filled its tables
  // directly and not through SetValue, so its set-up does not count. "NoForm" is an option without
  // a form, and "QVL_9" names no form at all.
  EXPECT_CALL(manager_, SetValue(Matcher<const std::string&>(_), Matcher<const std::u16string&>(_))).Times(0);
  EXPECT_CALL(manager_, SetValue(Matcher<const std::string&>(_), Matcher<const std::string&>(_))).Times(0);
  EXPECT_CALL(manager_, SetValueInDevmode(_, _, _, _)).Times(0);
  DWORD result = 0;
  EXPECT_EQ(f->SetCurrentOption("NoForm", &result), E_FAIL);
  EXPECT_EQ(f->SetCurrentOption("QVL_9", &result), E_FAIL);
  EXPECT_TRUE(plugin_->sets.empty());
}

TEST_F(PaperSizeTest, PostScriptCustomSizeGoesToTheCoreInPoints) {
  // The core kind is cleared before the feature is made. The sizes are given as texts in tenths of
  // a millimetre: 210 mm is 595.3 points and 297 mm is 841.9, rounded to 595 and 842.
  container_.hostBased = false;
  manager_.devmodeValues["CustomPageWidth"] = "2100";
  manager_.devmodeValues["CustomPageLength"] = "2970";
  auto f = Make<CFeature_PaperSize_PS>();
  DWORD result = 5;
  ASSERT_EQ(f->SetCurrentOption("SpecifySize", &result), S_OK);
  // One call is required, since the page size and its parameters belong together. The ASSERT also
  // guards the access to the first element below.
  ASSERT_EQ(core_->setCalls.size(), 1u);
  using Pair = std::pair<std::string, std::string>;
  EXPECT_THAT(core_->setCalls[0],
              ElementsAre(Pair("PageSize", "CustomPageSize"), Pair("%CustomPageSize", "595 842 0 0 ShortEdge")));
  EXPECT_EQ(manager_.settings["SelectedFormType"], "Custom");
  EXPECT_EQ(Longs(*f, "SpecifySize", "FormID", kAttrDword), std::vector<LONG>{kPostScriptCustomPaperNumber});
}

TEST_F(PaperSizeTest, PostScriptAreasComeFromTheCoreAndTheHardwareMargins) {
  container_.hostBased = false;
  plugin_->featureTexts[{kNode, "*PPDKeywordMap:"}] = "PageSize";
  // The core offers no Letter or Legal, so they must disappear from the list although the plug-in
  // names them.
  core_->options["PageSize"] = {"A4", "CustomPageSize"};
  plugin_->optionTexts[{kNode, "SpecifySize", "*PPDKeywordMap:"}] = "CustomPageSize";
  // With a 4000, b 1000, c 2000 and d 5000, a form of 100000 x 150000 gives the top 150000 - 5000
  // = 145000 and the right edge 100000 - 4000 = 96000. The values b and c do not enter the areas
  // checked here.
  plugin_->optionTexts[{kNode, "SpecifySize", "HWMargins"}] = "4000 1000 2000 5000";
  core_->attributes[{"PageSize", "A4", "DisplayName"}] = Wide(u"A4");
  // The namespace must be named, because the fixture's own Longs, which reads attributes, hides
  // the kit's Longs, which builds them.
  core_->attributes[{"PageSize", "A4", "PaperDimension"}] = PaperKit::Longs(kAttrSize, {210000, 297000});
  core_->attributes[{"PageSize", "A4", "ImageableArea"}] = PaperKit::Longs(kAttrRect, {4200, 292800, 205800, 4200});
  auto f = Make<CFeature_PaperSize_PS>();
  AddForms(*f);

  EXPECT_THAT(List(*f, 0x0B), ElementsAre("A4", "QVL_1", "QVL_2", "SpecifySize"));
  EXPECT_EQ(Longs(*f, "A4", "FormID", kAttrDword), std::vector<LONG>{9});
  EXPECT_EQ(Longs(*f, "A4", "ImageableArea", kAttrRect), (std::vector<LONG>{4200, 292800, 205800, 4200}));
  // (a, L - d, W - a, d) of the margins (a, b, c, d).
  EXPECT_EQ(Longs(*f, "QVL_1", "ImageableArea", kAttrRect), (std::vector<LONG>{4000, 145000, 96000, 5000}));
  // The custom size from the public device mode while the init flag is clear.
  devmode_.dmPaperWidth = 1000;
  // 1000 and 2000 tenths are 100000 x 200000 micrometres, so the same margins give the top 195000
  // and the right edge 96000.
  devmode_.dmPaperLength = 2000;
  EXPECT_EQ(Longs(*f, "SpecifySize", "ImageableArea", kAttrRect), (std::vector<LONG>{4000, 195000, 96000, 5000}));
  EXPECT_EQ(Longs(*f, "SpecifySize", "PaperDimension", kAttrSize), (std::vector<LONG>{100000, 200000}));
}

TEST_F(PaperSizeTest, MergingFollowsThePublicPaperFields) {
  manager_.loadKind = 3;
  plugin_->values["PaperSize"] = "Letter";
  auto f = Make<CFeature_PaperSize_Uni>();
  AddForms(*f);
  auto current = [&] {
    PCSTR option = nullptr;
    EXPECT_EQ(f->GetCurrentOption(&option), S_OK);
    return std::string(option ? option : "");
  };
  // Paper number 256 carries no size of its own, so width and length decide: 2100 x 2970 is 210000
  // x 297000, the size of "QVL_2".
  devmode_.dmFields = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
  devmode_.dmPaperSize = 256;
  devmode_.dmPaperWidth = 2100;
  devmode_.dmPaperLength = 2970;
  EXPECT_EQ(current(), "QVL_2");
  f->local.pop_back();  // no local form of that size
  // The new form is 5 mm too wide to match. With no form of the size left, the answer falls to the
  // custom size and not to the nearest form.
  f->local.push_back(Form(kPaperLocal, "QVL_3", u"Other", kUserPaperNumber, 215000, 297000));
  // Listing the local forms also takes the feature through the changed table before the current
  // option is asked for again.
  EXPECT_EQ(List(*f, 0x08).size(), 2u);
  EXPECT_EQ(current(), "SpecifySize");
  // A number other than 256 names the paper by itself. The width and length bits are still set,
  // but they do not turn A4 into a custom size.
  devmode_.dmPaperSize = 9;
  EXPECT_EQ(current(), "A4");
  devmode_.dmFields = DM_PAPERLENGTH;  // no paper-size bit: the stored option
  EXPECT_EQ(current(), "Letter");
  // Loads of kind 0 and 8 always answer the stored option; on this core a
  // stored option with paper number 256 reads as the custom size.
  devmode_.dmFields = DM_PAPERSIZE;
  for (LONG kind : {0, 8}) {
    manager_.loadKind = kind;
    EXPECT_EQ(current(), "Letter");
  }
  devmode_.dmPaperSize = 256;
  EXPECT_EQ(current(), "SpecifySize");
}

TEST_F(PaperSizeTest, AfterASetTheSelectedFormNameAnswers) {
  manager_.loadKind = 3;
  auto f = Make<CFeature_PaperSize_Uni>();
  AddForms(*f);
  DWORD result = 0;
  ASSERT_EQ(f->SetCurrentOption("QVL_1", &result), S_OK);
  // The set recorded the name in the manager's wide table, while device-mode reads are served from
  // devmodeValues, so the test carries the name over by hand.
  manager_.devmodeValues["SelectedFormName"] = "Mine";
  manager_.settings["SelectedFormType"] = "Local";
  // The device mode now says 256 at 1000 x 1500, which QVL_1 also matches;
  // the selected name must win over a same-size form listed first.
  f->local.insert(f->local.begin(), Form(kPaperLocal, "QVL_0", u"Twin", kUserPaperNumber, 100000, 150000));
  // The enumeration runs after the twin was put in front, so a search by size alone would meet
  // "QVL_0" first.
  List(*f, 0);
  PCSTR option = nullptr;
  ASSERT_EQ(f->GetCurrentOption(&option), S_OK);
  EXPECT_STREQ(option, "QVL_1");
}

TEST_F(PaperSizeTest, HostBasedFixedAreaIsConvertedFromMasterUnits) {
  // Origin and area are converted and cut separately and then added. At 600 units, 2 gives 84 and
  // 200 gives 8466, so the top is 8550; converting 202 at once would give 8551. The order is left,
  // top, right, bottom, with the bottom taken from the origin.
  const struct {
    const char* masterUnits;  // null: no keyword
    const char* origin;
    const char* area;
    std::vector<LONG> expected;
  } rows[] = {
      {nullptr, "PAIR(100, 200)", "PAIR(9600, 13200)", {2116, 283633, 205316, 4233}},
      {"PAIR(1200, 1200)", "PAIR(100, 200)", "PAIR(9600, 13200)", {2116, 283633, 205316, 4233}},
      {"PAIR(600, 600)", "PAIR(1, 2)", "PAIR(100, 200)", {42, 8550, 4275, 84}},
      // Below 100 the conversion would divide by zero: the default holds.
      {"PAIR(50, 50)", "PAIR(100, 200)", "PAIR(9600, 13200)", {2116, 283633, 205316, 4233}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.masterUnits ? row.masterUnits : "none");
    if (row.masterUnits)
      manager_.globals["*MasterUnits:"] = row.masterUnits;
    else
      manager_.globals.erase("*MasterUnits:");
    manager_.texts[{"Letter", "*PrintableOrigin:"}] = row.origin;
    manager_.texts[{"Letter", "*PrintableArea:"}] = row.area;
    // A new feature for each row keeps values read under the previous master units out of the
    // result.
    auto f = Make<CFeature_PaperSize_Uni>();
    EXPECT_EQ(Longs(*f, "Letter", "ImageableArea", kAttrRect), row.expected);
  }
}

TEST_F(PaperSizeTest, FormAreaIsCentredWhenThePrintableWidthIsSmaller) {
  // 1200 master units: 120 -> 2540, 240 -> 5080, 9600 -> 203200,
  // 9700 -> 205316 micrometres. The form is 210000 x 297000.
  manager_.texts[{"SpecifySize", "*CustPrintableOriginX:"}] = "120";
  manager_.texts[{"SpecifySize", "*CustPrintableOriginY:"}] = "240";
  // For "9600" the spare width is halved: (210000 - 203200) / 2 = 3400 on the left, and 206600 on
  // the right. For "9700", 205316 is not below 204920, so the sides stay at 2540. Top and bottom
  // are the same in all rows: 297000 - 5080 = 291920 and 5080.
  const struct {
    const char* maxWidth;
    std::vector<LONG> expected;
  } rows[] = {
      {"9600", {3400, 291920, 206600, 5080}},    // 203200 < 210000 - 2 x 2540
      {"9700", {2540, 291920, 207460, 5080}},    // at least W - 2x: the origin holds
      {nullptr, {105000, 291920, 105000, 5080}},  // none: width 0 in the middle
  };
  for (const auto& row : rows) {
    if (row.maxWidth)
      manager_.texts[{"SpecifySize", "*MaxPrintableWidth:"}] = row.maxWidth;
    else
      manager_.texts.erase({"SpecifySize", "*MaxPrintableWidth:"});
    auto f = Make<CFeature_PaperSize_Uni>();
    AddForms(*f);
    EXPECT_EQ(Longs(*f, "QVL_2", "ImageableArea", kAttrRect), row.expected) << (row.maxWidth ? row.maxWidth : "-");
  }
}

TEST_F(PaperSizeTest, MarginsSettingsReplaceTheArea) {
  manager_.texts[{"A4", "*PrintableOrigin:"}] = "PAIR(120, 120)";
  manager_.texts[{"A4", "*PrintableArea:"}] = "PAIR(9000, 13000)";
  auto f = Make<CFeature_PaperSize_Uni>();
  // "None" must give the whole sheet even though the description states a printable area for A4.
  manager_.settings["Margins"] = "None";
  EXPECT_EQ(Longs(*f, "A4", "ImageableArea", kAttrRect), (std::vector<LONG>{0, 297000, 210000, 0}));

  manager_.settings["SpecifyMargins"] = "On";
  manager_.settings["SpecifyMarginsPaperSize"] = "On";
  // The entry is found by its paper: A4 stands in the second, so the values of "MarginsEntry2"
  // apply.
  manager_.settings["MarginsEntry1_PaperSize"] = "Letter";
  manager_.settings["MarginsEntry2_PaperSize"] = "A4";
  // Tenths of a millimetre times 100: the left is 5000, the top 297000 - 7000 = 290000, the right
  // 210000 - 6000 = 204000 and the bottom 8000. The "Margins_" values are present but must not be
  // used yet.
  manager_.integers = {{"MarginsEntry2_Left", 50}, {"MarginsEntry2_Right", 60}, {"MarginsEntry2_Top", 70},
                       {"MarginsEntry2_Bottom", 80}, {"Margins_Left", 1}, {"Margins_Top", 2}};
  EXPECT_EQ(Longs(*f, "A4", "ImageableArea", kAttrRect), (std::vector<LONG>{5000, 290000, 204000, 8000}));
  // Per-paper margins off: the "Margins_" settings, unreadable ones 0.
  manager_.settings["SpecifyMarginsPaperSize"] = "Off";
  // Left 1 gives 100 and top 2 gives 297000 - 200 = 296800. Right and bottom are not set and count
  // as 0, so those edges lie on the sheet's border.
  EXPECT_EQ(Longs(*f, "A4", "ImageableArea", kAttrRect), (std::vector<LONG>{100, 296800, 210000, 0}));
}

TEST_F(PaperSizeTest, CustomSizeNeedsItsPrintableValues) {
  // With the init flag set the custom size comes from the manager's integer settings. The public
  // device mode holds zeros here, so a read from there would show.
  manager_.initFlag = 1;
  manager_.integers = {{"CustomPageWidth", 2100}, {"CustomPageLength", 2970}};
  auto f = Make<CFeature_PaperSize_Uni>();
  DWORD type, size;
  PBYTE value;
  // The size is readable at this point, yet even "PaperDimension" fails, since the description
  // gives no printable origin or width for the custom size.
  EXPECT_EQ(f->GetOptionAttribute("SpecifySize", "PaperDimension", &type, &value, &size), E_FAIL);
  manager_.texts[{"SpecifySize", "*CustPrintableOriginX:"}] = "120";
  manager_.texts[{"SpecifySize", "*CustPrintableOriginY:"}] = "240";
  manager_.texts[{"SpecifySize", "*MaxPrintableWidth:"}] = "9600";
  EXPECT_EQ(Longs(*f, "SpecifySize", "PaperDimension", kAttrSize), (std::vector<LONG>{210000, 297000}));
  EXPECT_EQ(Longs(*f, "SpecifySize", "ImageableArea", kAttrRect), (std::vector<LONG>{3400, 291920, 206600, 5080}));
}

TEST_F(PaperSizeTest, DisplayNamesByKindAndEmulation) {
  plugin_->optionTexts[{kNode, "A4", "DisplayName"}] = "A4 of the description";
  auto f = Make<CFeature_PaperSize_Uni>();
  AddForms(*f);
  DWORD type, size;
  PBYTE value;
  ASSERT_EQ(f->GetOptionAttribute("A4", "DisplayName", &type, &value, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "A4 of the description");
  // Forms: the display text, two bytes per character and no terminator.
  ASSERT_EQ(f->GetOptionAttribute("QVC_1", "DisplayName", &type, &value, &size), S_OK);
  // The text has 25 characters, so 50 bytes without a terminator.
  EXPECT_EQ(size, 50u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(value), size / 2), u"Own Common (200 x 250 mm)");

  // The same feature must follow the switch at once. Names then come as the wide form name, and
  // the longer display text of a form remains available under "DisplayNameBase".
  manager_.emulation = true;
  EXPECT_EQ(WideAttribute(*f, "A4", "DisplayName"), u"A4");
  EXPECT_EQ(WideAttribute(*f, "QVC_1", "DisplayName"), u"Own Common");
  EXPECT_EQ(WideAttribute(*f, "QVC_1", "DisplayNameBase"), u"Own Common (200 x 250 mm)");
}

TEST(PaperPoints, ConversionsRoundAsDescribed) {
  // 25400 micrometres are 72 points. 297000 is 841.9 points: 842 rounded, 841 cut. A negative
  // value mirrors the positive one, so -297000 gives -842.
  const struct {
    LONG in;
    bool halfUp;
    LONG points;
  } toPoints[] = {{210000, true, 595}, {297000, true, 842}, {297000, false, 841}, {-297000, true, -842}, {0, true, 0}};
  for (const auto& row : toPoints)
    EXPECT_EQ(CFeature_PaperSize::ToPoints(row.in, 1000, row.halfUp), row.points) << row.in;
  // A zero in the second argument gives 0 instead of a division by zero.
  EXPECT_EQ(CFeature_PaperSize::ToPoints(297000, 0, true), 0);
  // The results are whole hundreds of micrometres: one point is 352.8 and is cut to 300, and 595
  // points are 209902.8 and give 209900 with either kind of rounding.
  const struct {
    LONG points;
    bool halfUp;
    LONG out;
  } fromPoints[] = {{72, true, 25400}, {-72, true, -25400}, {595, true, 209900}, {595, false, 209900}, {1, false, 300}};
  for (const auto& row : fromPoints)
    EXPECT_EQ(CFeature_PaperSize::FromPoints(row.points, 1000, row.halfUp), row.out) << row.points;
}

TEST(PaperPairs, ParsePairNeedsItsDelimiters) {
  LONG a = -1, b = -1;
  // Blanks after the bracket and after the comma are accepted.
  EXPECT_TRUE(CFeature_PaperSize_Uni::ParsePair("PAIR( 4960, 7014)", a, b));
  EXPECT_EQ(a, 4960);
  EXPECT_EQ(b, 7014);
  // The failures in turn lack the opening "PAIR(", the comma, the closing bracket and any text at
  // all.
  for (const char* bad : {"4960, 7014", "PAIR(4960 7014)", "PAIR(4960, 7014", ""})
    EXPECT_FALSE(CFeature_PaperSize_Uni::ParsePair(bad, a, b)) << bad;
}

TEST_F(PaperSizeTest, LimitsAreReadInMicrometres) {
  LONG maxW = 0, minW = 0, maxL = 0, minL = 0;
  ASSERT_TRUE(ReadCustomSizeLimits(&manager_, maxW, minW, maxL, minL));
  // The outputs come as maximum before minimum, first for the width and then for the length.
  EXPECT_EQ(std::vector<LONG>({maxW, minW, maxL, minL}), (std::vector<LONG>{297000, 90000, 431800, 100000}));
  // The lookup itself still succeeds with an empty list, so the failure has to come from the
  // missing value.
  manager_.featureLists[{"CustomPageWidth", "*MaxValue:"}] = {};
  EXPECT_FALSE(ReadCustomSizeLimits(&manager_, maxW, minW, maxL, minL));
}

}  // namespace
