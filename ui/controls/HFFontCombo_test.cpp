// The header and footer's font choice: the printer's fonts as its items,
// the default font when the setting is empty, a choice written straight
// into the setting, and the tool tip naming the current font.
#include "HFFontCombo.h"

#include <gtest/gtest.h>

#include <memory>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"

namespace Qvpf {
namespace HFFontCombo_test {

using namespace Qvpf::Testing;
using ::testing::_;

class HFFontTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    Stand::Gdi::SetFontFamilies({{u"Courier New"}, {u"Arial"}});
    world_.elements["CMB_D056_HFFont"] = Element{kLayoutComboBox, 102, 0, "HFFont"};
    world_.features["HFFont"].displayName = u"Font";
    world_.features["DontSubstiture"].displayName = u"Do not substitute";
    world_.strings[20540] = u"Arial";
    ON_CALL(world_.data, EnumDeviceFonts(_)).WillByDefault([](std::vector<std::string>& fonts) {
      fonts = {"Dev1"};
      return S_OK;
    });
    ON_CALL(world_.data, GetDeviceFontAttribute(_, _, _, _, _))
        .WillByDefault([](PCSTR, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
          static char name[] = "Line Printer";
          if (std::string(keyword) != "DisplayName") return E_FAIL;
          *type = 0;
          *value = reinterpret_cast<PBYTE>(name);
          *size = sizeof name;
          return S_OK;
        });
  }
  std::unique_ptr<CCtrlBase> Make() {
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> box(creator.CreateControl("CMB_D056_HFFont", page_, "DLG_D056", nullptr));
    return box;
  }
  std::vector<std::u16string> Shown() {
    std::vector<std::u16string> out;
    const LRESULT count = SendMessageW(Item(102), CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      WCHAR text[64] = {};
      SendMessageW(Item(102), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
};

TEST_F(HFFontTest, TheItemsAreThePrintersFontsAndAnEmptySettingTakesTheDefault) {
  world_.wide["HFFont"] = u"";
  std::unique_ptr<CCtrlBase> box = Make();
  ASSERT_NE(dynamic_cast<CComboBox_HFFont*>(box.get()), nullptr);
  ASSERT_TRUE(box->Init(nullptr));
  CMsgInfo message(WM_INITDIALOG, 0, 0, page_);
  box->OnInit(message);
  CDspInfo* info = box->GetDspInfo();
  ASSERT_NE(dynamic_cast<CDspInfo_HFFont*>(info), nullptr);
  // The enumerated families first (sorted), then the device fonts without
  // the no-substitution entry; each item without a keyword.
  const std::vector<std::u16string> fonts{u"Arial", u"Courier New", u"Line Printer"};
  ASSERT_EQ(info->GetItemCount(), fonts.size());
  for (unsigned i = 0; i < fonts.size(); ++i) {
    EXPECT_EQ(info->GetItemDisplayName(i), fonts[i]);
    EXPECT_EQ(info->GetItemKeyword(i), "");
    EXPECT_EQ(info->GetItemState(i), 0);
  }
  EXPECT_EQ(Shown(), fonts);
  // The empty setting became the default font, which is the current item.
  EXPECT_EQ(world_.wide["HFFont"], u"Arial");
  EXPECT_EQ(info->GetCurrentIndex(), 0u);
}

TEST_F(HFFontTest, AChoiceIsWrittenIntoTheSettingAndNamedByTheToolTip) {
  const struct Row {
    std::u16string stored;
    unsigned current;
  } rows[] = {{u"Line Printer", 2}, {u"Courier New", 1}, {u"Not Installed", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(Stand::ToUtf8(row.stored));
    world_.wide["HFFont"] = row.stored;
    std::unique_ptr<CCtrlBase> control = Make();
    auto* box = dynamic_cast<CComboBox_HFFont*>(control.get());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->Init(nullptr));
    CMsgInfo message(WM_INITDIALOG, 0, 0, page_);
    box->OnInit(message);
    CDspInfo* info = box->GetDspInfo();
    ASSERT_NE(info, nullptr);
    // An unknown font is kept, and the first item shown.
    EXPECT_EQ(info->GetCurrentIndex(), row.current);
    EXPECT_EQ(world_.wide["HFFont"], row.stored);
    std::u16string tip;
    box->GetCurrentOptionText(tip);
    EXPECT_EQ(tip, info->GetItemDisplayName(row.current));
  }
  // Picking another font writes its name, past the constraint engine.
  world_.changes.clear();
  CDspInfo* info = nullptr;
  std::unique_ptr<CCtrlBase> control = Make();
  ASSERT_TRUE(control->Init(nullptr));
  CMsgInfo message(WM_INITDIALOG, 0, 0, page_);
  control->OnInit(message);
  info = control->GetDspInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->SelectItem(nullptr, info->ItemToVisibleIndex(2)));
  EXPECT_EQ(world_.wide["HFFont"], u"Line Printer");
  EXPECT_FALSE(info->SelectItem(nullptr, info->ItemToVisibleIndex(2)));
  EXPECT_TRUE(world_.changes.empty());
  // Storing at OK leaves the chosen name as it is.
  EXPECT_FALSE(info->StoreValue());
  EXPECT_EQ(world_.wide["HFFont"], u"Line Printer");
}

}  // namespace HFFontCombo_test
}  // namespace Qvpf
