/*
 * Translates numbered integer items into options of the device mode and back. For paper in the
 * trays, Lookup splits an id into field and position, exchanges positions for the selected feeder
 * and builds the feature name; GetInt and SetInt then pass the result to the helper for that
 * field. Size, width and length are linked: writing a custom size reads the other two through the
 * manager, and writing either dimension may write the size again. The remaining adapters treat an
 * option's index in its list as the value, or choose between two tray modules.
 */
#include "devdata/DdmAdpt_Tray.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "devdata/DdmPaperSupport.h"
#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

using namespace DdmPaper;

constexpr LONG kPositions = 20;
constexpr LONG kFirstRunEnd = 15;  // positions 1..15 have consecutive ids, 16..20 a second run

// Paper numbers of the size field.
constexpr LONG kNoTray = 0;
constexpr LONG kPaperNotSet = 273;
constexpr LONG kCustomSize = 275;
// The paper-type number of "not set".
constexpr LONG kTypeNotSet = 28;
// Custom sizes match a form within this many units (tenths of a millimetre).
constexpr int64_t kFormTolerance = 100;

const char kUndefined[] = "*Undefined";
const char kSizePrefix[] = "*Size:";

// Each field owns 15 ids from firstRun and 5 from secondRun, so size uses 6145 to 6159 and 6220 to
// 6224. The ranges must not overlap: Lookup does not stop at the first match, so a later row would
// win.
const struct FieldIds {
  LONG field;
  WORD firstRun;   // id of position 1
  WORD secondRun;  // id of position 16
  const char* prefix;
} kFields[] = {
    {CDdmAdpt_PaperInDevice::kSize, 6145, 6220, "PaperSize_Tray"},
    {CDdmAdpt_PaperInDevice::kDirection, 6160, 6235, "PaperDirection_Tray"},
    {CDdmAdpt_PaperInDevice::kType, 6175, 6250, "PaperType_Tray"},
    {CDdmAdpt_PaperInDevice::kWidth, 6190, 6265, "PaperWidth_Tray"},
    {CDdmAdpt_PaperInDevice::kLength, 6205, 6280, "PaperLength_Tray"},
    {CDdmAdpt_PaperInDevice::kColor, 6295, 6310, "PaperColor_Tray"},
};

// The order in which each position's ids are listed.
const LONG kListOrder[] = {CDdmAdpt_PaperInDevice::kWidth, CDdmAdpt_PaperInDevice::kLength,
                           CDdmAdpt_PaperInDevice::kSize,  CDdmAdpt_PaperInDevice::kDirection,
                           CDdmAdpt_PaperInDevice::kType,  CDdmAdpt_PaperInDevice::kColor};

const FieldIds* FindField(LONG field) {
  for (const FieldIds& f : kFields)
    if (f.field == field) return &f;
  return nullptr;
}

// The tray number in the feature names; 0 for a position without tray.
int TrayNumber(LONG position) {
  if (position >= 1 && position <= 7) return position;
  return position == 11 ? 8 : 0;
}

// Positions exchanged by each high-capacity feeder option.
const struct Swap {
  const char* option;
  LONG pairs[2][2];  // {0, 0}: unused
} kSwaps[] = {
    {"HCF2", {{17, 7}, {0, 0}}},
    {"HCF1A3", {{16, 7}, {0, 0}}},
    {"HCF2A3", {{18, 7}, {19, 11}}},
};

// The exchange works both ways. With HCF2, position 17 becomes 7 and 7 becomes 17; since 17 has no
// tray number, position 7 then reads as having no tray. Other options and positions come back
// unchanged.
LONG SwapPosition(const std::string& option, LONG position) {
  for (const Swap& s : kSwaps) {
    if (option != s.option) continue;
    for (const auto& pair : s.pairs) {
      if (pair[0] == 0) continue;
      if (position == pair[0]) return pair[1];
      if (position == pair[1]) return pair[0];
    }
  }
  return position;
}

// A successful read without a text gives an empty option, not an error. On failure the caller's
// string is untouched.
HRESULT ReadOption(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size, const std::string& feature,
                   std::string& option) {
  PCSTR text = nullptr;
  HRESULT hr = manager.GetValueFromDevmode(devmode, size, feature.c_str(), &text);
  if (SUCCEEDED(hr)) option = text ? text : "";
  return hr;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Positions whose tray does not exist in this module: 3 and 4 of the
// high-capacity module, 5 and 6 of the others.
bool IsMissingPosition(LONG position, bool fourTrayHC) {
  return fourTrayHC ? (position == 3 || position == 4) : (position == 5 || position == 6);
}

}  // namespace

// ---- paper in the trays ----

CDdmAdpt_PaperInDevice::CDdmAdpt_PaperInDevice(IDeviceModelMgr& manager) : CDdmAdapter(manager, kMappedInteger) {}

// The inverse of the id split in Lookup, before any feeder exchange: size at position 16 gives
// 6220 + 16 - 16 = 6220. An unknown field or a position outside 1 to 20 gives 0.
WORD CDdmAdpt_PaperInDevice::ItemId(LONG field, LONG position) {
  const FieldIds* f = FindField(field);
  if (!f || position < 1 || position > kPositions) return 0;
  return position <= kFirstRunEnd ? WORD(f->firstRun + position - 1) : WORD(f->secondRun + position - 16);
}

void CDdmAdpt_PaperInDevice::GetIDs(std::vector<WORD>& ids) {
  for (LONG position = 1; position <= kPositions; ++position)
    for (LONG field : kListOrder) ids.push_back(ItemId(field, position));
}

bool CDdmAdpt_PaperInDevice::GetValueList(WORD, std::vector<LONG>&) { return true; }

// Fills the tray from the id and returns false for an id no field owns. A position without a tray
// still returns true, with an empty feature name, and callers must check for that before using the
// name.
bool CDdmAdpt_PaperInDevice::Lookup(const DEVMODEW* devmode, DWORD size, WORD id, Tray& tray) {
  tray = Tray();
  for (const FieldIds& f : kFields) {
    // Id 6177 lies in the first run of the type field, which starts at 6175, so it asks for
    // position 3.
    if (id >= f.firstRun && id < f.firstRun + kFirstRunEnd) {
      tray.field = f.field;
      tray.asked = id - f.firstRun + 1;
    } else if (id >= f.secondRun && id < f.secondRun + (kPositions - kFirstRunEnd)) {
      tray.field = f.field;
      tray.asked = id - f.secondRun + 16;
    }
  }
  // Zero means that no row matched, so no field constant may be 0.
  if (tray.field == 0) return false;

  // The asked position is kept beside the exchanged one because later calls by item id must use
  // the caller's numbering.
  tray.position = tray.asked;
  std::vector<std::string> feeders;
  std::string feeder;
  if (OptionNames(Manager(), "HCFTray", feeders) && !feeders.empty() &&
      SUCCEEDED(ReadOption(Manager(), devmode, size, "HCFTray", feeder)))
    tray.position = SwapPosition(feeder, tray.asked);

  // Asking for size at position 17 with HCF2 gives position 7 and the name PaperSize_Tray7;
  // position 11 maps to tray 8. FindField cannot return null here, as the field was taken from the
  // same table.
  if (int n = TrayNumber(tray.position)) tray.feature = FindField(tray.field)->prefix + std::to_string(n);
  return true;
}

HRESULT CDdmAdpt_PaperInDevice::GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) {
  if (!value) return E_INVALIDARG;
  Tray tray;
  if (!Lookup(devmode, size, id, tray)) return E_FAIL;
  const bool fourTrayHC = DevmodeOptionIs(Manager(), devmode, size, "TrayComposition", "4TrayHC");
  switch (tray.field) {
    case kSize: {
      std::vector<std::string> feeders;
      LONG feederClass = 0;
      // The class follows from the feeder options the description lists, not from the one
      // selected: 0 without any, 2 when HCF2 or HCF2A3 is among them, otherwise 1.
      if (OptionNames(Manager(), "HCFTray", feeders) && !feeders.empty())
        feederClass = Contains(feeders, "HCF2") || Contains(feeders, "HCF2A3") ? 2 : 1;
      return GetSize(devmode, size, tray, fourTrayHC, feederClass, value);
    }
    case kDirection:
      return GetDirection(devmode, size, tray, value);
    case kType:
      return GetMapped(devmode, size, tray, "PaperType", kTypeNotSet, value);
    case kColor:
      return GetMapped(devmode, size, tray, "PaperColor", 0, value);
    default:
      return GetDimension(devmode, size, tray, fourTrayHC, value);
  }
}

// The checks run from the outside in: no tray for the position, a position the module lacks, a
// listed paper size, a custom size text, and last an option that is none of these.
HRESULT CDdmAdpt_PaperInDevice::GetSize(const DEVMODEW* devmode, DWORD size, const Tray& tray, bool fourTrayHC,
                                        LONG feederClass, LONG* value) {
  if (tray.feature.empty()) {
    *value = kNoTray;
    return S_OK;
  }
  if (IsMissingPosition(tray.position, fourTrayHC)) {
    *value = kPaperNotSet;
    return S_OK;
  }
  // Unreadable settings leave the caller's value as it was.
  std::string option;
  std::vector<std::string> sizes;
  if (FAILED(ReadOption(Manager(), devmode, size, tray.feature, option))) return S_OK;
  if (!OptionNames(Manager(), "OutputPaperSize", sizes)) return S_OK;

  if (Contains(sizes, option)) {
    LONG number = 0;
    // A size with a number of its own is answered directly; only one without a number is looked
    // for among the forms.
    if (OptionNumber(Manager(), "OutputPaperSize", option, number)) {
      *value = number;
      return S_OK;
    }
    // A form: numbered by its position in the whole list when the spooler
    // knows it.
    *value = kCustomSize;
    std::vector<PaperFormInfo> forms;
    if (ListForms(Manager(), forms)) {
      // The index counts forms of other kinds too, because SetSize uses it to address the same
      // list. Indexes 0 to 4 give 262 to 266 and 5 to 19 give 287 to 301; a form further down
      // stays a custom size.
      for (size_t p = 0; p < forms.size(); ++p) {
        if (forms[p].Keyword != option || forms[p].Kind != kPaperCommon) continue;
        if (p < 5) *value = LONG(262 + p);
        else if (p < 20) *value = LONG(282 + p);
        break;
      }
    }
    return S_OK;
  }

  if (option.compare(0, sizeof(kSizePrefix) - 1, kSizePrefix) == 0) {
    *value = kCustomSize;
    return S_OK;
  }
  // Which positions exist depends on the feeder fitted.
  const LONG p = tray.position;
  // What remains is an option that is neither listed nor a custom size, such as the undefined one.
  // Position 7 then needs a feeder class of at least 1 and position 11 needs class 2; otherwise
  // the answer is "no tray".
  bool exists = false;
  switch (feederClass) {
    case 2:
      exists = (p >= 1 && p <= 7) || p == 11;
      break;
    case 1:
      exists = p >= 1 && p <= 7;
      break;
    default:
      exists = p >= 1 && p <= 6;
      break;
  }
  *value = exists ? kPaperNotSet : kNoTray;
  return S_OK;
}

HRESULT CDdmAdpt_PaperInDevice::GetDirection(const DEVMODEW* devmode, DWORD size, const Tray& tray, LONG* value) {
  if (tray.feature.empty()) {
    *value = 0;
    return S_OK;
  }
  // The feed direction setting reverses the numbering: SEF reads as 2 normally and as 1 under FB,
  // and LEF the other way round. SetDirection must keep the same pairing, or a value would not
  // read back as written.
  const bool fb = DevmodeOptionIs(Manager(), devmode, size, "pfsst_FeedDirection", "FB");
  std::string option;
  HRESULT hr = ReadOption(Manager(), devmode, size, tray.feature, option);
  if (FAILED(hr)) return hr;
  if (option == "SEF") *value = fb ? 1 : 2;
  else if (option == "LEF") *value = fb ? 2 : 1;
  else *value = 0;
  return S_OK;
}

// A position without a tray gives 0, whereas an empty or unlisted option gives the unset number,
// which for the paper type is 28. A failed read stores the unset number and also returns the
// error.
HRESULT CDdmAdpt_PaperInDevice::GetMapped(const DEVMODEW* devmode, DWORD size, const Tray& tray, const char* feature,
                                          LONG unset, LONG* value) {
  if (tray.feature.empty()) {
    *value = 0;
    return S_OK;
  }
  std::string option;
  HRESULT hr = ReadOption(Manager(), devmode, size, tray.feature, option);
  if (FAILED(hr)) {
    *value = unset;
    return hr;
  }
  std::vector<std::string> options;
  if (option.empty() || !OptionNames(Manager(), feature, options) || !Contains(options, option)) {
    *value = unset;
    return S_OK;
  }
  LONG number = 0;
  if (!OptionNumber(Manager(), feature, option, number, &hr)) return hr;
  *value = number;
  return S_OK;
}

HRESULT CDdmAdpt_PaperInDevice::GetDimension(const DEVMODEW* devmode, DWORD size, const Tray& tray, bool fourTrayHC,
                                             LONG* value) {
  if (tray.feature.empty()) {
    *value = 0;
    return S_OK;
  }
  std::string option;
  HRESULT hr = ReadOption(Manager(), devmode, size, tray.feature, option);
  // The stored number is a hundred times the item, so 210000 reads as 2100; the division drops any
  // remainder.
  if (SUCCEEDED(hr)) *value = AtoiValue(option) / 100;
  // Overrides whatever was read, since the setting may still hold a number for a tray the module
  // lacks. The result of the read is returned all the same.
  if (IsMissingPosition(tray.position, fourTrayHC)) *value = 0;
  return hr;
}

HRESULT CDdmAdpt_PaperInDevice::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  Tray tray;
  if (!Lookup(devmode, size, id, tray)) return E_FAIL;
  // Writing to a position without a tray succeeds and changes nothing.
  if (tray.feature.empty()) return S_OK;
  switch (tray.field) {
    case kSize:
      return SetSize(devmode, size, tray, value);
    case kDirection:
      return SetDirection(devmode, size, tray, value);
    case kType:
      // "Not set" is written as the undefined option, matching GetMapped, which reads an unlisted
      // option back as 28.
      if (value == kTypeNotSet) return Manager().SetValueInDevmode(devmode, size, tray.feature.c_str(), kUndefined);
      return SetMapped(devmode, size, tray, "PaperType", value);
    case kColor:
      return SetMapped(devmode, size, tray, "PaperColor", value);
    default:
      return SetDimension(devmode, size, tray, value);
  }
}

HRESULT CDdmAdpt_PaperInDevice::SetSize(DEVMODEW* devmode, DWORD size, const Tray& tray, LONG value) {
  const char* feature = tray.feature.c_str();
  if (value == kCustomSize) {
    // The other items of the tray as the caller numbers it reach the same
    // features again.
    LONG width = 0, length = 0;
    // The asked position matters here because the manager call passes through Lookup again. With
    // HCF2 and position 17 asked, using the exchanged position 7 would turn it back into 17, which
    // has no tray. A dimension that cannot be read counts as 0.
    if (FAILED(Manager().GetItemInteger(devmode, size, ItemId(kWidth, tray.asked), &width))) width = 0;
    if (FAILED(Manager().GetItemInteger(devmode, size, ItemId(kLength, tray.asked), &length))) length = 0;
    std::vector<PaperFormInfo> forms;
    if (ListForms(Manager(), forms)) {
      auto near = [](int64_t a, int64_t b) { return (a > b ? a - b : b - a) <= kFormTolerance; };
      for (const PaperFormInfo& form : forms) {
        const int64_t w = form.Width / 100, l = form.Length / 100;
        // Either orientation matches, and the first form in the list wins. For a form of 2100 by
        // 2970, a width of 2200 still fits, as the limit is inclusive, but 2201 does not.
        if ((near(w, width) && near(l, length)) || (near(w, length) && near(l, width)))
          return Manager().SetValueInDevmode(devmode, size, feature, form.Keyword.c_str());
      }
    }
    char text[48];
    // The product is formed in 64 bits because a hundred times a large item exceeds 32 bits. Even
    // two such numbers with signs fit the buffer.
    std::snprintf(text, sizeof(text), "*Size:%lld,%lld", static_cast<long long>(int64_t(width) * 100),
                  static_cast<long long>(int64_t(length) * 100));
    return Manager().SetValueInDevmode(devmode, size, feature, text);
  }
  // Reverses the form numbering of GetSize: 262 gives index 0, 287 gives 5 and 301 gives 19. The
  // gap between the ranges holds other numbers, among them "not set" and custom size, so the two
  // ranges must not be joined.
  if ((value >= 262 && value <= 266) || (value >= 287 && value <= 301)) {
    const size_t position = size_t(value <= 266 ? value - 262 : value - 282);
    std::vector<PaperFormInfo> forms;
    // A number beyond the end of the form list is accepted without writing anything.
    if (!ListForms(Manager(), forms) || position >= forms.size()) return S_OK;
    return Manager().SetValueInDevmode(devmode, size, feature, forms[position].Keyword.c_str());
  }
  if (value == kPaperNotSet) return Manager().SetValueInDevmode(devmode, size, feature, kUndefined);
  if (value == kNoTray) return S_OK;

  std::vector<std::string> sizes;
  if (!OptionNames(Manager(), "OutputPaperSize", sizes)) return E_FAIL;
  for (const std::string& option : sizes) {
    LONG number = 0;
    // SameAsPaperSize is passed over even if its number matches, so it is never written to a tray
    // here.
    if (option != "SameAsPaperSize" && OptionNumber(Manager(), "OutputPaperSize", option, number) && number == value)
      return Manager().SetValueInDevmode(devmode, size, feature, option.c_str());
  }
  return E_FAIL;
}

HRESULT CDdmAdpt_PaperInDevice::SetDirection(DEVMODEW* devmode, DWORD size, const Tray& tray, LONG value) {
  const bool fb = DevmodeOptionIs(Manager(), devmode, size, "pfsst_FeedDirection", "FB");
  // Any value other than 1 or 2 clears the direction to the undefined option, which GetDirection
  // reads as 0.
  const char* option = kUndefined;
  if (value == 2) option = fb ? "LEF" : "SEF";
  else if (value == 1) option = fb ? "SEF" : "LEF";
  return Manager().SetValueInDevmode(devmode, size, tray.feature.c_str(), option);
}

// Finds the option by its number; the first match in list order is written. A number no option
// carries returns E_FAIL and leaves the device mode alone.
HRESULT CDdmAdpt_PaperInDevice::SetMapped(DEVMODEW* devmode, DWORD size, const Tray& tray, const char* feature,
                                          LONG value) {
  std::vector<std::string> options;
  if (!OptionNames(Manager(), feature, options)) return E_FAIL;
  for (const std::string& option : options) {
    LONG number = 0;
    if (OptionNumber(Manager(), feature, option, number) && number == value)
      return Manager().SetValueInDevmode(devmode, size, tray.feature.c_str(), option.c_str());
  }
  return E_FAIL;
}

HRESULT CDdmAdpt_PaperInDevice::SetDimension(DEVMODEW* devmode, DWORD size, const Tray& tray, LONG value) {
  // The stored number is a hundred times the item; one that does not fit
  // 32 bits is refused rather than wrapped.
  const int64_t stored = int64_t(value) * 100;
  // The largest item accepted is 21474836, stored as 2147483600; 21474837 is refused before
  // anything is written.
  if (stored > INT32_MAX || stored < INT32_MIN) return E_INVALIDARG;
  HRESULT hr = Manager().SetValueInDevmode(devmode, size, tray.feature.c_str(), IntToString(LONG(stored)).c_str());
  // A custom size is formed again from the new width and length.
  const WORD sizeItem = ItemId(kSize, tray.asked);
  LONG paper = 0;
  // The dimension has to be stored before this step, since SetSize reads both dimensions back from
  // the device mode. The size may turn into a form if they now match one. The outcome of this
  // second write is ignored; the caller gets the result of the first.
  if (SUCCEEDED(Manager().GetItemInteger(devmode, size, sizeItem, &paper)) && paper == kCustomSize)
    Manager().SetItemInteger(devmode, size, sizeItem, kCustomSize);
  return hr;
}

// ---- option positions ----

CDdmAdpt_OptionPosition::CDdmAdpt_OptionPosition(IDeviceModelMgr& manager, WORD id, const char* feature)
    : CDdmAdapter(manager, kMappedInteger), id_(id), feature_(feature) {}

void CDdmAdpt_OptionPosition::GetIDs(std::vector<WORD>& ids) { ids.push_back(id_); }

// The values are the indexes 0 to n - 1 in list order, so the order of options in the description
// decides what a number means.
bool CDdmAdpt_OptionPosition::GetValueList(WORD, std::vector<LONG>& values) {
  std::vector<std::string> names;
  if (!OptionNames(Manager(), feature_, names)) return false;
  for (size_t i = 0; i < names.size(); ++i) values.push_back(LONG(i));
  return true;
}

// The value is set to 0 before the option is read, so a failure returns E_FAIL with 0 in place,
// not the caller's old number.
HRESULT CDdmAdpt_OptionPosition::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_INVALIDARG;
  *value = 0;
  std::string option;
  std::vector<std::string> names;
  if (!DevmodeOption(Manager(), devmode, size, feature_, option) || !OptionNames(Manager(), feature_, names))
    return E_FAIL;
  auto it = std::find(names.begin(), names.end(), option);
  if (it == names.end()) return E_FAIL;
  *value = LONG(it - names.begin());
  return S_OK;
}

HRESULT CDdmAdpt_OptionPosition::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  std::vector<std::string> names;
  if (!OptionNames(Manager(), feature_, names)) return E_FAIL;
  // The sign is tested first because a negative number cast to size_t would become a huge index.
  if (value < 0 || size_t(value) >= names.size()) return E_FAIL;
  return Manager().SetValueInDevmode(devmode, size, feature_, names[size_t(value)].c_str());
}

CDdmAdpt_TrayModuleSelect::CDdmAdpt_TrayModuleSelect(IDeviceModelMgr& manager)
    : CDdmAdpt_OptionPosition(manager, 4357, "TrayComposition") {}

CDdmAdpt_MemorySelect::CDdmAdpt_MemorySelect(IDeviceModelMgr& manager)
    : CDdmAdpt_OptionPosition(manager, 4355, "InstalledMemory") {}

// ---- tray module by model ----

CDdmAdpt_TrayModuleSelect_Kisyu::CDdmAdpt_TrayModuleSelect_Kisyu(IDeviceModelMgr& manager)
    : CDdmAdapter(manager, kMappedInteger) {}

void CDdmAdpt_TrayModuleSelect_Kisyu::GetIDs(std::vector<WORD>& ids) { ids.push_back(4357); }

bool CDdmAdpt_TrayModuleSelect_Kisyu::GetValueList(WORD, std::vector<LONG>& values) {
  values.push_back(1);
  // Value 2, the high-capacity module, is offered only when the description's model is not a fixed
  // one. GetInt and SetInt judge by the model found for the device mode instead.
  if (!IsFixedModel(DescriptionModel(Manager()))) values.push_back(2);
  return false;
}

HRESULT CDdmAdpt_TrayModuleSelect_Kisyu::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_INVALIDARG;
  // A fixed model reads as 1 whatever TrayComposition holds.
  if (IsFixedModel(ItemModel(Manager(), devmode, size))) *value = 1;
  else *value = DevmodeOptionIs(Manager(), devmode, size, "TrayComposition", "4TrayHC") ? 2 : 1;
  return S_OK;
}

HRESULT CDdmAdpt_TrayModuleSelect_Kisyu::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  // No value is refused: anything but 2, and also 2 on a fixed model, writes the plain 4Tray
  // module.
  const bool highCapacity = value == 2 && !IsFixedModel(ItemModel(Manager(), devmode, size));
  return Manager().SetValueInDevmode(devmode, size, "TrayComposition", highCapacity ? "4TrayHC" : "4Tray");
}

}  // namespace Qvpf
