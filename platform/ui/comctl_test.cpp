// The common controls from the caller's side: messages, notifications to
// the parent, state bits and read-back, and input through the real paths.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sample_resources.h"
#include "stand/machine.h"
#include "stand/tooltips.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/commctrl.h"
#include "win/gdi.h"
#include "win/modules.h"
#include "win/ui.h"

namespace {

// Drives list view, tree view, tooltip, trackbar, up-down and date picker controls as a calling
// program would, then checks what they send back. A test sends messages or simulates input; the
// control notifies the parent window, whose procedure copies each WM_NOTIFY or scroll message into
// one of these records and appends it to g_notes. Tests read that list in arrival order, so they
// clear it just before the action they measure. Only the member matching the code is filled and
// the rest stay zero, because the structure behind lParam is gone once the parent returns.
struct Note {
  UINT code = 0;
  HWND from = nullptr;
  NMLISTVIEW lv{};
  NMITEMACTIVATE act{};
  WORD key = 0;
  NMTREEVIEWW tv{};
  NMUPDOWN ud{};
  NMDATETIMECHANGE dt{};
  UINT scrollMsg = 0;
  WPARAM scrollW = 0;
  LPARAM scrollL = 0;
};

std::vector<Note> g_notes;
// Read only for TVN_SELCHANGINGW and UDN_DELTAPOS, where a nonzero answer refuses the change. It
// stays in force until reset, so a test that sets it must put it back to 0 before expecting a
// change to go through.
LRESULT g_answer = 0;                 // what the parent answers a notification
// Receives the handle of the up-down that sent the notification. An empty function means nothing
// extra happens.
std::function<void(HWND)> g_during;  // runs inside UDN_DELTAPOS

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    Note n;
    n.code = hdr->code;
    n.from = hdr->hwndFrom;
    switch (hdr->code) {
      case LVN_ITEMCHANGED: n.lv = *reinterpret_cast<NMLISTVIEW*>(l); break;
      case NM_CLICK:
      case NM_DBLCLK:
      {
        // Other controls send these two codes with a bare NMHDR, so the sender's class is checked
        // before the larger NMITEMACTIVATE is read; without that the copy would run past the end
        // of the structure.
        WCHAR cls[32] = {};
        GetClassNameW(hdr->hwndFrom, cls, 32);
        if (std::u16string(cls) == WC_LISTVIEWW) n.act = *reinterpret_cast<NMITEMACTIVATE*>(l);
      }
        break;
      case LVN_KEYDOWN: n.key = reinterpret_cast<NMLVKEYDOWN*>(l)->wVKey; break;
      case TVN_SELCHANGINGW:
      case TVN_SELCHANGEDW: n.tv = *reinterpret_cast<NMTREEVIEWW*>(l); break;
      case UDN_DELTAPOS:
        // The structure is copied before the callback runs, so the note keeps the position and
        // delta as they were sent even when the callback moves the control.
        n.ud = *reinterpret_cast<NMUPDOWN*>(l);
        if (g_during) g_during(hdr->hwndFrom);
        break;
      case DTN_DATETIMECHANGE: n.dt = *reinterpret_cast<NMDATETIMECHANGE*>(l); break;
      default: break;
    }
    g_notes.push_back(n);
    // Every other code answers 0, so setting g_answer cannot disturb unrelated notifications.
    return hdr->code == TVN_SELCHANGINGW || hdr->code == UDN_DELTAPOS ? g_answer : 0;
  }
  if (m == WM_HSCROLL || m == WM_VSCROLL) {
    // A scroll note leaves code at 0, which keeps it out of what Codes returns for a real
    // notification; tests find it by scrollMsg instead.
    Note n;
    n.scrollMsg = m;
    n.scrollW = w;
    n.scrollL = l;
    g_notes.push_back(n);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class ComCtlTest : public Stand::MachineTest {
 protected:
  // The globals outlive a single test, so they are reset here before any window exists that could
  // notify. The classes must be registered before Child can make a control, and a failed assertion
  // here keeps the test body from running.
  void SetUp() override {
    MachineTest::SetUp();
    g_notes.clear();
    g_answer = 0;
    g_during = nullptr;
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"P5Parent";
    // A class brush may be a system colour index plus one; the added one keeps index 0 distinct
    // from a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    // The result is not checked here: if the class is missing, CreateWindowExW returns null and
    // the assertion below reports it.
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, u"P5Parent", u"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  // For a child window the menu argument carries the control's id, hence the widening of id to
  // pointer size before the cast. The handle is returned unchecked, so null means the creation
  // failed.
  HWND Child(const char16_t* cls, DWORD style, int x, int y, int w, int h, int id = 7) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent_,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  }
  // Returns copies in arrival order, so the result stays valid after g_notes is cleared or grows.
  // Callers assert the size before they index it.
  std::vector<Note> Codes(UINT code) {
    std::vector<Note> out;
    for (const Note& n : g_notes)
      if (n.code == code) out.push_back(n);
    return out;
  }
  HWND parent_ = nullptr;
};

// A tool whose text comes from its window: the tip asks with
// TTN_GETDISPINFOW and shows lpszText, or szText when lpszText points there.
const char16_t* g_tipAnswer = nullptr;  // null: write into szText
// The tip sends this to the window named in the tool's hwnd, and only while the tool's text is
// LPSTR_TEXTCALLBACKW. g_tipAnswer picks between the two ways of answering; in both, lpszText ends
// up pointing at the text to show.
LRESULT CALLBACK TipOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == TTN_GETDISPINFOW) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(l);
    if (g_tipAnswer) {
      info->lpszText = const_cast<LPWSTR>(g_tipAnswer);
    } else {
      std::u16string text = u"From szText";
      std::copy(text.begin(), text.end(), info->szText);
      info->lpszText = info->szText;
    }
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

TEST_F(ComCtlTest, ToolTipsTakeTwoDescriptionSizesAndAskTheirOwner) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = TipOwnerProc;
  wc.lpszClassName = u"P5TipOwner";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, u"P5TipOwner", u"", WS_CHILD | WS_VISIBLE, 10, 10, 80, 20, parent_, nullptr,
                               nullptr, nullptr);
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX, 0, 0, 0, 0, parent_,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  WCHAR fixed[] = u"Fixed text";
  // The full structure and the shorter one that ends before its last member are both taken. Four
  // bytes below the short size, eight above the full one, and zero must each be refused.
  struct Case {
    UINT size;
    bool accepted;
  } cases[] = {{sizeof(TOOLINFOW), true}, {TTTOOLINFOW_V2_SIZE, true}, {TTTOOLINFOW_V2_SIZE - 4, false},
               {sizeof(TOOLINFOW) + 8, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TOOLINFOW ti{};
    ti.cbSize = c.size;
    // TTF_IDISHWND makes uId a window handle rather than a number, so the tool is the whole of the
    // owner window.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = parent_;
    ti.uId = reinterpret_cast<UINT_PTR>(owner);
    ti.lpszText = fixed;
    EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)) != 0, c.accepted);
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), c.accepted ? 1 : 0);
    std::u16string shown;
    EXPECT_EQ(Stand::Ui::ShowTip(tip, parent_, ti.uId, &shown), c.accepted);
    if (c.accepted) EXPECT_EQ(shown, u"Fixed text");
    // Removing the tool brings the count back to 0, so the next case again expects exactly 1 or 0.
    // For a refused size there is nothing to remove and the count is 0 already.
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
  }
  // The text asked of the tool's window, both ways of answering.
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  // The tool now belongs to owner instead of parent_, because the request for text goes to this
  // window and TipOwnerProc is the procedure that answers it.
  ti.hwnd = owner;
  ti.uId = reinterpret_cast<UINT_PTR>(owner);
  ti.lpszText = LPSTR_TEXTCALLBACKW;
  ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  std::u16string shown;
  g_tipAnswer = u"From lpszText";
  ASSERT_TRUE(Stand::Ui::ShowTip(tip, owner, ti.uId, &shown));
  EXPECT_EQ(shown, u"From lpszText");
  // Changing the answer between two showings of the same tool also checks that the text is asked
  // for again and not kept from the first time.
  g_tipAnswer = nullptr;
  ASSERT_TRUE(Stand::Ui::ShowTip(tip, owner, ti.uId, &shown));
  EXPECT_EQ(shown, u"From szText");
  // A fixed text replaces the callback.
  ti.lpszText = fixed;
  // The tool is found by its hwnd and uId, which are unchanged. The callback would still answer
  // "From szText" at this point, so seeing the fixed text shows that it is no longer used.
  SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  ASSERT_TRUE(Stand::Ui::ShowTip(tip, owner, ti.uId, &shown));
  EXPECT_EQ(shown, u"Fixed text");
  DestroyWindow(tip);
  DestroyWindow(owner);
}

// Columns read back as they were made; the two automatic widths measure
// the column's texts (the header's only when asked), and the last column
// asked to fit its header takes what the list has left.
TEST_F(ComCtlTest, ListViewColumnsReadBackAndSizeToTheirTexts) {
  HWND lv = Child(WC_LISTVIEWW, LVS_REPORT, 10, 10, 300, 200);
  ASSERT_NE(lv, nullptr);
  WCHAR names[3][24] = {u"Pages", u"A much longer heading", u"S"};
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNW col{LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, LVCFMT_LEFT, 90, names[i]};
    col.iSubItem = i;
    EXPECT_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col)), i);
  }
  for (int i = 0; i < 3; ++i) {
    WCHAR text[8] = {};
    // The -1 values cannot be mistaken for real answers, so a field the control failed to fill
    // would show up in the checks below.
    LVCOLUMNW read{LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, -1, -1, text, 8};
    read.iSubItem = -1;
    ASSERT_TRUE(SendMessageW(lv, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&read)));
    EXPECT_EQ(read.fmt, LVCFMT_LEFT);
    EXPECT_EQ(read.cx, 90);
    EXPECT_EQ(read.iSubItem, i);
    // Cut to the buffer, always ended.
    EXPECT_EQ(std::u16string(text), std::u16string(names[i]).substr(0, 7)) << i;
  }
  LVCOLUMNW none{LVCF_WIDTH};
  // Columns 0 to 2 exist, so 3 is the first index past the end. A null structure must fail as
  // well, even for a column that exists.
  EXPECT_FALSE(SendMessageW(lv, LVM_GETCOLUMNW, 3, reinterpret_cast<LPARAM>(&none)));
  EXPECT_FALSE(SendMessageW(lv, LVM_GETCOLUMNW, 0, 0));

  std::u16string row = u"x";
  LVITEMW it{LVIF_TEXT, 0, 0, 0, 0, row.data()};
  ASSERT_EQ(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)), 0);
  std::u16string wide = u"a rather wide cell text";
  it.iSubItem = 1;
  it.pszText = wide.data();
  ASSERT_TRUE(SendMessageW(lv, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&it)));
  const int heading = static_cast<int>(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 1, 0));
  EXPECT_EQ(heading, 90);
  // Only the cell text "x" counts here. The bounds leave room for the font and the padding, yet 40
  // lies well below the 90 the column was made with, so the width must really have changed.
  ASSERT_TRUE(SendMessageW(lv, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE));
  const int narrow = static_cast<int>(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 0, 0));
  EXPECT_GT(narrow, 12);
  EXPECT_LT(narrow, 40);
  ASSERT_TRUE(SendMessageW(lv, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE_USEHEADER));
  EXPECT_GT(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 0, 0), narrow);  // "Pages" is wider than "x"
  ASSERT_TRUE(SendMessageW(lv, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE));
  const int cells = static_cast<int>(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 1, 0));
  ASSERT_TRUE(SendMessageW(lv, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE_USEHEADER));
  EXPECT_GT(cells, heading);  // the cell's text is wider than the column made
  // Asking for the header takes the wider of heading and cells, so the column may not shrink below
  // the width its cells needed.
  EXPECT_GE(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 1, 0), cells);
  // The last column fills the rest of the client area.
  ASSERT_TRUE(SendMessageW(lv, LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE_USEHEADER));
  RECT client{};
  GetClientRect(lv, &client);
  // The client rectangle starts at 0, so its right edge is its width. With a client width of 300
  // and first columns of 60 and 180, the last one would have to be 60.
  const LRESULT before = SendMessageW(lv, LVM_GETCOLUMNWIDTH, 0, 0) + SendMessageW(lv, LVM_GETCOLUMNWIDTH, 1, 0);
  EXPECT_EQ(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 2, 0), client.right - before);
  ASSERT_TRUE(SendMessageW(lv, LVM_SETCOLUMNWIDTH, 2, 75));
  EXPECT_EQ(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 2, 0), 75);
  DestroyWindow(lv);
}

// Each kind of image list reads back as it was set; an unknown kind has none.
TEST_F(ComCtlTest, ListViewImageListsReadBack) {
  HWND lv = Child(WC_LISTVIEWW, LVS_REPORT, 10, 10, 300, 200);
  ASSERT_NE(lv, nullptr);
  EXPECT_EQ(SendMessageW(lv, LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0);
  HIMAGELIST small = ImageList_Create(13, 13, ILC_COLOR32 | ILC_MASK, 1, 0);
  HIMAGELIST normal = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 1, 0);
  // Setting a list answers with the one it replaces, which is null the first time.
  EXPECT_EQ(SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small)), 0);
  SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(normal));
  EXPECT_EQ(SendMessageW(lv, LVM_GETIMAGELIST, LVSIL_SMALL, 0), reinterpret_cast<LRESULT>(small));
  EXPECT_EQ(SendMessageW(lv, LVM_GETIMAGELIST, LVSIL_NORMAL, 0), reinterpret_cast<LRESULT>(normal));
  // The state list was never set, so setting the other two must not have leaked into it.
  EXPECT_EQ(SendMessageW(lv, LVM_GETIMAGELIST, LVSIL_STATE, 0), 0);
  EXPECT_EQ(SendMessageW(lv, LVM_GETIMAGELIST, 7, 0), 0);
  DestroyWindow(lv);
  ImageList_Destroy(small);
  ImageList_Destroy(normal);
}

TEST_F(ComCtlTest, InitRefusesAWrongSize) {
  // The structure is two DWORDs, 8 bytes in all, so a stated size of 4 is too small.
  INITCOMMONCONTROLSEX icc{4, ICC_LISTVIEW_CLASSES};
  EXPECT_FALSE(InitCommonControlsEx(&icc));
  EXPECT_FALSE(InitCommonControlsEx(nullptr));
}

TEST_F(ComCtlTest, ListViewStateBitsAndNotifications) {
  HWND lv = Child(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL, 10, 10, 300, 200);
  ASSERT_NE(lv, nullptr);
  // wParam is the mask of bits to change and lParam their new values; the answer is the style
  // before the call, here 0.
  EXPECT_EQ(SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x21, 0x21), 0);
  EXPECT_EQ(SendMessageW(lv, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x21);
  WCHAR c0[] = u"Name", c1[] = u"Value";
  LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 120, c0};
  EXPECT_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col)), 0);
  col.pszText = c1;
  EXPECT_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col)), 1);
  for (int i = 0; i < 3; ++i) {
    std::u16string t = u"row" + std::u16string(1, char16_t(u'0' + i));
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = i;
    it.pszText = t.data();
    // Each row carries its own number plus 100, so row 1 must later report 101 in its
    // notification.
    it.lParam = 100 + i;
    EXPECT_EQ(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)), i);
  }
  WCHAR sub[] = u"second";
  LVITEMW st{};
  st.iSubItem = 1;
  st.pszText = sub;
  // The row travels in wParam and the column in iSubItem, so this writes the second column of row
  // 1.
  EXPECT_TRUE(SendMessageW(lv, LVM_SETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&st)));
  WCHAR back[16] = {};
  LVITEMW get{};
  get.iSubItem = 1;
  get.pszText = back;
  get.cchTextMax = 16;
  SendMessageW(lv, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&get));
  EXPECT_EQ(std::u16string(back), u"second");

  g_notes.clear();
  LVITEMW state{};
  // The mask names the bits the message may touch. Selected (2) and focused (1) change together,
  // so the parent hears of them once, with an old state of 0 and a new one of 3.
  state.stateMask = 0xF;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  EXPECT_TRUE(SendMessageW(lv, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state)));
  auto changed = Codes(LVN_ITEMCHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].lv.iItem, 1);
  EXPECT_EQ(changed[0].lv.uOldState, 0u);
  EXPECT_EQ(changed[0].lv.uNewState, 3u);
  EXPECT_EQ(changed[0].lv.uChanged, static_cast<UINT>(LVIF_STATE));
  EXPECT_EQ(changed[0].lv.lParam, 101);
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  // The search begins after the given row, so starting at -1 finds row 1 while starting at row 1
  // itself finds nothing more.
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, 1, LVNI_SELECTED), -1);
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1);

  // Selecting row 2 of a single-selection list takes both bits off row 1.
  g_notes.clear();
  SendMessageW(lv, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
  changed = Codes(LVN_ITEMCHANGED);
  // The order matters: row 1 reports losing its bits before row 2 reports gaining them, so a
  // parent following the notifications never counts two selected rows.
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].lv.iItem, 1);
  EXPECT_EQ(changed[0].lv.uNewState, 0u);
  EXPECT_EQ(changed[1].lv.iItem, 2);
  EXPECT_EQ(changed[1].lv.uNewState, 3u);

  LVHITTESTINFO hit{};
  // Three rows do not reach down to y 190 in a list 200 high, so the point lies on the empty area
  // and the answer is -1.
  hit.pt = POINT{20, 190};
  EXPECT_EQ(SendMessageW(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  // On input the left member says which part of the row is wanted; zero asks for the bounds of the
  // whole row.
  RECT row0{};
  ASSERT_TRUE(SendMessageW(lv, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row0)));
  hit.pt = POINT{20, (row0.top + row0.bottom) / 2};
  EXPECT_EQ(SendMessageW(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);

  // A click on row 0, a double click, a key.
  g_notes.clear();
  POINT at{20, (row0.top + row0.bottom) / 2};
  ClientToScreen(lv, &at);
  Stand::Ui::MouseDown(at);
  Stand::Ui::MouseUp(at);
  Stand::Ui::PumpUntilIdle();
  auto clicks = Codes(NM_CLICK);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].act.iItem, 0);
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  // A second press at the same point straight after the first makes a double click. The notes are
  // not cleared in between, so the count covers both presses and must still be 1.
  Stand::Ui::MouseDown(at);
  Stand::Ui::MouseUp(at);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Codes(NM_DBLCLK).size(), 1u);
  // The key is not sent to the list directly, so it arrives only if the list holds the focus after
  // the clicks.
  Stand::Ui::PressKey(VK_DELETE);
  Stand::Ui::PumpUntilIdle();
  auto keys = Codes(LVN_KEYDOWN);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, VK_DELETE);

  EXPECT_TRUE(SendMessageW(lv, LVM_DELETEITEM, 0, 0));
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_FALSE(SendMessageW(lv, LVM_DELETEITEM, 5, 0));
  EXPECT_GT(Stand::Ui::CountDark(lv), 20);
}

TEST_F(ComCtlTest, ImageListsAnswerIndexesAndThePreviousList) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 2);
  ASSERT_NE(list, nullptr);
  HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(ImageList_AddIcon(list, icon), 0);
  EXPECT_EQ(ImageList_AddIcon(list, icon), 1);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  HWND lv = Child(WC_LISTVIEWW, LVS_REPORT, 10, 10, 300, 200);
  EXPECT_EQ(SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list)), 0);
  HIMAGELIST other = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
  // The answer is the list being replaced. After this the control no longer uses it, so it can be
  // destroyed next.
  EXPECT_EQ(SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(other)),
            reinterpret_cast<LRESULT>(list));
  EXPECT_TRUE(ImageList_Destroy(list));
  // A destroyed handle must be recognised: destroying it again fails and adding an icon to it
  // gives -1.
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_AddIcon(list, icon), -1);
  EXPECT_TRUE(ImageList_Destroy(other));
}

// Answers "?" when the item cannot be read, which keeps a bad handle apart from an item with empty
// text. At most 31 characters come back, as the last place holds the terminator.
std::u16string TextOf(HWND tv, HTREEITEM item) {
  WCHAR buf[32] = {};
  TVITEMW it{};
  it.mask = TVIF_TEXT;
  it.hItem = item;
  it.pszText = buf;
  it.cchTextMax = 32;
  if (!SendMessageW(tv, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return u"?";
  return buf;
}

HTREEITEM Insert(HWND tv, HTREEITEM parent, const char16_t* text) {
  // pszText is not const, so the text is copied into a local string that lives until SendMessageW
  // returns. TVI_LAST keeps siblings in the order of the calls, which the expected dumps rely on.
  // A refused insertion gives null.
  std::u16string t = text;
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT;
  ins.item.pszText = t.data();
  ins.item.cchTextMax = static_cast<int>(t.size());
  return reinterpret_cast<HTREEITEM>(SendMessageW(tv, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

// The flag chooses the relation to follow. Root, caret and first visible do not depend on an item,
// so callers pass null for those.
HTREEITEM Next(HWND tv, UINT flag, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tv, TVM_GETNEXTITEM, flag, reinterpret_cast<LPARAM>(item)));
}

// The tree as a text: each item, then its children in brackets.
std::u16string Dump(HWND tv, HTREEITEM first) {
  std::u16string out;
  for (HTREEITEM i = first; i; i = Next(tv, TVGN_NEXT, i)) {
    if (!out.empty()) out += u",";
    out += TextOf(tv, i);
    // A leaf has no first child and gets no brackets; otherwise the same walk runs one level down.
    // A with children A1 and A2, A1 with child A11, and a sibling B give "A[A1[A11],A2],B". A null
    // first item gives an empty text.
    if (HTREEITEM c = Next(tv, TVGN_CHILD, i)) out += u"[" + Dump(tv, c) + u"]";
  }
  return out;
}

TEST_F(ComCtlTest, TreeViewIsARealTree) {
  HWND tv = Child(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_HASLINES | WS_BORDER, 10, 10, 300, 200);
  HTREEITEM a = Insert(tv, TVI_ROOT, u"A");
  HTREEITEM b = Insert(tv, TVI_ROOT, u"B");
  HTREEITEM a1 = Insert(tv, a, u"A1");
  HTREEITEM a2 = Insert(tv, a, u"A2");
  Insert(tv, a1, u"A11");
  // The value is no handle the tree gave out, so the insertion must fail and leave the tree as it
  // was, which the dump below confirms.
  EXPECT_EQ(Insert(tv, reinterpret_cast<HTREEITEM>(0x7777), u"orphan"), nullptr);
  EXPECT_EQ(Dump(tv, Next(tv, TVGN_ROOT, nullptr)), u"A[A1[A11],A2],B");
  EXPECT_EQ(Next(tv, TVGN_FIRSTVISIBLE, nullptr), a);
  EXPECT_TRUE(SendMessageW(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a)));
  TVITEMW st{};
  st.mask = TVIF_STATE;
  st.hItem = a;
  st.stateMask = TVIS_EXPANDED;
  SendMessageW(tv, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&st));
  EXPECT_EQ(st.state & TVIS_EXPANDED, static_cast<UINT>(TVIS_EXPANDED));

  // Selection: changing, then changed; a refusal keeps the caret.
  g_notes.clear();
  EXPECT_TRUE(SendMessageW(tv, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a2)));
  // The size of the whole list is checked, not just the matching codes, so a stray extra
  // notification would fail too.
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[0].code, static_cast<UINT>(TVN_SELCHANGINGW));
  EXPECT_EQ(g_notes[1].code, static_cast<UINT>(TVN_SELCHANGEDW));
  EXPECT_EQ(g_notes[1].tv.itemNew.hItem, a2);
  EXPECT_EQ(g_notes[1].tv.itemOld.hItem, nullptr);
  EXPECT_EQ(Next(tv, TVGN_CARET, nullptr), a2);
  // ParentProc now refuses the change: the tree asks once, sends no TVN_SELCHANGEDW and leaves the
  // caret on a2.
  g_answer = 1;
  g_notes.clear();
  EXPECT_FALSE(SendMessageW(tv, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b)));
  EXPECT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(Next(tv, TVGN_CARET, nullptr), a2);
  // Without this reset the mouse click below would be refused as well.
  g_answer = 0;

  // A click on B's row selects it by mouse.
  RECT r{};
  // The message expects the item's handle in the first bytes of the rectangle it will fill. TRUE
  // limits the result to the item's text, so the point 3 pixels in lies on the label and not on
  // the button or lines.
  std::memcpy(&r, &b, sizeof b);
  ASSERT_TRUE(SendMessageW(tv, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
  POINT at{r.left + 3, (r.top + r.bottom) / 2};
  ClientToScreen(tv, &at);
  g_notes.clear();
  Stand::Ui::MouseDown(at);
  Stand::Ui::MouseUp(at);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Next(tv, TVGN_CARET, nullptr), b);
  ASSERT_FALSE(Codes(TVN_SELCHANGEDW).empty());
  EXPECT_EQ(Codes(TVN_SELCHANGEDW)[0].tv.action, static_cast<UINT>(TVC_BYMOUSE));

  // Deleting A takes its children and grandchild along, so only B is left and the count falls from
  // 5 to 1.
  EXPECT_TRUE(SendMessageW(tv, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a)));
  EXPECT_EQ(Dump(tv, Next(tv, TVGN_ROOT, nullptr)), u"B");
  EXPECT_EQ(SendMessageW(tv, TVM_GETCOUNT, 0, 0), 1);
  EXPECT_GT(Stand::Ui::CountDark(tv), 5);
  EXPECT_TRUE(SendMessageW(tv, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
  EXPECT_EQ(Next(tv, TVGN_ROOT, nullptr), nullptr);
}

TEST_F(ComCtlTest, TrackbarMovesReachTheParent) {
  HWND tb = Child(TRACKBAR_CLASSW, 0, 10, 10, 216, 30);
  SendMessageW(tb, TBM_SETRANGE, TRUE, MAKELONG(0, 10));
  SendMessageW(tb, TBM_SETPOS, TRUE, 3);
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 3);
  // A position beyond the range is clamped to its end: 20 becomes 10. The click below then has to
  // travel the full range to reach 0.
  SendMessageW(tb, TBM_SETPOS, TRUE, 20);
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 10);
  g_notes.clear();
  POINT at{8, 15};  // the start of the channel
  ClientToScreen(tb, &at);
  Stand::Ui::MouseDown(at);
  Stand::Ui::MouseUp(at);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 0);
  std::vector<int> codes;
  for (const Note& n : g_notes) {
    if (n.scrollMsg != WM_HSCROLL) continue;
    EXPECT_EQ(n.scrollL, reinterpret_cast<LPARAM>(tb));
    codes.push_back(LOWORD(n.scrollW));
  }
  // Only the last two codes are fixed, as other tracking codes may come before them. The size
  // check also keeps size() - 2 from wrapping around.
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[codes.size() - 2], TB_THUMBPOSITION);
  EXPECT_EQ(codes.back(), TB_ENDTRACK);
}

TEST_F(ComCtlTest, UpDownAsksBeforeItMoves) {
  HWND ud = Child(UPDOWN_CLASSW, 0, 10, 10, 17, 40);
  SendMessageW(ud, UDM_SETRANGE32, 0, 10);
  SendMessageW(ud, UDM_SETPOS32, 0, 5);
  // The control is 40 high and its arrows share that height, so y 5 falls on the upper one and y
  // 35 on the lower.
  POINT up{8, 5}, down{8, 35};
  ClientToScreen(ud, &up);
  ClientToScreen(ud, &down);
  auto press = [](POINT p) {
    Stand::Ui::MouseDown(p);
    Stand::Ui::MouseUp(p);
    Stand::Ui::PumpUntilIdle();
  };
  // Each case starts from 5. In the last one the handler sets 2 and the parent answers 1, so the
  // control's own step is dropped and the position stays 2, neither 3 nor 6.
  struct Case {
    const char* name;
    POINT at;
    LRESULT answer;
    int setDuring;  // -1: the handler sets nothing
    int delta, after;
  } cases[] = {
      {"up", up, 0, -1, 1, 6},
      {"down", down, 0, -1, -1, 4},
      {"refused", up, 1, -1, 1, 5},
      {"set by the handler", up, 1, 2, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendMessageW(ud, UDM_SETPOS32, 0, 5);
    g_notes.clear();
    g_answer = c.answer;
    // The value is captured by copy, so the function does not depend on the loop's case. A
    // negative value gives an empty function, which ParentProc skips.
    g_during = c.setDuring < 0 ? std::function<void(HWND)>() : [v = c.setDuring](HWND h) {
      SendMessageW(h, UDM_SETPOS32, 0, v);
    };
    press(c.at);
    auto deltas = Codes(UDN_DELTAPOS);
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].ud.iPos, 5);
    EXPECT_EQ(deltas[0].ud.iDelta, c.delta);
    EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), c.after);
  }
  g_during = nullptr;
  // The last case left the refusal switched on. With it the check below would pass even if the
  // range were ignored.
  g_answer = 0;
  // At the top of the range the position stays.
  SendMessageW(ud, UDM_SETPOS32, 0, 10);
  press(up);
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 10);
}

// Inside a dialog the answer travels through DWLP_MSGRESULT.
INT_PTR CALLBACK RefusingDialog(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == UDN_DELTAPOS) {
    // A dialog procedure's return value only says that the message was handled; the nonzero value
    // stored here is the answer the up-down sees. It is set right before returning TRUE, so no
    // other message can overwrite it.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, 1);
    return TRUE;
  }
  return m == WM_INITDIALOG;
}

TEST_F(ComCtlTest, UpDownInADialogTakesTheMessageResult) {
  HMODULE module = LoadSampleResources();
  ASSERT_NE(module, nullptr);
  HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(3001), parent_, RefusingDialog, 0);
  ASSERT_NE(dlg, nullptr);
  HWND ud = CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE, 5, 5, 17, 40, dlg, nullptr, nullptr, nullptr);
  SendMessageW(ud, UDM_SETRANGE32, 0, 10);
  SendMessageW(ud, UDM_SETPOS32, 0, 5);
  // The message is sent straight to the control, so its handling is over when the call returns and
  // no pumping is needed. Accepted, the press on the upper arrow would have given 6.
  SendMessageW(ud, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 5));
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 5);
  // The dialog goes before the module its template came from.
  DestroyWindow(dlg);
  FreeLibrary(module);
}

TEST_F(ComCtlTest, DateTimePickerKeepsAValidTimeAndReportsChanges) {
  HWND dt = Child(DATETIMEPICK_CLASSW, DTS_UPDOWN | DTS_TIMEFORMAT, 10, 10, 120, 22);
  ASSERT_NE(dt, nullptr);
  // With DTS_UPDOWN the last child window is the up-down.
  HWND last = GetWindow(GetWindow(dt, GW_CHILD), GW_HWNDLAST);
  ASSERT_NE(last, nullptr);
  WCHAR cls[32] = {};
  GetClassNameW(last, cls, 32);
  EXPECT_EQ(std::u16string(cls), UPDOWN_CLASSW);

  // Quoted parts are literal, so 13:45 reads as a space, "13", a colon between spaces, and "45".
  EXPECT_TRUE(SendMessageW(dt, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"' 'HH' : 'mm")));
  // The third member is the day of the week and the fourth the day of the month: Wednesday, 16
  // December 2026.
  SYSTEMTIME t{2026, 12, 3, 16, 13, 45, 0, 0};
  EXPECT_TRUE(SendMessageW(dt, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t)));
  SYSTEMTIME back{};
  EXPECT_EQ(SendMessageW(dt, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&back)), GDT_VALID);
  EXPECT_EQ(back.wHour, 13);
  EXPECT_EQ(back.wMinute, 45);
  // February has no 30th day, so the date is refused although each number alone is within its
  // usual range.
  SYSTEMTIME bad{2026, 2, 0, 30, 0, 0, 0, 0};
  EXPECT_FALSE(SendMessageW(dt, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&bad)));
  EXPECT_FALSE(SendMessageW(dt, DTM_SETSYSTEMTIME, GDT_NONE, 0));  // no DTS_SHOWNONE

  // The arrows step the hour: one change, reported with the new time.
  g_notes.clear();
  POINT up{8, 3};
  ClientToScreen(last, &up);
  Stand::Ui::MouseDown(up);
  Stand::Ui::MouseUp(up);
  Stand::Ui::PumpUntilIdle();
  auto changes = Codes(DTN_DATETIMECHANGE);
  ASSERT_EQ(changes.size(), 1u);
  // The notification must come from the picker itself and not from the up-down inside it. The hour
  // goes from 13 to 14 and the minute is left alone.
  EXPECT_EQ(changes[0].from, dt);
  EXPECT_EQ(changes[0].dt.dwFlags, static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(changes[0].dt.st.wHour, 14);
  EXPECT_EQ(changes[0].dt.st.wMinute, 45);
  EXPECT_GT(Stand::Ui::CountDark(dt), 10);
}

// A template may name a common control without the caller asking for the
// classes first, but only while a manifest's context is active, as the
// plug-in's pages are made in theirs: the sample's finishing tab holds an
// up-down beside its edit box.
class TemplateClassTest : public Stand::MachineTest {};

TEST_F(TemplateClassTest, AnUpDownInATemplateIsMadeInAManifestsContext) {
  HMODULE module = LoadSampleResources();
  ASSERT_NE(module, nullptr);
  // The fixture does not derive from ComCtlTest, whose SetUp registers the common controls and
  // would make the two null checks below fail. The owner uses the system's dialog class, which
  // needs no registration.
  HWND owner = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 500, nullptr, nullptr, nullptr,
                               nullptr);
  // Without a context the class is unknown, so the template makes no dialog.
  EXPECT_EQ(CreateDialogParamW(module, MAKEINTRESOURCEW(3005), owner, RefusingDialog, 0), nullptr);
  EXPECT_EQ(CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));

  // The library has to be on the machine's drive before the context is created, since lpSource
  // names it there and the manifest is read from its resource 2.
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/PAGES.DLL"), Stand::ReadFile(QV_PAGE_CONTEXT_LIBRARY));
  ACTCTXW desc{};
  desc.cbSize = sizeof desc;
  desc.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  desc.lpSource = u"C:\\Drv\\PAGES.DLL";
  desc.lpResourceName = MAKEINTRESOURCEW(2);
  HANDLE context = CreateActCtxW(&desc);
  // Failure is reported as INVALID_HANDLE_VALUE and not as null.
  ASSERT_NE(context, INVALID_HANDLE_VALUE);
  ULONG_PTR cookie = 0;
  ASSERT_TRUE(ActivateActCtx(context, &cookie));
  HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(3005), owner, RefusingDialog, 0);
  // The context is switched off before the dialog is asserted, so a failed creation cannot leave
  // it active. The cookie ties this call to its activation.
  EXPECT_TRUE(DeactivateActCtx(0, cookie));
  ASSERT_NE(dlg, nullptr);
  HWND edit = GetDlgItem(dlg, 608), spin = GetDlgItem(dlg, 609);
  ASSERT_NE(spin, nullptr);
  WCHAR cls[32] = {};
  GetClassNameW(spin, cls, 32);
  EXPECT_EQ(std::u16string(cls), UPDOWN_CLASSW);
  // UDS_AUTOBUDDY takes the edit box before it; UDS_ALIGNRIGHT puts the
  // arrows inside the edit box's right edge, which the box gives up.
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), edit);
  RECT e{}, u{};
  GetWindowRect(edit, &e);
  GetWindowRect(spin, &u);
  // The up-down starts exactly where the edit box now ends, which shows that the box was narrowed
  // and is not merely covered.
  EXPECT_EQ(u.left, e.right);
  EXPECT_EQ(u.top, e.top);
  EXPECT_EQ(u.bottom, e.bottom);
  // The arrows ask the dialog before they move; this one refuses.
  SendMessageW(spin, UDM_SETRANGE32, 6, 72);
  SendMessageW(spin, UDM_SETPOS32, 0, 12);
  SendMessageW(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 1));
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 12);
  // The class stays registered once made, context or not.
  EXPECT_NE(CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr), nullptr);
  // Only the common controls are redirected.
  ASSERT_TRUE(ActivateActCtx(context, &cookie));
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass32", u"", WS_CHILD, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(DeactivateActCtx(0, cookie));
  // Destroying the owner takes the dialog and the child windows with it, before the context is
  // released and the module freed.
  DestroyWindow(owner);
  ReleaseActCtx(context);
  FreeLibrary(module);
}

}  // namespace
