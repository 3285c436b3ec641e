/*
 * Drives the window calls of the Win32 API on a simulated machine and checks their return values,
 * last-error codes and drawn pixels. Each test builds a small tree of windows, changes it, then
 * reads it back through other calls, so creation, lookup, resizing and destruction are checked
 * against one another. The tests lean on state outside themselves: the active window, the desktop,
 * the last error and the log of destroyed windows. Hence they clear the error before many failing
 * calls and count windows relative to a starting value.
 */
#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/surface.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/gdi.h"
#include "win/modules.h"
#include "win/ui.h"

namespace {

using WindowTest = Stand::MachineTest;

// The tests compare these two by address. Their different return values keep a linker that merges
// identical functions from giving both one address, which would blur the subclassing checks.
LRESULT CALLBACK ProcA(HWND, UINT, WPARAM, LPARAM) { return 1; }
LRESULT CALLBACK ProcB(HWND, UINT, WPARAM, LPARAM) { return 2; }

// For a child window the menu argument carries the control id, which GetDlgItem later searches
// for. The id is widened to pointer size before the cast. The fixed offset (10, 20) and size 50 by
// 14 feed the rectangle sums in the tree test.
HWND Child(HWND parent, int id, const char16_t* cls = u"Button", DWORD style = WS_CHILD | WS_VISIBLE) {
  return CreateWindowExW(0, cls, u"child", style, 10, 20, 50, 14, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

TEST_F(WindowTest, TreeParentsAncestorsAndDialogItems) {
  HINSTANCE inst = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000));
  // WS_POPUP without WS_CHILD makes the parent argument an owner, so the screen position is
  // absolute and GA_PARENT gives the desktop instead.
  HWND top = CreateWindowExW(0, u"#32770", u"Sheet", WS_POPUP | WS_CAPTION, 100, 50, 400, 300, GetActiveWindow(),
                             nullptr, inst, nullptr);
  ASSERT_NE(top, nullptr);
  HWND page = Child(top, 0, u"#32770");
  HWND ok = Child(page, 1);
  // Reuses id 1 on purpose, to see which of two siblings a lookup returns.
  HWND ok2 = Child(page, 1, u"Edit");
  HWND cancel = Child(page, 2);

  EXPECT_EQ(GetParent(ok), page);
  EXPECT_EQ(GetParent(page), top);
  EXPECT_EQ(GetParent(top), GetActiveWindow());  // a popup's owner
  EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetAncestor(ok, GA_PARENT), page);
  EXPECT_EQ(GetAncestor(ok, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(top, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(GetDesktopWindow(), GA_PARENT), nullptr);

  EXPECT_EQ(GetDlgItem(page, 1), ok);  // the first one made wins
  EXPECT_NE(ok2, ok);
  EXPECT_EQ(GetDlgItem(page, 2), cancel);
  EXPECT_EQ(GetDlgCtrlID(cancel), 2);
  // Cleared first so that the code checked below can only come from the failed lookup.
  SetLastError(0);
  EXPECT_EQ(GetDlgItem(page, 3), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_EQ(GetDlgItem(top, 1), nullptr);  // grandchildren are not items

  WCHAR name[8];
  EXPECT_EQ(GetClassNameW(ok2, name, 8), 4);
  EXPECT_EQ(std::u16string(name), u"Edit");
  // A buffer of 4 holds 3 characters and the terminator, and the returned count leaves the
  // terminator out.
  EXPECT_EQ(GetClassNameW(page, name, 4), 3);  // cut to the buffer
  EXPECT_EQ(std::u16string(name), u"#32");

  RECT r{};
  ASSERT_TRUE(GetWindowRect(ok, &r));
  // The top window's client area starts inside its 3-pixel frame and under
  // its caption (23 pixels with the frame's top).
  EXPECT_EQ(r.left, 100 + 3 + 10 + 10);
  // The page has no border or caption, so it adds only its own offset: 50 + 23 + 20 + 20 gives a
  // top of 113, and the height of 14 brings the bottom to 127.
  EXPECT_EQ(r.bottom, 50 + 23 + 20 + 20 + 14);

  // Destroying the page takes its children; the top and its owner stay.
  EXPECT_TRUE(DestroyWindow(page));
  EXPECT_FALSE(IsWindow(page));
  EXPECT_FALSE(IsWindow(ok));
  EXPECT_FALSE(IsWindow(cancel));
  EXPECT_TRUE(IsWindow(top));
  SetLastError(0);
  // The variable still holds the old handle value, which must now be refused rather than give the
  // former parent.
  EXPECT_EQ(GetParent(ok), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(DestroyWindow(ok));
  // Owned windows go with their owner.
  EXPECT_TRUE(DestroyWindow(GetActiveWindow()));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_FALSE(DestroyWindow(GetDesktopWindow()));
}

TEST_F(WindowTest, CreationFailures) {
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
  HWND bogus = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
  EXPECT_EQ(CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 1, 1, bogus, nullptr, nullptr, nullptr), nullptr);
  // Needs no clearing beforehand: the code left by the previous failure is a different one.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(CreateWindowExW(0, nullptr, u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, TextAndLongs) {
  HWND w = CreateWindowExW(0x8, u"Edit", u"Printing Preferences", WS_OVERLAPPED, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  WCHAR buf[261];
  EXPECT_EQ(GetWindowTextLengthW(w), 20);
  // Room for 9 means 8 characters and a terminator, so the 20-character title is cut after its
  // first word.
  EXPECT_EQ(GetWindowTextW(w, buf, 9), 8);
  EXPECT_EQ(std::u16string(buf), u"Printing");
  std::u16string longText(300, u'x');
  ASSERT_TRUE(SetWindowTextW(w, longText.c_str()));
  EXPECT_EQ(GetWindowTextW(w, buf, 261), 260);
  // The length call reports the whole stored text, not the 260 characters that fitted the buffer.
  EXPECT_EQ(GetWindowTextLengthW(w), 300);
  ASSERT_TRUE(SetWindowTextW(w, nullptr));
  EXPECT_EQ(GetWindowTextW(w, buf, 261), 0);

  EXPECT_EQ(GetWindowLongW(w, GWL_EXSTYLE), 0x8);
  EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 0x1234), 0);
  // Each set returns the value it replaces. The negative number shows that the sign survives the
  // round trip.
  EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, -7), 0x1234);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), -7);
  WNDCLASSW edit{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"Edit", &edit));
  // A new window starts with its class's procedure, so the first replacement must return the one
  // registered for the class.
  EXPECT_EQ(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProcA)),
            reinterpret_cast<LONG_PTR>(edit.lpfnWndProc));
  // Subclassing hands back the procedure it replaces.
  auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProcB)));
  ASSERT_EQ(old, &ProcA);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC)), &ProcB);
  SetLastError(0);
  // Indexes from zero up address extra window bytes, and none are expected here. Zero is also a
  // legal stored value, so only the last error tells failure apart.
  EXPECT_EQ(GetWindowLongPtrW(w, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  // A 64-bit procedure address doesn't fit the 32-bit result of the plain call, so that index must
  // be refused there; in 32-bit builds the two calls are equivalent.
  if (sizeof(void*) == 8) {
    SetLastError(0);
    EXPECT_EQ(GetWindowLongW(w, GWLP_WNDPROC), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  }
}

TEST_F(WindowTest, VisibleAndEnabled) {
  HWND top = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND c = Child(top, 5);
  EXPECT_FALSE(IsWindowVisible(c));  // its parent is hidden
  // ShowWindow returns whether the window was visible before, not whether it succeeded, so showing
  // a hidden window gives FALSE.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(c));
  EXPECT_TRUE(ShowWindow(c, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(c));
  EXPECT_EQ(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE, 0);

  EXPECT_TRUE(IsWindowEnabled(c));
  // The result says whether the window was disabled before the call: FALSE on the first change,
  // TRUE when it is enabled again.
  EXPECT_FALSE(EnableWindow(c, FALSE));
  EXPECT_FALSE(IsWindowEnabled(c));
  EXPECT_TRUE(EnableWindow(c, TRUE));
  EXPECT_TRUE(IsWindowEnabled(c));
}

TEST_F(WindowTest, ResetForgetsWindows) {
  HWND w = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HWND active = GetActiveWindow();
  ASSERT_TRUE(IsWindow(w));
  Stand::ResetAll();
  EXPECT_FALSE(IsWindow(w));
  // The reset must bring back an active window under the same handle value, so handles fetched
  // before it still compare equal.
  EXPECT_EQ(GetActiveWindow(), active);
  EXPECT_TRUE(IsWindow(GetDesktopWindow()));
}

TEST_F(WindowTest, User32Exports) {
  HMODULE user32 = LoadLibraryW(u"user32.dll");
  ASSERT_NE(user32, nullptr);
  EXPECT_EQ(GetProcAddress(user32, "GetParent"), Stand::ExportOf(&GetParent));
  for (const char* name : {"LoadStringW", "LoadStringA", "MessageBoxW", "MessageBoxA", "GetWindowTextW"})
    EXPECT_NE(GetProcAddress(user32, name), nullptr) << name;
  FreeLibrary(user32);
}

}  // namespace

namespace {

// The counts and the record of destroyed windows that leak tests read.
TEST_F(WindowTest, LiveWindowsAndTheRecordOfDestroyedOnes) {
  // The machine already has windows of its own, so the counts are taken relative to this.
  const int before = Stand::Ui::LiveWindows();
  HWND top = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND plain = Child(top, 1);
  HWND subclassed = Child(top, 2);
  EXPECT_EQ(Stand::Ui::LiveWindows(), before + 3);
  // Read from the sibling that is not subclassed, while it still exists, to give the class
  // procedure expected in the record below.
  const LONG_PTR buttonProc = GetWindowLongPtrW(plain, GWLP_WNDPROC);
  SetWindowLongPtrW(subclassed, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProcA));
  SetPropW(subclassed, u"Kept", reinterpret_cast<HANDLE>(static_cast<intptr_t>(7)));
  DestroyWindow(plain);  // not recorded yet
  Stand::Ui::RecordDestroyed(true);
  DestroyWindow(top);
  EXPECT_EQ(Stand::Ui::LiveWindows(), before);
  const std::vector<Stand::Ui::DestroyedWindow> gone = Stand::Ui::TakeDestroyed();
  ASSERT_EQ(gone.size(), 2u);
  // The parent is recorded before the child destroyed along with it.
  EXPECT_EQ(gone[0].hwnd, top);
  EXPECT_EQ(gone[1].hwnd, subclassed);
  EXPECT_EQ(gone[1].proc, reinterpret_cast<LONG_PTR>(&ProcA));
  EXPECT_EQ(gone[1].classProc, buttonProc);
  EXPECT_EQ(gone[1].properties, std::vector<std::u16string>{u"KEPT"});  // kept upper-case
  // Taking the record also empties it.
  EXPECT_TRUE(Stand::Ui::TakeDestroyed().empty());
}

// A top-level window's surface is made when something draws: it has the
// window's size (at most 4096 pixels a side) then, a drawing stays while the
// size does, and a window sized anew starts from the window colour.
TEST_F(WindowTest, SurfacesFollowTheSizeWhenDrawn) {
  HWND w = CreateWindowExW(0, u"#32770", u"s", WS_POPUP | WS_VISIBLE, 0, 0, 120, 80, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  const uint32_t background = Stand::Surface::PixelOf(Stand::Surface::SysColor(COLOR_WINDOW));
  Stand::Ui::Picture p = Stand::Ui::Snapshot(w);
  EXPECT_EQ(p.width, 120);
  EXPECT_EQ(p.height, 80);
  EXPECT_EQ(p.At(5, 5), background);
  HDC dc = GetDC(w);
  RECT box{0, 0, 20, 20};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &box, red);
  ReleaseDC(w, dc);
  // RGB() keeps red in the low byte, while a surface pixel has it in the high one: 0x0000FF
  // becomes 0xFF0000.
  EXPECT_EQ(Stand::Ui::Snapshot(w).At(5, 5), 0xFF0000u);
  SetWindowPos(w, nullptr, 10, 10, 120, 80, SWP_NOZORDER);  // moved, not sized
  EXPECT_EQ(Stand::Ui::Snapshot(w).At(5, 5), 0xFF0000u);
  // Shrinks and grows back with no drawing in between. The final size equals the old one, so
  // merely comparing sizes at the next snapshot would keep the red square; the intermediate change
  // has to count.
  SetWindowPos(w, nullptr, 0, 0, 60, 40, SWP_NOZORDER | SWP_NOMOVE);
  SetWindowPos(w, nullptr, 0, 0, 120, 80, SWP_NOZORDER | SWP_NOMOVE);
  p = Stand::Ui::Snapshot(w);
  EXPECT_EQ(p.width, 120);
  EXPECT_EQ(p.At(5, 5), background);
  // Both sides exceed the limit, so each is capped separately and the proportions are not kept.
  SetWindowPos(w, nullptr, 0, 0, 30000, 5000, SWP_NOZORDER | SWP_NOMOVE);
  p = Stand::Ui::Snapshot(w);
  EXPECT_EQ(p.width, 4096);
  EXPECT_EQ(p.height, 4096);
  DeleteObject(red);
  DestroyWindow(w);
}

}  // namespace
