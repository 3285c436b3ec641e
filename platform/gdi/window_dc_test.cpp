// Window contexts over the window system's surfaces: GetDC, BeginPaint's
// context, WM_DRAWITEM's context, and a page dialog of the sample printer
// pictured at two resolutions.
#include <gtest/gtest.h>

#include <string>

#include "raster_test_support.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/surface.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/gdi.h"
#include "win/modules.h"
#include "win/ui.h"
#include "win/winuser.h"

namespace {

// Draws through window device contexts, then reads the pixels of the surface behind the window to
// prove where the drawing landed. The first three tests fill with a pure colour and compare its
// pixel count inside the expected rectangle with the count over the whole surface, so equal
// numbers mean nothing spilled. Two of them paint from window procedures, which run only once
// messages are pumped or an update is forced. The last test saves a dialog from a resource DLL as
// a PNG, reloads it and compares it with a golden picture at each resolution.
class WindowDcTest : public Stand::MachineTest {};

// Surface pixels hold red in bits 16-23 and blue in the low byte, the reverse of COLORREF:
// RGB(255, 0, 0) is 0x000000FF as a COLORREF but reads back as kRed.
constexpr uint32_t kRed = 0x00FF0000, kBlue = 0x000000FF;

// Clamps r to the surface, so a rectangle partly or wholly outside is legal and adds nothing for
// the missing part. The top byte is masked off before comparing, so pixel must have a zero top
// byte to match at all.
int CountIn(const Stand::Surface::Target& t, const RECT& r, uint32_t pixel) {
  int n = 0;
  for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, t.height); ++y)
    for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, t.width); ++x)
      n += (t.pixels[size_t(y) * size_t(t.width) + size_t(x)] & 0x00FFFFFF) == pixel;
  return n;
}

int CountAll(const Stand::Surface::Target& t, uint32_t pixel) { return CountIn(t, RECT{0, 0, t.width, t.height}, pixel); }

LRESULT CALLBACK PaintRedProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Far larger than the 120x80 window on all sides, so only the context's clipping limits what
    // turns red.
    RECT all{-100, -100, 1000, 1000};
    FillRect(dc, &all, red);
    DeleteObject(red);
    EndPaint(h, &ps);
    return 0;
  }
  // Reports the background as erased, so the class brush does not paint it.
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProcW(h, m, w, l);
}

// WM_DRAWITEM goes to the button's parent, so this procedure belongs to the top-level window and
// paints on the child's behalf.
LRESULT CALLBACK DrawItemProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DRAWITEM) {
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dis->hDC, &dis->rcItem, blue);
    DeleteObject(blue);
    return TRUE;
  }
  return DefWindowProcW(h, m, w, l);
}

// The procedure is bound to the class at registration, so each test passes its own class name.
// WS_POPUP without a border leaves the full 120x80 as client area.
HWND TopLevel(const char16_t* cls, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = cls;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&wc);
  return CreateWindowExW(0, cls, u"Raster", WS_POPUP | WS_VISIBLE, 10, 10, 120, 80, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(WindowDcTest, GetDcDrawsAtTheClientOriginClippedToTheClientArea) {
  HWND top = TopLevel(u"RasterPlain", DefWindowProcW);
  ASSERT_NE(top, nullptr);
  HWND child = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 20, 15, 30, 10, top, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  Stand::Ui::PumpUntilIdle();
  HDC dc = GetDC(child);
  ASSERT_NE(dc, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{-50, -50, 500, 500};
  FillRect(dc, &all, red);
  // Overwrites one pixel of the fill, which is why 30 * 10 - 1 = 299 red pixels are expected
  // below.
  SetPixel(dc, 0, 0, RGB(0, 0, 255));
  Stand::Surface::Target t;
  ASSERT_TRUE(Stand::Surface::Locate(child, &t));
  const RECT c = t.clientRect;
  EXPECT_EQ(c.right - c.left, 30);
  EXPECT_EQ(CountAll(t, kRed), 30 * 10 - 1) << "nothing outside the client area";
  EXPECT_EQ(CountIn(t, c, kRed), 30 * 10 - 1);
  EXPECT_EQ(t.pixels[size_t(c.top) * size_t(t.width) + size_t(c.left)] & 0x00FFFFFF, kBlue) << "(0, 0) is the client origin";
  EXPECT_EQ(ReleaseDC(child, dc), 1);
  // A memory context made from it, and a bitmap compatible with it.
  HDC top_dc = GetDC(top);
  HBITMAP b = CreateCompatibleBitmap(top_dc, 5, 5);
  BITMAP bm{};
  GetObjectW(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  DeleteObject(b);
  ReleaseDC(top, top_dc);
  DeleteObject(red);
  DestroyWindow(top);
}

TEST_F(WindowDcTest, BeginPaintsContextIsClippedToTheUpdateRectangle) {
  HWND top = TopLevel(u"RasterPaint", PaintRedProc);
  ASSERT_NE(top, nullptr);
  // Lets the first full paint happen now; a pending one would merge with the small update
  // rectangle requested later.
  Stand::Ui::PumpUntilIdle();
  Stand::Surface::Target t;
  ASSERT_TRUE(Stand::Surface::Locate(top, &t));
  // Cover the first paint, then ask for one small rectangle.
  HDC dc = GetDC(top);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT all{0, 0, 1000, 1000};
  FillRect(dc, &all, white);
  ReleaseDC(top, dc);
  RECT part{10, 20, 25, 28};
  InvalidateRect(top, &part, FALSE);
  // Sends WM_PAINT straight to the procedure, without a message loop.
  UpdateWindow(top);
  ASSERT_TRUE(Stand::Surface::Locate(top, &t));
  RECT inSurface = part;
  // The update rectangle is in client coordinates and the pixels are in surface coordinates; the
  // shift keeps its size, 15 by 8, so 120 pixels.
  OffsetRect(&inSurface, t.clientRect.left, t.clientRect.top);
  EXPECT_EQ(CountIn(t, inSurface, kRed), 15 * 8);
  EXPECT_EQ(CountAll(t, kRed), 15 * 8) << "only the update rectangle";
  DeleteObject(white);
  DestroyWindow(top);
}

TEST_F(WindowDcTest, WmDrawItemsContextDrawsInsideTheItem) {
  HWND top = TopLevel(u"RasterOwner", DrawItemProc);
  ASSERT_NE(top, nullptr);
  HWND button = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 30, 20, 40, 16, top,
                                reinterpret_cast<HMENU>(uintptr_t(7)), nullptr, nullptr);
  ASSERT_NE(button, nullptr);
  InvalidateRect(button, nullptr, TRUE);
  Stand::Ui::PumpUntilIdle();
  Stand::Surface::Target t;
  ASSERT_TRUE(Stand::Surface::Locate(button, &t));
  EXPECT_EQ(CountIn(t, t.clientRect, kBlue), 40 * 16);
  EXPECT_EQ(CountAll(t, kBlue), 40 * 16) << "nothing outside the item";
  DestroyWindow(top);
}

// ---- the sample's page dialog ----

INT_PTR CALLBACK Page3001(HWND h, UINT m, WPARAM, LPARAM) {
  if (m != WM_INITDIALOG) return FALSE;
  SendDlgItemMessageW(h, 102, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
  SendDlgItemMessageW(h, 102, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A5"));
  // Selects by index, so the strings must already have been added.
  SendDlgItemMessageW(h, 102, CB_SETCURSEL, 0, 0);
  SendDlgItemMessageW(h, 104, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Auto"));
  SendDlgItemMessageW(h, 104, CB_SETCURSEL, 0, 0);
  CheckDlgButton(h, 110, BST_CHECKED);
  return TRUE;
}

// Copies the sample DLL to where the machine's C: drive finds it, then maps it as data only: its
// resources can be read but none of its code runs.
HMODULE PageResources() {
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/QVSRES.DLL"),
                   Stand::ReadFile(std::string(QV_SAMPLE_PRINTER_DIR) + "/QVSRES.DLL"));
  return LoadLibraryExW(u"C:\\Drv\\QVSRES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

TEST_F(WindowDcTest, ThePageDialog3001AtTwoResolutions) {
  for (int dpi : {96, 144}) {
    // Both settings come before any window is created, since the dialog is laid out and drawn at
    // the resolution in force.
    Stand::Ui::SetDpi(UINT(dpi));
    Stand::Gdi::SetScreenDpi(dpi);
    HMODULE res = PageResources();
    ASSERT_NE(res, nullptr);
    HWND host = CreateWindowExW(0, u"#32770", u"Host", WS_POPUP | WS_VISIBLE, 0, 0, 800, 700, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    HWND page = CreateDialogParamW(res, MAKEINTRESOURCEW(3001), host, Page3001, 0);
    ASSERT_NE(page, nullptr) << GetLastError();
    ShowWindow(page, SW_SHOW);
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(IsDlgButtonChecked(page, 110), UINT(BST_CHECKED));
    HDC dc = GetDC(page);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), dpi);
    ReleaseDC(page, dc);
    const std::string name = "p2_dialog_3001_" + std::to_string(dpi) + ".png";
    ASSERT_TRUE(Stand::Gdi::SavePng(page, RasterTest::BuildPath(name)));
    Stand::Gdi::Picture p;
    ASSERT_TRUE(Stand::Gdi::LoadPng(RasterTest::BuildPath(name), &p));
    RECT r;
    GetWindowRect(page, &r);
    // The picture spans the whole window, frame included, not just the client area.
    EXPECT_EQ(p.width, r.right - r.left);
    // Golden comparison through a context over the saved picture.
    std::vector<uint32_t> copy(p.pixels);
    // The surface borrows the memory of copy, which must outlive view; the last field is the row
    // length in bytes, four per pixel.
    Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(copy.data()), p.width, p.height, 4 * p.width};
    HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, p.width, p.height});
    RasterTest::ExpectGolden(view, name);
    DeleteDC(view);
    DestroyWindow(page);
    DestroyWindow(host);
    FreeLibrary(res);
  }
}

}  // namespace
