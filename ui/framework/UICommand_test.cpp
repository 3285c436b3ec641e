// The opening commands' snapshot and repairs, and the default commands'
// feature lists, over a data manager answered from tables.
#include "UICommand.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DspDialogs.h"
#include "FrameworkTestSupport.h"
#include "constraints/CstResults.h"
#include "SPElement.h"
#include "SPListModel.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::Return;

// A dialog whose modal run is the test's function.
class ScriptedDialog : public CDspDlg {
 public:
  ScriptedDialog(IDataMgr* data, std::function<INT_PTR()> run)
      : CDspDlg(nullptr, data, "DLG_Scripted", true), run_(std::move(run)) {}
  // No window is shown: the command takes run_'s return value as the dialog's result, so a test
  // can change settings and then answer IDOK or IDCANCEL the way a user would.
  INT_PTR Open() override { return run_(); }

 private:
  std::function<INT_PTR()> run_;
};

// Answers the data manager's calls from plain maps. world_.values holds the settings that a
// snapshot covers; world_.changes logs each ApplySetting attempt and evaluated logs each
// EvaluateSettingChange, so a test can check both the end state and the route to it. An entry in
// solutions lists what the constraint rules add to a change, keyed as "Feature=Option".
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ON_CALL(world_.data, CreateSettingsSnapshot()).WillByDefault([this] { return world_.values; });
    // Makes the store equal to the snapshot in two steps: the first loop writes back changed or
    // missing entries, the second erases those the snapshot lacks. With Copies=1 saved and
    // Copies=3, Stapling=On current, Copies returns to 1 and Stapling disappears.
    ON_CALL(world_.data, RestoreSettingsSnapshot(_)).WillByDefault([this](const SettingsSnapshot& s) {
      for (const auto& [k, v] : s)
        if (world_.values[k] != v) world_.values[k] = v;
      for (auto it = world_.values.begin(); it != world_.values.end();)
        it = s.count(it->first) ? std::next(it) : world_.values.erase(it);
    });
    ON_CALL(world_.data, ApplySetting(_, _, _))
        .WillByDefault([this](const std::string& f, const std::string& o, ICstHandler*) {
          // Logged before the refusal check, so a refused attempt still shows in changes although
          // no value is stored.
          world_.changes.push_back(f + "=" + o);
          if (world_.refused.count(f + "=" + o)) return false;
          world_.values[f] = o;
          // Runs after the option itself is stored, so a solution can move a feature that was
          // reset earlier. These follow-up writes are not logged in changes, which holds direct
          // calls only.
          for (const auto& [feature, option] : solutions[f + "=" + o]) world_.values[feature] = option;
          return true;
        });
    // Unlike ApplySetting, this only reports the solutions through out; the store stays as it is,
    // and whoever asked has to write them.
    ON_CALL(world_.data, EvaluateSettingChange(_, _, _, _, _))
        .WillByDefault([this](const void*, DWORD, const std::string& f, const std::string& o, CFinalSolutionsInfo& out) {
          evaluated.push_back(f + "=" + o);
          for (const auto& [feature, option] : solutions[f + "=" + o]) out.AddSolution(feature, option);
          return true;
        });
    // The observer captures this fixture, so TearDown has to remove it; left in place, the next
    // trace would call into a destroyed object.
    SetTraceObserverForTest([this](const std::u16string& t) { traces.push_back(t); });
  }
  void TearDown() override { SetTraceObserverForTest(nullptr); }

  void AddFeature(const std::string& name, const std::string& fallback, const std::string& current,
                  std::map<std::string, std::vector<std::string>> more = {}) {
    Feature& f = world_.features[name];
    f.attributes = std::move(more);
    // Set after more is taken over, so fallback wins over a DefaultOption passed in more. The data
    // type below works the other way round: it is filled in only when more names none.
    f.attributes["DefaultOption"] = {fallback};
    if (!f.attributes.count("*OEMDataType:")) f.attributes["*OEMDataType:"] = {"TEMPORARY_SETTING"};
    world_.values[name] = current;
  }

  FakeWorld world_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> solutions;
  std::vector<std::string> evaluated;
  std::vector<std::u16string> traces;
};

TEST_F(CommandTest, CancellingADialogRestoresEverySettingChangedInsideIt) {
  world_.values = {{"Copies", "1"}, {"Duplex", "None"}};
  ScriptedDialog dialog(&world_.data, [this] {
    world_.values["Copies"] = "3";
    world_.values["Duplex"] = "Long";  // a constraint solution
    // The snapshot has no entry for Stapling, so a restore that only rewrote saved values would
    // leave it behind. Comparing the whole map after Execute catches that.
    world_.values["Stapling"] = "On";
    return IDCANCEL;
  });
  EXPECT_EQ(CUICmd_OpenDlg(&dialog, &world_.data).Execute(), IDCANCEL);
  EXPECT_EQ(world_.values, (std::map<std::string, std::string>{{"Copies", "1"}, {"Duplex", "None"}}));
  // The exact list also fixes the order: the command's own trace, then the snapshot's, then the
  // dialog result. The restore after a cancel adds no line.
  EXPECT_EQ(traces, (std::vector<std::u16string>{u"UICommand:CUICmd_OpenDialog::Execute entry.\n",
                                                 u"UICommand:CUICmd_SettingsBackup::Execute entry.\n",
                                                 u"UICommand:m_pDlg->Open() returned IDCANCEL.\n"}));

  traces.clear();
  ScriptedDialog accepted(&world_.data, [this] {
    world_.values["Copies"] = "5";
    return IDOK;
  });
  EXPECT_EQ(CUICmd_OpenDlg(&accepted, &world_.data).Execute(), IDOK);
  EXPECT_EQ(world_.values["Copies"], "5");
  EXPECT_EQ(traces.back(), u"UICommand:m_pDlg->Open() returned IDOK.\n");
  // Without a dialog the command answers 0, which differs from both IDOK and IDCANCEL.
  EXPECT_EQ(CUICmd_OpenDlg(nullptr, &world_.data).Execute(), 0);
}

// The user id lives in world_.wide, outside the fixture's snapshot, so the restore leaves it alone
// and its presence decides the outcome: with "ann" the job stays SecurePrint, without it the job
// becomes NormalPrint. The passcode entered in the dialog is gone in both rounds.
TEST_F(CommandTest, ACancelledSecurePrintDialogWithoutUserPrintsNormally) {
  for (bool withUser : {false, true}) {
    SCOPED_TRACE(withUser);
    world_.values = {{"JobType", "SecurePrint"}};
    world_.wide.clear();
    if (withUser) world_.wide["SecurePrintUserID"] = u"ann";
    ScriptedDialog dialog(&world_.data, [this] {
      world_.values["SecurePrintPasscode"] = "1234";
      return IDCANCEL;
    });
    // The name selects the job-type command, whose AfterRestore does the repair; the base
    // command's AfterRestore is empty and would leave SecurePrint in place.
    std::string name = "DLG_D002_SecurePrint";
    EXPECT_EQ(RunOpenDialogCommand(&dialog, &world_.data, name, nullptr), IDCANCEL);
    EXPECT_EQ(world_.values["JobType"], withUser ? "SecurePrint" : "NormalPrint");
    EXPECT_EQ(world_.values.count("SecurePrintPasscode"), 0u);
  }
}

TEST_F(CommandTest, ACancelledEmailDialogWithoutAddressTurnsTheNoticeOff) {
  // MailAttach becomes None only through this solution, so checking it shows that the notice is
  // turned off by way of the constraint rules and not by a bare write.
  solutions["MailNotify=Off"] = {{"MailNotify", "Off"}, {"MailAttach", "None"}};
  world_.values = {{"MailNotify", "On"}};
  ScriptedDialog dialog(&world_.data, [] { return IDCANCEL; });
  CUICmd_OpenDlg_EmailJobConfirmation(&dialog, &world_.data).Execute();
  EXPECT_EQ(world_.values["MailNotify"], "Off");
  EXPECT_EQ(world_.values["MailAttach"], "None");
}

TEST_F(CommandTest, ASheetOpensAtThePageTheButtonNames) {
  world_.elements["SHEET_S"] = Element{3};
  world_.elements["PAGE_A"] = Element{4};
  world_.elements["PAGE_B"] = Element{4};
  ON_CALL(world_.data, EnumLayoutSorted(_, _, _)).WillByDefault([](const std::string&, std::list<std::string>& out, bool) {
    out = {"PAGE_A", "PAGE_B"};
    return true;
  });
  // The third entry names the page to start on. PAGE_B is second in the layout order given above,
  // so the expected start page is 1, counted from 0.
  world_.features["BtnFeature"].attributes["*Action:"] = {"OpenDialog", "SHEET_S", "PAGE_B"};
  struct Sheet : CDspPropSheet {
    using CDspPropSheet::CDspPropSheet;
    INT_PTR Open() override {
      opened = StartPage();
      return IDCANCEL;
    }
    // Matches neither page index, so the check also fails if Open never runs.
    UINT opened = 99;
  } sheet(nullptr, &world_.data, "SHEET_S", true);
  sheet.CreatePages();
  world_.values = {{"X", "1"}};
  std::string feature = "BtnFeature";
  // Sets only the count: with no action of its own, the call still runs the fixture's ON_CALL
  // restore. It must stand before Execute to count the call.
  EXPECT_CALL(world_.data, RestoreSettingsSnapshot(_)).Times(1);
  EXPECT_EQ(CUICmd_OpenPropSheet(&sheet, &world_.data, feature).Execute(), IDCANCEL);
  EXPECT_EQ(sheet.opened, 1u);
  EXPECT_EQ(traces.front(), u"UICommand:CUICmd_OpenPropSheet::Execute entry.\n");
}

TEST_F(CommandTest, TheTraceFormatterAcceptsTextsShorterThan260) {
  EXPECT_TRUE(FormatTraceW(std::u16string(259, u'x').c_str()));
  EXPECT_FALSE(FormatTraceW(std::u16string(260, u'x').c_str()));
  // At 260 characters the text still reaches the observer whole and only the result turns false.
  // At 1000 it is cut to 263, the 264-character buffer less its terminator.
  EXPECT_EQ(traces.back().size(), 260u);
  EXPECT_FALSE(FormatTraceW(std::u16string(1000, u'x').c_str()));
  EXPECT_EQ(traces.back().size(), 263u);
}

// A tab whose elements bind the named features; the sheet's tab list.
void LayoutTab(FakeWorld& world, const std::string& tab, const std::map<std::string, std::vector<std::string>>& bound) {
  Element& t = world.elements[tab];
  t.type = 1;
  for (const auto& [element, features] : bound) {
    t.children.push_back(element);
    world.elements[element] = Element{9};
  }
  // Copies bound into the action, because the mock calls it long after this function has returned.
  // The tab itself is not a key of bound, so it answers false.
  ON_CALL(world.data, GetFeatures(_, _)).WillByDefault([bound](const std::string& e, std::vector<std::string>& out) {
    auto it = bound.find(e);
    if (it == bound.end()) return false;
    out = it->second;
    return true;
  });
}

TEST_F(CommandTest, TabDefaultsResetTheTabsFeaturesOfTheirSheetInAtMostTwoPasses) {
  LayoutTab(world_, "TAB_T014_WatermarkForm", {{"CMB_A", {"Alpha", "Beta"}}, {"CMB_P", {"Tray"}}});
  ON_CALL(world_.data, EnumLayoutChildren(_, _)).WillByDefault([](const std::string& s, std::list<std::string>& out) {
    if (s == "DOCPROP") out = {"TAB_T014_WatermarkForm"};
    return true;
  });
  AddFeature("Alpha", "A0", "A1");
  AddFeature("Beta", "B0", "B1");
  AddFeature("Tray", "T0", "T1", {{"*Featuretype:", {"PRINTER_PROPERTY"}}});
  AddFeature("wmName", "", "Mine", {{"*DataType:", {"STR", "64"}}});
  world_.features["wmName"].attributes["DefaultOption"] = {"Draft"};
  // The first pass's solution moves Alpha away again.
  solutions["Beta=B0"] = {{"Alpha", "A2"}};
  // A named string, because both commands below hold a reference to it while they run.
  std::string scope = "TAB_T014_WatermarkForm";
  CUICmd_Default documentDefaults(&world_.data, 1, scope);
  EXPECT_EQ(documentDefaults.Execute(), 1);
  // Pass one applies Alpha=A0 and then Beta=B0, whose solution sets Alpha to A2. Pass two finds
  // only Alpha off its default and applies A0 again; Beta is not repeated. Tray is missing because
  // a PRINTER_PROPERTY feature is not reset from the document sheet.
  EXPECT_EQ(world_.changes, (std::vector<std::string>{"Alpha=A0", "Beta=B0", "Alpha=A0"}));
  EXPECT_EQ(world_.values["Tray"], "T1");
  // No element binds wmName, yet the tab's reset reaches it. Being of type STR, it is written as
  // wide text and not through ApplySetting, which is why changes does not list it.
  EXPECT_EQ(world_.wide["wmName"], u"Draft");

  world_.changes.clear();
  CUICmd_Default deviceDefaults(&world_.data, 2, scope);
  deviceDefaults.Execute();
  // The mirror of the document run: Tray, left at T1 there, is the one changed here, and a single
  // pass is enough because no solution moves it.
  EXPECT_EQ(world_.changes, (std::vector<std::string>{"Tray=T0"}));

  // A refused default is tried once more, then left.
  world_.changes.clear();
  world_.values["Alpha"] = "A1";
  // The refusal leaves Alpha at A1, so the second pass finds it changed again. Beta already stands
  // at B0 and is not tried. Two entries and no third show the limit on passes.
  world_.refused.insert("Alpha=A0");
  documentDefaults.Execute();
  EXPECT_EQ(world_.changes, (std::vector<std::string>{"Alpha=A0", "Alpha=A0"}));
}

TEST_F(CommandTest, TheExtraRowsJoinTheirScopes) {
  world_.elements["DLG_D008_SeparatorsCovers"] = Element{2};
  world_.elements["DLG_D026_EditWatermark"] = Element{2};
  CUICmd_Default defaults(&world_.data, 1, "DLG_D008_SeparatorsCovers");
  FeatureList features;
  defaults.AddElementFeatures("DLG_D008_SeparatorsCovers", features);
  // The test binds no features to this element; the twenty names come from the command itself,
  // numbered 01 to 20 with two digits.
  ASSERT_EQ(features.size(), 20u);
  EXPECT_EQ(features.front(), "SeparatorLocation01");
  EXPECT_EQ(features.back(), "SeparatorLocation20");
  features.clear();
  defaults.AddElementFeatures("DLG_D026_EditWatermark", features);
  EXPECT_EQ(features, (FeatureList{"wmLogfont", "wmColor"}));
}

TEST_F(CommandTest, EachDescriptionListsItsOwnTabs) {
  // Two printers in one process: the second's tab scope is its own.
  for (const char* model : {"Model A", "Model B"}) {
    SCOPED_TRACE(model);
    FakeWorld world;
    world.globals["*ModelName:"] = model;
    // Index 6 is the letter after "Model ", so Model A gets TAB_First and Model B gets TAB_Second.
    // A tab list kept from the first round would not contain the second tab.
    const std::string tab = std::string("TAB_") + (model[6] == 'A' ? "First" : "Second");
    ON_CALL(world.data, EnumLayoutChildren(_, _)).WillByDefault([tab](const std::string& s, std::list<std::string>& out) {
      if (s == "DOCPROP") out = {tab};
      return true;
    });
    ON_CALL(world.data, EnumLayoutSorted(tab, _, false)).WillByDefault([](const std::string&, std::list<std::string>& out, bool) {
      out = {"CMB_Inner"};
      return true;
    });
    CUICmd_Default defaults(&world.data, 1, tab);
    std::vector<std::string> elements;
    defaults.ListScopeElements(tab, elements);
    // The scope element comes first, followed by the elements laid out inside it.
    EXPECT_EQ(elements, (std::vector<std::string>{tab, "CMB_Inner"}));
  }
}

TEST_F(CommandTest, DefaultAllLeavesWhatMustNotBeReset) {
  AddFeature("Copies", "1", "4");
  AddFeature("DecimalComma", ".", ",");
  AddFeature("IsEnableChangeHF", "False", "True");
  AddFeature("External", "E0", "E1", {{"*OEMDataType:", {"EXTERNAL"}}});
  AddFeature("Invoke", "I0", "I1", {{"*InvocationFeature:", {"True"}}});
  AddFeature("Nothing", "N0", "N1", {{"*OEMDataType:", {"NODATA"}}});
  AddFeature("HFFont", "Arial", "Courier");
  AddFeature("HFDateToPrint", "Off", "On");
  // Has NODATA just like Nothing, but also a *GPDKeywordMap: entry, and that makes the difference:
  // Mapped is reset to M0 while Nothing keeps N1.
  AddFeature("Mapped", "M0", "M1", {{"*GPDKeywordMap:", {"Mapped"}}, {"*OEMDataType:", {"NODATA"}}});
  // Copies goes from 4 to its default 1 and then to 2. Ending at 1 would mean that the opening
  // rules ran before the reset or that their solution was not written.
  solutions["DocProp=OPEN"] = {{"Copies", "2"}};
  CUICmd_DefaultAll all(&world_.data, 1, "DOCPROP");
  EXPECT_EQ(all.Execute(), 1);
  EXPECT_EQ(world_.values["Copies"], "2");  // the opening rules run over the defaults
  EXPECT_EQ(world_.values["Mapped"], "M0");
  for (const char* kept : {"DecimalComma", "IsEnableChangeHF", "External", "Invoke", "Nothing", "HFFont",
                           "HFDateToPrint"})
    EXPECT_NE(world_.values[kept], world_.features[kept].attributes["DefaultOption"][0]) << kept;
  EXPECT_EQ(evaluated, (std::vector<std::string>{"DocProp=OPEN"}));

  // Without the header and footer lock those are reset; the device sheet
  // runs no opening rules.
  evaluated.clear();
  world_.values["IsEnableChangeHF"] = "False";
  CUICmd_DefaultAll device(&world_.data, 2, "DEVPROP");
  // Marked as a printer property so that the device sheet takes it in. With IsEnableChangeHF now
  // False, HFFont is no longer kept and goes from Courier to Arial.
  world_.features["HFFont"].attributes["*Featuretype:"] = {"PRINTER_PROPERTY"};
  device.Execute();
  EXPECT_EQ(world_.values["HFFont"], "Arial");
  EXPECT_TRUE(evaluated.empty());
}

// Defaults clear the special-pages list of the printer: the emptied list's
// whole record is stored, the list in mode 6; an empty list writes nothing.
TEST_F(CommandTest, DefaultsClearTheSpecialPagesAndStoreTheWholeRecordInMode6) {
  struct Stored {
    std::string feature;
    std::vector<uint8_t> bytes;
  };
  std::vector<Stored> stored;
  // Copies the bytes at once, because the buffer belongs to the caller and need not outlive the
  // call.
  ON_CALL(world_.data, SetStoredSetting(_, _, _)).WillByDefault([&](const std::string& f, const void* d, DWORD n) {
    stored.push_back({f, std::vector<uint8_t>(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n)});
    return S_OK;
  });
  std::vector<uint8_t> record(kSPRecordBufferSize, 0);
  ON_CALL(world_.data, GetStoredSetting(_, _, _)).WillByDefault([&](const std::string& f, void* out, DWORD* n) {
    // n carries the buffer's capacity in and the record's size out, so a missing or too small
    // buffer fails before anything is copied.
    if (f != "SpecialPagesSummary" || !n || *n < record.size()) return E_FAIL;
    std::memcpy(out, record.data(), record.size());
    *n = static_cast<DWORD>(record.size());
    return S_OK;
  });
  AddFeature("SpecialPagesSummary", "", "");
  AddFeature("Copies", "1", "4");
  auto insert = [] {
    // Makes a new element on each call, since the list takes ownership of the one it is given.
    return std::make_unique<CSP_InsertElement>("Before", "A4", "White", "Plain", "Off", "Millimeter", 1, 3, 0, 0,
                                               kSPNotSelected);
  };
  // Each case on a printer of its own: the lists live as long as the process.
  struct Case {
    uintptr_t printer;
    bool listed;  // pages in the list already read
    bool stored;  // pages only in the stored record, the list not read yet
  } cases[] = {{0x7101, true, false}, {0x7102, false, true}, {0x7103, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    ON_CALL(world_.data, GetPrinterHandle()).WillByDefault(Return(reinterpret_cast<HANDLE>(c.printer)));
    // Wipes the page left by the previous case; otherwise the third printer would read the second
    // one's record and no longer be empty.
    std::fill(record.begin(), record.end(), 0);
    if (c.stored) {
      // The record is built with a separate list, so the printer's own list stays unread and the
      // command has to find the page in the stored bytes.
      CSP_ListViewDisplayInfo other;
      other.Elements().push_back(insert());
      int size = 0;
      const uint8_t* image = other.BuildRecord(size);
      ASSERT_EQ(size, static_cast<int>(kSPRecordBufferSize));
      record.assign(image, image + size);
    }
    CSP_ListViewDisplayInfo* model = GetSPDisplayInfo(&world_.data, kSPEditedSettings);
    ASSERT_NE(model, nullptr);
    if (c.listed) {
      ASSERT_TRUE(model->Load(&world_.data));
      // Added after loading the zeroed record, so this page exists in memory only.
      model->Elements().push_back(insert());
    }
    stored.clear();
    CUICmd_DefaultAll all(&world_.data, 1, "DOCPROP");
    EXPECT_EQ(all.Execute(), 1);
    EXPECT_EQ(world_.values["Copies"], "1");
    EXPECT_FALSE(model->HasElements());
    if (!c.listed && !c.stored) {
      EXPECT_TRUE(stored.empty());
      continue;
    }
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].feature, "SpecialPagesSummary");
    ASSERT_EQ(stored[0].bytes.size(), 8283u);
    EXPECT_EQ(model->GetDialogMode(), 6);
    // The emptied list's record: no pages.
    SPDisplayEntryList entries;
    EXPECT_EQ(ParseSpecialPagesSummary(entries, stored[0].bytes.data(), stored[0].bytes.size()), 0u);
  }
}

}  // namespace
}  // namespace Qvpf
