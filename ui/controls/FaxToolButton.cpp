#include "FaxToolButton.h"

#include <new>

#include "CtrCreator.h"
#include "FaxHelper.h"

namespace Qvpf {

CButton_FaxExeTool::CButton_FaxExeTool(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                                       const std::string& scope)
    : CButton_DOT(owner, data, dialog, name, scope, 0), fax_(new (std::nothrow) CDFaxHandlerProxy(owner, data)) {}

CButton_FaxExeTool::~CButton_FaxExeTool() {
  fax_.reset();
  SetFaxCallbackDataMgr(nullptr);
}

int CButton_FaxExeTool::OnCommand(CMsgInfo& message) {
  // Callback, help, then the phone book over the data folder; any step that
  // fails ends it quietly.
  if (fax_) fax_->OpenPhonebook(dialog_);
  return CButton::OnCommand(message);
}

CCtrlBase* MakeFaxToolButton(CCtrCreator& creator, const std::string& name, HWND dialog,
                             const std::string& dialogName, void*) {
  if (name != "BTN_T012_FaxExeTool") return nullptr;
  return new CButton_FaxExeTool(creator.GetOwner(), creator.GetDataMgr(), dialog, name, dialogName);
}

}  // namespace Qvpf
