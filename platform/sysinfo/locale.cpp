// GetLocaleInfo and the language calls over the machine's locale settings.
#include <cstring>
#include <string>

#include "settings.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "win/codepage.h"

namespace {

using Stand::SysSettings::Settings;

// LOCALE_RETURN_NUMBER is honoured for just these items; GetLocaleInfoW answers
// ERROR_INVALID_FLAGS when it is combined with another one. An item added to the built-in table
// with a number as its text has to be listed here too.
bool IsNumeric(LCTYPE type) {
  switch (type) {
    case LOCALE_ILANGUAGE:
    case LOCALE_ICOUNTRY:
    case LOCALE_IDEFAULTLANGUAGE:
    case LOCALE_IDEFAULTCOUNTRY:
    case LOCALE_IDEFAULTCODEPAGE:
    case LOCALE_IMEASURE:
    case LOCALE_IDATE:
    case LOCALE_IDEFAULTANSICODEPAGE:
    case LOCALE_IPAPERSIZE:
      return true;
    default:
      return false;
  }
}

// The language identifiers are hexadecimal ("0409"), the rest decimal.
DWORD ToNumber(LCTYPE type, const std::u16string& text) {
  // With base 16, "0409" becomes 0x409 (1033); in base 10 it would become 409.
  int base = (type == LOCALE_ILANGUAGE || type == LOCALE_IDEFAULTLANGUAGE) ? 16 : 10;
  DWORD n = 0;
  for (char16_t c : text) {
    int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                            : c >= u'A' && c <= u'F' ? c - u'A' + 10 : 99;
    // The 99 is above both bases, so a character that is no digit ends the number and keeps what
    // was read: "12;0" gives 12. Empty text gives 0.
    if (d >= base) break;
    n = n * base + d;
  }
  return n;
}

// The answer for one item, or false with the last error set.
bool Lookup(LCID locale, LCTYPE type, std::u16string* value) {
  // This is a private copy, so the iterator taken below stays valid even if another thread updates
  // the settings meanwhile.
  Settings s = Stand::SysSettings::Current();
  bool invariant = locale == LOCALE_INVARIANT;
  // Besides the four special values, an LCID passes if its language part is the machine's
  // language. With 0x0409 set, 0x0411 is refused here, before the item itself is looked at.
  if (!invariant && locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT && locale != LOCALE_NEUTRAL &&
      LANGIDFROMLCID(locale) != s.language) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The built-in table decides which items exist. An override stored for an item it lacks is still
  // answered with ERROR_INVALID_FLAGS.
  auto builtIn = Stand::SysSettings::DefaultLocaleValue(type);
  if (!builtIn) {
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
  }
  auto it = s.locale.find(type);
  // A stored override wins, then the active code page for LOCALE_IDEFAULTANSICODEPAGE, then the
  // built-in text. The invariant locale skips the first two, so user settings can't change it.
  if (!invariant && it != s.locale.end())
    *value = it->second;
  else if (!invariant && type == LOCALE_IDEFAULTANSICODEPAGE)
    *value = Stand::ToUtf16(std::to_string(GetACP()));
  else
    *value = *builtIn;
  return true;
}

}  // namespace

extern "C" int GetLocaleInfoW(LCID locale, LCTYPE lcType, LPWSTR data, int cch) {
  // The modifier bits must go before Lookup, which compares the bare item number; lcType keeps
  // them for the test of LOCALE_RETURN_NUMBER below.
  LCTYPE type = lcType & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
  if (cch < 0 || (cch > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string value;
  if (!Lookup(locale, type, &value)) return 0;
  if (lcType & LOCALE_RETURN_NUMBER) {
    if (!IsNumeric(type)) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    // The size is counted in WCHARs, so a DWORD takes 4 / 2 = 2 of them.
    const int need = sizeof(DWORD) / sizeof(WCHAR);
    if (cch == 0) return need;
    if (cch < need) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    DWORD n = ToNumber(type, value);
    // Copied as bytes because the caller's buffer need only be aligned for WCHAR.
    std::memcpy(data, &n, sizeof n);
    return need;
  }
  // The count includes the NUL: "en-US" needs 6.
  int need = static_cast<int>(value.size()) + 1;
  if (cch == 0) return need;
  if (cch < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, value.c_str(), need * sizeof(WCHAR));
  return need;
}

// Sizes are bytes here. Numbers are fetched through GetLocaleInfoW, while text comes from Lookup
// and is converted to the ANSI code page.
extern "C" int GetLocaleInfoA(LCID locale, LCTYPE lcType, LPSTR data, int cch) {
  LCTYPE type = lcType & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
  if (cch < 0 || (cch > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (lcType & LOCALE_RETURN_NUMBER) {
    WCHAR number[2];
    if (!GetLocaleInfoW(locale, lcType, number, 2)) return 0;
    // The size query is answered after the lookup, so an unknown or non-numeric item fails even
    // with cch 0.
    if (cch == 0) return sizeof(DWORD);
    if (cch < static_cast<int>(sizeof(DWORD))) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(data, number, sizeof(DWORD));
    return sizeof(DWORD);
  }
  std::u16string value;
  if (!Lookup(locale, type, &value)) return 0;
  // Includes the NUL in both the measure and the copy.
  int need = WideCharToMultiByte(CP_ACP, 0, value.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return 0;
  if (cch == 0) return need;
  if (cch < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return WideCharToMultiByte(CP_ACP, 0, value.c_str(), -1, data, cch, nullptr, nullptr);
}

extern "C" LANGID GetUserDefaultLangID(void) { return Stand::SysSettings::Current().language; }
extern "C" LANGID GetSystemDefaultLangID(void) { return Stand::SysSettings::Current().language; }
// User and system defaults share the one machine language, so 0x0407 yields the LCID 0x0407 from
// both calls.
extern "C" LCID GetUserDefaultLCID(void) { return MAKELCID(Stand::SysSettings::Current().language, SORT_DEFAULT); }
extern "C" LCID GetSystemDefaultLCID(void) { return MAKELCID(Stand::SysSettings::Current().language, SORT_DEFAULT); }
extern "C" LANGID GetUserDefaultUILanguage(void) { return Stand::SysSettings::Current().language; }
extern "C" LANGID GetSystemDefaultUILanguage(void) { return Stand::SysSettings::Current().language; }

extern "C" BOOL GetUserPreferredUILanguages(DWORD flags, PULONG count, PZZWSTR buffer, PULONG cch) {
  // Passing neither flag is allowed and means names; passing both is refused. A null buffer asks
  // for the size, but a real buffer with a size of 0 is an error.
  if ((flags & ~(MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME)) || flags == (MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME) || !count ||
      !cch || (buffer && *cch == 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Settings s = Stand::SysSettings::Current();
  std::u16string list;
  if (flags & MUI_LANGUAGE_ID) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    // Takes four bits at a time from the top: 0x0407 gives "0407", without a prefix.
    for (int i = 0; i < 4; ++i) list += kDigits[(s.language >> (12 - 4 * i)) & 0xF];
  } else {
    list = s.languageTag;
  }
  // The first NUL ends the single language, the second ends the list, so "de-DE" needs 5 + 2 = 7
  // WCHARs.
  list += u'\0';
  list += u'\0';
  ULONG need = static_cast<ULONG>(list.size());
  *count = 1;
  if (!buffer) {
    *cch = need;
    return TRUE;
  }
  if (*cch < need) {
    *cch = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, list.data(), need * sizeof(WCHAR));
  *cch = need;
  return TRUE;
}

namespace {

// Callers find it in kernel32 by name (it is missing before Vista).
const bool kKernel32Exports = [] {
  Stand::RegisterPseudoModule(
      u"KERNEL32.DLL", {{"GetUserPreferredUILanguages", Stand::ExportOf(&GetUserPreferredUILanguages), 0}});
  return true;
}();

}  // namespace
