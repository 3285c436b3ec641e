// Sends through the procedure chain, the thread's queue and pump, input
// routing, timers on the injectable clock and the default procedure.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "stand/clock.h"
#include "stand/surface.h"

namespace qvui {

namespace {

// Moves messages from their sources to the window procedures and supplies the default handling.
// Posted messages and input wait in a queue per thread, while paints and timers are worked out
// from window and timer state when TakeMessage is asked. GetMessageW, PeekMessageW and PumpOne all
// retrieve through TakeMessage; DispatchMessageW then hands the message to Send, or straight to a
// timer's own procedure. Send logs the delivery and calls the window's procedure, which can fall
// back to DefWindowProcW. The shared state sits behind the recursive S().lock, and Send lets go of
// its own hold before it runs a procedure.
void Note(HWND h, UINT msg, WPARAM wp, LPARAM lp, Stand::Ui::How how) {
  Lock g(S().lock);
  if (S().record) S().log.push_back(Stand::Ui::Delivered{h, msg, wp, lp, how});
}

}  // namespace

// The procedure runs at once on the calling thread, whichever thread the window belongs to. It may
// destroy the window, so the Window pointer is not used after the call.
LRESULT Send(HWND h, UINT msg, WPARAM wp, LPARAM lp, Stand::Ui::How how) {
  WNDPROC proc;
  {
    Lock g(S().lock);
    Window* w = Peek(h);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = w->proc;
    ++S().sendDepth;
  }
  // Logged before the call, so a message stands ahead of those its handler sends in turn.
  Note(h, msg, wp, lp, how);
  LRESULT r = proc ? proc(h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
  Lock g(S().lock);
  --S().sendDepth;
  return r;
}

LRESULT Notify(HWND control, UINT code) {
  HWND parent;
  int id;
  {
    Lock g(S().lock);
    Window* w = Peek(control);
    if (!w || !IsChildStyle(*w)) return 0;
    parent = w->parent;
    id = static_cast<int>(w->id);
  }
  // The low word is the control's id and the high word the code: id 5 with code 0x0300 gives
  // 0x03000005.
  return Send(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)),
              reinterpret_cast<LPARAM>(control));
}

// The first use of a thread id creates its empty queue, and PostThreadMessageW takes that entry as
// the sign of a known thread. Later insertions into the map do not move a queue, so the reference
// holds.
Queue& QueueOf(DWORD thread) { return S().queues[thread]; }

void PostTo(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Lock g(S().lock);
  Window* w = Peek(h);
  // The message goes to the queue of the window's thread; with no window, or one without a thread,
  // it goes to the caller's own.
  DWORD thread = w && w->thread ? w->thread : GetCurrentThreadId();
  MSG m{h, msg, wp, lp, GetTickCount(), S().cursor};
  QueueOf(thread).posted.push_back(m);
}

namespace {

bool Matches(const MSG& m, HWND filter, UINT min, UINT max) {
  // A window filter also accepts messages for its descendants. The special filter -1 accepts only
  // messages that have no window, and a range of 0 to 0 accepts any number.
  if (filter && filter != reinterpret_cast<HWND>(-1) && m.hwnd != filter && !IsDescendant(filter, m.hwnd)) return false;
  if (filter == reinterpret_cast<HWND>(-1) && m.hwnd) return false;
  if (min == 0 && max == 0) return true;
  return m.message >= min && m.message <= max;
}

bool IsMouse(UINT msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST; }

// Where an input event goes, as a message; false when no window takes it.
bool Route(const InputEvent& e, MSG* out) {
  *out = MSG{};
  out->time = GetTickCount();
  out->pt = e.pt;
  if (IsMouse(e.message)) {
    // A captured mouse skips the hit test and the disabled checks, so events outside the window
    // still reach it.
    HWND target = S().capture;
    if (!target) {
      Lock g(S().lock);
      target = WindowFromPoint(e.pt);
      if (target == Desktop()) return false;
      Window* w = Peek(target);
      if (!w || (w->style & WS_DISABLED)) return false;
      // A window under a modal dialog gets no input.
      for (HWND r = RootOf(target); Window* top = Peek(r);) {
        // Only the top-level window is examined, and the loop ends in its first pass.
        if (top->style & WS_DISABLED) return false;
        break;
      }
    }
    POINT o = ClientOrigin(target);
    out->hwnd = target;
    out->message = e.message;
    int x = e.pt.x - o.x, y = e.pt.y - o.y;
    // Coordinates are signed words because a captured mouse can be left of or above the client
    // area: x = -5 is stored as 0xFFFB.
    out->lParam = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y)));
    WPARAM keys = 0;
    // S().keys still shows the state before this event, since ApplyState runs after routing. The
    // event's own button is corrected below, so a press reports its button as down and a release
    // does not.
    bool left = S().keys[VK_LBUTTON], right = S().keys[VK_RBUTTON];
    if (e.message == WM_LBUTTONDOWN || e.message == WM_LBUTTONDBLCLK) left = true;
    if (e.message == WM_LBUTTONUP) left = false;
    if (e.message == WM_RBUTTONDOWN || e.message == WM_RBUTTONDBLCLK) right = true;
    if (e.message == WM_RBUTTONUP) right = false;
    if (left) keys |= MK_LBUTTON;
    if (right) keys |= MK_RBUTTON;
    if (e.shift) keys |= MK_SHIFT;
    if (e.control) keys |= MK_CONTROL;
    out->wParam = keys;
    // A second press at the same place within the double-click time.
    if (e.message == WM_LBUTTONDOWN || e.message == WM_RBUTTONDOWN) {
      int button = e.message == WM_LBUTTONDOWN ? 0 : 1;
      uint64_t now = Stand::NowTicks();
      Window* w = Peek(target);
      // The pair needs a class with CS_DBLCLKS, the same window and button, at most 500 ms between
      // the presses and at most 2 pixels of movement on each axis.
      bool dbl = w && w->cls && (w->cls->style & CS_DBLCLKS) && S().lastDownWindow == target &&
                 S().lastDownButton == button && now - S().lastDownTime <= GetDoubleClickTime() &&
                 std::abs(S().lastDownPoint.x - e.pt.x) <= 2 && std::abs(S().lastDownPoint.y - e.pt.y) <= 2;
      if (dbl) {
        out->message = button == 0 ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
        // Forgetting the window makes a third quick press start a new pair instead of a second
        // double click.
        S().lastDownWindow = nullptr;
      } else {
        S().lastDownWindow = target;
        S().lastDownButton = button;
        S().lastDownTime = now;
        S().lastDownPoint = e.pt;
      }
    }
    return true;
  }
  // Keys go to the focus window, or to the active one when nothing has the focus. With neither,
  // the event has no target and TakeMessage drops it.
  HWND target = S().focus ? S().focus : S().active;
  if (!target) return false;
  out->hwnd = target;
  out->message = e.message;
  out->wParam = e.key;
  // Repeat count 1; bit 29 for Alt; bits 30 and 31 for a release.
  LPARAM lp = 1;
  if (e.alt) lp |= 0x20000000;
  // Releasing a key while Alt is held gives 0xE0000001 in total: count 1, bit 29, and bits 30 and
  // 31.
  if (e.message == WM_KEYUP || e.message == WM_SYSKEYUP) lp |= static_cast<LPARAM>(0xC0000000u);
  out->lParam = static_cast<LPARAM>(static_cast<DWORD>(lp));
  return true;
}

// Key and button states follow the input as it is taken.
void ApplyState(const InputEvent& e) {
  Lock g(S().lock);
  S().cursor = e.pt;
  switch (e.message) {
    case WM_LBUTTONDOWN: S().keys[VK_LBUTTON] = true; break;
    case WM_LBUTTONUP: S().keys[VK_LBUTTON] = false; break;
    case WM_RBUTTONDOWN: S().keys[VK_RBUTTON] = true; break;
    case WM_RBUTTONUP: S().keys[VK_RBUTTON] = false; break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // The table has 256 entries, so larger codes are ignored.
      if (e.key < 256) S().keys[e.key] = true;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (e.key < 256) S().keys[e.key] = false;
      break;
    default: break;
  }
  if (e.message != WM_MOUSEMOVE && !IsMouse(e.message)) {
    // Modifiers are down from the key's press to its release.
    bool up = e.message == WM_KEYUP || e.message == WM_SYSKEYUP;
    // This runs after the switch, so for keyboard events the event's own flags decide the three
    // modifier states, even when the key is itself a modifier. Any key release clears all three.
    S().keys[VK_SHIFT] = e.shift && !up;
    S().keys[VK_CONTROL] = e.control && !up;
    S().keys[VK_MENU] = e.alt && !up;
  }
}

HWND FirstToPaint(DWORD thread, HWND filter) {
  // Parents before children, children in creation order.
  for (const auto& [h, w] : S().windows) {
    // The map is walked in handle order, so parents come first as long as handles grow in order of
    // creation.
    if (w->thread != thread || !(w->dirty || w->internalPaint) || !Visible(h)) continue;
    if (filter && filter != h && !IsDescendant(filter, h)) continue;
    return h;
  }
  return nullptr;
}

}  // namespace

// Sources are tried in a fixed order: posted messages, quit, input, paint, then timers. A later
// source is reached only when the earlier ones have nothing that passes the filter. With `remove`
// false, the message found stays available.
bool TakeMessage(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool* isInput) {
  DWORD thread = GetCurrentThreadId();
  Lock g(S().lock);
  Queue& q = QueueOf(thread);
  if (isInput) *isInput = false;
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(*it, filter, min, max)) continue;
    *out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  // Quit is a flag rather than a queued message, so matching posted messages are delivered first.
  // The window filter is not consulted for it, only the message range.
  if (q.quit && (min == 0 || (WM_QUIT >= min && WM_QUIT <= max))) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), S().cursor};
    if (remove) q.quit = false;
    return true;
  }
  while (!q.input.empty()) {
    InputEvent e = q.input.front();
    MSG m;
    if (!Route(e, &m)) {
      // An event without a target is dropped even when the caller only peeks, but it still updates
      // the cursor and key states.
      q.input.pop_front();
      ApplyState(e);
      continue;
    }
    // Input keeps its order: a first event that fails the filter holds back those behind it. The
    // search then goes on to paints and timers.
    if (!Matches(m, filter, min, max)) break;
    if (remove) {
      q.input.pop_front();
      ApplyState(e);
    }
    *out = m;
    if (isInput) *isInput = true;
    return true;
  }
  if (min == 0 || (WM_PAINT >= min && WM_PAINT <= max)) {
    // `remove` plays no part here. The window goes on being reported until its dirty and
    // internalPaint flags are cleared, so a handler that leaves it dirty is asked again.
    if (HWND p = FirstToPaint(thread, filter)) {
      *out = MSG{p, WM_PAINT, 0, 0, GetTickCount(), S().cursor};
      return true;
    }
  }
  if (min == 0 || (WM_TIMER >= min && WM_TIMER <= max)) {
    uint64_t now = Stand::NowTicks();
    for (Timer& t : S().timers) {
      if (t.thread != thread || t.due > now) continue;
      if (filter && t.hwnd != filter && !IsDescendant(filter, t.hwnd)) continue;
      *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), GetTickCount(), S().cursor};
      // The next period counts from now, so missed periods merge into one message. With a period
      // of 100 due at 1000 but taken at 1350, one WM_TIMER comes and the next is due at 1450.
      if (remove) t.due = now + t.elapse;
      return true;
    }
  }
  return false;
}

// The dialog that handles keys for `h`: its top-level window when that is
// a dialog.
HWND DialogFor(HWND h) {
  Lock g(S().lock);
  HWND root = RootOf(h);
  Window* w = Peek(root);
  return w && w->dialog ? root : nullptr;
}

// False means the caller should stop pumping: `any` is then false when nothing was waiting and
// true when a quit was met. True means one message was handled.
bool PumpOne(bool* any) {
  MSG m;
  *any = false;
  if (!TakeMessage(&m, nullptr, 0, 0, true, nullptr)) return false;
  *any = true;
  if (m.message == WM_QUIT) {
    // The test's pump keeps the quit for a GetMessage loop.
    Lock g(S().lock);
    QueueOf(GetCurrentThreadId()).quit = true;
    return false;
  }
  HWND dlg = m.hwnd ? DialogFor(m.hwnd) : nullptr;
  if (dlg && m.message >= WM_KEYDOWN && m.message <= WM_SYSCHAR) {
    // A key the dialog has used must not be translated and dispatched as well, or it would act
    // twice.
    if (IsDialogMessageW(dlg, &m)) return true;
  }
  TranslateMessage(&m);
  DispatchMessageW(&m);
  return true;
}

}  // namespace qvui

using namespace qvui;

extern "C" LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) {
    // The handles are gathered first because a procedure may create or destroy windows, which must
    // not happen while the map is being walked. Send answers 0 for one that has gone by its turn.
    std::vector<HWND> tops;
    {
      Lock g(S().lock);
      for (const auto& [h, w] : S().windows)
        if (!IsChildStyle(*w) && h != Desktop()) tops.push_back(h);
    }
    for (HWND h : tops) Send(h, Msg, wParam, lParam);
    return 0;
  }
  return Send(hWnd, Msg, wParam, lParam);
}

extern "C" BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Lock g(S().lock);
  // A null window is allowed and posts to the calling thread; any other handle must exist.
  if (hWnd && !Find(hWnd)) return FALSE;
  PostTo(hWnd, Msg, wParam, lParam);
  return TRUE;
}

extern "C" BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Lock g(S().lock);
  if (!S().queues.count(idThread) && idThread != GetCurrentThreadId()) {
    SetLastError(1444);  // ERROR_INVALID_THREAD_ID
    return FALSE;
  }
  QueueOf(idThread).posted.push_back(MSG{nullptr, Msg, wParam, lParam, GetTickCount(), S().cursor});
  return TRUE;
}

extern "C" void PostQuitMessage(int nExitCode) {
  Lock g(S().lock);
  Queue& q = QueueOf(GetCurrentThreadId());
  q.quit = true;
  q.quitCode = nExitCode;
}

extern "C" BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT min, UINT max, UINT remove) {
  if (!lpMsg) return FALSE;
  return TakeMessage(lpMsg, hWnd, min, max, (remove & PM_REMOVE) != 0, nullptr) ? TRUE : FALSE;
}

// Waits on the injectable clock: for the next timer, else in short steps
// for a post from another thread.
extern "C" BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT min, UINT max) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The value -1 is a filter rather than a window, so it is exempt from the handle check.
  if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  while (true) {
    if (TakeMessage(lpMsg, hWnd, min, max, true, nullptr)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    // The longest single wait in milliseconds, so a post from another thread is noticed soon. A
    // timer due in 3 ms shortens it to 3; timers already due are left out, as their unsigned
    // difference would wrap.
    uint64_t wait = 10;
    {
      Lock g(S().lock);
      uint64_t now = Stand::NowTicks();
      for (const Timer& t : S().timers)
        if (t.thread == GetCurrentThreadId() && t.due > now) wait = std::min<uint64_t>(wait, t.due - now);
    }
    Sleep(static_cast<DWORD>(std::max<uint64_t>(wait, 1)));
  }
}

extern "C" BOOL WaitMessage(void) {
  // The message is only peeked at and thrown away here; it stays in place for the caller's next
  // retrieval.
  MSG m;
  while (!TakeMessage(&m, nullptr, 0, 0, false, nullptr)) Sleep(1);
  return TRUE;
}

extern "C" DWORD GetQueueStatus(UINT flags) {
  Lock g(S().lock);
  Queue& q = QueueOf(GetCurrentThreadId());
  DWORD status = 0;
  if (!q.posted.empty()) status |= QS_POSTMESSAGE;
  for (const InputEvent& e : q.input) status |= IsMouse(e.message) ? QS_MOUSEBUTTON : QS_KEY;
  for (const auto& [h, w] : S().windows)
    if (w->thread == GetCurrentThreadId() && (w->dirty || w->internalPaint) && Visible(h)) status |= QS_PAINT;
  uint64_t now = Stand::NowTicks();
  for (const Timer& t : S().timers)
    if (t.thread == GetCurrentThreadId() && t.due <= now) status |= QS_TIMER;
  return status & flags;
}

extern "C" LRESULT DispatchMessageW(const MSG* m) {
  if (!m) return 0;
  {
    Lock g(S().lock);
    // Stored before anything is called, so timer procedures can also ask for the message's time
    // and position.
    S().current = *m;
  }
  if (m->message == WM_TIMER && m->lParam) {
    // TakeMessage put the timer's procedure in lParam. It is called directly, so no window
    // procedure runs and the delivery is not logged.
    reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, GetTickCount());
    return 0;
  }
  if (!m->hwnd) return 0;
  {
    Lock g(S().lock);
    // The window may have been destroyed since the message was retrieved; the message is then
    // dropped quietly.
    if (!Peek(m->hwnd)) return 0;
  }
  Stand::Ui::How how = Stand::Ui::How::Posted;
  if (m->message == WM_PAINT) how = Stand::Ui::How::Paint;
  else if (m->message == WM_TIMER) how = Stand::Ui::How::Timer;
  else if (IsMouse(m->message) || (m->message >= WM_KEYDOWN && m->message <= WM_SYSCHAR)) how = Stand::Ui::How::Input;
  LRESULT r = Send(m->hwnd, m->message, m->wParam, m->lParam, how);
  if (m->message == WM_PAINT) {
    // A window that painted without BeginPaint is not asked again.
    Lock g(S().lock);
    // The window is looked up again because its procedure may have destroyed it. Only the internal
    // request ends here; a window still dirty will get another WM_PAINT.
    if (Window* w = Peek(m->hwnd)) w->internalPaint = false;
  }
  return r;
}

extern "C" BOOL TranslateMessage(const MSG* m) {
  if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return FALSE;
  WPARAM vk = m->wParam;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  char16_t c = 0;
  if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_SPACE)
    c = static_cast<char16_t>(vk);
  else if (vk >= '0' && vk <= '9')
    c = static_cast<char16_t>(vk);
  else if (vk >= 'A' && vk <= 'Z')
    c = static_cast<char16_t>(shift ? vk : vk + 32);
  // Keys outside the groups above make no character, and neither does any key while Control is
  // down. The A key without Shift gives 65 + 32 = 97, which is "a".
  if (!c || GetKeyState(VK_CONTROL) < 0) return FALSE;
  UINT charMsg = m->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  Lock g(S().lock);
  // Placed at the front so the character follows its key press directly, ahead of messages posted
  // earlier.
  S().queues[GetCurrentThreadId()].posted.push_front(MSG{m->hwnd, charMsg, c, m->lParam, m->time, m->pt});
  return TRUE;
}

extern "C" LRESULT CallWindowProcW(WNDPROC proc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return proc(hWnd, Msg, wParam, lParam);
}

extern "C" DWORD GetMessageTime(void) {
  Lock g(S().lock);
  return S().current.time;
}

extern "C" DWORD GetMessagePos(void) {
  Lock g(S().lock);
  return MAKELONG(static_cast<WORD>(S().current.pt.x), static_cast<WORD>(S().current.pt.y));
}

extern "C" BOOL InSendMessage(void) { return FALSE; }

extern "C" UINT GetDoubleClickTime(void) { return 500; }

// ---- timers ----

extern "C" UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  Lock g(S().lock);
  if (hWnd && !Find(hWnd)) return 0;
  // Periods under 10 ms are raised to 10, so a period of 0 cannot fire without pause.
  elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
  // Without a window the caller's id is ignored and each call makes a new timer. The returned
  // number is the one KillTimer needs.
  if (!hWnd) id = S().nextTimerId++;
  for (Timer& t : S().timers)
    if (t.hwnd == hWnd && t.id == id) {
      // The same id replaces the timer and starts its time again.
      t.elapse = elapse;
      t.due = Stand::NowTicks() + elapse;
      t.proc = proc;
      // Zero would mean failure, so a window's timer with id 0 is answered as 1. It is still
      // stored under 0, which is what KillTimer compares.
      return id ? id : 1;
    }
  Window* w = hWnd ? Peek(hWnd) : nullptr;
  // The timer belongs to the window's thread, so its messages appear there even when another
  // thread set it.
  S().timers.push_back(Timer{hWnd, id, elapse, Stand::NowTicks() + elapse, proc, w ? w->thread : GetCurrentThreadId()});
  return id ? id : 1;
}

extern "C" BOOL KillTimer(HWND hWnd, UINT_PTR id) {
  Lock g(S().lock);
  auto& ts = S().timers;
  auto it = std::find_if(ts.begin(), ts.end(), [&](const Timer& t) { return t.hwnd == hWnd && t.id == id; });
  if (it == ts.end()) return FALSE;
  ts.erase(it);
  // Its WM_TIMER never comes once killed: timers are made at retrieval.
  return TRUE;
}

// ---- the default procedure ----

namespace {

void NcPaintDefault(HWND h) {
  DWORD style, ex;
  std::u16string text;
  {
    // The values are copied so the drawing below needs no lock. From here `r` starts as the whole
    // window with its corner at 0,0 and shrinks past each border drawn.
    Lock g(S().lock);
    Window* w = Peek(h);
    if (!w) return;
    style = w->style;
    ex = w->exStyle;
    text = w->text;
  }
  Canvas c = CanvasOf(h, true);
  if (!c.ok()) return;
  RECT wr;
  GetWindowRect(h, &wr);
  RECT r{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  using Stand::Surface::SysColor;
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so both must be set. WS_DLGFRAME
  // alone gets the thick frame without a title bar.
  if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME)) {
    int f = Scale(3);
    c.Frame(r, SysColor(COLOR_BTNFACE), f);
    c.Frame(r, SysColor(COLOR_3DDKSHADOW));
    if ((style & WS_CAPTION) == WS_CAPTION) {
      // At 96 dpi f is 3 and the bar runs from 3 to 23, so it is 20 pixels high.
      RECT cap{f, f, r.right - f, f + Scale(23) - Scale(3)};
      c.Fill(cap, SysColor(COLOR_ACTIVECAPTION));
      RECT tr = cap;
      tr.left += Scale(6);
      c.TextIn(tr, text, DefaultGuiFont(), SysColor(COLOR_CAPTIONTEXT), 0, true);
    }
    InflateRect(&r, -f, -f);
  } else if (style & WS_BORDER) {
    c.Frame(r, SysColor(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  if (ex & WS_EX_CLIENTEDGE) {
    // Two one-pixel rings make the sunken edge, dark at the top and left and light at the bottom
    // and right. The order of the fills decides which colour the shared corners keep.
    c.Fill(RECT{r.left, r.top, r.right, r.top + 1}, SysColor(COLOR_BTNSHADOW));
    c.Fill(RECT{r.left, r.top, r.left + 1, r.bottom}, SysColor(COLOR_BTNSHADOW));
    c.Fill(RECT{r.left, r.bottom - 1, r.right, r.bottom}, SysColor(COLOR_BTNHIGHLIGHT));
    c.Fill(RECT{r.right - 1, r.top, r.right, r.bottom}, SysColor(COLOR_BTNHIGHLIGHT));
    InflateRect(&r, -1, -1);
    c.Frame(r, SysColor(COLOR_3DLIGHT));
    c.Fill(RECT{r.left, r.top, r.right, r.top + 1}, SysColor(COLOR_3DDKSHADOW));
    c.Fill(RECT{r.left, r.top, r.left + 1, r.bottom}, SysColor(COLOR_3DDKSHADOW));
    InflateRect(&r, -1, -1);
  }
  if (ex & WS_EX_STATICEDGE) {
    c.Frame(r, SysColor(COLOR_BTNSHADOW));
    InflateRect(&r, -1, -1);
  }
  {
    Lock g(S().lock);
    Window* w = Peek(h);
    if (!w) return;
    RECT cl = w->client;
    if ((style & WS_VSCROLL) && !ClassIs(h, u"COMBOBOX")) {
      // The strip lies just right of the client area. `client` is measured from the window's
      // corner, as is this canvas, so no conversion is needed.
      RECT sb{cl.right, cl.top, cl.right + GetSystemMetrics(SM_CXVSCROLL), cl.bottom};
      c.Fill(sb, SysColor(COLOR_SCROLLBAR));
    }
  }
}

}  // namespace

extern "C" LRESULT DefWindowProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      Lock g(S().lock);
      // A name that is really a resource number is not a pointer to text and must not be read as
      // one.
      if (Window* w = Peek(h); w && cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_SETTEXT: {
      {
        Lock g(S().lock);
        Window* w = Peek(h);
        if (!w) return FALSE;
        auto* s = reinterpret_cast<LPCWSTR>(lp);
        w->text = s ? s : u"";
      }
      Lock g(S().lock);
      // A top-level window shows its text in the title bar, so its frame is marked for redrawing.
      if (Window* w = Peek(h); w && !IsChildStyle(*w)) w->frame = true;
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<LPWSTR>(lp);
      if (!buf || wp == 0) return 0;
      Lock g(S().lock);
      Window* w = Peek(h);
      if (!w) return 0;
      // wp counts the terminator: "Hello" with wp = 4 stores "Hel" and answers 3. Zero was turned
      // away above, so the subtraction cannot wrap.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wp - 1));
      w->text.copy(buf, n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      Lock g(S().lock);
      Window* w = Peek(h);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
      Lock g(S().lock);
      if (Window* w = Peek(h)) w->font = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) Invalidate(h, nullptr, true, false);
      return 0;
    }
    case WM_GETFONT: {
      Lock g(S().lock);
      Window* w = Peek(h);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty begin and end pair validates the window; without it TakeMessage would report the
      // same paint again and again.
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_NCPAINT: NcPaintDefault(h); return 0;
    case WM_ERASEBKGND: {
      HBRUSH b;
      {
        Lock g(S().lock);
        Window* w = Peek(h);
        b = w && w->cls ? w->cls->background : nullptr;
      }
      COLORREF colour;
      // Only a class brush that stands for a system colour is painted here. Otherwise 0 tells the
      // sender that the background was not erased.
      if (!b || !Stand::Surface::SysBrushColor(b, &colour)) return 0;
      Canvas c = CanvasOf(h);
      c.Fill(ClientRectOf(h), colour);
      return 1;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX) return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_SETCURSOR: {
      // A child's parent may set the cursor first.
      HWND parent = nullptr;
      HCURSOR cursor = nullptr;
      {
        Lock g(S().lock);
        Window* w = Peek(h);
        if (w && IsChildStyle(*w)) parent = w->parent;
        if (w && w->cls) cursor = w->cls->cursor;
      }
      // A parent that also falls back to this default asks its own parent first, so the outermost
      // window decides first. A nonzero answer stops the cursor from being set here.
      if (parent && Send(parent, WM_SETCURSOR, wp, lp)) return TRUE;
      if (cursor) SetCursor(cursor);
      return FALSE;
    }
    case WM_NCHITTEST: return HTCLIENT;
    case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
    case WM_CONTEXTMENU:
    case WM_HELP: {
      HWND parent = nullptr;
      {
        Lock g(S().lock);
        Window* w = Peek(h);
        if (w && IsChildStyle(*w)) parent = w->parent;
      }
      // Passed up one level at a time while each parent uses this default, ending at a top-level
      // window.
      if (parent) Send(parent, msg, msg == WM_CONTEXTMENU ? wp : wp, lp);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_F1) {
        // The record lives on the stack, which is enough because Send returns only after the
        // handler is done; a handler must not keep the pointer.
        HELPINFO hi{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(h), h, 0, S().cursor};
        Send(h, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
      }
      return 0;
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(lp), static_cast<int>(static_cast<short>(HIWORD(lp)))};
      // The click arrives in client coordinates but WM_CONTEXTMENU carries screen ones: with the
      // client origin at (100, 50), a click at (10, 20) is sent as (110, 70).
      ClientToScreen(h, &p);
      Send(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_GETDLGCODE: return 0;
    case WM_QUERYUISTATE: return 0;
    default: return 0;
  }
}
