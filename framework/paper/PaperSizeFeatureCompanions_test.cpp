/*
 * Drives the features that borrow the options of "PaperSize", and the custom-size limits, against
 * a scripted manager and two fake models. A test fills maps on the fakes, builds a feature through
 * the fixture, then checks the lists, attributes and current option it answers. Stored values sit
 * in the plug-in model and side settings such as checksums in the manager, so a test can change
 * either between two calls and see the next read react. Paper dimensions are in micrometres while
 * the custom-size limits are in tenths of a millimetre.
 */
#include "paper/PaperSizeFeatureCompanions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "paper/PaperSizeFeatureTestKit.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "util/StringUtil.h"
#include "windows.h"

namespace PaperSizeFeatureCompanions_test {
namespace {

using namespace Qvpf;
using namespace Qvpf::PaperKit;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Matcher;

// The node given to the features built here; the fake plug-in model looks up its feature texts by
// this number, not by feature name.
constexpr DWORD kNode = 11;

// "PaperSize" as the manager answers it: scripted lists and attributes.
class CompanionTest : public Stand::MachineTest {
 protected:
  // The base set-up runs first. Both models are in the container before a feature is made, and the
  // raw pointers are kept so that tests can still script them afterwards.
  void SetUp() override {
    Stand::MachineTest::SetUp();
    plugin_ = new FakePlugInModel;
    core_ = new FakeCoreModel;
    container_.SetModel(kModelPlugIn, plugin_);
    container_.SetModel(kModelCore, core_);
    // The map is searched at the moment of evaluation, so a macro set later in a test affects
    // features that already exist. A macro without an entry reports false, which is not the same
    // as an empty list.
    SetMacroEvaluator([this](CDeviceDescription_PlugIn*, IDeviceModelMgr*, const std::string& macro,
                             const std::string&, std::vector<std::string>& out) {
      auto it = macros_.find(macro);
      if (it == macros_.end()) return false;
      out = it->second;
      return true;
    });
    // The key is the flags value of the list request. Here 0x21 answers description sizes, 0x04
    // the QVC_ forms, 0x0C those forms plus QVL_1, and 0x0F a mixture that ends with
    // "SpecifySize".
    manager_.paperLists[0x21] = {"Letter", "A4", "A3"};
    manager_.paperLists[0x04] = {"QVC_1", "QVC_2"};
    manager_.paperLists[0x0C] = {"QVC_1", "QVC_2", "QVL_1"};
    manager_.paperLists[0x0F] = {"Letter", "A4", "A3", "QVC_1", "QVL_1", "SpecifySize"};
    // With the limits below, width may run from 90000 to 297000 and length from 100000 to 431800
    // micrometres. QVC_1 and QVL_1 fit; QVC_2 fails on its width of 500000.
    Dimension("QVC_1", 100000, 150000);
    Dimension("QVC_2", 500000, 150000);  // beyond the limits
    Dimension("QVL_1", 200000, 250000);
    manager_.featureLists[{"CustomPageWidth", "*MaxValue:"}] = {"2970"};
    manager_.featureLists[{"CustomPageWidth", "*MinValue:"}] = {"900"};
    manager_.featureLists[{"CustomPageLength", "*MaxValue:"}] = {"4318"};
    manager_.featureLists[{"CustomPageLength", "*MinValue:"}] = {"1000"};
  }

  void Dimension(const std::string& option, LONG width, LONG length) {
    manager_.blobs[{option, "PaperDimension"}] = PaperKit::Longs(kAttrSize, {width, length});
  }

  // The feature gets the address of the same macro map that the evaluator searches, so one
  // assignment in a test serves both.
  template <class T>
  std::unique_ptr<Scripted<T>> Make(const char* name) {
    auto f = std::make_unique<Scripted<T>>(&manager_, &container_, name, DxdNode{nullptr, kNode}, true);
    f->macros = &macros_;
    return f;
  }

  // Copies the texts, so a list stays usable after the feature is asked again. EXPECT is used
  // because ASSERT needs a function returning void; if the call fails with its outputs untouched,
  // the result is an empty list.
  static std::vector<std::string> List(CFeature& f) {
    PCSTR* options = nullptr;
    DWORD count = 0;
    EXPECT_EQ(f.GetOptionList(&options, &count, 0), S_OK);
    return std::vector<std::string>(options, options + count);
  }

  // A null option becomes an empty text, so a missing answer shows up as a failed comparison and
  // not as a crash.
  static std::string Current(CFeature& f) {
    PCSTR option = nullptr;
    EXPECT_EQ(f.GetCurrentOption(&option), S_OK);
    return option ? option : "";
  }

  // Features keep pointers to these members. Tests hold their features as locals, which are gone
  // before the fixture is destroyed.
  TestContainer container_;
  FakePlugInModel* plugin_ = nullptr;
  FakeCoreModel* core_ = nullptr;
  FeatureManager manager_;
  Macros macros_;
};

TEST_F(CompanionTest, OutputPaperNeverOffersWhatCannotBeOutput) {
  macros_["@CM_PaperSize_Fixed_CannotOutput"] = {"A3"};
  auto f = Make<CFeature_OutputPaperSize>("OutputPaperSize");
  // A3 falls to the macro and QVC_2 to the width limit; the local form QVL_1 stays.
  EXPECT_THAT(List(*f), ElementsAre("SameAsPaperSize", "Letter", "A4", "QVC_1", "QVL_1"));
  // The recorded text is the macro, a bar and the feature it was evaluated for: "PaperSize", not
  // the output paper.
  EXPECT_THAT(f->macroTargets, ::testing::Contains("@CM_PaperSize_Fixed_CannotOutput|PaperSize"));
  // The feature's own macro may drop "SameAsPaperSize" but not the forms.
  macros_["@CM_OutputPaperSize"] = {"A4", "A3"};
  // The macro's answer is a list of what to keep among the non-form options: "SameAsPaperSize" and
  // Letter go because it lacks them. It cannot bring A3 back, since the other macro still excludes
  // it.
  EXPECT_THAT(List(*f), ElementsAre("A4", "QVC_1", "QVL_1"));
  // Without limits there is no list.
  manager_.featureLists.erase({"CustomPageWidth", "*MaxValue:"});
  PCSTR* options;
  DWORD count;
  EXPECT_EQ(f->GetOptionList(&options, &count, 0), E_FAIL);
}

TEST_F(CompanionTest, SameAsPaperSizeHasItsOwnNameAndFormName) {
  auto f = Make<CFeature_OutputPaperSize>("OutputPaperSize");
  f->strings[23052] = u"Same as Original Size";
  DWORD type, size;
  PBYTE value;
  ASSERT_EQ(f->GetOptionAttribute("SameAsPaperSize", "DisplayName", &type, &value, &size), S_OK);
  EXPECT_EQ(type, kAttrWideText);
  // The size is in bytes and leaves out the terminator: 21 characters give 42. A counted
  // terminator would make this comparison fail.
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(value), size / 2), u"Same as Original Size");
  ASSERT_EQ(f->GetOptionAttribute("SameAsPaperSize", "FormName", &type, &value, &size), S_OK);
  // One UTF-16 backslash, again without a terminator.
  ASSERT_EQ(size, 2u);
  EXPECT_EQ(std::memcmp(value, "\\\0", 2), 0);
  // Other keywords: those of the current paper.
  manager_.settings["PaperSize"] = "QVL_1";
  ASSERT_EQ(f->GetOptionAttribute("SameAsPaperSize", "PaperDimension", &type, &value, &size), S_OK);
  LONG dimension[2];
  std::memcpy(dimension, value, sizeof dimension);
  EXPECT_EQ(dimension[0], 200000);
  // Setting it stores the checksum of those two bytes.
  DWORD result = 0;
  ASSERT_EQ(f->SetCurrentOption("SameAsPaperSize", &result), S_OK);
  EXPECT_EQ(manager_.integers["SelectedOutputFormCRC"], Checksum16(reinterpret_cast<const BYTE*>(u"\\"), 2));
}

TEST_F(CompanionTest, AChangedFormNameResetsToTheFactoryDefault) {
  manager_.blobs[{"QVC_1", "FormName"}] = Wide(u"Own Form");
  manager_.featureLists[{"OutputPaperSize", "*FactoryDefault:"}] = {"A4"};
  plugin_->values["OutputPaperSize"] = "QVC_1";
  auto f = Make<CFeature_OutputPaperSize>("OutputPaperSize");
  // Eight characters, 16 bytes: this checksum leaves out the terminator, whereas the form number
  // of the margins entries includes it.
  const WORD own = Checksum16(reinterpret_cast<const BYTE*>(u"Own Form"), 16);
  manager_.integers["SelectedOutputFormCRC"] = own;
  EXPECT_EQ(Current(*f), "QVC_1");
  // Reading a value whose checksum matches must not write anything.
  EXPECT_TRUE(manager_.textSets.empty());

  // XOR with a non-zero constant is certain to give a different checksum, whatever the real one
  // is.
  manager_.integers["SelectedOutputFormCRC"] = own ^ 0x5A5A;
  // The reset goes through the manager, which stores the default.
  EXPECT_CALL(manager_, SetValue(Matcher<const std::string&>("OutputPaperSize"), Matcher<const std::string&>("A4")))
      .WillOnce([this](const std::string& f, const std::string& v) {
        plugin_->values[f] = v;
        return S_OK;
      });
  EXPECT_EQ(Current(*f), "A4");
}

TEST_F(CompanionTest, InheritedValueIsTakenOnce) {
  manager_.featureLists[{"OutputPaperSize", "*InheritFrom:"}] = {"OldOutputSize"};
  manager_.settings["OldOutputSize"] = "A4";
  plugin_->values["OutputPaperSize"] = "Letter";
  auto f = Make<CFeature_OutputPaperSize>("OutputPaperSize");
  // Installed after the feature exists because the action calls back into it. The set thus reaches
  // the feature while its current option is still being read, which is the nested case the reading
  // must survive.
  ON_CALL(manager_, SetValue(Matcher<const std::string&>(_), Matcher<const std::string&>(_)))
      .WillByDefault([&](const std::string& feature, const std::string& v) {
        manager_.textSets.emplace_back(feature, v);
        if (feature == "OutputPaperSize") {
          DWORD result = 0;
          return f->SetCurrentOption(v.c_str(), &result);
        }
        manager_.settings[feature] = v;
        return S_OK;
      });
  EXPECT_EQ(Current(*f), "A4");
  // The source is overwritten with "INITIAL" once its value has been taken over.
  EXPECT_EQ(manager_.settings["OldOutputSize"], "INITIAL");
  using Pair = std::pair<std::string, std::string>;
  // The order matters: the new value is stored first and the source marked afterwards.
  EXPECT_THAT(manager_.textSets, ElementsAre(Pair("OutputPaperSize", "A4"), Pair("OldOutputSize", "INITIAL")));
  // With the source now at "INITIAL", a later read must leave this Letter alone and add no further
  // sets.
  plugin_->values["OutputPaperSize"] = "Letter";
  EXPECT_EQ(Current(*f), "Letter");
  EXPECT_EQ(manager_.textSets.size(), 2u);
}

TEST_F(CompanionTest, LocalOutputFormReadsAsCustomSizeWithItsStoredSize) {
  manager_.blobs[{"QVL_1", "FormType"}] = PaperKit::Longs(2, {kPaperLocal});
  manager_.blobs[{"QVL_1", "FormName"}] = Wide(u"Mine");
  auto f = Make<CFeature_OutputPaperSize>("OutputPaperSize");
  DWORD result = 0;
  ASSERT_EQ(f->SetCurrentOption("QVL_1", &result), S_OK);
  // The size is copied from the form's "PaperDimension" when the option is set.
  EXPECT_EQ(manager_.integers["SelectedLocalFormWidth"], 200000);
  EXPECT_EQ(manager_.integers["SelectedLocalFormLength"], 250000);
  EXPECT_EQ(Current(*f), "SpecifySize");
  DWORD type, size;
  PBYTE value;
  // "SpecifySize" has no scripted dimension, so the answer has to come from the width and length
  // stored above.
  ASSERT_EQ(f->GetOptionAttribute("SpecifySize", "PaperDimension", &type, &value, &size), S_OK);
  LONG dimension[2];
  std::memcpy(dimension, value, sizeof dimension);
  EXPECT_EQ(dimension[0], 200000);
  EXPECT_EQ(dimension[1], 250000);
  // With this flag set, the same stored value reads as the local form itself and no longer as
  // "SpecifySize".
  manager_.initFlag = 1;
  EXPECT_EQ(Current(*f), "QVL_1");
}

TEST_F(CompanionTest, MarginsEntriesStoreNumbersAndReadThemBack) {
  // Hexadecimal and decimal map values are both accepted; "0x9" is stored as the decimal text "9"
  // below.
  manager_.lists[{"A4", "*DdmMap:"}] = {"0x9"};
  manager_.lists[{"Letter", "*DdmMap:"}] = {"1"};
  manager_.displayNames["QVC_1"] = u"Name12345 (100 x 150 mm)";
  manager_.displayNames["QVC_2"] = u"(no name)";
  auto f = Make<CFeature_MarginsPaperSize>("MarginsEntry2_PaperSize");
  // A3 is offered although it has no number and will be refused when set. QVC_2, too wide and
  // without a form number, is left out, and so is the local form QVL_1.
  EXPECT_THAT(List(*f), ElementsAre("NotDefined", "Letter", "A4", "A3", "QVC_1"));

  const std::u16string head = u"Name12345 ";
  // The blank before "(" and the terminator both count: ten characters plus one make 22 bytes.
  std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(head.c_str()),
                          reinterpret_cast<const BYTE*>(head.c_str()) + (head.size() + 1) * 2);
  WORD number = Checksum16(bytes.data(), static_cast<DWORD>(bytes.size()));
  // Lifts small checksums out of the range below 20000: 5 becomes 20005. The sum is at most 39999,
  // so it cannot overflow a WORD.
  if (number < 20000) number += 20000;
  EXPECT_EQ(f->FormNumber("QVC_1"), number);
  EXPECT_EQ(f->FormNumber("QVC_2"), 0);  // "(" is the first character

  const struct {
    PCSTR option;
    std::string stored;
  } rows[] = {{"A4", "9"}, {"NotDefined", "0"}, {"QVC_1", std::to_string(number)}};
  for (const auto& row : rows) {
    DWORD result = 0;
    ASSERT_EQ(f->SetCurrentOption(row.option, &result), S_OK) << row.option;
    EXPECT_EQ(plugin_->values["MarginsEntry2_PaperSize"], row.stored);
    EXPECT_EQ(Current(*f), row.option);
  }
  // A paper spelt otherwise than the description's keyword (the locale's
  // default "Letter" where the keyword may read "LETTER") is that paper.
  const struct {
    PCSTR option;
    std::string stored, read;
  } spelt[] = {{"LETTER", "1", "Letter"}, {"a4", "9", "A4"}};
  // Since just the number is stored, the spelling used for the set is lost and the read gives the
  // listed option: "a4" is stored as "9" and comes back as "A4".
  for (const auto& row : spelt) {
    DWORD result = 0;
    ASSERT_EQ(f->SetCurrentOption(row.option, &result), S_OK) << row.option;
    EXPECT_EQ(plugin_->values["MarginsEntry2_PaperSize"], row.stored);
    EXPECT_EQ(Current(*f), row.read);
  }
  // A size without a number is refused, and a number of nothing reads as
  // "NotDefined".
  DWORD result = 0;
  EXPECT_EQ(f->SetCurrentOption("A3", &result), E_FAIL);
  plugin_->values["MarginsEntry2_PaperSize"] = "7";
  EXPECT_EQ(Current(*f), "NotDefined");
  // Text that does not parse as a number must not fail the read.
  plugin_->values["MarginsEntry2_PaperSize"] = "text";
  EXPECT_EQ(Current(*f), "NotDefined");
}

TEST_F(CompanionTest, MarginsEntryDefaults) {
  // The first entry's default follows the locale's country code, here 1; the third entry stays
  // undefined under the same locale.
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, u"1");
  const struct {
    const char* name;
    const char* expected;
  } rows[] = {{"MarginsEntry1_PaperSize", "Letter"}, {"MarginsEntry3_PaperSize", "NotDefined"}};
  for (const auto& row : rows) {
    auto f = Make<CFeature_MarginsPaperSize>(row.name);
    DWORD type, size;
    PBYTE value;
    ASSERT_EQ(f->GetFeatureAttribute("DefaultOption", &type, &value, &size), S_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(value), row.expected);
    // For this narrow text the size includes the terminator, unlike the wide display name of the
    // output paper.
    EXPECT_EQ(size, std::strlen(row.expected) + 1);
  }
}

TEST_F(CompanionTest, PreviewAndGuideListsHaveNoCustomSize) {
  macros_["@CM_PaperSize_LONGX"] = {"A3"};
  auto preview = Make<CFeature_wmPreviewPaperSize>("wmPreviewPaperSize");
  auto guide = Make<CFeature_SlotguidePaperSize>("SlotguidePaperSize");
  // The macro removes A3 as a long size, and "SpecifySize" is dropped from the 0x0F list. Local
  // forms stay, unlike in the margins entries.
  EXPECT_THAT(List(*preview), ElementsAre("Letter", "A4", "QVC_1", "QVL_1"));
  EXPECT_THAT(List(*guide), ElementsAre("Letter", "A4", "QVC_1", "QVL_1"));
  // "DisplayName" is asked as "DisplayNameBase".
  manager_.blobs[{"QVC_1", "DisplayNameBase"}] = Wide(u"Base name");
  DWORD type, size;
  PBYTE value;
  EXPECT_EQ(guide->GetOptionAttribute("QVC_1", "DisplayName", &type, &value, &size), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(value)), u"Base name");
}

TEST_F(CompanionTest, CustomSizeLimitsComeFromTheDescriptionOrTheCore) {
  // These values differ from the core's, so the answer shows which source was used.
  plugin_->featureTexts[{kNode, "*MaxValue:"}] = "3000";
  plugin_->featureTexts[{kNode, "*MinValue:"}] = "800";
  // Width triple (order, min, max), then height, in micrometres.
  core_->attributes[{"PageSize", "CustomPageSize", "ParamCustomPageSize"}] =
      PaperKit::Longs(kAttrBinary, {0, 76200, 215900, 1, 127000, 355650});
  // A host-based model takes the description whatever its version. Otherwise 1.2 and 1.1996 select
  // the description, while 1.1 or no version selects the core. Core values are divided by 100 and
  // cut off, so 355650 gives 3556; the length uses the second triple.
  const struct {
    bool hostBased;
    const char* version;  // null: none
    const char* name;
    const char* min;
    const char* max;
  } rows[] = {
      {true, nullptr, "CustomPageWidth", "800", "3000"},
      {false, "1.2", "CustomPageWidth", "800", "3000"},
      {false, "1.1996", "CustomPageWidth", "800", "3000"},
      {false, "1.1", "CustomPageWidth", "762", "2159"},
      {false, nullptr, "CustomPageLength", "1270", "3556"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + (row.version ? row.version : "-"));
    container_.hostBased = row.hostBased;
    // The globals outlive a round of the loop, so a row without a version has to erase what the
    // previous row left.
    if (row.version)
      manager_.globals["*DXDSpecVersion:"] = row.version;
    else
      manager_.globals.erase("*DXDSpecVersion:");
    // A new feature for each row, so that limit texts held by an earlier one cannot answer for
    // this one.
    CFeature_CustomSize f(&manager_, &container_, row.name, DxdNode{nullptr, kNode});
    DWORD type, size;
    PBYTE value;
    ASSERT_EQ(f.GetFeatureAttribute("*MinValue:", &type, &value, &size), S_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(value), row.min);
    ASSERT_EQ(f.GetFeatureAttribute("*MaxValue:", &type, &value, &size), S_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(value), row.max);
    EXPECT_EQ(type, kAttrText);
    EXPECT_EQ(size, std::strlen(row.max) + 1);
  }
  // A parameter block too short for the height triple is refused.
  core_->attributes[{"PageSize", "CustomPageSize", "ParamCustomPageSize"}] =
      PaperKit::Longs(kAttrBinary, {0, 76200, 215900});
  // The last row left no version behind, so this read goes to the core. The length limits would be
  // the fifth and sixth values of a block that holds three, and the call must fail before reading
  // past its end.
  container_.hostBased = false;
  CFeature_CustomSize length(&manager_, &container_, "CustomPageLength", DxdNode{nullptr, kNode});
  DWORD type, size;
  PBYTE value;
  EXPECT_EQ(length.GetFeatureAttribute("*MaxValue:", &type, &value, &size), E_FAIL);
}

}  // namespace

}  // namespace PaperSizeFeatureCompanions_test
