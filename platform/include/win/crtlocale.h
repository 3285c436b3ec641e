// The run-time's locale objects and its UTF-16 time formatter on them, with
// the locale items the formatter reads. A locale made from "" answers from
// the stand-in's user locale settings (GetLocaleInfoW) as they stand when it
// is made; "C" is the C locale. The process locale is never read or changed.
#pragma once

#include <ctime>

#include "win/sysinfo.h"
#include "win/types.h"

#define LOCALE_S1159 0x00000028
#define LOCALE_S2359 0x00000029
#define LOCALE_SABBREVDAYNAME1 0x00000031
#define LOCALE_SABBREVDAYNAME2 0x00000032
#define LOCALE_SABBREVDAYNAME3 0x00000033
#define LOCALE_SABBREVDAYNAME4 0x00000034
#define LOCALE_SABBREVDAYNAME5 0x00000035
#define LOCALE_SABBREVDAYNAME6 0x00000036
#define LOCALE_SABBREVDAYNAME7 0x00000037
#define LOCALE_STIMEFORMAT 0x00001003

struct QvCrtLocale;
typedef QvCrtLocale* _locale_t;

extern "C" {
// Null for another name or a category outside LC_ALL ... LC_TIME.
_locale_t _create_locale(int category, const char* locale);
void _free_locale(_locale_t locale);
// The conversions %a %x %X %Z %Y %y %m %d %H %M %S %p %%; the number of units
// written without the terminator, or 0 (with an empty text when `max` > 0)
// when the result does not fit, a conversion is unknown or an argument is
// null.
size_t _wcsftime_l(WCHAR* out, size_t max, const WCHAR* format, const struct tm* time, _locale_t locale);
}
