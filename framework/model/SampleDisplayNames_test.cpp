// The display names the plug-in model keeps, on every sample printer: what a
// question answers does not depend on what was asked before, equals a read
// of the description, and stays where it was handed out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "description/DxdLoader.h"
#include "model/DeviceModel_PlugIn.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "windows.h"

namespace {

using namespace Qvpf;

struct Answer {
  HRESULT hr = E_FAIL;
  DWORD type = 0;
  PBYTE value = nullptr;
  DWORD size = 0;
  std::u16string text;  // a copy, read when the answer was given
};

class SampleDisplayNamesTest : public Stand::MachineTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    Stand::PrinterInstall install;
    install.name = u"QV Names";
    install.driverFolder = (std::filesystem::path(QV_SAMPLE_PRINTER_DIR).parent_path() / GetParam()).string();
    ASSERT_EQ(Stand::InstallPrinter(install), 0u);
    std::u16string name = install.name;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    description_ = CDXDSingleton::GetInstance()->GetDescription(printer_);
    ASSERT_NE(description_, nullptr);
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    Stand::MachineTest::TearDown();
  }

  static Answer Ask(CDeviceModel_PlugIn& model, PCSTR feature, PCSTR option, PCSTR keyword) {
    Answer a;
    a.hr = model.GetOptionAttribute(feature, option, keyword, &a.type, &a.value, &a.size);
    if (a.hr == S_OK && a.value) a.text = reinterpret_cast<const WCHAR*>(a.value);
    return a;
  }

  HANDLE printer_ = nullptr;
  CDeviceDescription_PlugIn_bin* description_ = nullptr;
};

TEST_P(SampleDisplayNamesTest, OptionNamesAnswerTheSameInAnyOrderAndStayPut) {
  CDeviceModel_PlugIn forwards(description_, nullptr, printer_), backwards(description_, nullptr, printer_),
      reader(description_, nullptr, printer_);
  PCSTR* features = nullptr;
  DWORD featureCount = 0;
  ASSERT_EQ(forwards.EnumFeatures(&features, &featureCount), S_OK);
  struct Pair {
    PCSTR feature;
    std::string option;  // a copy: the caller's text, not the description's
  };
  std::vector<Pair> pairs;
  for (DWORD f = 0; f < featureCount; ++f) {
    PCSTR* options = nullptr;
    DWORD optionCount = 0;
    if (forwards.EnumOptions(features[f], &options, &optionCount) != S_OK) continue;
    for (DWORD o = 0; o < optionCount; ++o) pairs.push_back({features[f], options[o]});
  }
  ASSERT_GT(pairs.size(), 50u);

  std::vector<Answer> first(pairs.size()), reversed(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i)
    first[i] = Ask(forwards, pairs[i].feature, pairs[i].option.c_str(), "DisplayName");
  for (size_t i = pairs.size(); i-- > 0;) {
    // Other questions in between, as the sheets ask them.
    Ask(backwards, pairs[i].feature, pairs[i].option.c_str(), "*rcRegisterNameID:");
    reversed[i] = Ask(backwards, pairs[i].feature, pairs[i].option.c_str(), "DisplayName");
  }
  size_t named = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string what = std::string(pairs[i].feature) + "." + pairs[i].option;
    const Answer& a = first[i];
    EXPECT_EQ(reversed[i].hr, a.hr) << what;
    // The watermark list's options answer by their own keywords.
    if (std::string_view(pairs[i].feature) == "WaterMarkDefaultList") continue;
    ASSERT_EQ(a.hr, S_OK) << what;
    EXPECT_EQ(a.type, 6u) << what;
    EXPECT_EQ(a.size, (a.text.size() + 1) * sizeof(WCHAR)) << what;
    EXPECT_EQ(reversed[i].text, a.text) << what;
    EXPECT_EQ(reversed[i].size, a.size) << what;
    // Still the same text where it was handed out, after every other name.
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(a.value)), a.text) << what;
    // Asked again: the same place.
    const Answer again = Ask(forwards, pairs[i].feature, pairs[i].option.c_str(), "DisplayName");
    EXPECT_EQ(again.value, a.value) << what;
    EXPECT_EQ(again.size, a.size) << what;
    // The description's own name, read afresh.
    DxdNode node;
    ASSERT_EQ(description_->FindChildByValue(nullptr, &node, "*Feature:", pairs[i].feature), S_OK) << what;
    std::u16string read;
    if (reader.ReadOptionDisplayName(node, pairs[i].option.c_str(), read) == S_OK) {
      EXPECT_EQ(a.text, read) << what;
      ++named;
    } else {
      // Nameless: a number's own text, else "unknown".
      const std::u16string own(pairs[i].option.begin(), pairs[i].option.end());
      EXPECT_TRUE(a.text == own || a.text == u"unknown") << what;
    }
  }
  EXPECT_GT(named, 100u);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleDisplayNamesTest,
                         ::testing::Values("qv-sample", "qv-sample-aio", "qv-sample-basic", "qv-sample-fax",
                                           "qv-sample-jba", "qv-sample-photo", "qv-sample-ps"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
