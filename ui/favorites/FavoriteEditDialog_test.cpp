// The edit-favourites dialog on screen: the sample's template with the
// list, the name and comment boxes, the buttons and the tree made by the
// control catalogue over one working copy; the user's edits scripted
// through the controls, and a picture of the dialog.
#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FavoriteCache.h"
#include "FavoriteListControls.h"
#include "FavoriteTestSupport.h"
#include "stand/gdi.h"
#include "stand/script.h"
#include "stand/ui.h"
#include "win/commctrl.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;

CCtrlBase* g_drawn = nullptr;  // the list box, for its owner-drawn rows

INT_PTR CALLBACK EditDialogProc(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_DRAWITEM && g_drawn) {
    CMsgInfo m(message, 0, lParam, nullptr);
    return g_drawn->OnDrawItem(m);
  }
  return FALSE;
}

class FavoriteEditDialogTest : public FavoriteTest {
 protected:
  void SetUp() override {
    FavoriteTest::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    module_ = LoadSampleResources();
    ASSERT_NE(module_, nullptr);
    auto& w = world_;
    const std::vector<std::pair<const char*, std::pair<LONG, const char*>>> controls = {
        {"LST_D048_FavoriteList", {4801, "FavoriteList"}},
        {"EDT_D048_FavoriteNameEdit", {4802, "FavoriteNameEdit"}},
        {"EDT_D048_FavoriteCommentEdit", {4803, "FavoriteCommentEdit"}},
        {"BTN_D048_FavoriteUp", {4804, "FavoriteUp"}},
        {"BTN_D048_FavoriteDown", {4805, "FavoriteDown"}},
        {"BTN_D048_FavoriteDelete", {4806, "FavoriteDelete"}},
        {"BTN_D048_FavoriteFileRead", {4807, "OpenFavoriteFileRead"}},
        {"BTN_D048_FavoriteFileSave", {4808, "OpenFavoriteFileSave"}},
    };
    for (const auto& [name, rest] : controls) {
      const LONG type = name[0] == 'L' ? 11 : name[0] == 'E' ? 5 : 8;
      w.elements[name] = Element{type, rest.first, 0, rest.second, "", {}};
      w.features[rest.second].attributes["*OEMDataType:"] = {"TEMPORARY"};
      names_.push_back(name);
    }
    w.features["FavoriteNameEdit"].attributes["*InputType:"] = {"Text"};
    w.features["FavoriteCommentEdit"].attributes = {
        {"*OEMDataType:", {"TEMPORARY"}}, {"*InputType:", {"Text"}}, {"*MinLength:", {"0"}}, {"*MaxLength:", {"60"}}};
    w.features["FavoriteNameEdit"].displayName = u"Name";
    ON_CALL(w.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"#" + Utf8ToWide(std::to_string(id));
          return true;
        });
    ON_CALL(w.data, GetModule(_, _, _, _)).WillByDefault(::testing::Return(module_));
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 700, 500, nullptr, nullptr, nullptr, nullptr);
    Stand::TakeMessageBoxes();
  }
  void TearDown() override {
    controls_.clear();
    g_drawn = nullptr;
    if (top_) DestroyWindow(top_);
    if (module_) FreeLibrary(module_);
    FavoriteTest::TearDown();
  }
  // The dialog as the framework opens it: every control made, initialised
  // and refreshed once.
  void Open(CFavoriteDataCache& cache) {
    dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(3182), top_, &EditDialogProc, 0);
    ASSERT_NE(dialog_, nullptr);
    CCtrCreator creator(&host_, &world_.data);
    for (const std::string& name : names_) {
      std::unique_ptr<CCtrlBase> c(creator.CreateControl(name, dialog_, "DLG_D048_EditSetting", &cache));
      ASSERT_NE(c, nullptr) << name;
      ASSERT_TRUE(c->Init(nullptr)) << name;
      controls_.push_back(std::move(c));
    }
    g_drawn = controls_[0].get();
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
    for (auto& c : controls_) c->OnInit(init);
    Refresh();
    // Shown once its controls are set up, as a dialog is after its
    // WM_INITDIALOG: a control painted before would be painted over by
    // the dialog's first paint.
    ShowWindow(dialog_, SW_SHOW);
  }
  // What the dialog's update request does.
  void Refresh() {
    MSG msg;
    while (PeekMessageW(&msg, dialog_, kMsgUpdateAll, kMsgUpdateAll, PM_REMOVE)) {
    }
    CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
    for (auto& c : controls_) c->Update(update);
  }
  CCtrlBase& Control(const char* name) {
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return *controls_[i];
    throw std::invalid_argument(name);
  }
  // Types into the name box and leaves it.
  void TypeName(const std::u16string& text) {
    SetDlgItemTextW(dialog_, 4802, text.c_str());
    CMsgInfo change(WM_COMMAND, MAKEWPARAM(4802, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 4802)), dialog_);
    static_cast<CEditBox&>(Control("EDT_D048_FavoriteNameEdit")).ApplyEditText(change);
    CMsgInfo leave(WM_COMMAND, MAKEWPARAM(4802, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 4802)),
                   dialog_);
    static_cast<CEditBox&>(Control("EDT_D048_FavoriteNameEdit")).OnKillFocus(leave);
    Refresh();
  }
  std::u16string Text(int id) {
    WCHAR buffer[128] = {};
    GetDlgItemTextW(dialog_, id, buffer, 128);
    return buffer;
  }
  LRESULT ListSelection() { return SendDlgItemMessageW(dialog_, 4801, LB_GETCURSEL, 0, 0); }
  std::vector<std::u16string> Captions() {
    std::vector<std::u16string> c;
    for (const auto& b : Stand::TakeMessageBoxes()) c.push_back(b.caption);
    return c;
  }
  bool HasScrollBar() { return (GetWindowLongW(GetDlgItem(dialog_, 4801), GWL_STYLE) & WS_VSCROLL) != 0; }

  TestHost host_;
  HMODULE module_ = nullptr;
  HWND top_ = nullptr, dialog_ = nullptr;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<CCtrlBase>> controls_;
};

TEST_F(FavoriteEditDialogTest, OpensOnTheLastAppliedFavouriteAndRenamesInTheCopy) {
  {
    CUICmd_Favorite store(&world_.data);
    SaveUserFavorite(store, u"A", {}, u"first");
    SaveUserFavorite(store, u"B", {}, u"second");
  }
  world_.values["IsFavoriteChanged"] = "False";
  world_.wide["FavoriteCurrentSelName"] = u"A";
  CFavoriteDataCache cache(&world_.data);
  Open(cache);
  EXPECT_EQ(SendDlgItemMessageW(dialog_, 4801, LB_GETCOUNT, 0, 0), 5);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog_, 4801)));
  EXPECT_EQ(ListSelection(), 3);
  EXPECT_EQ(Text(4802), u"A");
  EXPECT_EQ(Text(4803), u"first");
  EXPECT_EQ(world_.wide["FavoriteNameEdit"], u"A");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, 4802)));

  // Another entry's name: message 57, A keeps its name.
  Stand::ScriptMessageBoxAnswer(IDOK);
  TypeName(u"B");
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4099"}));
  EXPECT_EQ(cache.Selected()->currentName, u"A");
  // Blanks: message 24 and the name back in the box.
  Stand::ScriptMessageBoxAnswer(IDOK);
  TypeName(u"   ");
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4016"}));
  EXPECT_EQ(Text(4802), u"A");
  // A new name is kept in the copy and shown in the list; the store waits.
  TypeName(u"C");
  EXPECT_TRUE(Captions().empty());
  EXPECT_EQ(cache.Selected()->currentName, u"C");
  WCHAR row[32] = {};
  SendDlgItemMessageW(dialog_, 4801, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(row));
  EXPECT_EQ(std::u16string(row), u"C");
  EXPECT_EQ(Stored(u"A", u"Order"), u"3");

  // Choosing a default favourite dims the name box and Delete.
  SendDlgItemMessageW(dialog_, 4801, LB_SETCURSEL, 0, 0);
  CMsgInfo pick(WM_COMMAND, MAKEWPARAM(4801, LBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 4801)),
                dialog_);
  EXPECT_EQ(Control("LST_D048_FavoriteList").OnCommand(pick), 1);
  Refresh();
  EXPECT_EQ(cache.Current(), 0u);
  EXPECT_EQ(Text(4802), u"Standard");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, 4802)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, 4806)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, 4804)));
  // The name box, dimmed, lets OK pass.
  CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
  EXPECT_TRUE(Control("EDT_D048_FavoriteNameEdit").Validate(ok));
  std::u16string failed;
  EXPECT_TRUE(cache.ApplyToStore(failed));
  EXPECT_EQ(Stored(u"C", u"Comment"), u"first");
  EXPECT_EQ(Stored(u"A", u"Order"), u"-");
}

TEST_F(FavoriteEditDialogTest, ALongListShowsTheScrollBarAndTheDialogIsDrawn) {
  CFavoriteDataCache few(&world_.data);
  Open(few);
  EXPECT_FALSE(HasScrollBar());
  controls_.clear();
  g_drawn = nullptr;
  DestroyWindow(dialog_);
  {
    CUICmd_Favorite store(&world_.data);
    for (int i = 0; i < 30; ++i) SaveUserFavorite(store, u"Favourite " + Utf8ToWide(std::to_string(i)));
  }
  CFavoriteDataCache many(&world_.data);
  Open(many);
  EXPECT_TRUE(HasScrollBar());
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog_, 4801)));
  Stand::Ui::PumpUntilIdle();
  const std::string png = std::string(QV_FAVORITE_PICTURES) + "/favorite_edit_dialog.png";
  ASSERT_TRUE(Stand::Gdi::SavePng(dialog_, png));
  Stand::Gdi::Picture picture;
  ASSERT_TRUE(Stand::Gdi::LoadPng(png, &picture));
  // The name box shows the selected favourite's name (dimmed: a default).
  RECT box{};
  GetWindowRect(GetDlgItem(dialog_, 4802), &box);
  RECT frame{};
  GetWindowRect(dialog_, &frame);  // the picture is the whole window
  POINT origin{box.left - frame.left, box.top - frame.top};
  int ink = 0;
  for (int y = origin.y + 2; y < origin.y + box.bottom - box.top - 2; ++y)
    for (int x = origin.x + 2; x < origin.x + 60; ++x)
      if ((picture.At(x, y) & 0xFF) < 0xA0) ++ink;
  EXPECT_GT(ink, 10);
  // The list shows its rows: the selected first one in the highlight colour,
  // the others' names in dark ink on white, and its scroll bar at the right.
  RECT list{};
  GetWindowRect(GetDlgItem(dialog_, 4801), &list);
  OffsetRect(&list, -frame.left, -frame.top);
  const COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
  const uint32_t highlight = (uint32_t(GetRValue(h)) << 16) | (uint32_t(GetGValue(h)) << 8) | GetBValue(h);
  int highlighted = 0, dark = 0, white = 0;
  for (int y = list.top + 2; y < list.bottom - 2; ++y)
    for (int x = list.left + 2; x < list.right - 2; ++x) {
      const uint32_t p = picture.At(x, y) & 0xFFFFFF;
      if (p == highlight) ++highlighted;
      else if (p == 0xFFFFFF) ++white;
      else if ((p >> 16) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60) ++dark;
    }
  EXPECT_GT(highlighted, 500);
  EXPECT_GT(dark, 300);
  EXPECT_GT(white, 10000);
}

}  // namespace
}  // namespace Qvpf
