// Where the next custom form goes: the add box starts a new form instead of
// changing the selected one, the share box sends it to the print server's
// shared forms instead of the user's own. Both stores have limits, and the
// server's list may not be writable for the user.
#pragma once

#include <memory>
#include <string>

#include "DialogSpecificControls.h"
#include "SimpleControls.h"
#include "constraints/CstHandler.h"
#include "constraints/CstMessage.h"
#include "windows.h"

namespace Qvpf {

class CForm;
class IDataMgr;

// The counts and limits every rule reads, and the spooler's access level
// (1 cannot add, 2 add but not change, 3 both).
struct CustomFormFigures {
  DWORD local = 0, shared = 0, maxLocal = 0, maxShared = 0;
  LONG access = 0;
};

// The printer's forms database, or null without a data manager.
CForm* CustomFormsOfPrinter(IDataMgr* data);

// The control's display information over its own handler; false (the
// control hidden) when the description lacks its feature.
bool InitCustomFormControl(CCtrlBase& control, IDataMgr* data, const std::string& name, ICstHandler* handler,
                           CToolTip* toolTip);

// The process-wide choice the forms dialog starts sharing with.
const std::string& GetShareCustomFormDefault();
void SetShareCustomFormDefault(const std::string& value);

class CCstHandler_AddCustomForm : public CCstHandler_Override {
 public:
  CCstHandler_AddCustomForm(ICstHandler* inner, IDataMgr* data, CForm* forms)
      : CCstHandler_Override(inner), data_(data), forms_(forms) {}

  // A new form into a full store is refused ("WARNING_100") or, when only
  // the shared store is full, moved to the user's own ("WARNING_99").
  bool Evaluate(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                CWhyCstInfo& why, bool clear) override;
  bool ChangeSetting(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override;

  // False when the forms database is missing.
  virtual bool ReadFigures(CustomFormFigures& figures);

 private:
  IDataMgr* data_;
  CForm* forms_;
};

class CCstHandler_ShareCustomForm : public CCstHandler_Override {
 public:
  CCstHandler_ShareCustomForm(ICstHandler* inner, IDataMgr* data, CForm* forms)
      : CCstHandler_Override(inner), data_(data), forms_(forms) {}

  // Dimmed (8) when the server's list cannot be added to, or when a new
  // form could only go to the user's own store.
  LONG GetFeatureAction(const std::string& feature) override;
  virtual bool ReadFigures(CustomFormFigures& figures);

 private:
  IDataMgr* data_;
  CForm* forms_;
};

class CCstMessageCreator_AddCustomForm : public CCstMessageCreator {
 public:
  using CCstMessageCreator::CCstMessageCreator;
  std::unique_ptr<CCstMessage> CreateByActionType(LONG action, const std::string& messageName) override;
};

// The two boxes' handlers also read the printer's forms.
template <class Handler>
class CCheckBox_CustomFormHandler : public CHandlerOwningControl<CCheckBox, Handler> {
 public:
  using CHandlerOwningControl<CCheckBox, Handler>::CHandlerOwningControl;

 protected:
  template <class H>
  H* NewHandler(ICstHandler* inner) {
    return new H(inner, this->data_, CustomFormsOfPrinter(this->data_));
  }
  Handler* MakeHandler(ICstHandler* inner) override { return NewHandler<Handler>(inner); }
};

class CCheckBox_AddCustomForm : public CCheckBox_CustomFormHandler<CCstHandler_AddCustomForm> {
 public:
  using CCheckBox_CustomFormHandler::CCheckBox_CustomFormHandler;
  int OnCommand(CMsgInfo& message) override;
};

class CCheckBox_ShareCustomForm : public CCheckBox_CustomFormHandler<CCstHandler_ShareCustomForm> {
 public:
  using CCheckBox_CustomFormHandler::CCheckBox_CustomFormHandler;
};

class CCtrCreator;
// Catalogue row of the control creator for the custom forms dialog's
// controls.
CCtrlBase* CreateCustomFormControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                   const std::string& dialogName, void* extra);

// The form list of the custom forms dialog.
inline constexpr int kCustomFormListItem = 20484;

}  // namespace Qvpf
