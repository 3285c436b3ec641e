/*
 * Brings the settings into a consistent state when a settings sheet opens, and warns the user
 * where that cannot be done. RunOpenChecks is the main path: it evaluates the opening rules,
 * writes the solutions back, then runs the checks on job type, output size, tray, margins and
 * poster in a fixed order, since each sees what the earlier ones wrote. The remaining functions
 * are separate steps for printer defaults, the header and footer limit and the decimal separator.
 * They share no state but the dialog's data manager, and mostly correct a value silently.
 */
#include "SheetChecks.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "LayoutQuery.h"
#include "Margins.h"
#include "MsgInfo.h"
#include "PosterCheck.h"
#include "SettingChecks.h"
#include "constraints/CstMessage.h"
#include "constraints/CstMessages.h"
#include "description/PreConfig.h"
#include "devmode/Customize.h"
#include "model/IDeviceModelMgr.h"
#include "model/SettingTests.h"
#include "paper/Form.h"
#include "paper/PaperInfo.h"
#include "util/StringUtil.h"
#include "windows.h"

namespace Qvpf {

// ApplyPrinterDefaults walks this list in order and writes the solutions for one feature before it
// reads the next, so the order can change the outcome.
const char* const kPrinterDefaultFeatures[12] = {"PaperSize", "PaperType", "Resolution",   "Duplex",
                                                 "Collate",   "Orientation", "ColorMode",  "InputBin",
                                                 "AppZoomValue", "TTOption", "ICMMethod", "ICMIntent"};

namespace {

IDeviceModelMgr* SheetManager(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  return data ? data->GetDeviceModelMgr() : nullptr;
}

bool SheetIsCustomizedDriver(CDspBase& dialog) {
  IDeviceModelMgr* manager = SheetManager(dialog);
  return manager && manager->IsCustomizedDriver();
}

// Without a device model manager a feature counts as changeable. A manager can only come from
// existing data, so the data manager needs no second test.
bool SheetIsNotChangeable(CDspBase& dialog, const std::string& feature) {
  IDeviceModelMgr* manager = SheetManager(dialog);
  if (!manager) return false;
  CDriverCustomizeInfo customize(manager, nullptr, dialog.GetDataMgr()->GetPrinterHandle());
  return customize.IsNotChange(feature);
}

void SheetWriteSolutions(IDataMgr* data, const CFinalSolutionsInfo& solutions) {
  for (const CstEntry& pair : solutions.GetSolutions()) data->SetValue(pair.feature, pair.option);
}

bool SheetRead(IDataMgr* data, const std::string& name, std::string& value) {
  value.clear();
  return data && SUCCEEDED(data->GetValue(name, value));
}

// The printer's default device mode (level 2), null without one.
std::vector<BYTE> SheetReadPrinterDevmode(HANDLE printer) {
  DWORD needed = 0;
  // The first call has no buffer and serves to learn the size; the second fills it.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return {};
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return {};
  return buffer;
}

// Tests the access by trying it: the printer is opened again by name with all rights, and that
// handle is closed at once. The name has to be fetched first because the caller holds just a
// handle. Any failure on the way counts as no full access.
bool SheetHasFullAccess(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_1W)) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 1, buffer.data(), needed, &needed)) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_1W*>(buffer.data());
  if (!info->pName) return false;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE full = nullptr;
  if (!OpenPrinterW(info->pName, &full, &defaults) || !full) return false;
  ClosePrinter(full);
  return true;
}

void SheetReloadForms(CDspBase& dialog) {
  IDeviceModelMgr* manager = SheetManager(dialog);
  if (!manager) return;
  if (CForm* forms = CForm::GetInstance(manager)) forms->Reload();
}

}  // namespace

// The device model manager's record comes first; the owner is asked when there is no manager, and
// without either the kind is unknown.
LONG SheetHostKind(CDspBase& dialog) {
  if (IDeviceModelMgr* manager = SheetManager(dialog)) return manager->GetLastLoadKind();
  CSystemUIInfo* owner = dialog.GetOwner();
  return owner ? owner->GetHostKind(nullptr, nullptr) : kHostUnknown;
}

// Looks in three places, the first that applies deciding: a default set by customization, the
// printer's own device mode, then the model's "DefaultOption". When a device mode exists but does
// not give the option, the answer is false and the model is not asked.
bool GetPrinterDefaultValue(CDspBase& dialog, const std::string& feature, std::string& value) {
  IDataMgr* data = dialog.GetDataMgr();
  value.clear();
  if (!data) return false;
  HANDLE printer = data->GetPrinterHandle();
  if (IDeviceModelMgr* manager = data->GetDeviceModelMgr()) {
    CDriverCustomizeInfo customize(manager, nullptr, printer);
    if (customize.IsDefaultOptionCustomized(feature)) return customize.GetDefaultOption(feature, value);
  }
  // The device mode pointer leads into this buffer, so the buffer must stay alive until the option
  // has been copied to `value`.
  std::vector<BYTE> info = SheetReadPrinterDevmode(printer);
  const DEVMODEW* devmode = info.empty() ? nullptr : reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
  if (devmode) {
    PCSTR option = nullptr;
    // The size covers the public part and the driver's private part that follows it.
    if (FAILED(data->GetOption(devmode, DWORD(devmode->dmSize) + devmode->dmDriverExtra, feature.c_str(), &option)) ||
        !option)
      return false;
    value = option;
    return true;
  }
  std::vector<std::string> defaults;
  if (SUCCEEDED(data->GetFeatureAttributeList(feature, "DefaultOption", defaults)) && !defaults.empty())
    value = defaults.front();
  return true;
}

// Replaces a current value by the printer's default just where the two differ and the rules object
// to the current one.
void ApplyPrinterDefaults(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  if (!data) return;
  bool warn = false;
  for (const char* feature : kPrinterDefaultFeatures) {
    std::string current, printerDefault;
    if (!SheetRead(data, feature, current)) continue;
    if (!GetPrinterDefaultValue(dialog, feature, printerDefault) || printerDefault == current) continue;
    CWhyCstInfo why;
    data->EvaluateDefault(nullptr, 0, feature, current, why);
    // Action 0 means that nothing speaks against the current value, so the user's choice stays
    // although it differs from the default.
    if (why.GetAction() == 0) continue;
    data->SetValue(feature, printerDefault);
    CFinalSolutionsInfo solutions;
    if (data->EvaluateSettingChange(nullptr, 0, feature, current, solutions))
      SheetWriteSolutions(data, solutions);
    else if (SheetIsCustomizedDriver(dialog) && solutions.GetShowWarning())
      warn = true;
  }
  // Collected over the whole loop, so several conflicts bring one message.
  if (warn) {
    CCstMessage_113 message(data, StringLibraries(data), dialog.GetParentWindow());
    message.Show();
  }
}

bool IsSamplePrintSingleCopy(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  if (!IsSettingEqual(data, "PDLKind", "KTW") || !IsSettingEqual(data, "JobType", "SamplePrint")) return false;
  LONG copies = 0;
  std::string text;
  // The text form decides when it can be read; the integer form is the fallback.
  if (SheetRead(data, "Copies", text)) return text == "1";
  return SUCCEEDED(data->GetSettingInt("Copies", copies)) && copies == 1;
}

// False as soon as customization or the pre-configuration has set either job type, before the user
// id is looked at. CheckRequiredJobInput still tests for the id at validation.
bool IsSecurePrintUserMissing(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  if (!data) return false;
  HANDLE printer = data->GetPrinterHandle();
  if (IDeviceModelMgr* manager = data->GetDeviceModelMgr()) {
    CDriverCustomizeInfo customize(manager, nullptr, printer);
    if (customize.IsFixedDefault("JobType", "SamplePrint") || customize.IsFixedDefault("JobType", "SecurePrint") ||
        customize.IsCustomizedDefault("JobType", "SamplePrint") ||
        customize.IsCustomizedDefault("JobType", "SecurePrint"))
      return false;
  }
  CPreConfigInfo preConfig(printer);
  for (const char* option : {"SamplePrint", "SecurePrint"})
    if (IsPreConfigDefaultSelected(preConfig, "JobType", option, *data) ||
        IsPreConfigEnforcedSelected(preConfig, "JobType", option, *data))
      return false;
  if (!IsSettingEqual(data, "PDLKind", "KTW")) return false;
  if (!IsSettingEqual(data, "JobType", "SamplePrint") && !IsSettingEqual(data, "JobType", "SecurePrint")) return false;
  std::u16string user;
  data->GetSettingW("SecurePrintUserID", user);
  // The result of the read is not checked, so an id that gives no text counts as missing.
  return user.empty();
}

void QueueJobTypeMessage(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  if (!data) return;
  // A job type that may not be changed could not go to "NormalPrint", so the message is not
  // queued.
  if (SheetIsCustomizedDriver(dialog) && SheetIsNotChangeable(dialog, "JobType")) return;
  if (!IsSamplePrintSingleCopy(dialog) && !IsSecurePrintUserMissing(dialog)) return;
  // Queued, not shown here: the dialog takes over the message together with the setting it
  // concerns.
  dialog.QueueMessage(std::make_unique<CCstMessage_16>(data, StringLibraries(data), dialog.GetParentWindow(),
                                                       std::vector<FeatureOptionPair>{{"JobType", "NormalPrint"}}));
}

// Resets an entry whose margins leave no printable area on its paper. Entries without a paper,
// with "NotDefined" or with a paper of unknown size are passed over.
void CheckMarginEntries(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  if (!data || IsSettingEqual(data, "PDLKind", "PS")) return;
  SheetReloadForms(dialog);
  CMargins margins(data);
  for (int entry = 1; entry <= 6; ++entry) {
    std::string paper;
    RECT box{};
    if (!margins.GetPaperSize(paper, entry) || paper == "NotDefined" || !margins.GetMargins(entry, box)) continue;
    std::unique_ptr<CPaperInfo> info(CPaperInfo::Create(data->GetDeviceModelMgr(), paper));
    if (!info || !info->HasDimension()) continue;
    // Rounded from micrometres to tenths of a millimetre, the unit of the margins: 210000 gives
    // 2100. Left 1000 and right 1100 then use up the width, and equality is enough for a reset.
    // The wide type keeps the sums from overflowing.
    const long long width = (static_cast<long long>(info->GetWidth()) + 50) / 100;
    const long long length = (static_cast<long long>(info->GetHeight()) + 50) / 100;
    if (static_cast<long long>(box.left) + box.right >= width || static_cast<long long>(box.top) + box.bottom >= length)
      margins.ResetEntry(entry);
  }
}

void CheckTraySelection(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  std::string kind;
  if (!SheetRead(data, "PDLKind", kind) || kind == "PS") return;
  // Leaves the tray alone unless an application opened the sheet.
  if (SheetHostKind(dialog) != kHostApplication) return;
  if (IsSettingEqual(data, "PaperTraySelectionMethod", "Application") &&
      IsSettingEqual(data, "DefaultSource", "FormSource"))
    data->SetValue("InputBin", "Auto");
}

void CheckOutputPaperSize(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  std::string output;
  if (!IsSettingEqual(data, "PDLKind", "KTW") || !IsSettingEqual(data, "EcoPrintMode", "On") ||
      !SheetRead(data, "OutputPaperSize", output))
    return;
  std::vector<std::string> allowed;
  if (!data->EvaluateMacro("@CM_OutputPaperSize_CanSelectPaperSize", "OutputPaperSize", allowed)) return;
  // An output size the rules no longer allow goes back to its default, and the mode that called
  // for it is switched off with it.
  if (std::find(allowed.begin(), allowed.end(), output) == allowed.end()) {
    std::string fallback;
    FeatureAttribute(data, "OutputPaperSize", "DefaultOption", fallback);
    data->SetValue("OutputPaperSize", fallback);
    data->SetValue("EcoPrintMode", "Off");
    return;
  }
  // Now the output follows the paper size, so the paper itself has to be one the second macro does
  // not list; otherwise it returns to its default. For another allowed output size nothing more is
  // checked.
  if (output != "SameAsPaperSize") return;
  std::vector<std::string> forced;
  std::string paper;
  if (!data->EvaluateMacro("@CM_PaperSize_ForcePaperType_CannotSelectBy_BypassPaperType", "PaperSize", forced) ||
      !SheetRead(data, "PaperSize", paper))
    return;
  if (std::find(forced.begin(), forced.end(), paper) == forced.end()) return;
  std::string fallback;
  FeatureAttribute(data, "PaperSize", "DefaultOption", fallback);
  data->SetValue("PaperSize", fallback);
}

bool HasPrinterPropertyCause(CDspBase& dialog, const CstEntryList& features) {
  IDataMgr* data = dialog.GetDataMgr();
  for (const CstEntry& entry : features) {
    // The search is tied to position 0, which makes it a test for the prefix. These features are
    // skipped whatever type they have.
    if (entry.feature == "PDLKind" || entry.feature.rfind("pfsst_", 0) == 0) continue;
    std::string type;
    if (FeatureAttribute(data, entry.feature, "*Featuretype:", type) && type == "PRINTER_PROPERTY") return true;
  }
  return false;
}

// The order matters: general solutions are written for any sheet, the later steps run for sheet
// kind 1 alone, and a conflict the user cannot resolve ends the checks early.
void RunOpenChecks(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  if (!data) return;
  CFinalSolutionsInfo solutions;
  data->EvaluateSettingChange(nullptr, 0, "AllProp", "OPEN", solutions);
  SheetWriteSolutions(data, solutions);
  CSystemUIInfo* owner = dialog.GetOwner();
  if (!owner || owner->SheetKind() != 1) return;
  QueueJobTypeMessage(dialog);
  // Posted rather than sent, so the window handles it from its message loop and not in the middle
  // of these checks.
  PostMessageW(owner->SheetWindow(), kMsgPrePrintCheck, 0, 0);
  CheckOutputPaperSize(dialog);
  CheckTraySelection(dialog);
  // A refusal with a warning goes into the search below and its solutions are not written; in the
  // other cases they are.
  if (!data->EvaluateSettingChange(nullptr, 0, "DocProp", "OPEN", solutions) && solutions.GetShowWarning()) {
    for (const CstEntry& pair : solutions.GetSolutions()) {
      if (!SheetIsNotChangeable(dialog, pair.feature)) continue;
      std::string value;
      SheetRead(data, pair.feature, value);
      CWhyCstInfo why;
      data->EvaluateWithSwitchMap(nullptr, 0, pair.feature, value, why);
      // Looks for a fixed feature whose conflict goes back to a printer property, which cannot be
      // settled from this sheet. One is enough: the message is shown, the sheet loses its
      // permission to change, and the margin and poster checks are skipped.
      if (HasPrinterPropertyCause(dialog, why.GetCauses()) || HasPrinterPropertyCause(dialog, why.GetSwitchEntries())) {
        CCstMessage_114 message(data, StringLibraries(data), dialog.GetParentWindow());
        message.Show();
        owner->ClearPermission();
        return;
      }
    }
  } else {
    SheetWriteSolutions(data, solutions);
  }
  // A stored passcode shorter than the minimum keeps its job type: the
  // pre-print check asks for the passcode rather than print a held job openly.
  CheckMarginEntries(dialog);
  CCstPosterChecker poster(data, dialog.GetParentWindow());
  if (poster.Init("DocProp", "OPEN")) poster.Check("DocProp", "OPEN");
}

void CheckHeaderFooterLimit(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  if (!data || IsSettingEqual(data, "PDLKind", "PS")) return;
  // Opens the printer a second time, so it is done once and after the cheap tests above.
  const bool full = SheetHasFullAccess(data->GetPrinterHandle());
  // Either reason will do, an application as host or a user without full access, but the limit
  // itself must be "On". Otherwise the setting is left as it stands.
  if ((SheetHostKind(dialog) == kHostApplication || !full) && IsSettingEqual(data, "HeaderFooterLimit", "On"))
    data->SetValue("IsEnableChangeHF", "True");
}

bool PublishDecimalSeparator(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  if (!data) return false;
  char16_t separator[8] = {};
  const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
  // The count includes the terminating zero.
  if (length != 2 || separator[0] == 0) return false;
  char narrow[8] = {};
  if (WideCharToMultiByte(CP_ACP, 0, separator, 1, narrow, sizeof narrow, nullptr, nullptr) <= 0) return false;
  // A lead byte would mean a character of two bytes in the system's code page; just a single-byte
  // separator is accepted.
  if (IsDBCSLeadByte(static_cast<BYTE>(narrow[0]))) return false;
  data->SetSettingW("DecimalComma", std::u16string(1, separator[0]));
  // Reloaded after the separator is stored, so the forms are read with the new value in place.
  SheetReloadForms(dialog);
  return true;
}

}  // namespace Qvpf
