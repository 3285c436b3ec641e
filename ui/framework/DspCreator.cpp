/*
 * Turns a layout name into a window object. Each factory method knows some names that lead
 * straight to a class; for other names the layout type of the element picks a generic class, and
 * null is returned when neither fits. The remaining functions are what some of the named classes
 * do at their own moments: construction, initialisation, activation, leaving, applying and
 * destruction. They talk to the rest of the program through values in the data manager, such as
 * open flags, so the order of those writes relative to the base class call matters.
 */
#include "DspCreator.h"

#include <cstring>
#include <exception>
#include <new>

#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "PaperOutputTab.h"
#include "TreeTab.h"
#include "SPConstraintCheck.h"
#include "SPConstraintMgr.h"
#include "SPListModel.h"

namespace Qvpf {

namespace {

// Gives every dialog class a function of one signature, so that its address fits in a table row.
// The constructors take the name before the permission, the reverse of the factory's order, and
// the swap is made here.
template <class T>
CDspDlg* MakeDialog(CSystemUIInfo* owner, IDataMgr* data, bool permission, const std::string& name) {
  return new T(owner, data, name, permission);
}

// The name is compared as a whole and with case, so DLG_D010_MixedSizeSettings does not catch
// DLG_D010_MixedSizeSettings_Second; each variant needs its own row even when the class is the
// same.
struct DialogRow {
  const char* name;
  CDspDlg* (*make)(CSystemUIInfo*, IDataMgr*, bool, const std::string&);
};

// In the order the names are compared; the first equal name decides.
const DialogRow kDialogs[] = {
    {"DLG_D066_AdvancedTraySelection", &MakeDialog<CDlgAdvancedTraySelection>},
    {"DLG_D008_SeparatorsCovers", &MakeDialog<CDlgSeparatorsCovers>},
    {"DLG_D009_TransparencySeparators", &MakeDialog<CDlgTransparencySeparators>},
    {"DLG_D060_TransparencySeparators", &MakeDialog<CDlgTransparencySeparators>},
    {"DLG_D018_SaveSetting", &MakeDialog<CDlgSaveSetting>},
    {"DLG_D019_LoadSetting", &MakeDialog<CDlgLoadSetting>},
    {"DLG_D026_EditWatermark", &MakeDialog<CDlgEditWatermark>},
    {"DLG_D029_About", &MakeDialog<CDlgAbout>},
    {"DLG_D030_EnterUserDetails", &MakeDialog<CDlgEnterUserDetails>},
    {"DLG_D035_AddCovers", &MakeDialog<CDlgAddCovers>},
    {"DLG_D036_AddInserts", &MakeDialog<CDlgAddInserts>},
    {"DLG_D037_AddExceptions", &MakeDialog<CDlgAddExceptions>},
    {"DLG_D034_SpecifyPaperSize", &MakeDialog<CDlgSpecifyPaperSize>},
    {"DLG_D010_MixedSizeSettings", &MakeDialog<CDlgMixedSizeSettings>},
    {"DLG_D010_MixedSizeSettings_Second", &MakeDialog<CDlgMixedSizeSettings>},
    {"D032_InstallableOptions", &MakeDialog<CDlgSpecifyPaperSize>},
    {"DLG_D045_SpecialPages", &MakeDialog<CDlgSepcialPage>},
    {"DLG_D040_SPSpecifyPaperSize", &MakeDialog<CDlgSPSpecifyPaperSize>},
    {"DLG_D040_SPSpecifyPaperSize2nd", &MakeDialog<CDlgSPSpecifyPaperSize2nd>},
    {"DLG_D052_CustomForm", &MakeDialog<CDlgCustomForm>},
    {"DLG_D016_BookletCreation", &MakeDialog<CDlgBookletCreation>},
    {"DLG_D025_BookletFinishing", &MakeDialog<CDlgBookletCreation>},
    {"DLG_D048_EditSetting", &MakeDialog<CDlgEditSetting>},
    {"DLG_D058_SaveSetting", &MakeDialog<CDlgFavoriteSaveSetting>},
    {"DLG_D059_TrimmerSquareFold", &MakeDialog<CDlgTrimmerSquareFold>},
    {"DLG_D014_Folding", &MakeDialog<CDlgFolding>},
    {"DLG_D014_FoldingWithTrimmer", &MakeDialog<CDlgFolding>},
    {"DLG_D061_PosterBooklet", &MakeDialog<CDlgPosterBooklet>},
    {"DLG_D061_PosterBookletWithTrimmer", &MakeDialog<CDlgPosterBooklet>},
    {"DLG_D061_PosterBooklet_Creep", &MakeDialog<CDlgPosterBooklet>},
    {"DLG_D061_PosterBookletWithTrimmer_Creep", &MakeDialog<CDlgPosterBooklet>},
    {"DLG_D001_Accounting", &MakeDialog<CDlgAccounting>},
    {"DLG_D002_SecurePrint", &MakeDialog<CDlgSecurePrint>},
    {"DLG_D003_SamplePrint", &MakeDialog<CDlgSamplePrint>},
    {"DLG_D092_PrivateMailBox", &MakeDialog<CDlgPrivateMailbox>},
    {"DLG_D093_PublicMailBox", &MakeDialog<CDlgPublicMailbox>},
    {"DLG_D091_Slotguide", &MakeDialog<CDlgSlotguide>},
};

template <class T>
CDspBase* MakeTab(CSystemUIInfo* owner, IDataMgr* data, bool permission, const std::string& name) {
  return new T(owner, data, name, permission);
}
// A tree tab's items exist before its page.
template <class T>
CDspBase* MakeTreeTab(CSystemUIInfo* owner, IDataMgr* data, bool permission, const std::string& name) {
  // The pointer keeps the type T until the return because BuildPage is called on the tree class,
  // not through CDspBase.
  auto* tab = new T(owner, data, name, permission);
  tab->BuildPage();
  return tab;
}

struct TabRow {
  const char* name;
  CDspBase* (*make)(CSystemUIInfo*, IDataMgr*, bool, const std::string&);
};

// The names are all different, so the order of the rows does not affect which class is made. A
// tree tab must use MakeTreeTab, or it would come back without its items.
const TabRow kTabs[] = {
    {"TAB_T003_PaperOutput", &MakeTab<CTabPaperOutput>},
    {"TAB_T007_Advanced", &MakeTreeTab<CDspAdvanced>},
    {"TAB_T008_AdvancedConfiguration", &MakeTreeTab<CDspAdvancedConfiguration>},
    {"TAB_T010_SpecialPages", &MakeTab<CTabSepcialPage>},
    {"TAB_T006_LayoutWatermark", &MakeTab<CTabLayoutWatermark>},
    {"TAB_T013_Basic", &MakeTab<CTabBasic>},
    {"TAB_T014_WatermarkForm", &MakeTab<CTabWatermarkForm>},
    {"TAB_T012_Fax", &MakeTab<CTabFax>},
    {"TAB_T001_Configuration", &MakeTab<CTabConfiguration>},
    {"TAB_T016_TrayOutput", &MakeTab<CTabTrayOutput>},
    {"TAB_T019_General", &MakeTab<CTabGeneral>},
};

// A type outside these four selects no generic class, so such an element gets an object only if
// its name is listed.
enum : LONG { kLayoutTab = 1, kLayoutDialog = 2, kLayoutSheet = 3, kLayoutPage = 4 };

}  // namespace

// Null means that the name is not a tab or that memory ran out; the caller cannot tell which.
// Exceptions other than bad_alloc pass through.
CDspBase* CDspCreator::CreateTab(CSystemUIInfo* owner, IDataMgr* data, bool permission, const std::string& name) {
  try {
    // The names go first, so a listed tab is made whatever type the layout gives it, and the
    // layout is not asked at all.
    for (const TabRow& row : kTabs)
      if (name == row.name) return row.make(owner, data, permission, name);
    if (LayoutType(data, name) == kLayoutTab) return new CDspTab(owner, data, name, permission);
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

CDspDlg* CDspCreator::CreateDialog(CSystemUIInfo* owner, IDataMgr* data, bool permission, const std::string& name) {
  try {
    for (const DialogRow& row : kDialogs)
      if (name == row.name) return row.make(owner, data, permission, name);
    switch (LayoutType(data, name)) {
      // The braces confine the sheet variable to this case; without them the jump to the later
      // labels would cross its initialisation and not compile.
      case kLayoutSheet: {
        auto* sheet = new CDspPropSheet(owner, data, name, permission);
        sheet->CreatePages();
        return sheet;
      }
      case kLayoutDialog:
        return new CDspDlg(owner, data, name, permission);
      // Tabs (1) and pages (4) end here too: they are valid elements, but not dialogs.
      default:
        return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CDspPropPage* CDspCreator::CreatePage(CSystemUIInfo* owner, IDataMgr* data, bool permission,
                                      const std::string& name) {
  try {
    // The type is read first but counts only for the generic page; the two named pages are made
    // even when it is 0.
    const LONG type = LayoutType(data, name);
    if (name == "CTAB_C002_ProFileSettings") return new CDlgProFileSettings(owner, data, name, permission);
    if (name == "CTAB_C004_EdgeErase") return new CPropPageEdgeErase(owner, data, name, permission);
    if (type == kLayoutPage) return new CDspPropPage(owner, data, name, permission);
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

// ---- the named classes' own work ----

CDspDlgWithOpenFlag::~CDspDlgWithOpenFlag() {
  // Done in the destructor rather than on a window message, so the flag also ends as False for a
  // dialog that was never shown. The data manager must therefore outlive the dialog.
  if (data_) data_->SetValue(flag_, "False");
}

INT_PTR CDspDlgFlaggedWhileOpen::OnInitDialog(CMsgInfo& message) {
  // Set before the base class initialises the window, so anything that reads the flag during that
  // work already finds it True.
  if (data_) data_->SetValue(flag_, "True");
  return CDspDlg::OnInitDialog(message);
}

bool CDlgTransparencySeparators::IsToolTipEnabled() {
  std::string kind;
  // If the value cannot be read, or is another kind, the base class decides as for other dialogs.
  if (data_ && data_->GetValue("PDLKind", kind) == S_OK && kind == "KTW") return true;
  return CDspBase::IsToolTipEnabled();
}

CDlgEditWatermark::CDlgEditWatermark(CSystemUIInfo* owner, IDataMgr* data, const std::string& name,
                                     bool permission)
    : CDspDlg(owner, data, name, permission) {
  if (!data_) return;
  std::u16string current;
  data_->GetSettingW("wmName", current);
  // The copy is taken at construction, before the user can change wmName in the dialog.
  data_->SetSettingW("wmOldName", current);
  data_->SetValue("IsOpenWatermarkDialog", "True");
}

INT_PTR CTabFax::OnSetActive(CMsgInfo& message) {
  if (data_) data_->SetValue("IsOpenFaxTab", "True");
  return CDspTab::OnSetActive(message);
}

INT_PTR CTabFax::OnKillActive(CMsgInfo& message) {
  // The base class decides first whether the page may be left. A result other than 0 is a refusal:
  // the tab stays in front, so the flag must stay True.
  INT_PTR result = CDspTab::OnKillActive(message);
  if (result != 0) return result;
  if (data_) data_->SetValue("IsOpenFaxTab", "False");
  return 0;
}

INT_PTR CTabSepcialPage::OnSetActive(CMsgInfo& message) {
  if (data_) {
    // The constraints are updated before the edited settings are loaded, and both happen before
    // the base class activates the page. Either object may be missing, and its step is then
    // skipped.
    if (CSPConstraintMgr* constraints = CSPConstraintMgr::GetInstance()) constraints->Update(data_);
    if (CSP_ListViewDisplayInfo* model = GetSPDisplayInfo(data_, kSPEditedSettings)) model->Load(data_);
  }
  return CDspTab::OnSetActive(message);
}

INT_PTR CTabSepcialPage::OnKillActive(CMsgInfo& message) {
  if (data_) {
    // The check runs before the base class has its say, so it also runs when leaving is then
    // refused. Init hands over the data manager and has to come before Run, which takes no
    // argument.
    SPConstraintCheck check;
    check.SPConstraintCheck_Init(data_);
    check.SPConstraintCheck_Run();
  }
  return CDspTab::OnKillActive(message);
}

void CTabConfiguration::ReadChoices(std::string& admin, std::string& user) {
  // Cleared first so that both strings are empty, not stale, when there is no data manager.
  admin.clear();
  user.clear();
  if (!data_) return;
  data_->GetValue("DisplayPreviousAccountSettings_Admin", admin);
  data_->GetValue("DisplayPreviousAccountSettings_User", user);
}

INT_PTR CTabConfiguration::OnInitDialog(CMsgInfo& message) {
  // Keeps the choices as they stand on opening; OnApply compares against them.
  ReadChoices(admin_, user_);
  return CDspTab::OnInitDialog(message);
}

INT_PTR CTabConfiguration::OnApply(CMsgInfo& message) {
  std::string admin, user;
  ReadChoices(admin, user);
  // One changed choice is enough: Off/Off on opening and Off/On now resets the details, while
  // Off/Off again skips the whole block.
  if (data_ && (admin != admin_ || user != user_)) {
    std::list<std::string> elements;
    try {
      data_->EnumLayout("DLG_D030_EnterUserDetails", elements, true);
    } catch (const std::exception&) {
      // Drops a partly filled list. No feature is reset then, but the settings are still stored
      // and the new choices remembered.
      elements.clear();
    }
    for (const std::string& element : elements) {
      std::vector<std::string> features;
      try {
        if (!data_->GetFeatures(element, features)) continue;
      } catch (const std::exception&) {
        continue;
      }
      for (const std::string& feature : features) {
        std::vector<std::string> defaults;
        // A feature is reset only if its default is unambiguous; with none or several listed, its
        // value stays as it is.
        if (SUCCEEDED(data_->GetFeatureAttributeList(feature, "DefaultOption", defaults)) && defaults.size() == 1)
          data_->SetValue(feature, defaults[0]);
      }
    }
    // Stored once, after all the resets, so that the stored settings include them.
    data_->StoreSettings(owner_ ? owner_->Printer() : data_->GetPrinterHandle(), 4);
    // Moves the baseline, so a second Apply without a new change does not wipe details entered
    // since.
    admin_ = admin;
    user_ = user;
  }
  return CDspTab::OnApply(message);
}

}  // namespace Qvpf
