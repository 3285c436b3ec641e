// The run-time's locale objects and _wcsftime_l over the stand-in's locale
// settings. glibc's wcsftime works on 32-bit wchar_t and on the process
// locale, which a plug-in must never switch under its host.
#include <clocale>
#include <cstring>
#include <string>

#include "stand/machine.h"
#include "win/crtlocale.h"
#include "win/crttime.h"
#include "win/kernel.h"
#include "win/sysinfo.h"

// The initial values are those of the "C" locale, so a default-constructed object is ready for
// use. The days start at Sunday because they are indexed by tm_wday.
struct QvCrtLocale {
  bool c = true;
  std::u16string shortDate = u"MM/dd/yy";
  std::u16string timeFormat = u"HH:mm:ss";
  std::u16string am = u"AM", pm = u"PM";
  std::u16string days[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
};

namespace {

std::u16string Info(LCTYPE type) {
  WCHAR buf[128] = {};
  int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 128);
  // GetLocaleInfoW counts the NUL in its result, hence n - 1. A setting that cannot be read, or
  // does not fit in 128 characters, becomes an empty string.
  return n > 0 ? std::u16string(buf, n - 1) : std::u16string();
}

// The width is a minimum for the digits alone and the sign comes on top: -5 with width 2 gives
// "-05". Longer numbers are not cut.
void Number(std::u16string& out, int value, int width) {
  std::u16string digits;
  // The negation is done in unsigned arithmetic because -INT_MIN does not fit in an int.
  unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v);
  while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), u'0');
  if (value < 0) digits.insert(digits.begin(), u'-');
  out += digits;
}

// A date or time picture of the locale settings ("M/d/yyyy", "h:mm:ss tt").
void Picture(std::u16string& out, const std::u16string& picture, const struct tm& t, const QvCrtLocale& l) {
  // Each pass consumes one quoted literal or one run of the same letter, and the run length picks
  // the form. For 7 March 2024, "M/d/yyyy" splits into M, /, d, / and yyyy and gives "3/7/2024".
  for (size_t i = 0; i < picture.size();) {
    char16_t c = picture[i];
    if (c == u'\'') {
      size_t end = picture.find(u'\'', i + 1);
      // Without a closing quote the literal runs to the end of the picture. The index then lands
      // past the end, which the loop condition handles.
      if (end == std::u16string::npos) end = picture.size();
      out.append(picture, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    int year = t.tm_year + 1900;
    switch (c) {
      case u'd':
        // The double modulo brings any tm_wday into 0 to 6, so that -1 reads entry 6 and never
        // leaves the array.
        if (run >= 3)
          out += l.days[(t.tm_wday % 7 + 7) % 7];
        else
          Number(out, t.tm_mday, static_cast<int>(run));
        break;
      case u'M': Number(out, t.tm_mon + 1, run >= 2 ? 2 : 1); break;
      case u'y':
        if (run <= 2)
          Number(out, year % 100, static_cast<int>(run));
        else
          Number(out, year, 4);
        break;
      // The 12-hour clock has no hour 0: 0 gives 11 % 12 + 1 = 12, 12 gives 23 % 12 + 1 = 12, and
      // 13 gives 24 % 12 + 1 = 1.
      case u'h': Number(out, (t.tm_hour + 11) % 12 + 1, run >= 2 ? 2 : 1); break;
      case u'H': Number(out, t.tm_hour, run >= 2 ? 2 : 1); break;
      case u'm': Number(out, t.tm_min, run >= 2 ? 2 : 1); break;
      case u's': Number(out, t.tm_sec, run >= 2 ? 2 : 1); break;
      case u't': {
        const std::u16string& mark = t.tm_hour < 12 ? l.am : l.pm;
        out += run >= 2 ? mark : mark.substr(0, 1);
        break;
      }
      default: out.append(run, c); break;
    }
    i += run;
  }
}

std::u16string ZoneName() {
  TIME_ZONE_INFORMATION tz;
  // On failure the name is empty, so %Z adds nothing and the rest of the format still works.
  if (GetTimeZoneInformation(&tz) == TIME_ZONE_ID_INVALID) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(tz.StandardName));
}

}  // namespace

// Two names are accepted: "C" keeps the built-in values and an empty name reads the user's
// settings once, at creation. Others give null. The category is checked for range but does not
// limit what is loaded. The caller owns the result and releases it with _free_locale.
extern "C" _locale_t _create_locale(int category, const char* name) {
  if (!name || category < LC_CTYPE || category > LC_ALL) return nullptr;
  if (std::strcmp(name, "C") == 0) return new QvCrtLocale;
  if (*name != '\0') return nullptr;
  auto* l = new QvCrtLocale;
  l->c = false;
  l->shortDate = Info(LOCALE_SSHORTDATE);
  l->timeFormat = Info(LOCALE_STIMEFORMAT);
  l->am = Info(LOCALE_S1159);
  l->pm = Info(LOCALE_S2359);
  // The settings count from Monday, struct tm from Sunday.
  for (int i = 0; i < 7; ++i) l->days[(i + 1) % 7] = Info(LOCALE_SABBREVDAYNAME1 + i);
  return l;
}

extern "C" void _free_locale(_locale_t locale) { delete locale; }

extern "C" size_t _wcsftime_l(WCHAR* out, size_t max, const WCHAR* format, const struct tm* time, _locale_t locale) {
  // The buffer is emptied first, so every later return of 0 leaves a terminated empty string in
  // it.
  if (out && max > 0) out[0] = 0;
  if (!out || !format || !time || max == 0) return 0;
  QvCrtLocale c;
  // A null locale means the "C" values of the local object, not the locale of the process.
  const QvCrtLocale& l = locale ? *locale : c;
  const struct tm& t = *time;
  std::u16string text;
  for (const WCHAR* p = format; *p; ++p) {
    if (*p != u'%') {
      text += static_cast<char16_t>(*p);
      continue;
    }
    // The increment steps onto the conversion letter. After a final % that is the terminator, and
    // the default case returns before the loop could step past it.
    switch (*++p) {
      case u'a': text += l.days[(t.tm_wday % 7 + 7) % 7]; break;
      case u'x': Picture(text, l.shortDate, t, l); break;
      case u'X': Picture(text, l.timeFormat, t, l); break;
      case u'Z': text += ZoneName(); break;
      case u'Y': Number(text, t.tm_year + 1900, 4); break;
      case u'y': Number(text, (t.tm_year + 1900) % 100, 2); break;
      case u'm': Number(text, t.tm_mon + 1, 2); break;
      case u'd': Number(text, t.tm_mday, 2); break;
      case u'H': Number(text, t.tm_hour, 2); break;
      case u'M': Number(text, t.tm_min, 2); break;
      case u'S': Number(text, t.tm_sec, 2); break;
      case u'p': text += t.tm_hour < 12 ? l.am : l.pm; break;
      case u'%': text += u'%'; break;
      default: return 0;  // unknown, or a lone % at the end
    }
  }
  // The text is built completely before anything is copied, so the result is all or nothing. max
  // includes the NUL: "12:30" has 5 characters and needs a max of at least 6.
  if (text.size() + 1 > max) return 0;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return text.size();
}
