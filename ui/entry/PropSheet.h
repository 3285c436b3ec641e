// The document and device property sheets: the common property-sheet
// service's reasons, one tab per child of the sheet's layout element, and
// committing the settings on OK.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "constraints/ICstHandler.h"
#include "model/IDataMgr.h"
#include "util/HostInfo.h"
#include "windows.h"

namespace Qvpf {

class CDspBase;

inline constexpr LONG kDocumentSheet = 1;
inline constexpr LONG kDeviceSheet = 2;

class CPropSheet {
 public:
  CPropSheet(PPROPSHEETUI_INFO info, IDataMgr* data, LONG sheetKind);
  virtual ~CPropSheet();
  CPropSheet(const CPropSheet&) = delete;
  CPropSheet& operator=(const CPropSheet&) = delete;

  // The 32-bit result, also stored in info->Result.
  LONG Dispatch(PPROPSHEETUI_INFO info, LPARAM lParam);

  virtual LONG OnInit(PPROPSHEETUI_INFO info, LPARAM lParam);
  virtual LONG Apply(PPROPSHEETUI_INFO info, PSETRESULT_INFO result);
  virtual LONG Destroy();
  virtual LONG AddPages();

  CSystemUIInfo& UIInfo() { return uiInfo_; }
  size_t PageCount() const { return pages_.size(); }

 protected:
  // The owner window of what Apply makes (the sheet's active window).
  virtual HWND OwnerWindow();
  // The output-bin rules Apply runs before committing.
  virtual std::unique_ptr<ICstHandler> MakeOutputBinRules(ICstHandler* inner, IDeviceModelMgr* manager);

  CSystemUIInfo uiInfo_;
  IDataMgr* data_;
  std::vector<CDspBase*> pages_;
};

class CDocumentPropSheet : public CPropSheet {
 public:
  CDocumentPropSheet(PPROPSHEETUI_INFO info, IDataMgr* data) : CPropSheet(info, data, kDocumentSheet) {}
  ~CDocumentPropSheet() override;
  LONG OnInit(PPROPSHEETUI_INFO info, LPARAM lParam) override;
  LONG Destroy() override;

 private:
  struct BidiCounter {
    HANDLE printer;
    std::u16string subkey;
  };
  void LowerCounter();
  std::unique_ptr<BidiCounter> counter_;
};

class CDevicePropSheet : public CPropSheet {
 public:
  CDevicePropSheet(PPROPSHEETUI_INFO info, IDataMgr* data) : CPropSheet(info, data, kDeviceSheet) {}
};

}  // namespace Qvpf
