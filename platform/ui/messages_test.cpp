// Procedure chains, the queue and its pump, window data, timers, focus and
// input, geometry and the paint model.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stand/clock.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/ui.h"

namespace {

using MessagesTest = Stand::MachineTest;
using Stand::Ui::Delivered;
using Stand::Ui::How;

// The slots are byte offsets that grow with the pointer size, so a table of fixed 32-bit offsets
// would make them overlap in a 64-bit build. The check stops such a build at compile time.
static_assert(DWLP_MSGRESULT == 0 && DWLP_DLGPROC == sizeof(void*) && DWLP_USER == 2 * sizeof(void*),
              "DWLP slots: 0, 8/4, 16/8");
// The tests pass procedure and object addresses through LPARAM and LONG_PTR, which works only if
// these types hold a whole pointer.
static_assert(GCL_STYLE == -26 && sizeof(LPARAM) == sizeof(void*) && sizeof(LRESULT) == sizeof(void*), "widths");

// Filled by the procedures below in the order they run. It is global because a window procedure
// has no way to reach the test object, so a test clears it before the send it wants to watch.
std::vector<std::string> g_calls;

// The innermost procedure of the chain. Its unusual result lets the sender see that the value came
// back unchanged through each subclass above it.
LRESULT CALLBACK ClassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == 0x8010) {
    g_calls.push_back("class");
    return 0x1234;
  }
  // Everything else must reach the default procedure. Creation messages pass through here too, and
  // a zero answer to WM_NCCREATE would make CreateWindowExW fail.
  return DefWindowProcW(h, m, w, l);
}

// The procedure each subclass was laid over. SetWindowLongPtrW returns it only after the new one
// is installed, so no message may reach the window before the result is stored here.
WNDPROC g_keptA = nullptr, g_keptB = nullptr;
LRESULT CALLBACK SubA(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == 0x8010) g_calls.push_back("A");
  return CallWindowProcW(g_keptA, h, m, w, l);
}
// Records before it forwards, as SubA does, so g_calls lists the outermost procedure first.
LRESULT CALLBACK SubB(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == 0x8010) g_calls.push_back("B");
  return CallWindowProcW(g_keptB, h, m, w, l);
}

// Takes edges, not sizes: the default {10, 10, 210, 110} becomes a window 200 wide and 100 high.
// For a WS_CHILD window the position counts from the parent's client area, and the id travels in
// the menu argument, where Windows expects a child's identifier. A failure comes back as null,
// which some tests rely on.
HWND MakeWindow(const char16_t* cls = u"QvTest", DWORD style = WS_POPUP | WS_VISIBLE, HWND parent = nullptr,
                int id = 0, RECT r = RECT{10, 10, 210, 110}, DWORD ex = 0) {
  return CreateWindowExW(ex, cls, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

// Call it at most once in a test and before MakeWindow with the default class, since the name is
// fixed and a second registration fails. The assertion leaves only this helper, so after a failure
// the test itself goes on.
void RegisterTestClass(WNDPROC proc = ClassProc, UINT style = 0) {
  WNDCLASSW wc{};
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = u"QvTest";
  // A system colour may stand in for a brush when one is added to its index; the one keeps colour
  // 0 apart from a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  ASSERT_NE(RegisterClassW(&wc), 0);
}

// Keeps the order and the repeats of the log, which callers count. A null window selects the
// messages of all windows.
std::vector<UINT> Messages(const std::vector<Delivered>& log, HWND only = nullptr) {
  std::vector<UINT> out;
  for (const auto& d : log)
    if (!only || d.hwnd == only) out.push_back(d.message);
  return out;
}

TEST_F(MessagesTest, SendRunsTheWholeChainAndRestoringRemovesOneLayer) {
  RegisterTestClass();
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  // A goes over the class procedure and B over A, so the value kept by each is the next one
  // inward, as the two checks confirm.
  g_keptA = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubA)));
  EXPECT_EQ(g_keptA, &ClassProc);
  g_keptB = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubB)));
  EXPECT_EQ(g_keptB, &SubA);
  g_calls.clear();
  // The send enters at B, goes through A to ClassProc, and 0x1234 returns the same way. It runs
  // within the call, so no pump is needed before g_calls is read.
  EXPECT_EQ(SendMessageW(w, 0x8010, 0, 0), 0x1234);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"B", "A", "class"}));
  // Putting back what B kept takes B out, and only B.
  SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_keptB));
  g_calls.clear();
  EXPECT_EQ(SendMessageW(w, 0x8010, 0, 0), 0x1234);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "class"}));
  // The class rejects a second registration, and unknown classes make no window.
  WNDCLASSW wc{};
  wc.lpfnWndProc = ClassProc;
  // Differs from the registered name only in case, so the refusal also shows that class names are
  // compared without regard to case.
  wc.lpszClassName = u"qvtest";
  // Cleared first, so that an error left by an earlier call cannot satisfy the check.
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_EQ(MakeWindow(u"NoSuchClass"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(MessagesTest, PostsWaitInTheQueueUntilThePump) {
  RegisterTestClass();
  HWND w = MakeWindow();
  // Creating a visible window leaves work behind, such as its first paint. It is drained before
  // recording starts, so that the log and the queue hold just what the test posts.
  Stand::Ui::PumpUntilIdle();
  Stand::Ui::Record(true);
  ASSERT_TRUE(PostMessageW(w, 0x8001, 1, 0));
  ASSERT_TRUE(PostMessageW(w, 0x8001, 2, 0));
  EXPECT_TRUE(Stand::Ui::TakeLog().empty());  // nothing delivered yet
  auto q = Stand::Ui::Queue();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].message, 0x8001u);
  EXPECT_FALSE(q[0].input);
  // PM_NOREMOVE looks without taking.
  MSG m{};
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(Stand::Ui::Queue().size(), 2u);
  // The first post goes through the program's own peek and dispatch, the second through the
  // stand's pump. Both reach the same log, hence the two entries below.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&m);
  Stand::Ui::PumpUntilIdle();
  auto log = Stand::Ui::TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].wParam, 1u);  // first in, first out
  EXPECT_EQ(log[1].wParam, 2u);
  EXPECT_EQ(log[1].how, How::Posted);
  // A post waiting for a window that goes is dropped; a bad handle fails.
  ASSERT_TRUE(PostMessageW(w, 0x8002, 0, 0));
  DestroyWindow(w);
  EXPECT_TRUE(Stand::Ui::Queue().empty());
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(w, 0x8002, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A parameter keeps its pointer width through the queue; a reader of the
// low 32 bits gets them.
TEST_F(MessagesTest, PostedParametersArePointerSized) {
  RegisterTestClass();
  HWND w = MakeWindow();
  // With 64-bit pointers the upper half is 5 and the lower half 7, so a loss of the upper half
  // would show. With 32-bit pointers the value is just 7.
  LPARAM big = static_cast<LPARAM>(sizeof(void*) == 8 ? static_cast<intptr_t>(0x0000000500000007LL) : 7);
  PostMessageW(w, 0x8003, 0, big);
  MSG m{};
  // The filter from 0x8003 to 0x8003 passes over whatever window creation left pending, so this
  // test needs no pump first.
  ASSERT_TRUE(PeekMessageW(&m, w, 0x8003, 0x8003, PM_REMOVE));
  EXPECT_EQ(m.lParam, big);
  EXPECT_EQ(static_cast<LONG>(m.lParam), 7);
}

LRESULT CALLBACK PostingButton(HWND h, UINT m, WPARAM w, LPARAM l);
WNDPROC g_buttonProc = nullptr;
// The window that receives the post made during the button's press. It has to be set before the
// click is pumped.
HWND g_other = nullptr;
// Posts while the press is still being handled, when the release is already waiting as input. That
// shows whether a late post overtakes older input.
LRESULT CALLBACK PostingButton(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONDOWN) PostMessageW(g_other, 0x8003, 0, 0);
  return CallWindowProcW(g_buttonProc, h, m, w, l);
}

TEST_F(MessagesTest, PumpDeliversPostsThenInputThenPaintThenTimers) {
  // With the manual clock the timer falls due only through AdvanceClock, so a slow run cannot
  // change the order.
  Stand::SetClockMode(Stand::ClockMode::Manual);
  RegisterTestClass();
  HWND top = MakeWindow();
  HWND button = MakeWindow(u"Button", WS_CHILD | WS_VISIBLE, top, 7, RECT{10, 10, 60, 30});
  g_other = MakeWindow(u"Edit", WS_CHILD | WS_VISIBLE, top, 8, RECT{10, 40, 60, 60});
  Stand::Ui::PumpUntilIdle();
  g_buttonProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PostingButton)));
  // The sources are made ready in the reverse of the order expected: timer, paint, click, post. A
  // pump that simply delivered by age would fail the checks.
  SetTimer(top, 1, 100, nullptr);
  Stand::AdvanceClock(100);
  InvalidateRect(top, nullptr, TRUE);
  Stand::Ui::Click(button);
  PostMessageW(top, 0x8001, 0, 0);
  Stand::Ui::Record(true);
  Stand::Ui::PumpUntilIdle();
  std::vector<UINT> order;
  // Sent messages are left out because they run nested inside the handling of others and would
  // blur the order of the pump's own choices.
  for (const auto& d : Stand::Ui::TakeLog())
    if (d.how != How::Sent) order.push_back(d.message);
  // 0x8001 first; the press; 0x8003 posted during it comes before the
  // release; the paints; the timer last.
  ASSERT_GE(order.size(), 6u);
  EXPECT_EQ(order[0], 0x8001u);
  EXPECT_EQ(order[1], static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(order[2], 0x8003u);
  EXPECT_EQ(order[3], static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(order[4], static_cast<UINT>(WM_PAINT));
  // The children may add paints of their own after order[4], so the timer is looked for at the end
  // and not at a fixed index.
  EXPECT_EQ(order.back(), static_cast<UINT>(WM_TIMER));
}

TEST_F(MessagesTest, PropertiesAndClassWideStyle) {
  HWND top = MakeWindow(u"#32770");
  ASSERT_TRUE(SetPropW(top, u"QvSheet", reinterpret_cast<HANDLE>(0x55)));
  // The lookup uses another case than SetPropW did: property names ignore case.
  EXPECT_EQ(GetPropW(top, u"qvsheet"), reinterpret_cast<HANDLE>(0x55));
  EXPECT_EQ(RemovePropW(top, u"QvSheet"), reinterpret_cast<HANDLE>(0x55));
  EXPECT_EQ(GetPropW(top, u"QvSheet"), nullptr);

  HWND a = MakeWindow(u"Static", WS_CHILD | WS_VISIBLE | SS_NOTIFY, top, 1, RECT{0, 0, 50, 20});
  HWND b = MakeWindow(u"Static", WS_CHILD | WS_VISIBLE | SS_NOTIFY, top, 2, RECT{0, 30, 50, 50});
  Stand::Ui::PumpUntilIdle();
  // The rest of the test proves nothing unless the class starts out with CS_DBLCLKS, so its
  // absence ends the test here.
  ASSERT_TRUE(GetClassLongPtrW(b, GCL_STYLE) & CS_DBLCLKS);
  Stand::Ui::Record(true);
  Stand::Ui::DoubleClick(b);
  Stand::Ui::PumpUntilIdle();
  auto before = Messages(Stand::Ui::TakeLog(), b);
  EXPECT_NE(std::find(before.begin(), before.end(), static_cast<UINT>(WM_LBUTTONDBLCLK)), before.end());
  // Taking CS_DBLCLKS away through one static takes it from every static.
  SetClassLongPtrW(a, GCL_STYLE, GetClassLongPtrW(a, GCL_STYLE) & ~static_cast<ULONG_PTR>(CS_DBLCLKS));
  Stand::Ui::DoubleClick(b);
  Stand::Ui::PumpUntilIdle();
  auto after = Messages(Stand::Ui::TakeLog(), b);
  EXPECT_EQ(std::count(after.begin(), after.end(), static_cast<UINT>(WM_LBUTTONDBLCLK)), 0);
  // Without the style the second press is an ordinary WM_LBUTTONDOWN. TakeLog emptied the log
  // after the first double click, so both presses counted here belong to the second one.
  EXPECT_EQ(std::count(after.begin(), after.end(), static_cast<UINT>(WM_LBUTTONDOWN)), 2);
  // Window data of a dialog's slots only on dialogs.
  SetLastError(0);
  // Zero is also a legal stored value, so only the last error tells a refused slot from an empty
  // one.
  EXPECT_EQ(GetWindowLongPtrW(a, DWLP_USER), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(SetWindowLongPtrW(top, DWLP_USER, 77), 0);
  EXPECT_EQ(GetWindowLongPtrW(top, DWLP_USER), 77);
}

TEST_F(MessagesTest, TimersRunOnTheManualClock) {
  Stand::SetClockMode(Stand::ClockMode::Manual);
  RegisterTestClass();
  HWND w = MakeWindow();
  Stand::Ui::PumpUntilIdle();
  Stand::Ui::Record(true);
  // Each call pumps, then takes the log and so empties it. It therefore counts the ticks since the
  // call before, and two calls without a clock step between them give 0 the second time.
  auto timers = [&] {
    Stand::Ui::PumpUntilIdle();
    int n = 0;
    for (const auto& d : Stand::Ui::TakeLog())
      if (d.message == WM_TIMER) {
        EXPECT_EQ(d.wParam, 1u);
        ++n;
      }
    return n;
  };
  EXPECT_EQ(SetTimer(w, 1, 5000, nullptr), 1u);
  Stand::AdvanceClock(4999);
  EXPECT_EQ(timers(), 0);
  // Brings the total to 5000, the exact period: a timer is due when the period is reached, not
  // once it has passed.
  Stand::AdvanceClock(1);
  EXPECT_EQ(timers(), 1);
  EXPECT_EQ(timers(), 0);  // once per period
  Stand::AdvanceClock(5000);
  EXPECT_EQ(timers(), 1);
  // The same id replaces the timer and starts its period again.
  Stand::AdvanceClock(3000);
  // The timer last fired at 10000 and is set again at 13000, so it is now due at 18000. The step
  // to 15000, where the old period would have ended, must give nothing; the next one reaches
  // 18000.
  SetTimer(w, 1, 5000, nullptr);
  Stand::AdvanceClock(2000);
  EXPECT_EQ(timers(), 0);
  Stand::AdvanceClock(3000);
  EXPECT_EQ(timers(), 1);
  EXPECT_TRUE(KillTimer(w, 1));
  Stand::AdvanceClock(10000);
  EXPECT_EQ(timers(), 0);
  // The timer is already gone, so a second kill reports failure.
  EXPECT_FALSE(KillTimer(w, 1));
}

// A log of short texts shared by the focus test and the mouse button spy further down; each clears
// it before the part it checks.
std::vector<std::string> g_focus;
LRESULT CALLBACK FocusSpy(HWND h, UINT m, WPARAM w, LPARAM l);
// One variable serves both edits because they share a class and so have the same original
// procedure.
WNDPROC g_editProc = nullptr;
HWND g_a = nullptr, g_b = nullptr;
// For WM_KILLFOCUS wParam names the window gaining the focus, for WM_SETFOCUS the one losing it.
// Each text is recorded before the message is forwarded, so whatever the edit sends in response
// comes after it.
LRESULT CALLBACK FocusSpy(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_KILLFOCUS)
    g_focus.push_back(std::string(h == g_a ? "a" : "b") + " kill to " + (reinterpret_cast<HWND>(w) == g_b ? "b" : "?") +
                      ", focus " + (GetFocus() == g_b ? "b" : "?"));
  if (m == WM_SETFOCUS)
    g_focus.push_back(std::string(h == g_a ? "a" : "b") + " set from " + (reinterpret_cast<HWND>(w) == g_a ? "a" : "?"));
  return CallWindowProcW(g_editProc, h, m, w, l);
}

// The edit tells its parent of the loss through WM_COMMAND, with the notification in the high word
// of wParam. FALSE leaves the message to the dialog's default handling.
INT_PTR CALLBACK FocusDialog(HWND, UINT m, WPARAM w, LPARAM) {
  if (m == WM_COMMAND && HIWORD(w) == EN_KILLFOCUS)
    g_focus.push_back(std::string("EN_KILLFOCUS, focus ") + (GetFocus() == g_b ? "b" : "?"));
  return FALSE;
}

TEST_F(MessagesTest, FocusMovesBeforeKillAndSetFocus) {
  HWND dlg = MakeWindow(u"#32770");
  // The window is made directly from the dialog class and not by a dialog function, so its dialog
  // procedure has to be put into the slot by hand.
  SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&FocusDialog));
  g_a = MakeWindow(u"Edit", WS_CHILD | WS_VISIBLE | WS_TABSTOP, dlg, 1, RECT{0, 0, 50, 20});
  g_b = MakeWindow(u"Edit", WS_CHILD | WS_VISIBLE | WS_TABSTOP, dlg, 2, RECT{0, 30, 50, 50});
  g_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(g_a, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FocusSpy)));
  SetWindowLongPtrW(g_b, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FocusSpy));
  SetFocus(g_a);
  // Drops what the first SetFocus recorded, so that only the move from a to b is compared.
  g_focus.clear();
  EXPECT_EQ(SetFocus(g_b), g_a);
  // GetFocus already names b in the kill message. The edit's notification falls between the two
  // focus messages, because it is sent while the kill is being forwarded.
  EXPECT_EQ(g_focus, (std::vector<std::string>{"a kill to b, focus b", "EN_KILLFOCUS, focus b", "b set from a"}));
  EXPECT_EQ(GetFocus(), g_b);
}

TEST_F(MessagesTest, CaptureCursorKeysAndGeometry) {
  HWND top = MakeWindow(u"#32770", WS_POPUP | WS_VISIBLE | WS_CAPTION, nullptr, 0, RECT{100, 100, 400, 300});
  HWND a = MakeWindow(u"Button", WS_CHILD | WS_VISIBLE, top, 1, RECT{10, 10, 60, 30});
  // Covers the same rectangle as the edit made after it and comes first in the search. A lookup
  // that takes hidden windows finds this one, and one that skips them finds the edit.
  HWND hidden = MakeWindow(u"Button", WS_CHILD, top, 2, RECT{10, 40, 60, 60});
  HWND c = MakeWindow(u"Edit", WS_CHILD | WS_VISIBLE, top, 3, RECT{10, 40, 60, 60});
  HWND grand = MakeWindow(u"Static", WS_CHILD | WS_VISIBLE, a, 4, RECT{0, 0, 5, 5});
  std::vector<HWND> seen;
  EnumChildWindows(top, [](HWND h, LPARAM p) { reinterpret_cast<std::vector<HWND>*>(p)->push_back(h); return TRUE; },
                   reinterpret_cast<LPARAM>(&seen));
  // A grandchild follows directly after its parent and before the next sibling, and hidden windows
  // are listed too.
  EXPECT_EQ(seen, (std::vector<HWND>{a, grand, hidden, c}));
  EXPECT_EQ(ChildWindowFromPointEx(top, POINT{20, 50}, CWP_ALL), hidden);
  EXPECT_EQ(ChildWindowFromPointEx(top, POINT{20, 50}, CWP_SKIPINVISIBLE), c);
  // The point lies in the client area but on no child, so the parent itself is the answer, not
  // null.
  EXPECT_EQ(ChildWindowFromPointEx(top, POINT{200, 150}, CWP_SKIPINVISIBLE), top);

  POINT p{0, 0};
  ClientToScreen(c, &p);
  // The window's left edge, 3 pixels of frame, then the child's own offset make 113. Downwards the
  // frame and caption take 23, which gives 163.
  EXPECT_EQ(p.x, 100 + 3 + 10);
  EXPECT_EQ(p.y, 100 + 23 + 40);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 10);
  POINT pts[2] = {{0, 0}, {5, 5}};
  // Client a starts at (10, 10) and c at (10, 40), so (0, 0) becomes (0, 30) and (5, 5) becomes
  // (5, 35).
  MapWindowPoints(c, a, pts, 2);
  EXPECT_EQ(pts[0].y, 30);
  EXPECT_EQ(pts[1].x, 5);

  // A frame change recomputes the client area: 2 pixels each side for a
  // client edge, 1 for a border.
  RECT r;
  GetClientRect(c, &r);
  EXPECT_EQ(r.right, 50);
  SetWindowLongW(c, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  GetClientRect(c, &r);
  EXPECT_EQ(r.right, 50);  // not before SWP_FRAMECHANGED
  // The flags make the zero position and size be ignored; the call only has the frame worked out
  // anew, which turns 50 by 20 into 46 by 16.
  SetWindowPos(c, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  GetClientRect(c, &r);
  EXPECT_EQ(r.right, 46);
  EXPECT_EQ(r.bottom, 16);
  SetWindowLongW(c, GWL_EXSTYLE, 0);
  SetWindowLongW(c, GWL_STYLE, GetWindowLongW(c, GWL_STYLE) | WS_BORDER);
  SetWindowPos(c, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  GetClientRect(c, &r);
  EXPECT_EQ(r.right, 48);
  // Moves in the parent's client coordinates while GetWindowRect answers in screen ones, so the
  // left edge is expected at 100 + 3 + 20 = 123.
  MoveWindow(c, 20, 50, 80, 30, TRUE);
  GetWindowRect(c, &r);
  EXPECT_EQ(r.left, 100 + 3 + 20);
  EXPECT_EQ(r.right - r.left, 80);

  // The press of the left button shows in GetKeyState while it is handled.
  struct Spy {
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
      // The high bit of the key state makes the value negative while the key is down.
      if (m == WM_LBUTTONDOWN) g_focus.push_back(GetKeyState(VK_LBUTTON) < 0 ? "down" : "up");
      if (m == WM_LBUTTONUP) g_focus.push_back(GetKeyState(VK_LBUTTON) < 0 ? "down" : "up");
      return CallWindowProcW(g_editProc, h, m, w, l);
    }
  };
  // Reuses g_editProc for the button's procedure. It must be set before the click, since Spy::Proc
  // forwards everything to it.
  g_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(a, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Spy::Proc)));
  g_focus.clear();
  Stand::Ui::Click(a);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(g_focus, (std::vector<std::string>{"down", "up"}));
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
  POINT cur;
  GetCursorPos(&cur);
  // The click also moves the cursor, to the centre of the button in screen coordinates.
  EXPECT_EQ(cur.x, Stand::Ui::CentreOf(a).x);
  Stand::Ui::SetKeyState(VK_SHIFT, true);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  SetCapture(c);
  EXPECT_EQ(GetCapture(), c);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
}

int g_paints = 0;
RECT g_paintRect{};
// BeginPaint fills rcPaint and empties the update region. Without that call the window would stay
// marked and be asked to paint again and again.
LRESULT CALLBACK Painter(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    ++g_paints;
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    g_paintRect = ps.rcPaint;
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

TEST_F(MessagesTest, PaintModel) {
  RegisterTestClass(Painter);
  HWND w = MakeWindow();
  HWND child = MakeWindow(u"Static", WS_CHILD | WS_VISIBLE, w, 1, RECT{0, 0, 20, 20});
  Stand::Ui::PumpUntilIdle();
  // The first pump painted the new window, so the count starts again from here.
  g_paints = 0;
  // Nothing to paint: UpdateWindow sends none.
  EXPECT_TRUE(UpdateWindow(w));
  EXPECT_EQ(g_paints, 0);
  RECT r1{10, 10, 20, 20}, r2{30, 5, 40, 15};
  InvalidateRect(w, &r1, TRUE);
  EXPECT_EQ(g_paints, 0);  // only marked
  InvalidateRect(w, &r2, FALSE);
  // Sends WM_PAINT at once, without the pump. The two marks reach the handler as one enclosing
  // rectangle: {10, 10, 20, 20} and {30, 5, 40, 15} give {10, 5, 40, 20}.
  UpdateWindow(w);
  EXPECT_EQ(g_paints, 1);
  EXPECT_EQ(g_paintRect.left, 10);
  EXPECT_EQ(g_paintRect.top, 5);
  EXPECT_EQ(g_paintRect.right, 40);
  EXPECT_EQ(g_paintRect.bottom, 20);
  // BeginPaint validated it.
  UpdateWindow(w);
  EXPECT_EQ(g_paints, 1);
  // Two invalidations before a pump give one WM_PAINT.
  InvalidateRect(w, nullptr, TRUE);
  InvalidateRect(w, nullptr, TRUE);
  Stand::Ui::Record(true);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(g_paints, 2);
  Stand::Ui::TakeLog();
  // 0x485 repaints the children as well; 0x407 paints the window even
  // with nothing in its update region.
  RedrawWindow(w, nullptr, nullptr, 0x485);
  Stand::Ui::PumpUntilIdle();
  auto log = Stand::Ui::TakeLog();
  // The child is a Static and never runs Painter, so g_paints cannot tell of it; the log has to be
  // searched.
  auto painted = [&](HWND h) {
    for (const auto& d : log)
      if (d.hwnd == h && d.message == WM_PAINT && d.how == How::Paint) return true;
    return false;
  };
  EXPECT_TRUE(painted(w));
  EXPECT_TRUE(painted(child));
  g_paints = 0;
  RedrawWindow(w, nullptr, nullptr, 0x407);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(g_paints, 1);
  // The paint context draws into the window's surface.
  PAINTSTRUCT ps;
  // Marks the window again so that the BeginPaint made here, outside a WM_PAINT, has an area to
  // draw in.
  InvalidateRect(w, nullptr, FALSE);
  HDC dc = BeginPaint(w, &ps);
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(TextOutW(dc, 0, 0, u"x", 1));
  EndPaint(w, &ps);
}

}  // namespace

namespace {

std::vector<std::string> g_keys;
WNDPROC g_keyEditProc = nullptr;
// Writes the message number, its wParam and whether Alt and Shift are down at that moment. The
// state is read during handling because it may have changed once the pump is done.
LRESULT CALLBACK KeySpy(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto down = [](int vk) { return GetKeyState(vk) < 0 ? "+" : "-"; };
  if (m == WM_SYSKEYDOWN || m == WM_SYSCHAR || m == WM_KEYDOWN || m == WM_CHAR)
    g_keys.push_back(std::to_string(m) + ":" + std::to_string(w) + " alt" + down(VK_MENU) + " shift" + down(VK_SHIFT));
  return CallWindowProcW(g_keyEditProc, h, m, w, l);
}

// A window that does not clip its children paints the one rectangle its
// marks add up to: a child between two marked places is painted after it
// too, though neither mark touched it (as a tab's pictures, hidden one
// after the other, leave the buttons between them drawn).
TEST_F(MessagesTest, AChildBetweenTwoMarksOfItsParentIsPaintedAfterIt) {
  RegisterTestClass(Painter);
  HWND w = MakeWindow(u"QvTest", WS_POPUP | WS_VISIBLE);
  HWND left = MakeWindow(u"Button", WS_CHILD | WS_VISIBLE, w, 1, RECT{10, 10, 50, 40});
  HWND between = MakeWindow(u"Button", WS_CHILD | WS_VISIBLE, w, 2, RECT{70, 10, 110, 40});
  HWND right = MakeWindow(u"Button", WS_CHILD | WS_VISIBLE, w, 3, RECT{130, 10, 170, 40});
  HWND below = MakeWindow(u"Button", WS_CHILD | WS_VISIBLE, w, 4, RECT{70, 80, 110, 100});
  Stand::Ui::PumpUntilIdle();
  Stand::Ui::Record(true);
  // Together the marks span {10, 10, 170, 40}. The middle button, at 70 to 110, lies inside it;
  // the one starting at y 80 lies outside and must stay untouched.
  RECT a{10, 10, 50, 40}, b{130, 10, 170, 40};
  InvalidateRect(w, &a, TRUE);
  InvalidateRect(w, &b, TRUE);
  Stand::Ui::PumpUntilIdle();
  std::vector<HWND> painted;
  for (const auto& d : Stand::Ui::TakeLog())
    if (d.message == WM_PAINT && d.how == How::Paint) painted.push_back(d.hwnd);
  ASSERT_FALSE(painted.empty());
  // The parent has to come first, since its painting would otherwise wipe out children already
  // drawn.
  EXPECT_EQ(painted.front(), w);
  for (HWND child : {left, between, right})
    EXPECT_EQ(std::count(painted.begin(), painted.end(), child), 1) << "child " << GetDlgCtrlID(child);
  EXPECT_EQ(std::count(painted.begin(), painted.end(), below), 0);
  Stand::Ui::Record(false);
}

// Alt with a letter comes as WM_SYSKEYDOWN to the focus, as the edit
// boxes' hot keys read it; Shift shows while its key is handled.
// One surface holds a window and its children, so a parent's painting
// covers them even where it clips its children: those under its update are
// painted again after it, the others keep their pixels. A control painted
// again in part keeps the pixels around that part.
TEST_F(MessagesTest, AWindowThatClipsItsChildrenHasThoseUnderItsPaintPaintedAfterIt) {
  RegisterTestClass(Painter);
  HWND w = MakeWindow(u"QvTest", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
  HWND under = MakeWindow(u"Button", WS_CHILD | WS_VISIBLE, w, 1, RECT{10, 10, 70, 40});
  HWND aside = MakeWindow(u"Button", WS_CHILD | WS_VISIBLE, w, 2, RECT{120, 10, 180, 40});
  Stand::Ui::PumpUntilIdle();
  Stand::Ui::Record(true);
  // Reaches x 100, so it covers the first button, at 10 to 70, and stops short of the second,
  // which starts at 120.
  RECT left{0, 0, 100, 100};
  InvalidateRect(w, &left, TRUE);
  Stand::Ui::PumpUntilIdle();
  std::vector<HWND> painted;
  for (const auto& d : Stand::Ui::TakeLog())
    if (d.message == WM_PAINT && d.how == How::Paint) painted.push_back(d.hwnd);
  EXPECT_EQ(painted, (std::vector<HWND>{w, under}));

  // A mark of our own in the button's corner survives a paint of its
  // other end.
  HDC dc = GetDC(under);
  ASSERT_NE(dc, nullptr);
  SetPixel(dc, 2, 2, RGB(255, 0, 0));
  ReleaseDC(under, dc);
  // In the button's own coordinates, where it is 60 by 30. The pixel at (2, 2) lies left of x 40
  // and so outside this part.
  RECT end{40, 0, 60, 30};
  InvalidateRect(under, &end, TRUE);
  Stand::Ui::PumpUntilIdle();
  dc = GetDC(under);
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 0, 0));
  ReleaseDC(under, dc);
  // Painted whole, the button draws its face there again.
  InvalidateRect(under, nullptr, TRUE);
  Stand::Ui::PumpUntilIdle();
  dc = GetDC(under);
  EXPECT_NE(GetPixel(dc, 2, 2), RGB(255, 0, 0));
  ReleaseDC(under, dc);
  Stand::Ui::Record(false);
  DestroyWindow(aside);
  DestroyWindow(w);
}

TEST_F(MessagesTest, KeysGoToTheFocusWithTheirModifiers) {
  HWND top = MakeWindow(u"#32770");
  HWND edit = MakeWindow(u"Edit", WS_CHILD | WS_VISIBLE, top, 1, RECT{0, 0, 80, 20});
  g_keyEditProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeySpy)));
  SetFocus(edit);
  g_keys.clear();
  Stand::Ui::PressKey('D', false, false, true);
  Stand::Ui::PressKey('A', true);
  Stand::Ui::PumpUntilIdle();
  // Alt turns the pair into WM_SYSKEYDOWN (260) and WM_SYSCHAR (262). The key is 68, 'D', but
  // without Shift the character is 100, 'd'. Shift and A give WM_KEYDOWN (256) and WM_CHAR (258),
  // both with 65.
  EXPECT_EQ(g_keys, (std::vector<std::string>{"260:68 alt+ shift-", "262:100 alt+ shift-", "256:65 alt- shift+",
                                              "258:65 alt- shift+"}));
  EXPECT_GE(GetKeyState(VK_MENU), 0);
  WCHAR t[4];
  GetWindowTextW(edit, t, 4);
  // Only the WM_CHAR put text into the edit; the letter typed with Alt left none.
  EXPECT_EQ(std::u16string(t), u"A");
}

}  // namespace

namespace {

int g_cursorAsks = 0;
WNDPROC g_staticProc = nullptr;
// The low word of lParam holds the hit test and the high word the mouse message that caused the
// question: the press first, then the release. TRUE ends the matter, so the default handling
// cannot put another cursor in place.
LRESULT CALLBACK HandCursor(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SETCURSOR) {
    ++g_cursorAsks;
    EXPECT_EQ(LOWORD(l), HTCLIENT);
    EXPECT_EQ(HIWORD(l), static_cast<WORD>(g_cursorAsks == 1 ? WM_LBUTTONDOWN : WM_LBUTTONUP));
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  return CallWindowProcW(g_staticProc, h, m, w, l);
}

// A clickable picture sets the hand cursor when the mouse comes to it.
TEST_F(MessagesTest, MouseInputAsksTheWindowForItsCursor) {
  HWND top = MakeWindow(u"#32770");
  // Without SS_NOTIFY a static lets the mouse through to the window behind it, and the question
  // would not come here.
  HWND pic = MakeWindow(u"Static", WS_CHILD | WS_VISIBLE | SS_NOTIFY, top, 1, RECT{0, 0, 40, 40});
  g_staticProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(pic, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HandCursor)));
  // Starts from no cursor, so the hand found at the end must come from the click.
  SetCursor(nullptr);
  Stand::Ui::Click(pic);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(g_cursorAsks, 2);
  // Loading a system cursor gives the same shared handle each time, which makes comparing handles
  // valid.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
}

}  // namespace

namespace {

// A quit ends the test's pump and stays for the program's GetMessage loop.
TEST_F(MessagesTest, QuitStopsThePumpAndEndsGetMessage) {
  RegisterTestClass();
  HWND w = MakeWindow();
  Stand::Ui::PumpUntilIdle();
  PostMessageW(w, 0x8001, 0, 0);
  PostQuitMessage(3);
  EXPECT_TRUE(Stand::Ui::PumpUntilIdle(10));
  MSG m{};
  // GetMessageW returns zero only for WM_QUIT, and that is what ends a program's loop. An error
  // would be -1, so the check asks for FALSE exactly.
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  // The exit code given to PostQuitMessage travels in wParam.
  EXPECT_EQ(m.wParam, 3u);
}

}  // namespace
