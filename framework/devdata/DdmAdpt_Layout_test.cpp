/*
 * Checks how the layout adapters translate between integer device-data items and the text options
 * behind them. Most tests load a small printer description built by Description(), set options
 * directly, and then compare what Read, Set and Values give for an item id. The fixture's manager
 * holds the option texts in `settings` and logs writes in `writes`, so a test can check both the
 * final state and the order of changes. Steps inside a test share that state, so many expectations
 * depend on the lines before them. The last test checks which ids are served for each page
 * language.
 */
#include "devdata/DdmAdpt_Layout.h"

#include <string>
#include <vector>

#include "devdata/DdmAdpt_SettingsTest.h"

namespace Qvpf::DdmTest {
namespace DdmAdpt_Layout_test {
namespace {

// What Read gives when the item cannot be read. It is not passed to the fixture, so it has to
// equal the value the fixture itself uses.
constexpr LONG kFailed = -12345;

// `narrow`: no "Converse_Vert" image order and no toner levels.
std::string Description(const std::string& pdl = "PCL", bool narrow = false) {
  // Twelve integer items, "Adjust274" to "Adjust285", each served under the id in its name.
  // AdjustObjectBits writes them by id and erases one by name.
  std::string adjustments;
  for (WORD id = 274; id <= 285; ++id) adjustments += IntegerItem("Adjust" + std::to_string(id), id);
  // "Odd" has no DdmMap number and "LONG_B" is an output size that "PaperSize" does not list. Both
  // are there for the cases where an output size gets no number from "PaperSize".
  return Pick("PDLKind", {"PCL", "PS", "KTW", "TZGL"}, "*DefaultOption: " + pdl + "\n") +
         Pick("MultipleUp", {"None", "2Up", "4Up", "6Up"}) +
         (narrow ? Pick("ImageOrder", {"Regular_Horz", "Regular_Vert", "Converse_Horz"})
                 : Pick("ImageOrder", {"Regular_Horz", "Regular_Vert", "Converse_Horz", "Converse_Vert"})) +
         Feature("PaperSize",
                 "*Option: A4\n{\n*DdmMap: 9\n}\n*Option: Letter\n{\n*DdmMap: 1\n}\n"
                 "*Option: LONG_A\n{\n*DdmMap: 311\n}\n*Option: Odd\n{\n}\n") +
         Pick("OutputPaperSize", {"SameAsPaperSize", "A4", "Odd", "Letter", "LONG_A", "LONG_B"}) +
         Pick("FitToNewPage", {"On", "Off"}) +
         (narrow ? Pick("TonerSave", {"Off", "On"}) : Pick("TonerSave", {"Off", "On", "Light", "Lighter", "Lightest"})) +
         IntegerItem("AdjustPerObject", 1314) + adjustments;
}

class LayoutTest : public DdmSettingsTest {};

// The value combines two options: without N-up it is 0 whatever the order, 2Up gives 1 or 2, and
// 4Up and 6Up give 3 to 6. An order not in the list, such as "Other", reads as 6 under 4Up.
TEST_F(LayoutTest, NupImageOrder) {
  Load(Description());
  const struct {
    const char* nup;
    const char* order;
    LONG value;
  } reads[] = {{"None", "Converse_Vert", 0},      {"2Up", "Regular_Vert", 1},    {"2Up", "Converse_Horz", 2},
               {"4Up", "Regular_Horz", 3},        {"6Up", "Regular_Vert", 4},    {"4Up", "Converse_Horz", 5},
               {"4Up", "Converse_Vert", 6},       {"4Up", "Other", 6}};
  for (const auto& r : reads) {
    Option("MultipleUp") = r.nup;
    Option("ImageOrder") = r.order;
    EXPECT_EQ(Read(264), r.value) << r.nup << " " << r.order;
  }
  const char* const writes[] = {"Regular_Horz", "Regular_Horz", "Converse_Horz", "Regular_Horz",
                                "Regular_Vert", "Converse_Horz", "Converse_Vert"};
  Option("MultipleUp") = "4Up";
  for (LONG v = 0; v <= 6; ++v) {
    // Starting each round from an unknown order proves that the write itself set the option.
    // Values 0 and 1 both give "Regular_Horz", so a leftover from the previous round would
    // otherwise go unnoticed.
    Option("ImageOrder") = "Other";
    EXPECT_EQ(Set(264, v), S_OK);
    EXPECT_EQ(Option("ImageOrder"), writes[v]) << v;
    EXPECT_EQ(Option("MultipleUp"), "4Up");
  }
  EXPECT_EQ(Set(264, 7), E_FAIL);
  EXPECT_EQ(Set(264, -1), E_FAIL);
  // The refused writes 7 and -1 leave the order the loop wrote last, for value 6.
  EXPECT_EQ(Option("ImageOrder"), "Converse_Vert");
  manager.settings.erase("ImageOrder");
  EXPECT_EQ(Read(264), kFailed);
}

TEST_F(LayoutTest, NupOnThePostScriptCoreOnlyForVista) {
  const struct {
    const char* pdl;
    const char* os;  // null: not readable
    bool served;
  } cases[] = {{"PCL", nullptr, true}, {"PS", "WindowsVista", true}, {"PS", "Windows7", false}, {"PS", nullptr, false}};
  for (const auto& c : cases) {
    // Clearing first keeps an "OSType" from the previous case out of the cases where it must be
    // unreadable.
    manager.settings.clear();
    manager.Describe(Description(c.pdl));
    if (c.os) manager.settings["OSType"] = c.os;
    CDdmAdpt_NupType nup(manager);
    std::vector<WORD> ids;
    nup.GetIDs(ids);
    EXPECT_EQ(ids, c.served ? std::vector<WORD>{264} : std::vector<WORD>{}) << c.pdl;
  }
}

// Item 262 depends on two options: for "PCL" a paper number is reported only while "FitToNewPage"
// is "On" and a specific output size is chosen; otherwise it reads 267.
TEST_F(LayoutTest, OutputPaperSize) {
  Load(Description());
  Option("OutputPaperSize") = "A4";
  Option("FitToNewPage") = "Off";
  EXPECT_EQ(Read(262), 267);
  Option("FitToNewPage") = "On";
  EXPECT_EQ(Read(262), 9);
  Option("OutputPaperSize") = "SameAsPaperSize";
  EXPECT_EQ(Read(262), 267);
  // "KTW" follows "OutputPaperSize" whatever "FitToNewPage" holds.
  Option("PDLKind") = "KTW";
  Option("FitToNewPage") = "Off";
  Option("OutputPaperSize") = "Letter";
  EXPECT_EQ(Read(262), 1);

  EXPECT_EQ(Set(262, 267), S_OK);
  EXPECT_EQ(Option("OutputPaperSize"), "SameAsPaperSize");
  EXPECT_EQ(Option("FitToNewPage"), "Off");
  Option("PDLKind") = "PCL";
  Option("FitToNewPage") = "On";
  EXPECT_EQ(Set(262, 267), S_OK);
  EXPECT_EQ(Option("FitToNewPage"), "Off");
  EXPECT_EQ(Option("OutputPaperSize"), "SameAsPaperSize");

  manager.writes.clear();
  EXPECT_EQ(Set(262, 9), S_OK);
  // The log pins the order as well as the values: fitting is switched on before the output size is
  // chosen.
  EXPECT_EQ(manager.writes, (std::vector<std::string>{"FitToNewPage=On", "OutputPaperSize=A4"}));
  manager.writes.clear();
  EXPECT_EQ(Set(262, 311), S_OK);
  EXPECT_EQ(Option("FitToNewPage"), "On");
  EXPECT_EQ(Option("OutputPaperSize"), "LONG_A");
  // 312 selects "LONG_B" although "PaperSize" has no such entry, so writing accepts a number that
  // the value list below does not offer.
  EXPECT_EQ(Set(262, 312), S_OK);
  EXPECT_EQ(Option("OutputPaperSize"), "LONG_B");
  // A number no paper carries changes nothing.
  manager.writes.clear();
  EXPECT_EQ(Set(262, 77), S_OK);
  EXPECT_TRUE(manager.writes.empty());
  // Values: 267, then the numbers of the output sizes "PaperSize" numbers.
  EXPECT_EQ(Values(262), (std::vector<LONG>{267, 9, 1, 311}));
}

// With 1314 at 1 the items 274 to 285 count per object. A change in 280 alone gives 2, and adding
// 275 and 285 fills the other two bits, giving 7.
TEST_F(LayoutTest, AdjustObjectBits) {
  Load(Description());
  ASSERT_EQ(Set(1314, 1), S_OK);
  EXPECT_EQ(Read(273), 0);
  ASSERT_EQ(Set(280, 1), S_OK);
  EXPECT_EQ(Read(273), 2);
  ASSERT_EQ(Set(275, 1), S_OK);
  ASSERT_EQ(Set(285, 3), S_OK);
  EXPECT_EQ(Read(273), 7);
  // Whole-page adjustments count only in 274, 278 and 282.
  ASSERT_EQ(Set(1314, 0), S_OK);
  EXPECT_EQ(Read(273), 0);
  ASSERT_EQ(Set(278, 2), S_OK);
  // A single whole-page adjustment applies to all object kinds, so 278 alone sets the three bits.
  EXPECT_EQ(Read(273), 7);
  EXPECT_EQ(Set(273, 0), S_OK);
  EXPECT_EQ(Read(273), 7);
  manager.settings.erase("Adjust282");
  // With 278 back at 0, no readable whole-page item is set, so the result hangs on 282, whose
  // option is gone, and the read fails.
  ASSERT_EQ(Set(278, 0), S_OK);
  EXPECT_EQ(Read(273), kFailed);
}

// Extra digits are cut toward 0, so "10.55" gives 105 and "-1.25" gives -12. 2.3 and 0.7 are not
// exact in binary but must still give 23 and 7. "3e9" exceeds a LONG in tenths and stops at its
// maximum, while "1e400", too large for a double, counts as no number.
TEST_F(LayoutTest, FontSizes) {
  Load(Description());
  const struct {
    const char* text;
    LONG tenths;
  } reads[] = {{"10.55", 105}, {"10.5", 105}, {"2.3", 23}, {"0.7", 7}, {"12", 120},
               {"-1.25", -12}, {"abc", 0},    {"", 0},     {"1e400", 0}, {"3e9", 2147483647}};
  for (const auto& r : reads) {
    Option("FontSetupNotAppFontSize") = r.text;
    EXPECT_EQ(Read(385), r.tenths) << r.text;
  }
  const struct {
    LONG tenths;
    const char* text;
  } writes[] = {{105, "10.5"}, {7, "0.7"}, {23, "2.3"}, {-15, "-1.5"}, {0, "0.0"}};
  for (const auto& w : writes) {
    EXPECT_EQ(Set(385, w.tenths), S_OK);
    EXPECT_EQ(Option("FontSetupNotAppFontSize"), w.text);
    EXPECT_EQ(Read(385), w.tenths);
  }
  manager.settings.erase("FontSetupNotAppFontSize");
  // A missing default font size is not an error: the call succeeds and leaves the caller's
  // variable as it was. Item 359 below fails instead.
  LONG value = 42;
  EXPECT_EQ(Get(385, value), S_OK);
  EXPECT_EQ(value, 42);

  // 359 is passed through as a whole number, not in tenths: "14" reads as 14.
  Option("HFFontSize") = "14";
  EXPECT_EQ(Read(359), 14);
  EXPECT_EQ(Set(359, -8), S_OK);
  EXPECT_EQ(Option("HFFontSize"), "-8");
  manager.settings.erase("HFFontSize");
  EXPECT_EQ(Read(359), kFailed);
}

// Feature set "MN" uses "BiDirectionalCommunication"; an absent or different one uses
// "GetTrayInfomation". The last check shows that a write to one option leaves the other alone.
TEST_F(LayoutTest, BidiSwitchFollowsTheFeatureSet) {
  Load(Description());
  EXPECT_EQ(Read(5199), kFailed);
  EXPECT_EQ(Set(5199, 1), S_OK);
  EXPECT_EQ(Option("GetTrayInfomation"), "On");
  Option("pfsst_FeatureSet") = "MN";
  Option("BiDirectionalCommunication") = "Off";
  EXPECT_EQ(Read(5199), 0);
  EXPECT_EQ(Set(5199, 1), S_OK);
  EXPECT_EQ(Option("BiDirectionalCommunication"), "On");
  EXPECT_EQ(Read(5199), 1);
  EXPECT_EQ(Set(5199, 2), E_FAIL);
  Option("pfsst_FeatureSet") = "XX";
  EXPECT_EQ(Set(5199, 0), S_OK);
  EXPECT_EQ(Option("GetTrayInfomation"), "Off");
  EXPECT_EQ(Option("BiDirectionalCommunication"), "On");
}

// Switching on through 1320 keeps a level already chosen; from "Off" it picks "Lighter", or plain
// "On" when the capability is "Off". An unreadable capability counts as present for 1320, but
// makes 29199 ignore the write and still return S_OK. A level outside the list, such as 9,
// switches saving off.
TEST_F(LayoutTest, TonerSave) {
  Load(Description());
  const struct {
    const char* capability;  // null: unreadable
    const char* current;
    WORD id;
    LONG value;
    const char* after;
  } cases[] = {
      {"On", "Lightest", 1320, 1, "Lightest"}, {"On", "Off", 1320, 1, "Lighter"}, {"Off", "Off", 1320, 1, "On"},
      {"On", "Light", 1320, 0, "Off"},         {nullptr, "Off", 1320, 5, "Lighter"},
      {"On", "Off", 29199, 3, "Lightest"},     {"On", "Off", 29199, 1, "Light"},  {"On", "Light", 29199, 9, "Off"},
      {"Off", "Off", 29199, 2, "Off"},         {nullptr, "On", 29199, 2, "On"},
  };
  for (const auto& c : cases) {
    if (c.capability) Option("pfsst_TonerSave") = c.capability;
    else manager.settings.erase("pfsst_TonerSave");
    Option("TonerSave") = c.current;
    EXPECT_EQ(Set(c.id, c.value), S_OK) << c.current << " " << c.id << "=" << c.value;
    EXPECT_EQ(Option("TonerSave"), c.after) << c.current << " " << c.id << "=" << c.value;
  }
  // Anything but "Off" reads as on in 1320. Plain "On" reports level 2, the same as "Lighter", and
  // an unknown keyword reports level 0.
  const struct {
    const char* toner;
    LONG v1320, v29199;
  } reads[] = {{"Off", 0, 0}, {"On", 1, 2}, {"Light", 1, 1}, {"Lighter", 1, 2}, {"Lightest", 1, 3}, {"Odd", 1, 0}};
  for (const auto& r : reads) {
    Option("TonerSave") = r.toner;
    EXPECT_EQ(Read(1320), r.v1320) << r.toner;
    EXPECT_EQ(Read(29199), r.v29199) << r.toner;
  }
  EXPECT_EQ(Values(29199), (std::vector<LONG>{0, 1, 2, 3}));
}

// The narrow description lacks "Light" and "Converse_Vert", so both values are valid for the
// adapters but have no option to select. The failure must reach the caller and the old option must
// stay.
TEST_F(LayoutTest, RefusedWritesAreReported) {
  Load(Description("PCL", true));
  Option("pfsst_TonerSave") = "On";
  Option("TonerSave") = "Off";
  EXPECT_EQ(Set(29199, 1), E_FAIL);
  EXPECT_EQ(Option("TonerSave"), "Off");
  Option("ImageOrder") = "Regular_Horz";
  EXPECT_EQ(Set(264, 6), E_FAIL);
  EXPECT_EQ(Option("ImageOrder"), "Regular_Horz");
}

TEST_F(LayoutTest, FewColorPrintFollowsTheLanguage) {
  const struct {
    const char* pdl;
    LONG value;
  } cases[] = {{"PCL", 0}, {"TZGL", 0}, {"KTW", 1}};
  for (const auto& c : cases) {
    Load(Description(c.pdl));
    EXPECT_EQ(Read(5153), c.value) << c.pdl;
    EXPECT_EQ(Read(5126), 516);
    // The write is accepted without error even though the item is read-only.
    EXPECT_EQ(Set(5153, 7), S_OK);
  }
}

TEST_F(LayoutTest, CatalogueByLanguage) {
  const struct {
    const char* pdl;
    std::vector<WORD> served, absent;
  } cases[] = {
      {"PS", {264, 287, 288, 392, 1856, 326}, {273, 334, 385, 359, 5153, 1366, 293, 29215}},
      {"KTW", {262, 273, 334, 385, 359, 5153, 1366, 293}, {29215}},
      {"PCL", {262, 273, 334, 1366, 1320, 29199, 5199, 1858, 29185, 8209, 451}, {293, 29215}},
  };
  for (const auto& c : cases) {
    TestManager m;
    // Text lookups are answered from this case's own settings map, and fail for a name it does not
    // hold. The lambda refers to `m`, so the manager and its default action belong to the same
    // loop round.
    ON_CALL(m, GetValue(An<PCSTR>(), An<PCSTR*>())).WillByDefault(Invoke([&m](PCSTR f, PCSTR* o) -> HRESULT {
      auto it = m.settings.find(f);
      if (it == m.settings.end()) return E_FAIL;
      *o = it->second.c_str();
      return S_OK;
    }));
    m.Describe(Description(c.pdl));
    // The PS case expects 264, which that language serves only under this system name, so it is
    // set before the adapters are loaded.
    m.settings["OSType"] = "WindowsVista";
    m.LoadSettings(nullptr, 2, false);
    for (WORD id : c.served) EXPECT_NE(m.FindAdapter(id), nullptr) << c.pdl << " " << id;
    for (WORD id : c.absent) EXPECT_EQ(m.FindAdapter(id), nullptr) << c.pdl << " " << id;
  }
}

}  // namespace

}  // namespace DdmAdpt_Layout_test
}  // namespace Qvpf::DdmTest
