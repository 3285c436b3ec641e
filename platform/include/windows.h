// Our own declarations of the Windows platform calls the system makes.
#pragma once

#include "win/types.h"
#include "win/all.h"
