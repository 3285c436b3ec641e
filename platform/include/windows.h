// Our own declarations of the Windows platform calls the system makes.
#pragma once

#include "win/types.h"
#if __has_include("win/all.h")
#include "win/all.h"
#endif
