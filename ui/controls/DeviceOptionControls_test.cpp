// The installable-options list's double-click toggle, the defaults button
// with the creep sizes and the rules' consequences, and the device query
// of the query button and the "On" button.
#include "DeviceOptionControls.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "constraints/CstResults.h"
#include "stand/spooler.h"

namespace Qvpf {
namespace DeviceOptionControls_test {

using namespace Qvpf::Testing;
using ::testing::_;

// The model offers one feature per case: "Tray" has three options to cycle through, "HardDisk" has
// two, and "Single" has one, which leaves nothing to switch to. "NetworkAddress" starts filled so
// that a test can see whether a change emptied it.
class OptionsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    world_.features["InstallableOptions"].options = {{"Tray"}, {"HardDisk"}, {"Single"}};
    world_.features["Tray"].options = {{"None"}, {"A"}, {"B"}};
    world_.features["HardDisk"].options = {{"False"}, {"True"}};
    world_.features["Single"].options = {{"Only"}};
    world_.values = {{"Tray", "None"}, {"HardDisk", "False"}, {"Single", "Only"}, {"NetworkAddress", "10.0.0.9"}};
    // The list is control 102 and its label is control 101. The test of a list without a title
    // puts 0 where the 101 stands.
    world_.elements["LST_D032_InstallableOptionList"] = Element{11, 102, 101, "InstallableOptions"};
  }
  // A double-click on the list's item for `feature`.
  bool Toggle(CListBox_OptionList& list, const std::string& feature) {
    // The list's own value names the feature to toggle. It is set before the update runs, so the
    // double-click that follows finds that feature as the current item. A result of 1 from
    // OnCommand then counts as a change made, and anything else as a refusal.
    world_.values["InstallableOptions"] = feature;
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    list.Update(init);
    CMsgInfo click(WM_COMMAND, MAKEWPARAM(102, LBN_DBLCLK), reinterpret_cast<LPARAM>(Item(102)), page_);
    return list.OnCommand(click) == 1;
  }
};

TEST_F(OptionsTest, ADoubleClickCyclesTheOptionAndForgetsTheAddress) {
  CListBox_OptionList list(&host_, &world_.data, page_, "LST_D032_InstallableOptionList");
  ASSERT_TRUE(list.Init(nullptr));
  // Starting from "None", four double-clicks over three options give "A", "B", "None" and "A", so
  // the cycle has to wrap round and go on after the last option.
  const char* const cycle[] = {"A", "B", "None", "A"};
  for (const char* want : cycle) {
    // The round before has emptied the address. Without refilling it, the check for an empty
    // address would pass even if this double-click left it alone.
    world_.values["NetworkAddress"] = "10.0.0.9";
    EXPECT_TRUE(Toggle(list, "Tray"));
    EXPECT_EQ(world_.values["Tray"], want);
    EXPECT_EQ(world_.values["NetworkAddress"], "");
  }
  // Filled once for the four refusals that follow and checked after the last of them: a
  // double-click that changes no option must keep the address too.
  world_.values["NetworkAddress"] = "10.0.0.9";
  EXPECT_FALSE(Toggle(list, "Single")) << "one selectable option: nothing to change";
  EXPECT_EQ(world_.values["Single"], "Only");
  world_.actions["HardDisk"] = 8;  // shown disabled
  EXPECT_FALSE(Toggle(list, "HardDisk"));
  world_.actions["HardDisk"] = 9;  // hidden
  EXPECT_FALSE(Toggle(list, "HardDisk"));
  EXPECT_EQ(world_.values["HardDisk"], "False");
  // The hidden state is taken back first, so the next refusal can come only from the missing
  // permission.
  world_.actions.erase("HardDisk");
  host_.SetMayChange(false);
  EXPECT_FALSE(Toggle(list, "HardDisk")) << "no permission to change";
  EXPECT_EQ(world_.values["HardDisk"], "False");
  EXPECT_EQ(world_.values["NetworkAddress"], "10.0.0.9");
}

// A list without "Title" has no label: hidden, it leaves alone the other
// windows of the dialog, also one whose id is 0.
TEST_F(OptionsTest, AListWithoutATitleHidesOnlyItself) {
  world_.elements["LST_D032_InstallableOptionList"] = Element{11, 102, 0, "InstallableOptions"};
  // The null menu handle gives this window the id 0, the same number the list now has for its
  // label. Hiding or disabling "the label" by looking up id 0 would hit this window.
  HWND other = CreateWindowExW(0, u"Static", u"other", WS_CHILD | WS_VISIBLE, 300, 300, 40, 20, page_, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(GetDlgCtrlID(other), 0);
  world_.actions["InstallableOptions"] = 9;  // hidden
  CListBox_OptionList list(&host_, &world_.data, page_, "LST_D032_InstallableOptionList");
  list.Init(nullptr);
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  list.Update(init);
  EXPECT_FALSE(Shown(102));
  EXPECT_TRUE(Shown(101)) << "the template's label of another control";
  EXPECT_NE(GetWindowLongW(other, GWL_STYLE) & WS_VISIBLE, 0);
  EXPECT_TRUE(IsWindowEnabled(other));
}

TEST_F(OptionsTest, TheDefaultsWriteTheCreepSizesAndOnlyAllowedConsequences) {
  world_.features["NormalPaperCreepSize"].attributes = {{"DefaultOption", {"3"}}};
  world_.features["ThickPaperCreepSize"].attributes = {{"DefaultOption", {"5"}}};
  world_.elements["BTN_D032_OptionsDefault"] = Element{14, 110, 0, "OptionsDefault"};
  world_.elements["DLG_D032_InstallableOptions"] = Element{2, 0};
  // Both passes use the same model, so the values written by the first are reset or erased. The
  // second pass then has to write them again to meet the same expectations.
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    world_.values["HardDisk"] = "False";
    world_.values["NetworkAddress"] = "10.0.0.9";
    world_.values.erase("NormalPaperCreepSize");
    world_.values.erase("ThickPaperCreepSize");
    // The mocked rules propose "HardDisk" = "True" in both passes and only their answer differs,
    // so a "HardDisk" left at "False" shows that the answer decides whether proposals are written.
    // The newest ON_CALL takes precedence, which gives each pass its own answer.
    ON_CALL(world_.data, EvaluateSettingChange(_, _, "AllProp", "OPEN", _))
        .WillByDefault([allowed](const void*, DWORD, const std::string&, const std::string&, CFinalSolutionsInfo& out) {
          out.AddSolution("HardDisk", "True");
          return allowed;
        });
    CButton_DefaultOptions button(&host_, &world_.data, page_, "BTN_D032_OptionsDefault", "DLG_D032_InstallableOptions",
                                  0);
    button.OnDefault();
    // The address and the creep sizes do not depend on the answer of the rules: they are expected
    // in the refused pass as well as in the allowed one.
    EXPECT_EQ(world_.values["NetworkAddress"], "");
    EXPECT_EQ(world_.values["NormalPaperCreepSize"], "3");
    EXPECT_EQ(world_.values["ThickPaperCreepSize"], "5");
    EXPECT_EQ(world_.values["HardDisk"], allowed ? "True" : "False");
  }
}

TEST_F(OptionsTest, TheQueryButtonAndTheOnButtonReportIntoTheResult) {
  // The two texts differ, so the result tells a successful query from a failed one.
  world_.strings[30107] = u"read";
  world_.strings[30108] = u"not read";
  world_.elements["BTN_D038_GetPrinterInfomation"] = Element{14, 110, 0, "GetPrinterInfomation"};
  world_.elements["DLG_D038_BiDi"] = Element{2, 0};
  CButton_GetprinterInfomation button(&host_, &world_.data, page_, "BTN_D038_GetPrinterInfomation", "DLG_D038_BiDi",
                                      0);
  // Erased so that the entry found after the click can only have been written by the click.
  world_.wide.erase("ADCResult");
  CMsgInfo click(WM_COMMAND, MAKEWPARAM(110, BN_CLICKED), 0, page_);
  button.OnCommand(click);
  ASSERT_TRUE(world_.wide.count("ADCResult"));
  const std::u16string result = world_.wide["ADCResult"];
  // No device answers here: the query reports its failure text.
  EXPECT_EQ(result, u"not read");
  EXPECT_EQ(button.AdjustStateForDataType(3), 3);
}

// The "On" button of the bidirectional choice (item 30096) runs the device
// query, whatever message names it, only while it is checked.
TEST_F(OptionsTest, TheOnButtonQueriesTheDeviceOnlyWhileItIsChecked) {
  world_.strings[30107] = u"read";
  world_.strings[30108] = u"not read";
  world_.features["BiDirectionalCommunication"].options = {{"Off"}, {"On"}};
  world_.values["BiDirectionalCommunication"] = "Off";
  // The group knows its "On" button by element name, and that element carries the id 30096 which
  // the messages below are matched against.
  world_.elements["RBN_D038_BiDirectionalCommunication"] =
      Element{15, 0, 0, "BiDirectionalCommunication", "", {"RBN_D038_BiDirectionalCommunication_On"}};
  world_.elements["RBN_D038_BiDirectionalCommunication_On"] = Element{16, 30096, 0, ""};
  HWND on = CreateWindowExW(0, u"BUTTON", u"On", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 8, 200, 60, 12, page_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(30096)), nullptr, nullptr);
  ASSERT_NE(on, nullptr);
  HWND other = CreateWindowExW(0, u"BUTTON", u"Off", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 80, 200, 60, 12,
                               page_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(30097)), nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  CRadioButtons_BiDirectionalCommunication radios(&host_, &world_.data, page_, "RBN_D038_BiDirectionalCommunication");
  // The rows keep the addresses of these two headers as lParam, so both must live as long as the
  // loop.
  NMHDR fromOn{on, 30096, 0};
  NMHDR fromOther{other, 30097, 0};
  struct Row {
    const char* what;
    bool checked;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool queried;
  };
  // Each kind of message names its button in another place: WM_COMMAND in the low word of wParam,
  // WM_DRAWITEM in wParam, WM_NOTIFY in the header behind lParam. The row without a header has
  // wParam 30096 and the button checked, yet expects no query, so wParam alone must not be enough
  // for a notification.
  const Row rows[] = {
      {"a click on the checked On button", true, WM_COMMAND, MAKEWPARAM(30096, BN_CLICKED), 0, true},
      {"a click on it unchecked", false, WM_COMMAND, MAKEWPARAM(30096, BN_CLICKED), 0, false},
      {"a click on another button", true, WM_COMMAND, MAKEWPARAM(30097, BN_CLICKED), 0, false},
      {"its drawing", true, WM_DRAWITEM, 30096, 0, true},
      {"its notification", true, WM_NOTIFY, 30096, reinterpret_cast<LPARAM>(&fromOn), true},
      {"another's notification", true, WM_NOTIFY, 30097, reinterpret_cast<LPARAM>(&fromOther), false},
      {"a notification without header", true, WM_NOTIFY, 30096, 0, false},
      {"any other message", true, WM_TIMER, 30096, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // BM_SETCHECK changes the state without sending a click, so the only message the group handles
    // in this round is the one from the row.
    SendMessageW(on, BM_SETCHECK, row.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    world_.wide.erase("ADCResult");
    CMsgInfo message(row.message, row.wParam, row.lParam, page_);
    // The answer is 1 with or without a query, so only the presence of "ADCResult" tells the two
    // apart.
    EXPECT_EQ(radios.OnCommand(message), 1);
    EXPECT_EQ(world_.wide.count("ADCResult"), row.queried ? 1u : 0u);
    if (row.queried) {
      EXPECT_EQ(world_.wide["ADCResult"], u"not read");
    }
  }
}

// The product name is the driver's name (not the printer's), always in the
// bold label font; printer information that cannot be read leaves the text.
TEST_F(OptionsTest, TheProductNameIsTheDriversNameInBold) {
  Stand::PrinterInstall install;
  // This differs from the driver's name expected below, "QV Sample Driver", so showing the wrong
  // one of the two fails the test.
  install.name = u"Office Printer";
  install.driverFolder = QV_SAMPLE_PRINTER_DIR;
  ASSERT_EQ(Stand::InstallPrinter(install), 0u);
  std::u16string name = install.name;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  world_.features["ProductName"].options = {{"On"}};
  world_.elements["ST_D032_ProductName"] = Element{8, 101, 0, "ProductName"};
  // Action 8 disables the control but still lets the name be written. The null handle gives no
  // printer information, so the text set beforehand must remain while the control stays enabled.
  const struct {
    const char* name;
    HANDLE printer;
    LONG action;
    const char16_t* text;
    bool enabled;
  } rows[] = {
      {"readable", printer, 0, u"QV Sample Driver", true},
      {"dimmed", printer, 8, u"QV Sample Driver", false},
      {"no printer", nullptr, 0, u"before", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ON_CALL(world_.data, GetPrinterHandle()).WillByDefault(::testing::Return(row.printer));
    world_.actions["ProductName"] = row.action;
    // Text and font are both reset for each row, so neither the name nor the bold font can be left
    // over from the row before.
    SetWindowTextW(Item(101), u"before");
    SendMessageW(Item(101), WM_SETFONT, 0, FALSE);
    CStaticText_ProductName text(&host_, &world_.data, page_, "ST_D032_ProductName", "DLG_D032_InstallableOptions", 0);
    text.Init(nullptr);
    CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
    EXPECT_EQ(text.Update(update), 1);
    EXPECT_EQ(TextOf(101), row.text);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(Item(101), WM_GETFONT, 0, 0)), CCtrlBase::SharedBoldFont());
    EXPECT_EQ(Enabled(101), row.enabled);
  }
  // Closed only after the loop, because the rows hand this same handle to the control through the
  // mocked data manager.
  ClosePrinter(printer);
}

}  // namespace DeviceOptionControls_test
}  // namespace Qvpf
