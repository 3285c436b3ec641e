// Test side of the tool-tip control: registering its class, what a tool-tip
// window was told, its tools, and showing a tip.
#pragma once

#include <string>
#include <vector>

#include "win/tooltips.h"

namespace Stand::Ui {

// Registers "tooltips_class32" when it is not registered (again after a
// reset). InitCommonControlsEx calls it.
void RegisterToolTipsClass();

// One tool of a tool-tip window as it holds it.
struct ToolRecord {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE instance = nullptr;
  bool callback = false;  // text asked with TTN_GETDISPINFOW
  std::u16string text;
};
std::vector<ToolRecord> ToolsOf(HWND toolTip);

// Every tool message (TTM_ADDTOOLW ... TTM_UPDATE) the window received, in
// order, with the tool description as it came (cbSize bytes, the rest 0)
// and its text copied.
struct ToolMessage {
  UINT message = 0;
  TOOLINFOW info{};
  std::u16string text;
};
std::vector<ToolMessage> ToolMessagesOf(HWND toolTip);

// TTM_SETMAXTIPWIDTH's last value; -1 until it is sent.
int MaxTipWidthOf(HWND toolTip);

// Shows the tip of a tool (found by its window and id): a callback tool
// sends TTN_GETDISPINFOW to the tool's window and answers the text given
// (lpszText, else szText); a fixed tool answers its text. False when there
// is no such tool.
bool ShowTip(HWND toolTip, HWND toolWindow, UINT_PTR id, std::u16string* text);

}  // namespace Stand::Ui
