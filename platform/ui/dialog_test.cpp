// The dialog manager over the sample's templates: creation, WM_INITDIALOG,
// the DWLP slots, the scripted modal loop and keyboard navigation.
#include <cstring>
#include <string>
#include <vector>

#include "../gdi/gdi_fonts.h"
#include "sample_resources.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/script.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/gdi.h"
#include "win/modules.h"
#include "win/ui.h"

namespace {

// The tests share g_init and g_commands, which nothing resets between them. Each test that reads
// one of these clears it first, just before the calls it wants to observe.
class DialogTest : public SampleResourcesTest {};

struct ItemOf {
  DWORD style;
  int x, y, cx, cy;
  int id;
  std::u16string cls;
};

// The template's controls, read from the resource independently of the
// dialog manager.
std::vector<ItemOf> TemplateItems(HMODULE m, int id, Stand::QV_DIALOG_TEMPLATE* head) {
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(id), RT_DIALOG);
  const BYTE* d = static_cast<const BYTE*>(LockResource(LoadResource(m, r)));
  std::vector<ItemOf> out;
  if (!d) return out;
  std::memcpy(head, d, sizeof *head);
  size_t pos = sizeof *head;
  // A string here is a WORD count followed by that many 16-bit units without a terminator, so a
  // count of 5 moves pos by 2 + 10 = 12 bytes. The count is copied out with memcpy because pos
  // need not suit a direct read.
  auto skip = [&] {
    WORD n;
    std::memcpy(&n, d + pos, 2);
    pos += 2 + n * 2u;
  };
  skip();
  skip();
  for (int i = 0; i < head->itemCount; ++i) {
    // Items start on a 4-byte boundary counted from the start of the resource: an offset of 46
    // becomes 48, and 48 stays. Without this, every field after a string of odd length would be
    // read from the wrong place.
    pos = (pos + 3) & ~size_t(3);
    Stand::QV_DIALOG_ITEM it;
    std::memcpy(&it, d + pos, sizeof it);
    pos += sizeof it;
    WORD n;
    std::memcpy(&n, d + pos, 2);
    std::u16string cls(n, u'\0');
    std::memcpy(cls.data(), d + pos + 2, n * 2u);
    pos += 2 + n * 2u;
    skip();
    out.push_back(ItemOf{it.style, it.x, it.y, it.cx, it.cy, static_cast<int>(it.id), cls});
  }
  return out;
}

// InitProc reads answer and writes the rest. WM_INITDIALOG arrives inside CreateDialogParamW, so
// answer has to be set before that call, and the recorded values can be read as soon as it
// returns.
struct Init {
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  INT_PTR answer = TRUE;
  int count = 0;
};
Init g_init;

INT_PTR CALLBACK InitProc(HWND, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) {
    g_init.wParam = w;
    g_init.lParam = l;
    ++g_init.count;
    return g_init.answer;
  }
  return FALSE;
}

// Class names match without regard to case, and GetClassNameW gives the registered spelling, so
// the name is raised to capitals before it is compared with the template's. Only a to z change.
std::u16string Upper(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

TEST_F(DialogTest, TemplatesMakeTheirControlsInOrderWithTheirFont) {
  // The host serves as parent for all three templates, because 3003 is a child and cannot be made
  // without one.
  HWND host = CreateWindowExW(0, u"#32770", u"Host", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                              nullptr);
  for (int id : {3001, 3003, 3900}) {
    SCOPED_TRACE("template " + std::to_string(id));
    Stand::QV_DIALOG_TEMPLATE head{};
    std::vector<ItemOf> items = TemplateItems(module_, id, &head);
    ASSERT_FALSE(items.empty());
    g_init = Init{};
    HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(id), host, InitProc, 0x5150);
    ASSERT_NE(dlg, nullptr);
    WCHAR cls[16];
    GetClassNameW(dlg, cls, 16);
    EXPECT_EQ(std::u16string(cls), u"#32770");
    EXPECT_EQ(g_init.count, 1);
    EXPECT_EQ(g_init.lParam, 0x5150);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    ASSERT_TRUE(Stand::GdiFonts::Get(font, &lf));
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Shell Dlg");
    // 8 * 96 / 72 is 10.67, rounded to 11. The minus sign asks for character height rather than
    // cell height.
    EXPECT_EQ(lf.lfHeight, -11);  // 8 points at 96 dpi
    std::vector<HWND> children;
    // GW_CHILD and GW_HWNDNEXT go from the top of the z-order down, and this must be the
    // template's order, since the loop below pairs children[i] with items[i].
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    ASSERT_EQ(children.size(), items.size());
    HWND firstStop = nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE("control " + std::to_string(items[i].id));
      HWND c = children[i];
      EXPECT_EQ(GetDlgCtrlID(c), items[i].id);
      // An empty list box hides the vertical bar it was made with.
      DWORD style = items[i].style;
      if (items[i].cls == u"LISTBOX" && !(style & LBS_DISABLENOSCROLL)) style &= ~static_cast<DWORD>(WS_VSCROLL);
      // The whole style word is compared, so a control that gains or loses any bit other than the
      // list box's bar fails here.
      EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE)), style);
      GetClassNameW(c, cls, 16);
      EXPECT_EQ(Upper(cls), items[i].cls);
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)), font);
      // Position and size are each mapped from dialog units.
      RECT want{items[i].x, items[i].y, items[i].cx, items[i].cy};
      ASSERT_TRUE(MapDialogRect(dlg, &want));
      RECT got;
      GetWindowRect(c, &got);
      // A RECT is laid out as two POINTs, so a count of 2 turns both corners from screen into
      // dialog client coordinates.
      MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&got), 2);
      EXPECT_EQ(got.left, want.left);
      EXPECT_EQ(got.top, want.top);
      EXPECT_EQ(got.right - got.left, want.right);
      // A combo box's template height also covers its drop-down list, so the height of the closed
      // window is not comparable.
      if (items[i].cls != u"COMBOBOX") {
        EXPECT_EQ(got.bottom - got.top, want.bottom);
      }
      if (!firstStop && (items[i].style & WS_TABSTOP)) firstStop = c;
    }
    EXPECT_EQ(reinterpret_cast<HWND>(g_init.wParam), firstStop);
    EXPECT_EQ(GetFocus(), firstStop);  // the answer TRUE put the focus there
    DestroyWindow(dlg);
  }
  // Dialog units: the average width of the 52 Latin letters and the height.
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(3900), host, InitProc, 0);
  // Four horizontal and eight vertical units make exactly one base unit each, so right and bottom
  // come back as the font's average width and height in pixels. The ranges leave room for
  // differences between fonts.
  RECT four{0, 0, 4, 8};
  MapDialogRect(dlg, &four);
  EXPECT_GE(four.right, 5);
  EXPECT_LE(four.right, 8);
  EXPECT_GE(four.bottom, 12);
  EXPECT_LE(four.bottom, 15);
}

TEST_F(DialogTest, InitDialogAnswerZeroLeavesTheFocus) {
  g_init = Init{};
  g_init.answer = FALSE;
  // Focus is cleared first, so that a null focus afterwards shows that creation set none, rather
  // than that an earlier window kept it.
  SetFocus(nullptr);
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(3900), nullptr, InitProc, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(CreateDialogParamW(module_, MAKEINTRESOURCEW(3999), nullptr, InitProc, 0), nullptr);
  // A page template is a child: without a parent it cannot be made.
  EXPECT_EQ(CreateDialogParamW(module_, MAKEINTRESOURCEW(3003), nullptr, InitProc, 0), nullptr);
}

HBRUSH g_brush = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(0x00B5'0005));
// A dialog procedure's return value normally says only whether it handled the message, and the
// result travels in DWLP_MSGRESULT. The WM_CTLCOLOR messages are an exception: their return value
// is itself the result. WM_HELP fills the slot but returns FALSE, to show that the slot is then
// ignored.
INT_PTR CALLBACK ResultProc(HWND h, UINT m, WPARAM, LPARAM) {
  switch (m) {
    case WM_NOTIFY: SetWindowLongPtrW(h, DWLP_MSGRESULT, 42); return TRUE;
    case WM_COMMAND: SetWindowLongPtrW(h, DWLP_MSGRESULT, 43); return TRUE;
    case WM_CTLCOLORSTATIC: return reinterpret_cast<INT_PTR>(g_brush);
    case WM_HELP: SetWindowLongPtrW(h, DWLP_MSGRESULT, 44); return FALSE;
    default: return FALSE;
  }
}

TEST_F(DialogTest, ResultsComeFromTheMsgResultSlotOrTheAnswer) {
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(3900), nullptr, ResultProc, 0);
  ASSERT_NE(dlg, nullptr);
  NMHDR nm{dlg, 1, 0};
  EXPECT_EQ(SendMessageW(dlg, WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&nm)), 42);
  EXPECT_EQ(SendMessageW(dlg, WM_COMMAND, 1, 0), 43);
  EXPECT_EQ(SendMessageW(dlg, WM_CTLCOLORSTATIC, 0, 0), reinterpret_cast<LRESULT>(g_brush));
  EXPECT_EQ(SendMessageW(dlg, WM_HELP, 0, 0), 0);  // FALSE: the default answer
  EXPECT_EQ(GetWindowLongPtrW(dlg, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&ResultProc));
  SetWindowLongPtrW(dlg, DWLP_USER, 0x77);
  EXPECT_EQ(GetWindowLongPtrW(dlg, DWLP_USER), 0x77);
}

std::vector<int> g_commands;
// Records each command as one number: IDOK with code 0 gives 100, and a code of 768 folds to 68.
// The -2 for WM_DESTROY cannot clash with these. OK and Cancel end the dialog with 7 and 8, so the
// caller can tell which one closed it.
INT_PTR CALLBACK ModalProc(HWND h, UINT m, WPARAM w, LPARAM) {
  if (m == WM_INITDIALOG) return TRUE;
  if (m == WM_COMMAND) {
    g_commands.push_back(LOWORD(w) * 100 + HIWORD(w) % 100);
    if (LOWORD(w) == IDOK) EndDialog(h, 7);
    if (LOWORD(w) == IDCANCEL) EndDialog(h, 8);
  }
  if (m == WM_DESTROY) g_commands.push_back(-2);
  return FALSE;
}

TEST_F(DialogTest, ScriptedModalLoopRunsTheStepsAndAnswersEndDialog) {
  using namespace Stand::Ui;
  HWND dlgSeen = nullptr;
  // The steps are queued before the dialog opens because DialogBoxParamW returns only once it has
  // ended. The lambda runs during that call, so its references to locals stay valid.
  ScriptSteps({ClickStep(3902), PickStep(3909, 1), TypeStep(3906, u"ab"), CallStep([&](HWND d) {
                 dlgSeen = d;
                 EXPECT_TRUE(IsDlgButtonChecked(d, 3902));
                 EXPECT_EQ(SendDlgItemMessageW(d, 3909, CB_GETCURSEL, 0, 0), 1);
                 WCHAR t[16];
                 GetDlgItemTextW(d, 3906, t, 16);
                 EXPECT_EQ(std::u16string(t), u"ab");
               }),
               KeyStep(VK_RETURN)});
  struct Filler {
    // Fills the combo box during WM_INITDIALOG, so index 1 exists by the time the pick step runs,
    // then hands every message on to ModalProc.
    static INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
      if (m == WM_INITDIALOG) {
        for (const char16_t* s : {u"Letter", u"A4", u"Legal"}) SendDlgItemMessageW(h, 3909, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      }
      return ModalProc(h, m, w, l);
    }
  };
  g_commands.clear();
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(3900), GetActiveWindow(), Filler::Proc, 0), 7);
  EXPECT_FALSE(IsWindow(dlgSeen));
  EXPECT_EQ(StepsLeft(), 0u);
  // Entries are id * 100 + notification % 100.
  ASSERT_FALSE(g_commands.empty());
  EXPECT_EQ(g_commands.front(), 3902 * 100 + BN_CLICKED);
  EXPECT_EQ(g_commands.back(), -2);  // WM_DESTROY before DialogBoxParamW answered
  EXPECT_NE(std::find(g_commands.begin(), g_commands.end(), IDOK * 100), g_commands.end());
}

TEST_F(DialogTest, MessageBoxesAndNestedDialogsTakeTheNextSteps) {
  using namespace Stand::Ui;
  int box = 0;
  INT_PTR nested = 0;
  // Whichever loop is innermost takes the next step. The first call opens the message box, which
  // uses EndStep(IDNO). The second opens the nested dialog, which uses Escape. The last step then
  // ends the outer dialog with 5.
  ScriptSteps({CallStep([&](HWND d) { box = MessageBoxW(d, u"Sure?", u"Q", MB_YESNO); }), EndStep(IDNO),
               CallStep([&](HWND d) { nested = DialogBoxParamW(module_, MAKEINTRESOURCEW(3900), d, ModalProc, 0); }),
               KeyStep(VK_ESCAPE), EndStep(5)});
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(3900), nullptr, ModalProc, 0), 5);
  EXPECT_EQ(box, IDNO);
  EXPECT_EQ(nested, 8);  // Escape: IDCANCEL in the nested one
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Sure?");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

TEST_F(DialogTest, StepsRunningOutFailWithoutBlocking) {
  using namespace Stand::Ui;
  ScriptSteps({ClickStep(3902)});
  // The click does not close the dialog, so the loop finds no further step, answers -1 and reports
  // a prompt that names the template.
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(3900), nullptr, ModalProc, 0), -1);
  auto prompts = Stand::TakeUnscriptedPrompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].find("3900"), std::string::npos);
  // A missing template answers -1 at once.
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(3999), nullptr, ModalProc, 0), -1);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

TEST_F(DialogTest, TabOrderKeysAndItemHelpers) {
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(3900), nullptr, ModalProc, 0);
  ASSERT_NE(dlg, nullptr);
  auto item = [&](int id) { return GetDlgItem(dlg, id); };
  EXPECT_EQ(GetNextDlgTabItem(dlg, item(3901), FALSE), item(1));
  EXPECT_EQ(GetNextDlgTabItem(dlg, item(1), TRUE), item(3901));
  EXPECT_EQ(GetNextDlgTabItem(dlg, item(3901), TRUE), item(3911));  // wraps round
  // A disabled control and a hidden one are both passed over, so the next stop after 3901 becomes
  // 3902. Both are restored below because the focus checks need item 1 again.
  EnableWindow(item(1), FALSE);
  ShowWindow(item(2), SW_HIDE);
  EXPECT_EQ(GetNextDlgTabItem(dlg, item(3901), FALSE), item(3902));
  EnableWindow(item(1), TRUE);
  ShowWindow(item(2), SW_SHOW);

  SetFocus(item(3901));
  // With lParam 0, wParam is a direction: 0 moves to the next stop and nonzero to the previous
  // one. With lParam TRUE, wParam is the handle of the control to focus.
  SendMessageW(dlg, WM_NEXTDLGCTL, 0, 0);
  EXPECT_EQ(GetFocus(), item(1));
  SendMessageW(dlg, WM_NEXTDLGCTL, 1, 0);
  EXPECT_EQ(GetFocus(), item(3901));
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(3906)), TRUE);
  EXPECT_EQ(GetFocus(), item(3906));

  Stand::Ui::PressKey(VK_TAB);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), item(3907));
  Stand::Ui::PressKey(VK_TAB, true);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), item(3906));
  g_commands.clear();
  Stand::Ui::PressKey(VK_RETURN);
  Stand::Ui::PressKey(VK_ESCAPE);
  Stand::Ui::PumpUntilIdle();
  // The list must match exactly, hence the clear after the focus moves. ModalProc calls EndDialog
  // for both keys, yet this modeless dialog keeps its window, and the item calls below still reach
  // its controls.
  EXPECT_EQ(g_commands, (std::vector<int>{IDOK * 100, IDCANCEL * 100}));

  EXPECT_TRUE(SetDlgItemTextW(dlg, 3908, u"Hello"));
  WCHAR t[8];
  EXPECT_EQ(GetDlgItemTextW(dlg, 3908, t, 8), 5u);
  EXPECT_EQ(std::u16string(t), u"Hello");
  // A buffer of 3 holds two characters and the terminator, so the count returned is 2.
  EXPECT_EQ(GetDlgItemTextW(dlg, 3908, t, 3), 2u);  // cut to the buffer
  CheckDlgButton(dlg, 3902, BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 3902), static_cast<UINT>(BST_CHECKED));
  CheckRadioButton(dlg, 3904, 3905, 3905);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 3904), 0u);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 3905), 1u);
  EXPECT_EQ(SendDlgItemMessageW(dlg, 3911, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x")), 0);
}

// A dialog's background erase keeps to the update rectangle: pixels
// outside it (a neighbour that is not repainted) stay as they were.
TEST_F(DialogTest, BackgroundEraseKeepsToTheUpdateRectangle) {
  HWND w = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(w, nullptr);
  // Pending paints are handled before the red fill, so that only the update asked for below can
  // change the pixels.
  Stand::Ui::PumpUntilIdle();
  HDC dc = GetDC(w);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 200, 100};
  FillRect(dc, &all, red);
  RECT part{0, 0, 50, 50};
  InvalidateRect(w, &part, TRUE);
  UpdateWindow(w);
  EXPECT_NE(GetPixel(dc, 10, 10), RGB(255, 0, 0));
  // This point shares the rectangle's rows and the next one its columns, so an erase that ran too
  // far either across or down would be caught.
  EXPECT_EQ(GetPixel(dc, 120, 20), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 10, 70), RGB(255, 0, 0));
  ReleaseDC(w, dc);
  DeleteObject(red);
  DestroyWindow(w);
}

}  // namespace
