// Test side of HTML Help: what was asked, and how the viewer answers.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace Stand::Help {

struct HtmlHelpCall {
  HWND caller = nullptr;
  std::u16string file;  // "" for NULL
  UINT command = 0;
  DWORD_PTR data = 0;
  DWORD thread = 0;
};
std::vector<HtmlHelpCall> TakeHtmlHelpCalls();

enum class Viewer {
  Opens,   // answers the viewer window
  Fails,   // answers NULL
  Blocks,  // waits (on the clock, as blocked) until ReleaseViewers, then opens
};
// How the next calls answer, in order; without a script a call opens.
void ScriptViewer(Viewer answer);
// The window an opened viewer answers.
HWND ViewerWindow();
// Lets every blocked call go on. A reset does this too.
void ReleaseViewers();
// Calls blocked now.
size_t BlockedViewers();

}  // namespace Stand::Help
