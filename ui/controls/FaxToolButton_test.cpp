// The fax tab's phone-book button over the stand-in fax library: the calls
// of each click, a library lacking some of them, and the callback after the
// button is gone.
#include "FaxToolButton.h"

#include <gtest/gtest.h>

#include <sstream>

#include "CtrCreator.h"
#include "FaxHelper.h"
#include "FrameworkTestSupport.h"
#include "stand/modules.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using Strings = std::vector<std::string>;

// Sets up one printer's fax tab. The library file is copied into the folder of the module name set
// here, and the global "*DFaxDLL:" gives it by file name alone. The element's control id 102 is
// the one the click messages carry.
class FaxToolTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    Stand::SetModuleFileName(nullptr, u"C:\\Drivers\\QV\\QVUIKIT.DLL");
    Stand::WriteFile(Machine() + "/drive_c/Drivers/QV/QVFAX.DLL", Stand::ReadFile(QV_FAX_MODULE));
    world_.globals["*DFaxDLL:"] = "QVFAX.DLL";
    world_.globals["*ModelName:"] = "QV Fax 100";
    world_.strings[20846] = u"C:\\FaxBook";
    world_.elements["BTN_T012_FaxExeTool"] = Element{14, 102, 0, "FaxExeTool"};
    world_.features["FaxExeTool"].options = {{"On"}};
    world_.features["FaxExeTool"].attributes["*Action:"] = {"Run"};
  }
  // Replaces the whole script, so an empty text also removes the script of the row before.
  void Script(const std::string& text) { Stand::WriteFile(Stand::MachinePath("qvfax") + "/QVFAX.DLL.script", text); }
  // The library's calls since the last look, without its loads.
  Strings Calls() {
    const std::string path = Stand::MachinePath("qvfax") + "/QVFAX.DLL.calls";
    Strings out;
    std::istringstream in(Stand::ReadFile(path));
    // A logged line is cut at its first blank, which leaves the bare call name; a line without a
    // blank is kept whole.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("DllMain", 0) != 0) out.push_back(line.substr(0, line.find(' ')));
    Stand::WriteFile(path, "");
    return out;
  }
};

TEST_F(FaxToolTest, EachClickHandsOverTheCallbackAndTheHelpThenOpensThePhoneBook) {
  struct Row {
    const char* name;
    std::string script;
    bool hidePhonebook;
    Strings calls;
  };
  // The rows differ in how far the sequence gets: a hidden uiPhonebook still leaves the first two
  // calls, while a set-up answering 0 stops before SetHelpFax.
  const Row rows[] = {
      {"the whole library", "", false, {"SetupGDPCallbackAio", "SetHelpFax", "uiPhonebook", "callback"}},
      {"no phone book", "", true, {"SetupGDPCallbackAio", "SetHelpFax"}},
      {"a refused set-up", "result SetupGDPCallbackAio 0\n", false, {"SetupGDPCallbackAio"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Script(row.script);
    Stand::SetExportHidden(u"QVFAX.DLL", "uiPhonebook", row.hidePhonebook);
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> button(creator.CreateControl("BTN_T012_FaxExeTool", page_, "TAB_T012_Fax", nullptr));
    ASSERT_NE(dynamic_cast<CButton_FaxExeTool*>(button.get()), nullptr);
    EXPECT_TRUE(button->Init(nullptr));
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    button->OnInit(init);
    EXPECT_EQ(button->GetFeatureName(), "FaxExeTool");
    // Empties the log of anything made during Init and OnInit, so the comparison below covers the
    // click alone.
    Calls();
    CMsgInfo click(WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), reinterpret_cast<LPARAM>(Item(102)), page_);
    button->OnCommand(click);
    EXPECT_EQ(Calls(), row.calls);
    // The button's own click handling runs in every case.
    EXPECT_TRUE(click.updatePosted);
  }
  Stand::SetExportHidden(u"QVFAX.DLL", "uiPhonebook", false);
}

TEST_F(FaxToolTest, ACallbackAfterTheButtonIsGoneAnswersFailure) {
  {
    // The inner block ends the button's life before the callback is called; its destructor takes
    // the data manager away from the callback.
    CButton_FaxExeTool button(&host_, &world_.data, page_, "BTN_T012_FaxExeTool", "TAB_T012_Fax");
    button.Init(nullptr);
    CMsgInfo click(WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), reinterpret_cast<LPARAM>(Item(102)), page_);
    button.OnCommand(click);
  }
  // The callback no longer reaches the data manager at all.
  EXPECT_CALL(world_.data, GetGlobalAttributeText("*CapSupport_LOCAL_ADC:", ::testing::_)).Times(0);
  // 7 is an arbitrary mark: a failing callback has to leave the caller's flag as it was.
  WORD flag = 7;
  WCHAR address[64] = {};
  EXPECT_FALSE(FaxAddressCallback(&flag, address));
  EXPECT_EQ(flag, 7);
}

}  // namespace
}  // namespace Qvpf
