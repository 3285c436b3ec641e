// The C run-time's calendar time on the stand-in's clock: seconds since
// 1970-01-01 UTC, and local time in the machine's zone (a fixed bias, no
// daylight saving). The 64-bit forms that the run-time's time, localtime and
// mktime stand for.
#pragma once

#include <ctime>

#include "win/types.h"

typedef long long __time64_t;

extern "C" {
// Now; also stored through `out` when it is not null.
__time64_t _time64(__time64_t* out);
// 0 on success; 22 (EINVAL) for a null pointer or a time before 1970 or
// after 3000-12-31 23:59:59, with every field of `out` set to -1.
int _localtime64_s(struct tm* out, const __time64_t* time);
// Local calendar time to seconds; the fields are normalised first (a minute
// of 60 is the next hour, a day of 32 the next month) and written back with
// the week and year days. -1 outside 1970 to 3000.
__time64_t _mktime64(struct tm* time);
}
