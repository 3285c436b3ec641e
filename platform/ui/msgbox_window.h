// The window a message box shows while the script answers it.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace qvui {

// Item ids of the icon and the text, as the system's own boxes number them;
// the buttons carry their answers' ids.
constexpr int kIconId = 20;
constexpr int kTextId = 0xFFFF;
// The geometry at 96 dpi: the text wraps at kTextWidth.
constexpr int kPadding = 12, kTextWidth = 320, kMinWidth = 180;
constexpr int kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 6, kBandPadding = 10;

// The box, shown without activation, owned by `owner`'s top-level window;
// `buttons` left to right (not empty). Null when it cannot be made.
HWND CreateMessageBoxWindow(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type,
                            const std::vector<int>& buttons);
// Presses the button `answer` (none for 0 or an id the box lacks), closes
// the box and answers the id the press ended it with (0 when none).
int AnswerMessageBoxWindow(HWND box, int answer);

}  // namespace qvui
