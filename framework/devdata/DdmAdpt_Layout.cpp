/*
 * Maps numbered layout, font, toner and communication items to the text options of a DEVMODE. Many
 * of them are no plain one-to-one mapping: a value may be combined from two options, depend on the
 * printer language or the feature set, or be worked out from other items through the manager.
 * Reading and writing are therefore not always mirror images, and some items accept writes without
 * acting on them. Methods that read a selector option first do so because it decides which option,
 * or which keyword, comes next.
 */
#include "devdata/DdmAdpt_Layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "devdata/DdmAdpt_Support.h"
#include "devdata/DdmPaperSupport.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr WORD kNup = 264;
constexpr WORD kOutputPaper = 262;
constexpr WORD kAdjustObject = 273;
constexpr WORD kAdjustPerObject = 1314;
constexpr WORD kDefaultFontSize = 385;
constexpr WORD kHeaderFontSize = 359;
constexpr WORD kBidi = 5199;
constexpr WORD kTonerSave = 1320;
constexpr WORD kTonerLevel = 29199;
constexpr WORD kFewColor = 5153;
constexpr WORD kFewColorFixed = 5126;

// Item value for an output size that follows the paper size, used both when "FitToNewPage" is
// "Off" and when the output option says so itself.
constexpr LONG kSameAsPaper = 267;

// Indexed by the item value 0 to 6, matching the cases in CDdmAdpt_NupType::GetInt. Entries 1 and
// 2 are the two orders for "2Up", 3 to 6 the four orders for larger page counts; 0 has no order of
// its own and takes the regular one.
const char* const kImageOrders[] = {"Regular_Horz",  "Regular_Horz", "Converse_Horz", "Regular_Horz",
                                    "Regular_Vert",  "Converse_Horz", "Converse_Vert"};

}  // namespace

// ---- NupType ----

HRESULT CDdmAdpt_NupType::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  // Combines two options. "None" gives 0 whatever the order is; "2Up" knows two orders, and any
  // other page count four. With "Converse_Horz" that means 2 for "2Up" and 5 for a larger count.
  std::string nup, order;
  if (!value || FAILED(ReadDevmodeOption(Manager(), devmode, size, "MultipleUp", nup)) ||
      FAILED(ReadDevmodeOption(Manager(), devmode, size, "ImageOrder", order)))
    return E_FAIL;
  if (nup == "None") *value = 0;
  else if (nup == "2Up") *value = order == "Converse_Horz" ? 2 : 1;
  else if (order == "Regular_Horz") *value = 3;
  else if (order == "Regular_Vert") *value = 4;
  else if (order == "Converse_Horz") *value = 5;
  else *value = 6;
  return S_OK;
}

HRESULT CDdmAdpt_NupType::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  // Protects the table index. Since only the order is written, a value reads back unchanged only
  // if "MultipleUp" already fits it: 2 written while that is "None" still reads as 0.
  if (value < 0 || value > 6) return E_FAIL;
  // The number of pages per sheet is not this item's.
  return WriteDevmodeOption(Manager(), devmode, size, "ImageOrder", kImageOrders[value]);
}

// The item exists only if the language is known, and for "PS" only if "OSType" is "WindowsVista".
// The system is not looked at for other languages.
void CDdmAdpt_NupType::GetIDs(std::vector<WORD>& ids) {
  std::string pdl, os;
  if (!ReadCurrentOption(Manager(), "PDLKind", pdl)) return;
  if (pdl == "PS" && (!ReadCurrentOption(Manager(), "OSType", os) || os != "WindowsVista")) return;
  ids.push_back(kNup);
}

bool CDdmAdpt_NupType::GetValueList(WORD, std::vector<LONG>& values) {
  values.insert(values.end(), {0, 1, 2, 3, 4, 5, 6});
  return true;
}

// ---- OutputPaperSize ----

HRESULT CDdmAdpt_OutputPaperSize::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_FAIL;
  // "FitToNewPage" set to "Off" takes precedence over the stored output size. If the language or
  // the switch cannot be read, the output size alone decides.
  std::string pdl, fit, output;
  // "KTW" has no fit-to-page switch of its own.
  if (SUCCEEDED(ReadDevmodeOption(Manager(), devmode, size, "PDLKind", pdl)) && pdl != "KTW" &&
      SUCCEEDED(ReadDevmodeOption(Manager(), devmode, size, "FitToNewPage", fit)) && fit == "Off") {
    *value = kSameAsPaper;
    return S_OK;
  }
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "OutputPaperSize", output))) return E_FAIL;
  *value = output == "SameAsPaperSize" ? kSameAsPaper : DdmPaper::PaperNumber(Manager(), output);
  return S_OK;
}

HRESULT CDdmAdpt_OutputPaperSize::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  // Apart from "KTW", this value only turns the fit switch off and leaves the stored output size
  // as it was, which is enough because GetInt checks the switch first. "KTW" stores the keyword
  // instead.
  if (value == kSameAsPaper) {
    std::string pdl;
    const HRESULT hr = ReadDevmodeOption(Manager(), devmode, size, "PDLKind", pdl);
    if (FAILED(hr)) return hr;
    if (pdl != "KTW") return WriteDevmodeOption(Manager(), devmode, size, "FitToNewPage", "Off");
    return WriteDevmodeOption(Manager(), devmode, size, "OutputPaperSize", "SameAsPaperSize");
  }
  // Works backwards from the number: the papers are tried in list order and the first one with
  // this number becomes the output size.
  std::vector<std::string> papers;
  HRESULT hr = Manager().GetOptionList("PaperSize", papers, 0);
  if (SUCCEEDED(hr)) {
    for (const std::string& paper : papers)
      if (DdmPaper::PaperNumber(Manager(), paper) == value) {
        // Needed because GetInt reports 267 as long as the switch is "Off", hiding the new size.
        // Its result is ignored, so a language without the switch does not fail here; the size
        // write decides.
        WriteDevmodeOption(Manager(), devmode, size, "FitToNewPage", "On");
        hr = WriteDevmodeOption(Manager(), devmode, size, "OutputPaperSize", paper.c_str());
        break;
      }
  }
  // The long papers are output sizes of their own, whatever "PaperSize" holds.
  if (value == 311 || value == 312) {
    WriteDevmodeOption(Manager(), devmode, size, "FitToNewPage", "On");
    hr = WriteDevmodeOption(Manager(), devmode, size, "OutputPaperSize", value == 311 ? "LONG_A" : "LONG_B");
  }
  return hr;
}

void CDdmAdpt_OutputPaperSize::GetIDs(std::vector<WORD>& ids) { ids.push_back(kOutputPaper); }

bool CDdmAdpt_OutputPaperSize::GetValueList(WORD, std::vector<LONG>& values) {
  values.push_back(kSameAsPaper);
  std::vector<std::string> outputs;
  // Without a list of outputs the item still offers the one value that needs no lookup.
  if (FAILED(Manager().GetOptionList("OutputPaperSize", outputs, 0))) return true;
  for (const std::string& output : outputs) {
    // Its value is in the list already, as the first entry.
    if (output == "SameAsPaperSize") continue;
    std::vector<std::string> numbers;
    // The number comes from the option of the same name under "PaperSize". An output size without
    // a "*DdmMap:" there is left out.
    if (SUCCEEDED(Manager().GetOptionAttribute("PaperSize", output, "*DdmMap:", numbers)) && !numbers.empty())
      values.push_back(static_cast<LONG>(StringToUInt(numbers.front())));
  }
  return true;
}

// ---- AdjustObject ----

HRESULT CDdmAdpt_AdjustObject::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  // Item 1314 selects the grouping: 1 means separate settings per object kind, anything else one
  // common setting. It is read through the manager, as are the items below, so their own adapters
  // do the conversion.
  LONG perObject = 0;
  if (!value || FAILED(Manager().GetItemInteger(devmode, size, kAdjustPerObject, &perObject))) return E_FAIL;
  struct Group {
    WORD items[3];
    LONG bit;
  };
  // Adjusted per object kind: text, graphics and images each have a bit.
  static const Group kPerObject[] = {{{275, 279, 283}, 1}, {{276, 280, 284}, 2}, {{277, 281, 285}, 4}};
  // The common setting covers all three kinds at once, so its bit value is 1 + 2 + 4 = 7.
  static const Group kAllObjects[] = {{{274, 278, 282}, 7}};
  const Group* groups = perObject == 1 ? kPerObject : kAllObjects;
  const size_t groupCount = perObject == 1 ? std::size(kPerObject) : std::size(kAllObjects);
  LONG bits = 0;
  for (size_t g = 0; g < groupCount; ++g) {
    // One nonzero item is enough for a group. The break keeps its bit from being added twice: with
    // 275, 279 and 284 nonzero, the per-object result is 1 + 2 = 3.
    for (WORD item : groups[g].items) {
      LONG v = 0;
      // An unreadable item fails the whole call, and the caller's value is left untouched because
      // it is stored only at the end.
      if (FAILED(Manager().GetItemInteger(devmode, size, item, &v))) return E_FAIL;
      if (v != 0) {
        bits += groups[g].bit;
        break;
      }
    }
  }
  *value = bits;
  return S_OK;
}

// The value is derived from the other items, so a write is accepted and has no effect.
HRESULT CDdmAdpt_AdjustObject::SetInt(DEVMODEW*, DWORD, WORD, LONG) { return S_OK; }
void CDdmAdpt_AdjustObject::GetIDs(std::vector<WORD>& ids) { ids.push_back(kAdjustObject); }

bool CDdmAdpt_AdjustObject::GetValueList(WORD, std::vector<LONG>& values) {
  values.insert(values.end(), {0, 1, 2});
  return true;
}

// ---- DefaultFontSize ----

LONG ParseTenths(const char* text) {
  // Returns a decimal number as tenths. Null, text that does not start with a number, infinity and
  // NaN give 0; characters after the number are ignored, so "10.5pt" is 105.
  if (!text) return 0;
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  if (end == text || !std::isfinite(number)) return 0;
  const double tenths = number * 10.0;
  // "2.3" is a little below 2.3 in binary; it still means 23 tenths.
  const double nearest = std::nearbyint(tenths);
  // Only a result within 1e-7 of a whole number is rounded; otherwise further decimals are cut, so
  // "10.57" gives 105.
  double cut = std::fabs(tenths - nearest) < 1e-7 ? nearest : std::trunc(tenths);
  // Limited before the cast, because converting a double outside the range of LONG is undefined
  // behaviour.
  if (cut > 2147483647.0) cut = 2147483647.0;
  if (cut < -2147483648.0) cut = -2147483648.0;
  return static_cast<LONG>(cut);
}

HRESULT CDdmAdpt_DefaultFontSize::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_FAIL;
  // If the option cannot be read, the call still succeeds and the caller's value stays as it was.
  std::string text;
  if (SUCCEEDED(ReadDevmodeOption(Manager(), devmode, size, "FontSetupNotAppFontSize", text)))
    *value = ParseTenths(text.c_str());
  return S_OK;
}

HRESULT CDdmAdpt_DefaultFontSize::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  char text[64];
  // Undoes ParseTenths: 105 is written as "10.5", with one decimal even for whole sizes, so 120
  // becomes "12.0".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(static_cast<float>(value / 10.0)));
  return WriteDevmodeOption(Manager(), devmode, size, "FontSetupNotAppFontSize", text);
}

void CDdmAdpt_DefaultFontSize::GetIDs(std::vector<WORD>& ids) { ids.push_back(kDefaultFontSize); }

// ---- HeaderLFHeight ----

HRESULT CDdmAdpt_HeaderLFHeight::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  std::string text;
  if (!value || FAILED(ReadDevmodeOption(Manager(), devmode, size, "HFFontSize", text))) return E_FAIL;
  *value = AtoiValue(text);
  return S_OK;
}

// Stored as a plain whole number, unlike the default font size above, which counts in tenths.
HRESULT CDdmAdpt_HeaderLFHeight::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  return WriteDevmodeOption(Manager(), devmode, size, "HFFontSize", IntToString(value).c_str());
}

void CDdmAdpt_HeaderLFHeight::GetIDs(std::vector<WORD>& ids) { ids.push_back(kHeaderFontSize); }

// ---- ConfigEnableBidi ----

namespace {

// The feature set decides which option carries the setting. Anything but "MN", including an empty
// text, selects the second name, which is looked up exactly as spelled here.
const char* BidiFeature(const std::string& featureSet) {
  return featureSet == "MN" ? "BiDirectionalCommunication" : "GetTrayInfomation";
}

}  // namespace

HRESULT CDdmAdpt_ConfigEnableBidi::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_FAIL;
  *value = 0;
  std::string featureSet, bidi;
  // The feature set has to be read first, since it names the option for the second read. On
  // failure of either one the value is already 0.
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "pfsst_FeatureSet", featureSet)) ||
      FAILED(ReadDevmodeOption(Manager(), devmode, size, BidiFeature(featureSet), bidi)))
    return E_FAIL;
  *value = bidi == "On" ? 1 : 0;
  return S_OK;
}

HRESULT CDdmAdpt_ConfigEnableBidi::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  std::string featureSet;
  // Unlike reading, writing goes on without a feature set: the empty text makes BidiFeature choose
  // "GetTrayInfomation".
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "pfsst_FeatureSet", featureSet))) featureSet.clear();
  if (value != 0 && value != 1) return E_FAIL;
  return WriteDevmodeOption(Manager(), devmode, size, BidiFeature(featureSet), value == 1 ? "On" : "Off");
}

void CDdmAdpt_ConfigEnableBidi::GetIDs(std::vector<WORD>& ids) { ids.push_back(kBidi); }

bool CDdmAdpt_ConfigEnableBidi::GetValueList(WORD, std::vector<LONG>& values) {
  values.insert(values.end(), {0, 1});
  return true;
}

// ---- TonerSave ----

HRESULT CDdmAdpt_TonerSave::GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) {
  std::string toner;
  if (!value || FAILED(ReadDevmodeOption(Manager(), devmode, size, "TonerSave", toner))) return E_FAIL;
  // Both items read the same option. The switch is 1 for anything but "Off", while the level tells
  // the keywords apart; plain "On" counts as level 2, so it reads as 1 and 2.
  if (id == kTonerSave) {
    *value = toner == "Off" ? 0 : 1;
  } else if (id == kTonerLevel) {
    if (toner == "Light") *value = 1;
    else if (toner == "Lighter" || toner == "On") *value = 2;
    else if (toner == "Lightest") *value = 3;
    else *value = 0;
  } else {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CDdmAdpt_TonerSave::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  // "Off": the device only switches toner saving; "On": it has levels.
  std::string capability;
  // An unreadable capability is neither "On" nor "Off". Levels are then not written, but the
  // switch can still be turned off, or on from the off state.
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "pfsst_TonerSave", capability))) capability.clear();
  // The current switch state is needed below to avoid overwriting a level; if it cannot be read,
  // saving counts as off.
  LONG on = 0;
  if (FAILED(Manager().GetItemInteger(devmode, size, kTonerSave, &on))) on = 0;
  const char* keyword = nullptr;
  if (id == kTonerSave) {
    // On a device with levels, switching on picks "Lighter" only if saving was off. With
    // "Lightest" already set, writing 1 leaves it alone.
    if (value == 0) keyword = "Off";
    else if (capability == "Off") keyword = "On";
    else if (on == 0) keyword = "Lighter";
  } else if (id == kTonerLevel) {
    // Levels other than 1 to 3 mean "Off". Without level support no keyword is chosen.
    if (capability == "On") keyword = value == 1 ? "Light" : value == 2 ? "Lighter" : value == 3 ? "Lightest" : "Off";
  } else {
    return E_FAIL;
  }
  // No keyword means there is nothing to change, which counts as success.
  return keyword ? WriteDevmodeOption(Manager(), devmode, size, "TonerSave", keyword) : S_OK;
}

void CDdmAdpt_TonerSave::GetIDs(std::vector<WORD>& ids) {
  ids.push_back(kTonerSave);
  ids.push_back(kTonerLevel);
}

bool CDdmAdpt_TonerSave::GetValueList(WORD id, std::vector<LONG>& values) {
  if (id == kTonerSave) values.insert(values.end(), {0, 1});
  else if (id == kTonerLevel) values.insert(values.end(), {0, 1, 2, 3});
  else return false;
  return true;
}

// ---- FewColorPrint ----

HRESULT CDdmAdpt_FewColorPrint::GetInt(const DEVMODEW*, DWORD, WORD id, LONG* value) {
  if (!value) return E_FAIL;
  // This item has a constant value that depends on no option.
  if (id == kFewColorFixed) {
    *value = 516;
    return S_OK;
  }
  std::string pdl;
  // Asks the manager for its value rather than the DEVMODE passed in. A language that cannot be
  // read is treated like the ones outside "PCL" and "TZGL" and gives 1.
  if (FAILED(Manager().GetValue("PDLKind", pdl))) pdl.clear();
  *value = pdl != "PCL" && pdl != "TZGL" ? 1 : 0;
  return S_OK;
}

// Both values are fixed or follow from the language, so writes succeed without storing anything.
HRESULT CDdmAdpt_FewColorPrint::SetInt(DEVMODEW*, DWORD, WORD, LONG) { return S_OK; }

void CDdmAdpt_FewColorPrint::GetIDs(std::vector<WORD>& ids) {
  ids.push_back(kFewColor);
  ids.push_back(kFewColorFixed);
}

}  // namespace Qvpf
