/*
 * Translates between the numeric codes of image and colour items and the option texts of the
 * printer's features. A read fetches the option for the given device mode and maps its text to a
 * code; a write maps the code back and stores the text, so both directions of an item must agree.
 * The classes keep no values of their own: constant tables hold the names, and everything else is
 * looked up through the manager on each call. Some items need a second lookup first, namely the
 * page language or the model, to choose the feature or the sense of the code.
 */
#include "devdata/DdmAdpt_ImageQuality.h"

#include <iterator>
#include <string>

#include "devdata/DdmAdpt_Support.h"
#include "devdata/DdmPaperSupport.h"
#include "model/SettingTests.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// The position in the array is the item's code, so 6500K is code 1; reordering or inserting
// entries changes the meaning of codes already in use.
const char* const kTemperatures[] = {"5000K", "6500K", "9300K"};
const char* const kGammas[] = {"Lightest", "Light", "Standard", "Dark", "Darkest"};

// The adapter keeps a reference to its table, not a copy, so the tables need to live as long as
// the adapters do.
const CDdmAdpt_OptionByLanguage::Table kColorTemperature = {287, "RGBColorTemperature", "ProColorTemperature",
                                                            kTemperatures, std::size(kTemperatures)};
const CDdmAdpt_OptionByLanguage::Table kGammaCorrection = {288, "RGBGammaCorrection", "ProGammaCorrection", kGammas,
                                                           std::size(kGammas)};

constexpr WORD kNegativeImage = 29215;
constexpr WORD kIcmMode = 293;
constexpr WORD kGradation = 1366;
constexpr WORD kStampScale = 1856;

// One density item: its id, the feature that stores the level, and how far the level's bit is
// moved within the value.
struct DensityRow {
  WORD id;
  const char* feature;
  int shift;
};

// The getter, the setter and the value list all take the shift from here, so a changed shift
// changes the codes in all three. Ids must stay unique because the first match wins.
const DensityRow kDensities[] = {
    {392, "LowDensity_Cyan", 0},    {393, "MiddleDensity_Cyan", 8},    {394, "HighDensity_Cyan", 16},
    {395, "LowDensity_Magenta", 0}, {396, "MiddleDensity_Magenta", 8}, {397, "HighDensity_Magenta", 16},
    {398, "LowDensity_Yellow", 0},  {399, "MiddleDensity_Yellow", 8},  {400, "HighDensity_Yellow", 16},
    {401, "LowDensity_Black", 0},   {402, "MiddleDensity_Black", 8},   {403, "HighDensity_Black", 16},
};

// Null for an id outside the table; the callers test for it before using the row.
const DensityRow* FindDensity(WORD id) {
  for (const DensityRow& row : kDensities)
    if (row.id == id) return &row;
  return nullptr;
}

// The level of bit 0 to 6.
const char* const kLevels[] = {"-3", "-2", "-1", "0", "1", "2", "3"};

}  // namespace

// ---- colour temperature and gamma ----

CDdmAdpt_ColorTemperature::CDdmAdpt_ColorTemperature(IDeviceModelMgr& manager)
    : CDdmAdpt_OptionByLanguage(manager, kColorTemperature) {}

CDdmAdpt_GammaCorrection::CDdmAdpt_GammaCorrection(IDeviceModelMgr& manager)
    : CDdmAdpt_OptionByLanguage(manager, kGammaCorrection) {}

// The language comes from the same device mode as the setting, so one code can land in different
// features for two device modes.
const char* CDdmAdpt_OptionByLanguage::FeatureFor(const DEVMODEW* devmode, DWORD size) {
  std::string pdl;
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "PDLKind", pdl))) return nullptr;
  return pdl == "PS" ? table_.psFeature : table_.otherFeature;
}

HRESULT CDdmAdpt_OptionByLanguage::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  const char* feature = FeatureFor(devmode, size);
  if (!feature || !value) return E_FAIL;
  std::string option;
  // A failed read leaves an empty text, which matches no table entry, so the loop falls through to
  // E_FAIL.
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, feature, option))) option.clear();
  for (size_t i = 0; i < table_.count; ++i)
    if (option == table_.options[i]) {
      *value = static_cast<LONG>(i);
      return S_OK;
    }
  return E_FAIL;
}

HRESULT CDdmAdpt_OptionByLanguage::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  const char* feature = FeatureFor(devmode, size);
  // The range check keeps the index below inside the option list: gamma takes 0 to 4, where 3
  // writes "Dark", and 5 is refused.
  if (!feature || value < 0 || static_cast<size_t>(value) >= table_.count) return E_FAIL;
  return WriteDevmodeOption(Manager(), devmode, size, feature, table_.options[value]);
}

void CDdmAdpt_OptionByLanguage::GetIDs(std::vector<WORD>& ids) { ids.push_back(table_.id); }

bool CDdmAdpt_OptionByLanguage::GetValueList(WORD, std::vector<LONG>& values) {
  // Codes are appended; whatever the list already holds stays.
  for (size_t i = 0; i < table_.count; ++i) values.push_back(static_cast<LONG>(i));
  return true;
}

// ---- NegativeImage ----

HRESULT CDdmAdpt_NegativeImage::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  std::string negative;
  if (!value || FAILED(ReadDevmodeOption(Manager(), devmode, size, "NegativeImage", negative))) return E_FAIL;
  *value = negative == "True" ? 1 : 0;
  return S_OK;
}

HRESULT CDdmAdpt_NegativeImage::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  // Only 1 turns the setting on; any other number is stored as "False" and is not refused.
  return WriteDevmodeOption(Manager(), devmode, size, "NegativeImage", value == 1 ? "True" : "False");
}

void CDdmAdpt_NegativeImage::GetIDs(std::vector<WORD>& ids) {
  std::string imager;
  // The imager type is a current option rather than one of a device mode. It decides only whether
  // the id is listed; reading and writing the item do not check it.
  if (ReadCurrentOption(Manager(), "pfsst_ImagerType", imager) && imager == "Mono") ids.push_back(kNegativeImage);
}

bool CDdmAdpt_NegativeImage::GetValueList(WORD, std::vector<LONG>& values) {
  values.insert(values.end(), {1, 0});
  return true;
}

// ---- ICMMode ----

HRESULT CDdmAdpt_ICMMode::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  std::string graphics, adjustment;
  if (!value || FAILED(ReadDevmodeOption(Manager(), devmode, size, "GraphicsMode", graphics))) return E_FAIL;
  // "General" settles the code alone, so the adjustment option is read only for "Expert".
  if (graphics == "General") {
    *value = 2;
    return S_OK;
  }
  // Success without a result: callers should set the value beforehand, since an unknown mode hands
  // their own number back.
  if (graphics != "Expert") return S_OK;
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "ImageAdjustmentMode", adjustment))) return E_FAIL;
  if (adjustment == "ICMAdjustment") *value = 3;
  else if (adjustment == "CMSAdjustment") *value = 1;
  else if (adjustment == "ComplementaryColorConversion") *value = 4;
  return S_OK;
}

HRESULT CDdmAdpt_ICMMode::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  // Codes 1, 3 and 4 name an adjustment and need "Expert" as the mode; 2 and every unknown number
  // select "General" and leave the adjustment option alone.
  const char* adjustment = value == 1 ? "CMSAdjustment"
                           : value == 3 ? "ICMAdjustment"
                           : value == 4 ? "ComplementaryColorConversion"
                                        : nullptr;
  if (!adjustment) return WriteDevmodeOption(Manager(), devmode, size, "GraphicsMode", "General");
  // Without "Expert" the getter would not look at the adjustment written next.
  WriteDevmodeOption(Manager(), devmode, size, "GraphicsMode", "Expert");
  return WriteDevmodeOption(Manager(), devmode, size, "ImageAdjustmentMode", adjustment);
}

void CDdmAdpt_ICMMode::GetIDs(std::vector<WORD>& ids) { ids.push_back(kIcmMode); }

bool CDdmAdpt_ICMMode::GetValueList(WORD id, std::vector<LONG>& values) {
  if (id == kIcmMode) values.insert(values.end(), {1, 2, 3, 4});
  return true;
}

// ---- FixedQuality ----

HRESULT CDdmAdpt_FixedQuality::GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) {
  const DensityRow* row = FindDensity(id);
  std::string text;
  if (!row || !value || FAILED(ReadDevmodeOption(Manager(), devmode, size, row->feature, text))) return E_FAIL;
  // "-2" reads as 2^32 - 2, which is -2 taken as signed.
  const LONG level = static_cast<LONG>(StringToUInt(text));
  // A level outside -3 to 3 counts as 0, which is bit 3. For example, "-2" in a middle range gives
  // bit 1, and 2 << 8 is 512.
  const int bit = level >= -3 && level <= 3 ? level + 3 : 3;
  *value = static_cast<LONG>((1u << bit) << row->shift);
  return S_OK;
}

HRESULT CDdmAdpt_FixedQuality::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  const DensityRow* row = FindDensity(id);
  if (!row) return E_FAIL;
  // Undoes the getter's shift: 512 for a middle range becomes 2, which is bit 1 and so "-2". Bits
  // below the shift are lost.
  const LONG bits = value >> row->shift;
  // Level "0" stays in place when the shifted value is not exactly one of the seven bits, such as
  // 0 or 3.
  const char* level = kLevels[3];
  for (int bit = 0; bit < 7; ++bit)
    if (bits == (1 << bit)) level = kLevels[bit];
  return WriteDevmodeOption(Manager(), devmode, size, row->feature, level);
}

void CDdmAdpt_FixedQuality::GetIDs(std::vector<WORD>& ids) {
  for (const DensityRow& row : kDensities) ids.push_back(row.id);
}

bool CDdmAdpt_FixedQuality::GetValueList(WORD id, std::vector<LONG>& values) {
  // An unknown id adds nothing but still returns true. A high range lists 65536 (1 << 16) to
  // 4194304 (64 << 16).
  if (const DensityRow* row = FindDensity(id))
    for (int bit = 0; bit < 7; ++bit) values.push_back(static_cast<LONG>((1u << bit) << row->shift));
  return true;
}

// ---- GradationEnhance ----

bool CDdmAdpt_GradationEnhance::IsListed(const DEVMODEW* devmode, DWORD size) {
  // The model is looked up for the given device mode and cut to 16 bits for the list.
  return IsModelInSupportList(WORD(DdmPaper::ItemModel(Manager(), devmode, size)));
}

HRESULT CDdmAdpt_GradationEnhance::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  const bool listed = IsListed(devmode, size);
  std::string gradation;
  if (!value || FAILED(ReadDevmodeOption(Manager(), devmode, size, "GradationCorrection", gradation))) return E_FAIL;
  const bool on = gradation == "On";
  *value = on != listed ? 1 : 0;
  return S_OK;
}

HRESULT CDdmAdpt_GradationEnhance::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  // The mirror of the getter. A number other than 0 and 1 means "Off" on both kinds of model, so 5
  // reads back as 1 on a listed model and as 0 on the others.
  const bool on = IsListed(devmode, size) ? value == 0 : value == 1;
  return WriteDevmodeOption(Manager(), devmode, size, "GradationCorrection", on ? "On" : "Off");
}

void CDdmAdpt_GradationEnhance::GetIDs(std::vector<WORD>& ids) { ids.push_back(kGradation); }

bool CDdmAdpt_GradationEnhance::GetValueList(WORD, std::vector<LONG>& values) {
  values.insert(values.end(), {0, 1});
  return true;
}

// ---- StampScale ----

HRESULT CDdmAdpt_StampScale::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  std::string scale;
  if (!value || FAILED(ReadDevmodeOption(Manager(), devmode, size, "wmScale", scale))) return E_FAIL;
  *value = static_cast<LONG>(StringToUInt(scale) * 10u);
  return S_OK;
}

HRESULT CDdmAdpt_StampScale::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  // The division drops the last digit: 505 is stored as "50" and reads back as 500.
  return WriteDevmodeOption(Manager(), devmode, size, "wmScale", IntToString(value / 10).c_str());
}

void CDdmAdpt_StampScale::GetIDs(std::vector<WORD>& ids) { ids.push_back(kStampScale); }

}  // namespace Qvpf
