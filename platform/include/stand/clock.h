// The one clock behind Sleep, GetTickCount, the system and local time, file
// times and every timed wait. Implemented in platform/kernel.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace Stand {

enum class ClockMode {
  Real,         // follows the host's clocks
  Manual,       // moves only by AdvanceClock
  AutoAdvance,  // a wait with nothing else runnable jumps to its deadline
};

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
void SetTickOrigin(uint64_t ticks);

}  // namespace Stand
