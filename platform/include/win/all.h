// Every area of the stand-in platform that has a header.
#pragma once

#include "win/codepage.h"
#include "win/devmode.h"
#include "win/text.h"
#include "win/unknwn.h"
#if __has_include("win/kernel.h")
#include "win/kernel.h"
#endif
#if __has_include("win/files.h")
#include "win/files.h"
#endif
#if __has_include("win/profile.h")
#include "win/profile.h"
#endif
#if __has_include("win/registry.h")
#include "win/registry.h"
#endif
#if __has_include("win/spool.h")
#include "win/spool.h"
#endif
#if __has_include("win/modules.h")
#include "win/modules.h"
#endif
#if __has_include("win/sysinfo.h")
#include "win/sysinfo.h"
#endif
#if __has_include("win/com.h")
#include "win/com.h"
#endif
#if __has_include("win/ui.h")
#include "win/ui.h"
#endif
#if __has_include("win/printoem.h")
#include "win/printoem.h"
#endif
