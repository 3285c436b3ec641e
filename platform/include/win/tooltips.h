// The tool-tip control's records and messages ("tooltips_class32") are the
// common controls'; implemented in platform/ui/tooltips.cpp, read by tests
// through stand/tooltips.h.
#pragma once

#include "win/commctrl.h"
