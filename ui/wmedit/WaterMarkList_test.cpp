// The list of named watermarks over the description's predefined ones and
// the user's store: order, refusals, selection, capacity, a store that
// cannot list its names, two printers, and the items of a list display.
#include "WaterMarkList.h"

#include <gtest/gtest.h>

#include <cstring>

#include "WmEditTestSupport.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Watermarks;
using namespace Qvpf::Watermarks::Testing;
using ::testing::_;

class WaterMarkListTest : public WmTesting::WatermarkEditTest {};

TEST_F(WaterMarkListTest, PredefinedFirstThenTheUsersByOrder) {
  CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
  StoreUser(list, data_, model_, u"B", "TopLeft");
  StoreUser(list, data_, model_, u"A", "BottomRight");
  std::vector<std::u16string> names{u"stale"};
  EXPECT_EQ(list.GetNames(names), S_OK);
  const std::vector<std::u16string> expected = {u"Draft", u"Confidential", u"Copy", u"B", u"A"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(list.GetCount(), 5u);
  EXPECT_EQ(list.GetMaxUserCount(&data_), 10u);
  EXPECT_EQ(list.GetCapacity(&data_), 13u);
  EXPECT_TRUE(list.Exists(u"A"));
  EXPECT_TRUE(list.IsPredefined(u"Draft"));
  EXPECT_FALSE(list.IsUserDefined(u"Draft"));
  EXPECT_FALSE(list.Exists(u"a"));

  // The list display: the no-watermark text, then the same five.
  CDspInfo_WaterMarkList info(&data_, nullptr);
  EXPECT_TRUE(info.SetFeature("Watermark"));
  ASSERT_EQ(info.GetItemCount(), 6u);
  EXPECT_EQ(info.GetItemDisplayName(0), u"(none)");
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(info.GetItemDisplayName(i + 1), expected[i]);
  EXPECT_FALSE(info.UpdateOptions());
  // Choosing A loads it and leaves the "Watermark" feature at "None".
  model_.narrow["Watermark"] = "W1";
  EXPECT_TRUE(info.SelectItem(nullptr, 5));
  EXPECT_EQ(model_.narrow["wmPosition"], "BottomRight");
  EXPECT_EQ(model_.narrow["Watermark"], "None");
  EXPECT_EQ(info.GetCurrentIndex(), 5u);
  EXPECT_FALSE(info.SelectItem(nullptr, 5));
}

TEST_F(WaterMarkListTest, PredefinedNamesAreNeitherOverwrittenNorDeleted) {
  CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
  model_.wide["wmName"] = u"Draft";
  EXPECT_EQ(list.Save(&data_, u"Draft"), E_FAIL);
  EXPECT_EQ(list.Save(&data_, u""), E_FAIL);
  EXPECT_EQ(list.Delete(&data_, u"Draft"), E_FAIL);
  std::vector<std::u16string> subs;
  CCurrentUserRegAccess(CWaterMarkUserDef::GetInstance(&data_).GetKeyPath()).EnumSubKeys(subs);
  EXPECT_TRUE(subs.empty());

  StoreUser(list, data_, model_, u"Mine", "TopLeft");
  model_.narrow["wmType"] = "Bitmap";
  EXPECT_EQ(list.Delete(&data_, u"Mine"), S_OK);
  EXPECT_FALSE(list.IsUserDefined(u"Mine"));
  // Every setting of the dialog went back to its default.
  EXPECT_EQ(model_.narrow["wmType"], "Text");
  EXPECT_EQ(model_.narrow["wmPosition"], "Center");
  EXPECT_EQ(list.Delete(&data_, u"Mine"), E_FAIL);

  // An empty name only resets; an unknown one fails with the defaults.
  model_.narrow["wmPosition"] = "TopRight";
  model_.wide["wmName"] = u"Draft";
  EXPECT_EQ(list.Select(&data_, u""), S_OK);
  EXPECT_EQ(model_.narrow["wmPosition"], "Center");
  EXPECT_EQ(model_.wide["wmName"], u"");
  model_.narrow["wmPosition"] = "TopRight";
  EXPECT_EQ(list.Select(&data_, u"Nowhere"), E_FAIL);
  EXPECT_EQ(model_.narrow["wmPosition"], "Center");
  EXPECT_EQ(list.Select(&data_, u"Copy"), S_OK);
  EXPECT_EQ(model_.wide["wmText"], u"Copy");
}

TEST_F(WaterMarkListTest, AWatermarkDeletedElsewhereFallsBackToNone) {
  CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
  StoreUser(list, data_, model_, u"Gone", "TopLeft");
  CDspInfo_WaterMarkList info(&data_, nullptr);
  info.SetFeature("Watermark");
  model_.wide["wmName"] = u"Gone";
  EXPECT_TRUE(info.LoadValue());
  EXPECT_EQ(info.GetCurrentIndex(), 4u);
  // Another sheet deletes it; the settings still name it.
  ASSERT_EQ(CWaterMarkUserDef::GetInstance(&data_).Delete(u"Gone"), S_OK);
  EXPECT_TRUE(info.UpdateOptions());
  model_.narrow["wmPreviewPaperSize"] = "A4";
  // The rebuilt items start at item 0 already.
  info.LoadValue();
  EXPECT_EQ(info.GetCurrentIndex(), 0u);
  EXPECT_EQ(model_.narrow["wmPosition"], "Center");
  EXPECT_EQ(model_.narrow["wmPreviewPaperSize"], "A5");
  EXPECT_EQ(model_.narrow["wmPreviewOrientation"], "Landscape");
  EXPECT_EQ(model_.narrow["wmPreviewInColor"], "Off");
}

TEST_F(WaterMarkListTest, EachPrinterHasItsOwnUserWatermarks) {
  Model other;
  FakeData otherData{other};
  Install(u"QV Two", other);
  Prepare(other, otherData);
  FillTextWatermark(other);
  CWaterMarkList& one = CWaterMarkList::GetInstance(&data_);
  CWaterMarkList& two = CWaterMarkList::GetInstance(&otherData);
  EXPECT_NE(&one, &two);
  EXPECT_EQ(&one, &CWaterMarkList::GetInstance(&data_));
  StoreUser(one, data_, model_, u"First's", "TopLeft");
  StoreUser(two, otherData, other, u"Second's", "TopLeft");
  std::vector<std::u16string> a, b;
  one.GetNames(a);
  two.GetNames(b);
  EXPECT_EQ(a.back(), u"First's");
  EXPECT_EQ(b.back(), u"Second's");
  EXPECT_FALSE(one.Exists(u"Second's"));
}

TEST_F(WaterMarkListTest, AUserStoreThatCannotListKeepsThePredefinedNames) {
  // A store that fails half way through its names.
  struct Failing : CWaterMarkUserDef {
    using CWaterMarkUserDef::CWaterMarkUserDef;
    HRESULT GetNames(std::vector<std::u16string>& names) override {
      names = {u"half"};
      return E_FAIL;
    }
  } failing(&data_, reinterpret_cast<const WCHAR*>(u"WaterMark"));
  CWaterMarkList list(CWaterMarkPreDef::GetInstance(&data_), failing);
  std::vector<std::u16string> names;
  EXPECT_EQ(list.GetNames(names), S_OK);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Draft", u"Confidential", u"Copy"}));
}

}  // namespace
}  // namespace Qvpf
