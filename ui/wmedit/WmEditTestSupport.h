// What the watermark-editing tests share: an installed printer whose user
// key holds the user watermarks, and settings held in maps behind the data
// manager and the device-model manager, with three predefined watermarks.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "WaterMarkList.h"
#include "WaterMarkPreDef.h"
#include "WaterMarkUserDef.h"
#include "WatermarkTestSupport.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "util/StringUtil.h"

namespace Qvpf::WmTesting {

using namespace Qvpf::Watermarks;
using namespace Qvpf::Watermarks::Testing;
using ::testing::_;

inline const char kList[] = "WaterMarkDefaultList";

// Tests read and write settings through data_, while model_ is the storage behind it and can be
// inspected or changed directly. The predefined and user watermark instances are static state, so
// they are reset both before and after each test to keep one test's lists out of the next.
class WatermarkEditTest : public Stand::MachineTest {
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
  // Writes a minimal driver folder, installs it and opens the printer with full access. The handle
  // goes into the model and into printers_, which TearDown closes, so callers must not close it.
  // Checks are EXPECT because ASSERT cannot be used in a function that returns a value. Another
  // name and Model give a test a second printer.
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
    // OpenPrinterW takes a non-const string, hence the local copy.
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
    // Other elements leave the output as it came, so the false result for them relies on the
    // caller passing an empty vector.
    ON_CALL(data, GetFeatures(_, _)).WillByDefault([](S e, std::vector<std::string>& out) {
      if (e == "CMB_D026_wmType") out = {"wmType"};
      if (e == "RBN_D026_wmPosition") out = {"wmPosition"};
      return !out.empty();
    });
    // The model is captured by reference here and below, so it must outlive the mock.
    ON_CALL(data, ApplySetting(_, _, _)).WillByDefault([&m](S f, S o, ICstHandler*) {
      m.narrow[f] = o;
      return true;
    });
    ON_CALL(data, GetOptionDisplayName("Watermark", "None", _))
        .WillByDefault([](S, S, std::u16string& out) {
          out = u"(none)";
          return true;
        });
    // Unlike ApplySetting, this also logs the change, for example "wmType=Text", so a test can
    // check which writes took this route and in what order.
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

  // Declared before data_, which is built on it and must be destroyed first.
  Model model_;
  FakeData data_{model_};
  HANDLE first_ = nullptr;
  std::vector<HANDLE> printers_;
};

}  // namespace Qvpf::WmTesting
