// The custom paper forms dialog over the sample's template 3052 and the
// real forms database of an installed printer: the opening on the
// document's paper, OK with a form or a size of its own, the list, Save
// and Delete against the spooler's forms and the per-user key.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "CustomFormList.h"
#include "CustomFormStores.h"
#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "paper/Form.h"
#include "paper/PaperTestManager.h"
#include "stand/files.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"
#include "win/commctrl.h"
#include "win/spool.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::Invoke;

// Control ids in template 3052. Layout binds the settings to these ids and the tests find the
// windows by them, so they have to agree with the template.
constexpr int kList = 20484, kName = 20491, kWidth = 20464, kLength = 20466, kAdd = 20480, kShare = 20481,
              kSave = 20482, kDelete = 20483;
// Must match the "*RegSubKey" that InstallPrinter writes into forms.dxd; the saving test looks
// below this key for the user's own form.
const char16_t kRoot[] = u"Software\\QVPF\\Forms Dialog";

// Runs the real dialog against a mocked data manager and a printer installed in the stand.
// Settings live in `world_`, forms go to the spooler or the per-user key, and `log_` keeps the
// order of reads and engine changes. Each test sets its values, hands Run a list of steps, and
// then inspects the three.
class CustomFormDialogTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // "0" selects the metric system, on which the expected "200 x 300 mm" in the size column
    // depends.
    Stand::SetLocaleValue(LOCALE_IMEASURE, u"0");
    // The list view and up-down window classes must be registered before a dialog holding such
    // controls can be created.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    // Comes before the mocks because the manager and GetPrinterHandle are both given the handle it
    // opens.
    InstallPrinter();
    manager_.printer = printer_;
    // Room for five shared and ten own forms. No test stores as many, so opening on sheet kind 1
    // finds room to add one.
    manager_.keywords = {{"*MaxCommonForm:", "5"}, {"*MaxLocalForm:", "10"}};
    ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&manager_));
    ON_CALL(world_.data, GetPrinterHandle()).WillByDefault(Return(printer_));
    world_.globals = {{"*MaxCommonForm:", "5"}, {"*MaxLocalForm:", "10"}};
    Layout();
    // "A4" is not a stored form, so a test that leaves it alone opens through
    // InitValuesFromPaperSize.
    world_.values = {{"PDLKind", "PCL"},         {"PaperSize", "A4"},          {"OutputPaperSize", "SameAsPaperSize"},
                     {"Units", "Millimeter"},    {"SaveCustomForm", "Disable"}, {"AddCustomForm", "Off"},
                     {"ShareCustomForm", "On"},  {"CustomFormListView", "None"}};
    // Differs from A4 on purpose: a dialog showing 1500 by 2500 took the document's own size, one
    // showing 2100 by 2970 took the default.
    world_.numbers = {{"CustomPageWidth", 1500}, {"CustomPageLength", 2500}};
    ON_CALL(world_.data, GetModule(_, _, _, _))
        .WillByDefault([this](const std::u16string&, WORD id, LPCWSTR, DWORD) -> HMODULE {
          return id == 3052 || id == kSharedFormIcon ? module_ : nullptr;
        });
    // Each text is its id with an "S" in front, so a caption tells which message was shown: id
    // 4047 reads "S4047".
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id));
          return true;
        });
    // Reads are logged even when they fail, and a setting missing from `world_.values` fails as an
    // unreadable one would.
    ON_CALL(world_.data, GetValue(_, _)).WillByDefault([this](const std::string& f, std::string& out) {
      log_.push_back("read " + f);
      auto it = world_.values.find(f);
      if (it == world_.values.end()) return E_FAIL;
      out = it->second;
      return S_OK;
    });
    // Only changes made through the engine are logged as "change". A plain SetValue leaves no such
    // entry, which lets the tests tell the two apart.
    ON_CALL(world_.data, ChangeSettingWnd(_, _, _, _))
        .WillByDefault([this](const std::string& f, const std::string& o, ICstHandler*, HWND) {
          log_.push_back("change " + f + "=" + o);
          world_.values[f] = o;
          return true;
        });
    ON_CALL(world_.data, ChangeSettingIntWnd(_, _, _, _))
        .WillByDefault([this](const std::string& f, LONG v, ICstHandler*, HWND) {
          log_.push_back("change " + f + "=" + std::to_string(v));
          world_.numbers[f] = v;
          return true;
        });
    // The stored forms are read afresh on each call and follow the fixed papers. OnOK applies a
    // selected form only when its keyword is in this list.
    ON_CALL(world_.data, EnumOptions(std::string("PaperSize"), _, _))
        .WillByDefault([this](const std::string&, std::vector<std::string>& out, DWORD) {
          out = {"A4", "A3", "SpecifySize"};
          std::vector<PaperFormInfo> forms;
          Forms()->GetForms(forms, kFormsLocal | kFormsCommon, false);
          for (const PaperFormInfo& f : forms) out.push_back(f.Keyword);
          return S_OK;
        });
    // Set here and again in TearDown, so a default left behind by one test does not reach the
    // next.
    SetShareCustomFormDefault("On");
    // Throws away boxes recorded earlier; the caption checks compare complete lists and would fail
    // on a leftover.
    Stand::TakeMessageBoxes();
  }
  void TearDown() override {
    Stand::TakeMessageBoxes();
    SetShareCustomFormDefault("On");
    if (printer_) ClosePrinter(printer_);
    PageTest::TearDown();
  }

  // Builds a driver folder with a small description naming the registry key and the string
  // library, the sample's real resource library, and two dummy files in the places of the driver
  // binaries.
  void InstallPrinter() {
    const std::string folder = Stand::MachinePath("src-forms");
    Stand::WriteFile(folder + "/forms.dxd", "*RegSubKey: \"QVPF\\Forms Dialog\"\n*DefaultStringDLL: StringRes\n"
                                            "*Feature: RESDLL\n{\n  *Option: StringRes\n  {\n"
                                            "    *Name: \"QVSRES.DLL\"\n  }\n}\n");
    Stand::WriteFile(folder + "/QVSRES.DLL", Stand::ReadFile(std::string(QV_SAMPLE_PRINTER_DIR) + "/QVSRES.DLL"));
    Stand::WriteFile(folder + "/core.dll", "x");
    Stand::WriteFile(folder + "/ui.dll", "x");
    Stand::WriteFile(folder + "/driver.ini",
                     "[Driver]\nName=QV Forms Dialog\nDriver=core.dll\nConfigFile=ui.dll\n"
                     "DependentFiles=forms.dxd, QVSRES.DLL\n");
    Stand::PrinterInstall p;
    p.name = u"Forms";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    // OpenPrinterW takes a pointer to writable characters, hence the copy of the name.
    std::u16string name = p.name;
    // Full access is asked for because adding and deleting spooler forms needs administrative
    // rights on the printer.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &all));
  }

  // Describes the dialog to the mocked data manager: which controls it has, the window id of each
  // and the setting it edits.
  void Layout() {
    world_.elements["DLG_D052_CustomForm"] =
        Element{2, 3052, 0, "", "", {"LST_D052_CustomFormListView", "EDT_D052_CustomFormName",
                                     "SPN_D052_CustomFormWidth", "SPN_D052_CustomFormLength", "CHK_D052_AddCustomForm",
                                     "CHK_D052_ShareCustomForm", "BTN_D052_SaveCustomForm", "BTN_D052_DeleteCustomForm",
                                     "BTN_D052_OK", "BTN_D052_Cancel"}};
    world_.elements["LST_D052_CustomFormListView"] = Element{0, kList, 0, "CustomFormListView"};
    world_.elements["EDT_D052_CustomFormName"] = Element{12, kName, 20492, "CustomFormName"};
    world_.elements["SPN_D052_CustomFormWidth"] = Element{19, kWidth, 20463, "CustomFormWidth", "", {}, 20465};
    world_.elements["SPN_D052_CustomFormLength"] = Element{19, kLength, 20468, "CustomFormLength", "", {}, 20470};
    world_.elements["CHK_D052_AddCustomForm"] = Element{18, kAdd, 0, "AddCustomForm"};
    world_.elements["CHK_D052_ShareCustomForm"] = Element{18, kShare, 0, "ShareCustomForm"};
    world_.elements["BTN_D052_SaveCustomForm"] = Element{14, kSave, 0, "SaveCustomForm"};
    world_.elements["BTN_D052_DeleteCustomForm"] = Element{14, kDelete, 0, "DeleteCustomForm"};
    world_.elements["BTN_D052_OK"] = Element{14, IDOK, 0, "OK"};
    world_.elements["BTN_D052_Cancel"] = Element{14, IDCANCEL, 0, "Cancel"};
    // Limits in tenths of a millimetre: widths from 76.2 to 330.2 mm, lengths from 127 to 1200 mm.
    // Sizes typed in the tests must stay within them, or validation would stop the dialog before
    // the step under test.
    auto& width = world_.features["CustomFormWidth"];
    width.displayName = u"Width";
    width.attributes = {{"*MinValue:", {"762"}}, {"*MaxValue:", {"3302"}}};
    auto& length = world_.features["CustomFormLength"];
    length.displayName = u"Length";
    length.attributes = {{"*MinValue:", {"1270"}}, {"*MaxValue:", {"12000"}}};
    world_.features["CustomFormName"].attributes = {
        {"*InputType:", {"Text"}}, {"*MaxLength:", {"31"}}, {"*MinLength:", {"0"}}};
    for (const char* f : {"AddCustomForm", "ShareCustomForm"})
      world_.features[f].options = {{"Off", u"Off"}, {"On", u"On"}};
    for (const char* f : {"CustomFormListView", "SaveCustomForm", "DeleteCustomForm", "OK", "Cancel"})
      world_.features[f].displayName = Utf8ToWide(f);
  }

  // Asks with the same manager the dialog gets from the data manager, so tests and dialog work on
  // the same forms.
  CForm* Forms() { return CForm::GetInstance(&manager_); }
  // A form stored as the user does it; its keyword.
  std::string Store(const std::u16string& name, LONG width, LONG length, LONG kind) {
    // Sizes here are in micrometres, a hundred times finer than the dialog's settings: 150000
    // becomes 1500 in "CustomFormWidth".
    PaperFormInfo f;
    f.Name = name;
    f.Width = width;
    f.Length = length;
    f.ImageableArea = RECTL{0, length, width, 0};
    f.Kind = kind;
    EXPECT_TRUE(Forms()->AddForm(f));
    // The keyword is not set by the test, so the form is read back by name and kind to learn it.
    PaperFormInfo back;
    EXPECT_TRUE(Forms()->GetFormByName(name, kind, back));
    return back.Keyword;
  }
  // The returned entries point at names inside `buffer`, so the caller must keep the buffer alive
  // and unchanged while using them. The first enumeration only asks for the size needed.
  std::vector<FORM_INFO_1W> SpoolerForms(std::vector<BYTE>& buffer) {
    DWORD needed = 0, count = 0;
    EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
    buffer.assign(needed, 0);
    EXPECT_TRUE(EnumFormsW(printer_, 1, buffer.data(), needed, &needed, &count));
    auto* forms = reinterpret_cast<FORM_INFO_1W*>(buffer.data());
    return std::vector<FORM_INFO_1W>(forms, forms + count);
  }
  // The row travels in the message's first parameter and the column in the item. A text longer
  // than 127 characters would come back cut.
  static std::u16string Cell(HWND list, int row, int column) {
    WCHAR text[128] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }
  static int Image(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
  }
  // Starting from -1 includes the first row in the search; without a selection the result is -1.
  static int SelectedRow(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  // Sets the selection by message, upon which the list view notifies its parent much as it does
  // after a click, so the dialog's own handling runs.
  static void Select(HWND list, int row) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  // A size as the user leaves it: in the field and stored.
  void SetSize(HWND d, LONG width, LONG length) {
    // Both places are filled because the dialog stores what the fields show when it validates; a
    // stale field would overwrite the setting.
    world_.numbers["CustomFormWidth"] = width;
    world_.numbers["CustomFormLength"] = length;
    // Tenths of a millimetre to the typed form: 1200 becomes "120.0" and 905 would become "90.5".
    auto text = [](LONG v) { return Utf8ToWide(std::to_string(v / 10) + "." + std::to_string(v % 10)); };
    SetDlgItemTextW(d, kWidth, text(width).c_str());
    SetDlgItemTextW(d, kLength, text(length).c_str());
  }
  // Takes the recorded boxes away as it reads them, so a later call reports only those shown
  // since.
  static std::vector<std::u16string> Captions() {
    std::vector<std::u16string> out;
    for (const auto& box : Stand::TakeMessageBoxes()) out.push_back(box.caption);
    return out;
  }
  // Runs the dialog with the steps; the dialog's answer.
  INT_PTR Run(std::vector<Stand::Ui::Step> steps) {
    CDlgCustomForm dialog(&host_, &world_.data, "DLG_D052_CustomForm", true);
    // The steps are queued first because Open does not return until the dialog closes. A script
    // therefore has to end with a click that closes it.
    Stand::Ui::ScriptSteps(std::move(steps));
    const INT_PTR result = dialog.Open();
    // A step left over means the dialog closed earlier than the script expected, so some of its
    // checks never ran.
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    return result;
  }
  size_t Logged(const std::string& entry, size_t from = 0) const {
    // `from` may itself be the "not found" result of an inner call. It is cut to the log's length,
    // so the search starts at the end and also finds nothing.
    auto it = std::find(log_.begin() + static_cast<long>(std::min(from, log_.size())), log_.end(), entry);
    return it == log_.end() ? std::string::npos : static_cast<size_t>(it - log_.begin());
  }

  FormsManager manager_;
  HANDLE printer_ = nullptr;
  // Reads and engine changes in the order they happened; the tests compare positions in it to
  // prove that one step came before another.
  std::vector<std::string> log_;
};

TEST_F(CustomFormDialogTest, OpeningOnAStoredFormLoadsItAndSelectsItsRow) {
  // One form of each kind, so that the row order, the pictures and the share box can all be told
  // apart.
  Store(u"Shared A", 200000, 300000, kPaperCommon);
  const std::string own = Store(u"Own B", 150000, 250000, kPaperLocal);
  world_.values["PaperSize"] = own;
  EXPECT_EQ(Run({Stand::Ui::CallStep([&](HWND d) {
                   EXPECT_EQ(world_.wide["CustomFormName"], u"Own B");
                   EXPECT_EQ(world_.numbers["CustomFormWidth"], 1500);
                   EXPECT_EQ(world_.numbers["CustomFormLength"], 2500);
                   // Taken from the stored form, which is the user's own, and not from the "On"
                   // the fixture starts with.
                   EXPECT_EQ(world_.values["ShareCustomForm"], "Off");
                   EXPECT_EQ(world_.values["CustomFormListView"], own);
                   EXPECT_EQ(world_.values["SaveCustomForm"], "Disable");
                   HWND list = GetDlgItem(d, kList);
                   // Shared forms first, then the user's own.
                   ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
                   EXPECT_EQ(Cell(list, 0, 1), u"Shared A");
                   EXPECT_EQ(Cell(list, 0, 2), u"200 x 300 mm");
                   EXPECT_EQ(Image(list, 0), 0);
                   EXPECT_EQ(Cell(list, 1, 1), u"Own B");
                   // Index 1 lies past the end of an image list holding a single picture, so the
                   // own form's row shows none.
                   EXPECT_EQ(Image(list, 1), 1);
                   EXPECT_EQ(SelectedRow(list), 1);
                   // The list can be reached by Tab because it has rows; the next test expects the
                   // opposite for an empty one.
                   EXPECT_NE(GetWindowLongW(list, GWL_STYLE) & WS_TABSTOP, 0);
                   EXPECT_NE(GetWindowLongW(list, GWL_STYLE) & LVS_REPORT, 0);
                   EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
                             LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
                   // The columns share the list's width one to five to four.
                   RECT client{};
                   GetClientRect(list, &client);
                   const LONG w = client.right - client.left;
                   ASSERT_GT(w, 0);
                   // Each width is cut to whole pixels separately: a list 205 pixels wide gives
                   // 20, 102 and 82, which is one less than the whole.
                   EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), w / 10);
                   EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), w * 5 / 10);
                   EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 2, 0), w * 4 / 10);
                   // The small pictures: the shared form's icon alone, 13 pixels
                   // square, which the shared row names and the own row does not.
                   auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
                   ASSERT_NE(images, nullptr);
                   EXPECT_EQ(ImageList_GetImageCount(images), 1);
                   int cx = 0, cy = 0;
                   EXPECT_TRUE(ImageList_GetIconSize(images, &cx, &cy));
                   EXPECT_EQ(cx, 13);
                   EXPECT_EQ(cy, 13);
                   HDC screen = GetDC(nullptr);
                   HDC memory = CreateCompatibleDC(screen);
                   HBITMAP bitmap = CreateCompatibleBitmap(screen, 13, 13);
                   HGDIOBJ old = SelectObject(memory, bitmap);
                   RECT all{0, 0, 13, 13};
                   // A white ground makes the icon's pixels countable: whatever differs from white
                   // after drawing belongs to the picture.
                   FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                   EXPECT_TRUE(ImageList_Draw(images, 0, memory, 0, 0, ILD_NORMAL));
                   int inked = 0;
                   for (int y = 0; y < 13; ++y)
                     for (int x = 0; x < 13; ++x) inked += GetPixel(memory, x, y) != RGB(255, 255, 255);
                   EXPECT_GT(inked, 0);  // the icon's picture, not an empty slot
                   // The bitmap has to be out of the device context before it can be deleted, so
                   // the old one is selected back first.
                   SelectObject(memory, old);
                   DeleteObject(bitmap);
                   DeleteDC(memory);
                   ReleaseDC(nullptr, screen);
                 }),
                 Stand::Ui::ClickStep(IDCANCEL)}),
            IDCANCEL);
  // Cancel changes no paper.
  EXPECT_EQ(world_.values["PaperSize"], own);
  // The value alone proves little, as the document already had this paper. The log would show even
  // a change to the same form.
  EXPECT_EQ(Logged("change PaperSize=" + own), std::string::npos);
}

TEST_F(CustomFormDialogTest, OpeningOnAnotherPaperStartsFromItsSizeOrA4) {
  struct Case {
    const char* paper;
    LONG sheet;
    LONG width, length;
    const char* add;
  };
  // "SpecifySize" brings the document's own 1500 by 2500. A3 is no stored form and starts from
  // A4's size, not its own. Sheet kind 2 differs from the row above it only in not offering to add
  // a form.
  const Case cases[] = {
      {"SpecifySize", 1, 1500, 2500, "On"},
      {"A3", 1, 2100, 2970, "On"},
      {"A3", 2, 2100, 2970, "Off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.paper << " " << c.sheet);
    world_.values["PaperSize"] = c.paper;
    // Wrong on purpose: a width of 1 or an "Off" left from here would show that opening had not
    // written the setting.
    world_.values["AddCustomForm"] = "Off";
    world_.numbers["CustomFormWidth"] = 1;
    host_.SetSheetKind(c.sheet);
    EXPECT_EQ(Run({Stand::Ui::CallStep([&](HWND d) {
                     // The default name is string 20504, loaded through the mocked string
                     // libraries.
                     EXPECT_EQ(world_.wide["CustomFormName"], u"S20504");
                     EXPECT_EQ(world_.numbers["CustomFormWidth"], c.width);
                     EXPECT_EQ(world_.numbers["CustomFormLength"], c.length);
                     EXPECT_EQ(world_.values["CustomFormListView"], "None");
                     EXPECT_EQ(world_.values["ShareCustomForm"], "On");
                     EXPECT_EQ(world_.values["AddCustomForm"], c.add);
                     HWND list = GetDlgItem(d, kList);
                     EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
                     EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & WS_TABSTOP, 0);
                     EXPECT_EQ(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0);  // no forms, no pictures
                     // The device sheet has no OK, and Cancel closes.
                     EXPECT_EQ(IsWindowVisible(GetDlgItem(d, IDOK)) != FALSE, c.sheet == 1);
                     WCHAR label[64] = {};
                     GetDlgItemTextW(d, IDCANCEL, label, 64);
                     if (c.sheet == 2) EXPECT_EQ(std::u16string(label), u"S4008");
                     else EXPECT_NE(std::u16string(label), u"S4008");
                   }),
                   Stand::Ui::ClickStep(IDCANCEL)}),
              IDCANCEL);
  }
  // The host is put back to the document sheet, the kind on which OK is visible.
  host_.SetSheetKind(1);
}

TEST_F(CustomFormDialogTest, OkTurnsAWideSizeAndStaysOpen) {
  // What the fields show is stored when OK validates them.
  EXPECT_EQ(Run({Stand::Ui::CallStep([&](HWND d) {
                   // The width, 220 mm, exceeds the length, 200 mm. OK is expected to swap them to
                   // 2000 by 2200 in the settings, show message 4047 and leave the dialog open.
                   SetDlgItemTextW(d, kWidth, u"220.0");
                   SetDlgItemTextW(d, kLength, u"200.0");
                   // The answer is queued before the click, because the box opens and closes while
                   // the click is being handled.
                   Stand::ScriptMessageBoxAnswer(IDOK);
                 }),
                 Stand::Ui::ClickStep(IDOK), Stand::Ui::CallStep([&](HWND d) {
                   EXPECT_EQ(Captions(), std::vector<std::u16string>{u"S4047"});
                   EXPECT_EQ(world_.numbers["CustomFormWidth"], 2000);
                   EXPECT_EQ(world_.numbers["CustomFormLength"], 2200);
                   WCHAR shown[32] = {};
                   GetDlgItemTextW(d, kWidth, shown, 32);
                   EXPECT_EQ(std::u16string(shown), u"200.0");
                 }),
                 Stand::Ui::ClickStep(IDCANCEL)}),
            IDCANCEL);
  // Turning the size is not accepting it: the document's paper must be untouched when the user
  // cancels afterwards.
  EXPECT_EQ(Logged("change PaperSize=SpecifySize"), std::string::npos);
}

TEST_F(CustomFormDialogTest, OkWithoutAFormMakesTheSizeTheDocumentsOwnAfterAsking) {
  // Replaces the fixture's settings where they overlap and adds those it lacks. Reads of
  // "PosterMode" are counted at the end of the test.
  for (const auto& [k, v] : std::map<std::string, std::string>{{"PDLKind", "KTW"}, {"ApplicationZoom", "Off"},
                                                               {"SpecifyZoomValue", "100"}, {"PageLayout", "Normal"},
                                                               {"PosterMode", "Grid22"}})
    world_.values[k] = v;
  // Declined: the dialog stays open with nothing changed.
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(Run({Stand::Ui::CallStep([&](HWND d) {
                   // Narrower than long, so the orientation check passes and the question about
                   // the document's own size is the first box to appear.
                   SetDlgItemTextW(d, kWidth, u"200.0");
                   SetDlgItemTextW(d, kLength, u"280.0");
                 }),
                 Stand::Ui::ClickStep(IDOK), Stand::Ui::CallStep([&](HWND) {
                   EXPECT_EQ(Captions(), std::vector<std::u16string>{u"S4085"});
                   // Declining must not get as far as the paper change; the same dialog is then
                   // confirmed with a second OK.
                   EXPECT_EQ(Logged("change PaperSize=SpecifySize"), std::string::npos);
                   Stand::ScriptMessageBoxAnswer(IDOK);
                 }),
                 Stand::Ui::ClickStep(IDOK)}),
            IDOK);
  const size_t width = Logged("change CustomPageWidth=2000");
  const size_t length = Logged("change CustomPageLength=2800");
  const size_t paper = Logged("change PaperSize=SpecifySize");
  ASSERT_NE(paper, std::string::npos);
  // A missing entry has the largest possible position, so these comparisons also fail when the
  // width or the length was never changed.
  EXPECT_LT(width, length);
  EXPECT_LT(length, paper);
  // Then one poster check of that change: it reads the language, then the
  // other watched settings.
  EXPECT_NE(Logged("read OutputPaperSize", Logged("read PDLKind", paper)), std::string::npos);
  // Counted from the paper change onwards, so reads made while the dialog was opening do not
  // matter. Two would mean the check ran twice.
  EXPECT_EQ(std::count(log_.begin() + static_cast<long>(paper), log_.end(), "read PosterMode"), 1);
}

TEST_F(CustomFormDialogTest, OkWithAFormChoosesItAndLetsTheClosingRulesRun) {
  const std::string own = Store(u"Own B", 150000, 250000, kPaperLocal);
  // A value other than the fixture's, so the later log entry proves that the output paper was set
  // again to what the document held.
  world_.values["OutputPaperSize"] = "A3";
  // The only stored form is in row 0. The document is still on A4, so the dialog opened with
  // nothing selected.
  EXPECT_EQ(Run({Stand::Ui::CallStep([&](HWND d) { Select(GetDlgItem(d, kList), 0); }),
                 Stand::Ui::CallStep([&](HWND) {
                   EXPECT_EQ(world_.values["CustomFormListView"], own);
                   // Selecting the row loaded the form's size, 150000 micrometres, into the
                   // setting as 1500.
                   EXPECT_EQ(world_.numbers["CustomFormWidth"], 1500);
                 }),
                 Stand::Ui::ClickStep(IDOK)}),
            IDOK);
  const size_t paper = Logged("change PaperSize=" + own);
  const size_t ready = Logged("change IsCustomDlgReadyToClose=True");
  const size_t output = Logged("change OutputPaperSize=A3");
  ASSERT_NE(paper, std::string::npos);
  EXPECT_LT(paper, ready);
  EXPECT_LT(ready, output);
  // Needed beside the comparison above, which a missing entry would satisfy, since "not found" is
  // larger than any position.
  EXPECT_NE(output, std::string::npos);
  // OnOK first sets "True" through the engine and then writes "False" directly, so the setting
  // ends up ready for another run.
  EXPECT_EQ(world_.values["IsCustomDlgReadyToClose"], "False");
  EXPECT_EQ(world_.values["PaperSize"], own);
  // With a form selected OK asks nothing; the question belongs to the path without one.
  EXPECT_TRUE(Captions().empty());
}

TEST_F(CustomFormDialogTest, SavingANewFormStoresItWhereTheShareBoxSays) {
  std::vector<BYTE> before;
  const size_t spoolerBefore = SpoolerForms(before).size();
  EXPECT_EQ(Run({Stand::Ui::CallStep([&](HWND) {
                   // The settings are written directly, and the Save button's own setting is
                   // switched to "Enable" so that the click can act.
                   world_.wide["CustomFormName"] = u"Own 1";
                   world_.numbers["CustomFormWidth"] = 1234;
                   world_.numbers["CustomFormLength"] = 2345;
                   world_.values["ShareCustomForm"] = "Off";
                   world_.values["AddCustomForm"] = "On";
                   world_.values["SaveCustomForm"] = "Enable";
                 }),
                 Stand::Ui::ClickStep(kSave), Stand::Ui::CallStep([&](HWND d) {
                   // The user's own: a sub-key of the name's hex text, the sizes in micrometres.
                   CCurrentUserRegAccess key(std::u16string(kRoot) + u"\\CustomForms\\" + WideToHexString(u"Own 1"));
                   LONG width = 0, length = 0;
                   EXPECT_TRUE(key.GetDword(u"FormWidth", width));
                   EXPECT_TRUE(key.GetDword(u"FormLength", length));
                   // The setting 1234, in tenths of a millimetre, is stored as 123400 micrometres.
                   EXPECT_EQ(width, 123400);
                   EXPECT_EQ(length, 234500);
                   PaperFormInfo saved;
                   ASSERT_TRUE(Forms()->GetFormByName(u"Own 1", kPaperLocal, saved));
                   EXPECT_EQ(world_.values["CustomFormListView"], saved.Keyword);
                   EXPECT_EQ(world_.values["AddCustomForm"], "Off");
                   EXPECT_EQ(world_.values["SaveCustomForm"], "Disable");
                   // Messages still queued after the click are handled before the rows are
                   // counted.
                   Stand::Ui::PumpUntilIdle();
                   HWND list = GetDlgItem(d, kList);
                   ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
                   EXPECT_EQ(SelectedRow(list), 0);
                   // A shared one: one spooler form, whole sheet, flags 0.
                   world_.wide["CustomFormName"] = u"Shared 1";
                   // Only the name and the share box change. The size set for the first form is
                   // kept, which is why the shared form is expected with the same measurements.
                   world_.values["ShareCustomForm"] = "On";
                   world_.values["AddCustomForm"] = "On";
                 }),
                 Stand::Ui::ClickStep(kSave), Stand::Ui::ClickStep(IDCANCEL)}),
            IDCANCEL);
  std::vector<BYTE> after;
  const std::vector<FORM_INFO_1W> forms = SpoolerForms(after);
  // Two forms were saved but the spooler gained one, so the user's own form did not reach it.
  ASSERT_EQ(forms.size(), spoolerBefore + 1);
  // The new form is expected at the end of the enumeration. Its name points into `after`, which
  // stays alive until the test ends.
  const FORM_INFO_1W& shared = forms.back();
  EXPECT_EQ(std::u16string(shared.pName), u"Shared 1");
  EXPECT_EQ(shared.Flags, FORM_USER);
  EXPECT_EQ(shared.Size.cx, 123400);
  EXPECT_EQ(shared.Size.cy, 234500);
  EXPECT_EQ(shared.ImageableArea.left, 0);
  EXPECT_EQ(shared.ImageableArea.top, 0);
  EXPECT_EQ(shared.ImageableArea.right, 123400);
  EXPECT_EQ(shared.ImageableArea.bottom, 234500);
  EXPECT_TRUE(Captions().empty());
}

TEST_F(CustomFormDialogTest, ABuiltInFormsNameIsRefusedForSharingAndTakenForTheUsersOwn) {
  std::vector<BYTE> before;
  const size_t spoolerBefore = SpoolerForms(before).size();
  EXPECT_EQ(Run({Stand::Ui::CallStep([&](HWND) {
                   // Differs from the built-in form's name in case alone, so the refusal shows
                   // that the comparison ignores case.
                   world_.wide["CustomFormName"] = u"lETTER";
                   world_.values["ShareCustomForm"] = "On";
                   Stand::ScriptMessageBoxAnswer(IDOK);
                 }),
                 Stand::Ui::ClickStep(kSave), Stand::Ui::CallStep([&](HWND d) {
                   auto boxes = Stand::TakeMessageBoxes();
                   ASSERT_EQ(boxes.size(), 1u);
                   EXPECT_EQ(boxes[0].caption, u"S4077");
                   // After the message the cursor is back in the name field, the one that has to
                   // be changed.
                   EXPECT_EQ(GetFocus(), GetDlgItem(d, kName));
                   std::vector<BYTE> now;
                   EXPECT_EQ(SpoolerForms(now).size(), spoolerBefore);
                   EXPECT_EQ(world_.values["CustomFormListView"], "None");
                   // The same name is tried again as the user's own form, where the spooler's
                   // built-in names do not count.
                   world_.values["ShareCustomForm"] = "Off";
                 }),
                 Stand::Ui::ClickStep(kSave), Stand::Ui::ClickStep(IDCANCEL)}),
            IDCANCEL);
  PaperFormInfo own;
  EXPECT_TRUE(Forms()->GetFormByName(u"lETTER", kPaperLocal, own));
  EXPECT_TRUE(Captions().empty());
}

TEST_F(CustomFormDialogTest, ReplacingAsksAndKeepsTheMarginsOfTheEntryNamingTheForm) {
  const std::string own = Store(u"Card", 100000, 150000, kPaperLocal);
  world_.values["PaperSize"] = own;
  // Entry 2 names the form by its display name; its margins leave 10 mm.
  world_.values["MarginsEntry2_PaperSize"] = "QVL_X";
  // The entry holds a keyword and the form is known by its name. They meet through this display
  // name, which reads "Card" once the size in brackets is cut off.
  world_.features["PaperSize"].options = {{"QVL_X", u"Card (100 x 150 mm)"}};
  // Left and right take 900 of the width, top and bottom 1400 of the length. A sheet of 900 by
  // 1600 has no width left and one of 1200 by 1400 no length, while 1200 by 1600 keeps 300 by 200.
  world_.numbers["MarginsEntry2_Left"] = 450;
  world_.numbers["MarginsEntry2_Right"] = 450;
  world_.numbers["MarginsEntry2_Top"] = 700;
  world_.numbers["MarginsEntry2_Bottom"] = 700;
  // The general margins are 0 and the other entries undefined, so a refusal can come only from
  // entry 2.
  for (const char* side : {"Left", "Right", "Top", "Bottom"}) world_.numbers[std::string("Margins_") + side] = 0;
  for (int e : {1, 3, 4, 5, 6}) world_.values["MarginsEntry" + std::to_string(e) + "_PaperSize"] = "NotDefined";
  struct Step {
    LONG width, length;
    int answer;
    std::vector<std::u16string> captions;
    int focus;
    LONG stored;  // width in micrometres afterwards
  };
  // In turn: replacing declined, too narrow, too short, accepted. The stored width stays at 100000
  // through the first three and becomes 120000 with the last.
  const Step steps[] = {
      {1200, 1600, IDNO, {u"S4075"}, 0, 100000},
      {900, 1600, IDYES, {u"S4075", u"S4109"}, kWidth, 100000},
      {1200, 1400, IDYES, {u"S4075", u"S4109"}, kLength, 100000},
      {1200, 1600, IDYES, {u"S4075"}, 0, 120000},
  };
  std::vector<Stand::Ui::Step> script;
  for (const Step& s : steps) {
    // The step is copied into the callback because it runs later, inside Run, after this loop has
    // finished.
    script.push_back(Stand::Ui::CallStep([&, s](HWND d) {
      SetSize(d, s.width, s.length);
      Stand::ScriptMessageBoxAnswer(s.answer);
      // A second answer is queued only where the margin message follows the question; an unused
      // one could answer a later box.
      if (s.captions.size() > 1) Stand::ScriptMessageBoxAnswer(IDOK);
    }));
    script.push_back(Stand::Ui::ClickStep(kSave));
    script.push_back(Stand::Ui::CallStep([&, s](HWND d) {
      EXPECT_EQ(Captions(), s.captions) << s.width << " x " << s.length;
      // The margin message leaves the cursor in the field at fault: the width for the second step,
      // the length for the third.
      if (s.focus) EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus);
      PaperFormInfo stored;
      ASSERT_TRUE(Forms()->GetFormByName(u"Card", kPaperLocal, stored));
      EXPECT_EQ(stored.Width, s.stored);
    }));
  }
  script.push_back(Stand::Ui::ClickStep(IDCANCEL));
  EXPECT_EQ(Run(script), IDCANCEL);
  // PostScript skips the margins.
  world_.values["PDLKind"] = "PS";
  EXPECT_EQ(Run({Stand::Ui::CallStep([&](HWND d) {
                   // The same 900 by 1600 that the margins refused above; now the question about
                   // replacing is the only box.
                   SetSize(d, 900, 1600);
                   Stand::ScriptMessageBoxAnswer(IDYES);
                 }),
                 Stand::Ui::ClickStep(kSave), Stand::Ui::CallStep([&](HWND) {
                   EXPECT_EQ(Captions(), std::vector<std::u16string>{u"S4075"});
                 }),
                 Stand::Ui::ClickStep(IDCANCEL)}),
            IDCANCEL);
  world_.values["PDLKind"] = "PCL";
  // So does the device sheet.
  host_.SetSheetKind(2);
  EXPECT_EQ(Run({Stand::Ui::CallStep([&](HWND d) {
                   // Again a new width, and narrower than the 900 the margins take, so the final
                   // check can tell this save from the earlier ones.
                   SetSize(d, 800, 1600);
                   Stand::ScriptMessageBoxAnswer(IDYES);
                 }),
                 Stand::Ui::ClickStep(kSave), Stand::Ui::CallStep([&](HWND) {
                   EXPECT_EQ(Captions(), std::vector<std::u16string>{u"S4075"});
                 }),
                 Stand::Ui::ClickStep(IDCANCEL)}),
            IDCANCEL);
  host_.SetSheetKind(1);
  PaperFormInfo stored;
  ASSERT_TRUE(Forms()->GetFormByName(u"Card", kPaperLocal, stored));
  // 800 tenths of a millimetre in micrometres: the save from the device sheet went through despite
  // the margins.
  EXPECT_EQ(stored.Width, 80000);
}

TEST_F(CustomFormDialogTest, DeleteAsksRemovesResetsAndMovesOnAfterTheLast) {
  const std::string own = Store(u"Gone", 150000, 250000, kPaperLocal);
  // Opening on the form selects its row, so Delete has something to act on from the start.
  world_.values["PaperSize"] = own;
  Stand::ScriptMessageBoxAnswer(IDNO);
  EXPECT_EQ(Run({Stand::Ui::ClickStep(kDelete), Stand::Ui::CallStep([&](HWND) {
                   EXPECT_EQ(Captions(), std::vector<std::u16string>{u"S4083"});
                   PaperFormInfo still;
                   // Answering No must leave the form in place; the same button is then pressed
                   // again and confirmed.
                   EXPECT_TRUE(Forms()->GetFormByKeyword(own, still));
                   Stand::ScriptMessageBoxAnswer(IDYES);
                 }),
                 Stand::Ui::ClickStep(kDelete), Stand::Ui::CallStep([&](HWND d) {
                   EXPECT_EQ(Captions(), std::vector<std::u16string>{u"S4083"});
                   PaperFormInfo still;
                   EXPECT_FALSE(Forms()->GetFormByName(u"Gone", kPaperLocal, still));
                   EXPECT_EQ(world_.values["CustomFormListView"], "None");
                   // After the delete the fields hold the same defaults as a fresh opening: A4's
                   // width, the default name and no selected form.
                   EXPECT_EQ(world_.numbers["CustomFormWidth"], 2100);
                   EXPECT_EQ(world_.wide["CustomFormName"], u"S20504");
                   // The Delete button had the keyboard focus from the click and must have passed
                   // it on, as no form is left to delete.
                   EXPECT_NE(GetFocus(), GetDlgItem(d, kDelete));
                   Stand::Ui::PumpUntilIdle();
                   EXPECT_EQ(SendMessageW(GetDlgItem(d, kList), LVM_GETITEMCOUNT, 0, 0), 0);
                 }),
                 Stand::Ui::ClickStep(IDCANCEL)}),
            IDCANCEL);
  // The description's rules on deleting ran through the engine.
  EXPECT_NE(std::find(world_.changes.begin(), world_.changes.end(), "DeleteCustomForm="), world_.changes.end());
}

// The spooler's access level decides which selected forms may go.
TEST_F(CustomFormDialogTest, DeleteIsDimmedForFormsTheUserMayNotDelete) {
  // Stands in for the two look-ups the decision rests on, the selected form and the access level,
  // so each case can be set without a spooler or a dialog.
  class Fixed : public CCstHandler_DeleteCustomForm {
   public:
    using CCstHandler_DeleteCustomForm::CCstHandler_DeleteCustomForm;
    bool FindSelected(PaperFormInfo& out) override {
      out = form;
      return found;
    }
    LONG AccessLevel() override { return access; }
    PaperFormInfo form;
    bool found = true;
    LONG access = 3;
  };
  struct Case {
    LONG kind, flags, access;
    bool found;
    LONG expected;
  };
  // Access level 1 dims Delete for a shared form but not for the user's own. A form flagged
  // FORM_PRINTER stays dimmed even at level 2. With nothing selected the handler does not dim,
  // whatever the level.
  const Case cases[] = {
      {kPaperCommon, 0, 1, true, kActionDimout}, {kPaperCommon, 0, 2, true, 0},
      {kPaperCommon, FORM_PRINTER, 2, true, kActionDimout}, {kPaperLocal, 0, 1, true, 0},
      {kPaperCommon, 0, 3, true, 0},             {kPaperCommon, 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    // A new handler for each case, so no state is carried from one to the next.
    Fixed handler(&world_.cst, &world_.data, nullptr);
    handler.form.Kind = c.kind;
    handler.form.Flags = c.flags;
    handler.access = c.access;
    handler.found = c.found;
    EXPECT_EQ(handler.GetFeatureAction("DeleteCustomForm"), c.expected) << c.kind << " " << c.flags << " " << c.access;
  }
}

// The last opening bracket counts because a form's name may hold brackets itself: "A (b) (3 x 4
// in)" gives "3 x 4 in". Without a bracket both functions return the whole text.
TEST(CustomFormTexts, SizeColumnAndPaperNameCutAtTheLastBracket) {
  EXPECT_EQ(FormSizeColumnText(u"Card (100 x 150 mm)"), u"100 x 150 mm");
  EXPECT_EQ(FormSizeColumnText(u"A (b) (3 x 4 in)"), u"3 x 4 in");
  EXPECT_EQ(FormSizeColumnText(u"No size"), u"No size");
  EXPECT_EQ(FormSizeColumnText(u"("), u"");
  EXPECT_EQ(PaperNameWithoutSize(u"Card (100 x 150 mm)"), u"Card");
  EXPECT_EQ(PaperNameWithoutSize(u"Plain"), u"Plain");
  // A text that starts with the bracket has no name in front of it, so the result is empty.
  EXPECT_EQ(PaperNameWithoutSize(u"(x)"), u"");
}

}  // namespace
}  // namespace Qvpf
