// Installed font families and charset information of the GDI stand-in. The
// families are what the test sets; none at first.
#include <algorithm>
#include <cstring>
#include <mutex>

#include <map>

#include "raster.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "win/gdi.h"

namespace {

struct GdiState {
  std::mutex lock;
  std::vector<Stand::Gdi::FontFamily> families;
  std::map<std::u16string, std::vector<Stand::Gdi::FontFamily>> printerFamilies;
};

GdiState& G() {
  static GdiState* s = [] {
    auto* state = new GdiState;
    Stand::RegisterReset("gdi-printer-fonts", [] {
      std::lock_guard<std::mutex> g(G().lock);
      G().printerFamilies.clear();
    });
    return state;
  }();
  return *s;
}

HDC const kDesktopDc = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x0D0C));  // GetDC(NULL)

struct CharsetPage {
  UINT charset, codePage;
};
constexpr CharsetPage kCharsets[] = {{0, 1252},   {128, 932},  {129, 949},  {134, 936},  {136, 950},
                                     {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256},
                                     {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}};

// A family as the enumerations describe it.
ENUMLOGFONTEXW Described(const Stand::Gdi::FontFamily& f) {
  ENUMLOGFONTEXW e = {};
  e.elfLogFont.lfCharSet = f.charset;
  e.elfLogFont.lfWeight = 400;
  size_t n = f.face.size() < LF_FACESIZE - 1 ? f.face.size() : LF_FACESIZE - 1;
  std::memcpy(e.elfLogFont.lfFaceName, f.face.data(), n * sizeof(WCHAR));
  const std::u16string& full = f.fullName.empty() ? f.face : f.fullName;
  n = full.size() < LF_FULLFACESIZE - 1 ? full.size() : LF_FULLFACESIZE - 1;
  std::memcpy(e.elfFullName, full.data(), n * sizeof(WCHAR));
  return e;
}

// The fonts a context lists: a printer's device fonts first (its core's,
// then those a test set for it), then the installed families; false for a
// handle that is no context.
bool ListedFonts(HDC hdc, std::vector<Stand::Gdi::FontFamily>* out) {
  std::u16string printer;
  std::vector<std::u16string> device;
  const bool isPrinter = Stand::PrintDc::DeviceFonts(hdc, &printer, &device);
  if (!isPrinter && hdc != kDesktopDc && GetDeviceCaps(hdc, LOGPIXELSY) <= 0) return false;
  for (const auto& name : device) {
    Stand::Gdi::FontFamily f;
    f.face = name;
    f.type = DEVICE_FONTTYPE;
    out->push_back(f);
  }
  GdiState& s = G();
  std::lock_guard<std::mutex> g(s.lock);
  if (isPrinter) {
    auto it = s.printerFamilies.find(printer);
    if (it != s.printerFamilies.end()) out->insert(out->end(), it->second.begin(), it->second.end());
  }
  out->insert(out->end(), s.families.begin(), s.families.end());
  return true;
}

}  // namespace

namespace Stand::Gdi {

void SetFontFamilies(std::vector<FontFamily> families) {
  GdiState& s = G();
  std::lock_guard<std::mutex> g(s.lock);
  s.families = std::move(families);
}

void SetPrinterFontFamilies(const std::u16string& printer, std::vector<FontFamily> families) {
  GdiState& s = G();
  std::lock_guard<std::mutex> g(s.lock);
  s.printerFamilies[printer] = std::move(families);
}

}  // namespace Stand::Gdi

extern "C" {

// Without a face name one call per family and charset (its first font);
// with one, every font of that family.
int EnumFontFamiliesExW(HDC hdc, LOGFONTW* lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam, DWORD) {
  if (!lpLogfont || !lpProc) return 0;
  std::vector<Stand::Gdi::FontFamily> families;
  if (!ListedFonts(hdc, &families)) return 0;
  std::u16string wanted;
  for (int i = 0; i < LF_FACESIZE && lpLogfont->lfFaceName[i]; ++i) wanted += lpLogfont->lfFaceName[i];
  std::vector<std::pair<std::u16string, BYTE>> seen;
  int result = 1;
  for (const auto& f : families) {
    if (!wanted.empty() && f.face != wanted) continue;
    if (lpLogfont->lfCharSet != DEFAULT_CHARSET && lpLogfont->lfCharSet != f.charset) continue;
    if (wanted.empty()) {
      const std::pair<std::u16string, BYTE> key{f.face, f.charset};
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
    }
    const ENUMLOGFONTEXW e = Described(f);
    NEWTEXTMETRICEXW tm = {};
    tm.ntmTm.tmWeight = 400;
    tm.ntmTm.tmCharSet = f.charset;
    tm.ntmTm.ntmFlags = f.ntmFlags;
    result = lpProc(&e.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&tm), f.type, lParam);
    if (!result) break;
  }
  return result;
}

// The families as EnumFontFamiliesExW lists them, through the older
// callback; a name lists that family only.
int EnumFontFamiliesW(HDC hdc, LPCWSTR lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam) {
  if (!lpProc) return 0;
  std::vector<Stand::Gdi::FontFamily> families;
  if (!ListedFonts(hdc, &families)) return 0;
  const std::u16string wanted = lpLogfont ? std::u16string(lpLogfont) : std::u16string();
  std::vector<std::u16string> seen;
  int result = 1;
  for (const auto& f : families) {
    if (!wanted.empty() && f.face != wanted) continue;
    // One call per family, whatever the charsets it comes in.
    bool again = false;
    for (const auto& s : seen) again = again || s == f.face;
    if (again) continue;
    seen.push_back(f.face);
    const ENUMLOGFONTEXW ex = Described(f);
    ENUMLOGFONTW e = {};
    e.elfLogFont = ex.elfLogFont;
    std::memcpy(e.elfFullName, ex.elfFullName, sizeof e.elfFullName);
    TEXTMETRICW tm = {};
    tm.tmWeight = 400;
    tm.tmCharSet = f.charset;
    result = lpProc(&e.elfLogFont, &tm, f.type, lParam);
    if (!result) break;
  }
  return result;
}

BOOL TranslateCharsetInfo(DWORD* lpSrc, LPCHARSETINFO lpCs, DWORD dwFlags) {
  if (!lpCs) return FALSE;
  auto value = static_cast<UINT>(reinterpret_cast<uintptr_t>(lpSrc));
  for (const auto& c : kCharsets) {
    if ((dwFlags == TCI_SRCCHARSET && c.charset == value) || (dwFlags == TCI_SRCCODEPAGE && c.codePage == value)) {
      *lpCs = CHARSETINFO{};
      lpCs->ciCharset = c.charset;
      lpCs->ciACP = c.codePage;
      return TRUE;
    }
  }
  return FALSE;
}

}  // extern "C"
