// The controls of the Paper/Output tab (and of the tabs sharing them): the
// paper-size and input-bin menus, the checked menu commands, the
// load-favourite, printer-status and defaults buttons, the logo and the
// link picture, the finisher pictures and the favourites' companions.
#pragma once

#include <memory>
#include <string>

#include "BitmapCtrl.h"
#include "Button.h"
#include "ComboBoxes.h"
#include "DialogSpecificControls.h"
#include "Menus.h"
#include "SimpleControls.h"
#include "constraints/CstHandler.h"

namespace Qvpf {

class CCtrCreator;

// A device-reported address usable in a web address: an IPv4 literal, a
// bracketed IPv6 literal or a host name of letters, digits, "-" and ".".
bool IsSafeHostAddress(const std::string& address);
// An absolute "http://" or "https://" address with a host and nothing the
// shell could take for something else.
bool IsWebAddress(const std::u16string& text);

class CMenuItems_PaperSize : public CMenuItems {
 public:
  using CMenuItems::CMenuItems;
  std::u16string GetItemText(unsigned option) override;
  bool HasSeparatorAfter(unsigned option) override;
  unsigned CommandToIndex(WORD id) override;
  bool OnMenuCommand(WORD id) override;

  WORD GetSeparatorId() const { return separator_; }

 private:
  bool ReadFormType(unsigned option, LONG& type);
  WORD separator_ = 0;
};

class CMenuItems_InputBin : public CMenuItems {
 public:
  using CMenuItems::CMenuItems;
  std::u16string GetItemText(unsigned option) override;
};

class CMenuAction_TransparencySeparators : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  UINT GetItemState() override;
};
class CMenuAction_MixedSizeSettings : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  UINT GetItemState() override;
};
class CMenuAction_SeparatorsCovers : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  UINT GetItemState() override;
};

// Shows the load button disabled while the printer has no favourite.
class CCstHandler_OpenLoadSetting : public CCstHandler_Override {
 public:
  CCstHandler_OpenLoadSetting(ICstHandler* inner, IDataMgr* data) : CCstHandler_Override(inner), data_(data) {}
  LONG GetFeatureAction(const std::string& feature) override;

 private:
  IDataMgr* data_;
};

class CButton_OpenLoadSetting : public CHandlerOwningControl<CButton, CCstHandler_OpenLoadSetting> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
  bool Init(CToolTip* toolTip) override;
};

class CButton_PrinterStatus : public CButton {
 public:
  using CButton::CButton;
  static CButton_PrinterStatus* Create(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                                       const std::string& scope);
  int OnCommand(CMsgInfo& message) override;
  // The local status monitor, or the device's web page.
  void OpenDeviceWebPage();
};

class CActionBitmap_Corporation : public CActionBitmap {
 public:
  using CActionBitmap::CActionBitmap;
  int OnInit(CMsgInfo& message) override;
  int OnClick(CMsgInfo& message) override;
};

class CActionBitmap_BidiLink : public CActionBitmap {
 public:
  using CActionBitmap::CActionBitmap;
  ~CActionBitmap_BidiLink() override;
  bool Init(CToolTip* toolTip) override;
  int Update(CMsgInfo& message) override;
  LRESULT WindowProc(CMsgInfo& message) override;
  int OnClick(CMsgInfo& message) override;

  LONG GetLinkState() const { return linkState_; }
  bool IsWatching() const { return watcher_ != nullptr; }

  static constexpr UINT_PTR kTimerId = 1;
  static constexpr UINT kTimerPeriod = 5000;

 private:
  struct Watcher {
    HANDLE printer;
    std::u16string subkey;
  };
  std::unique_ptr<Watcher> watcher_;
  LONG linkState_ = 0;
};

// Starts the bidirectional program; the update switch when asked.
void RunBidiProgram(IDataMgr* data, bool update);

class CBitmapCtrl_FinisherSummaryA : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  bool HasChanged(bool, bool) override { return true; }
  LONG GetBitmapId() override;

 protected:
  bool mixed_ = false;
};

class CBitmapCtrl_FinisherSummaryB : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  bool HasChanged(bool, bool) override { return true; }
  LONG GetBitmapId() override;

 protected:
  bool mixed_ = false;
};

bool IsMixedSizeSecondPattern(IDataMgr* data);

class CBitmapCtrl_OutputColor : public CSelectOptionBitmap {
 public:
  using CSelectOptionBitmap::CSelectOptionBitmap;
};

// The favourites' companions share one initialisation: hidden (false) when
// the plug-in lacks their feature.
bool PrepareFavoriteCompanion(CCtrlBase& control);

class CBitmapCtrl_Favorites : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  bool Init(CToolTip* toolTip) override;
};
class CStaticText_Favorites : public CStaticTextTitle {
 public:
  using CStaticTextTitle::CStaticTextTitle;
  bool Init(CToolTip* toolTip) override;
};
class CButton_OpenSaveSetting : public CButton {
 public:
  using CButton::CButton;
  bool Init(CToolTip* toolTip) override;
};
class CButton_OpenEditSetting : public CButton {
 public:
  using CButton::CButton;
  bool Init(CToolTip* toolTip) override;
};

class CButton_DefaultPaperOutput : public CButton {
 public:
  using CButton::CButton;
  int OnDefault() override;
};

class CComboBox_OutputMethod : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
};
class CComboBox_OutputColor : public CComboBox_OutputMethod {
 public:
  using CComboBox_OutputMethod::CComboBox_OutputMethod;
};

CCtrlBase* CreatePaperOutputControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                    const std::string& dialogName, void* dialogInfo);
CMenuEntry* CreatePaperOutputMenuEntry(CSystemUIInfo* owner, IDataMgr* data, HWND parent, const std::string& name,
                                       WORD firstCommand);

}  // namespace Qvpf
