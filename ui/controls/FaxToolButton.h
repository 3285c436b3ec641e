// The fax tab's button that starts the outside fax library's phone book.
#pragma once

#include <memory>
#include <string>

#include "Button.h"

namespace Qvpf {

class CCtrCreator;
class CDFaxHandlerProxy;

class CButton_FaxExeTool : public CButton_DOT {
 public:
  CButton_FaxExeTool(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                     const std::string& scope);
  // The library may call back after the sheet closed: its callback then
  // finds no data manager and answers failure.
  ~CButton_FaxExeTool() override;
  int OnCommand(CMsgInfo& message) override;

 private:
  std::unique_ptr<CDFaxHandlerProxy> fax_;
};

CCtrlBase* MakeFaxToolButton(CCtrCreator& creator, const std::string& name, HWND dialog,
                             const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
