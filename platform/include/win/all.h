// Every area of the stand-in platform.
#pragma once

#include "win/codepage.h"
#include "win/com.h"
#include "win/devmode.h"
#include "win/files.h"
#include "win/kernel.h"
#include "win/modules.h"
#include "win/printoem.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/spool.h"
#include "win/sysinfo.h"
#include "win/text.h"
#include "win/ui.h"
#include "win/unknwn.h"
#include "win/wincrypt.h"
#include "win/winsplp.h"
