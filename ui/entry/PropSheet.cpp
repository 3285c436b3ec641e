/*
 * Drives one property sheet through the reasons its service sends. Dispatch checks the call, hands
 * INIT to AddPages, SET_RESULT to Apply and DESTROY to Destroy, and copies the outcome into
 * info->Result. The tabs in pages_ live from INIT to DESTROY or to the sheet's destructor, while
 * data_ is used but not deleted here. The document sheet also holds one Bidi reference for as long
 * as it is open.
 */
#include "PropSheet.h"

#include <list>

#include "BidiExe.h"
#include "DspCreator.h"
#include "DspDialogs.h"
#include "constraints/CstHandler_OutputBin.h"
#include "constraints/CstResults.h"
#include "devmode/ModifyDevmode.h"
#include "storage/DocPropFile.h"
#include "storage/SglInfo.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

const OEMUIPSPARAM* ParamsOf(PPROPSHEETUI_INFO info) {
  return info ? reinterpret_cast<const OEMUIPSPARAM*>(info->lParamInit) : nullptr;
}

}  // namespace

CPropSheet::CPropSheet(PPROPSHEETUI_INFO info, IDataMgr* data, LONG sheetKind)
    : uiInfo_(info ? info->hComPropSheet : nullptr, ParamsOf(info),
              info ? reinterpret_cast<CommonSheetCallback>(info->pfnComPropSheet) : nullptr, sheetKind),
      data_(data) {}

// Pages the sheet service never destroyed would otherwise be lost.
CPropSheet::~CPropSheet() { CPropSheet::Destroy(); }

// A rejected call returns before info->Result is written, so the caller sees its old value there
// and has only the last error to go by.
LONG CPropSheet::Dispatch(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info || info->Version != PROPSHEETUI_INFO_VERSION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LONG result = 0;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      result = OnInit(info, lParam);
      break;
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
      // Static because the service reads the title through the pointer after this call has
      // returned.
      static WCHAR title[] = u"OEM UI Page";
      if (header) header->pTitle = title;
      break;
    }
    case PROPSHEETUI_REASON_DESTROY:
      result = Destroy();
      break;
    case PROPSHEETUI_REASON_SET_RESULT:
      result = Apply(info, reinterpret_cast<PSETRESULT_INFO>(lParam));
      break;
    default:
      break;
  }
  // Widened with its sign: on a 64-bit build E_FAIL, 0x80004005, is stored as 0xFFFFFFFF80004005,
  // and cutting it back to 32 bits gives E_FAIL again.
  info->Result = static_cast<ULONG_PTR>(static_cast<LONG_PTR>(result));
  return result;
}

LONG CPropSheet::OnInit(PPROPSHEETUI_INFO, LPARAM) { return AddPages(); }

// A sheet kind other than kDocumentSheet reads DEVPROP. The answer is 0 whether or not tabs were
// made, so PageCount is what tells them apart.
LONG CPropSheet::AddPages() {
  const std::string element = uiInfo_.SheetKind() == kDocumentSheet ? "DOCPROP" : "DEVPROP";
  std::list<std::string> children;
  if (!data_ || !data_->EnumLayoutChildren(element, children)) return 0;
  for (const std::string& name : children) {
    CDspBase* tab = CDspCreator::CreateTab(&uiInfo_, data_, uiInfo_.MayChange(), name);
    if (!tab) continue;
    // The sheet owns the tab from here, page or not.
    pages_.push_back(tab);
    tab->CreatePage();
  }
  return 0;
}

// Clearing the list lets this run twice, as it does when the destructor follows a DESTROY.
LONG CPropSheet::Destroy() {
  for (CDspBase* page : pages_) delete page;
  pages_.clear();
  return 0;
}

HWND CPropSheet::OwnerWindow() { return GetActiveWindow(); }

std::unique_ptr<ICstHandler> CPropSheet::MakeOutputBinRules(ICstHandler* inner, IDeviceModelMgr* manager) {
  return std::make_unique<CCstHandler_OutputBin>(inner, manager);
}

// Values are changed in data_ first and stored last, so StoreSettings sees the file name, the
// preference and the forced option. The early E_FAIL returns come before anything is stored.
LONG CPropSheet::Apply(PPROPSHEETUI_INFO info, PSETRESULT_INFO) {
  const OEMUIPSPARAM* params = ParamsOf(info);
  HANDLE printer = params ? params->hPrinter : uiInfo_.Printer();
  if (!data_) return E_FAIL;
  HWND owner = OwnerWindow();
  const LONG host = uiInfo_.GetHostKind(owner, nullptr);
  if (host == kHostApplication) {
    // A device mode from outside may name any file: keep only one the
    // driver made and registered itself.
    std::string named;
    std::u16string full;
    // Tested left to right: a name that can't be read or is empty never reaches AcceptDocPropFile,
    // and leads to a new file below.
    bool keep = SUCCEEDED(data_->GetValue("DocPropFileName", named)) && !named.empty() &&
                AcceptDocPropFile(printer, Utf8ToWide(named), full);
    if (!keep) {
      CDocPropFile file(printer);
      std::u16string path;
      file.CreateTempFile(path, owner);
      data_->SetValue("DocPropFileName", WideToUtf8(path));
    }
  } else if (host == kHostOtherDefaults) {
    data_->SetValue("PrinterPreference", "True");
  }
  IDeviceModelMgr* manager = data_->GetDeviceModelMgr();
  std::unique_ptr<ICstHandler> outputBin = MakeOutputBinRules(data_->GetCstHandler(), manager);
  CFinalSolutionsInfo solutions;
  if (outputBin) outputBin->ChangeSetting(nullptr, 0, "", "", solutions);
  const CstEntryList& forced = solutions.GetSolutions();
  // No proposal changes nothing and a single one is applied, but two or more end the commit.
  if (forced.size() > 1) return E_FAIL;
  if (forced.size() == 1) data_->SetValue(forced[0].feature, forced[0].option);
  if (manager) {
    CModifyDevmode modify(manager, nullptr);
    SyncAllPublicDevmodeFields(modify);
  }
  data_->StoreSettings(printer, host);
  if (manager && manager->GetDocumentMarkingInfo()) manager->GetDocumentMarkingInfo()->Save(printer, host);
  return S_OK;
}

// The base destructor names CPropSheet::Destroy and so can't reach the override; the reference has
// to be given back here.
CDocumentPropSheet::~CDocumentPropSheet() { LowerCounter(); }

// A set counter_ stands for one reference not yet given back. Resetting it keeps DESTROY followed
// by the destructor from lowering twice.
void CDocumentPropSheet::LowerCounter() {
  if (!counter_) return;
  DecrementBidiReference(counter_->printer, counter_->subkey);
  counter_.reset();
}

// A repeated INIT without a DESTROY raises nothing more. The printer and subkey are kept so that
// the lowering names the same pair as the raising.
LONG CDocumentPropSheet::OnInit(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!counter_) {
    counter_ = std::make_unique<BidiCounter>(BidiCounter{data_ ? data_->GetPrinterHandle() : nullptr, kBidiSubKey});
    IncrementBidiReference(counter_->printer, counter_->subkey);
  }
  return CPropSheet::OnInit(info, lParam);
}

LONG CDocumentPropSheet::Destroy() {
  LowerCounter();
  return CPropSheet::Destroy();
}

}  // namespace Qvpf
