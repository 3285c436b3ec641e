// Time of the stand-in machine: every read goes through the clock.
#include <sched.h>

#include <cstring>

#include "internal.h"
#include "stand/clock.h"
#include "win/crttime.h"

namespace {

// Answers the Win32 and C run-time time calls from Stand's clock and one fixed zone offset.
// FILETIME values count 100 ns ticks from 1601 and the C run-time values count seconds from 1970,
// so both are split into whole days and a rest, and the days pass through the same pair of
// civil-date conversions. Local time is UTC plus Stand::GetTimeZoneBias() minutes: a positive bias
// lies east of Greenwich, the reverse of the sign in TIME_ZONE_INFORMATION. The bias is asked for
// again by each call that needs it.
constexpr uint64_t kTicksPerMs = 10000;
constexpr uint64_t kTicksPerDay = 864000000000ULL;
constexpr int64_t kDays1601To1970 = 134774;
// Shift and FileTimeToSystemTime refuse anything above this, so an accepted time fits an int64_t
// while a signed offset is added.
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;

uint64_t ToU64(const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME ToFileTime(uint64_t v) { return {DWORD(v), DWORD(v >> 32)}; }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years run from March, which puts the leap day last. 1970-01-01 becomes month 10 of year 1969:
  // era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = unsigned(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1
// January; the year goes up by one for January and February because it was counted from March.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  // The subtraction makes the division round down for negative counts, which keeps doe within 0 to
  // 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

void ToSystemTime(uint64_t v, SYSTEMTIME* st) {
  uint64_t days = v / kTicksPerDay;
  uint64_t rest = v % kTicksPerDay;
  int64_t y;
  unsigned m, d;
  CivilFromDays(int64_t(days) - kDays1601To1970, &y, &m, &d);
  st->wYear = WORD(y);
  st->wMonth = WORD(m);
  st->wDay = WORD(d);
  st->wDayOfWeek = WORD((days + 1) % 7);  // 1601-01-01 was a Monday
  uint64_t ms = rest / kTicksPerMs;
  st->wHour = WORD(ms / 3600000);
  st->wMinute = WORD(ms / 60000 % 60);
  st->wSecond = WORD(ms / 1000 % 60);
  st->wMilliseconds = WORD(ms % 1000);
}

// UTC+09:00 is 540 minutes, or 324000000000 ticks; the bias is widened first because the product
// exceeds 32 bits.
int64_t BiasTicks() { return int64_t(Stand::GetTimeZoneBias()) * 60 * 1000 * int64_t(kTicksPerMs); }

// Adds a signed offset within FILETIME's range.
bool Shift(const FILETIME* in, FILETIME* out, int64_t delta) {
  if (!in || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int64_t v = int64_t(ToU64(*in) & kMaxFileTime);
  // The range is tested before the addition, so the signed sum cannot overflow. A result of
  // exactly 0 or kMaxFileTime passes, and on failure the output is left untouched.
  if ((ToU64(*in) > kMaxFileTime) || (delta < 0 && v < -delta) || (delta > 0 && int64_t(kMaxFileTime) - v < delta)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *out = ToFileTime(uint64_t(v + delta));
  return true;
}

void CopyName(WCHAR* dst, const char16_t* src) {
  // Copies at most 31 units, which leaves room for the terminator in a 32-unit name field.
  size_t n = 0;
  for (; src[n] && n < 31; ++n) dst[n] = src[n];
  dst[n] = 0;
}

}  // namespace

extern "C" {

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  // With no objects to wait for, only the timeout can end the wait, so the sleep follows Stand's
  // waiting rules.
  Stand::WaitForObjects({}, false, dwMilliseconds);
}

DWORD SleepEx(DWORD dwMilliseconds, BOOL) {
  Sleep(dwMilliseconds);
  return 0;
}

// The cut to 32 bits makes the count wrap to 0 after 2^32 ms, about 49.7 days; differences must be
// taken in unsigned arithmetic.
DWORD GetTickCount(void) { return DWORD(Stand::NowTicks()); }

ULONGLONG GetTickCount64(void) { return Stand::NowTicks(); }

void GetSystemTimeAsFileTime(LPFILETIME ft) {
  if (ft) *ft = ToFileTime(Stand::NowFileTime());
}

void GetSystemTime(LPSYSTEMTIME st) {
  if (st) ToSystemTime(Stand::NowFileTime(), st);
}

void GetLocalTime(LPSYSTEMTIME st) {
  if (!st) return;
  // West of Greenwich the sum can fall below zero in the first hours of 1601; it is then held at
  // the epoch.
  int64_t v = int64_t(Stand::NowFileTime()) + BiasTicks();
  ToSystemTime(uint64_t(v < 0 ? 0 : v), st);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays. February gains a day in leap years, so 29
  // February passes for 2000 but not for 1900. wDayOfWeek is not looked at.
  if (!st || !ft || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > kDays[st->wMonth - 1] + (st->wMonth == 2 && IsLeap(st->wYear)) || st->wHour > 23 ||
      st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t days = uint64_t(DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970);
  uint64_t ms = ((uint64_t(st->wHour) * 60 + st->wMinute) * 60 + st->wSecond) * 1000 + st->wMilliseconds;
  *ft = ToFileTime(days * kTicksPerDay + ms * kTicksPerMs);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st || ToU64(*ft) > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ToSystemTime(ToU64(*ft), st);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
  return Shift(ft, local, BiasTicks()) ? TRUE : FALSE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) {
  return Shift(local, ft, -BiasTicks()) ? TRUE : FALSE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* tz, const SYSTEMTIME* utc, LPSYSTEMTIME local) {
  FILETIME ft, shifted;
  if (!utc || !local || !SystemTimeToFileTime(utc, &ft)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The structure's Bias is what must be added to local time to get UTC, hence the minus: Bias 300
  // moves the time back five hours. Its daylight fields are not used.
  int64_t delta = tz ? -int64_t(tz->Bias) * 60 * 1000 * int64_t(kTicksPerMs) : BiasTicks();
  if (!Shift(&ft, &shifted, delta)) return FALSE;
  ToSystemTime(ToU64(shifted), local);
  return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  if (!a || !b) return 0;
  uint64_t x = ToU64(*a), y = ToU64(*b);
  return x < y ? -1 : x > y ? 1 : 0;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  count->QuadPart = LONGLONG(Stand::NowPerformanceCounter());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  frequency->QuadPart = 10000000;
  return TRUE;
}

// One fixed zone without daylight saving time.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tz) {
  if (!tz) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  // The zeroed transition dates and daylight bias tell callers that the zone has no daylight
  // saving time.
  std::memset(tz, 0, sizeof(*tz));
  int32_t east = Stand::GetTimeZoneBias();
  tz->Bias = -east;
  char16_t name[32] = u"Coordinated Universal Time";
  if (east != 0) {
    // "UTC+09:00", "UTC-05:30"
    int32_t a = east < 0 ? -east : east;
    const char16_t digits[] = u"0123456789";
    char16_t buf[] = u"UTC+00:00";
    buf[3] = east < 0 ? u'-' : u'+';
    buf[4] = digits[a / 600 % 10];
    buf[5] = digits[a / 60 % 10];
    buf[7] = digits[a % 60 / 10];
    buf[8] = digits[a % 10];
    // The copy includes the terminator, which ends the name before the rest of the longer default
    // text. For -330, a is 330 and the digits come out as 05 and 30.
    std::memcpy(name, buf, sizeof(buf));
  }
  CopyName(tz->StandardName, name);
  CopyName(tz->DaylightName, name);
  return TIME_ZONE_ID_UNKNOWN;
}

}  // extern "C"

// ---- C run-time calendar time ----

namespace {

constexpr int64_t kMaxCrtTime = 32535215999LL;  // 3000-12-31 23:59:59

// Rounds towards minus infinity where plain division rounds towards zero: -1 over 86400 gives -1,
// not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void FillTm(int64_t local, struct tm* out) {
  // A time shortly after 1970 in a western zone is negative here. With local -1, days is -1 and
  // secs 86399, so the result is 1969-12-31 23:59:59.
  const int64_t days = FloorDiv(local, 86400);
  const int64_t secs = local - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  out->tm_year = int(y - 1900);
  out->tm_mon = int(m - 1);
  out->tm_mday = int(d);
  out->tm_hour = int(secs / 3600);
  out->tm_min = int(secs / 60 % 60);
  out->tm_sec = int(secs % 60);
  // days % 7 lies between -6 and 6, so adding 11 keeps the sum positive; day 0 gives 4, a
  // Thursday.
  out->tm_wday = int((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  out->tm_yday = int(days - DaysFromCivil(y, 1, 1));
  out->tm_isdst = 0;
}

}  // namespace

__time64_t _time64(__time64_t* out) {
  const int64_t now = int64_t(Stand::NowFileTime() / (kTicksPerMs * 1000)) - kDays1601To1970 * 86400;
  if (out) *out = now;
  return now;
}

int _localtime64_s(struct tm* out, const __time64_t* time) {
  if (!out) return 22;
  // The limits apply to the UTC value, before the zone is added.
  if (!time || *time < 0 || *time > kMaxCrtTime) {
    out->tm_sec = out->tm_min = out->tm_hour = out->tm_mday = out->tm_mon = out->tm_year = -1;
    out->tm_wday = out->tm_yday = out->tm_isdst = -1;
    return 22;
  }
  FillTm(*time + int64_t(Stand::GetTimeZoneBias()) * 60, out);
  return 0;
}

__time64_t _mktime64(struct tm* time) {
  if (!time) return -1;
  // Months first, so that the day count knows its month and year.
  int64_t month = time->tm_mon;
  // tm_mon may lie outside 0 to 11: 14 becomes March of the next year, -1 December of the year
  // before.
  const int64_t year = int64_t(time->tm_year) + 1900 + FloorDiv(month, 12);
  month -= FloorDiv(month, 12) * 12;
  // One year of slack on each side, since the day, time and zone can still bring the result into
  // range; the exact test is made on utc.
  if (year < 1969 || year > 3001) return -1;
  // Counting from the first of the month lets tm_mday overflow: day 0 is the last day of the month
  // before.
  const int64_t days = DaysFromCivil(year, unsigned(month + 1), 1) + (int64_t(time->tm_mday) - 1);
  const int64_t local = days * 86400 + int64_t(time->tm_hour) * 3600 + int64_t(time->tm_min) * 60 + time->tm_sec;
  const int64_t utc = local - int64_t(Stand::GetTimeZoneBias()) * 60;
  if (utc < 0 || utc > kMaxCrtTime) return -1;
  // Writes the normalised fields back; the failure returns above leave the caller's structure as
  // it was.
  FillTm(local, time);
  return utc;
}
