// The four window classes on top of CDspBasic: the modal dialog, the page
// of the print system's sheet, the plug-in's own property sheet and its
// pages. Dialogs and sheets run in the plug-in's manifest context; the host
// sheet's pages carry it in their page description.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DspBasic.h"
#include "win/prsht.h"

namespace Qvpf {

class CSglHandler;

// Functions of the host sheet callback.
inline constexpr UINT kSheetAddPage = 1;    // CPSFUNC_ADD_PROPSHEETPAGEW
inline constexpr UINT kSheetSetResult = 9;  // CPSFUNC_SET_RESULT
inline constexpr LPARAM kSheetResultOk = 1;  // CPSUI_OK

class CDspDlg : public CDspBasic {
 public:
  using CDspBasic::CDspBasic;

  // 1 (IDOK), 2 (IDCANCEL), or the dialog call's failure value.
  virtual INT_PTR Open();
  virtual INT_PTR OnOK(CMsgInfo& message);
  virtual INT_PTR OnCancel(CMsgInfo& message);

  INT_PTR CreatePage() override { return 0; }
  INT_PTR DispatchMessage(CMsgInfo& message) override;
  INT_PTR OnInitDialog(CMsgInfo& message) override;
  INT_PTR OnCommand(CMsgInfo& message) override;
};

class CDspTab : public CDspBasic {
 public:
  using CDspBasic::CDspBasic;
  ~CDspTab() override;

  virtual INT_PTR OnUpdate(CMsgInfo& message);
  virtual INT_PTR OnSetActive(CMsgInfo& message);
  virtual INT_PTR OnApply(CMsgInfo& message);
  virtual INT_PTR OnKillActive(CMsgInfo& message);
  virtual INT_PTR OnReset(CMsgInfo&) { return 0; }
  virtual INT_PTR OnQueryCancel(CMsgInfo& message);
  virtual INT_PTR OnPrePrintCheck(CMsgInfo& message);

  INT_PTR CreatePage() override;
  INT_PTR DispatchMessage(CMsgInfo& message) override;
  INT_PTR OnInitDialog(CMsgInfo& message) override;

  HANDLE ActivationContext() const { return actCtx_; }

 protected:
  // The document-marking handler asked at apply; null makes no check.
  virtual std::unique_ptr<CSglHandler> MakeMarkingHandler();
  // The page description without activation context; false when the
  // template has no module.
  bool FillDescription(PROPSHEETPAGEW& page);

  HANDLE actCtx_ = INVALID_HANDLE_VALUE;
};

class CDspPropPage : public CDspTab {
 public:
  using CDspTab::CDspTab;

  virtual bool FillPageDesc(PROPSHEETPAGEW& page);

  INT_PTR OnUpdate(CMsgInfo& message) override;
  INT_PTR OnApply(CMsgInfo& message) override;
};

class CDspPropSheet : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  ~CDspPropSheet() override;

  virtual void SetStartPage(const std::string& pageName);
  virtual void CreatePages();

  // 1 accepted (any non-zero answer of the sheet), 2 cancelled, -1 when
  // the sheet could not be shown.
  INT_PTR Open() override;

  const std::vector<std::unique_ptr<CDspPropPage>>& Pages() const { return pages_; }
  UINT StartPage() const { return startPage_; }

 protected:
  std::vector<std::unique_ptr<CDspPropPage>> pages_;
  UINT startPage_ = 0;
};

}  // namespace Qvpf
