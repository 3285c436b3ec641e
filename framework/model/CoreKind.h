// Which print core loaded the plug-in. One value for the whole process: a
// process is loaded by one core only, and many parts branch on it.
#pragma once

#include "windows.h"

namespace Qvpf {

inline constexpr LONG kCoreKindHostBased = 0;   // Unidrv
inline constexpr LONG kCoreKindPostScript = 1;  // PScript
inline constexpr LONG kCoreKindUnknown = 2;     // no core has handed over its helper yet

LONG GetCoreKind();

// Refuses (false, value unchanged) anything but the three kinds above.
bool SetCoreKind(LONG kind);

}  // namespace Qvpf
