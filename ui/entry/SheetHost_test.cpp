// The sample printer's document sheet end to end, as the print core runs
// it: the core loads uikit from the driver directory and makes the sheet
// call, the platform's sheet host runs the sheet; the dialog framework makes
// one page per "DOCPROP" tab over the tab's "*Resource:" template, the
// script shows every tab, turns the orientation on TAB_Setup and presses OK
// or Cancel; the pages report their results back to uikit, which writes the
// device mode the core keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "../../platform/gdi/raster_test_support.h"
#include "interpreter.h"
#include "qvhost_testing.h"
#include "session.h"
#include "SPListModel.h"
#include "stand/gdi.h"
#include "stand/htmlhelp.h"
#include "stand/machine.h"
#include "stand/printcore.h"
#include "stand/script.h"
#include "stand/printcore_plugin.h"
#include "stand/sheets.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/commctrl.h"
#include "win/prsht.h"
#include "win/spool.h"
#include "win/ui.h"

namespace {

class SheetHostTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::TakeComPropSheetCalls();
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = u"QV Sample";
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
    std::string error;
    core_ = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", &error);
    ASSERT_TRUE(core_) << error;
    core_->SetPrinter(printer_, nullptr, u"QV Sample");
    HRESULT hr = E_FAIL;
    DWORD loadError = 0;
    plugin_ = Stand::CorePlugin::LoadUserInterface(*core_, printer_, &hr, &loadError);
    ASSERT_TRUE(plugin_) << std::hex << hr << " " << std::dec << loadError;
    Stand::Sheets::TakeReasons();
    Stand::TakeComPropSheetCalls();
  }
  void TearDown() override {
    plugin_.reset();
    core_.reset();
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // The document sheet call as the core makes it, run by the host.
  INT_PTR RunDocumentSheet() {
    call_ = Stand::SheetCall{};
    EXPECT_EQ(plugin_->DocumentPropertySheets(call_), S_OK);
    return call_.sheetResult;
  }
  // The pages' results as the sheet callback got them.
  static std::vector<LPARAM> ResultsReported() {
    std::vector<LPARAM> out;
    for (const auto& c : Stand::TakeComPropSheetCalls())
      if (c.function == CPSFUNC_SET_RESULT) out.push_back(c.lParam2);
    return out;
  }
  // The public part of the device mode the core keeps.
  DEVMODEW Public() {
    std::vector<BYTE>& dm = core_->CurrentDevmode();
    DEVMODEW pub{};
    if (dm.size() >= sizeof(DEVMODEW)) std::memcpy(&pub, dm.data(), sizeof pub);
    return pub;
  }
  short Orientation() { return Public().dmOrientation; }
  std::vector<WORD> Reasons() {
    std::vector<WORD> out;
    for (const auto& r : Stand::Sheets::TakeReasons()) out.push_back(r.reason);
    return out;
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<Stand::PrintCore> core_;
  std::unique_ptr<Stand::CorePlugin> plugin_;
  Stand::SheetCall call_;
};

const char* const kTabs[] = {"TAB_Setup",     "TAB_Quality",    "TAB_Job",
                              "TAB_Finishing", "TAB_PageOutput", "TAB_T010_SpecialPages"};

void ExpectSheetGolden(HWND sheet, const std::string& name) {
  ASSERT_TRUE(Stand::Gdi::SavePng(sheet, RasterTest::BuildPath(name)));
  Stand::Gdi::Picture p;
  ASSERT_TRUE(Stand::Gdi::LoadPng(RasterTest::BuildPath(name), &p));
  std::vector<uint32_t> copy(p.pixels);
  Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(copy.data()), p.width, p.height, 4 * p.width};
  HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, p.width, p.height});
  RasterTest::ExpectGolden(view, name);
  DeleteDC(view);
}

TEST_F(SheetHostTest, TheDocumentTabsApplyInOrderOnOk) {
  std::vector<Stand::Ui::Step> steps;
  for (int i = 0; i < 6; ++i)
    steps.push_back(Stand::Ui::CallStep([i](HWND sheet) {
      EXPECT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0));
      Stand::Ui::PumpUntilIdle();
      ExpectSheetGolden(sheet, std::string("p5_docprop_") + kTabs[i] + ".png");
    }));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) { SendMessageW(sheet, PSM_SETCURSEL, 0, 0); }));
  steps.push_back(Stand::Ui::ClickStep(107));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    Stand::Ui::PumpUntilIdle();
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    EXPECT_EQ(SendDlgItemMessageW(page, 107, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageW(page, 106, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // "A5" picked in the paper-size box as the user does: the selection,
    // then the notification the box sends its page.
    HWND combo = GetDlgItem(page, 102);
    ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"A5")), 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(102, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
    Stand::Ui::PumpUntilIdle();
    WCHAR shown[32] = {};
    GetWindowTextW(combo, shown, 32);
    EXPECT_EQ(std::u16string(shown), u"A5");
    EXPECT_EQ(SendDlgItemMessageW(page, 115, BM_GETCHECK, 0, 0), BST_CHECKED);  // the paper buttons follow
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(Orientation(), DMORIENT_PORTRAIT);
  EXPECT_EQ(RunDocumentSheet(), 1);
  // The accepted settings are the core's device mode now.
  EXPECT_EQ(Orientation(), DMORIENT_LANDSCAPE);
  EXPECT_EQ(Public().dmPaperSize, DMPAPER_A5);
  // Every page accepted: one result per page, each CPSUI_OK.
  EXPECT_EQ(ResultsReported(), (std::vector<LPARAM>(6, CPSUI_OK)));
  std::vector<WORD> want{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER};
  for (int i = 0; i < 6; ++i) want.push_back(PROPSHEETUI_REASON_SET_RESULT);
  want.push_back(PROPSHEETUI_REASON_DESTROY);
  EXPECT_EQ(Reasons(), want);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

// Every setting as this user's stores give it to the next sheet.
std::map<std::string, std::string> StoredSettings() {
  QvHost::PrinterSession session("QV Sample");
  QvHost::DevmodeSource source;
  Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
  std::vector<std::string> features;
  EXPECT_EQ(data.EnumFeatures(features), S_OK);
  std::map<std::string, std::string> values;
  for (const std::string& f : features) {
    std::u16string value;
    if (SUCCEEDED(data.GetSettingW(f, value))) values[f] = Stand::ToUtf8(value);
  }
  return values;
}

TEST_F(SheetHostTest, CancelReportsNoResultAndKeepsTheDeviceMode) {
  const std::vector<BYTE> before = core_->CurrentDevmode();
  const std::map<std::string, std::string> stored = StoredSettings();
  ASSERT_FALSE(stored.empty());
  ASSERT_EQ(stored.at("JobOwnerName"), "");
  Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(107), Stand::Ui::CallStep([](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            EXPECT_EQ(SendDlgItemMessageW(page, 107, BM_GETCHECK, 0, 0), BST_CHECKED);
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                          }),
                          // A setting the user's registry keeps, typed and then cancelled.
                          Stand::Ui::TypeStep(303, u"someone"), Stand::Ui::ClickStep(IDCANCEL)});
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(Orientation(), DMORIENT_PORTRAIT);
  EXPECT_TRUE(ResultsReported().empty());
  EXPECT_EQ(Reasons(), (std::vector<WORD>{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER,
                                          PROPSHEETUI_REASON_DESTROY}));
  EXPECT_TRUE(core_->CurrentDevmode() == before);
  EXPECT_EQ(StoredSettings(), stored);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

// A paper chosen by its button on the setup page reaches the device mode
// the core keeps, and a job printed with it as this user's settings is on
// that paper.
TEST_F(SheetHostTest, APaperSizeChosenByItsButtonReachesTheDeviceModeAndThePrintedPage) {
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            // Buttons in option order: Letter, Legal, A4, A5, Env 10.
                            EXPECT_EQ(SendDlgItemMessageW(page, 114, BM_GETCHECK, 0, 0), BST_CHECKED);
                            WCHAR text[64] = {};
                            GetDlgItemTextW(page, 115, text, 64);
                            EXPECT_EQ(std::u16string(text), u"A5");
                          }),
                          Stand::Ui::ClickStep(115), Stand::Ui::CallStep([](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            EXPECT_EQ(SendDlgItemMessageW(page, 115, BM_GETCHECK, 0, 0), BST_CHECKED);
                            EXPECT_EQ(SendDlgItemMessageW(page, 114, BM_GETCHECK, 0, 0), BST_UNCHECKED);
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_FALSE(ResultsReported().empty());
  std::vector<BYTE> result = core_->CurrentDevmode();
  ASSERT_GE(result.size(), sizeof(DEVMODEW));
  DEVMODEW pub{};
  std::memcpy(&pub, result.data(), sizeof pub);
  EXPECT_EQ(pub.dmPaperSize, DMPAPER_A5);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);

  // Printing preferences: the spooler keeps the accepted device mode as
  // this user's; a job printed afterwards is on A5.
  PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(result.data())};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<BYTE*>(&info), 0));
  const std::string file = Machine() + "/a5.pxl";
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"print", "--printer", "QV Sample", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = QvHostTesting::Slurp(file);
  const Qvpf::Testing::RenderedPage page =
      Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 100);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  // 148 x 210 mm at 100 dpi.
  EXPECT_NEAR(page.width, 583, 1);
  EXPECT_NEAR(page.height, 827, 1);
}

// Picks a text in a combo box of the current page as the user does: the
// selection, then the notification the box sends its page.
void PickText(HWND sheet, int id, const char16_t* text) {
  HWND page = PropSheet_GetCurrentPageHwnd(sheet);
  HWND combo = GetDlgItem(page, id);
  ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0) << id;
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
  Stand::Ui::PumpUntilIdle();
}

std::u16string ShownText(HWND window, int id) {
  WCHAR text[64] = {};
  GetDlgItemTextW(window, id, text, 64);
  return text;
}

// Envelopes go through once: the two-sided box shows "Off" after the one
// refresh. The sample's pre-configuration enforces the device's disk, so a
// secure job is accepted.
TEST_F(SheetHostTest, TheSetupAndJobTabsFollowTheSamplesConstraints) {
  Stand::ScriptMessageBoxAnswer(IDOK);
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            PickText(sheet, 108, u"Long Edge");
                            EXPECT_EQ(ShownText(page, 108), u"Long Edge");
                            PickText(sheet, 102, u"Envelope #10");
                            EXPECT_EQ(ShownText(page, 102), u"Envelope #10");
                            EXPECT_EQ(ShownText(page, 108), u"Off");
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                            Stand::Ui::PumpUntilIdle();
                            page = PropSheet_GetCurrentPageHwnd(sheet);
                            EXPECT_EQ(ShownText(page, 301), u"Normal Print");
                            PickText(sheet, 301, u"Secure Print");
                            EXPECT_EQ(ShownText(page, 301), u"Secure Print");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Public().dmPaperSize, 20);  // envelope #10
  EXPECT_EQ(Public().dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::TakeUnscriptedPrompts();
}

// Secure print: the job-details button follows the job type the page
// opens with to the PIN dialog; a PIN accepted there stays, one typed and
// cancelled is put back.
TEST_F(SheetHostTest, TheJobDetailsButtonOpensThePinDialogAndCancelRestoresIt) {
  auto toJobTab = [](HWND sheet) {
    SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
    Stand::Ui::PumpUntilIdle();
    return PropSheet_GetCurrentPageHwnd(sheet);
  };
  // A normal job: the button only names the job type.
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            HWND page = toJobTab(sheet);
                            ASSERT_TRUE(GetDlgItem(page, 302));
                            EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 302)));
                            EXPECT_EQ(ShownText(page, 302), u"Job Type");
                            PickText(sheet, 301, u"Secure Print");
                            EXPECT_EQ(ShownText(page, 301), u"Secure Print");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);

  auto pinDialog = [](const char16_t* shown, const char16_t* typed, int close) {
    return std::vector<Stand::Ui::Step>{Stand::Ui::ClickStep(302), Stand::Ui::CallStep([shown](HWND dialog) {
                                          EXPECT_EQ(ShownText(dialog, 502), shown);
                                          WCHAR caption[64] = {};
                                          GetWindowTextW(dialog, caption, 64);
                                          EXPECT_EQ(std::u16string(caption), u"Secure Print");
                                        }),
                                        Stand::Ui::TypeStep(502, typed), Stand::Ui::ClickStep(close)};
  };
  std::vector<Stand::Ui::Step> steps{Stand::Ui::CallStep([&](HWND sheet) {
    HWND page = toJobTab(sheet);
    EXPECT_EQ(ShownText(page, 301), u"Secure Print");
    EXPECT_EQ(ShownText(page, 302), u"PIN...");  // an opening button
  })};
  for (auto& s : pinDialog(u"", u"1234", IDOK)) steps.push_back(s);
  for (auto& s : pinDialog(u"1234", u"9999", IDCANCEL)) steps.push_back(s);
  for (auto& s : pinDialog(u"1234", u"", IDCANCEL)) steps.push_back(s);
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    // The restore leaves the job type the dialog was opened for.
    EXPECT_EQ(ShownText(PropSheet_GetCurrentPageHwnd(sheet), 301), u"Secure Print");
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::TakeUnscriptedPrompts();
}

// The paper button opens its menu below itself: the paper sizes, the
// current one checked, and nothing of the trays while the device reports
// none; its second item is the second size. A control with a help topic
// offers the help item in its context menu.
TEST_F(SheetHostTest, ThePaperButtonsMenuChoosesAPaperAndAControlOffersItsHelp) {
  Stand::Ui::TakeMenus();
  Stand::Help::TakeHtmlHelpCalls();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND) { Stand::Ui::ScriptMenuChoice(3); }),
                          Stand::Ui::ClickStep(118), Stand::Ui::CallStep([](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            EXPECT_EQ(ShownText(page, 102), u"Legal");
                            std::vector<Stand::Ui::MenuRecord> menus = Stand::Ui::TakeMenus();
                            ASSERT_EQ(menus.size(), 1u);
                            RECT button{};
                            GetWindowRect(GetDlgItem(page, 118), &button);
                            EXPECT_EQ(menus[0].at.x, button.left);
                            EXPECT_EQ(menus[0].at.y, button.bottom);
                            std::vector<UINT> ids;
                            for (const auto& item : menus[0].items) ids.push_back(item.id);
                            EXPECT_EQ(ids, (std::vector<UINT>{2, 3, 4, 5, 6, 7}));
                            ASSERT_EQ(menus[0].items.size(), 6u);
                            EXPECT_EQ(menus[0].items[1].text, u"Legal");
                            EXPECT_EQ(menus[0].items[2].state & MFS_CHECKED, UINT(MFS_CHECKED));  // A4, the current one
                            EXPECT_EQ(menus[0].items[5].type & MFT_SEPARATOR, UINT(MFT_SEPARATOR));
                            // The paper-size box's context menu: its help item opens the box's topic.
                            Stand::Ui::ScriptMenuChoice(1);
                            HWND combo = GetDlgItem(page, 102);
                            RECT at{};
                            GetWindowRect(combo, &at);
                            SendMessageW(page, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(combo), MAKELPARAM(at.left + 4, at.top + 4));
                            menus = Stand::Ui::TakeMenus();
                            ASSERT_EQ(menus.size(), 1u);
                            ASSERT_EQ(menus[0].items.size(), 1u);
                            EXPECT_EQ(menus[0].items[0].text, u"What's This?");
                            EXPECT_EQ(menus[0].at.x, at.left + 4);
                            std::vector<Stand::Help::HtmlHelpCall> help = Stand::Help::TakeHtmlHelpCalls();
                            ASSERT_EQ(help.size(), 1u);
                            EXPECT_NE(help[0].file.find(u"::paper_size"), std::u16string::npos);
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Public().dmPaperSize, DMPAPER_LEGAL);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

}  // namespace

namespace {

// The special-pages tab: the sixth of the document sheet.
constexpr int kSpecialPagesTab = 5;
enum : int {
  kSpList = 1001,
  kSpDeleteAll = 1004,
  kSpUp = 1005,
  kSpDown = 1006,
  kSpAddCovers = 1009,
  kSpAddInserts = 1010,
  kSpAddExceptions = 1011,
  kCoverOptions = 1101,
  kCoverPaper = 1103,
  kInsertPages = 1201,
  kExceptionPages = 1301,
  kExceptionPaper = 1305,
  kPunch = 610,
};

HWND ToTab(HWND sheet, int tab) {
  SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(tab), 0);
  Stand::Ui::PumpUntilIdle();
  return PropSheet_GetCurrentPageHwnd(sheet);
}

// A text picked in a combo box of `window` as the user does.
void PickIn(HWND window, int id, const char16_t* text) {
  HWND combo = GetDlgItem(window, id);
  ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0) << id;
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
  Stand::Ui::PumpUntilIdle();
}

void Press(HWND window, int id) {
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
  Stand::Ui::PumpUntilIdle();
}

// Chooses the item of that text from the menu the button opens: once to
// see the menu's ids, once to choose.
void ChooseFromMenu(HWND dialog, int button, const char16_t* text) {
  Stand::Ui::TakeMenus();
  Stand::Ui::ScriptMenuChoice(0);
  Press(dialog, button);
  std::vector<Stand::Ui::MenuRecord> menus = Stand::Ui::TakeMenus();
  ASSERT_EQ(menus.size(), 1u) << button;
  UINT id = 0;
  for (const auto& item : menus[0].items)
    if (item.text == text) id = item.id;
  ASSERT_NE(id, 0u) << Stand::ToUtf8(text);
  Stand::Ui::ScriptMenuChoice(id);
  Press(dialog, button);
  Stand::Ui::TakeMenus();
}

std::u16string Caption(HWND window) {
  WCHAR text[64] = {};
  GetWindowTextW(window, text, 64);
  return text;
}

std::u16string Cell(HWND list, int row, int sub) {
  WCHAR text[128] = {};
  LVITEMW item{};
  item.iSubItem = sub;
  item.pszText = text;
  item.cchTextMax = 128;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

// The add steps of the end-to-end tests: a front cover of that paper type,
// an insert after page 2, the exception 5-7 on blue paper.
std::vector<Stand::Ui::Step> AddCover(const char16_t* type) {
  return {Stand::Ui::ClickStep(kSpAddCovers), Stand::Ui::CallStep([type](HWND dialog) {
            EXPECT_EQ(Caption(dialog), u"Add Covers");  // the dialog of its own template, modal
            PickIn(dialog, kCoverOptions, u"Front Cover Only");
            ChooseFromMenu(dialog, kCoverPaper, type);
            WCHAR summary[256] = {};
            GetDlgItemTextW(dialog, 1102, summary, 256);
            EXPECT_NE(std::u16string(summary).find(type), std::u16string::npos) << Stand::ToUtf8(summary);
          }),
          Stand::Ui::ClickStep(IDOK)};
}

}  // namespace

namespace {

// The special pages made on their tab: a front cover, an insert and an
// exception through the three add dialogs, each opened modally over its
// template; the list shows them under its three headings, the move buttons
// draw their pictures; OK stores the list in the device mode, and the job
// printed with it names the three pages in its ticket and renders.
TEST_F(SheetHostTest, SpecialPagesMadeOnTheirTabReachTheDeviceModeAndThePrintedJob) {
  std::vector<Stand::Ui::Step> steps{Stand::Ui::CallStep([](HWND sheet) {
    HWND page = ToTab(sheet, kSpecialPagesTab);
    EXPECT_EQ(SendDlgItemMessageW(page, kSpList, LVM_GETITEMCOUNT, 0, 0), 0);
    // An empty list: neither move button can move, both grey.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSpUp)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSpDown)));
    // Their pictures, the two grey arrows of buttons that cannot move, and
    // the button's face where the pictures are magenta.
    for (int id : {kSpUp, kSpDown}) {
      const std::string file = RasterTest::BuildPath(id == kSpUp ? "sp_move_up_button.png" : "sp_move_down_button.png");
      ASSERT_TRUE(Stand::Gdi::SavePng(GetDlgItem(page, id), file));
      Stand::Gdi::Picture p;
      ASSERT_TRUE(Stand::Gdi::LoadPng(file, &p));
      const uint32_t arrow = 0xA0A0A0u;
      const uint32_t face = (GetSysColor(COLOR_BTNFACE) & 0xFF) << 16 | (GetSysColor(COLOR_BTNFACE) & 0xFF00) |
                            (GetSysColor(COLOR_BTNFACE) >> 16 & 0xFF);
      // The picture's 20 x 20 pixels stand in the middle of the button.
      const int left = (p.width - 20) / 2, top = (p.height - 20) / 2;
      int arrowPixels = 0, magenta = 0;
      for (int y = top; y < top + 20; ++y)
        for (int x = left; x < left + 20; ++x) {
          if (p.At(x, y) == arrow) ++arrowPixels;
          if (p.At(x, y) == 0xFF00FFu) ++magenta;
        }
      EXPECT_GT(arrowPixels, 40) << id;
      EXPECT_EQ(magenta, 0) << id;
      EXPECT_EQ(p.At(left + 1, top + 1), face) << id;  // a magenta corner of the picture
    }
    const char16_t* headings[] = {u"Pages", u"Kind", u"Settings"};
    for (int i = 0; i < 3; ++i) {
      WCHAR text[32] = {};
      LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, 0, 0, text, 32};
      ASSERT_TRUE(SendDlgItemMessageW(page, kSpList, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
      EXPECT_EQ(std::u16string(text), headings[i]);
    }
  })};
  for (auto& s : AddCover(u"Thick")) steps.push_back(s);
  steps.push_back(Stand::Ui::ClickStep(kSpAddInserts));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) { EXPECT_EQ(Caption(dialog), u"Add Inserts"); }));
  steps.push_back(Stand::Ui::TypeStep(kInsertPages, u"2"));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  steps.push_back(Stand::Ui::ClickStep(kSpAddExceptions));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    EXPECT_EQ(Caption(dialog), u"Add Exceptions");
    ChooseFromMenu(dialog, kExceptionPaper, u"Blue");
  }));
  steps.push_back(Stand::Ui::TypeStep(kExceptionPages, u"5-7"));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    Stand::Ui::PumpUntilIdle();
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    HWND list = GetDlgItem(page, kSpList);
    ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(Cell(list, 0, 0), u"Front Cover");
    EXPECT_EQ(Cell(list, 1, 0), u"2");
    EXPECT_EQ(Cell(list, 2, 0), u"5-7");
    EXPECT_EQ(Cell(list, 2, 1), u"Exception");
    ASSERT_TRUE(Stand::Gdi::SavePng(sheet, RasterTest::BuildPath("sp_special_pages_three.png")));
  }));
  // A double-click edits the selection: an insert and an exception
  // together open nothing; the insert alone opens its dialog, modally, in
  // edit mode over the insert's pages.
  auto select = [](HWND list, std::vector<int> rows) {
    for (int row = 0; row < 3; ++row) {
      LVITEMW state{};
      state.stateMask = LVIS_SELECTED;
      state.state = std::find(rows.begin(), rows.end(), row) != rows.end() ? LVIS_SELECTED : 0;
      SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }
    HWND page = GetParent(list);
    NMHDR click{list, static_cast<UINT_PTR>(kSpList), static_cast<UINT>(NM_CLICK)};
    SendMessageW(page, WM_NOTIFY, kSpList, reinterpret_cast<LPARAM>(&click));
    Stand::Ui::PumpUntilIdle();
    NMHDR twice{list, static_cast<UINT_PTR>(kSpList), static_cast<UINT>(NM_DBLCLK)};
    SendMessageW(page, WM_NOTIFY, kSpList, reinterpret_cast<LPARAM>(&twice));
    Stand::Ui::PumpUntilIdle();
  };
  steps.push_back(Stand::Ui::CallStep([select](HWND sheet) {
    HWND list = GetDlgItem(PropSheet_GetCurrentPageHwnd(sheet), kSpList);
    select(list, {1, 2});
    EXPECT_TRUE(Stand::Ui::TakeMenus().empty());
    select(list, {1});  // runs the next two steps in the edit dialog
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(Cell(list, 1, 0), u"2");
  }));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    EXPECT_EQ(Caption(dialog), u"Edit Inserts");
    WCHAR pages[32] = {};
    GetDlgItemTextW(dialog, kInsertPages, pages, 32);
    EXPECT_EQ(std::u16string(pages), u"2");
  }));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  ASSERT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::TakeUnscriptedPrompts();

  // The device mode the sheet returned holds the list as the list model
  // writes it.
  std::vector<BYTE> result = core_->CurrentDevmode();
  std::vector<uint8_t> stored(8283, 0xEE);
  {
    QvHost::PrinterSession session("QV Sample");
    Qvpf::IDataMgr& data = session.OpenSettings(result, 2);
    DWORD read = static_cast<DWORD>(stored.size());
    ASSERT_EQ(data.GetStoredSetting("SpecialPagesSummary", stored.data(), &read), S_OK);
    ASSERT_EQ(read, 8283u);
    Qvpf::CSP_ListViewDisplayInfo reader;
    ASSERT_TRUE(reader.Load(&data));
    ASSERT_EQ(reader.Elements().size(), 3u);
    std::vector<std::u16string> pages;
    for (const auto& e : reader.Elements()) pages.push_back(e->GetPageText(&data));
    EXPECT_EQ(pages, (std::vector<std::u16string>{u"Front Cover", u"2", u"5-7"}));
    int size = 0;
    const uint8_t* record = reader.BuildRecord(size);
    ASSERT_EQ(size, 8283);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), record));
  }

  // Printed with it as this user's settings: the ticket names the pages.
  PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(result.data())};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<BYTE*>(&info), 0));
  const std::string file = Machine() + "/special.pxl";
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"print", "--printer", "QV Sample", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = QvHostTesting::Slurp(file);
  const std::string header = job.substr(0, job.find(") HP-PCL XL"));
  EXPECT_NE(header.find("<cover-front syntax=\"collection\">"), std::string::npos) << header;
  EXPECT_NE(header.find("<media-type syntax=\"keyword\">cardstock</media-type>"), std::string::npos) << header;
  EXPECT_NE(header.find("<insert-after-page-number syntax=\"integer\">2</insert-after-page-number>"),
            std::string::npos)
      << header;
  EXPECT_NE(header.find("<lower-bound syntax=\"integer\">5</lower-bound>"), std::string::npos) << header;
  EXPECT_NE(header.find("<upper-bound syntax=\"integer\">7</upper-bound>"), std::string::npos) << header;
  const Qvpf::Testing::RenderedJob rendered =
      Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_GT(rendered.pages, 0);
}

// Leaving the special-pages tab checks its pages against the paper rules:
// a cover on transparencies, which cannot be punched, dims punching on the
// finishing tab; with the list emptied, punching is offered again.
TEST_F(SheetHostTest, LeavingTheSpecialPagesTabChecksItsPages) {
  // Punching chosen on the finishing tab, then left off again: what the
  // box shows afterwards.
  auto punch = [](HWND sheet) {
    HWND page = ToTab(sheet, 3);
    SendDlgItemMessageW(page, kPunch, BM_CLICK, 0, 0);
    Stand::Ui::PumpUntilIdle();
    const bool taken = SendDlgItemMessageW(page, kPunch, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (taken) SendDlgItemMessageW(page, kPunch, BM_CLICK, 0, 0);
    Stand::Ui::PumpUntilIdle();
    Stand::TakeMessageBoxes();
    return taken;
  };
  std::vector<Stand::Ui::Step> steps{Stand::Ui::CallStep([punch](HWND sheet) {
    EXPECT_TRUE(punch(sheet));
    ToTab(sheet, kSpecialPagesTab);
  })};
  for (auto& s : AddCover(u"Transparency")) steps.push_back(s);
  steps.push_back(Stand::Ui::CallStep([punch](HWND sheet) {
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(SendDlgItemMessageW(PropSheet_GetCurrentPageHwnd(sheet), kSpList, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_FALSE(punch(sheet));
    HWND page = ToTab(sheet, kSpecialPagesTab);
    Press(page, kSpDeleteAll);  // its question takes the next step's answer
    std::vector<Stand::MessageBoxRecord> asked = Stand::TakeMessageBoxes();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"All special pages will be deleted. Continue?\n");
    EXPECT_EQ(asked[0].type, UINT(MB_YESNO | MB_ICONINFORMATION));
    EXPECT_EQ(SendDlgItemMessageW(page, kSpList, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_TRUE(punch(sheet));
  }));
  steps.push_back(Stand::Ui::EndStep(IDYES));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::TakeUnscriptedPrompts();
}

}  // namespace
