// The working document-marking handler of the 32-bit user interface. Every
// operation makes a product handle and releases it before it returns.
#include "marking/SglHandler.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "description/DxdAccess.h"
#include "devdata/DdmItemNumbers.h"
#include "devdata/DeviceModelMgrDdm.h"
#include "loader/SglDllLoader.h"
#include "marking/SglAdapters.h"
#include "pjl/PjlAttr_Identity.h"
#include "model/IDeviceModelMgr.h"
#include "storage/SglInfo.h"
#include "util/PrinterUtil.h"
#include "util/ResourceHandler.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// The string resource whose leading digits Prepare passes to CreateHandle as the product number.
constexpr UINT kProductStringId = 8308;
// EditSettings returns this when a step before the dialog fails. The tests use the same 2 for a
// cancelled dialog, so a caller cannot tell the two apart.
constexpr int kNothingShown = 2;
// What a product may ask for at most: as many records as the render side
// takes, a settings block far beyond any real one.
constexpr int kMaxRecords = 0xFFFF;
// Both bounds are inclusive: a block of exactly 1,048,576 bytes is still allocated and shown.
constexpr int kMaxSettingsSize = 0x100000;

// Lets the resource handler look up description values through the model manager. The manager is
// borrowed, and a null one answers every lookup with false.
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
    // An attribute may have several values; the first one counts.
    value = values.front();
    return true;
  }

 private:
  IDeviceModelMgr* manager_;
};

// Optional sign and leading digits; 0 when there are none.
uint16_t ProductNumber(const std::u16string& text) {
  // The cast keeps the low 16 bits, so a text of "65537" would give 1.
  return static_cast<uint16_t>(std::strtol(WideToUtf8(text).c_str(), nullptr, 10));
}

void ReportUnreadable(WORD item) {
  char16_t line[261] = {};
  // The format is wide but the message is a narrow literal, hence %S. Item 0x0106 prints as
  // "0106".
  swprintf_s(line, 261, u"%S%04x\n", "Fail to access Driver Devmode from SGL. a_wFuncID = ", unsigned(item));
  OutputDebugStringW(line);
}

// An empty vector may still have a non-null data pointer, so emptiness is turned into null
// explicitly. The pointer lasts only as long as the vector is alive and unchanged.
const BYTE* OrNull(const std::vector<BYTE>& bytes) { return bytes.empty() ? nullptr : bytes.data(); }

}  // namespace

// The records go to the product as a raw array, and SglSession writes 12 into the first field of
// each, so the structure must keep exactly this size.
static_assert(sizeof(Sigilane::SglIdRecord) == 12, "SglIdRecord layout");

CSglHandler::CSglHandler(HANDLE printer, IDeviceModelMgr* manager) : printer_(printer), manager_(manager) {}

CSglHandler::~CSglHandler() = default;

bool CSglHandler::IsEnabled() {
  std::string capability;
  if (!manager_ || manager_->GetGlobalAttribute("*CapSupport_ENABLE_SGL_INTERACTION:", capability) != S_OK ||
      capability != "True")
    return false;
  if (!SglDllLoader::IsProductInstalled()) return false;
  // Kept in the member because Prepare passes it to CreateHandle; IsEnabled therefore has to run
  // before Prepare on the same handler.
  driverName_ = WideToAnsi(GetDriverName(printer_));
  return SglDllLoader::IsPrinterListed(driverName_.c_str());
}

// Returns 0 when any step fails, before a handle exists. A non-zero handle belongs to the caller,
// who must pass it to ReleaseProductHandle.
uint32_t CSglHandler::Prepare() {
  PrinterInfoHolder holder;
  InitPrinterInfo4Query(holder, printer_);
  if (!RefreshPrinterInfo(holder) || !holder.info) return 0;
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(holder.info);
  printerName_ = info->pPrinterName ? WideToAnsi(info->pPrinterName) : std::string();

  std::string kind;
  if (!manager_ || FAILED(manager_->GetValue(std::string("PDLKind"), kind))) return 0;
  // A kind outside these three, such as "PS", has no product language and ends without a call to
  // CreateHandle.
  const char* pdl = kind == "KTW" ? "LUMBRA" : kind == "PCL" ? "PCLXL" : kind == "TZGL" ? "TZGL" : nullptr;
  if (!pdl) return 0;

  CDeviceDescription_PlugIn* description = manager_->GetDeviceDescription();
  CResourceHandler resources(description ? description->GetFolder() : std::u16string());
  std::u16string text;
  if (!resources.LoadString(ManagerQuery(manager_), kProductStringId, text)) return 0;
  return SglDllLoader::CreateHandle(printerName_.c_str(), driverName_.c_str(), pdl, ProductNumber(text));
}

void CSglHandler::ReleaseProductHandle(uint32_t handle) {
  if (handle) SglDllLoader::ReleaseHandle(handle);
}

// Dereferences the manager, so SglSession checks it for null first. The adapter count, not the
// pointer, decides whether the set is already built.
void CSglHandler::CreateSglAdapters() {
  if (!adapters_) adapters_ = std::make_unique<CDdmItemDispatcher>(*manager_);
  if (adapters_->GetAdapterCount() != 0) return;
  // Registered first, so they keep items 8 and 0x0106 from the general ones.
  adapters_->AddAdapter(std::make_unique<CDdmAdpt_PaperSizeForSGL>(*manager_));
  adapters_->AddAdapter(std::make_unique<CDdmAdpt_OutputPaperSizeForSGL>(*manager_));
  adapters_->EnsureAdapters(DdmAdapterSet::DocumentMarking);
}

// Fills records_ with the current driver value of each item the product lists. The records stay in
// the member for the caller to hand to SetDriverSettings or CheckConflict, and are usable only
// after a true result. A count of 0 is a success with no records.
bool CSglHandler::SglSession(uint32_t handle) {
  records_.clear();
  const int count = SglDllLoader::GetNumOfIDs(handle);
  // -1 is the product's failure, not a count; a count past the bound is
  // no answer either.
  if (count < 0 || count > kMaxRecords) return false;
  // An exception leaving here would pass the caller's ReleaseProductHandle, so a failed allocation
  // becomes a plain false.
  try {
    records_.assign(size_t(count), Sigilane::SglIdRecord{12, 0, 0, 0});
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (records_.empty()) return true;
  // A refused list leaves records that name no setting: the product would
  // be handed values it never asked for, as the render side refuses too.
  if (!SglDllLoader::GetIDList(handle, records_.data())) {
    records_.clear();
    return false;
  }
  if (!manager_) return false;
  CreateSglAdapters();
  for (Sigilane::SglIdRecord& record : records_) {
    // The mapped number serves only the lookup; the record keeps the product's own number.
    const WORD item = MapDdmItemNumber(record.itemNumber);
    CDdmAdapter* adapter = adapters_->FindAdapter(item);
    // An item no adapter answers does not fail the session; its record stays as GetIDList left it.
    if (!adapter) continue;
    LONG value = 0;
    if (adapter->GetInt(nullptr, 0, item, &value) != S_OK) {
      ReportUnreadable(item);
      record.value = 0;
      return false;
    }
    record.value = value;
  }
  return true;
}

// The product needs the driver settings before the stored marking settings, and both before it is
// asked for a size. Each failure falls through to the single release at the end.
int CSglHandler::EditSettings(HWND window) {
  const uint32_t handle = Prepare();
  if (!handle) return kNothingShown;
  int result = kNothingShown;
  CSglInfo* stored = nullptr;
  if (SglSession(handle) && SglDllLoader::SetDriverSettings(handle, records_.data()) &&
      (stored = manager_->GetDocumentMarkingInfo()) != nullptr) {
    const std::vector<BYTE> blob = stored->GetData();
    // Refused settings give -1, which the bound check below rejects just like a bad size.
    const int size = SglDllLoader::SetSglSettings(handle, OrNull(blob), DWORD(blob.size()), nullptr, 0)
                         ? SglDllLoader::GetSizeOfSettings(handle)
                         : -1;
    std::vector<BYTE> buffer;
    bool allocated = size >= 0 && size <= kMaxSettingsSize;
    if (allocated) {
      try {
        buffer.assign(size_t(size), 0);
      } catch (const std::bad_alloc&) {
        allocated = false;
      }
    }
    if (allocated) {
      int markingOn = 0;
      result = SglDllLoader::DisplayUI(handle, window, buffer.data(), DWORD(buffer.size()), &markingOn);
      // Only 1 is a confirmed dialog. On any other answer the buffer is dropped and the stored
      // settings and the "Sigilane" value stay as they were.
      if (result == 1) {
        manager_->SetValue(std::string("Sigilane"), std::string(markingOn ? "On" : "Off"));
        stored->SetData(buffer);
      }
    }
  }
  ReleaseProductHandle(handle);
  return result;
}

// Answers -1 when the session fails and 1 when nothing is stored, without asking the product;
// otherwise CheckConflict's own answer is passed on.
int CSglHandler::Query(HWND window) {
  const uint32_t handle = Prepare();
  if (!handle) return -1;
  int result = -1;
  if (SglSession(handle)) {
    if (CSglInfo* stored = manager_->GetDocumentMarkingInfo()) {
      const std::vector<BYTE> blob = stored->GetData();
      result = blob.empty() ? 1
                            : SglDllLoader::CheckConflict(handle, records_.data(), blob.data(), DWORD(blob.size()),
                                                          window);
    }
  }
  ReleaseProductHandle(handle);
  return result;
}

// Needs no session, since the settings come from the caller. The count is written only on success:
// -1 is the product's failure, while 0 is a valid count.
bool CSglHandler::GetOutputCount(const std::vector<BYTE>& settings, const std::vector<BYTE>& applicationData,
                                 int& count) {
  const uint32_t handle = Prepare();
  if (!handle) return false;
  bool known = false;
  if (SglDllLoader::SetSglSettings(handle, OrNull(settings), DWORD(settings.size()), OrNull(applicationData),
                                   DWORD(applicationData.size()))) {
    const int outputs = SglDllLoader::GetNumOfOutputs(handle);
    if (outputs != -1) {
      count = outputs;
      known = true;
    }
  }
  ReleaseProductHandle(handle);
  return known;
}

}  // namespace Qvpf
