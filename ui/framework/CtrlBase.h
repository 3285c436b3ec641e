// The base of every control object of the dialogs: one layout element bound
// to a dialog item (and its label item) and to one feature through its
// display information. It shows the display state, label, tool tip and hot
// key, answers help, and runs the refresh cycle of the update request.
#pragma once

#include <memory>
#include <string>

#include "DspInfo.h"
#include "MsgInfo.h"
#include "model/IDataMgr.h"
#include "util/HostInfo.h"

namespace Qvpf {

class CToolTip;

// Change flags of RefreshInfo.
enum : int {
  kChangedFeature = 1,
  kChangedState = 2,
  kChangedOptions = 4,
};

// Label-suffix strings: after the label of a control with a separate label,
// and of a button that opens a dialog or menu.
constexpr int kSuffixLabel = 3;
constexpr int kSuffixOpens = 4;

class CCtrlBase {
 public:
  CCtrlBase(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId);
  CCtrlBase(const CCtrlBase&) = delete;
  CCtrlBase& operator=(const CCtrlBase&) = delete;
  virtual ~CCtrlBase();

  virtual bool Init(CToolTip* toolTip);
  virtual void SetState(int state, HWND window);
  virtual void ApplyState();
  virtual void UpdateState(HWND window);
  virtual bool IsMyItemId(int id);
  virtual bool IsMyWindow(HWND window);
  virtual bool IsMyLabelWindow(HWND window);
  virtual bool Validate(CMsgInfo& message);
  virtual bool Revalidate(CMsgInfo& message);
  // Asked before a dialog hot key acts from inside the control.
  virtual bool AllowHotKey(CMsgInfo& message);
  virtual int OnClose(CMsgInfo& message);
  virtual int OnInit(CMsgInfo& message);
  virtual int Update(CMsgInfo& message);
  virtual int OnCommand(CMsgInfo& message);
  virtual int OnHScroll(CMsgInfo& message);
  virtual int OnToolTipText(CMsgInfo& message);
  virtual int OnDateTimeChange(CMsgInfo& message);
  virtual int OnDeltaPos(CMsgInfo& message);
  virtual int OnDrawItem(CMsgInfo& message);
  // The brush for the item's background (a handle: pointer-wide).
  virtual INT_PTR OnCtlColorStatic(CMsgInfo& message);
  virtual int OnClick(CMsgInfo& message);
  virtual int OnDblClk(CMsgInfo& message);
  virtual int OnItemChanged(CMsgInfo& message);
  virtual int OnKeyDown(CMsgInfo& message);
  virtual int OnContextMenu(CMsgInfo& message);
  virtual int OnHelp(CMsgInfo& message);
  virtual bool IsToolTipEnabled();
  virtual std::string GetHotKeyText();
  virtual int RefreshInfo();
  virtual void OnInfoChanged(int flags, bool valueChanged);
  virtual void OnStateChanged(int flags, bool valueChanged);
  virtual void Redraw(int flags, bool valueChanged);
  virtual bool RebindFeature();
  virtual bool IsTextFitting(HWND window);
  virtual bool HasDspInfo() const { return info_ != nullptr; }
  virtual void ShowLabel();
  virtual bool GetAction(std::string& action);
  virtual bool IsOpenAction();
  virtual CSystemUIInfo* GetOwner() const { return owner_; }
  virtual IDataMgr* GetDataMgr() const { return data_; }
  virtual const std::string& GetName() const { return name_; }
  virtual CDspInfo* GetDspInfo() const { return info_; }
  virtual void SetDspInfo(CDspInfo* info);
  virtual HWND GetDialogWindow() const { return dialog_; }
  virtual HWND GetWindow() const { return window_; }
  virtual HWND GetLabelWindow() const { return labelWindow_; }
  virtual int GetItemId() const { return itemId_; }
  virtual int GetLabelItemId() const { return labelItemId_; }
  virtual std::string GetFeatureName() const;
  virtual int GetInfoState() const;
  virtual std::u16string GetDisplayName() const;
  virtual void SetLabelSuffixId(int id) { suffixId_ = id; }
  virtual int GetLabelSuffixId() const { return suffixId_; }
  virtual void SetLabelTextCache(const std::u16string& text) { labelCache_ = text; }
  virtual const std::u16string& GetLabelTextCache() const { return labelCache_; }
  virtual std::u16string GetLabelText();
  virtual bool IsAvailable();
  virtual std::u16string MakeDisplayText(const std::u16string& displayName);
  virtual void MoveByDialogUnits(int x, int y, HWND window);
  // The message is the one being handled (a radio group answers by button).
  virtual std::string GetHelpTopic(CMsgInfo* message = nullptr);
  virtual int RunOptionAction(unsigned optionIndex);
  virtual int OpenDialog(const std::string& dialogName);
  virtual void SetLabelBold();
  virtual bool IsLabelBold();
  virtual int AdjustStateForDataType(int state);
  virtual int GetState();

  // Option keyword + "_CustomName" read as an interface variable; false when
  // unreadable or empty.
  static bool GetCustomOptionName(IDataMgr* data, const std::string& option, std::u16string& name);

  // Process-wide, for tests: live controls and the shared bold label font.
  static LONG LiveControls();
  static HFONT SharedBoldFont();

 protected:
  CSystemUIInfo* owner_;
  IDataMgr* data_;
  HWND dialog_;
  HWND labelWindow_ = nullptr;
  int labelItemId_ = 0;
  HWND window_ = nullptr;
  int itemId_ = 0;
  std::string name_;
  CDspInfo* info_ = nullptr;
  std::u16string labelCache_;
  int suffixId_;
};

}  // namespace Qvpf
