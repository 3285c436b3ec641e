// The window system's internals shared by the files of qvwin_ui.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "stand/ui.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/text.h"
#include "win/ui.h"

namespace qvui {

struct Class {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0, wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr, iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  bool system = false;
};

// A built-in control's own state, kept by the window.
struct ControlState {
  virtual ~ControlState() = default;
};

struct Window {
  HWND self = nullptr;
  std::shared_ptr<Class> cls;
  std::u16string text;
  DWORD style = 0, exStyle = 0;
  HWND parent = nullptr;  // the desktop for top-level windows
  HWND owner = nullptr;   // top-level windows only
  LONG_PTR id = 0;        // child windows only
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  RECT rect{};    // in the parent's client coordinates (screen for top-level windows)
  RECT client{};  // the client area, relative to the window's top-left corner
  std::vector<std::pair<std::u16string, HANDLE>> props;
  std::vector<BYTE> extra;  // cbWndExtra; a dialog's DWLP_* slots
  DWORD thread = 0;
  HFONT font = nullptr;
  bool ownsFont = false;  // a dialog's template font goes with the dialog
  bool destroying = false;
  // painting
  bool dirty = false, erase = false, internalPaint = false, frame = false;
  RECT update{};  // client coordinates
  // dialogs
  bool dialog = false, ended = false, modal = false;
  INT_PTR result = 0;
  HWND lastFocus = nullptr;
  UINT defId = 0;
  // controls
  std::unique_ptr<ControlState> control;
  // top-level windows: the surface
  std::vector<uint32_t> pixels;
  int surfaceWidth = 0, surfaceHeight = 0;
};

struct InputEvent {
  UINT message = 0;  // WM_LBUTTONDOWN... for the mouse, WM_KEYDOWN/UP/WM_CHAR for keys
  POINT pt{};        // screen
  WPARAM key = 0;
  bool shift = false, control = false, alt = false;
};

struct Queue {
  std::deque<MSG> posted;
  std::deque<InputEvent> input;
  bool quit = false;
  int quitCode = 0;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  uint64_t due = 0;
  TIMERPROC proc = nullptr;
  DWORD thread = 0;
};

struct State {
  std::recursive_mutex lock;
  std::map<HWND, std::unique_ptr<Window>> windows;
  std::map<std::u16string, std::shared_ptr<Class>> classes;  // by upper-case name
  uintptr_t next = 0;
  ATOM nextAtom = 0xC000;
  HWND active = nullptr, focus = nullptr, capture = nullptr;
  std::map<DWORD, Queue> queues;
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 0x7F00;
  POINT cursor{};
  bool keys[256] = {};
  bool scriptedKeys[256] = {};
  UINT dpi = 96;
  bool record = false;
  std::vector<Stand::Ui::Delivered> log;
  bool recordDestroyed = false;
  std::vector<Stand::Ui::DestroyedWindow> destroyed;
  std::deque<Stand::Ui::Step> steps;
  std::vector<HWND> modal;  // the modal loops running, innermost last
  // double clicks
  HWND lastDownWindow = nullptr;
  POINT lastDownPoint{};
  uint64_t lastDownTime = 0;
  int lastDownButton = -1;
  MSG current{};  // the message being dispatched (GetMessageTime/Pos)
  int sendDepth = 0;
  HCURSOR cursorShape = nullptr;
  std::vector<Stand::Ui::RedrawRecord> redraws;  // RedrawWindow calls, oldest first
};

State& S();
using Lock = std::lock_guard<std::recursive_mutex>;

// Lookups (call with the lock held); Find sets 1400 for a bad handle.
Window* Find(HWND h);
Window* Peek(HWND h);  // no error
HWND Desktop();
bool IsChildStyle(const Window& w);
HWND RootOf(HWND h);
std::vector<HWND> ChildrenOf(HWND parent);  // creation order
bool IsDescendant(HWND ancestor, HWND h);
bool ClassIs(HWND h, std::u16string_view upperName);
std::u16string Upper(std::u16string_view s);

// Geometry
POINT ClientOrigin(HWND h);  // screen position of the client area's top-left
RECT ClientRectOf(HWND h);   // 0,0,w,h
void RecalcClient(Window& w);
bool Visible(HWND h);

// Messages
LRESULT Send(HWND h, UINT msg, WPARAM wp, LPARAM lp, Stand::Ui::How how = Stand::Ui::How::Sent);
LRESULT Notify(HWND control, UINT code);  // WM_COMMAND to the parent
void PostTo(HWND h, UINT msg, WPARAM wp, LPARAM lp);
Queue& QueueOf(DWORD thread);
bool TakeMessage(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool* isInput);
bool PumpOne(bool* any);

// Painting
void Invalidate(HWND h, const RECT* r, bool erase, bool children);
void Validate(HWND h);
void PaintNow(HWND h);
void EnsureSurface(Window& top);

// A canvas over one window's client area in its top-level surface.
struct Canvas {
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  int ox = 0, oy = 0;  // surface position of client 0,0
  RECT clip{};         // surface coordinates
  bool ok() const { return pixels != nullptr; }
  void Fill(RECT r, COLORREF c);
  void Frame(RECT r, COLORREF c, int thickness = 1);
  void Pixel(int x, int y, COLORREF c);
  void Blend(int x, int y, COLORREF c, int alpha);  // alpha 0-255
  // Text with its cell's top-left at (x, y); answers the width drawn.
  int Text(int x, int y, std::u16string_view text, HFONT font, COLORREF c);
  // Text within `r`: align 0 left, 1 centre, 2 right; vertically centred
  // when `vcentre`.
  void TextIn(RECT r, std::u16string_view text, HFONT font, COLORREF c, int align, bool vcentre);
};
Canvas CanvasOf(HWND h, bool wholeWindow = false);

// Fonts through the GDI's faces.
struct FontMetrics {
  int height = 16, ascent = 13, avgWidth = 7;
};
FontMetrics MetricsOf(HFONT font);
int TextWidth(HFONT font, std::u16string_view text);
HFONT DialogFont(const std::u16string& face, int points);
HFONT DefaultGuiFont();

// Controls
void RegisterSystemClasses();
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboListProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
// The brush and colours a control paints with, from its parent's
// WM_CTLCOLOR* answer.
COLORREF ControlBackground(HWND control, HDC dc, UINT ctlColorMsg, int fallbackIndex);
bool ControlPaintsAt(HWND h);  // hit test: false for transparent controls

// Dialog manager
bool RunStep(HWND modal);
// A property sheet's page: the template's dialog as a hidden frameless
// child of `parent` at `at`; and a template's client size in pixels.
HWND CreatePageDialog(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param, POINT at);
bool DialogTemplateSize(HINSTANCE inst, LPCWSTR name, SIZE* size, std::u16string* caption);
// The modal loop of DialogBoxParamW over a window made already: pumps and
// runs the script's steps until the window is ended; answers its result.
// `cancel` (when given) is how a tool run without steps left cancels it.
INT_PTR RunModal(HWND dlg, HWND owner, const std::string& label, const std::function<void()>& cancel = nullptr);
bool TakeBoxAnswer(const std::u16string& caption, const std::u16string& text, UINT type, int* answer);
// A popup menu takes the loop's next step when it is a Call step that
// answers menus.
bool TakeMenuAnswer(const std::vector<Stand::Ui::MenuItemRecord>& items, UINT* chosen);
// Notes that a window was made from the template `name` (numbered ones only).
void NoteTemplateShown(LPCWSTR name);
// Property sheets: a round of PSN_APPLY that every page accepted (OK or
// Apply) calls this thread's hook, which the sheet host sets while its sheet
// runs; returns the hook set before.
using SheetAppliedHook = std::function<void(HWND sheet, bool ok)>;
SheetAppliedHook SetSheetAppliedHook(SheetAppliedHook hook);

// Icons (metrics.cpp)
struct IconImage {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};
bool IconPixels(HICON icon, IconImage* out);
// A new icon of these pixels (DestroyIcon ends it); null for a bad image.
HICON MakeIcon(IconImage image);
void DrawIconInto(Canvas& c, HICON icon, int x, int y);

int Scale(int value);  // by the configured dpi

// Property sheets (propsheet.cpp): a page whose window the sheet host makes
// itself instead of from a template.
struct PageMaker {
  std::function<HWND(HWND sheet, POINT at, SIZE size)> make;
  SIZE size{};
  std::u16string title;
};
HPROPSHEETPAGE CreateMadePage(PageMaker maker);
// Turns a "#32770" window made by CreateWindowExW into a dialog whose
// procedure is `proc` (DWLP_DLGPROC), as a template would have made it.
void MakeDialogWindow(HWND h, DLGPROC proc);
// Common controls (comctl.cpp): registers the classes of ICC_* bits.
void RegisterCommonControlClasses(DWORD icc);
// The class redirection of a manifest's context: a common-control class
// not registered yet is registered when a window of it is made while a
// context is active (the plug-in's pages run in theirs). False when `name`
// is no such class or no context is active.
bool RegisterRedirectedClass(LPCWSTR name);

}  // namespace qvui
