/*
 * Treats fixed fields of a DEVMODEW as named features whose values are texts. The table kFields
 * gives each field's kind, offset and width; a get or set finds the row by name, checks with
 * Covers that the record reaches that far, then copies raw bytes at the offset. A null device mode
 * argument selects the one bound to the model. Answers are static strings or texts held in the
 * model's two containers, so the latter end with the model. Favourites walk the same table and
 * pass through GetOption and SetOption, storing one per-user printer string per field.
 */
#include "model/DeviceModel_public.h"

#include <cstring>

#include "model/ModelText.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr PublicFieldOption kColor[] = {{"Mono", 1}, {"Color", 2}};
// List order is the order EnumOptions reports and need not follow the values: here "SubDev" is 3
// and stands before "Download", which is 2. An index into the list is therefore not the stored
// number.
constexpr PublicFieldOption kTTOption[] = {{"Bitmap", 1}, {"SubDev", 3}, {"Download", 2}, {"DownloadOutline", 4}};
constexpr PublicFieldOption kICMMethod[] = {{"None", 1}, {"System", 2}, {"Driver", 3}, {"Device", 4}};
constexpr PublicFieldOption kICMIntent[] = {
    {"Saturate", 1}, {"Contrast", 2}, {"ColorIMetric", 3}, {"AbsColorIMetric", 4}};
constexpr PublicFieldOption kOrientation[] = {{"Portrait", 1}, {"Landscape", 2}};
constexpr PublicFieldOption kDuplex[] = {{"None", 1}, {"DuplexLongEdge", 2}, {"DuplexShortEdge", 3}};
constexpr PublicFieldOption kCollate[] = {{"On", 1}, {"Off", 0}};

// Fills the last two members of a row, the option pointer and its count. The argument must be a
// real array, since sizeof on a pointer would give a wrong count.
#define QV_ENUM(a) a, static_cast<DWORD>(sizeof(a) / sizeof(a[0]))

// "PaperLength" and "PaperWidth" keep their defaults in this order.
constexpr PublicField kFields[kPublicFieldCount] = {
    {"DMFields", "0", kPublicLong, 72, 4, nullptr, 0},
    {"dmPaperSize", "A4", kPublicShort, 78, 2, nullptr, 0},
    {"PaperLength", "210", kPublicShort, 80, 2, nullptr, 0},
    {"PaperWidth", "297", kPublicShort, 82, 2, nullptr, 0},
    {"dmFormName", "A4", kPublicText, 102, 32, nullptr, 0},
    {"InputBin", "Auto", kPublicShort, 88, 2, nullptr, 0},
    {"AppZoomValue", "100", kPublicShort, 84, 2, nullptr, 0},
    {"Copies", "1", kPublicShort, 86, 2, nullptr, 0},
    {"ColorMode", "Color", kPublicEnum, 92, 2, QV_ENUM(kColor)},
    {"TTOption", "SubDev", kPublicEnum, 98, 2, QV_ENUM(kTTOption)},
    {"ICMMethod", "None", kPublicEnum, 188, 4, QV_ENUM(kICMMethod)},
    {"ICMIntent", "Contrast", kPublicEnum, 192, 4, QV_ENUM(kICMIntent)},
    {"Orientation", "Portrait", kPublicEnum, 76, 2, QV_ENUM(kOrientation)},
    {"Duplex", "None", kPublicEnum, 94, 2, QV_ENUM(kDuplex)},
    {"Collate", "On", kPublicEnum, 100, 2, QV_ENUM(kCollate)},
    {"PaperType", "None", kPublicShort, 196, 2, nullptr, 0},
    {"PrintQuality", "600", kPublicShort, 90, 2, nullptr, 0},
    {"YResolution", "600", kPublicShort, 96, 2, nullptr, 0},
};

#undef QV_ENUM

// The offsets in kFields are plain numbers, so a build with another DEVMODEW layout or packing
// must stop here rather than read and write the wrong bytes.
static_assert(offsetof(DEVMODEW, dmFields) == 72 && offsetof(DEVMODEW, dmPaperSize) == 78 &&
              offsetof(DEVMODEW, dmFormName) == 102 && offsetof(DEVMODEW, dmICMMethod) == 188 &&
              offsetof(DEVMODEW, dmMediaType) == 196 && offsetof(DEVMODEW, dmYResolution) == 96);

// Option-name arrays of the enumerated fields, in table order.
struct OptionNames {
  // Four is the length of the longest option list. A field with a fifth option needs a wider row,
  // or the constructor would write into the next field's names. Shorter lists leave slots unused,
  // so readers must go by optionCount.
  PCSTR names[kPublicFieldCount][4];
  OptionNames() {
    for (DWORD i = 0; i < kPublicFieldCount; ++i)
      for (DWORD j = 0; j < kFields[i].optionCount; ++j) names[i][j] = kFields[i].options[j].name;
  }
};

// Built on the first call and kept until the program ends, so the arrays handed out by EnumOptions
// outlive the model that gave them.
const OptionNames& Options() {
  static const OptionNames names;
  return names;
}

PCSTR* FeatureNames() {
  static PCSTR names[kPublicFieldCount] = {};
  if (!names[0])
    for (DWORD i = 0; i < kPublicFieldCount; ++i) names[i] = kFields[i].name;
  return names;
}

// Type and size are optional, but value is written unconditionally, so callers check it first. The
// cast only drops const to suit the interface: the bytes may be a string literal or a text owned
// by the model, and receivers must not write to or free them.
void WriteAttribute(DWORD* type, PBYTE* value, DWORD* size, DWORD t, const void* v, DWORD s) {
  if (type) *type = t;
  *value = reinterpret_cast<PBYTE>(const_cast<void*>(v));
  if (size) *size = s;
}

// A shorter (older) public device mode does not carry the later fields; a
// size of 0 is taken as the full record, as callers that fill one in place
// often leave it unset.
bool Covers(const DEVMODEW* dm, DWORD size, const PublicField& field) {
  // Text width counts UTF-16 units, hence the doubling: dmFormName ends at 102 + 32 * 2 = 166,
  // while ICMMethod ends at 188 + 4 = 192. A field that is only partly inside the record counts as
  // absent.
  DWORD end = field.offset + (field.kind == kPublicText ? field.width * 2 : field.width);
  if (dm->dmSize != 0 && dm->dmSize < end) return false;
  return size == 0 || size >= end;
}

}  // namespace

const PublicField* GetPublicFields() { return kFields; }

const PublicField* FindPublicField(PCSTR name) {
  // A null name is answered like an unknown one, so callers need just one check. The result points
  // into kFields itself, which EnumOptions relies on when it turns the pointer back into a row
  // number.
  if (!name) return nullptr;
  for (const PublicField& f : kFields)
    if (std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

CDeviceModel_public::~CDeviceModel_public() {
  // Pointers given out by the getters and by KeepWide into these containers end here.
  valueTexts_.clear();
  keptTexts_.clear();
}

HRESULT CDeviceModel_public::EnumFeatures(PCSTR** names, DWORD* count) {
  if (!names || !count) return E_INVALIDARG;
  *names = FeatureNames();
  *count = kPublicFieldCount;
  return S_OK;
}

HRESULT CDeviceModel_public::EnumOptions(PCSTR feature, PCSTR** options, DWORD* count) {
  if (!options || !count) return E_INVALIDARG;
  const PublicField* field = FindPublicField(feature);
  // Only enumerated fields have a list. The outputs are cleared on refusal, so a caller that
  // ignores the result loops over nothing instead of an old count.
  if (!field || field->kind != kPublicEnum) {
    *options = nullptr;
    *count = 0;
    return E_FAIL;
  }
  *options = const_cast<PCSTR*>(Options().names[field - kFields]);
  *count = field->optionCount;
  return S_OK;
}

HRESULT CDeviceModel_public::GetOption(PCSTR feature, PCSTR* option) {
  return GetOptionFromDevmode(nullptr, 0, feature, option);
}

HRESULT CDeviceModel_public::GetOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR feature,
                                                  PCSTR* option) {
  const DEVMODEW* dm = devmode ? devmode : devmode_;
  if (!dm) return E_INVALIDARG;
  const PublicField* field = FindPublicField(feature);
  // The size describes the caller's own record only. For the bound device mode it is replaced by
  // 0, which leaves dmSize as the sole limit.
  if (!field || !option || !Covers(dm, devmode ? size : 0, *field)) return E_FAIL;
  const BYTE* at = reinterpret_cast<const BYTE*>(dm) + field->offset;
  std::string text;
  switch (field->kind) {
    case kPublicShort: {
      SHORT v;
      // Copied rather than read through a cast pointer, which avoids alignment and aliasing
      // trouble. The value is signed, so the bytes FF FF read as "-1".
      std::memcpy(&v, at, sizeof v);
      text = std::to_string(v);
      break;
    }
    case kPublicLong: {
      LONG v;
      std::memcpy(&v, at, sizeof v);
      text = std::to_string(v);
      break;
    }
    case kPublicText: {
      // The field may be full with no terminator, so the scan stops at 32 units and the conversion
      // gets an explicit length.
      WCHAR units[CCHFORMNAME];
      std::memcpy(units, at, sizeof units);
      size_t n = 0;
      while (n < CCHFORMNAME && units[n]) ++n;
      if (n) {
        text = WideToAnsi(std::u16string_view(units, n));
        // At this point the field held at least one unit, so an empty result means a failed
        // conversion. It must not pass for an empty form name, which is a success.
        if (text.empty() || text.size() >= 256) return E_FAIL;
      }
      break;
    }
    default: {
      LONG v = 0;
      // Two-byte fields are widened to LONG to compare with the table. Reading four bytes at
      // ColorMode (92) would take in Duplex (94) as well.
      if (field->width == 2) {
        SHORT s;
        std::memcpy(&s, at, sizeof s);
        v = s;
      } else {
        std::memcpy(&v, at, sizeof v);
      }
      for (DWORD i = 0; i < field->optionCount; ++i) {
        if (field->options[i].value == v) {
          *option = field->options[i].name;
          return S_OK;
        }
      }
      // No option has this number, so text stays empty and the call succeeds with "".
      break;
    }
  }
  if (text.empty()) {
    // Success must still leave a defined answer.
    *option = "";
    return S_OK;
  }
  // One text is kept per feature. Reading the same feature again replaces it, so a caller that
  // needs the earlier value must copy it first; texts of other features stay put because map nodes
  // do not move.
  std::string& kept = valueTexts_[field->name];
  kept = text;
  *option = kept.c_str();
  return S_OK;
}

HRESULT CDeviceModel_public::SetOption(const PRINT_FEATURE_OPTION& pair, DWORD* result) {
  return SetOptionInDevmode(nullptr, 0, pair, result);
}

HRESULT CDeviceModel_public::SetOptionInDevmode(DEVMODEW* devmode, DWORD size, const PRINT_FEATURE_OPTION& pair,
                                                DWORD* result) {
  DEVMODEW* dm = devmode ? devmode : devmode_;
  if (!dm) return E_INVALIDARG;
  const PublicField* field = FindPublicField(pair.pszFeature);
  if (!field || !Covers(dm, devmode ? size : 0, *field)) return E_FAIL;
  BYTE* at = reinterpret_cast<BYTE*>(dm) + field->offset;
  // A null option acts as an empty text: it clears a form name and matches no enumerated name.
  PCSTR option = pair.pszOption ? pair.pszOption : "";
  switch (field->kind) {
    case kPublicShort: {
      SHORT v = static_cast<SHORT>(ParseDecimalText(option));
      std::memcpy(at, &v, sizeof v);
      break;
    }
    case kPublicLong: {
      LONG v = ParseDecimalText(option);
      std::memcpy(at, &v, sizeof v);
      break;
    }
    case kPublicText: {
      // Clearing all 64 bytes first removes the tail of a longer old name and supplies the
      // terminator. It also means that a name refused below leaves the field empty, not unchanged.
      std::memset(at, 0, CCHFORMNAME * sizeof(WCHAR));
      if (*option) {
        std::u16string wide = AnsiToWide(option);
        // At most 31 units fit, as the 32nd is kept for the terminator.
        if (wide.empty() || wide.size() >= CCHFORMNAME) return E_FAIL;
        std::memcpy(at, wide.data(), wide.size() * sizeof(WCHAR));
      }
      break;
    }
    default:
      // A name that is not in the list leaves the field as it was, and the call still returns
      // S_OK.
      for (DWORD i = 0; i < field->optionCount; ++i) {
        if (std::strcmp(field->options[i].name, option) != 0) continue;
        if (field->width == 2) {
          SHORT s = static_cast<SHORT>(field->options[i].value);
          std::memcpy(at, &s, sizeof s);
        } else {
          std::memcpy(at, &field->options[i].value, sizeof(LONG));
        }
        break;
      }
      break;
  }
  if (result) *result = 0;
  return S_OK;
}

HRESULT CDeviceModel_public::SetOptions(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                        const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                        DWORD* result) {
  // Tested before the pair count, so resolveConflicts with no pairs gives E_FAIL, not
  // E_INVALIDARG.
  if (resolveConflicts && pairCount != 1) return E_FAIL;
  if (!pairs || pairCount == 0) return E_INVALIDARG;
  // Just the first pair is applied, and pairsWritten reports 1 whatever pairCount was. On failure
  // neither output is touched.
  HRESULT hr = SetOptionInDevmode(devmode, size, pairs[0], nullptr);
  if (FAILED(hr)) return hr;
  if (result) *result = 0;
  if (pairsWritten) *pairsWritten = 1;
  return hr;
}

// Set nodes never move, so a pointer returned here survives later insertions. The byte count
// includes the terminator: "Copies" gives (6 + 1) * 2 = 14.
const WCHAR* CDeviceModel_public::KeepWide(PCSTR text, DWORD* bytes) {
  std::u16string wide = AnsiToWide(text);
  if (wide.empty()) return nullptr;
  // Each distinct text once: asking again does not grow the model.
  const std::u16string& kept = *keptTexts_.insert(std::move(wide)).first;
  *bytes = static_cast<DWORD>((kept.size() + 1) * sizeof(WCHAR));
  return kept.c_str();
}

HRESULT CDeviceModel_public::GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value,
                                                 DWORD* size) {
  const PublicField* field = FindPublicField(feature);
  if (!keyword || !value || !field) return E_INVALIDARG;
  // The display name is the feature's own name in wide characters, and the default comes from the
  // table, not from the current device mode. An unknown keyword gives E_FAIL, while an unknown
  // feature gives E_INVALIDARG.
  if (std::strcmp(keyword, "DisplayName") == 0) {
    DWORD bytes = 0;
    const WCHAR* wide = KeepWide(field->name, &bytes);
    if (!wide) return E_FAIL;
    WriteAttribute(type, value, size, kAttrWideText, wide, bytes);
    return S_OK;
  }
  if (std::strcmp(keyword, "DefaultOption") == 0) {
    WriteAttribute(type, value, size, kAttrText, field->defaultOption,
                   static_cast<DWORD>(std::strlen(field->defaultOption) + 1));
    return S_OK;
  }
  if (std::strcmp(keyword, "OpenGroupType") == 0) {
    // Two bytes, as callers have always been told.
    static const char kEmpty[2] = {};
    WriteAttribute(type, value, size, kAttrText, kEmpty, 2);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT CDeviceModel_public::GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type,
                                                PBYTE* value, DWORD* size) {
  const PublicField* field = FindPublicField(feature);
  if (!keyword || !value || !field || !option || std::strcmp(keyword, "DisplayName") != 0) return E_INVALIDARG;
  const PublicFieldOption* found = nullptr;
  for (DWORD i = 0; i < field->optionCount && !found; ++i)
    if (std::strcmp(field->options[i].name, option) == 0) found = &field->options[i];
  // Fields that are not enumerated have an optionCount of 0, so they end here too.
  if (!found) return E_INVALIDARG;
  DWORD bytes = 0;
  const WCHAR* wide = KeepWide(found->name, &bytes);
  if (!wide) return E_FAIL;
  WriteAttribute(type, value, size, kAttrWideText, wide, bytes);
  return S_OK;
}

bool CDeviceModel_public::SaveToFavorite(HANDLE printer, std::u16string name) {
  if (!printer || name.empty()) return false;
  std::u16string subkey;
  MakeFavoriteSubKeyName(subkey, name);
  bool saved = true;
  for (const PublicField& f : kFields) {
    PCSTR option = nullptr;
    // A field that cannot be read is skipped and does not count as a failure; only a failed write
    // turns the result to false. Enumerated fields are stored by option name, not by number.
    if (GetOption(f.name, &option) != S_OK || !option) continue;
    if (!SetPrinterUserString(printer, subkey, Utf8ToWide(f.name), Utf8ToWide(option))) saved = false;
  }
  return saved;
}

void CDeviceModel_public::LoadFromFavorite(HANDLE printer, std::u16string name) {
  if (!printer || name.empty()) return;
  std::u16string subkey;
  MakeFavoriteSubKeyName(subkey, name);
  for (const PublicField& f : kFields) {
    std::u16string text;
    // A field with no stored string keeps its current value, so loading overlays the bound device
    // mode rather than resetting it.
    if (!GetPrinterUserString(printer, subkey, Utf8ToWide(f.name), text)) continue;
    std::string option = WideToUtf8(text);
    // The pair only borrows option, which lives for this pass of the loop; that is enough because
    // SetOption writes the value into the device mode before it returns.
    PRINT_FEATURE_OPTION pair{f.name, option.c_str()};
    SetOption(pair, nullptr);
  }
}

}  // namespace Qvpf
