/*
 * Gathers the installed TrueType fonts and the device fonts, and keeps the choice of which device
 * font replaces which TrueType font. Create picks a variant and then runs its Init, which fills
 * the font lists through GDI enumeration callbacks and leaves them sorted without duplicates. The
 * host-based variant edits a table in memory keyed by TrueType name and holding display names;
 * Save and Load translate those to and from XFM names, so stored data and table meet only in these
 * two calls. The PostScript variant keeps no table and hands queries and changes to the data
 * manager.
 */
#include "fonts/FontSubstitute.h"

#include <algorithm>
#include <cstring>

#include "model/IDataMgr.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

constexpr const char16_t* kTableValue = u"FontSubTable";
constexpr const char16_t* kTableSizeValue = u"FontSubTableSize";

// A device-font attribute as UTF-16: wide text as it is, narrow text read as
// UTF-8; bounded by the size the facade reports.
bool ReadFontAttribute(IDataMgr* data, const std::string& font, const char* keyword, std::u16string& out) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  if (data->GetDeviceFontAttribute(font.c_str(), keyword, &type, &value, &size) != S_OK || !value) return false;
  // `size` counts bytes here, so "Arial" with its NUL comes as 12 and gives 6 units.
  if (type == 6) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), value, text.size() * 2);
    // Assigning from c_str() cuts the text at its first NUL, which drops the terminator counted in
    // `size`; the string's own terminator ends a value that came without one.
    out.assign(text.c_str());
  } else {
    const char* p = reinterpret_cast<const char*>(value);
    // strnlen keeps the read within `size` when the narrow value has no NUL.
    out = Utf8ToWide(std::string_view(p, strnlen(p, size)));
  }
  return true;
}

// Adds the TrueType names of one enumeration step.
struct FamilyWalk {
  // Callback of the inner enumeration; it receives `names` as its parameter, not this struct.
  FONTENUMPROCW proc;
  HDC dc;
  std::vector<std::u16string>* names;
};

// Records the full name, which tells the styles of one family apart ("Arial", "Arial Bold"). The
// nonzero result keeps the enumeration going.
int CALLBACK AddTrueTypeFullName(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param) {
  auto* names = reinterpret_cast<std::vector<std::u16string>*>(param);
  if (type & TRUETYPE_FONTTYPE)
    names->push_back(reinterpret_cast<const ENUMLOGFONTEXW*>(font)->elfFullName);
  return 1;
}

// Outer step of a two-level walk: the enumeration over all families does not list each style, so
// every TrueType family found is enumerated again by its own name.
int CALLBACK WalkTrueTypeFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param) {
  auto* walk = reinterpret_cast<FamilyWalk*>(param);
  if (!(type & TRUETYPE_FONTTYPE)) return 1;
  LOGFONTW family{};
  family.lfCharSet = DEFAULT_CHARSET;
  std::memcpy(family.lfFaceName, font->lfFaceName, sizeof(family.lfFaceName));
  family.lfFaceName[31] = 0;
  EnumFontFamiliesExW(walk->dc, &family, walk->proc, reinterpret_cast<LPARAM>(walk->names), 0);
  return 1;
}

int CALLBACK AddTrueTypeFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param) {
  auto* names = reinterpret_cast<std::vector<std::u16string>*>(param);
  if (type & TRUETYPE_FONTTYPE) names->push_back(font->lfFaceName);
  return 1;
}

// A device font that also carries the TrueType bit is left out, and so is an OpenType font with
// PostScript outlines.
int CALLBACK AddDeviceFamily(const LOGFONTW* font, const TEXTMETRICW* metric, DWORD type, LPARAM param) {
  auto* names = reinterpret_cast<std::vector<std::u16string>*>(param);
  const auto* ntm = reinterpret_cast<const NEWTEXTMETRICEXW*>(metric);
  if ((type & DEVICE_FONTTYPE) && !(type & TRUETYPE_FONTTYPE) &&
      !(ntm->ntmTm.ntmFlags & NTM_PS_OPENTYPE))
    names->push_back(reinterpret_cast<const ENUMLOGFONTEXW*>(font)->elfFullName);
  return 1;
}

// An empty face name with DEFAULT_CHARSET asks for all families in all character sets, so one
// family can arrive several times; SortUnique removes the repeats later. Without a device context
// the list just stays empty.
void EnumFamilies(HDC dc, FONTENUMPROCW proc, LPARAM param) {
  if (!dc) return;
  LOGFONTW all{};
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &all, proc, param, 0);
}

}  // namespace

// ---- common part ----

CFontSubstitute* CFontSubstitute::Create(IDataMgr* data, HANDLE printer) {
  std::string plugin;
  CFontSubstitute* object = nullptr;
  if (data && data->GetValue("PluginType", plugin) == S_OK && plugin == "PScript")
    object = new CFontSubstitutePS(data, printer);
  else
    object = new CFontSubstituteUni(data, printer);
  // Init is virtual and is called here, after construction, because a call from the base
  // constructor would not reach the variant's override.
  object->Init();
  return object;
}

CFontSubstitute::CFontSubstitute(IDataMgr* data, HANDLE printer)
    : data_(data), printer_(printer), screen_(GetDC(GetDesktopWindow())) {}

CFontSubstitute::~CFontSubstitute() {
  if (screen_) ReleaseDC(GetDesktopWindow(), screen_);
}

HRESULT CFontSubstitute::GetDeviceFonts(std::vector<std::u16string>&) { return S_OK; }

HRESULT CFontSubstitute::GetTrueTypeFonts(std::vector<std::u16string>& out) {
  // An empty list counts as a failure and leaves `out` as it was.
  if (trueTypeFonts_.empty()) return E_FAIL;
  out.insert(out.begin(), trueTypeFonts_.begin(), trueTypeFonts_.end());
  return S_OK;
}

HRESULT CFontSubstitute::GetSubstitution(const std::u16string&, std::u16string&) { return S_OK; }

HRESULT CFontSubstitute::SetSubstitution(const std::u16string&, const std::u16string&) { return S_OK; }

// Must run after the variant has added its names: the binary search in SetDefaults relies on this
// order.
void CFontSubstitute::Init() { SortUnique(trueTypeFonts_); }

std::u16string CFontSubstitute::NoSubstitutionText() {
  std::u16string text;
  if (!data_ || !data_->GetFeatureDisplayName("DontSubstiture", text)) text.clear();
  return text;
}

// Sorting comes first because std::unique drops only neighbouring duplicates. The order is by code
// unit, so capitals precede small letters.
void CFontSubstitute::SortUnique(std::vector<std::u16string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

// ---- host-based core ----

void CFontSubstituteUni::Init() {
  std::vector<std::u16string> names;
  FamilyWalk walk{AddTrueTypeFullName, screen_, &names};
  EnumFamilies(screen_, WalkTrueTypeFamily, reinterpret_cast<LPARAM>(&walk));
  for (auto& n : names) AddTrueTypeFont(n);
  CFontSubstitute::Init();
}

HRESULT CFontSubstituteUni::GetDeviceFonts(std::vector<std::u16string>& out) {
  out.clear();
  out.push_back(NoSubstitutionText());
  std::vector<std::string> fonts;
  if (!data_ || data_->EnumDeviceFonts(fonts) != S_OK) return E_FAIL;
  for (const std::string& font : fonts) {
    std::u16string name;
    // One unreadable display name ends the listing; `out` then keeps the names added before it.
    if (!ReadFontAttribute(data_, font, "DisplayName", name)) return E_FAIL;
    out.push_back(name);
  }
  return S_OK;
}

HRESULT CFontSubstituteUni::GetSubstitution(const std::u16string& trueTypeFont, std::u16string& deviceFont) {
  // find() rather than operator[], so that a query never adds an entry. An entry loaded with an
  // unknown device font answers S_OK with an empty name.
  auto it = table_.find(trueTypeFont);
  if (it != table_.end()) {
    deviceFont = it->second;
    return S_OK;
  }
  deviceFont = NoSubstitutionText();
  return S_FALSE;
}

HRESULT CFontSubstituteUni::SetSubstitution(const std::u16string& trueTypeFont, const std::u16string& deviceFont) {
  // Only the table in memory changes here; printer data follows at the next Save.
  if (deviceFont == NoSubstitutionText())
    table_.erase(trueTypeFont);
  else
    table_[trueTypeFont] = deviceFont;
  return S_OK;
}

HRESULT CFontSubstituteUni::BuildNameMap(Table& map, bool byXfm) {
  map.clear();
  std::vector<std::string> fonts;
  if (!data_ || data_->EnumDeviceFonts(fonts) != S_OK) return E_FAIL;
  for (const std::string& font : fonts) {
    std::u16string display, xfm;
    if (!ReadFontAttribute(data_, font, "DisplayName", display)) return E_FAIL;
    // A font without an XFM name is skipped and is no failure. If two fonts share a key, the later
    // one wins.
    if (!ReadFontAttribute(data_, font, "*XFMName:", xfm)) continue;
    if (byXfm)
      map[xfm] = display;
    else
      map[display] = xfm;
  }
  return S_OK;
}

// The std::map supplies the ascending order. "Arial" with "COURIER10" takes 6 + 10 units plus the
// closing NUL: 17 units, 34 bytes.
std::vector<BYTE> CFontSubstituteUni::Serialize(const Table& xfmTable) {
  std::vector<BYTE> bytes;
  auto put = [&bytes](const std::u16string& text) {
    for (char16_t c : text) {
      bytes.push_back(static_cast<BYTE>(c & 0xFF));
      bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
  };
  for (const auto& [trueType, xfm] : xfmTable) {
    put(trueType);
    put(xfm);
  }
  put(u"");
  return bytes;
}

void CFontSubstituteUni::Save() {
  Table names;
  BuildNameMap(names, false);
  Table xfmTable;
  for (const auto& [trueType, display] : table_) {
    auto it = names.find(display);
    // A display name without a known XFM name is still written, with an empty device name, so its
    // entry is not lost.
    xfmTable[trueType] = it == names.end() ? std::u16string() : it->second;
  }
  const std::vector<BYTE> bytes = Serialize(xfmTable);
  // The size follows only once the bytes are stored, so a failed table write does not change it.
  if (SetPrinterDataBinary(printer_, u"", kTableValue, bytes))
    SetPrinterDataDword(printer_, u"", kTableSizeValue, static_cast<DWORD>(bytes.size()));
}

void CFontSubstituteUni::Load() {
  std::vector<BYTE> bytes;
  if (!GetPrinterDataBinary(printer_, u"", kTableValue, bytes) || bytes.empty()) return;
  Table names;
  BuildNameMap(names, true);

  // Whole units only: 35 bytes give 17 units and the odd last byte is ignored.
  const size_t units = bytes.size() / 2;
  size_t at = 0;
  // A text ends at its NUL or at the end of the data; `ended` tells which.
  auto read = [&](bool& ended) {
    std::u16string text;
    ended = false;
    while (at < units) {
      const char16_t c = static_cast<char16_t>(bytes[2 * at] | bytes[2 * at + 1] << 8);
      ++at;
      if (c == 0) {
        ended = true;
        break;
      }
      text.push_back(c);
    }
    return text;
  };
  while (at < units) {
    bool ended = false;
    const std::u16string trueType = read(ended);
    // A name cut off by the end of the data is no entry.
    if (trueType.empty() || !ended) break;
    const std::u16string xfm = read(ended);
    auto it = names.find(xfm);
    // emplace leaves an existing entry alone, so table entries win over stored ones, and the first
    // of two equal stored names wins.
    table_.emplace(trueType, it == names.end() ? std::u16string() : it->second);
  }
}

void CFontSubstituteUni::SetDefaults(bool saveNow) {
  std::vector<std::u16string> installed;
  // `installed` starts empty, so the result is sorted throughout, as binary_search below requires.
  GetTrueTypeFonts(installed);
  std::vector<std::string> fonts;
  if (data_) data_->EnumDeviceFonts(fonts);
  table_.clear();
  for (const std::string& font : fonts) {
    std::vector<std::u16string> substitutes;
    data_->GetDeviceFontNameId(font, substitutes);
    std::u16string display;
    if (!ReadFontAttribute(data_, font, "DisplayName", display)) continue;
    // Device fonts are taken in the order of the list, and a later one replaces an earlier one
    // that claims the same TrueType font.
    for (const std::u16string& trueType : substitutes)
      if (std::binary_search(installed.begin(), installed.end(), trueType)) table_[trueType] = display;
  }
  // When no default applies, the value already stored in the printer data stays as it is.
  if (saveNow && !table_.empty()) Save();
}

void CFontSubstituteUni::GetTable(Table& out) {
  if (&out == &table_) return;
  out = table_;
}

void CFontSubstituteUni::SetTable(Table& in) {
  if (&in != &table_) table_ = in;
  in.clear();
}

// ---- PostScript core ----

CFontSubstitutePS::CFontSubstitutePS(IDataMgr* data, HANDLE printer) : CFontSubstitute(data, printer) {
  DWORD needed = 0;
  // This first call only asks for the size; if it yields too little, the object stays without a
  // printer context and lists no device fonts.
  GetPrinterW(printer, 4, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_4W)) return;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 4, buffer.data(), needed, &needed)) return;
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  if (!info->pPrinterName) return;
  // pPrinterName points into `buffer`, which therefore has to live until this call is done.
  printerContext_ = CreateICW(nullptr, info->pPrinterName, nullptr, nullptr);
  if (printerContext_) SetGraphicsMode(printerContext_, GM_ADVANCED);
}

CFontSubstitutePS::~CFontSubstitutePS() {
  if (printerContext_) DeleteDC(printerContext_);
}

void CFontSubstitutePS::Init() {
  std::vector<std::u16string> faces;
  EnumFamilies(screen_, AddTrueTypeFace, reinterpret_cast<LPARAM>(&faces));
  for (auto& f : faces) AddTrueTypeFont(f);
  CFontSubstitute::Init();
  std::vector<std::u16string> devices;
  EnumFamilies(printerContext_, AddDeviceFamily, reinterpret_cast<LPARAM>(&devices));
  for (auto& d : devices) AddDeviceFont(d);
  SortUnique(deviceFonts_);
}

HRESULT CFontSubstitutePS::GetDeviceFonts(std::vector<std::u16string>& out) {
  out.clear();
  out.push_back(NoSubstitutionText());
  out.insert(out.end(), deviceFonts_.begin(), deviceFonts_.end());
  return S_OK;
}

HRESULT CFontSubstitutePS::GetSubstitution(const std::u16string& trueTypeFont, std::u16string& deviceFont) {
  deviceFont.clear();
  if (!data_) return E_FAIL;
  PCWSTR answer = nullptr;
  const HRESULT hr = data_->GetFontSubstitution(trueTypeFont.c_str(), &answer);
  // A failure of the core is passed on with `deviceFont` empty; a null answer is a success with an
  // empty name, unlike the host-based variant's text and S_FALSE.
  if (FAILED(hr)) return hr;
  if (answer) deviceFont = answer;
  return S_OK;
}

HRESULT CFontSubstitutePS::SetSubstitution(const std::u16string& trueTypeFont, const std::u16string& deviceFont) {
  if (!data_) return E_FAIL;
  // Both an empty name and the no-substitution text reach the core as a null pointer.
  const bool none = deviceFont.empty() || deviceFont == NoSubstitutionText();
  return data_->SetFontSubstitution(trueTypeFont.c_str(), none ? nullptr : deviceFont.c_str());
}

void CFontSubstitutePS::Save() {
  std::vector<std::string> features;
  if (!data_) return;
  data_->EnumFeatures(features);
  for (const std::string& feature : features) {
    if (data_->GetFeatureType(feature) != 2) continue;
    std::vector<std::string> maps;
    // Features without a core mapping are passed over; the first one that has a mapping ends the
    // search.
    if (data_->GetFeatureAttributeList(feature, "*PPDKeywordMap:", maps) != S_OK || maps.empty()) continue;
    std::string option;
    if (data_->GetValue(feature, option) == S_OK) data_->SetValue(feature, option);
    return;
  }
}

}  // namespace Qvpf
