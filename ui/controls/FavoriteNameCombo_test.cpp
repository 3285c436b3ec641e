// The favourites box over an installed printer's per-user favourites and
// the fake data manager: the default name when none is current, the
// changed marker, the cut of a long marked name, the choice of a favourite
// through the opening rules, the icons, and the load button beside it.
#include "FavoriteNameCombo.h"

#include <gtest/gtest.h>

#include "FavoriteTestSupport.h"
#include "PaperOutputControls.h"
#include "constraints/CstResults.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/clock.h"
#include "stand/script.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace FavoriteNameCombo_test {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

constexpr int kComboId = 700;

// Places an owner-drawn drop-down list in a real window, so the box under test finds its control
// by id. The base class supplies the printer, the stored favourites and the fake data manager.
class FavoriteBoxTest : public FavoriteTest {
 protected:
  void SetUp() override {
    FavoriteTest::SetUp();
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                           nullptr);
    CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 10, 10, 200,
                    200, top_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboId)), nullptr, nullptr);
    world_.elements["CMB_T003_SelectFavoriteName"] = Element{9, kComboId, 0, "SelectFavoriteName"};
    // Five bytes leave room for the one-byte marker and four more, so a marked Mine just fits
    // without losing a letter.
    world_.features["FavoriteCurrentSelName"].attributes["*MaxLength:"] = {"5"};
    AddSetting("Resolution", "600", {{"*OEMDataType:", {"DEVMODE"}}});
    AddSetting("HFFont", "", {{"*OEMDataType:", {"DEVMODE"}}});
    // These two ids are the ones the box loads: the default header and footer font, and the marker
    // put before a changed name.
    world_.strings[20540] = u"Arial";
    world_.strings[20627] = u"*";
    // Any kind other than PCL keeps WarningDisplaying in the comparison.
    world_.values["PDLKind"] = "KTW";
    // Each message text begins with its own string id, so a test can tell which message appeared
    // from the first five characters of the caption.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id)) + u" %1 %2";
          return true;
        });
  }
  void TearDown() override {
    // Takes away message boxes a test left unread, so they are not counted in the next one.
    Stand::TakeMessageBoxes();
    DestroyWindow(top_);
    FavoriteTest::TearDown();
  }
  // Returns a box that has already been through one update, so the current name is resolved and
  // the changed flag is set before a test looks at them. The caller's box is destroyed before
  // TearDown destroys the window.
  std::unique_ptr<CComboBox_SelectFavoriteName> Box() {
    auto box = std::make_unique<CComboBox_SelectFavoriteName>(nullptr, &world_.data, top_, "CMB_T003_SelectFavoriteName");
    box->Init(nullptr);
    CMsgInfo update(kMsgUpdateAll, 0, 0, top_);
    box->Update(update);
    return box;
  }
  std::string Changed() { return world_.values["IsFavoriteChanged"]; }

  HWND top_ = nullptr;
};

TEST_F(FavoriteBoxTest, WithoutACurrentNameTheDefaultFavouriteIsShownAndStored) {
  // An empty name sends LoadValue to the default option of FavoriteDefaultList, whose display name
  // it then stores.
  world_.wide["FavoriteCurrentSelName"] = u"";
  auto box = Box();
  EXPECT_EQ(world_.wide["FavoriteCurrentSelName"], u"Standard");
  ASSERT_NE(box->GetDspInfo(), nullptr);
  EXPECT_EQ(box->GetDspInfo()->GetItemDisplayName(box->GetDspInfo()->GetCurrentIndex()), u"Standard");
}

TEST_F(FavoriteBoxTest, AStoredSettingMarksTheFavouriteChangedAndASkippedOneDoesNot) {
  CUICmd_Favorite store(&world_.data);
  SaveUserFavorite(store, u"Mine", {{"PaperSize", u"A5"}});
  world_.wide["FavoriteCurrentSelName"] = u"Mine";
  world_.wide["PaperSize"] = u"A5";
  auto box = Box();
  EXPECT_EQ(Changed(), "False");
  EXPECT_EQ(box->GetEditText(), u"Mine");
  // Resolution is on the skip list, so even a different value must leave the flag False.
  world_.wide["Resolution"] = u"1200";
  box->UpdateChangedMarker();
  EXPECT_EQ(Changed(), "False");
  // An empty stored font matches the default font's name.
  world_.wide["HFFont"] = u"Arial";
  box->UpdateChangedMarker();
  EXPECT_EQ(Changed(), "False");
  // Neither the empty stored value nor the default font's name, so this counts as a change.
  world_.wide["HFFont"] = u"Courier";
  box->UpdateChangedMarker();
  EXPECT_EQ(Changed(), "True");
  // The font goes back to matching, which leaves PaperSize as the only difference that can set the
  // flag.
  world_.wide["HFFont"] = u"";
  world_.wide["PaperSize"] = u"A3";
  box->UpdateChangedMarker();
  EXPECT_EQ(Changed(), "True");
  // Marked and cut to five bytes.
  EXPECT_EQ(box->GetEditText(), u"*Mine");
}

TEST_F(FavoriteBoxTest, AMarkedLongNameIsCutWithoutSplittingADoubleByteCharacter) {
  auto box = Box();
  struct Case {
    UINT codePage;
    std::u16string text, cut;
  };
  // The first case has 8 bytes and keeps 5. The second has 6 and keeps only 4, because half a
  // character would be needed to fill the fifth. The third reaches exactly 5 with its first
  // double-byte character. The last has 3 bytes and comes back unchanged.
  for (const Case& c : {Case{1252, u"*ABCDEFG", u"*ABCD"}, Case{932, u"*A\u3042\u3044", u"*A\u3042"},
                        Case{932, u"*AB\u3042\u3044", u"*AB\u3042"}, Case{1252, u"*AB", u"*AB"}}) {
    SCOPED_TRACE(WideToUtf8(c.text));
    ASSERT_TRUE(Stand::SetAnsiCodePage(c.codePage));
    std::u16string text = c.text;
    box->LimitToMaxLength(text);
    EXPECT_EQ(text, c.cut);
  }
  Stand::SetAnsiCodePage(1252);
}

TEST_F(FavoriteBoxTest, ChoosingAFavouriteTheOpeningRulesChangeAsksAndKeepsTheAdjustedValues) {
  CUICmd_Favorite store(&world_.data);
  SaveUserFavorite(store, u"Mine", {{"PaperSize", u"A5"}});
  // The only rule in play changes the paper size, which the favourite stores, so ApplyFavorite has
  // to ask.
  ON_CALL(world_.data, EvaluateSettingChange(_, _, "DocProp", "OPEN", _))
      .WillByDefault([](const void*, DWORD, const std::string&, const std::string&, CFinalSolutionsInfo& out) {
        out.AddSolution("PaperSize", "A3");
        return true;
      });
  // Cancelling must come first: confirming rewrites the stored A5 as A3, and a later cancel could
  // no longer show that the stored value was kept.
  for (int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer);
    auto box = Box();
    Stand::ScriptMessageBoxAnswer(answer);
    box->ApplyFavorite(u"Mine");
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption.substr(0, 5), u"S4139");
    // The live setting is adjusted before the question, so it is A3 after either answer.
    EXPECT_EQ(world_.values["PaperSize"], "A3");
    EXPECT_EQ(Stored(u"Mine", u"PaperSize"), answer == IDOK ? u"A3" : u"A5");
  }
}

TEST_F(FavoriteBoxTest, AValueTheCustomisationForbidsIsNotSetAndTold) {
  NiceMock<MockDeviceModelMgr> manager;
  ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&manager));
  ON_CALL(manager, GetGlobalAttribute(_, ::testing::A<std::string&>()))
      .WillByDefault([](const std::string& k, std::string& out) {
        out = k == "*CustomizedDriver:" ? "True" : "";
        return S_OK;
      });
  ON_CALL(manager, GetFeatureAttribute(_, _, ::testing::A<std::vector<std::string>&>()))
      .WillByDefault([](const std::string& f, const std::string& k, std::vector<std::string>& out) {
        out.clear();
        // Duplex may not be changed and its default is None, so the favourite's LongEdge is
        // refused while its paper size is allowed.
        if (f == "Duplex" && k == "*CustomizeFlag:") out = {"NotChange"};
        if (f == "Duplex" && k == "DefaultOption") out = {"None"};
        return S_OK;
      });
  CUICmd_Favorite store(&world_.data);
  SaveUserFavorite(store, u"Both", {{"PaperSize", u"A5"}, {"Duplex", u"LongEdge"}});
  auto box = Box();
  Stand::ScriptMessageBoxAnswer(IDOK);
  box->ApplyFavorite(u"Both");
  const auto boxes = Stand::TakeMessageBoxes();
  // One box only: the message about the refused value ends ApplyFavorite before any question.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption.substr(0, 5), u"S4166");
  EXPECT_EQ(world_.wide["Duplex"], u"None");
  // A refusal stops only its own feature; the other values of the favourite are still applied.
  EXPECT_EQ(world_.wide["PaperSize"], u"A5");
}

TEST_F(FavoriteBoxTest, DefaultFavouritesDrawTheirOwnIconAndUserFavouritesTheCommonOne) {
  CUICmd_Favorite store(&world_.data);
  SaveUserFavorite(store, u"Mine");
  auto box = Box();
  // Default favourites take their ids from the bitmap attribute of their own entry; the user
  // favourite gets the constant shared by all of its kind.
  EXPECT_EQ(box->GetIconId(u"Standard"), 20643);
  EXPECT_EQ(box->GetIconId(u"Last used"), 20644);
  EXPECT_EQ(box->GetIconId(u"Mine"), 20642);
}

TEST_F(FavoriteBoxTest, TheLoadButtonIsShownDisabledWhileNoFavouriteIsStored) {
  world_.elements["BTN_T003_LoadSetting"] = Element{14, kComboId, 0, "LoadSetting"};
  world_.features["LoadSetting"].displayName = u"Load";
  CCstHandler_OpenLoadSetting handler(&world_.cst, &world_.data);
  EXPECT_EQ(handler.GetFeatureAction("LoadSetting"), 8);
  CUICmd_Favorite store(&world_.data);
  SaveUserFavorite(store, u"Mine");
  // The same handler is asked again, which shows that it looks at the stored favourites on each
  // call and does not remember its first answer.
  EXPECT_EQ(handler.GetFeatureAction("LoadSetting"), 0);
}

// The link picture over the same printer: hidden until the per-user value
// reads 1, read again at each tick of its 5000 ms timer, the timer gone
// with the picture.
TEST_F(FavoriteBoxTest, TheLinkPictureFollowsTheProgramsLinkOnItsTimer) {
  // With a manual clock, timers advance only through AdvanceClock, so the test needs no waiting
  // and hits the interval exactly.
  Stand::SetClockMode(Stand::ClockMode::Manual);
  constexpr int kPictureId = 710;
  HWND picture = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 220, 10, 32, 32, top_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPictureId)), nullptr, nullptr);
  world_.elements["BMP_T003_BidiLink"] = Element{21, kPictureId, 0, "BiDirectionalCommunication"};
  world_.features["BiDirectionalCommunication"].options = {{"On", u"On"}, {"Off", u"Off"}};
  world_.values["BiDirectionalCommunication"] = "On";
  // Empties the message queue and returns the control ids of the update requests sent to the
  // dialog. Messages have to be dispatched as well, because the timer does its work when its
  // message is handled.
  auto pump = [&]() {
    std::vector<WPARAM> updates;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == kMsgUpdateAll && msg.hwnd == top_) updates.push_back(msg.wParam);
      DispatchMessageW(&msg);
    }
    return updates;
  };
  {
    CActionBitmap_BidiLink link(nullptr, &world_.data, top_, "BMP_T003_BidiLink");
    ASSERT_TRUE(link.Init(nullptr));
    EXPECT_TRUE(link.IsWatching());
    CMsgInfo init(WM_INITDIALOG, 0, 0, top_);
    link.OnInit(init);
    CMsgInfo update(kMsgUpdateAll, 0, 0, top_);
    link.Update(update);
    EXPECT_FALSE(IsWindowVisible(picture));
    ASSERT_TRUE(SetPrinterUserDword(printer_, u"Printer Bidi", u"BidiLink", 1));
    // Drains what the setup queued, so the requests seen later come from the timer alone.
    pump();
    // Stops one millisecond short of the interval; the single millisecond that follows must then
    // bring exactly one request.
    Stand::AdvanceClock(4999);
    EXPECT_TRUE(pump().empty());
    Stand::AdvanceClock(1);
    EXPECT_EQ(pump(), std::vector<WPARAM>{kPictureId});
    EXPECT_EQ(link.GetLinkState(), 1);
    // The tick only asks for an update. The plain window here does not pass it on, so the test
    // calls Update itself before it looks at the picture.
    link.Update(update);
    EXPECT_TRUE(IsWindowVisible(picture));
    ASSERT_TRUE(SetPrinterUserDword(printer_, u"Printer Bidi", u"BidiLink", 0));
    Stand::AdvanceClock(5000);
    EXPECT_EQ(pump(), std::vector<WPARAM>{kPictureId});
    link.Update(update);
    EXPECT_FALSE(IsWindowVisible(picture));
  }
  // The link has gone out of scope, so a full interval must leave no timer message for its window.
  Stand::AdvanceClock(5000);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, picture, WM_TIMER, WM_TIMER, PM_REMOVE));
  // Without the program's communication there is nothing to watch.
  world_.values["BiDirectionalCommunication"] = "Off";
  CActionBitmap_BidiLink idle(nullptr, &world_.data, top_, "BMP_T003_BidiLink");
  idle.Init(nullptr);
  EXPECT_FALSE(idle.IsWatching());
  // Puts the real clock back for the tests that run afterwards.
  Stand::SetClockMode(Stand::ClockMode::Real);
}

}  // namespace FavoriteNameCombo_test
}  // namespace Qvpf
