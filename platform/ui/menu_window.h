// The window a popup menu shows while the script chooses from it.
#pragma once

#include <vector>

#include "stand/ui.h"
#include "win/types.h"

namespace qvui {

// The geometry at 96 dpi: a row, a separator, the check column and the
// room right of the text.
constexpr int kMenuRowHeight = 20, kMenuSeparatorHeight = 9, kMenuCheckWidth = 24, kMenuRightWidth = 24;

// The menu's items drawn in a bordered popup at `at` (screen), kept on the
// work area, shown without activation; null when it cannot be made.
HWND CreateMenuWindow(HWND owner, const std::vector<Stand::Ui::MenuItemRecord>& items, POINT at);
// The row rectangles (client coordinates), one per item.
std::vector<RECT> MenuRows(HWND menu);
void CloseMenuWindow(HWND menu);

}  // namespace qvui
