// shell32's ShellExecuteW. The stand-in starts nothing: each call is
// recorded and answered from the test's script (stand/shell.h).
#pragma once

#include "win/types.h"
#include "win/ui.h"  // SW_SHOW

// Above 32 is success; 32 and below are error codes.
extern "C" HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                   LPCWSTR lpDirectory, INT nShowCmd);
