// The built-in controls in the sample's test dialog 3900: behaviour,
// notifications and their painting into the dialog's surface.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sample_resources.h"
#include "stand/machine.h"
#include "stand/surface.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/modules.h"
#include "win/ui.h"

namespace {

// One WM_COMMAND as the parent saw it. Recorder appends these to g_notes, and the tests compare
// whole vectors of them, so both the set of notifications and their order are checked; operator==
// is what lets EXPECT_EQ do that.
struct Note {
  int id;
  int code;
  bool operator==(const Note& o) const { return id == o.id && code == o.code; }
};
// Filled by Recorder, which has no access to the fixture and so needs globals. SetUp empties it,
// and tests clear it again before a step whose notifications they want to see alone.
std::vector<Note> g_notes;
std::vector<DRAWITEMSTRUCT> g_drawn;
// Height that Recorder gives for owner-drawn items. Zero means WM_MEASUREITEM is left unanswered.
UINT g_measure = 0;

// The dialog procedure of the test dialog. WM_COMMAND is noted and still falls through to FALSE,
// so the default dialog handling follows; TRUE is returned just for the messages it answers.
INT_PTR CALLBACK Recorder(HWND, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) return TRUE;
  // For a control's notification the low word of wParam is the control id and the high word the
  // code; for a menu choice the high word is 0.
  if (m == WM_COMMAND) g_notes.push_back(Note{LOWORD(w), HIWORD(w)});
  if (m == WM_DRAWITEM) {
    // Copied by value, because the structure behind lParam belongs to the sender and need not
    // outlive this message.
    g_drawn.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(l));
    return TRUE;
  }
  if (m == WM_MEASUREITEM && g_measure) {
    reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = g_measure;
    return TRUE;
  }
  return FALSE;
}

// A PNG of the picture: stored deflate blocks, enough for looking at it.
void WritePng(const std::string& path, const Stand::Ui::Picture& p) {
  // CRC-32 worked bit by bit, low bit first. The term 0u - (c & 1) is all ones when the low bit is
  // set and zero otherwise, so the polynomial is mixed in without a branch.
  auto crc = [](const std::string& s) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  // PNG stores its integers high byte first, as the Adler-32 sum at the end of the zlib data is
  // too.
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // A PNG chunk is length, type, data, CRC. The length counts the data alone, while the CRC covers
  // type and data, which is why the two are joined first.
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string body = type + data;
    return be32(static_cast<uint32_t>(data.size())) + body + be32(crc(body));
  };
  std::string raw;
  for (int y = 0; y < p.height; ++y) {
    // Each row starts with filter type 0, meaning unfiltered bytes. A picture 100 wide and 2 high
    // therefore gives 2 * (1 + 300) = 602 raw bytes.
    raw += '\0';
    for (int x = 0; x < p.width; ++x) {
      uint32_t v = p.At(x, y);
      // Red sits in bits 16 to 23 of the pixel, then green, then blue; the top byte is dropped
      // because the image is written as RGB without alpha.
      raw += char(v >> 16);
      raw += char(v >> 8);
      raw += char(v);
    }
  }
  // The two-byte zlib header; stored deflate blocks and the checksum must follow it.
  std::string z = "\x78\x01";
  // Adler-32 over the uncompressed bytes: a starts at 1 and sums the bytes, b sums the successive
  // values of a, both modulo 65521.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65535 bytes, since its length field has 16 bits. 70000 raw bytes
  // become blocks of 65535 and 4465. The i == 0 test lets empty input still produce one block,
  // which the format requires.
  for (size_t i = 0; i < raw.size() || i == 0; i += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - i);
    // The block's first byte is 1 on the last block and 0 before it; the other bits stay 0, which
    // marks the block as stored.
    z += char(i + n >= raw.size() ? 1 : 0);
    z += char(n & 0xFF);
    z += char(n >> 8);
    // The length is followed by its one's complement, both low byte first; a decoder rejects the
    // block if the two don't match.
    z += char(~n & 0xFF);
    z += char((~n >> 8) & 0xFF);
    z += raw.substr(i, n);
    if (n == 0) break;
  }
  z += be32((b << 16) | a);
  // Width, height, then 8 bits per channel and colour type 2 (RGB). The length 5 is passed
  // explicitly because the literal holds zero bytes, at which a plain C string would end.
  std::string ihdr = be32(static_cast<uint32_t>(p.width)) + be32(static_cast<uint32_t>(p.height)) + std::string("\x08\x02\x00\x00\x00", 5);
  // Binary mode matters: a text-mode stream may translate the line ends, and the PNG signature
  // itself contains both CR LF and LF.
  std::ofstream out(path, std::ios::binary);
  out << "\x89PNG\r\n\x1a\n" << chunk("IHDR", ihdr) << chunk("IDAT", z) << chunk("IEND", "");
}

// Gives each test a freshly made, visible dialog 3900 whose parent-side traffic goes to Recorder.
// Tests drive the controls through Stand::Ui, call Pump so that queued messages are handled, then
// look at messages, notes or pixels.
class ControlsTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    module_ = LoadSampleResources();
    ASSERT_NE(module_, nullptr);
    // The globals outlive a test, so they are reset before the dialog exists; otherwise notes left
    // by the previous test would be mixed in.
    g_notes.clear();
    g_drawn.clear();
    g_measure = 0;
    dlg_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(3900), nullptr, Recorder, 0);
    ASSERT_NE(dlg_, nullptr);
    ShowWindow(dlg_, SW_SHOW);
    Stand::Ui::PumpUntilIdle();
    // Cleared a second time so that notifications caused by creating, focusing and showing the
    // dialog don't appear in a test's expected lists.
    g_notes.clear();
  }
  void TearDown() override {
    // SetUp may have stopped at its first assertion, and TearDown still runs then, so the module
    // can be null here. It is released while the base fixture's machine is still up.
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
  }
  HWND Item(int id) { return GetDlgItem(dlg_, id); }
  // Keeps the order of arrival and drops other controls' notes, so a focus change elsewhere
  // doesn't disturb a comparison.
  std::vector<Note> Notes(int id) {
    std::vector<Note> out;
    for (const Note& n : g_notes)
      if (n.id == id) out.push_back(n);
    return out;
  }
  void Pump() { Stand::Ui::PumpUntilIdle(); }
  HMODULE module_ = nullptr;
  HWND dlg_ = nullptr;
};

TEST_F(ControlsTest, Buttons) {
  HWND check = Item(3902), portrait = Item(3904), landscape = Item(3905), push = Item(3901);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // The click goes in as input, so the new state is read after Pump. BM_SETCHECK below is a sent
  // message and needs no pump.
  Stand::Ui::Click(check);
  Pump();
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessageW(check, BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  Stand::Ui::Click(portrait);
  Pump();
  Stand::Ui::Click(landscape);
  Pump();
  EXPECT_EQ(SendMessageW(portrait, BM_GETCHECK, 0, 0), BST_UNCHECKED);  // one of the group
  EXPECT_EQ(SendMessageW(landscape, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Exactly one note is expected for this button: the click that checks it. Nothing more may come
  // from the group's other button being unchecked.
  EXPECT_EQ(Notes(3905), (std::vector<Note>{{3905, BN_CLICKED}}));
  // The press takes the focus; a release outside clicks nothing.
  g_notes.clear();
  RECT r;
  GetWindowRect(push, &r);
  Stand::Ui::MouseDown(Stand::Ui::CentreOf(push));
  // 40 pixels beyond the lower right corner is outside the button. The press must still have
  // focused it and the capture must be gone after the release, but no BN_CLICKED may follow.
  Stand::Ui::MouseUp(POINT{r.right + 40, r.bottom + 40});
  Pump();
  EXPECT_EQ(GetFocus(), push);
  EXPECT_TRUE(Notes(3901).empty());
  EXPECT_EQ(GetCapture(), nullptr);
  Stand::Ui::Click(push);
  Pump();
  EXPECT_EQ(Notes(3901), (std::vector<Note>{{3901, BN_CLICKED}}));
  // BM_SETIMAGE keeps the image and answers the one before.
  HICON icon = LoadIconW(module_, MAKEINTRESOURCEW(3920));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(SendMessageW(push, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)), 0);
  // Setting a null image hands back the icon set just before, which shows that the control had
  // kept the handle.
  EXPECT_EQ(SendMessageW(push, BM_SETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(icon));
  // Owner draw: WM_DRAWITEM to the parent with the control's id and rectangle.
  HWND owner = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 150, 40, 20, dlg_,
                               reinterpret_cast<HMENU>(77), nullptr, nullptr);
  Pump();
  ASSERT_FALSE(g_drawn.empty());
  EXPECT_EQ(g_drawn.back().CtlType, static_cast<UINT>(ODT_BUTTON));
  EXPECT_EQ(g_drawn.back().CtlID, 77u);
  EXPECT_EQ(g_drawn.back().hwndItem, owner);
  // The item rectangle is in the button's own client coordinates: 40 and 20 are its width and
  // height, without the 10, 150 of its place in the dialog.
  EXPECT_EQ(g_drawn.back().rcItem.right, 40);
  EXPECT_EQ(g_drawn.back().rcItem.bottom, 20);
}

TEST_F(ControlsTest, Edits) {
  HWND edit = Item(3906);
  // TypeInto focuses the edit before it types, which is why EN_SETFOCUS is expected ahead of the
  // two text notes.
  Stand::Ui::TypeInto(edit, u"4");
  Pump();
  // One character: EN_UPDATE, then EN_CHANGE.
  std::vector<Note> notes = Notes(3906);
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes[0].code, EN_SETFOCUS);
  EXPECT_EQ(notes[1].code, EN_UPDATE);
  EXPECT_EQ(notes[2].code, EN_CHANGE);
  EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), 1);
  // With a limit of 3 and "4" already there, typing "567" gives "456"; the 7 no longer fits and
  // must be answered with EN_MAXTEXT.
  SendMessageW(edit, EM_LIMITTEXT, 3, 0);
  // Type names no target, so the characters rely on the focus that TypeInto gave the edit above.
  Stand::Ui::Type(u"567");
  Pump();
  WCHAR t[16];
  GetWindowTextW(edit, t, 16);
  EXPECT_EQ(std::u16string(t), u"456");
  EXPECT_EQ(Notes(3906).back().code, EN_MAXTEXT);
  // The selection is replaced by what is typed.
  SendMessageW(edit, EM_SETSEL, 1, 2);
  DWORD a = 0, b = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  // The range 1 to 2 covers the "5". Replacing it keeps the length at 3, so the limit set earlier
  // doesn't refuse the "x".
  Stand::Ui::Type(u"x");
  Pump();
  GetWindowTextW(edit, t, 16);
  EXPECT_EQ(std::u16string(t), u"4x6");
  // One level of undo; a second undo redoes.
  EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
  SendMessageW(edit, EM_UNDO, 0, 0);
  GetWindowTextW(edit, t, 16);
  EXPECT_EQ(std::u16string(t), u"456");
  SendMessageW(edit, EM_UNDO, 0, 0);
  GetWindowTextW(edit, t, 16);
  EXPECT_EQ(std::u16string(t), u"4x6");
  // Emptying the buffer must make both the query and the undo itself answer FALSE; the text stays
  // "4x6".
  SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessageW(edit, EM_UNDO, 0, 0));
  // Read-only takes no typing.
  SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
  Stand::Ui::Type(u"9");
  Pump();
  GetWindowTextW(edit, t, 16);
  EXPECT_EQ(std::u16string(t), u"4x6");
  // Read-only must also show in the window style, not merely in how the control behaves.
  EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);
  SendMessageW(edit, EM_SETPASSWORDCHAR, u'*', 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), u'*');
  GetWindowTextW(edit, t, 16);
  EXPECT_EQ(std::u16string(t), u"4x6");  // the text itself stays
}

TEST_F(ControlsTest, StaticsAndIcons) {
  HWND st = Item(3908);
  WCHAR t[32];
  GetWindowTextW(st, t, 32);
  EXPECT_EQ(std::u16string(t), u"Static text");
  HICON big = LoadIconW(module_, MAKEINTRESOURCEW(3920));
  EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(3920)), big);  // shared
  // The same resource at 16 by 16 is a different shared icon from the one LoadIconW gives, yet
  // asking again for that size must return the same handle.
  HICON small = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(3920), IMAGE_ICON, 16, 16, LR_SHARED));
  EXPECT_NE(small, big);
  EXPECT_EQ(LoadImageW(module_, MAKEINTRESOURCEW(3920), IMAGE_ICON, 16, 16, LR_SHARED), small);
  ICONINFO ii{};
  EXPECT_TRUE(GetIconInfo(big, &ii));
  // An icon's hot spot is its centre, so it reveals which image was chosen: 16 for 32 pixels, 8
  // for 16 pixels.
  EXPECT_EQ(ii.xHotspot, 16u);  // the 32-pixel image
  EXPECT_TRUE(GetIconInfo(small, &ii));
  EXPECT_EQ(ii.xHotspot, 8u);
  // As with the button, each set answers the previous image: nothing at first, then the small
  // icon.
  EXPECT_EQ(SendMessageW(st, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(small)), 0);
  EXPECT_EQ(SendMessageW(st, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(big)), reinterpret_cast<LRESULT>(small));
  EXPECT_EQ(SendMessageW(st, STM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(big));
  // Destroying a shared icon reports success but must leave it loaded, as the next load returning
  // the same handle shows.
  EXPECT_TRUE(DestroyIcon(big));
  EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(3920)), big);  // shared icons stay
  // Without LR_SHARED the caller owns the icon: the first DestroyIcon succeeds and a second one on
  // the same handle must fail.
  HICON own = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(3920), IMAGE_ICON, 32, 32, 0));
  EXPECT_TRUE(DestroyIcon(own));
  EXPECT_FALSE(DestroyIcon(own));
  EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(3999)), nullptr);
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  ASSERT_NE(hand, nullptr);
  SetCursor(hand);
  // SetCursor answers the cursor that was set before, so setting null reads back the hand.
  EXPECT_EQ(SetCursor(nullptr), hand);
}

TEST_F(ControlsTest, ComboBoxes) {
  HWND list = Item(3909), drop = Item(3910);
  for (const char16_t* s : {u"Letter", u"A4", u"Legal"}) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // Adding strings must not select one of them.
  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(list, CB_SETCURSEL, 2, 0), 2);
  // Index 5 is out of range for three items. The call answers CB_ERR and also drops the selection
  // of item 2, as the next line checks.
  EXPECT_EQ(SendMessageW(list, CB_SETCURSEL, 5, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR);
  SendMessageW(list, CB_SETITEMDATA, 1, 0x44);
  EXPECT_EQ(SendMessageW(list, CB_GETITEMDATA, 1, 0), 0x44);
  EXPECT_EQ(SendMessageW(list, CB_LIMITTEXT, 5, 0), CB_ERR);  // a list has no edit
  // A pick: dropped, changed, ended well, closed up, in that order.
  g_notes.clear();
  // The first pick also brings the focus to the combo, so the focus codes are filtered out below
  // to leave the drop-down sequence.
  Stand::Ui::Pick(list, 1);
  Pump();
  std::vector<int> codes;
  for (const Note& n : Notes(3909))
    if (n.code != CBN_SETFOCUS && n.code != CBN_KILLFOCUS) codes.push_back(n.code);
  EXPECT_EQ(codes, (std::vector<int>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 1);
  EXPECT_FALSE(SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0));
  g_notes.clear();
  // Index -1 stands for a list that is opened and dismissed: CBN_SELENDCANCEL takes the place of
  // the change and SELENDOK, and item 1 stays selected. The focus is already here, so no filter is
  // needed.
  Stand::Ui::Pick(list, -1);
  Pump();
  codes.clear();
  for (const Note& n : Notes(3909)) codes.push_back(n.code);
  EXPECT_EQ(codes, (std::vector<int>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 1);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 0);

  // The drop-down combo's edit is its last child window.
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(drop, &info));
  EXPECT_EQ(info.hwndCombo, drop);
  EXPECT_EQ(GetWindow(GetWindow(drop, GW_CHILD), GW_HWNDLAST), info.hwndItem);
  EXPECT_NE(info.hwndList, nullptr);
  // A wrong cbSize must be refused, although the same call succeeded with the right one.
  info.cbSize = 10;
  EXPECT_FALSE(GetComboBoxInfo(drop, &info));
  // Typing in the edit child: CBN_EDITUPDATE, CBN_EDITCHANGE; focus into
  // and out of the edit child is the combo's focus.
  g_notes.clear();
  Stand::Ui::TypeInto(drop, u"7");
  Pump();
  codes.clear();
  for (const Note& n : Notes(3910)) codes.push_back(n.code);
  EXPECT_EQ(codes, (std::vector<int>{CBN_SETFOCUS, CBN_EDITUPDATE, CBN_EDITCHANGE}));
  g_notes.clear();
  SetFocus(Item(3906));
  // There is no Pump before this check, so the note must arrive during SetFocus itself.
  EXPECT_EQ(Notes(3910), (std::vector<Note>{{3910, CBN_KILLFOCUS}}));
  // The same message fails on the plain list above, because this combo has an edit to limit. The
  // existing text "7" is within 2 characters and stays.
  EXPECT_TRUE(SendMessageW(drop, CB_LIMITTEXT, 2, 0));
  EXPECT_TRUE(SendMessageW(drop, CB_SETEDITSEL, 0, MAKELPARAM(0, -1)));
  WCHAR t[8];
  GetWindowTextW(drop, t, 8);
  EXPECT_EQ(std::u16string(t), u"7");

  // Owner-drawn items have the height the parent measures.
  g_measure = 21;
  HWND owner = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 10,
                               150, 100, 100, dlg_, reinterpret_cast<HMENU>(78), nullptr, nullptr);
  EXPECT_EQ(SendMessageW(owner, CB_GETITEMHEIGHT, 0, 0), 21);
  // An explicit height replaces the measured one; 0 is the success answer here, not a height.
  EXPECT_EQ(SendMessageW(owner, CB_SETITEMHEIGHT, 0, 30), 0);
  EXPECT_EQ(SendMessageW(owner, CB_GETITEMHEIGHT, 0, 0), 30);
}

TEST_F(ControlsTest, ListBoxes) {
  HWND lb = Item(3911);
  for (const char16_t* s : {u"Letter", u"A4", u"Legal"}) SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessageW(lb, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(lb, LB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 1);
  // Row height 18 is set for the whole list and feeds the row count expected further down.
  EXPECT_EQ(SendMessageW(lb, LB_SETITEMHEIGHT, 0, 18), 0);
  EXPECT_EQ(SendMessageW(lb, LB_GETITEMHEIGHT, 0, 0), 18);
  g_notes.clear();
  Stand::Ui::Pick(lb, 2);
  Pump();
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 2);
  // Two picks without a pump between them: the first changes the selection from 2 to 0, the second
  // changes nothing and counts as the double click. Together with the pick of row 2 that makes two
  // LBN_SELCHANGE and one LBN_DBLCLK.
  Stand::Ui::Pick(lb, 0);
  Stand::Ui::Pick(lb, 0);  // a second press there: a double click
  Pump();
  std::vector<int> codes;
  for (const Note& n : Notes(3911))
    if (n.code == LBN_SELCHANGE || n.code == LBN_DBLCLK) codes.push_back(n.code);
  EXPECT_EQ(codes, (std::vector<int>{LBN_SELCHANGE, LBN_SELCHANGE, LBN_DBLCLK}));
  RECT rc;
  GetClientRect(lb, &rc);
  EXPECT_GT(GetListBoxInfo(lb), 0u);
  // Whole rows that fit, rounded down: a client height of 100 would give 100 / 18 = 5.
  EXPECT_EQ(GetListBoxInfo(lb), static_cast<DWORD>(rc.bottom / 18));
  // Its vertical bar shows only while more rows are listed than fit.
  EXPECT_EQ(GetWindowLongW(lb, GWL_STYLE) & WS_VSCROLL, 0);
  // Measured while the bar is hidden, so that the width lost to it can be checked later.
  LONG withoutBar = rc.right;
  LONG fit = GetListBoxInfo(lb);
  while (SendMessageW(lb, LB_GETCOUNT, 0, 0) < fit) SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"B5"));
  EXPECT_EQ(GetWindowLongW(lb, GWL_STYLE) & WS_VSCROLL, 0);
  // The loop above filled the list exactly to `fit`; this one row more must bring up the bar, and
  // the client area then narrows by the bar's width.
  SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"B4"));
  EXPECT_NE(GetWindowLongW(lb, GWL_STYLE) & WS_VSCROLL, 0);
  GetClientRect(lb, &rc);
  EXPECT_EQ(rc.right, withoutBar - GetSystemMetrics(SM_CXVSCROLL));
  // Back to exactly `fit` rows, so the bar must go again.
  SendMessageW(lb, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(GetWindowLongW(lb, GWL_STYLE) & WS_VSCROLL, 0);
  SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"B4"));
  SendMessageW(lb, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(GetWindowLongW(lb, GWL_STYLE) & WS_VSCROLL, 0);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  // LBS_DISABLENOSCROLL keeps the bar whatever the rows.
  HWND kept = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_DISABLENOSCROLL, 10, 200, 100,
                              60, dlg_, nullptr, nullptr, nullptr);
  EXPECT_NE(GetWindowLongW(kept, GWL_STYLE) & WS_VSCROLL, 0);
}

// A push button with a caption and an icon shows both side by side, the
// icon first and whole; BS_ICON shows the icon alone, centred.
TEST_F(ControlsTest, APushButtonShowsItsIconBesideItsCaption) {
  using Stand::Surface::PixelOf;
  using Stand::Surface::SysColor;
  const uint32_t face = PixelOf(SysColor(COLOR_BTNFACE)), ink = PixelOf(SysColor(COLOR_BTNTEXT));
  HICON icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(3920), IMAGE_ICON, 16, 16, LR_SHARED));
  ASSERT_NE(icon, nullptr);
  // Makes a 160 by 26 button. The three below lie 30 pixels apart and so don't overlap, and they
  // differ only in style and icon, which makes their pixels comparable.
  auto make = [&](int y, DWORD style, const char16_t* text, bool withIcon) {
    HWND b = CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | style, 10, y, 160, 26, dlg_,
                             nullptr, nullptr, nullptr);
    if (withIcon) SendMessageW(b, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    return b;
  };
  HWND plain = make(200, 0, u"Select Paper...", false);
  HWND both = make(230, 0, u"Select Paper...", true);
  HWND alone = make(260, BS_ICON, u"Select Paper...", true);
  Pump();
  // One picture serves the comparisons below, so the three buttons are seen in the same state.
  Stand::Ui::Picture p = Stand::Ui::Snapshot(dlg_);
  // The columns inside the frame whose pixels match `pick`.
  auto columns = [&](HWND h, auto pick) {
    // Two pixels are left out on each side to skip the frame. Columns are returned relative to the
    // button's left edge, in rising order and once each, because the inner loop stops at its first
    // match.
    RECT r = Stand::Ui::SurfaceRect(h);
    std::vector<int> xs;
    for (LONG x = r.left + 2; x < r.right - 2; ++x)
      for (LONG y = r.top + 2; y < r.bottom - 2; ++y)
        if (pick(p.At(x, y))) {
          xs.push_back(static_cast<int>(x - r.left));
          break;
        }
    return xs;
  };
  auto notFace = [&](uint32_t px) { return px != face; };
  auto isInk = [&](uint32_t px) { return px == ink; };
  // The caption is found by the text colour, the icon by anything that isn't the button face.
  std::vector<int> captionOnly = columns(plain, isInk), iconOnly = columns(alone, notFace);
  ASSERT_FALSE(captionOnly.empty());
  ASSERT_FALSE(iconOnly.empty());
  // Alone, the icon is centred and 16 wide; no caption is drawn over it.
  EXPECT_EQ(iconOnly.back() - iconOnly.front() + 1, 16);
  // The button is 160 wide, so its middle is 80; a 16-pixel icon starting at 72 gives 72 + 8 = 80.
  EXPECT_NEAR(iconOnly.front() + 8, 80, 1);
  // The icon may itself contain pixels of the text colour, but a caption drawn as well would
  // spread over more than 16 columns.
  EXPECT_LE(columns(alone, isInk).size(), 16u);
  // Together: the icon first, then the caption, the group centred.
  std::vector<int> all = columns(both, notFace);
  ASSERT_FALSE(all.empty());
  int iconLeft = all.front();
  RECT b = Stand::Ui::SurfaceRect(both), a = Stand::Ui::SurfaceRect(alone);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The vertical place of a centred icon: (26 - 16) / 2 = 5 rows from the top. Both buttons
      // have the same height, so one offset serves for both.
      int ay = (a.bottom - a.top - 16) / 2 + y;
      ASSERT_EQ(p.At(b.left + iconLeft + x, b.top + ay), p.At(a.left + iconOnly.front() + x, a.top + ay)) << x << "," << y;
    }
  std::vector<int> text = columns(both, isInk);
  std::vector<int> caption;
  // Columns under the icon are dropped, as its own dark pixels would otherwise count as caption.
  for (int x : text)
    if (x >= iconLeft + 16) caption.push_back(x);
  ASSERT_FALSE(caption.empty());
  // An equal span with and without the icon means the caption wasn't cut short.
  EXPECT_EQ(caption.back() - caption.front(), captionOnly.back() - captionOnly.front());
  EXPECT_GE(caption.front(), iconLeft + 16 + 4);
  // The group is centred: the caption moves right by half of icon and gap.
  EXPECT_NEAR(caption.front() - captionOnly.front(), (16 + 4) / 2, 1);
}

TEST_F(ControlsTest, PaintingShowsTheStateInTheSurface) {
  using Stand::Surface::PixelOf;
  using Stand::Surface::SysColor;
  const uint32_t face = PixelOf(SysColor(COLOR_BTNFACE)), white = PixelOf(SysColor(COLOR_WINDOW));
  HWND check = Item(3902), radio = Item(3904), edit = Item(3906), combo = Item(3909), lb = Item(3911);
  // The box part only: the left square of the check box.
  auto boxDark = [&](HWND h) {
    Stand::Ui::Picture p = Stand::Ui::Snapshot(dlg_);
    RECT r = Stand::Ui::SurfaceRect(h);
    int n = 0;
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.left + 13; ++x)
        if ((p.At(x, y) & 0xFF) < 0x40) ++n;
    return n;
  };
  // The unchecked box already has a dark outline, so the test compares against this count and not
  // with zero.
  int before = boxDark(check), radioBefore = boxDark(radio);
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
  Pump();
  EXPECT_GT(boxDark(check), before + 5);
  EXPECT_GT(boxDark(radio), radioBefore + 5);

  EXPECT_EQ(Stand::Ui::CountDark(edit), 0);
  SetWindowTextW(edit, u"Letter");
  Pump();
  int textPixels = Stand::Ui::CountDark(edit);
  EXPECT_GT(textPixels, 20);
  SendMessageW(edit, EM_SETPASSWORDCHAR, u'*', 0);
  Pump();
  // The text is still "Letter"; a different count of dark pixels shows that the stars are painted
  // in its place.
  int starPixels = Stand::Ui::CountDark(edit);
  EXPECT_GT(starPixels, 5);
  EXPECT_NE(starPixels, textPixels);

  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Legal"));
  // Taken with an item in the list but none selected, so arrow and border are in the baseline and
  // the increase comes from the chosen text.
  int emptyCombo = Stand::Ui::CountDark(combo);
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  Pump();
  EXPECT_GT(Stand::Ui::CountDark(combo), emptyCombo + 20);

  SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
  SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Legal"));
  SendMessageW(lb, LB_SETCURSEL, 1, 0);
  Pump();
  const uint32_t highlight = PixelOf(SysColor(COLOR_HIGHLIGHT));
  Stand::Ui::Picture p = Stand::Ui::Snapshot(dlg_);
  RECT r = Stand::Ui::SurfaceRect(lb);
  int rowPixels = 0;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x)
      if (p.At(x, y) == highlight) ++rowPixels;
  EXPECT_GT(rowPixels, 100);
  (void)white;
  (void)face;

  // A disabled control's text is grey.
  HWND st = Item(3908);
  const uint32_t gray = PixelOf(SysColor(COLOR_GRAYTEXT));
  // Two colours match when red, green and blue each differ by at most 12; the top byte is ignored.
  // Against 0x6D, 0x79 still matches and 0x7A doesn't.
  auto near = [](uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 12) return false;
    return true;
  };
  auto count = [&](HWND h, uint32_t colour) {
    Stand::Ui::Picture pic = Stand::Ui::Snapshot(dlg_);
    RECT sr = Stand::Ui::SurfaceRect(h);
    int n = 0;
    for (LONG y = sr.top; y < sr.bottom; ++y)
      for (LONG x = sr.left; x < sr.right; ++x) n += near(pic.At(x, y), colour);
    return n;
  };
  // Both counts are taken before disabling: grey pixels must then rise and those darker than
  // 0x303030 must vanish, so the text is recoloured and not drawn twice.
  int enabledGray = count(st, gray), enabledDark = Stand::Ui::CountDark(st, 0x303030);
  EXPECT_GT(enabledDark, 20);
  EnableWindow(st, FALSE);
  Pump();
  EXPECT_GT(count(st, gray), enabledGray + 20);
  EXPECT_EQ(Stand::Ui::CountDark(st, 0x303030), 0);
  // Written last, so the picture shows the states set above. QV_UI_PICTURES has to name an
  // existing directory, since the writer creates none.
  WritePng(std::string(QV_UI_PICTURES) + "/dialog3900.png", Stand::Ui::Snapshot(dlg_));
}

TEST_F(ControlsTest, MenusMetricsAndColours) {
  HMENU menu = CreatePopupMenu();
  ASSERT_NE(menu, nullptr);
  // Returns InsertMenuItemW's answer. The id is given as the place to insert before; no such item
  // exists yet, and the order checked below is the order of the calls.
  auto add = [&](UINT id, const char16_t* text, UINT state) {
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE;
    mi.wID = id;
    mi.dwTypeData = const_cast<LPWSTR>(text);
    mi.fState = state;
    return InsertMenuItemW(menu, id, FALSE, &mi);
  };
  EXPECT_TRUE(add(11, u"Copy", MFS_CHECKED));
  EXPECT_TRUE(add(12, u"Delete", MFS_GRAYED));
  MENUITEMINFOW bad{};
  bad.cbSize = 12;
  EXPECT_FALSE(InsertMenuItemW(menu, 0, TRUE, &bad));
  // The choice must be scripted before TrackPopupMenu, which has no user to wait for here.
  Stand::Ui::ScriptMenuChoice(11);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 5, 6, 0, dlg_, nullptr), 11);
  auto shown = Stand::Ui::TakeMenus();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].items.size(), 2u);
  EXPECT_EQ(shown[0].items[0].text, u"Copy");
  EXPECT_EQ(shown[0].items[0].state, static_cast<UINT>(MFS_CHECKED));
  EXPECT_EQ(shown[0].items[1].id, 12u);
  EXPECT_EQ(shown[0].items[1].state, static_cast<UINT>(MFS_GRAYED));
  Stand::Ui::ScriptMenuChoice(0);
  EXPECT_EQ(TrackPopupMenu(menu, 0x180, 5, 6, 0, dlg_, nullptr), 0);  // dismissed
  // Without TPM_RETURNCMD the choice comes as a posted WM_COMMAND.
  g_notes.clear();
  Stand::Ui::ScriptMenuChoice(11);
  EXPECT_TRUE(TrackPopupMenu(menu, TPM_NONOTIFY, 5, 6, 0, dlg_, nullptr));
  // Still empty right after the call: the command is posted, so it reaches Recorder when Pump
  // runs.
  EXPECT_TRUE(g_notes.empty());
  Pump();
  EXPECT_EQ(g_notes, (std::vector<Note>{{11, 0}}));
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(menu));

  struct Metric {
    int index, at96, at120, at144;
  };
  // Expected values scale with DPI / 96 and are rounded to the nearest pixel: 17 gives 21.25, so
  // 21, at 120 DPI and 25.5, so 26, at 144.
  for (const Metric& m : {Metric{SM_CXVSCROLL, 17, 21, 26}, Metric{SM_CXICON, 32, 40, 48}, Metric{SM_CYICON, 32, 40, 48},
                          Metric{SM_CXSMICON, 16, 20, 24}, Metric{SM_CYSMICON, 16, 20, 24},
                          Metric{SM_CXMENUCHECK, 15, 19, 23}}) {
    Stand::Ui::SetDpi(96);
    EXPECT_EQ(GetSystemMetrics(m.index), m.at96) << m.index;
    Stand::Ui::SetDpi(120);
    EXPECT_EQ(GetSystemMetrics(m.index), m.at120) << m.index;
    Stand::Ui::SetDpi(144);
    EXPECT_EQ(GetSystemMetrics(m.index), m.at144) << m.index;
  }
  // The loop leaves the DPI at 144, so it is put back before the remaining checks.
  Stand::Ui::SetDpi(96);
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = 504;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0));
  for (const LOGFONTW* lf : {&ncm.lfCaptionFont, &ncm.lfSmCaptionFont, &ncm.lfMenuFont, &ncm.lfStatusFont, &ncm.lfMessageFont})
    EXPECT_EQ(std::u16string(lf->lfFaceName), u"DejaVu Sans");
  // 500 bytes is the structure without its last member, iPaddedBorderWidth. That older size must
  // be accepted too, while 440 matches neither form and is refused.
  ncm.cbSize = 500;
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 500, &ncm, 0));
  ncm.cbSize = 440;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 0, &ncm, 0));

  for (int i : {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_BTNFACE, COLOR_BTNSHADOW,
                COLOR_GRAYTEXT, COLOR_3DDKSHADOW}) {
    COLORREF c = 0;
    // Reads the colour out of the system brush, so brush and GetSysColor can't drift apart.
    ASSERT_TRUE(Stand::Surface::SysBrushColor(GetSysColorBrush(i), &c)) << i;
    EXPECT_EQ(c, GetSysColor(i)) << i;
  }
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
  // A COLORREF has red in its low byte: 0xD77800 is red 0x00, green 0x78, blue 0xD7.
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), 0xD77800u);
  EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), 0x6D6D6Du);
}

}  // namespace
