#include "util/FormLabel.h"

#include <map>

#include "stand/sysinfo.h"
#include "stand/testing.h"

using namespace Qvpf;

namespace {

class FakeStrings : public IResourceHandler {
 public:
  std::map<UINT, std::u16string> strings;
  std::map<UINT, int> loads;
  std::u16string lastLibraries;

  HMODULE GetModule(std::u16string_view, WORD, LPCWSTR, LONG_PTR) override { return nullptr; }
  void SetResourceFolder(std::u16string_view) override {}
  bool LoadString(const IDescriptionQuery&, UINT, std::u16string&) override { return false; }
  bool LoadStringFromDlls(std::u16string_view libraries, UINT number, std::u16string& out) override {
    lastLibraries = libraries;
    ++loads[number];
    auto it = strings.find(number);
    if (it == strings.end()) return false;
    out = it->second;
    return true;
  }
};

class NoDescription : public IDescriptionQuery {
 public:
  bool GetTopLevelValue(const std::string&, std::string&) const override { return false; }
  bool GetOptionAttribute(const std::string&, const std::string&, const std::string&, std::string&) const override {
    return false;
  }
};

class FormLabelTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    res_.strings[50126] = u"%1 (%2 x %3 mm)";
    res_.strings[50127] = u"%1 (%2 x %3 in)";
    res_.strings[50128] = u"%1.%2";
  }
  FakeStrings res_;
};

TEST_F(FormLabelTest, FormatTenths) {
  EXPECT_EQ(FormatTenths(res_, u"a.dll", u",", 2100), u"210");
  EXPECT_EQ(res_.loads[50128], 0);  // whole numbers need no template
  EXPECT_EQ(FormatTenths(res_, u"a.dll", u",", 85), u"8,5");
  EXPECT_EQ(res_.lastLibraries, u"a.dll");
  EXPECT_EQ(FormatTenths(res_, u"a.dll", u"", 7), u"07");
  res_.strings[50128] = u"%1.%2.%3";  // names an insert it is not given
  EXPECT_EQ(FormatTenths(res_, u"a.dll", u",", 85), u"");
  res_.strings.erase(50128);
  EXPECT_EQ(FormatTenths(res_, u"a.dll", u",", 85), u"");
}

TEST_F(FormLabelTest, MetricLabel) {
  Stand::SetLocaleValue(LOCALE_IMEASURE, u"0");
  EXPECT_EQ(LoadMessageText(res_, u"s.dll", u"A4", u".", 210000, 297999), u"A4 (210 x 297 mm)");
}

TEST_F(FormLabelTest, InchLabel) {
  Stand::SetLocaleValue(LOCALE_IMEASURE, u"1");
  // Letter: 215900 x 279400 micrometres = 8.5 x 11 in.
  EXPECT_EQ(LoadMessageText(res_, u"s.dll", u"Letter", u",", 215900, 279400), u"Letter (8,5 x 11 in)");
  res_.strings.erase(50127);
  EXPECT_EQ(LoadMessageText(res_, u"s.dll", u"Letter", u",", 215900, 279400), u"");
}

TEST_F(FormLabelTest, WithoutStringLibraryNoLabel) {
  EXPECT_EQ(LoadMessageText(NoDescription(), u"C:\\drv\\", u"A4", u".", 210000, 297000), u"");
}

}  // namespace
