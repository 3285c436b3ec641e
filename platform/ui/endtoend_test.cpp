// The sample's page template 3003, loaded from the installed printer's
// resource library and run modally with a dialog procedure that posts as
// the kill-focus protocol of the sheets does.
#include <string>
#include <vector>

#include "stand/spooler.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/modules.h"
#include "win/spool.h"
#include "win/ui.h"

namespace {

using EndToEndTest = Stand::MachineTest;
using Stand::Ui::Delivered;
using Stand::Ui::How;

// Raised by PageProc for each 0x8001 it handles. The first step compares it with the number still
// queued, so the test sets it back to 0 before running the dialog.
int g_received8001 = 0;

INT_PTR CALLBACK PageProc(HWND h, UINT m, WPARAM w, LPARAM) {
  switch (m) {
    case WM_INITDIALOG: return TRUE;
    case 0x8001: ++g_received8001; return TRUE;
    case WM_COMMAND:
      // Posted rather than sent, so the message waits in the queue until something pumps it.
      if (LOWORD(w) == 303 && HIWORD(w) == EN_CHANGE) PostMessageW(h, 0x8001, 0, 0);
      if (LOWORD(w) == 303 && HIWORD(w) == EN_KILLFOCUS) {
        HWND button = GetDlgItem(h, 302);
        // Posts to 302 only when the focus went there while the left button is held, that is, when
        // a press on 302 took the focus from 303.
        if (GetFocus() == button && GetKeyState(VK_LBUTTON) < 0) PostMessageW(button, 0x8003, 0, 0x1303);
      }
      if (LOWORD(w) == IDOK) EndDialog(h, 1);
      return TRUE;
    default: return FALSE;
  }
}

TEST_F(EndToEndTest, PageTemplate3003RunsModally) {
  Stand::PrinterInstall p;
  p.name = u"QV Sample";
  p.driverFolder = QV_SAMPLE_PRINTER_DIR;
  ASSERT_EQ(Stand::InstallPrinter(p), 0u);
  WCHAR dir[260] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
  // The version-3 folder below the driver directory holds the installed files.
  std::u16string path = std::u16string(dir) + u"\\3\\QVSRES.DLL";
  // Loaded as data only: the test needs the dialog template, and no code of the module runs.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);

  using namespace Stand::Ui;
  g_received8001 = 0;
  std::vector<Delivered> pressLog;
  int darkInEdit = 0;
  RECT buttonClient{};
  ScriptSteps({
      CallStep([&](HWND dlg) {
        // Take only the input: the click into 303 and the two characters.
        TypeInto(GetDlgItem(dlg, 303), u"12");
        MSG m;
        // The two ranges cover mouse and key messages only. 0x8001 lies outside both, so it stays
        // queued and can be counted below.
        while (PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE) ||
               PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_CHAR, PM_REMOVE))
          DispatchMessageW(&m);
        WCHAR text[8];
        GetDlgItemTextW(dlg, 303, text, 8);
        EXPECT_EQ(std::u16string(text), u"12");
        int waiting = 0;
        for (const QueuedMessage& q : Queue()) waiting += q.message == 0x8001 && q.hwnd == dlg;
        // One EN_CHANGE for each typed character, so "12" leaves two posts waiting and none
        // handled.
        EXPECT_EQ(waiting, 2);
        EXPECT_EQ(g_received8001, 0);
        PumpUntilIdle();
        EXPECT_EQ(g_received8001, 2);
      }),
      CallStep([&](HWND dlg) {
        HWND button = GetDlgItem(dlg, 302);
        RECT r;
        GetWindowRect(button, &r);
        Record(true);
        MouseDown(CentreOf(button));
        // Released 30 pixels beyond the bottom right corner of 302, so that the press does not end
        // as a click.
        MouseUp(POINT{r.right + 30, r.bottom + 30});
        PumpUntilIdle();
        pressLog = TakeLog();
        Record(false);
        darkInEdit = CountDark(GetDlgItem(dlg, 303));
        // Saved now because the button no longer exists when the log is checked after the dialog
        // has closed.
        GetClientRect(button, &buttonClient);
      }),
      ClickStep(303),
      KeyStep(VK_RETURN),
  });
  // Return produces IDOK, for which PageProc ends the dialog with 1.
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(3003), nullptr, PageProc, 0), 1);
  EXPECT_EQ(StepsLeft(), 0u);
  EXPECT_GT(darkInEdit, 10);

  // In order: 303's EN_KILLFOCUS at the dialog, 0x8003 at 302, 302's
  // WM_LBUTTONUP (outside its client area), and no BN_CLICKED.
  std::vector<std::string> seen;
  for (const Delivered& d : pressLog) {
    if (d.message == WM_COMMAND && LOWORD(d.wParam) == 303 && HIWORD(d.wParam) == EN_KILLFOCUS) seen.push_back("EN_KILLFOCUS");
    if (d.message == 0x8003) {
      seen.push_back("0x8003");
      EXPECT_EQ(d.how, How::Posted);
      EXPECT_EQ(static_cast<LONG>(d.lParam), 0x1303);
    }
    if (d.message == WM_LBUTTONUP) {
      seen.push_back("WM_LBUTTONUP");
      // Mouse coordinates are signed 16-bit values; the casts keep a negative one negative.
      POINT at{static_cast<short>(LOWORD(d.lParam)), static_cast<short>(HIWORD(d.lParam))};
      // An empty rectangle contains no point and would let the next check pass for nothing.
      EXPECT_GT(buttonClient.right, 0);
      EXPECT_FALSE(PtInRect(&buttonClient, at));
    }
    if (d.message == WM_COMMAND && LOWORD(d.wParam) == 302) seen.push_back("BN_CLICKED");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"EN_KILLFOCUS", "0x8003", "WM_LBUTTONUP"}));
  FreeLibrary(module);
}

}  // namespace
