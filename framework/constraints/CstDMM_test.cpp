/*
 * Exercises the pending-option bridge against a fake model whose settings a test can alter
 * directly, and through mock expectations where exact arguments or a failure matter. The fixture's
 * helpers turn a failed read into a marker text, so one comparison checks both the result code and
 * the value. Bridges built without a manager show what still works then. The wide-text test
 * changes the process-wide character locale and puts it back through a guard object.
 */
#include "constraints/CstDMM.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

#include "constraints/CstTestModel.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using CstTest::Model;
using ::testing::_;
using ::testing::DoAll;
using ::testing::ElementsAre;
using ::testing::Return;

class CstDMMTest : public Stand::MachineTest {
 protected:
  std::string Current(const std::string& feature) {
    std::string value;
    return SUCCEEDED(dmm.GetCurrentOption(feature, value)) ? value : "(fails)";
  }
  std::string Committed(const std::string& feature) {
    std::string value;
    return SUCCEEDED(dmm.GetCommittedOption(feature, value)) ? value : "(fails)";
  }
  std::u16string CurrentW(const std::string& feature) {
    std::u16string value;
    return SUCCEEDED(dmm.GetCurrentOptionW(feature, value)) ? value : u"(fails)";
  }

  // Declared before dmm, which takes the address of its manager: members are built in this order
  // and destroyed in reverse.
  Model model;
  CCstDMM dmm{&model.manager};
};

TEST_F(CstDMMTest, PendingOptionsShadowTheModelUntilErased) {
  model.settings = {{"Duplex", "Off"}, {"Color", "Mono"}};
  dmm.SetPending("Duplex", "Long");
  dmm.SetPending("Staple", "Left");  // a feature the model does not have
  dmm.SetPending("Duplex", "Short");
  // The second SetPending has replaced Long, while the committed value never moved from Off.
  EXPECT_EQ(Current("Duplex"), "Short");
  EXPECT_EQ(Committed("Duplex"), "Off");
  EXPECT_EQ(CurrentW("Duplex"), u"Short");
  EXPECT_EQ(Current("Staple"), "Left");
  EXPECT_EQ(Committed("Staple"), "(fails)");
  EXPECT_EQ(Current("Color"), "Mono");
  EXPECT_EQ(dmm.GetPendingMap(), (std::map<std::string, std::string>{{"Duplex", "Short"}, {"Staple", "Left"}}));

  dmm.ErasePending("Duplex");
  // Erasing a feature that was not pending has no effect, and the pending Staple is left alone.
  dmm.ErasePending("NeverPending");
  EXPECT_EQ(Current("Duplex"), "Off");
  EXPECT_EQ(Current("Staple"), "Left");

  // The model changing underneath shows through once nothing is pending.
  dmm.SetPending("Color", "Color");
  model.settings["Color"] = "Gray";
  EXPECT_EQ(Current("Color"), "Color");
  dmm.ClearPending();
  EXPECT_TRUE(dmm.GetPendingMap().empty());
  EXPECT_EQ(Current("Color"), "Gray");
  EXPECT_EQ(CurrentW("Color"), u"Gray");
  EXPECT_EQ(Current("Staple"), "(fails)");
  EXPECT_EQ(CurrentW("Staple"), u"(fails)");
}

TEST_F(CstDMMTest, KnownFeaturesComeFromTheManagersNameArray) {
  model.knownFeatures = {"Duplex", "PaperSize"};
  struct Case {
    const char* feature;
    bool known;
  } cases[] = {{"Duplex", true}, {"PaperSize", true}, {"PageOrder", true}, {"duplex", false},
               {"Staple", false}, {"", false}};
  // The lower-case duplex must miss, since names are compared exactly, and PageOrder must hit
  // although the model does not list it.
  for (const auto& c : cases) EXPECT_EQ(dmm.IsKnownFeature(c.feature), c.known) << c.feature;

  // A manager that cannot list its names knows only the page order.
  EXPECT_CALL(model.manager, GetFeatureList(::testing::An<PCSTR**>(), ::testing::An<DWORD*>()))
      .WillRepeatedly(Return(E_FAIL));
  EXPECT_FALSE(dmm.IsKnownFeature("Duplex"));
  EXPECT_TRUE(dmm.IsKnownFeature("PageOrder"));
  CCstDMM unbound(nullptr);
  EXPECT_TRUE(unbound.IsKnownFeature("PageOrder"));
  EXPECT_FALSE(unbound.IsKnownFeature("Duplex"));
}

TEST_F(CstDMMTest, NumbersArePendingAsDecimalText) {
  struct Case {
    LONG number;
    const char* text;
  } cases[] = {{12, "12"}, {0, "0"}, {-5, "-5"}, {std::numeric_limits<LONG>::max(), "2147483647"},
               {std::numeric_limits<LONG>::min(), "-2147483648"}};
  // The limits of LONG have to survive: the minimum is the longest text, 11 characters with its
  // sign.
  for (const auto& c : cases) {
    EXPECT_EQ(dmm.SetPendingInt("Copies", c.number), S_OK);
    EXPECT_EQ(Current("Copies"), c.text);
  }
}

TEST_F(CstDMMTest, PendingTextsReadWideAsUtf8) {
  struct Case {
    const char* pending;
    const char16_t* wide;  // null: the read fails
  } cases[] = {{"abc", u"abc"},
               {"", u""},
               {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
               {"\xF0\x9F\x98\x80", u"\U0001F600"},
               {"\xFF", nullptr},
               {"a\xC3", nullptr},
               {"\xED\xA0\x80", nullptr}};  // an encoded surrogate
  // The four bytes F0 9F 98 80 must give the two units D83D DE00. Among the failing inputs, FF can
  // never occur in UTF-8 and C3 at the end is a sequence cut short.
  for (const auto& c : cases) {
    dmm.SetPending("Title", c.pending);
    // Non-empty at the start, so the empty pending text passes only if the read really clears it.
    std::u16string value = u"untouched";
    HRESULT hr = dmm.GetCurrentOptionW("Title", value);
    if (c.wide) {
      EXPECT_EQ(hr, S_OK) << c.pending;
      EXPECT_EQ(value, c.wide) << c.pending;
    } else {
      EXPECT_EQ(hr, E_FAIL) << c.pending;
    }
  }
}

// Sets LC_CTYPE for a scope. setlocale acts on the whole process, so without the destructor later
// tests would convert text under this test's locale.
class LocaleGuard {
 public:
  explicit LocaleGuard(const char* locale) { ok_ = std::setlocale(LC_CTYPE, locale) != nullptr; }
  // Goes back to C, the locale a C++ program starts in, not to whatever was set before the guard.
  ~LocaleGuard() { std::setlocale(LC_CTYPE, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

TEST_F(CstDMMTest, WideTextsBecomePendingInTheLocalesCharacterSet) {
  model.settings["Title"] = "Committed";
  {
    LocaleGuard c("C");
    EXPECT_EQ(dmm.SetPendingW("Title", u"Report 7"), S_OK);
    EXPECT_EQ(Current("Title"), "Report 7");
    // Outside the C locale's characters: refused, the earlier value stays.
    EXPECT_EQ(dmm.SetPendingW("Title", u"R\u00E9sum\u00E9"), E_FAIL);
    EXPECT_EQ(Current("Title"), "Report 7");
  }
  LocaleGuard utf8("C.UTF-8");
  // The checks above have already run by now; only the UTF-8 cases depend on this locale being
  // installed.
  if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  struct Case {
    const char16_t* wide;
    const char* narrow;  // null: refused
  } cases[] = {{u"R\u00E9sum\u00E9", "R\xC3\xA9sum\xC3\xA9"},
               {u"\U0001F600!", "\xF0\x9F\x98\x80!"},
               {u"", ""},
               {u"a\xD800", nullptr},
               {u"\xDC00z", nullptr}};
  // The pair for U+1F600 must be joined into one four-byte sequence, while a high half at the end
  // and a low half at the start are both refused.
  for (const auto& c : cases) {
    // Cleared each time so that a refused text reveals the committed value instead of the previous
    // case's text.
    dmm.ClearPending();
    HRESULT hr = dmm.SetPendingW("Title", c.wide);
    EXPECT_EQ(hr, c.narrow ? S_OK : E_FAIL) << (c.narrow ? c.narrow : "(refused)");
    EXPECT_EQ(Current("Title"), c.narrow ? c.narrow : "Committed");
  }
}

TEST_F(CstDMMTest, ForwardsReadsToTheManagerUnchanged) {
  using ::testing::An;
  using ::testing::Eq;
  std::vector<std::string> vec;
  std::list<std::string> list;
  // GetOptionList has a vector and a list overload; An picks the one that must be called, and 28
  // must arrive as given.
  EXPECT_CALL(model.manager, GetOptionList(Eq(std::string("PaperSize")), An<std::vector<std::string>&>(), 28))
      .WillOnce(DoAll([](const std::string&, std::vector<std::string>& v, DWORD) { v.push_back("A4"); },
                      Return(S_OK)));
  EXPECT_EQ(dmm.GetOptionVector("PaperSize", vec, 28), S_OK);
  EXPECT_THAT(vec, ElementsAre("A4"));
  EXPECT_CALL(model.manager, GetOptionList(Eq(std::string("Duplex")), An<std::list<std::string>&>(), 1))
      .WillOnce(Return(E_FAIL));
  EXPECT_EQ(dmm.GetOptionList("Duplex", list, 1), E_FAIL);
  EXPECT_CALL(model.manager, GetFeatureList(An<std::vector<std::string>&>()))
      .WillOnce(DoAll([](std::vector<std::string>& v) { v.push_back("Duplex"); }, Return(S_OK)));
  // The mocked call appends, so A4 from the earlier call has to go first.
  vec.clear();
  EXPECT_EQ(dmm.GetFeatureList(vec), S_OK);
  EXPECT_THAT(vec, ElementsAre("Duplex"));

  model.modelStrings["*ModelID:"] = "2048";
  std::string text;
  EXPECT_EQ(dmm.GetModelString("*ModelID:", text), S_OK);
  EXPECT_EQ(text, "2048");
  EXPECT_EQ(dmm.GetModelString("*Missing:", text), E_FAIL);
  model.optionAttributes[{"PaperSize", "A4", "PaperDimension"}] = {"210", "297"};
  vec.clear();
  EXPECT_EQ(dmm.GetOptionAttribute("PaperSize", "A4", "PaperDimension", vec), S_OK);
  EXPECT_THAT(vec, ElementsAre("210", "297"));
  model.featureAttributes[{"Duplex", "*FactoryDefault:"}] = {"Off"};
  vec.clear();
  EXPECT_EQ(dmm.GetFeatureAttribute("Duplex", "*FactoryDefault:", vec), S_OK);
  EXPECT_THAT(vec, ElementsAre("Off"));
  EXPECT_EQ(dmm.GetDeviceModelMgr(), &model.manager);
}

// Every read that needs the model returns E_FAIL on a null manager instead of dereferencing it.
TEST_F(CstDMMTest, AnUnboundBridgeFailsEveryRead) {
  CCstDMM unbound(nullptr);
  std::string text;
  std::u16string wide;
  std::vector<std::string> vec;
  std::list<std::string> list;
  EXPECT_EQ(unbound.GetCurrentOption("F", text), E_FAIL);
  EXPECT_EQ(unbound.GetCurrentOptionW("F", wide), E_FAIL);
  EXPECT_EQ(unbound.GetCommittedOption("F", text), E_FAIL);
  EXPECT_EQ(unbound.GetFeatureList(vec), E_FAIL);
  EXPECT_EQ(unbound.GetOptionList("F", list, 0), E_FAIL);
  EXPECT_EQ(unbound.GetOptionVector("F", vec, 0), E_FAIL);
  EXPECT_EQ(unbound.GetModelString("*K:", text), E_FAIL);
  EXPECT_EQ(unbound.GetFeatureAttribute("F", "*K:", vec), E_FAIL);
  EXPECT_EQ(unbound.GetOptionAttribute("F", "O", "*K:", vec), E_FAIL);
  // Pending options still answer.
  unbound.SetPending("F", "X");
  // GetCurrentOption finds F in the pending map and returns before it looks at the manager.
  EXPECT_EQ(unbound.GetCurrentOption("F", text), S_OK);
  EXPECT_EQ(text, "X");
}

TEST_F(CstDMMTest, HoldsTheSwitchMapItIsGiven) {
  EXPECT_EQ(dmm.GetSwitchMap(), nullptr);
  CMacroSwitchMap map;
  dmm.SetSwitchMap(&map);
  EXPECT_EQ(dmm.GetSwitchMap(), &map);
  // ClearPending drops options only; the switch map stays set until SetSwitchMap replaces it.
  dmm.ClearPending();
  EXPECT_EQ(dmm.GetSwitchMap(), &map);
  dmm.SetSwitchMap(nullptr);
  EXPECT_EQ(dmm.GetSwitchMap(), nullptr);
}

}  // namespace
}  // namespace Qvpf
