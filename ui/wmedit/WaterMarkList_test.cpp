// The list of named watermarks over the description's predefined ones and
// the user's store: order, refusals, selection, capacity, a store that
// cannot list its names, two printers, and the items of a list display.
#include "WaterMarkList.h"

#include <gtest/gtest.h>

#include <cstring>

#include "WaterMarkPreDef.h"
#include "WaterMarkUserDef.h"
#include "WatermarkTestSupport.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Watermarks;
using namespace Qvpf::Watermarks::Testing;
using ::testing::_;

const char kList[] = "WaterMarkDefaultList";

class WaterMarkListTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    CWaterMarkPreDef::ResetInstances();
    CWaterMarkUserDef::ResetInstances();
    first_ = Install(u"QV One", model_);
    Prepare(model_, data_);
    FillTextWatermark(model_);
  }
  void TearDown() override {
    for (HANDLE p : printers_) ClosePrinter(p);
    CWaterMarkPreDef::ResetInstances();
    CWaterMarkUserDef::ResetInstances();
    Stand::MachineTest::TearDown();
  }
  HANDLE Install(const std::u16string& name, Model& model) {
    const std::string src = Machine() + "/src-" + WideToUtf8(name);
    Stand::WriteFile(src + "/driver.ini", "[Driver]\nName=QV WM " + WideToUtf8(name) +
                                              "\nDriver=qvgr.dll\nConfigFile=qvui.dll\n");
    for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src + "/" + f, f);
    Stand::PrinterInstall p;
    p.name = name;
    p.driverFolder = src;
    EXPECT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE printer = nullptr;
    std::u16string n = name;
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(reinterpret_cast<LPWSTR>(n.data()), &printer, &d));
    printers_.push_back(printer);
    model.printer = printer;
    return printer;
  }
  // Three predefined watermarks; "Watermark" with 11 options; the dialog's
  // scope holds the type, name and text.
  void Prepare(Model& m, FakeData& data) {
    for (const char* entry : {"Draft", "Confidential", "Copy"})
      for (auto& [k, v] : std::map<std::string, std::string>{{"*Name:", entry}, {"*Type:", "Text"}, {"*Text:", entry}})
        m.optionAttrs[std::string(kList) + "/" + entry + "/" + k] = {v};
    m.options[kList] = {"Draft", "Confidential", "Copy"};
    m.options["Watermark"] = {"None", "W1", "W2", "W3", "W4", "W5", "W6", "W7", "W8", "W9", "W10"};
    m.featureAttrs["Watermark/DefaultOption"] = {"None"};
    m.featureAttrs["wmType/DefaultOption"] = {"Text"};
    m.featureAttrs["wmType/*OEMDataType:"] = {"DEVMODE"};
    m.featureAttrs["wmPosition/DefaultOption"] = {"Center"};
    m.featureAttrs["wmPosition/*OEMDataType:"] = {"DEVMODE"};
    m.featureAttrs["wmPreviewInColor/DefaultOption"] = {"Off"};
    m.narrow["PDLKind"] = "PCL";
    m.narrow["PaperSize"] = "A5";
    m.narrow["Orientation"] = "Landscape";
    using S = const std::string&;
    ON_CALL(data, EnumLayout("DLG_D026_EditWatermark", _, _))
        .WillByDefault([](S, std::list<std::string>& out, bool) {
          out = {"CMB_D026_wmType", "RBN_D026_wmPosition"};
          return true;
        });
    ON_CALL(data, GetFeatures(_, _)).WillByDefault([](S e, std::vector<std::string>& out) {
      if (e == "CMB_D026_wmType") out = {"wmType"};
      if (e == "RBN_D026_wmPosition") out = {"wmPosition"};
      return !out.empty();
    });
    ON_CALL(data, ApplySetting(_, _, _)).WillByDefault([&m](S f, S o, ICstHandler*) {
      m.narrow[f] = o;
      return true;
    });
    ON_CALL(data, GetOptionDisplayName("Watermark", "None", _))
        .WillByDefault([](S, S, std::u16string& out) {
          out = u"(none)";
          return true;
        });
    ON_CALL(data, ChangeSetting(_, _, _, _)).WillByDefault([&m](S f, S o, ICstHandler*, CCstMessageCreator*) {
      m.narrow[f] = o;
      m.writes.push_back(f + "=" + o);
      return true;
    });
  }
  // A user watermark stored from the current settings.
  void StoreUser(CWaterMarkList& list, FakeData& data, Model& m, const std::u16string& name, const char* position) {
    m.wide["wmName"] = name;
    m.narrow["wmPosition"] = position;
    ASSERT_EQ(list.Save(&data, name), S_OK);
  }

  Model model_;
  FakeData data_{model_};
  HANDLE first_ = nullptr;
  std::vector<HANDLE> printers_;
};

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
  EXPECT_EQ(list.Select(&data_, u""), S_OK);
  EXPECT_EQ(model_.narrow["wmPosition"], "Center");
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
