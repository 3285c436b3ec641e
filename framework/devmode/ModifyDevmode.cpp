/*
 * Keeps the public device-mode fields and the driver's own features in agreement. Each rule reads
 * a few features by name, derives a value and writes it back through the CModifyDevmode accessors.
 * The two entry points at the end pick the rules by core kind: one mostly carries driver settings
 * to the public fields, the other carries public choices back to the driver. They combine the
 * results with &=, which does not short-circuit, so a failed rule makes the result false but does
 * not stop the rules after it.
 */
#include "devmode/ModifyDevmode.h"

#include <cstring>
#include <vector>

#include "devmode/DMLiteAccess.h"
#include "model/CoreKind.h"
#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr DWORD kAttrDwordType = 4;
constexpr DWORD kAttrTextType = 5;
constexpr DWORD kAttrSizeType = 8;

bool Read(CModifyDevmode& m, const char* feature, std::string& value) { return SUCCEEDED(m.GetValue(feature, value)); }

// False covers both a different value and a feature that cannot be read, so the rules treat an
// unreadable switch as not set.
bool ReadIs(CModifyDevmode& m, const char* feature, const char* expected) {
  std::string value;
  return Read(m, feature, value) && value == expected;
}

bool Set(CModifyDevmode& m, const char* feature, const std::string& value) {
  return SUCCEEDED(m.SetValue(feature, value));
}

bool ParseNumber(const std::string& text, LONG& value) { return !text.empty() && ParseInt(text.c_str(), value); }

// A "FormID" answer: a DWORD, or decimal text.
bool ReadFormId(DWORD type, const BYTE* value, DWORD size, LONG& id) {
  if (!value) return false;
  if (type == kAttrDwordType && size >= sizeof(DWORD)) {
    DWORD v = 0;
    // Builds the number low byte first, which needs no alignment of the buffer: 09 01 00 00 gives
    // 0x109 = 265.
    for (int i = 0; i < 4; ++i) v |= DWORD{value[i]} << (8 * i);
    id = static_cast<LONG>(v);
    return true;
  }
  if (type != kAttrTextType || size == 0) return false;
  const auto* text = reinterpret_cast<const char*>(value);
  // The text need not be terminated; the size limits it.
  return ParseNumber(std::string(text, strnlen(text, size)), id);
}

}  // namespace

// ---- value access ----

HRESULT CModifyDevmode::GetValue(const std::string& feature, std::string& value) {
  // The manager has priority. Lite access serves only when there is no manager; a failure of the
  // manager is returned and not tried again there.
  if (manager_) return manager_->GetValue(feature, value);
  if (lite_) return lite_->GetValue(feature, value);
  return E_FAIL;
}

HRESULT CModifyDevmode::GetIntValue(const std::string& feature, LONG& value) {
  if (manager_) return manager_->GetValue(feature, value);
  if (lite_) return lite_->GetIntValue(feature, value);
  return E_FAIL;
}

HRESULT CModifyDevmode::SetValue(const std::string& feature, const std::string& value) {
  if (manager_) return manager_->SetValue(feature, value);
  if (lite_) return lite_->SetValue(feature, value);
  return E_FAIL;
}

HRESULT CModifyDevmode::SetIntValue(const std::string& feature, LONG value) {
  if (manager_) return manager_->SetValue(feature, value);
  if (lite_) return lite_->SetIntValue(feature, value);
  return E_FAIL;
}

// ---- rules ----

bool SyncPaperSizeFields(CModifyDevmode& m) {
  std::string paper;
  if (!Read(m, "PaperSize", paper)) return false;
  LONG fields = 0;
  // The field mask is read before the paper is written and stored after it, so changes that the
  // paper write makes to the mask are replaced. With handling "On" the mask holds at least the
  // length and width bits, which lets 0 mean that there is nothing to store.
  if (ReadIs(m, "ChangePaperInfoHandling", "On") && SUCCEEDED(m.GetIntValue("DMFields", fields)))
    fields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  else
    fields = 0;
  // Writing the paper again makes every device model take it.
  const bool ok = Set(m, "PaperSize", paper);
  if (ok && fields != 0) return SUCCEEDED(m.SetIntValue("DMFields", fields));
  return ok;
}

// Reads the paper and writes the same value back; the point is the write itself, which makes the
// models take the paper again.
bool CheckPaperSize(CModifyDevmode& m) {
  std::string paper;
  return Read(m, "PaperSize", paper) && Set(m, "PaperSize", paper);
}

// The name tells which side is adjusted, and the other side supplies the value. Other names are
// refused.
bool SyncTrueTypeOption(CModifyDevmode& m, const std::string& name) {
  if (name != "TTOption" && name != "TrueTypeFont") return false;
  std::string ttOption, trueType;
  if (!Read(m, "TTOption", ttOption) || !Read(m, "TrueTypeFont", trueType)) return false;
  std::string target, current;
  if (name == "TTOption") {
    current = ttOption;
    target = trueType == "UseTrueTypeFont" ? "Bitmap" : "SubDev";
  } else {
    current = trueType;
    // SubDev stands for more than one font setting, so it cannot be translated back exactly.
    // UsePrinterFont is therefore kept, and other values become the replacing variant.
    if (ttOption == "Bitmap")
      target = "UseTrueTypeFont";
    else if (trueType == "UsePrinterFont")
      target = trueType;
    else
      target = "UseTrueTypeFontReplacePrinterFont";
  }
  return target == current || Set(m, name.c_str(), target);
}

// Copies the paper source from the other feature into the named one: "DefaultSource" takes the
// value of InputBin, and "InputBin" that of DefaultSource. Unless the tray selection method is
// "Application", nothing is changed and the rule counts as fulfilled.
bool SyncInputBin(CModifyDevmode& m, const std::string& name) {
  if (name != "DefaultSource" && name != "InputBin") return false;
  std::string method;
  if (!Read(m, "PaperTraySelectionMethod", method)) return false;
  if (method != "Application") return true;
  const char* other = name == "InputBin" ? "DefaultSource" : "InputBin";
  std::string mine, theirs;
  if (!Read(m, name.c_str(), mine) || !Read(m, other, theirs)) return false;
  if (mine == theirs) return true;
  // The form's own source is no tray the driver could select.
  if (name == "InputBin" && theirs == "FormSource") return true;
  return Set(m, name.c_str(), theirs);
}

bool SyncIcmMethod(CModifyDevmode& m) {
  std::string method;
  // The value read is not used further; the read only ends the rule where the feature does not
  // exist.
  if (!Read(m, "ICMMethod", method)) return false;
  std::string target;
  // This combination forces "None" whatever the image adjustment mode says.
  if (ReadIs(m, "PDLKind", "KTW") && ReadIs(m, "GraphicsMode", "General")) target = "None";
  if (target.empty()) target = ReadIs(m, "ImageAdjustmentMode", "ICMAdjustment") ? "System" : "None";
  if (!Set(m, "ICMMethod", target)) return false;
  // The mask is read after the method is written, so bits changed by that write are kept.
  // DM_ICMMETHOD is announced for "None" as well.
  LONG fields = 0;
  if (FAILED(m.GetIntValue("DMFields", fields))) return false;
  return SUCCEEDED(m.SetIntValue("DMFields", static_cast<LONG>(static_cast<DWORD>(fields) | DM_ICMMETHOD)));
}

// Derives the public ColorMode from the driver's OutputColor, where an unreadable OutputColor
// counts as grey. LimitColorMode "On" first turns the driver's own setting to grey.
bool SyncColorMode(CModifyDevmode& m) {
  std::string mode = "Color";
  std::string output;
  if (!Read(m, "OutputColor", output)) {
    output = "Gray";
  } else if (output != "Gray" && ReadIs(m, "LimitColorMode", "On")) {
    if (!Set(m, "OutputColor", "Gray")) return false;
    output = "Gray";
  }
  std::string appColor;
  // Unless the application may specify the colour, grey output alone does not give "Mono";
  // HalftonePrint must also be "Off". For example, Gray with HalftonePrint "On" yields "Color",
  // while with ApplicationSpecifyDmColor "On" the same output yields "Mono".
  if (!Read(m, "ApplicationSpecifyDmColor", appColor) || appColor != "On") {
    std::string halftone;
    if (!Read(m, "HalftonePrint", halftone)) return false;
    if (output == "Gray" && halftone == "Off") mode = "Mono";
  } else if (output == "Gray") {
    mode = "Mono";
  }
  return Set(m, "ColorMode", mode);
}

bool IsSetByPrintTicket(CModifyDevmode& m) { return ReadIs(m, "IsSetByPrintTicket", "True"); }

bool SyncDialogColor(CModifyDevmode& m) {
  std::string appColor;
  if (!Read(m, "ApplicationSpecifyDmColor", appColor)) return SyncColorMode(m);
  if (ReadIs(m, "LimitColorMode", "On")) {
    // The limit overrides the application's choice. The switch must be off before SyncColorMode
    // runs, because that rule reads it.
    if (!Set(m, "ApplicationSpecifyDmColor", "Off")) return false;
    return SyncColorMode(m);
  }
  std::string output;
  if (!Read(m, "OutputColor", output)) output.clear();
  LONG fields = 0;
  // An unreadable mask counts as one without DM_COLOR, which leads to the driver's setting
  // deciding below.
  if (FAILED(m.GetIntValue("DMFields", fields))) fields = 0;
  const bool hasColor = (static_cast<DWORD>(fields) & DM_COLOR) != 0;
  // The application's monochrome choice turns the driver's colour to grey
  // when the application may choose the colour or a print ticket set it.
  if ((appColor != "Off" || IsSetByPrintTicket(m)) && output != "Gray" && hasColor) {
    // Only "Mono" changes the driver. For any other ColorMode both sides stay as they are, and
    // SyncColorMode is skipped so that it does not overwrite the public field.
    if (ReadIs(m, "ColorMode", "Mono") && !Set(m, "OutputColor", "Gray")) return false;
    return true;
  }
  return SyncColorMode(m);
}

bool SyncZoom(CModifyDevmode& m) {
  std::string zoom;
  LONG fields = 0;
  if (!Read(m, "ApplyZoomToApplication", zoom) || FAILED(m.GetIntValue("DMFields", fields))) return false;
  // Only the DM_SCALE bit changes; the other bits go back as read. Any value but "On" clears it.
  DWORD bits = static_cast<DWORD>(fields);
  if (zoom == "On")
    bits |= DM_SCALE;
  else
    bits &= ~static_cast<DWORD>(DM_SCALE);
  return SUCCEEDED(m.SetIntValue("DMFields", static_cast<LONG>(bits)));
}

// Decides whether DM_COLLATE may stay announced. Nothing is touched when Collate is "Off" or
// metafile spooling is "True".
bool SyncCollate(CModifyDevmode& m, IPrintCoreHelper* coreHelper) {
  std::string collate;
  if (!Read(m, "Collate", collate)) return false;
  if (collate == "Off") return true;
  std::string spooling;
  if (coreHelper) {
    spooling = collate;
    // Without lite access there is no public device mode to pass, and the helper is not asked.
    DEVMODEW* pub = m.GetLiteAccess() ? m.GetLiteAccess()->GetPublicDevmode() : nullptr;
    if (pub) {
      PCSTR option = nullptr;
      HRESULT hr = E_FAIL;
      QV_TRY {
        hr = coreHelper->GetOption(pub, DWORD{pub->dmSize} + pub->dmDriverExtra, "%MetafileSpooling", &option);
      }
      QV_EXCEPT { hr = E_FAIL; }
      if (SUCCEEDED(hr) && option) spooling = option;
    }
  } else if (!Read(m, "MetafileSpool", spooling)) {
    return false;
  }
  if (spooling == "True") return true;
  // These start values stand in for features that cannot be read, so a missing feature leads to
  // the bit being cleared.
  std::string deviceCollate = "False", sort = "Off";
  Read(m, "DeviceCollate", deviceCollate);
  Read(m, "ElectronicSort", sort);
  // The bit stays only if neither switch is off: DeviceCollate "True" with ElectronicSort "Off"
  // still clears it.
  if (deviceCollate == "False" || sort == "Off") {
    LONG fields = 0;
    if (FAILED(m.GetIntValue("DMFields", fields))) return false;
    const DWORD bits = static_cast<DWORD>(fields) & ~static_cast<DWORD>(DM_COLLATE);
    if (FAILED(m.SetIntValue("DMFields", static_cast<LONG>(bits)))) return false;
  }
  return true;
}

bool SyncCustomPaperSize(CModifyDevmode& m) {
  if (!ReadIs(m, "PaperSize", "SpecifySize")) return true;
  LONG length = 0, width = 0;
  // Both sizes must be readable before either is copied, so a custom page does not get one new and
  // one old side. The outcome of the copy does not affect the result.
  if (SUCCEEDED(m.GetIntValue("PaperLength", length)) && SUCCEEDED(m.GetIntValue("PaperWidth", width))) {
    m.SetIntValue("CustomPageWidth", width);
    m.SetIntValue("CustomPageLength", length);
  }
  return true;
}

// Looks for the paper option whose FormID equals the given number and whose dimensions match the
// current PaperWidth and PaperLength. Options with missing or unsuitable attributes are skipped,
// and the output is set only on a match.
bool FindPaperSizeOption(CModifyDevmode& m, LONG paper, std::string& option) {
  IDeviceModelMgr* manager = m.GetManager();
  if (!manager) return false;
  LONG length = 0, width = 0;
  if (FAILED(m.GetIntValue("PaperLength", length)) || FAILED(m.GetIntValue("PaperWidth", width))) return false;
  std::vector<std::string> options;
  if (FAILED(manager->GetOptionList("PaperSize", options, 0))) return false;
  for (const std::string& o : options) {
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    LONG id = 0;
    if (FAILED(manager->GetOptionAttribute("PaperSize", o.c_str(), "FormID", &type, &value, &size)) ||
        !ReadFormId(type, value, size, id) || id != paper)
      continue;
    // Reset so that the results of the FormID query cannot pass for those of the next one.
    type = size = 0;
    value = nullptr;
    if (FAILED(manager->GetOptionAttribute("PaperSize", o.c_str(), "PaperDimension", &type, &value, &size)) ||
        type != kAttrSizeType || !value || size < 2 * sizeof(LONG))
      continue;
    LONG dimension[2];
    // Copied out because the byte buffer need not be aligned for LONG.
    std::memcpy(dimension, value, sizeof dimension);
    // The attribute is a hundred times finer than the public fields, and the division drops the
    // rest: 210000 by 297000 matches a width of 2100 and a length of 2970.
    if (dimension[0] / 100 == width && dimension[1] / 100 == length) {
      option = o;
      return true;
    }
  }
  return false;
}

bool RestoreAppPaperSize(CModifyDevmode& m) {
  // Without a manager this rule returns false, and so does the dialog pass that calls it.
  IDeviceModelMgr* manager = m.GetManager();
  if (!manager) return false;
  LONG current = 0;
  if (FAILED(m.GetIntValue("dmPaperSize", current))) return false;
  SHORT merged = 0;
  DWORD flag = 0;
  manager->GetMergedPaperSize(merged, flag);
  if (merged == current) return true;
  std::string option;
  // A paper without a matching option is left as it is and still counts as success, as does a
  // failed write.
  if (flag != 0 && FindPaperSizeOption(m, merged, option)) m.SetValue("PaperSize", option);
  return true;
}

// ---- entry points ----

bool SyncAllPublicDevmodeFields(CModifyDevmode& m) {
  bool ok = true;
  switch (GetCoreKind()) {
    case kCoreKindHostBased:
      // The names passed here are the public sides, so TTOption and DefaultSource follow the
      // driver's font and tray settings.
      ok &= SyncTrueTypeOption(m, "TTOption");
      ok &= SyncInputBin(m, "DefaultSource");
      ok &= SyncIcmMethod(m);
      ok &= SyncColorMode(m);
      ok &= SyncZoom(m);
      ok &= SyncPaperSizeFields(m);
      break;
    case kCoreKindPostScript:
      // With no core helper, the spooling state is read from the MetafileSpool feature.
      ok &= SyncCollate(m, nullptr);
      ok &= CheckPaperSize(m);
      break;
    default:
      ok &= CheckPaperSize(m);
      break;
  }
  return ok;
}

bool SyncDialogPublicDevmodeFields(CModifyDevmode& m) {
  bool ok = true;
  if (GetCoreKind() == kCoreKindHostBased) {
    // The opposite direction to the other entry point: here TrueTypeFont and InputBin are adjusted
    // to the public fields.
    ok &= SyncTrueTypeOption(m, "TrueTypeFont");
    ok &= SyncInputBin(m, "InputBin");
    ok &= SyncDialogColor(m);
  }
  // The paper is restored first because both following rules read PaperSize: one copies the custom
  // dimensions for "SpecifySize", the other writes the final paper again.
  ok &= RestoreAppPaperSize(m);
  ok &= SyncCustomPaperSize(m);
  ok &= CheckPaperSize(m);
  return ok;
}

}  // namespace Qvpf
