// The save and load dialogs' controls on the sample's templates: the
// PostScript core's name boxes with their stored names and new-name item,
// the confirm button that waits for a name and the delete button that
// waits for a stored one; the host-based core's name box over the user
// favourites with its checks on leaving and on OK, and its comment box.
#include "FavoriteSaveControls.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FavoriteDialogs.h"
#include "FavoriteTestSupport.h"
#include "stand/script.h"
#include "stand/ui.h"
#include "storage/FavoriteRegInfo.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;

class FavoriteSaveControlsTest : public FavoriteTest {
 protected:
  void SetUp() override {
    FavoriteTest::SetUp();
    module_ = LoadSampleResources();
    ASSERT_NE(module_, nullptr);
    auto& w = world_;
    const std::vector<std::pair<const char*, std::pair<LONG, const char*>>> controls = {
        {"CMB_D018_SaveSettingName", {1801, "SettingNameSelect"}},
        {"BTN_D018_DeleteSetting", {1802, "DeleteSetting"}},
        {"BTN_D018_SaveSetting", {1, "SettingName"}},
        {"CMB_D019_LoadSettingName", {1901, "SettingNameSelect"}},
        {"BTN_D019_DeleteSetting", {1902, "DeleteSetting"}},
        {"CMB_D058_SaveSettingName", {5801, "FavoriteNameSelect"}},
        {"EDT_D058_FavoriteCommentSave", {5802, "FavoriteCommentSave"}},
    };
    for (const auto& [name, rest] : controls) {
      const LONG type = name[0] == 'C' ? 9 : name[0] == 'E' ? 5 : 8;
      w.elements[name] = Element{type, rest.first, 0, rest.second, "", {}};
    }
    Feature text;
    text.attributes = {{"*OEMDataType:", {"TEMPORARY"}}, {"*InputType:", {"Text"}}, {"*MinLength:", {"1"}},
                       {"*MaxLength:", {"10"}}};
    w.features["SettingName"] = text;
    w.features["FavoriteNameSelect"] = text;
    Feature comment;
    comment.attributes = {
        {"*OEMDataType:", {"TEMPORARY"}}, {"*InputType:", {"Text"}}, {"*MinLength:", {"0"}}, {"*MaxLength:", {"60"}}};
    w.features["FavoriteCommentSave"] = comment;
    Feature select;
    select.attributes["*OEMDataType:"] = {"TEMPORARY"};
    // Two stored favourites at most; the first item names the new one.
    select.options = {{"S1", u"<New>", {}}, {"S2", u"", {}}, {"New", u"", {}}};
    w.features["SettingNameSelect"] = select;
    w.features["DeleteSetting"].attributes["*OEMDataType:"] = {"TEMPORARY"};
    for (const char* f : {"SettingName", "FavoriteNameSelect", "FavoriteCommentSave", "FavoriteCurrentSelName"})
      w.wide[f] = u"";
    ON_CALL(w.data, LoadStringFromDlls(_, _, _)).WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
      out = u"#" + Utf8ToWide(std::to_string(id));
      return true;
    });
    ON_CALL(w.data, GetModule(_, _, _, _)).WillByDefault(::testing::Return(module_));
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 700, 500, nullptr, nullptr, nullptr, nullptr);
    Stand::TakeMessageBoxes();
  }
  void TearDown() override {
    controls_.clear();
    if (dialog_) DestroyWindow(dialog_);
    if (top_) DestroyWindow(top_);
    if (module_) FreeLibrary(module_);
    FavoriteTest::TearDown();
  }
  // The dialog as the framework opens it: every control made, initialised
  // and refreshed once.
  void Open(int templateId, const std::string& dialogName, std::vector<std::string> names, void* info) {
    controls_.clear();
    if (dialog_) DestroyWindow(dialog_);
    dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(templateId), top_, nullptr, 0);
    ASSERT_NE(dialog_, nullptr);
    names_ = std::move(names);
    CCtrCreator creator(&host_, &world_.data);
    for (const std::string& name : names_) {
      std::unique_ptr<CCtrlBase> c(creator.CreateControl(name, dialog_, dialogName, info));
      ASSERT_NE(c, nullptr) << name;
      ASSERT_TRUE(c->Init(nullptr)) << name;
      controls_.push_back(std::move(c));
    }
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
    for (auto& c : controls_) c->OnInit(init);
    Refresh();
  }
  void Refresh() {
    MSG msg;
    while (PeekMessageW(&msg, dialog_, kMsgUpdateAll, kMsgUpdateAll, PM_REMOVE)) {
    }
    CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
    for (auto& c : controls_) c->Update(update);
  }
  CCtrlBase& Control(const std::string& name) {
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return *controls_[i];
    throw std::invalid_argument(name);
  }
  std::vector<std::u16string> Items(int id) {
    std::vector<std::u16string> out;
    const LRESULT n = SendDlgItemMessageW(dialog_, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      WCHAR text[64] = {};
      SendDlgItemMessageW(dialog_, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  std::u16string Text(int id) {
    WCHAR buffer[128] = {};
    GetDlgItemTextW(dialog_, id, buffer, 128);
    return buffer;
  }
  bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(dialog_, id)) != FALSE; }
  // Types into a combo box's edit, as CBN_EDITUPDATE tells the box.
  void Type(const std::string& box, int id, const std::u16string& text) {
    SetDlgItemTextW(dialog_, id, text.c_str());
    CMsgInfo update(WM_COMMAND, MAKEWPARAM(id, CBN_EDITUPDATE), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, id)), dialog_);
    Control(box).OnCommand(update);
  }
  // Leaves the box for the dialog itself, not for Cancel.
  void Leave(const std::string& box, int id) {
    SetFocus(dialog_);
    CMsgInfo leave(WM_COMMAND, MAKEWPARAM(id, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, id)), dialog_);
    Control(box).OnCommand(leave);
    Refresh();
  }
  void Pick(const std::string& box, int id, int index) {
    SendDlgItemMessageW(dialog_, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    CMsgInfo pick(WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, id)), dialog_);
    Control(box).OnCommand(pick);
    Refresh();
  }
  std::vector<std::u16string> Captions() {
    std::vector<std::u16string> c;
    for (const auto& b : Stand::TakeMessageBoxes()) c.push_back(b.caption);
    return c;
  }
  void AddStored(const std::u16string& name) {
    std::u16string subkey;
    MakeFavoriteSubKeyName(subkey, name);
    ASSERT_TRUE(SetPrinterUserString(printer_, subkey, u"Order", u"0"));
  }

  TestHost host_;
  HMODULE module_ = nullptr;
  HWND top_ = nullptr, dialog_ = nullptr;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<CCtrlBase>> controls_;
};

const std::vector<std::string> kSaveControls = {"CMB_D018_SaveSettingName", "BTN_D018_DeleteSetting",
                                                "BTN_D018_SaveSetting"};

TEST_F(FavoriteSaveControlsTest, ThePostScriptSaveBoxListsTheStoredNamesAndTheButtonsFollowTheName) {
  AddStored(u"Kept");
  CDspFavoriteInfo info(&world_.data, 1801, printer_);
  ASSERT_EQ(info.RegInfo().GetCount(), 1u);
  Open(3180, "DLG_D018_SaveSetting", kSaveControls, &info);
  EXPECT_EQ(Items(1801), (std::vector<std::u16string>{u"Kept", u"<New>"}));
  // It starts on the new name: nothing to delete, nothing to confirm.
  EXPECT_EQ(world_.wide["SettingName"], u"");
  EXPECT_FALSE(Enabled(IDOK));
  EXPECT_FALSE(Enabled(1802));
  // A typed name enables the confirm button; a cleared box disables it.
  Type("CMB_D018_SaveSettingName", 1801, u"Mine");
  EXPECT_TRUE(Enabled(IDOK));
  Type("CMB_D018_SaveSettingName", 1801, u"");
  EXPECT_FALSE(Enabled(IDOK));
  // A name longer than the limit is cut while typing.
  Type("CMB_D018_SaveSettingName", 1801, u"0123456789AB");
  EXPECT_EQ(Text(1801), u"0123456789");
  // Left with blanks only: message 24 and the name worked on back.
  Type("CMB_D018_SaveSettingName", 1801, u"   ");
  Stand::ScriptMessageBoxAnswer(IDOK);
  Leave("CMB_D018_SaveSettingName", 1801);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4016"}));
  EXPECT_EQ(world_.wide["SettingName"], u"");
  // A good name left becomes the name worked on; the box keeps showing it
  // (not the new-name item it selects), so OK still finds it.
  Type("CMB_D018_SaveSettingName", 1801, u"Fresh");
  Leave("CMB_D018_SaveSettingName", 1801);
  EXPECT_TRUE(Captions().empty());
  EXPECT_EQ(world_.wide["SettingName"], u"Fresh");
  EXPECT_EQ(Text(1801), u"Fresh");
  {
    CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
    EXPECT_TRUE(Control("CMB_D018_SaveSettingName").Validate(ok));
    EXPECT_TRUE(Captions().empty());
    EXPECT_EQ(world_.wide["SettingName"], u"Fresh");
  }
  // OK validates the box: blanks are refused there too.
  SetDlgItemTextW(dialog_, 1801, u"  ");
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
  EXPECT_FALSE(Control("CMB_D018_SaveSettingName").Validate(ok));
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4016"}));

  // Choosing the stored name enables Delete; deleting it takes it off the
  // list at once and dims Delete again.
  Pick("CMB_D018_SaveSettingName", 1801, 0);
  EXPECT_EQ(world_.wide["SettingName"], u"Kept");
  EXPECT_TRUE(Enabled(1802));
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo press(WM_COMMAND, MAKEWPARAM(1802, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 1802)), dialog_);
  Control("BTN_D018_DeleteSetting").OnCommand(press);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4022"}));
  Refresh();
  EXPECT_EQ(info.RegInfo().GetCount(), 0u);
  EXPECT_EQ(Items(1801), (std::vector<std::u16string>{u"<New>"}));
  EXPECT_FALSE(Enabled(1802));
  HWND focus = GetFocus();
  EXPECT_TRUE(focus == GetDlgItem(dialog_, 1801) || GetParent(focus) == GetDlgItem(dialog_, 1801));
}

TEST_F(FavoriteSaveControlsTest, DeleteCancelledKeepsTheFavouriteAndTheListHoldsAtMostTheMaximum) {
  for (const char16_t* n : {u"One", u"Two", u"Three"}) AddStored(n);
  CDspFavoriteInfo info(&world_.data, 1901, printer_);
  // The load box starts on the favourite named.
  world_.wide["SettingName"] = info.RegInfo().GetName(1);
  Open(3181, "DLG_D019_LoadSetting", {"CMB_D019_LoadSettingName", "BTN_D019_DeleteSetting"}, &info);
  // At most two stored names, then the new-name item.
  const std::vector<std::u16string> items = Items(1901);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2], u"<New>");
  const LRESULT at = SendDlgItemMessageW(dialog_, 1901, CB_GETCURSEL, 0, 0);
  ASSERT_GE(at, 0);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(items[1], info.RegInfo().GetName(1));
  Pick("CMB_D019_LoadSettingName", 1901, 0);
  EXPECT_EQ(world_.wide["SettingName"], items[0]);
  EXPECT_TRUE(Enabled(1902));
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  CMsgInfo press(WM_COMMAND, MAKEWPARAM(1902, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 1902)), dialog_);
  Control("BTN_D019_DeleteSetting").OnCommand(press);
  Refresh();
  EXPECT_EQ(info.RegInfo().GetCount(), 3u);
  EXPECT_EQ(Items(1901), items);
}

const std::vector<std::string> kHostControls = {"CMB_D058_SaveSettingName", "EDT_D058_FavoriteCommentSave"};

TEST_F(FavoriteSaveControlsTest, TheHostBasedNameBoxOffersTheUserFavouritesAndChecksTheName) {
  {
    CUICmd_Favorite store(&world_.data);
    SaveUserFavorite(store, u"Mine", {}, u"my comment");
    SaveUserFavorite(store, u"Other", {}, u"other comment");
  }
  // The current favourite's name and comment start the boxes.
  world_.wide["FavoriteCurrentSelName"] = u"Mine";
  Open(3183, "DLG_D058_SaveSetting", kHostControls, nullptr);
  EXPECT_EQ(Items(5801), (std::vector<std::u16string>{u"Mine", u"Other"}));
  EXPECT_EQ(Text(5801), u"Mine");
  EXPECT_EQ(world_.wide["FavoriteNameSelect"], u"Mine");
  EXPECT_EQ(Text(5802), u"my comment");
  EXPECT_EQ(world_.wide["FavoriteCommentSave"], u"my comment");
  // Picking a favourite makes its name the value.
  Pick("CMB_D058_SaveSettingName", 5801, 1);
  EXPECT_EQ(world_.wide["FavoriteNameSelect"], u"Other");
  EXPECT_EQ(Text(5801), u"Other");

  // Leaving with blanks is allowed; a name the rules refuse is undone.
  Type("CMB_D058_SaveSettingName", 5801, u"   ");
  Leave("CMB_D058_SaveSettingName", 5801);
  EXPECT_TRUE(Captions().empty());
  EXPECT_EQ(world_.wide["FavoriteNameSelect"], u"   ");
  Type("CMB_D058_SaveSettingName", 5801, u"Kept");
  Leave("CMB_D058_SaveSettingName", 5801);
  EXPECT_EQ(world_.wide["FavoriteNameSelect"], u"Kept");
  Type("CMB_D058_SaveSettingName", 5801, u"0123456789AB");
  EXPECT_EQ(Text(5801), u"0123456789");  // cut while typing

  // On OK: blanks, a default favourite's name and a stored user favourite
  // are refused, each with its message; a new name passes and is the value.
  struct Case {
    const char* what;
    std::u16string name;
    std::u16string caption;  // empty: valid
  };
  CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
  for (const Case& c : {Case{"blanks", u"   ", u"#4016"}, Case{"default", u"Duplex A5", u"#4016"},
                        Case{"stored", u"Mine", u"#4099"}, Case{"new", u"Review", u""}}) {
    SetDlgItemTextW(dialog_, 5801, c.name.c_str());
    if (!c.caption.empty()) Stand::ScriptMessageBoxAnswer(IDOK);
    EXPECT_EQ(Control("CMB_D058_SaveSettingName").Validate(ok), c.caption.empty()) << c.what;
    const std::vector<std::u16string> want = c.caption.empty() ? std::vector<std::u16string>{}
                                                               : std::vector<std::u16string>{c.caption};
    EXPECT_EQ(Captions(), want) << c.what;
  }
  EXPECT_EQ(world_.wide["FavoriteNameSelect"], u"Review");
}

TEST_F(FavoriteSaveControlsTest, ADefaultFavouriteStartsTheNameBoxEmptyWithItsComment) {
  world_.wide["FavoriteCurrentSelName"] = u"Duplex A5";
  Open(3183, "DLG_D058_SaveSetting", kHostControls, nullptr);
  EXPECT_TRUE(Items(5801).empty());
  EXPECT_EQ(Text(5801), u"");
  EXPECT_EQ(Text(5802), u"Both sides of A5");
}

}  // namespace
}  // namespace Qvpf
