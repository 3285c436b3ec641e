// The edit dialog's buttons over its working copy: dimmed at the ends and
// for default favourites, moving and deleting the selection, and a refused
// deletion that keeps the favourite listed with a message.
#include "FavoriteEditControls.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FavoriteCache.h"
#include "FavoriteTestSupport.h"
#include "stand/script.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;

class FavoriteButtonsTest : public FavoriteTest {
 protected:
  void SetUp() override {
    FavoriteTest::SetUp();
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"#" + Utf8ToWide(std::to_string(id));
          return true;
        });
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    int id = 4804;
    for (const char* name : {"BTN_D048_FavoriteUp", "BTN_D048_FavoriteDown", "BTN_D048_FavoriteDelete",
                             "BTN_D048_FavoriteFileRead", "BTN_D048_FavoriteFileSave"}) {
      CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10 + 20 * (id - 4804), 60, 16, top_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
      const std::string feature = std::string(name).substr(9);
      const std::string bound = feature == "FavoriteFileRead"   ? "OpenFavoriteFileRead"
                                : feature == "FavoriteFileSave" ? "OpenFavoriteFileSave"
                                                                : feature;
      world_.elements[name] = Element{8, id, 0, bound, "", {}};
      world_.features[bound].attributes["*OEMDataType:"] = {"TEMPORARY"};
      ++id;
    }
    {
      CUICmd_Favorite store(&world_.data);
      SaveUserFavorite(store, u"A");
      SaveUserFavorite(store, u"B");
    }
    Stand::TakeMessageBoxes();
  }
  void TearDown() override {
    if (top_) DestroyWindow(top_);
    FavoriteTest::TearDown();
  }
  std::unique_ptr<CCtrlBase> Make(const char* name, CFavoriteDataCache& cache) {
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> c(creator.CreateControl(name, top_, "DLG_D048_EditSetting", &cache));
    EXPECT_NE(c, nullptr) << name;
    if (c) {
      EXPECT_TRUE(c->Init(nullptr)) << name;
    }
    return c;
  }
  // Each control refreshes as after the dialog's update request.
  void Refresh(std::vector<std::unique_ptr<CCtrlBase>>& controls) {
    CMsgInfo update(kMsgUpdateAll, 0, 0, top_);
    for (auto& c : controls) c->Update(update);
  }
  bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(top_, id)) != FALSE; }
  std::vector<std::u16string> Names(const CFavoriteDataCache& cache) {
    std::vector<std::u16string> n;
    cache.GetNames(n);
    return n;
  }

  TestHost host_;
  HWND top_ = nullptr;
};

TEST_F(FavoriteButtonsTest, UpDownAndDeleteFollowTheSelection) {
  CFavoriteDataCache cache(&world_.data);
  std::vector<std::unique_ptr<CCtrlBase>> c;
  for (const char* name : {"BTN_D048_FavoriteUp", "BTN_D048_FavoriteDown", "BTN_D048_FavoriteDelete",
                           "BTN_D048_FavoriteFileRead", "BTN_D048_FavoriteFileSave"})
    c.push_back(Make(name, cache));
  ASSERT_EQ(c.size(), 5u);
  EXPECT_NE(dynamic_cast<CButton_FavoriteDown*>(c[1].get()), nullptr);
  const std::vector<std::u16string> start = {u"Standard", u"Last used", u"Duplex A5", u"A", u"B"};
  ASSERT_EQ(Names(cache), start);
  Refresh(c);
  // The first entry, a default favourite: no Up, no Delete, no export.
  EXPECT_FALSE(Enabled(4804));
  EXPECT_TRUE(Enabled(4805));
  EXPECT_FALSE(Enabled(4806));
  EXPECT_FALSE(Enabled(4808));
  // Two user favourites of six places: the import is open.
  EXPECT_TRUE(Enabled(4807));
  CMsgInfo click(WM_COMMAND, 4804, 0, top_);
  EXPECT_EQ(c[0]->OnCommand(click), 1);
  EXPECT_EQ(Names(cache), start);

  // The last entry: Down dimmed and does nothing.
  cache.SetCurrent(4);
  Refresh(c);
  EXPECT_TRUE(Enabled(4804));
  EXPECT_FALSE(Enabled(4805));
  EXPECT_TRUE(Enabled(4806));
  EXPECT_TRUE(Enabled(4808));
  EXPECT_EQ(c[1]->OnCommand(click), 1);
  EXPECT_EQ(Names(cache), start);
  EXPECT_EQ(c[0]->OnCommand(click), 1);
  EXPECT_EQ(Names(cache), (std::vector<std::u16string>{u"Standard", u"Last used", u"Duplex A5", u"B", u"A"}));
  EXPECT_EQ(cache.Current(), 3u);

  // Delete asks; Cancel keeps B, OK removes it from the store at once.
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(c[2]->OnCommand(click), 1);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  EXPECT_EQ(Stored(u"B", u"Order"), u"4");
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(c[2]->OnCommand(click), 1);
  EXPECT_EQ(Stored(u"B", u"Order"), u"-");
  EXPECT_EQ(Names(cache), (std::vector<std::u16string>{u"Standard", u"Last used", u"Duplex A5", u"A"}));
  // The selection falls back to the "DefaultOption" entry.
  EXPECT_EQ(cache.Current(), 0u);
  Refresh(c);
  EXPECT_FALSE(Enabled(4806));
}

TEST_F(FavoriteButtonsTest, ARefusedDeletionKeepsTheFavouriteAndSaysSo) {
  CFavoriteDataCache cache(&world_.data);
  auto del = Make("BTN_D048_FavoriteDelete", cache);
  cache.SetCurrent(3);
  // The store cannot remove the favourite's key while a subkey holds it.
  const std::u16string child = SubKeyOf(u"A") + u"\\Pinned";
  ASSERT_TRUE(CCurrentUserRegAccess(child).SetString(u"x", u"y"));
  Stand::ScriptMessageBoxAnswer(IDOK);
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo click(WM_COMMAND, 4806, 0, top_);
  EXPECT_EQ(del->OnCommand(click), 1);
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, u"#4022");
  EXPECT_EQ(boxes[1].caption, u"#20612");
  EXPECT_EQ(Names(cache), (std::vector<std::u16string>{u"Standard", u"Last used", u"Duplex A5", u"A", u"B"}));
  EXPECT_NE(Stored(u"A", u"Order"), u"-");
}

}  // namespace
}  // namespace Qvpf
