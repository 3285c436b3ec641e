// The one clock behind Sleep, GetTickCount, the system and local time, file
// times, the performance counter and every timed wait (stand/waitable.h).
#pragma once

#include <cstdint>

#include "win/types.h"

namespace Stand {

// Auto-advance rule: when every thread the clock knows of is blocked (in a
// wait, a sleep, or a BlockedScope) and none of them can go on, the clock
// jumps to the earliest deadline among them. Known threads: threads made by
// CreateThread/_beginthreadex from their start to their end, the thread that
// switched the clock to AutoAdvance, and every thread from its first wait or
// sleep until it ends. A thread the clock does not know of (a bare
// std::thread that never waited) does not hold the clock back.
enum class ClockMode {
  Real,         // follows the host's clocks
  Manual,       // moves only by AdvanceClock
  AutoAdvance,  // as Manual, and jumps as described above
};

// Switching keeps ticks and wall time continuous. Reset: Real, no offsets.
void SetClockMode(ClockMode mode);
ClockMode GetClockMode();

// Moves a manual clock forward, waking sleepers and timed waits whose deadline
// has passed. Ignored in Real mode.
void AdvanceClock(uint32_t milliseconds);

// Wall time as FILETIME ticks (100 ns since 1601-01-01 UTC).
uint64_t NowFileTime();
void SetWallTime(uint64_t fileTimeUtc);

// Minutes east of UTC used for local time (machine setting, default 0).
void SetTimeZoneBias(int32_t minutesEastOfUtc);
int32_t GetTimeZoneBias();

// Milliseconds since the tick origin (64-bit; GetTickCount truncates).
uint64_t NowTicks();
// Sets the current tick value (e.g. just below 2^32 to test the wrap);
// deadlines of running waits are not affected.
void SetTickOrigin(uint64_t ticks);

// Performance counter in 100 ns units (QueryPerformanceFrequency 10 MHz),
// moving with the ticks.
uint64_t NowPerformanceCounter();

// For tests: waits in real time until at least `count` threads are blocked on
// the clock with nothing to wake them but time (or a signal not yet given).
// False if that did not happen within `realTimeoutMs`.
bool WaitForBlockedThreads(size_t count, uint32_t realTimeoutMs = 10000);

}  // namespace Stand
