// Test side of the window system: the thread's queue, the pump, input
// through the real message paths, scripted modal dialogs and popup menus,
// the record of delivered messages, and the windows' pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace Stand::Ui {

// ---- the queue and the pump ----

struct QueuedMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool input = false;  // queued mouse or key input, else posted
};
// What waits in the calling thread's queue, posted messages first, then
// input, oldest first; nothing is taken.
std::vector<QueuedMessage> Queue();

// Takes and dispatches everything the thread has to deliver: posted
// messages, input, paints, then timers that are due, until none is left
// (or `limit` messages were dispatched: false). Keys for a window inside a
// dialog go through IsDialogMessageW as a dialog's loop does.
bool PumpUntilIdle(int limit = 100000);

// ---- delivered messages ----

enum class How { Sent, Posted, Input, Paint, Timer };
struct Delivered {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  How how = How::Sent;
};
// From now on every message a window procedure chain receives is noted
// (off again after ResetAll); TakeLog hands the record out and clears it.
void Record(bool on);
std::vector<Delivered> TakeLog();

// ---- finding windows ----

// The first window below `root` (at any depth, creation order) with the
// control id, or with the text (and class, when given); null when none.
HWND FindControl(HWND root, int id);
HWND FindByText(HWND root, std::u16string_view text, std::u16string_view className = {});
// The centre of a window in screen coordinates.
POINT CentreOf(HWND hwnd);
// Windows that exist now, of every thread, the desktop included; leak tests
// compare before and after.
int LiveWindows();
// From now on (off again after ResetAll) every window that is destroyed is
// noted as it goes, after its WM_NCDESTROY: the procedure it still runs,
// its class's procedure (both as GWLP_WNDPROC gives them) and the names of
// the properties it still carries (upper-case, as they are kept).
struct DestroyedWindow {
  HWND hwnd = nullptr;
  LONG_PTR proc = 0;
  LONG_PTR classProc = 0;
  std::vector<std::u16string> properties;
};
void RecordDestroyed(bool on);
std::vector<DestroyedWindow> TakeDestroyed();

// ---- input: queued like the hardware's, delivered by the pump ----

// Mouse button 0 left, 1 right; points in screen coordinates. A press goes
// to the window holding the capture, else to the deepest visible enabled
// window under the point; the release too. Two presses within the
// double-click time at one place make WM_LBUTTONDBLCLK for a class with
// CS_DBLCLKS.
void MouseDown(POINT screen, int button = 0);
void MouseUp(POINT screen, int button = 0);
void MouseMove(POINT screen);
// Press and release on the window's centre.
void Click(HWND hwnd, int button = 0);
void DoubleClick(HWND hwnd);
// Key down and up to the focus, with Shift, Ctrl or Alt held for it (Alt
// makes WM_SYSKEYDOWN/WM_SYSKEYUP).
void PressKey(UINT vk, bool shift = false, bool control = false, bool alt = false);
// One WM_CHAR per UTF-16 unit, to the focus.
void Type(std::u16string_view text);
// Clicks `hwnd` and types `text` into it.
void TypeInto(HWND hwnd, std::u16string_view text);
// A combo box: opens its list and clicks row `index`; a list box: clicks
// the row. -1 on a combo box dismisses the opened list instead.
void Pick(HWND comboOrList, int index);
// Key states GetKeyState answers beside the ones input sets.
void SetKeyState(int vk, bool down);

// ---- scripted modal loops ----

struct MenuItemRecord;

// A step a modal loop (DialogBoxParamW, a message box, a popup menu inside
// one) runs when its queue is idle. Controls are found by id below the
// innermost modal window.
struct Step {
  enum class Kind { Click, Type, Pick, Key, End, Call } kind = Kind::End;
  int id = 0;
  std::u16string text;
  int index = 0;
  UINT vk = 0;
  bool shift = false;
  INT_PTR result = 0;  // End: EndDialog's value, or a message box's answer
  std::function<void(HWND dialog)> call;
  // Call steps only: how the step answers a message box shown while it is
  // next (true with *answer set takes the step; false leaves it queued).
  std::function<bool(const std::u16string& caption, const std::u16string& text, UINT type, int* answer)> box;
  // Call steps only: how the step answers a popup menu tracked while it is
  // next and no choice is scripted (true with *chosen set, 0 for dismissed,
  // takes the step; false leaves it queued). ShownMenu() is its window.
  std::function<bool(const std::vector<MenuItemRecord>& items, UINT* chosen)> menu;
};
Step ClickStep(int id);
Step TypeStep(int id, std::u16string text);
Step PickStep(int id, int index);
Step KeyStep(UINT vk, bool shift = false);
Step EndStep(INT_PTR result);
Step CallStep(std::function<void(HWND dialog)> call);
// Appends steps; a modal loop whose steps run out before it ends fails the
// test (an unscripted prompt) and answers -1.
void ScriptSteps(std::vector<Step> steps);
size_t StepsLeft();
// Drops the steps still queued (a tool whose sheet ended before them).
void ClearSteps();
// True once EndDialog ended the modal dialog or sheet `dialog` (its loop
// has not yet closed it), or when it is no window.
bool DialogEnded(HWND dialog);

// The window of the message box being answered now (the innermost one),
// drawn; null when no box is shown. Its icon is item 20, its text item
// 0xFFFF, its buttons carry their answers' ids.
HWND ShownMessageBox();

// ---- redraws ----

// A RedrawWindow call as it was made: the window, the rectangle (when one
// was given) and the flags.
struct RedrawRecord {
  HWND window = nullptr;
  bool hasRect = false;
  RECT rect{};
  UINT flags = 0;
};
// The RedrawWindow calls since the last take, oldest first.
std::vector<RedrawRecord> TakeRedraws();

// ---- popup menus ----

struct MenuItemRecord {
  std::u16string text;
  UINT id = 0;
  UINT state = 0;  // MFS_*
  UINT type = 0;   // MFT_*
};
struct MenuRecord {
  HWND owner = nullptr;
  UINT flags = 0;
  POINT at{};
  std::vector<MenuItemRecord> items;
  UINT chosen = 0;
};
// The window of the popup menu being tracked now (the innermost), drawn:
// its items in rows; null when no menu is shown.
HWND ShownMenu();
// The item id the next TrackPopupMenu chooses (0: dismissed).
void ScriptMenuChoice(UINT id);
std::vector<MenuRecord> TakeMenus();

// ---- settings ----

// 96, 120 or 144; metrics and dialog units follow. Reset: 96.
void SetDpi(UINT dpi);

// ---- pixels ----

// A copy of a top-level window's surface (0x00RRGGBB, top-down rows).
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Picture Snapshot(HWND topLevel);
// The rectangle of a window inside its top-level window's surface.
RECT SurfaceRect(HWND hwnd);
// Pixels inside `hwnd`'s client area that are not `background` (0x00RRGGBB).
int CountNot(HWND hwnd, uint32_t background);
// The same, counting only pixels darker than `limit` in each channel.
int CountDark(HWND hwnd, uint32_t limit = 0x606060);

}  // namespace Stand::Ui
