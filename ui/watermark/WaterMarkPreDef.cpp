/*
 * Reads the printer description's list of ready-made watermarks and copies a chosen one into the
 * wm settings. The constructor goes through the list once and keeps the names with the entries
 * behind them; the values are read from the description again on each Load. Load fetches text
 * through GetEntryValue, turns it into numbers, flags or a font, and writes the settings in the
 * order of kEntryKeys. GetInstance keeps one list per printer in a map behind a lock, so a list
 * stays as first read until ResetInstances drops it.
 */
#include "WaterMarkPreDef.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "WatermarkRecord.h"
#include "model/IDataMgr.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf::Watermarks {

namespace {

const char kListName[] = "WaterMarkDefaultList";

// Chooses how Load converts an entry's text and which setter of the data manager takes it.
enum class EntryKind { Wide, Narrow, Int, Font };
// One setting that Load writes. The rows with a keyword also fill keyMap_, through which
// GetEntryValue finds the setting whose default stands in for a missing keyword.
struct EntryKey {
  const char* keyword;  // null: the font row
  const char* setting;
  EntryKind kind;
};
// In the order Load sets them.
const EntryKey kEntryKeys[] = {
    {"*Name:", "wmName", EntryKind::Wide},
    {"*Type:", "wmType", EntryKind::Narrow},
    {"*Text:", "wmText", EntryKind::Wide},
    {"*Bitmap:", "wmBitmap", EntryKind::Wide},
    {"*TimeFormat:", "wmTimeFormat", EntryKind::Narrow},
    {nullptr, "wmLogfont", EntryKind::Font},
    {"*Color:", "wmColor", EntryKind::Int},
    {"*Angle:", "wmAngle", EntryKind::Int},
    {"*Density:", "wmDensity", EntryKind::Int},
    {"*Scale:", "wmScale", EntryKind::Int},
    {"*Position:", "wmPosition", EntryKind::Narrow},
    {"*Horizontal:", "wmHorizontal", EntryKind::Int},
    {"*Vertical:", "wmVertical", EntryKind::Int},
    {"*IsRepeatOnWholePage:", "wmRepeatOnWholePage", EntryKind::Narrow},
    {"*Border:", "wmBorder", EntryKind::Narrow},
};

// atol: leading blanks, a sign, decimal digits.
int Atol(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// Guards the map below; GetInstance and ResetInstances both take it before they touch the map.
std::mutex g_preDefLock;
// The map owns its lists through pointers, so a reference handed out by GetInstance stays good
// while other printers are added.
std::map<std::u16string, std::unique_ptr<CWaterMarkPreDef>>& PreDefs() {
  static std::map<std::u16string, std::unique_ptr<CWaterMarkPreDef>> instances;
  return instances;
}

// The printer's name and its driver's: one list per printer.
std::u16string InstanceKey(HANDLE printer) {
  // Without a printer the key is empty. A key made for a printer holds at least the bar, so the
  // two can't meet.
  if (!printer) return std::u16string();
  std::u16string key;
  DWORD need = 0;
  // The first call has no buffer and serves only to learn the size needed.
  GetPrinterW(printer, 4, nullptr, 0, &need);
  // The extra structure's worth of bytes keeps the buffer from being empty even when the first
  // call reports no size.
  std::vector<BYTE> info(need + sizeof(PRINTER_INFO_4W));
  // When the name can't be read, the key is just the bar and the driver's name.
  if (need && GetPrinterW(printer, 4, info.data(), need, &need)) {
    auto* p4 = reinterpret_cast<PRINTER_INFO_4W*>(info.data());
    if (p4->pPrinterName) key = reinterpret_cast<const char16_t*>(p4->pPrinterName);
  }
  return key + u"|" + GetDriverName(printer);
}

}  // namespace

// Maps the GDI font constants by name to their numbers, in one table for weights, character sets,
// precisions, qualities, pitches and families. Several names share a number, such as FW_NORMAL and
// FW_REGULAR (400), so the table can't be turned round to get one name for a value.
const std::vector<std::pair<const char*, int>>& CWaterMarkPreDef::NameTable() {
  static const std::vector<std::pair<const char*, int>> table = {
      {"FW_DONTCARE", 0}, {"FW_THIN", 100}, {"FW_EXTRALIGHT", 200}, {"FW_ULTRALIGHT", 200}, {"FW_LIGHT", 300},
      {"FW_NORMAL", 400}, {"FW_REGULAR", 400}, {"FW_MEDIUM", 500}, {"FW_SEMIBOLD", 600}, {"FW_DEMIBOLD", 600},
      {"FW_BOLD", 700}, {"FW_EXTRABOLD", 800}, {"FW_ULTRABOLD", 800}, {"FW_HEAVY", 900}, {"FW_BLACK", 900},
      {"ANSI_CHARSET", 0}, {"BALTIC_CHARSET", 186}, {"CHINESEBIG5_CHARSET", 136}, {"DEFAULT_CHARSET", 1},
      {"EASTEUROPE_CHARSET", 238}, {"GB2312_CHARSET", 134}, {"GREEK_CHARSET", 161}, {"HANGUL_CHARSET", 129},
      {"MAC_CHARSET", 77}, {"OEM_CHARSET", 255}, {"RUSSIAN_CHARSET", 204}, {"SHIFTJIS_CHARSET", 128},
      {"SYMBOL_CHARSET", 2}, {"TURKISH_CHARSET", 162}, {"VIETNAMESE_CHARSET", 163}, {"JOHAB_CHARSET", 130},
      {"ARABIC_CHARSET", 178}, {"HEBREW_CHARSET", 177}, {"THAI_CHARSET", 222},
      {"OUT_CHARACTER_PRECIS", 2}, {"OUT_DEFAULT_PRECIS", 0}, {"OUT_DEVICE_PRECIS", 5}, {"OUT_OUTLINE_PRECIS", 8},
      {"OUT_PS_ONLY_PRECIS", 10}, {"OUT_RASTER_PRECIS", 6}, {"OUT_STRING_PRECIS", 1}, {"OUT_STROKE_PRECIS", 3},
      {"OUT_TT_ONLY_PRECIS", 7}, {"OUT_TT_PRECIS", 4},
      {"CLIP_CHARACTER_PRECIS", 1}, {"CLIP_DEFAULT_PRECIS", 0}, {"CLIP_DFA_DISABLE", 64}, {"CLIP_EMBEDDED", 128},
      {"CLIP_LH_ANGLES", 16}, {"CLIP_MASK", 15}, {"CLIP_DFA_OVERRIDE", 64}, {"CLIP_STROKE_PRECIS", 2},
      {"CLIP_TT_ALWAYS", 32},
      {"ANTIALIASED_QUALITY", 4}, {"CLEARTYPE_QUALITY", 5}, {"DEFAULT_QUALITY", 0}, {"DRAFT_QUALITY", 1},
      {"NONANTIALIASED_QUALITY", 3}, {"PROOF_QUALITY", 2},
      {"DEFAULT_PITCH", 0}, {"FIXED_PITCH", 1}, {"VARIABLE_PITCH", 2},
      {"FF_DECORATIVE", 80}, {"FF_DONTCARE", 0}, {"FF_MODERN", 48}, {"FF_ROMAN", 16}, {"FF_SCRIPT", 64},
      {"FF_SWISS", 32},
  };
  return table;
}

// Fills the keyword map even when there is no data manager or the list can't be read; such an
// object simply has no names, and Load then fails for whatever name it gets.
CWaterMarkPreDef::CWaterMarkPreDef(IDataMgr* data) : listName_(kListName) {
  for (const EntryKey& k : kEntryKeys)
    if (k.keyword) keyMap_[k.keyword] = k.setting;
  std::vector<std::string> entries;
  if (!data || data->EnumOptions(listName_, entries, 0) < 0) return;
  for (const std::string& entry : entries) {
    std::vector<std::string> values;
    // An entry without a name can't be chosen: it is left out.
    if (data->GetOptionAttributeList(listName_, entry, "*Name:", values) < 0 || values.empty()) continue;
    std::u16string name = Utf8ToWide(values[0]);
    // When two entries carry the same name the first one wins, so names_ and entries_ keep the
    // same size.
    if (entries_.count(name)) continue;
    names_.push_back(name);
    entries_[name] = entry;
  }
}

CWaterMarkPreDef::~CWaterMarkPreDef() = default;

// The data manager serves to find the printer and, on first use, to read its list; later calls for
// that printer return the list unread. The key is made before the lock is taken, so the spooler is
// not asked while other threads wait.
CWaterMarkPreDef& CWaterMarkPreDef::GetInstance(IDataMgr* data) {
  HANDLE printer = data ? data->GetPrinterHandle() : nullptr;
  std::u16string key = InstanceKey(printer);
  std::lock_guard<std::mutex> lock(g_preDefLock);
  auto& slot = PreDefs()[key];
  // Built while the lock is held, so two threads asking at once can't make two lists for one
  // printer.
  if (!slot) slot = std::make_unique<CWaterMarkPreDef>(data);
  return *slot;
}

// Destroys the lists, so references taken from GetInstance earlier must not be used afterwards.
void CWaterMarkPreDef::ResetInstances() {
  std::lock_guard<std::mutex> lock(g_preDefLock);
  PreDefs().clear();
}

// Names are compared exactly: "draft" does not find "Draft".
bool CWaterMarkPreDef::Contains(const std::u16string& name) { return entries_.count(name) != 0; }
unsigned CWaterMarkPreDef::GetCount() { return static_cast<unsigned>(names_.size()); }
// Nothing is added after construction, so the list is full at its own count.
unsigned CWaterMarkPreDef::GetCapacity() { return static_cast<unsigned>(names_.size()); }
const std::vector<std::u16string>& CWaterMarkPreDef::GetNames() { return names_; }

// Looks for the whole text in the name table, case included, and otherwise reads it as a decimal
// number. "FW_BOLD" and "700" both give 700; "fw_bold" is not in the table and has no digits, so
// it gives 0.
int CWaterMarkPreDef::NameToValue(const std::string& text) {
  static const std::map<std::string, int> table(NameTable().begin(), NameTable().end());
  auto it = table.find(text);
  return it != table.end() ? it->second : Atol(text);
}

// Splits the text at the bars and ORs the value of each part. In "VARIABLE_PITCH|FF_SWISS" the
// first part ends at 14 and gives 2, the second starts at 15 and gives 32, together 34. Blanks are
// not trimmed: "VARIABLE_PITCH " with its blank is not in the table and counts as 0.
int CWaterMarkPreDef::ParseFlags(const std::string& text) {
  int value = 0;
  size_t i = 0;
  while (i < text.size()) {
    // Skips leading, doubled and trailing bars, so empty parts are never looked up.
    if (text[i] == '|') {
      ++i;
      continue;
    }
    size_t end = text.find('|', i);
    if (end == std::string::npos) end = text.size();
    value |= NameToValue(text.substr(i, end - i));
    i = end;
  }
  return value;
}

// Tries the entry's own keyword, then the default of the setting the keyword belongs to, then
// gives an empty string. The font keywords are not in keyMap_ and so have no default: left out,
// they read as 0, false or an empty face name.
std::string CWaterMarkPreDef::GetEntryValue(IDataMgr* data, const std::string& entry, const std::string& keyword) {
  std::vector<std::string> values;
  if (data->GetOptionAttributeList(listName_, entry, keyword, values) >= 0 && !values.empty()) return values[0];
  auto pair = keyMap_.find(keyword);
  values.clear();
  if (pair != keyMap_.end() && data->GetFeatureAttributeList(pair->second, "DefaultOption", values) >= 0 &&
      !values.empty())
    return values[0];
  return std::string();
}

std::u16string CWaterMarkPreDef::GetEntryText(IDataMgr* data, const std::string& entry, const std::string& keyword) {
  return Utf8ToWide(GetEntryValue(data, entry, keyword));
}

// Only the exact "True" counts; "true", "1" and a missing keyword are all false.
bool CWaterMarkPreDef::GetEntryBool(IDataMgr* data, const std::string& entry, const std::string& keyword) {
  return GetEntryValue(data, entry, keyword) == "True";
}

int CWaterMarkPreDef::GetEntryInt(IDataMgr* data, const std::string& entry, const std::string& keyword) {
  return Atol(GetEntryValue(data, entry, keyword));
}

void CWaterMarkPreDef::ReadLogFont(IDataMgr* data, const std::string& entry, LOGFONTW* out) {
  // The zeros also supply the face name's terminator, since the copy at the end writes no more
  // than the face's characters.
  std::memset(out, 0, sizeof(*out));
  out->lfHeight = GetEntryInt(data, entry, "*FontHeight:");
  out->lfWidth = GetEntryInt(data, entry, "*FontWidth:");
  out->lfEscapement = GetEntryInt(data, entry, "*FontEscapement:");
  out->lfOrientation = GetEntryInt(data, entry, "*FontOrientation:");
  out->lfWeight = NameToValue(GetEntryValue(data, entry, "*FontWeight:"));
  out->lfItalic = GetEntryBool(data, entry, "*FontItalic:") ? 1 : 0;
  out->lfUnderline = GetEntryBool(data, entry, "*FontUnderline:") ? 1 : 0;
  out->lfStrikeOut = GetEntryBool(data, entry, "*FontStrikeOut:") ? 1 : 0;
  out->lfCharSet = static_cast<BYTE>(NameToValue(GetEntryValue(data, entry, "*FontCharSet:")));
  out->lfOutPrecision = static_cast<BYTE>(NameToValue(GetEntryValue(data, entry, "*FontOutPrecision:")));
  out->lfClipPrecision = static_cast<BYTE>(ParseFlags(GetEntryValue(data, entry, "*FontClipPrecision:")));
  out->lfQuality = static_cast<BYTE>(NameToValue(GetEntryValue(data, entry, "*FontQuality:")));
  out->lfPitchAndFamily = static_cast<BYTE>(ParseFlags(GetEntryValue(data, entry, "*FontPitchAndFamily:")));
  // Cut to the field's 31 characters and its terminator.
  std::u16string face = GetEntryText(data, entry, "*FontFaceName:");
  size_t n = face.size() < LF_FACESIZE - 1 ? face.size() : LF_FACESIZE - 1;
  std::memcpy(out->lfFaceName, face.data(), n * sizeof(WCHAR));
}

// Unknown names are turned away before the first write, so the settings stay untouched. After that
// a refusal doesn't stop the loop: the remaining settings are still written, and the refused ones
// are gathered for the caller.
HRESULT CWaterMarkPreDef::Load(IDataMgr* data, const std::u16string& name, std::vector<std::string>* refused) {
  auto it = entries_.find(name);
  if (!data || it == entries_.end()) return E_FAIL;
  const std::string& entry = it->second;
  LOGFONTW font;
  // The font is put together from thirteen keywords before the loop, where it is written as a
  // single setting in its place among the others.
  ReadLogFont(data, entry, &font);
  bool allTaken = true;
  for (const EntryKey& k : kEntryKeys) {
    HRESULT hr = S_OK;
    switch (k.kind) {
      case EntryKind::Wide: hr = data->SetSettingW(k.setting, GetEntryText(data, entry, k.keyword)); break;
      case EntryKind::Narrow: hr = data->SetValue(k.setting, GetEntryValue(data, entry, k.keyword)); break;
      case EntryKind::Int: hr = data->SetSettingInt(k.setting, GetEntryInt(data, entry, k.keyword)); break;
      case EntryKind::Font: hr = data->SetStoredSetting(k.setting, &font, kLogFontSize); break;
    }
    // A refused value would leave the previous watermark's in the settings.
    if (FAILED(hr)) {
      allTaken = false;
      if (refused) refused->push_back(k.setting);
      OutputDebugStringA(("uikit: the predefined watermark's " + std::string(k.setting) + " was refused.\n").c_str());
    }
  }
  return allTaken ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
}

}  // namespace Qvpf::Watermarks
