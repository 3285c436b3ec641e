// The dialogs, tabs and pages that have a class of their own. Here each
// class does the work of its constructor and destructor that the factory
// relies on; each gains its own operations with its dialog.
#pragma once

#include <string>

#include "DspDialogs.h"

namespace Qvpf {

// A dialog whose destructor clears the interface variable that says it is
// open, shown or not.
class CDspDlgWithOpenFlag : public CDspDlg {
 public:
  CDspDlgWithOpenFlag(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission,
                      const char* flag)
      : CDspDlg(owner, data, name, permission), flag_(flag) {}
  ~CDspDlgWithOpenFlag() override;

 protected:
  const char* flag_;
};

// Sets its flag when its window opens, so constraints and previews know the
// dialog is in front.
class CDspDlgFlaggedWhileOpen : public CDspDlgWithOpenFlag {
 public:
  using CDspDlgWithOpenFlag::CDspDlgWithOpenFlag;
  INT_PTR OnInitDialog(CMsgInfo& message) override;
};

#define QV_PLAIN_CLASS(Class, Base) \
  class Class : public Base {       \
   public:                          \
    using Base::Base;               \
  };

// Separators cannot be switched on without a list of positions.
class CDlgSeparatorsCovers : public CDspDlgWithOpenFlag {
 public:
  CDlgSeparatorsCovers(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
      : CDspDlgWithOpenFlag(owner, data, name, permission, "IsOpenSeparatorsCoversDialog") {}
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  INT_PTR OnOK(CMsgInfo& message) override;
};

// Says it is open while it is ("IsOpenMixSizeDialog"), for the constraints.
class CDlgMixedSizeSettings : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  INT_PTR OnOK(CMsgInfo& message) override;
  INT_PTR OnCancel(CMsgInfo& message) override;
};

#define QV_OPEN_FLAGGED_DIALOG(Class, Flag)                                                \
  class Class : public CDspDlgFlaggedWhileOpen {                                           \
   public:                                                                                 \
    Class(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)  \
        : CDspDlgFlaggedWhileOpen(owner, data, name, permission, Flag) {}                  \
  };
QV_OPEN_FLAGGED_DIALOG(CDlgAdvancedTraySelection, "IsOpenAdvancedTraySelection")
QV_OPEN_FLAGGED_DIALOG(CDlgBookletCreation, "IsOpenBookletCreationDialog")
QV_OPEN_FLAGGED_DIALOG(CDlgFolding, "IsOpenFoldingDialog")
#undef QV_OPEN_FLAGGED_DIALOG

// Its tips are always shown for the device kind whose separators need them.
class CDlgTransparencySeparators : public CDspDlgFlaggedWhileOpen {
 public:
  CDlgTransparencySeparators(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
      : CDspDlgFlaggedWhileOpen(owner, data, name, permission, "IsOpenTransparencySeparatorsDialog") {}
  bool IsToolTipEnabled() override;
};

// Shows its tool tips even when the user switched them off.
class CDlgPosterBooklet : public CDspDlgFlaggedWhileOpen {
 public:
  CDlgPosterBooklet(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
      : CDspDlgFlaggedWhileOpen(owner, data, name, permission, "IsOpenPosterBookletDialog") {}
  bool IsToolTipEnabled() override { return true; }
};

// OK with the trimmer on remembers the long edge of the booklet's paper.
class CDlgTrimmerSquareFold : public CDspDlgFlaggedWhileOpen {
 public:
  CDlgTrimmerSquareFold(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
      : CDspDlgFlaggedWhileOpen(owner, data, name, permission, "IsOpenTrimmerSquareFoldDialog") {}
  INT_PTR OnOK(CMsgInfo& message) override;
};

// The About box hides the older look's item in the newer look.
class CDlgAbout : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR InitControls(CMsgInfo& message) override;
};
// The envelope and postcard guide: copies the job's paper when it opens,
// writes the guided paper back on Finish; it always shows its tool tips.
class CDlgSlotguide : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  bool IsToolTipEnabled() override { return true; }
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  INT_PTR OnOK(CMsgInfo& message) override;
  INT_PTR OnCancel(CMsgInfo& message) override;
};

// The profile page drops a stored profile file that no longer passes the
// check each time it is shown.
class CDlgProFileSettings : public CDspPropPage {
 public:
  using CDspPropPage::CDspPropPage;
  INT_PTR OnSetActive(CMsgInfo& message) override;
};
// Says it is open while it is in front ("IsOpenEdgeErasePropPage"); a page
// kept by a refused value stays open.
class CPropPageEdgeErase : public CDspPropPage {
 public:
  using CDspPropPage::CDspPropPage;
  INT_PTR OnSetActive(CMsgInfo& message) override;
  INT_PTR OnKillActive(CMsgInfo& message) override;
};

// Each time they come to the front, the watermark tabs check the selected
// watermark against its stored definition; on apply the selection becomes
// the name the printed job carries (ui/wmedit).
class CTabLayoutWatermark : public CDspTab {
 public:
  using CDspTab::CDspTab;
  INT_PTR OnSetActive(CMsgInfo& message) override;
  INT_PTR OnApply(CMsgInfo& message) override;
};
class CTabWatermarkForm : public CDspTab {
 public:
  using CDspTab::CDspTab;
  INT_PTR OnSetActive(CMsgInfo& message) override;
  INT_PTR OnApply(CMsgInfo& message) override;
};
// Shows its tool tips even when the user switched them off.
class CTabTrayOutput : public CDspTab {
 public:
  using CDspTab::CDspTab;
  bool IsToolTipEnabled() override { return true; }
};

// ---- Special pages ----

class CSP_ListViewDisplayInfo;

// The three add dialogs edit ordinary settings while open; on OK the list
// model turns them into elements and the record is stored.
class CDlgAddSPPages : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;

  // Writes the change and everything the constraints make follow from it;
  // a refused change writes nothing of itself.
  virtual void SetValueChecked(const std::string& name, const std::string& value);
  virtual void SetIntValueChecked(const std::string& name, LONG value);
  virtual bool IsEditMode();
  virtual bool HasSourceElements() = 0;
  virtual void LoadFromElements() = 0;
  virtual void SetTitleById(UINT id);

 protected:
  CSP_ListViewDisplayInfo* Model() const;
  // The opening common to the three: the open rules, the flag, the values
  // from the elements or the defaults, the edit title.
  void Prepare(const char* flag, bool exceptions, UINT editTitle);
  // The record of the model as "SpecialPagesSummary".
  void StoreRecord();
  void PostUpdateToParent();
};

class CDlgAddCovers : public CDlgAddSPPages {
 public:
  using CDlgAddSPPages::CDlgAddSPPages;
  bool HasSourceElements() override;
  void LoadFromElements() override;
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  INT_PTR OnOK(CMsgInfo& message) override;
  INT_PTR OnCancel(CMsgInfo& message) override;
};

class CDlgAddInserts : public CDlgAddSPPages {
 public:
  using CDlgAddSPPages::CDlgAddSPPages;
  bool HasSourceElements() override;
  void LoadFromElements() override;
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  INT_PTR OnOK(CMsgInfo& message) override;
  INT_PTR OnCancel(CMsgInfo& message) override;
};

class CDlgAddExceptions : public CDlgAddSPPages {
 public:
  using CDlgAddSPPages::CDlgAddSPPages;
  bool HasSourceElements() override;
  void LoadFromElements() override;
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  INT_PTR OnOK(CMsgInfo& message) override;
  INT_PTR OnCancel(CMsgInfo& message) override;
};

class CForm;
// Custom paper forms: opens on the document's paper (a stored form or a
// size of its own); OK chooses the selected form or the edited size as the
// document's paper. Forms are stored by the dialog's Save button only.
class CDlgCustomForm : public CDspDlg {
 public:
  CDlgCustomForm(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission);
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  INT_PTR OnOK(CMsgInfo& message) override;
  // The values when the document's paper is not a stored form.
  virtual void InitValuesFromPaperSize();

 private:
  CForm* forms_;
};

// The custom sizes always end with the width not above the length.
class CDlgSpecifyPaperSize : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnOK(CMsgInfo& message) override;
};
class CDlgSPSpecifyPaperSize : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnOK(CMsgInfo& message) override;
};
class CDlgSPSpecifyPaperSize2nd : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnOK(CMsgInfo& message) override;
};

// The special-pages dialog reads the stored list when it opens and checks
// the special pages against the paper rules on every OK.
class CDlgSepcialPage : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  INT_PTR OnOK(CMsgInfo& message) override;
};

#undef QV_PLAIN_CLASS

// The user-details popup of the start of a job: without "show previous
// account settings" its entries start from their defaults; the way accounts
// are identified picks the entry that counts.
class CDlgEnterUserDetails : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnInitDialog(CMsgInfo& message) override;
};

// OK needs a job owner's name while its edit is enabled.
class CDlgAccounting : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnOK(CMsgInfo& message) override;
};

// The job dialogs keep the user ID they opened with.
class CDspDlgWithText : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;

  // Reads "SecurePrintUserID" (an unreadable ID counts as empty), then the
  // controls are made.
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  const std::u16string& OpeningUserId() const { return text_; }

 protected:
  std::u16string text_;
};
// OK needs a user ID on devices of kind "KTW"; Cancel of a dialog opened
// without one tells that the job type goes back to normal printing.
class CDlgSecurePrint : public CDspDlgWithText {
 public:
  CDlgSecurePrint(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission,
                  const char* jobType = "SecurePrint")
      : CDspDlgWithText(owner, data, name, permission), jobType_(jobType) {}
  INT_PTR OnOK(CMsgInfo& message) override;
  INT_PTR OnCancel(CMsgInfo& message) override;

 private:
  const char* jobType_;
};
class CDlgSamplePrint : public CDlgSecurePrint {
 public:
  CDlgSamplePrint(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
      : CDlgSecurePrint(owner, data, name, permission, "SamplePrint") {}
};
class CDlgPrivateMailbox : public CDspDlgWithText {
 public:
  using CDspDlgWithText::CDspDlgWithText;
};
class CDlgPublicMailbox : public CDspDlgWithText {
 public:
  using CDspDlgWithText::CDspDlgWithText;
};

// The favourite dialogs (their work lives with the favourites, in
// ui/favorites): each keeps its dialog information for its life.
class CDlgSaveSetting : public CDspDlg {
 public:
  CDlgSaveSetting(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission);
  ~CDlgSaveSetting() override;
  INT_PTR OnOK(CMsgInfo& message) override;
  // Frees the dialog information of a save or load dialog.
  static void DeleteDspInfo(CDspDlg& dialog);
};
class CDlgLoadSetting : public CDspDlg {
 public:
  CDlgLoadSetting(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission);
  ~CDlgLoadSetting() override;
  INT_PTR OnOK(CMsgInfo& message) override;
  // Features the customisation fixes go back to their defaults.
  virtual void ResetNotChangeFeatures();
};
// The edit dialog's information is its working copy of the favourites.
class CDlgEditSetting : public CDspDlg {
 public:
  CDlgEditSetting(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission);
  ~CDlgEditSetting() override;
  INT_PTR OnOK(CMsgInfo& message) override;
};
class CDlgFavoriteSaveSetting : public CDspDlg {
 public:
  CDlgFavoriteSaveSetting(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission);
  ~CDlgFavoriteSaveSetting() override;
  INT_PTR OnOK(CMsgInfo& message) override;
};

// Opens on the watermark named by "wmName", remembered as "wmOldName";
// the open flag stays set when the object goes.
// OK stores the settings as a user watermark under "wmName" (ui/wmedit).
class CDlgEditWatermark : public CDspDlg {
 public:
  CDlgEditWatermark(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission);
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  INT_PTR OnOK(CMsgInfo& message) override;
};

// Keeps "IsOpenFaxTab" "True" while the page is in front.
class CTabFax : public CDspTab {
 public:
  using CDspTab::CDspTab;
  INT_PTR OnSetActive(CMsgInfo& message) override;
  INT_PTR OnKillActive(CMsgInfo& message) override;
};

// The special-pages tab refreshes its constraint lists and list model each
// time it comes to the front and checks the special pages when it is left.
class CTabSepcialPage : public CDspTab {
 public:
  using CDspTab::CDspTab;
  INT_PTR OnSetActive(CMsgInfo& message) override;
  INT_PTR OnKillActive(CMsgInfo& message) override;
};

// Resets the user-details features when the "show previous account
// settings" choices changed since the page opened or last applied.
class CTabConfiguration : public CDspTab {
 public:
  using CDspTab::CDspTab;
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  INT_PTR OnApply(CMsgInfo& message) override;

 private:
  void ReadChoices(std::string& admin, std::string& user);
  std::string admin_;
  std::string user_;
};

}  // namespace Qvpf
