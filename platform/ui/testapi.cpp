// The test side of the window system (stand/ui.h).
#include <algorithm>

#include "internal.h"
#include "stand/machine.h"
#include "stand/surface.h"

using namespace qvui;

namespace Stand::Ui {

namespace {

// Lets a test drive windows and observe them. Clicks, typing and picks become input events
// appended to the calling thread's queue, so they take effect only once that thread's messages are
// pumped, for which PumpUntilIdle is the helper here. Positions are worked out when the helper is
// called, not when the event is handled. Logs, scripted steps and key states sit in the state
// behind S(), reached under its lock, while the pixel helpers read a window's surface.
void QueueInput(InputEvent e) {
  Lock g(S().lock);
  QueueOf(GetCurrentThreadId()).input.push_back(e);
}

// Depth first: a child is tested before its own descendants, and those before its next sibling.
// The root itself is not tested.
HWND FindBelow(HWND root, const std::function<bool(HWND)>& match) {
  for (HWND c : ChildrenOf(root)) {
    if (match(c)) return c;
    if (HWND d = FindBelow(c, match)) return d;
  }
  return nullptr;
}

}  // namespace

std::vector<QueuedMessage> Queue() {
  Lock g(S().lock);
  std::vector<QueuedMessage> out;
  qvui::Queue& q = QueueOf(GetCurrentThreadId());
  // Posted messages are listed before input, whatever order they arrived in, and both stay queued.
  for (const MSG& m : q.posted) out.push_back(QueuedMessage{m.hwnd, m.message, m.wParam, m.lParam, false});
  for (const InputEvent& e : q.input) out.push_back(QueuedMessage{nullptr, e.message, e.key, 0, true});
  return out;
}

// The limit stops handlers that keep posting from pumping forever. Idleness is seen only by a
// further call: with limit 3 and exactly three messages the result is false, though the queue is
// then empty.
bool PumpUntilIdle(int limit) {
  for (int n = 0; n < limit; ++n) {
    bool any;
    // Nothing left, or a WM_QUIT, which stays for the program's own loop.
    if (!PumpOne(&any)) return true;
  }
  return false;
}

void Record(bool on) {
  Lock g(S().lock);
  S().record = on;
}

std::vector<Delivered> TakeLog() {
  Lock g(S().lock);
  std::vector<Delivered> out;
  // The swap leaves the log empty, so each entry is handed out once.
  out.swap(S().log);
  return out;
}

void RecordDestroyed(bool on) {
  Lock g(S().lock);
  S().recordDestroyed = on;
}

std::vector<DestroyedWindow> TakeDestroyed() {
  Lock g(S().lock);
  std::vector<DestroyedWindow> out;
  out.swap(S().destroyed);
  return out;
}

int LiveWindows() {
  Lock g(S().lock);
  return static_cast<int>(S().windows.size());
}

HWND FindControl(HWND root, int id) {
  Lock g(S().lock);
  if (!Peek(root)) return nullptr;
  return FindBelow(root, [id](HWND c) { return static_cast<int>(Peek(c)->id) == id; });
}

HWND FindByText(HWND root, std::u16string_view text, std::u16string_view cls) {
  Lock g(S().lock);
  if (!Peek(root)) return nullptr;
  // An empty class matches any window class. Class names compare without regard to case, but the
  // text must match exactly.
  std::u16string want = Upper(cls);
  return FindBelow(root, [&](HWND c) {
    Window* w = Peek(c);
    return w->text == text && (want.empty() || Upper(w->cls->name) == want);
  });
}

POINT CentreOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void MouseDown(POINT p, int button) {
  QueueInput(InputEvent{static_cast<UINT>(button ? WM_RBUTTONDOWN : WM_LBUTTONDOWN), p, 0});
}
void MouseUp(POINT p, int button) { QueueInput(InputEvent{static_cast<UINT>(button ? WM_RBUTTONUP : WM_LBUTTONUP), p, 0}); }
void MouseMove(POINT p) { QueueInput(InputEvent{WM_MOUSEMOVE, p, 0}); }

void Click(HWND hwnd, int button) {
  POINT p = CentreOf(hwnd);
  MouseDown(p, button);
  MouseUp(p, button);
}

void DoubleClick(HWND hwnd) {
  // Queues down, up, down, up; no double-click message is made here.
  Click(hwnd);
  Click(hwnd);
}

void PressKey(UINT vk, bool shift, bool control, bool alt) {
  POINT at;
  GetCursorPos(&at);
  // Shift, control and alt travel inside the event, leaving the scripted key states untouched.
  QueueInput(InputEvent{static_cast<UINT>(alt ? WM_SYSKEYDOWN : WM_KEYDOWN), at, vk, shift, control, alt});
  QueueInput(InputEvent{static_cast<UINT>(alt ? WM_SYSKEYUP : WM_KEYUP), at, vk, shift, control, alt});
}

void Type(std::u16string_view text) {
  POINT at;
  GetCursorPos(&at);
  // One WM_CHAR per UTF-16 unit with no key-down or key-up, so a surrogate pair makes two events.
  for (char16_t c : text) QueueInput(InputEvent{WM_CHAR, at, c});
}

void TypeInto(HWND hwnd, std::u16string_view text) {
  HWND target = hwnd;
  if (ClassIs(hwnd, u"COMBOBOX")) {
    COMBOBOXINFO info{sizeof info};
    // A combo box with a separate item window gets the click there. The click is queued ahead of
    // the text, so it is handled first.
    if (GetComboBoxInfo(hwnd, &info) && info.hwndItem != hwnd) target = info.hwndItem;
  }
  Click(target);
  Type(text);
}

void Pick(HWND control, int index) {
  if (ClassIs(control, u"COMBOBOX")) {
    COMBOBOXINFO info{sizeof info};
    if (!GetComboBoxInfo(control, &info)) return;
    RECT wr;
    GetWindowRect(control, &wr);
    POINT origin{0, 0};
    // The button rectangle is in client coordinates and needs the client origin added to become a
    // screen point.
    ClientToScreen(control, &origin);
    // The drop button, then the row of the list that opens below the box.
    POINT button{origin.x + (info.rcButton.left + info.rcButton.right) / 2, origin.y + (info.rcButton.top + info.rcButton.bottom) / 2};
    // The low two style bits hold the combo box kind; for a drop-down list the centre of the whole
    // control is clicked.
    if ((GetWindowLongW(control, GWL_STYLE) & 3) == CBS_DROPDOWNLIST) button = CentreOf(control);
    MouseDown(button);
    MouseUp(button);
    // A negative index opens the list, then clicks 50 pixels above and left of the control instead
    // of on a row.
    if (index < 0) {
      POINT away{wr.left - 50, wr.top - 50};
      MouseDown(away);
      MouseUp(away);
      return;
    }
    int item = static_cast<int>(SendMessageW(control, CB_GETITEMHEIGHT, 0, 0));
    // The list is not open yet, so the row is computed: with a bottom of 120, 16-pixel items and
    // index 2, y is 120 + 1 + 32 + 8 = 161. This counts from an unscrolled first row.
    POINT row{(wr.left + wr.right) / 2, wr.bottom + 1 + index * item + item / 2};
    MouseDown(row);
    MouseUp(row);
    return;
  }
  RECT r{};
  // An index the list box rejects queues nothing.
  if (SendMessageW(control, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) == LB_ERR) return;
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(control, &p);
  MouseDown(p);
  MouseUp(p);
}

void SetKeyState(int vk, bool down) {
  Lock g(S().lock);
  if (vk >= 0 && vk < 256) S().scriptedKeys[vk] = down;
}

Step ClickStep(int id) {
  Step s;
  s.kind = Step::Kind::Click;
  s.id = id;
  return s;
}
Step TypeStep(int id, std::u16string text) {
  Step s;
  s.kind = Step::Kind::Type;
  s.id = id;
  s.text = std::move(text);
  return s;
}
Step PickStep(int id, int index) {
  Step s;
  s.kind = Step::Kind::Pick;
  s.id = id;
  s.index = index;
  return s;
}
Step KeyStep(UINT vk, bool shift) {
  Step s;
  s.kind = Step::Kind::Key;
  s.vk = vk;
  s.shift = shift;
  return s;
}
Step EndStep(INT_PTR result) {
  Step s;
  s.kind = Step::Kind::End;
  s.result = result;
  return s;
}
Step CallStep(std::function<void(HWND)> call) {
  Step s;
  s.kind = Step::Kind::Call;
  s.call = std::move(call);
  return s;
}

void ScriptSteps(std::vector<Step> steps) {
  Lock g(S().lock);
  // New steps go behind those still waiting.
  for (auto& s : steps) S().steps.push_back(std::move(s));
}

size_t StepsLeft() {
  Lock g(S().lock);
  return S().steps.size();
}

void ClearSteps() {
  Lock g(S().lock);
  S().steps.clear();
}

bool DialogEnded(HWND dialog) {
  Lock g(S().lock);
  Window* w = Peek(dialog);
  // A window that no longer exists counts as ended.
  return !w || w->ended;
}

void SetDpi(UINT dpi) {
  Lock g(S().lock);
  // Any value other than 120 or 144 becomes 96.
  S().dpi = dpi == 120 || dpi == 144 ? dpi : 96;
}

Picture Snapshot(HWND top) {
  Picture p;
  Lock g(S().lock);
  Window* w = Peek(RootOf(top));
  if (!w) return p;
  // The surface must be brought up to date before its size and pixels are read. A child handle
  // yields the picture of its root window.
  EnsureSurface(*w);
  p.width = w->surfaceWidth;
  p.height = w->surfaceHeight;
  p.pixels = w->pixels;
  return p;
}

RECT SurfaceRect(HWND hwnd) {
  Stand::Surface::Target t;
  return Stand::Surface::Locate(hwnd, &t) ? t.windowRect : RECT{};
}

namespace {
template <class F>
int CountIn(HWND hwnd, F test) {
  Stand::Surface::Target t;
  if (!Stand::Surface::Locate(hwnd, &t)) return 0;
  int n = 0;
  // Right and bottom are exclusive. Pixels lie row by row: at width 100, x 3 and y 2 give index
  // 203.
  for (LONG y = t.visible.top; y < t.visible.bottom; ++y)
    for (LONG x = t.visible.left; x < t.visible.right; ++x)
      if (test(t.pixels[static_cast<size_t>(y) * t.width + x])) ++n;
  return n;
}
}  // namespace

int CountNot(HWND hwnd, uint32_t background) {
  // The top byte is masked off, so only colour differences count.
  return CountIn(hwnd, [background](uint32_t p) { return (p & 0xFFFFFF) != (background & 0xFFFFFF); });
}

int CountDark(HWND hwnd, uint32_t limit) {
  return CountIn(hwnd, [limit](uint32_t p) {
    // Every channel must be strictly below its own limit: against 0x808080, 0x7F7F7F counts but
    // pure blue 0x0000FF does not.
    return ((p >> 16) & 0xFF) < ((limit >> 16) & 0xFF) && ((p >> 8) & 0xFF) < ((limit >> 8) & 0xFF) &&
           (p & 0xFF) < (limit & 0xFF);
  });
}

}  // namespace Stand::Ui
