// The factory's tables by name and type, and the named classes' own
// construction and destruction work.
#include "DspCreator.h"
#include "TreeTab.h"
#include "PaperOutputTab.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeindex>

#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::Return;

class FactoryTest : public PageTest {};

// One expectation: an element of this name and layout type must yield exactly this class.
// type_index makes the class a value that can be stored and compared, and typeid(void) can stand
// for null because no object has that type.
struct Row {
  const char* name;
  LONG type;
  std::type_index made;  // typeid(void): null
};

// Runs the listed names and the generic types through CreateDialog, then asks for a name that was
// never registered.
TEST_F(FactoryTest, DialogsByNameThenByLayoutType) {
  // Some rows differ by little on purpose of the lookup rule: D032_InstallableOptions is found by
  // name although its type is 0, the same name with DLG_ in front is not listed and falls back to
  // CDspDlg by type 2, and the lower-case dlg_d029_about matches no name and, with type 0, gives
  // null. Types 1 and 4 give null as well, since tabs and pages are not dialogs.
  const Row rows[] = {
      {"DLG_D066_AdvancedTraySelection", 2, typeid(CDlgAdvancedTraySelection)},
      {"DLG_D008_SeparatorsCovers", 2, typeid(CDlgSeparatorsCovers)},
      {"DLG_D009_TransparencySeparators", 2, typeid(CDlgTransparencySeparators)},
      {"DLG_D060_TransparencySeparators", 2, typeid(CDlgTransparencySeparators)},
      {"DLG_D018_SaveSetting", 2, typeid(CDlgSaveSetting)},
      {"DLG_D019_LoadSetting", 2, typeid(CDlgLoadSetting)},
      {"DLG_D026_EditWatermark", 2, typeid(CDlgEditWatermark)},
      {"DLG_D029_About", 2, typeid(CDlgAbout)},
      {"DLG_D030_EnterUserDetails", 2, typeid(CDlgEnterUserDetails)},
      {"DLG_D035_AddCovers", 2, typeid(CDlgAddCovers)},
      {"DLG_D036_AddInserts", 2, typeid(CDlgAddInserts)},
      {"DLG_D037_AddExceptions", 2, typeid(CDlgAddExceptions)},
      {"DLG_D034_SpecifyPaperSize", 2, typeid(CDlgSpecifyPaperSize)},
      {"DLG_D010_MixedSizeSettings", 2, typeid(CDlgMixedSizeSettings)},
      {"DLG_D010_MixedSizeSettings_Second", 2, typeid(CDlgMixedSizeSettings)},
      {"D032_InstallableOptions", 0, typeid(CDlgSpecifyPaperSize)},
      {"DLG_D032_InstallableOptions", 2, typeid(CDspDlg)},
      {"DLG_D045_SpecialPages", 2, typeid(CDlgSepcialPage)},
      {"DLG_D040_SPSpecifyPaperSize", 2, typeid(CDlgSPSpecifyPaperSize)},
      {"DLG_D040_SPSpecifyPaperSize2nd", 2, typeid(CDlgSPSpecifyPaperSize2nd)},
      {"DLG_D052_CustomForm", 2, typeid(CDlgCustomForm)},
      {"DLG_D016_BookletCreation", 2, typeid(CDlgBookletCreation)},
      {"DLG_D025_BookletFinishing", 2, typeid(CDlgBookletCreation)},
      {"DLG_D048_EditSetting", 2, typeid(CDlgEditSetting)},
      {"DLG_D058_SaveSetting", 2, typeid(CDlgFavoriteSaveSetting)},
      {"DLG_D059_TrimmerSquareFold", 2, typeid(CDlgTrimmerSquareFold)},
      {"DLG_D014_Folding", 2, typeid(CDlgFolding)},
      {"DLG_D014_FoldingWithTrimmer", 2, typeid(CDlgFolding)},
      {"DLG_D061_PosterBooklet", 2, typeid(CDlgPosterBooklet)},
      {"DLG_D061_PosterBookletWithTrimmer", 2, typeid(CDlgPosterBooklet)},
      {"DLG_D061_PosterBooklet_Creep", 2, typeid(CDlgPosterBooklet)},
      {"DLG_D061_PosterBookletWithTrimmer_Creep", 2, typeid(CDlgPosterBooklet)},
      {"DLG_D001_Accounting", 2, typeid(CDlgAccounting)},
      {"DLG_D002_SecurePrint", 2, typeid(CDlgSecurePrint)},
      {"DLG_D003_SamplePrint", 2, typeid(CDlgSamplePrint)},
      {"DLG_D092_PrivateMailBox", 2, typeid(CDlgPrivateMailbox)},
      {"DLG_D093_PublicMailBox", 2, typeid(CDlgPublicMailbox)},
      {"DLG_D091_Slotguide", 2, typeid(CDlgSlotguide)},
      {"DLG_Other", 2, typeid(CDspDlg)},
      {"SHEET_Other", 3, typeid(CDspPropSheet)},
      {"TAB_Other", 1, typeid(void)},
      {"PAGE_Other", 4, typeid(void)},
      {"dlg_d029_about", 0, typeid(void)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The element has to be registered before the call, because a name outside the table is
    // resolved through its layout type.
    world_.elements[row.name] = Element{row.type};
    std::unique_ptr<CDspDlg> made(CDspCreator::CreateDialog(&host_, &world_.data, true, row.name));
    if (row.made == typeid(void)) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    // typeid on the dereferenced pointer gives the dynamic type, so a generic CDspDlg in place of
    // the named class fails here, which a dynamic_cast to a base would not show.
    EXPECT_EQ(std::type_index(typeid(*made)), row.made);
    // Several names share a class, CDlgFolding for one, so the object must carry the name it was
    // asked for and not one fixed by its class.
    EXPECT_EQ(made->GetName(), row.name);
  }
  // A name the layout does not know is no dialog.
  EXPECT_EQ(CDspCreator::CreateDialog(&host_, &world_.data, true, "DLG_Unknown"), nullptr);
}

TEST_F(FactoryTest, TabsAndPagesByNameThenByLayoutType) {
  // The named tabs have type 1, the type that would otherwise give a plain CDspTab, so these rows
  // prove that the name wins. DLG_Other has type 2 and is no tab.
  const Row tabs[] = {
      {"TAB_T010_SpecialPages", 1, typeid(CTabSepcialPage)},
      {"TAB_T006_LayoutWatermark", 1, typeid(CTabLayoutWatermark)},
      {"TAB_T014_WatermarkForm", 1, typeid(CTabWatermarkForm)},
      {"TAB_T012_Fax", 1, typeid(CTabFax)},
      {"TAB_T001_Configuration", 1, typeid(CTabConfiguration)},
      {"TAB_T016_TrayOutput", 1, typeid(CTabTrayOutput)},
      {"TAB_T003_PaperOutput", 1, typeid(CTabPaperOutput)},
      {"TAB_T013_Basic", 1, typeid(CTabBasic)},
      {"TAB_T019_General", 1, typeid(CTabGeneral)},
      {"TAB_T007_Advanced", 1, typeid(CDspAdvanced)},
      {"TAB_T008_AdvancedConfiguration", 1, typeid(CDspAdvancedConfiguration)},
      {"TAB_Other", 1, typeid(CDspTab)},
      {"DLG_Other", 2, typeid(void)},
  };
  for (const Row& row : tabs) {
    SCOPED_TRACE(row.name);
    world_.elements[row.name] = Element{row.type};
    std::unique_ptr<CDspBase> made(CDspCreator::CreateTab(&host_, &world_.data, true, row.name));
    if (row.made == typeid(void)) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::type_index(typeid(*made)), row.made);
  }
  // The two named pages have type 0 and are still made, since CreatePage uses the type only for
  // names it does not know. TAB_Other, of type 1, must give null here although CreateTab accepts
  // it.
  const Row pages[] = {
      {"CTAB_C002_ProFileSettings", 0, typeid(CDlgProFileSettings)},
      {"CTAB_C004_EdgeErase", 0, typeid(CPropPageEdgeErase)},
      {"PAGE_Other", 4, typeid(CDspPropPage)},
      {"TAB_Other", 1, typeid(void)},
  };
  for (const Row& row : pages) {
    SCOPED_TRACE(row.name);
    world_.elements[row.name] = Element{row.type};
    std::unique_ptr<CDspPropPage> made(CDspCreator::CreatePage(&host_, &world_.data, true, row.name));
    if (row.made == typeid(void)) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::type_index(typeid(*made)), row.made);
  }
}

// The factory must return a sheet that is ready to use, with its pages in the order in which the
// layout lists them.
TEST_F(FactoryTest, ASheetComesWithItsPagesMade) {
  world_.elements["SHEET_Other"] = Element{3};
  world_.elements["PAGE_A"] = Element{4};
  // A child of a type other than 4, placed between two pages to show that it is passed over
  // without ending the enumeration.
  world_.elements["GRP_B"] = Element{6};
  world_.elements["PAGE_C"] = Element{4};
  // The default answer applies only to this sheet name with false as the last argument; another
  // combination would not get the three children.
  ON_CALL(world_.data, EnumLayoutSorted("SHEET_Other", _, false))
      .WillByDefault([](const std::string&, std::list<std::string>& out, bool) {
        out = {"PAGE_A", "GRP_B", "PAGE_C"};
        return true;
      });
  std::unique_ptr<CDspDlg> made(CDspCreator::CreateDialog(&host_, &world_.data, true, "SHEET_Other"));
  // CreateDialog returns the base pointer, so the cast is needed to reach Pages; it also fails the
  // test if a plain dialog was made.
  auto* sheet = dynamic_cast<CDspPropSheet*>(made.get());
  ASSERT_NE(sheet, nullptr);
  // Three children are listed and two become pages: PAGE_A at index 0 and PAGE_C at index 1, with
  // no gap left for GRP_B.
  ASSERT_EQ(sheet->Pages().size(), 2u);
  EXPECT_EQ(sheet->Pages()[0]->GetName(), "PAGE_A");
  EXPECT_EQ(sheet->Pages()[1]->GetName(), "PAGE_C");
}

// Covers the clearing half of the open flags: no window message is sent, so only the destructor
// can have written False.
TEST_F(FactoryTest, TheOpenFlagsAreClearedByDestructionEvenWhenNeverShown) {
  const std::pair<const char*, const char*> rows[] = {
      {"DLG_D066_AdvancedTraySelection", "IsOpenAdvancedTraySelection"},
      {"DLG_D008_SeparatorsCovers", "IsOpenSeparatorsCoversDialog"},
      {"DLG_D060_TransparencySeparators", "IsOpenTransparencySeparatorsDialog"},
      {"DLG_D025_BookletFinishing", "IsOpenBookletCreationDialog"},
      {"DLG_D059_TrimmerSquareFold", "IsOpenTrimmerSquareFoldDialog"},
      {"DLG_D014_Folding", "IsOpenFoldingDialog"},
      {"DLG_D061_PosterBooklet_Creep", "IsOpenPosterBookletDialog"},
  };
  for (const auto& [dialog, flag] : rows) {
    SCOPED_TRACE(dialog);
    // Starts from True so that the clearing is visible; from False the check would pass without
    // any write.
    world_.values[flag] = "True";
    // Made and destroyed in one statement. The dialog is deleted through CDspDlg, and the flag's
    // destructor still has to run.
    delete CDspCreator::CreateDialog(&host_, &world_.data, true, dialog);
    EXPECT_EQ(world_.values[flag], "False");
  }
  // The loop above has left its own writes, so the record is emptied before the counter-example:
  // the About dialog has no flag and must write nothing, neither when made nor when destroyed.
  world_.writes.clear();
  delete CDspCreator::CreateDialog(&host_, &world_.data, true, "DLG_D029_About");
  EXPECT_TRUE(world_.writes.empty());
}

// A dialog with an open flag says it is open from its initialisation on, so
// that the description's constraints on the flag fire while it is in front.
TEST_F(FactoryTest, TheFlaggedDialogsSayTheyAreOpenWhenTheirWindowIsInitialised) {
  const std::pair<const char*, const char*> rows[] = {
      {"DLG_D066_AdvancedTraySelection", "IsOpenAdvancedTraySelection"},
      {"DLG_D009_TransparencySeparators", "IsOpenTransparencySeparatorsDialog"},
      {"DLG_D060_TransparencySeparators", "IsOpenTransparencySeparatorsDialog"},
      {"DLG_D025_BookletFinishing", "IsOpenBookletCreationDialog"},
      {"DLG_D014_Folding", "IsOpenFoldingDialog"},
  };
  for (const auto& [dialog, flag] : rows) {
    SCOPED_TRACE(dialog);
    // Set anew on each pass because the two transparency dialogs share one flag, and a value left
    // by the first must not decide the second.
    world_.values[flag] = "False";
    std::unique_ptr<CDspDlg> made(CDspCreator::CreateDialog(&host_, &world_.data, true, dialog));
    ASSERT_NE(made, nullptr);
    // Construction alone must not raise the flag; a dialog that is made but not yet initialised is
    // not open.
    EXPECT_EQ(world_.values[flag], "False");
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    made->OnInitDialog(init);
    EXPECT_EQ(world_.values[flag], "True");
  }
}

// With the user's tips switched off, these show theirs all the same; the
// transparency separators only on the device kind that needs them.
TEST_F(FactoryTest, SomeTabsAndDialogsShowTheirToolTipsWhateverTheUserChose) {
  // With the general setting Off the base class answer is false, so a true in the rows below can
  // only come from the class's own override.
  world_.values["pfsst_UseToolTip"] = "Off";
  // Hides the Row of the file scope inside this test. The dialog member selects the factory
  // method, and kind is the PDLKind in force for that row.
  const struct Row {
    const char* name;
    bool dialog;
    const char* kind;
    bool shown;
  } rows[] = {
      {"TAB_T013_Basic", false, "PCL", true},
      {"TAB_T019_General", false, "PCL", true},
      {"TAB_T016_TrayOutput", false, "PCL", true},
      {"DLG_D009_TransparencySeparators", true, "KTW", true},
      {"DLG_D060_TransparencySeparators", true, "KTW", true},
      {"DLG_D060_TransparencySeparators", true, "PCL", false},
      {"DLG_D066_AdvancedTraySelection", true, "KTW", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.kind);
    world_.values["PDLKind"] = row.kind;
    // The two calls return different pointer types; the conditional converts the dialog to
    // CDspBase, the type both share.
    std::unique_ptr<CDspBase> made(row.dialog ? CDspCreator::CreateDialog(&host_, &world_.data, true, row.name)
                                              : CDspCreator::CreateTab(&host_, &world_.data, true, row.name));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->IsToolTipEnabled(), row.shown);
  }
  // The other direction: with tips On and a kind other than KTW, the transparency dialog must
  // follow the base class and say true, so its override only adds cases and never suppresses tips.
  world_.values["pfsst_UseToolTip"] = "On";
  world_.values["PDLKind"] = "PCL";
  std::unique_ptr<CDspBase> plain(CDspCreator::CreateDialog(&host_, &world_.data, true, "DLG_D060_TransparencySeparators"));
  EXPECT_TRUE(plain->IsToolTipEnabled());
}

// Unlike the dialogs with an open flag, this one sets its flag in the constructor and does not
// clear it on destruction.
TEST_F(FactoryTest, TheWatermarkEditorRemembersTheNameItOpensOnAndLeavesItsFlag) {
  world_.wide["wmName"] = u"Draft";
  {
    // The inner block ends the editor's life before the last check. No initialisation message is
    // sent, so the old name and the flag must both come from the constructor.
    std::unique_ptr<CDspDlg> editor(CDspCreator::CreateDialog(&host_, &world_.data, true, "DLG_D026_EditWatermark"));
    EXPECT_EQ(world_.wide["wmOldName"], u"Draft");
    EXPECT_EQ(world_.values["IsOpenWatermarkDialog"], "True");
  }
  EXPECT_EQ(world_.values["IsOpenWatermarkDialog"], "True");
}

TEST_F(FactoryTest, TheFaxTabKeepsItsFlagWhileThePageMayNotBeLeft) {
  // Validate is replaced so that the test can choose whether the page may be left; the inherited
  // constructors spare a forwarding one.
  struct RefusingFax : public CTabFax {
    using CTabFax::CTabFax;
    bool Validate(CMsgInfo&) override { return valid; }
    bool valid = false;
  };
  RefusingFax fax(&host_, &world_.data, "TAB_T012_Fax", true);
  CMsgInfo message(WM_NOTIFY, 0, 0, page_);
  EXPECT_EQ(fax.OnSetActive(message), 1);
  EXPECT_EQ(world_.values["IsOpenFaxTab"], "True");
  // The refusal: validation fails, the base class returns 1, and the tab returns it before
  // reaching the write of False.
  EXPECT_EQ(fax.OnKillActive(message), 1);
  EXPECT_EQ(world_.values["IsOpenFaxTab"], "True");
  // The same tab now validates, so the second attempt returns 0 and only then is the flag cleared.
  fax.valid = true;
  EXPECT_EQ(fax.OnKillActive(message), 0);
  EXPECT_EQ(world_.values["IsOpenFaxTab"], "False");
}

// Applies three times: with unchanged choices, after one changed, and once more without a further
// change. Only the second may reset and store.
TEST_F(FactoryTest, TheConfigurationTabResetsTheUserDetailsOnlyWhenTheirChoiceChanged) {
  HANDLE printer = reinterpret_cast<HANDLE>(0x4711);
  ON_CALL(world_.data, GetPrinterHandle()).WillByDefault(Return(printer));
  // Stands in for the layout's feature lookup. An element it does not know leaves the list empty
  // and yields false, which OnApply treats as nothing to reset.
  ON_CALL(world_.data, GetFeatures(_, _)).WillByDefault([](const std::string& e, std::vector<std::string>& out) {
    if (e == "EDT_UserName") out = {"UserName"};
    if (e == "CHK_Remember") out = {"Remember", "NoDefault"};
    return !out.empty();
  });
  world_.elements["DLG_D030_EnterUserDetails"] = Element{2, 0, 0, "", "", {"EDT_UserName", "CHK_Remember"}};
  world_.features["UserName"].attributes["DefaultOption"] = {"Guest"};
  world_.features["Remember"].attributes["DefaultOption"] = {"Off"};
  // Two defaults leave no single value to go back to, so this feature must be missing from the
  // writes expected below.
  world_.features["NoDefault"].attributes["DefaultOption"] = {"A", "B"};
  world_.values["DisplayPreviousAccountSettings_Admin"] = "Off";
  world_.values["DisplayPreviousAccountSettings_User"] = "Off";
  CTabConfiguration tab(&host_, &world_.data, "TAB_T001_Configuration", true);
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  // Records Off/Off as the baseline. Without this call the remembered choices would be empty and
  // the first Apply would already count as a change.
  tab.OnInitDialog(init);
  CMsgInfo apply(WM_NOTIFY, 0, 0, page_);
  // Emptied after initialisation, so that only what Apply writes is judged.
  world_.writes.clear();
  EXPECT_CALL(world_.data, StoreSettings(_, _)).Times(0);
  tab.OnApply(apply);
  EXPECT_TRUE(world_.writes.empty());
  ::testing::Mock::VerifyAndClearExpectations(&world_.data);

  world_.values["UserName"] = "Ann";
  world_.values["DisplayPreviousAccountSettings_User"] = "On";
  // Verifying the mock above cleared its expectations but not its ON_CALL defaults, so the feature
  // lookup still answers. The printer is left open; only the 4 and the single call are checked.
  EXPECT_CALL(world_.data, StoreSettings(_, 4)).Times(1);
  tab.OnApply(apply);
  // The user choice went from Off to On, so the elements are walked in their order: EDT_UserName
  // puts Guest in place of Ann, CHK_Remember sets Remember to Off, and NoDefault is skipped.
  EXPECT_EQ(world_.writes, (std::vector<std::string>{"UserName=Guest", "Remember=Off"}));
  ::testing::Mock::VerifyAndClearExpectations(&world_.data);

  // The new choice is the one to compare with next.
  world_.writes.clear();
  // The second Apply made Off/On the baseline, so the same choices now compare equal and nothing
  // is stored or written.
  EXPECT_CALL(world_.data, StoreSettings(_, _)).Times(0);
  tab.OnApply(apply);
  EXPECT_TRUE(world_.writes.empty());
}

}  // namespace
}  // namespace Qvpf
