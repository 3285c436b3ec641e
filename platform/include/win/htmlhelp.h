// HTML Help ("hhctrl.ocx"): showing a topic of a compiled help file.
// Implemented in platform/ui/htmlhelp.cpp; tests script it through
// stand/htmlhelp.h.
#pragma once

#include "win/types.h"

#define HH_DISPLAY_TOPIC 0x0000

extern "C" {
HWND HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);
}
