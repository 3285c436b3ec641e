// The dialog, tab and page objects' common root. CDspBase holds what every
// dialog needs; CDspBasic adds a window from a dialog template, its tool
// tip and its controls, and routes each window message to the control that
// owns the message's window or item id.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CtrlBase.h"
#include "MsgInfo.h"
#include "ToolTip.h"
#include "model/IDataMgr.h"
#include "util/HostInfo.h"

namespace Qvpf {

class CCstMessage;

class CDspBase {
 public:
  CDspBase(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission);
  CDspBase(const CDspBase&) = delete;
  CDspBase& operator=(const CDspBase&) = delete;
  virtual ~CDspBase();

  virtual INT_PTR CreatePage() = 0;
  virtual void SetParentWindow(HWND window) { parent_ = window; }
  virtual const std::string& GetName() const { return name_; }
  virtual CSystemUIInfo* GetOwner() const { return owner_; }
  virtual IDataMgr* GetDataMgr() const { return data_; }
  virtual HWND GetParentWindow() const { return parent_; }
  virtual bool HasPermission() const { return permission_; }
  virtual HANDLE GetPageHandle() const { return page_; }
  virtual void SetPageHandle(HANDLE page) { page_ = page; }
  // The sheet's preparation when its first page opens; later pages of the
  // same sheet (once true) find it done.
  virtual bool PrepareSheet(bool once, HWND window);
  virtual bool IsToolTipEnabled();
  virtual void ClearPendingMessages();

  // Queued by the open checks, shown by the pre-print check.
  void QueueMessage(std::unique_ptr<CCstMessage> message);
  size_t PendingMessageCount() const { return pending_.size(); }

 protected:
  CSystemUIInfo* owner_;
  IDataMgr* data_;
  std::string name_;
  bool permission_;
  HWND parent_ = nullptr;
  HANDLE page_ = nullptr;
  std::vector<std::unique_ptr<CCstMessage>> pending_;
};

class CDspBasic : public CDspBase {
 public:
  CDspBasic(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission);
  ~CDspBasic() override;

  virtual void SetInitialFocus(const std::string& controlName) { initialFocus_ = controlName; }
  virtual HWND GetWindow() const { return window_; }
  virtual LONG GetResourceId() const { return resourceId_; }
  virtual const std::u16string& GetTitle() const { return title_; }
  virtual void* GetDialogInfo() const { return dialogInfo_; }
  virtual void SetDialogInfo(void* info) { dialogInfo_ = info; }
  virtual void AddControl(CCtrlBase* control);
  virtual bool AttachWindow(HWND window);
  virtual INT_PTR DispatchMessage(CMsgInfo& message);
  virtual INT_PTR OnUpdateAll(CMsgInfo& message);
  virtual INT_PTR UpdateHotKeyTable(CMsgInfo& message);
  virtual INT_PTR OnInitDialog(CMsgInfo& message);
  virtual INT_PTR OnNotify(CMsgInfo& message);
  virtual INT_PTR OnDrawItem(CMsgInfo& message);
  virtual INT_PTR OnCommand(CMsgInfo& message);
  virtual INT_PTR OnHScroll(CMsgInfo& message);
  virtual INT_PTR OnDateTimeChange(CMsgInfo& message);
  virtual INT_PTR OnDeltaPos(CMsgInfo& message);
  virtual bool IsDeltaPosActive();
  virtual INT_PTR OnClick(CMsgInfo& message);
  virtual INT_PTR OnDblClk(CMsgInfo& message);
  virtual INT_PTR OnItemChanged(CMsgInfo& message);
  virtual INT_PTR OnKeyDown(CMsgInfo& message);
  virtual INT_PTR OnToolTipText(CMsgInfo& message);
  virtual INT_PTR OnCtlColorStatic(CMsgInfo& message);
  virtual INT_PTR InitControls(CMsgInfo& message);
  virtual INT_PTR OnDestroy(CMsgInfo& message);
  virtual INT_PTR OnContextMenu(CMsgInfo& message);
  virtual INT_PTR OnHelp(CMsgInfo& message);
  virtual bool ValidateControls(CMsgInfo& message);
  virtual bool Validate(CMsgInfo& message);
  virtual bool CloseControls(CMsgInfo& message);
  virtual CCtrlBase* FindControl(CMsgInfo& message);
  virtual CCtrlBase* FindControlByLabel(CMsgInfo& message);
  virtual void CreateControls();

  const std::string& GetHelpTopic() const { return helpTopic_; }
  const std::vector<std::unique_ptr<CCtrlBase>>& Controls() const { return controls_; }
  CToolTip& ToolTip() { return toolTip_; }

 protected:
  // A control's handler by message kind: find the control, ask it.
  using Handler = int (CCtrlBase::*)(CMsgInfo&);
  INT_PTR Route(CMsgInfo& message, Handler handler);

  LONG resourceId_ = 0;
  HWND window_ = nullptr;
  std::string helpTopic_;
  std::u16string title_;
  CToolTip toolTip_;
  std::vector<std::unique_ptr<CCtrlBase>> controls_;
  void* dialogInfo_ = nullptr;
  std::string initialFocus_;
};

// The dialog procedure of every dialog: the object comes as WM_INITDIALOG's
// parameter.
INT_PTR CALLBACK DspDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The procedure of every property page: the object is the lParam of the
// page description WM_INITDIALOG points to.
INT_PTR CALLBACK DspPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Puts the default of "Units" into the interface variable when they differ.
void SyncUnitsDefault(CDspBase& dialog);

}  // namespace Qvpf
