#include "RenderUtil.h"

#include <atomic>

#include "PlatformServices.h"
#include "stand/machine.h"

namespace Rk {

namespace {

std::atomic<int> g_paperKind{0};  // 0: not asked yet

struct ResetRegion {
  ResetRegion() {
    Stand::RegisterReset("rendkit.region", [] { g_paperKind = 0; });
  }
} g_resetRegion;

bool IsLetterCountry(DWORD c) {
  return c == 1 || c == 2 || (c >= 50 && c <= 54) || (c >= 56 && c <= 59) || (c >= 500 && c <= 592) ||
         (c >= 594 && c <= 599);
}

}  // namespace

bool ReadPaperRegion(DWORD* flag) {
  if (!flag) return false;
  WCHAR text[16] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16) <= 0) return false;
  DWORD country = 0;
  for (const WCHAR* p = text; *p >= u'0' && *p <= u'9'; ++p) country = country * 10 + static_cast<DWORD>(*p - u'0');
  *flag = IsLetterCountry(country) ? 0 : 1;
  return true;
}

int GetRegionPaperKind(BOOL enabled) {
  if (!enabled) return 2;
  int kind = g_paperKind.load();
  if (kind) return kind;
  DWORD flag = 1;
  kind = ReadPaperRegion(&flag) && flag == 0 ? 1 : 2;
  g_paperKind = kind;
  return kind;
}

bool AnsiToNewWideString(const char* text, WCHAR** out, DWORD* length) {
  if (!text || !out) return false;
  *out = nullptr;
  UINT cp = ValidCodePageOrAcp(CP_ACP);
  int n = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
  if (n <= 0) return false;
  auto* w = static_cast<WCHAR*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n) * sizeof(WCHAR)));
  if (!w) return false;
  if (MultiByteToWideChar(cp, 0, text, -1, w, n) != n) {
    GlobalFree(w);
    return false;
  }
  *out = w;
  if (length) *length = static_cast<DWORD>(n);
  return true;
}

}  // namespace Rk
