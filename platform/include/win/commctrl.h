// The common controls as far as the dialog framework needs them before the
// rest of comctl32 exists: initialisation and the notification codes the
// dialogs route. The tool-tip control is in win/tooltips.h.
#pragma once

#include "win/tooltips.h"
#include "win/types.h"

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#define ICC_WIN95_CLASSES 0x000000FF

#define NM_CLICK (0U - 2U)
#define NM_DBLCLK (0U - 3U)
#define LVN_ITEMCHANGED (0U - 101U)
#define LVN_KEYDOWN (0U - 155U)
#define UDN_DELTAPOS (0U - 722U)
#define DTN_DATETIMECHANGE (0U - 759U)

extern "C" {
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
}
