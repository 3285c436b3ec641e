#include "marking/SglHandler.h"

#include <cstdlib>

#include "model/IDeviceModelMgr.h"
#include "description/DxdAccess.h"
#include "pjl/PjlAttr_Identity.h"
#include "util/PrinterUtil.h"
#include "util/ResourceHandler.h"
#include "util/StringUtil.h"
#include "devdata/DeviceModelMgrDdm.h"

namespace Qvpf {

namespace {

constexpr UINT kProductStringId = 8308;

// The description as the resource lookups ask it, through the manager.
class ManagerQuery : public IDescriptionQuery {
 public:
  explicit ManagerQuery(IDeviceModelMgr* manager) : manager_(manager) {}
  bool GetTopLevelValue(const std::string& keyword, std::string& value) const override {
    return manager_ && manager_->GetGlobalAttribute(keyword, value) == S_OK;
  }
  bool GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& keyword,
                          std::string& value) const override {
    std::vector<std::string> values;
    if (!manager_ || manager_->GetOptionAttribute(feature, option, keyword, values) != S_OK || values.empty())
      return false;
    value = values.front();
    return true;
  }

 private:
  IDeviceModelMgr* manager_;
};

}  // namespace

CSglHandler::CSglHandler(HANDLE printer, IDeviceModelMgr* manager) : printer_(printer), manager_(manager) {}

CSglHandler::~CSglHandler() = default;

// No product is ever reached here: no session, no handle.
bool CSglHandler::SglSession(uint32_t) { return false; }
void CSglHandler::ReleaseProductHandle(uint32_t) {}
void CSglHandler::CreateSglAdapters() {}

bool CSglHandler::IsEnabled() {
  // The keyword is read as the working build reads it, and not followed.
  std::string value;
  if (manager_) manager_->GetGlobalAttribute("*CapSupport_ENABLE_SGL_INTERACTION:", value);
  return false;
}

// Preparation never yields data in this build, so each operation answers
// its "nothing to do" after it.
int CSglHandler::EditSettings(HWND) {
  Prepare();
  return 2;
}

int CSglHandler::Query(HWND) {
  Prepare();
  return -1;
}

bool CSglHandler::GetOutputCount(const std::vector<BYTE>&, const std::vector<BYTE>&, int&) {
  Prepare();
  return false;
}

uint32_t CSglHandler::Prepare() {
  PrinterInfoHolder holder;
  InitPrinterInfo4Query(holder, printer_);
  if (!RefreshPrinterInfo(holder) || !holder.info) return 0;
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(holder.info);
  printerName_ = info->pPrinterName ? WideToUtf8(info->pPrinterName) : std::string();

  std::string kind;
  if (!manager_ || FAILED(manager_->GetValue(std::string("PDLKind"), kind))) return 0;
  const char* language = kind == "KTW" ? "LUMBRA" : kind == "PCL" ? "PCLXL" : kind == "TZGL" ? "TZGL" : nullptr;
  if (!language) return 0;

  CDeviceDescription_PlugIn* description = manager_->GetDeviceDescription();
  CResourceHandler resources(description ? description->GetFolder() : std::u16string());
  std::u16string text;
  long number = 0;
  if (resources.LoadString(ManagerQuery(manager_), kProductStringId, text))
    number = std::strtol(WideToUtf8(text).c_str(), nullptr, 10);
  // Neither the language nor the number is kept: this build has no data.
  (void)language;
  (void)number;
  return 0;
}

}  // namespace Qvpf
