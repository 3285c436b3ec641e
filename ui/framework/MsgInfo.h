// One window message as the dialogs and controls handle it, and the private
// messages of the dialogs.
#pragma once

#include "windows.h"

namespace Qvpf {

// Refresh every control (posted, at most once per handled message).
constexpr UINT kMsgUpdateAll = 0x8001;
// The running sheet's pre-print check.
constexpr UINT kMsgPrePrintCheck = 0x8002;
// An edit box's deferred focus-loss check, posted to a button.
constexpr UINT kMsgDeferredFocus = 0x8003;
// Rebuild "HotKeyTable" (sent).
constexpr UINT kMsgHotKeyTable = 0x8004;

class CMsgInfo {
 public:
  CMsgInfo(UINT message, WPARAM wParam, LPARAM lParam, HWND dialog)
      : message(message), wParam(wParam), lParam(lParam), dialog(dialog) {}
  virtual ~CMsgInfo() = default;

  // Posts kMsgUpdateAll to the dialog once for this message.
  void PostUpdateRequest();

  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  HWND dialog;
  bool updatePosted = false;
};

// The window a message is about (the control for commands and scrolls, the
// tool for tool-tip requests, the item for help, the clicked child for
// context menus), or null.
HWND GetMessageSourceWindow(const CMsgInfo& message);

}  // namespace Qvpf
