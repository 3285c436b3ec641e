/*
 * Checks the size labels against templates held in memory and a locale value set by each test that
 * depends on it. The fake string source counts its loads, which lets the tests prove both the
 * texts and how often a template is fetched. Expected values are chosen around the rounding:
 * truncated millimetres, inches to one decimal, and whole numbers that skip the decimal template.
 */
#include "util/FormLabel.h"

#include <map>

#include "stand/machine.h"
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
    // Counted before the lookup, so a request for a missing template shows up too.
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
    // The tests change or erase these entries to imitate broken libraries; SetUp restores them for
    // the next one.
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
  // An empty separator removes the dot and leaves "%1%2", so 7 tenths become "0" and "7".
  EXPECT_EQ(FormatTenths(res_, u"a.dll", u"", 7), u"07");
  res_.strings[50128] = u"%1.%2.%3";  // names an insert it is not given
  EXPECT_EQ(FormatTenths(res_, u"a.dll", u",", 85), u"");
  res_.strings.erase(50128);
  EXPECT_EQ(FormatTenths(res_, u"a.dll", u",", 85), u"");
}

TEST_F(FormLabelTest, MetricLabel) {
  Stand::SetLocaleValue(LOCALE_IMEASURE, u"0");
  // 297999 micrometres stay 297 mm: millimetres are cut off, not rounded to 298.
  EXPECT_EQ(LoadMessageText(res_, u"s.dll", u"A4", u".", 210000, 297999), u"A4 (210 x 297 mm)");
}

TEST_F(FormLabelTest, InchLabel) {
  Stand::SetLocaleValue(LOCALE_IMEASURE, u"1");
  // Letter: 215900 x 279400 micrometres = 8.5 x 11 in.
  EXPECT_EQ(LoadMessageText(res_, u"s.dll", u"Letter", u",", 215900, 279400), u"Letter (8,5 x 11 in)");
  res_.strings.erase(50127);
  EXPECT_EQ(LoadMessageText(res_, u"s.dll", u"Letter", u",", 215900, 279400), u"");
}

// A load of the forms database labels every form: the labels are those of
// LoadMessageText, and each template is read once for all of them.
TEST_F(FormLabelTest, LabelerReadsEachTemplateOnceForManyForms) {
  // A4 in inches shows the two steps of the rounding: 297000 gives 11.69 and then 11.6, not 11.7.
  // The largest DWORD checks that the metric path does not overflow.
  struct Case {
    const char16_t* measure;
    const char16_t* name;
    DWORD width, height;
    const char16_t* label;
  } cases[] = {
      {u"1", u"Letter", 215900, 279400, u"Letter (8,5 x 11 in)"},
      {u"1", u"Legal", 215900, 355600, u"Legal (8,5 x 14 in)"},
      {u"1", u"Tabloid", 279400, 431800, u"Tabloid (11 x 17 in)"},
      {u"1", u"A4", 210000, 297000, u"A4 (8,2 x 11,6 in)"},
      {u"0", u"A4", 210000, 297999, u"A4 (210 x 297 mm)"},
      {u"0", u"Big", 4294967295u, 1000, u"Big (4294967 x 1 mm)"},
  };
  for (const char16_t* measure : {u"0", u"1"}) {
    // Has to come before the labeler's first label, which reads the setting and keeps it.
    Stand::SetLocaleValue(LOCALE_IMEASURE, measure);
    res_.loads.clear();
    FormSizeLabeler labeler(res_, u"s.dll", u",");
    int made = 0;
    for (const Case& c : cases) {
      if (std::u16string_view(c.measure) != measure) continue;
      EXPECT_EQ(labeler.Make(c.name, c.width, c.height), c.label) << Stand::ToUtf8(c.name);
      EXPECT_EQ(LoadMessageText(res_, u"s.dll", c.name, u",", c.width, c.height), c.label);
      ++made;
    }
    // Guards against a pass that matched no case and so compared nothing.
    ASSERT_GT(made, 0);
    // Once for the labeler, once for each single label beside it.
    const UINT label = std::u16string_view(measure) == u"0" ? 50126 : 50127;
    EXPECT_EQ(res_.loads[label], 1 + made) << Stand::ToUtf8(measure);
  }
  // Without a template no form gets a label, and the library is not asked again.
  res_.strings.erase(50127);
  res_.loads.clear();
  Stand::SetLocaleValue(LOCALE_IMEASURE, u"1");
  FormSizeLabeler labeler(res_, u"s.dll", u",");
  EXPECT_EQ(labeler.Make(u"Letter", 215900, 279400), u"");
  EXPECT_EQ(labeler.Make(u"Legal", 215900, 355600), u"");
  // Two labels but one load: the failed attempt is remembered.
  EXPECT_EQ(res_.loads[50127], 1);
}

TEST_F(FormLabelTest, WithoutStringLibraryNoLabel) {
  // With both description lookups failing there is no library name to load a template from.
  EXPECT_EQ(LoadMessageText(NoDescription(), u"C:\\drv\\", u"A4", u".", 210000, 297000), u"");
}

}  // namespace
