// Three small window services of the dialogs: the tool-tip window of one
// dialog, the common subclass procedure, and the help viewer started on a
// worker thread.
#pragma once

#include <string>

#include "win/commctrl.h"
#include "windows.h"

namespace Qvpf {

// The tool-tip window of one dialog. The window is a popup owned by the
// dialog and goes with it; the destructor leaves it alone.
class CToolTip {
 public:
  CToolTip() = default;
  CToolTip(const CToolTip&) = delete;
  CToolTip& operator=(const CToolTip&) = delete;
  virtual ~CToolTip() = default;

  // Maximum width 0 keeps the control's default.
  virtual bool Create(HWND owner, int maxWidth);
  // A tool for a rectangle of the owner window.
  virtual bool AddToolRect(UINT_PTR id, const RECT& rect, LPCWSTR text);
  // A tool for a child window with a fixed text.
  virtual bool AddToolText(HWND window, LPCWSTR text);
  // A tool whose text the owner is asked for (TTN_GETDISPINFOW) each time.
  virtual bool AddToolCallback(HWND window);
  virtual LRESULT UpdateToolText(HWND window, LPCWSTR text);
  virtual LRESULT UpdateRectToolText(UINT_PTR id, LPCWSTR text);
  virtual LRESULT SetToolRect(UINT_PTR id, const RECT& rect);

  HWND GetWindow() const { return window_; }
  HWND GetOwner() const { return owner_; }
  UINT GetInfoSize() const { return infoSize_; }

 private:
  TOOLINFOW MakeInfo(UINT flags, UINT_PTR id, const RECT* rect, HINSTANCE instance, LPCWSTR text) const;
  LRESULT Send(UINT message, TOOLINFOW& info) const;

  HWND owner_ = nullptr;
  HWND window_ = nullptr;
  UINT infoSize_ = sizeof(TOOLINFOW);
};

// Replaces the procedure of one window by SubClassWindowProc, which hands
// every message to WindowProc, and puts the previous one back when the
// window is destroyed. The object must outlive its window.
class CSubClassBase {
 public:
  CSubClassBase() = default;
  CSubClassBase(const CSubClassBase&) = delete;
  CSubClassBase& operator=(const CSubClassBase&) = delete;
  virtual ~CSubClassBase() = default;

  bool Attach(HWND window);
  // The default runs the previous procedure, or DefWindowProcW without one.
  virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND GetWindow() const { return window_; }
  WNDPROC GetPreviousProc() const { return previous_; }

 private:
  friend LRESULT CALLBACK SubClassWindowProc(HWND, UINT, WPARAM, LPARAM);
  HWND window_ = nullptr;
  WNDPROC previous_ = nullptr;
};

// The window property that finds the object of a subclassed window.
extern const char16_t kSubClassProperty[];

LRESULT CALLBACK SubClassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Shows "<file>.chm::<topic>" with HTML Help from a worker thread and waits
// for it at most 10000 ms; the viewer window, or null when it did not open
// in time.
HWND ShowHtmlHelp(const std::u16string& path);
constexpr DWORD kHelpWaitMs = 10000;

}  // namespace Qvpf
