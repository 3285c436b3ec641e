// Edit boxes on a dialog made from the sample's template: notifications,
// length and character checks, the refusal messages, the cut to the device's
// byte length, the hot keys and the press of Cancel that puts off the check.
#include "EditBox.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "stand/htmlhelp.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;

// The ids tie each edit window made in SetUp to its entry in world_.elements, so both places must
// use the same constant. IDCANCEL plays that part for the button.
constexpr int kEditId = 950;
constexpr int kOtherEditId = 951;

// The dialog of these tests hands the edit box its notifications and
// records a Cancel click, as the dialog objects do.
CEditBox* g_routed = nullptr;
int g_cancelled = 0;

// A dialog procedure is a plain function with no object behind it, so it reaches the box under
// test through g_routed. While that pointer is null the edit window's notifications are dropped
// here, and a test can change text or focus without running a check, or call OnCommand itself.
INT_PTR CALLBACK RoutingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == BN_CLICKED) {
    ++g_cancelled;
    return TRUE;
  }
  // The box's own answer is the procedure's result: 1 tells the window system that the
  // notification was handled, 0 that it was not.
  if (g_routed && LOWORD(wParam) == kEditId) {
    CMsgInfo info(message, wParam, lParam, dialog);
    return g_routed->OnCommand(info);
  }
  return FALSE;
}

class EditBoxTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    g_routed = nullptr;
    g_cancelled = 0;
    dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), top_, &RoutingProc, 0);
    ASSERT_NE(dialog_, nullptr);
    // For a child window the menu parameter carries the control id, hence the cast. Both edits are
    // tab stops on the same dialog, so moving the focus between them produces a real EN_KILLFOCUS.
    edit_ = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 300, 120, 22, dialog_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
    other_ = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 330, 120, 22, dialog_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kOtherEditId)), nullptr, nullptr);
    cancel_ = CreateWindowExW(0, u"Button", u"Cancel", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 150, 300, 80, 24,
                              dialog_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), nullptr, nullptr);
    world_.elements["EDT_Name"] = Element{12, kEditId, 0, "UserName", "nametopic"};
    world_.elements["EDT_Other"] = Element{12, kOtherEditId, 0, "Other"};
    world_.elements["BTN_Cancel"] = Element{14, IDCANCEL, 0, "Cancel"};
    // These limits decide what the tests below count as refused: a text needs 2 to 8 characters,
    // so "z" with its one character fails while "bob" and "carol" pass.
    Feature& f = world_.features["UserName"];
    f.displayName = u"&User name";
    f.attributes = {{"*MaxLength:", {"8"}}, {"*MinLength:", {"2"}}, {"*InputType:", {"Text"}}};
    world_.features["Cancel"].displayName = u"Cancel";
    world_.features["Cancel"].options = {{"On"}};
    // The starting good text. Tests look for it in the window to see that a refused text was
    // replaced, and in this map to see that nothing was stored.
    world_.wide["UserName"] = u"alice";
    // Every string load succeeds and spells out its id, so id 4024 gives "S4024 %1". A test can
    // then tell from a caption which refusal was shown, without real string resources.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id)) + u" %1";
          return true;
        });
  }
  // Message boxes a test did not collect are taken here so that they cannot be counted by the next
  // one.
  void TearDown() override {
    g_routed = nullptr;
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  // Brings a box to the state it has on an open dialog: Init first, then OnInit with
  // WM_INITDIALOG, which fills, limits and subclasses the edit window. The check on Init is an
  // EXPECT because a gtest ASSERT may only stand in a function that returns void.
  template <typename Box = CEditBoxSBCS>
  std::unique_ptr<Box> Make(const std::string& name = "EDT_Name") {
    std::unique_ptr<Box> box(new Box(&host_, &world_.data, dialog_, name));
    EXPECT_TRUE(box->Init(nullptr));
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
    box->OnInit(init);
    return box;
  }
  std::u16string Text(HWND window) {
    WCHAR buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    return buffer;
  }
  // Packs the notification as the window system does, with the control id in the low word and the
  // code in the high word. The window handle in lParam is left at 0.
  CMsgInfo Command(WORD code) { return CMsgInfo(WM_COMMAND, MAKEWPARAM(kEditId, code), 0, dialog_); }
  // Counts messages still waiting in the queue without taking them out. A null window counts the
  // message for whichever window it was posted to.
  int Waiting(UINT message, HWND window = nullptr) {
    int n = 0;
    for (const auto& q : Stand::Ui::Queue())
      if (q.message == message && (!window || q.hwnd == window)) ++n;
    return n;
  }
  // Empties the queue by running it, so waiting messages still have their effect. Tests call it to
  // start counting from an empty queue.
  void DropQueue() { Stand::Ui::PumpUntilIdle(); }

  HWND dialog_ = nullptr;
  HWND edit_ = nullptr;
  HWND other_ = nullptr;
  HWND cancel_ = nullptr;
};

TEST_F(EditBoxTest, InitShowsTheStoredTextLimitsTheBoxAndSubclassesItOnce) {
  auto box = Make();
  EXPECT_EQ(Text(edit_), u"alice");
  EXPECT_EQ(SendMessageW(edit_, EM_GETLIMITTEXT, 0, 0), 8);
  EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&EditBoxSubclassProc));
  EXPECT_EQ(box->GetLastGoodText(), u"alice");
  ASSERT_NE(box->GetStringChecker(), nullptr);
  // The box is already subclassed when this update arrives, and the window must carry the same
  // procedure after it.
  const LONG_PTR previous = GetWindowLongPtrW(edit_, GWLP_WNDPROC);
  CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
  box->Update(update);
  EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_WNDPROC), previous);
  // The edit window outlives the box, so the box has to take its procedure off the window and
  // clear the user data. Otherwise a later message would still run the subclass procedure after
  // its box is gone.
  box.reset();
  EXPECT_NE(GetWindowLongPtrW(edit_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&EditBoxSubclassProc));
  EXPECT_EQ(GetWindowLongPtrW(edit_, GWLP_USERDATA), 0);
}

TEST_F(EditBoxTest, NotificationsRouteByCode) {
  auto box = Make<CEditBox>();
  SetWindowTextW(edit_, u"bob");
  // g_routed is null here, so setting the text told the box nothing. This hand-made EN_UPDATE is
  // what carries "bob" into the display information.
  CMsgInfo update = Command(EN_UPDATE);
  EXPECT_EQ(box->OnCommand(update), 1);
  EXPECT_EQ(box->GetDspInfo()->GetText(), u"bob");
  // Nothing is stored until the focus leaves.
  EXPECT_EQ(world_.wide["UserName"], u"alice");
  CMsgInfo change = Command(EN_CHANGE);
  EXPECT_EQ(box->OnCommand(change), 0);
  // Same id and code as a real loss of focus, but under WM_NOTIFY: the box must look at the
  // message before it looks at the code.
  CMsgInfo notCommand(WM_NOTIFY, MAKEWPARAM(kEditId, EN_KILLFOCUS), 0, dialog_);
  EXPECT_EQ(box->OnCommand(notCommand), 0);
  CMsgInfo kill = Command(EN_KILLFOCUS);
  EXPECT_EQ(box->OnCommand(kill), 1);
  EXPECT_EQ(world_.wide["UserName"], u"bob");
  EXPECT_EQ(Waiting(kMsgUpdateAll, dialog_), 1);
}

TEST_F(EditBoxTest, PlainBoxUndoesARefusedEdit) {
  auto box = Make<CEditBox>();
  // The text is replaced as an undoable edit (TRUE in EM_REPLACESEL), because setting the window
  // text would reset the control's undo state. The plain box keeps no last good text, so undo is
  // its way back to "alice".
  SendMessageW(edit_, EM_SETSEL, 0, -1);
  SendMessageW(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"x"));
  CMsgInfo update = Command(EN_UPDATE);
  box->OnCommand(update);
  CMsgInfo kill = Command(EN_KILLFOCUS);
  EXPECT_EQ(box->OnCommand(kill), 1);
  EXPECT_EQ(Text(edit_), u"alice");
  EXPECT_EQ(world_.values["IsDeltaPosActive"], "False");
  EXPECT_EQ(world_.wide["UserName"], u"alice");
  // A refusal in the plain box is silent: no refresh is posted and no message box appears.
  EXPECT_EQ(Waiting(kMsgUpdateAll), 0);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

TEST_F(EditBoxTest, LengthLimitsAreInclusive) {
  auto box = Make();
  struct Case {
    std::u16string text;
    bool accepted;
  };
  // Lengths 2 and 8 are the limits themselves and pass; 1 and 9 lie just outside. The empty text
  // has length 0 and fails because the minimum is 2.
  const Case cases[] = {{u"a", false}, {u"ab", true}, {u"abcdefgh", true}, {u"abcdefghi", false}, {u"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    EXPECT_EQ(box->IsInRange(c.text), c.accepted);
  }
}

TEST_F(EditBoxTest, RefusalsShowTheirMessageAndPutTheLastGoodTextBack) {
  world_.values["pfsst_DeviceType"] = "";
  struct Case {
    const char* kind;
    const char* deviceType;
    std::u16string caption;
  };
  // The device type matters only for the user id: with "MF" it falls back to the caption of the
  // plain MBCS box, 4016, instead of its own 4125.
  const Case cases[] = {{"SBCS", "", u"S4024 %1"},
                        {"MBCS", "", u"S4016 %1"},
                        {"UserID", "SF", u"S4125 %1"},
                        {"UserID", "MF", u"S4016 %1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.deviceType);
    world_.values["pfsst_DeviceType"] = c.deviceType;
    // Set to "True" beforehand, so that the "False" found later can only come from the refusal.
    world_.values["IsDeltaPosActive"] = "True";
    std::unique_ptr<CEditBox> box;
    if (std::string(c.kind) == "SBCS") box = Make<CEditBoxSBCS>();
    else if (std::string(c.kind) == "MBCS") box = Make<CEditBoxMBCS>();
    else box = Make<CEditBoxMBCS_UserID>();
    g_routed = box.get();
    // The box must hold the focus first, or moving to the other box would send no EN_KILLFOCUS.
    SetFocus(edit_);
    SetWindowTextW(edit_, u"z");
    // The answer has to be ready before the focus moves: the check and its message box run inside
    // the SetFocus call below.
    Stand::ScriptMessageBoxAnswer(IDOK);
    // The focus moves on to the other box: the check runs.
    SetFocus(other_);
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(Text(edit_), u"alice");
    EXPECT_EQ(GetFocus(), edit_);
    EXPECT_EQ(world_.values["IsDeltaPosActive"], "False");
    EXPECT_EQ(world_.wide["UserName"], u"alice");
    // The box is unhooked before the focus is dropped, so that leaving the edit window does not
    // start another check. The queue is then emptied while this round's box still exists.
    g_routed = nullptr;
    SetFocus(nullptr);
    DropQueue();
  }
}

TEST_F(EditBoxTest, AnAcceptedTextIsStoredAndBecomesTheLastGood) {
  auto box = Make();
  g_routed = box.get();
  SetFocus(edit_);
  SetWindowTextW(edit_, u"carol");
  SetFocus(other_);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_EQ(world_.wide["UserName"], u"carol");
  EXPECT_EQ(box->GetLastGoodText(), u"carol");
  EXPECT_EQ(Waiting(kMsgUpdateAll, dialog_), 1);
}

TEST_F(EditBoxTest, ValidateChecksOnlyANormalBox) {
  auto box = Make();
  SetWindowTextW(edit_, u"z");
  // With action 8 or 9 the one-character text passes without a message, although IsInRange would
  // refuse it. Once the action is erased, the same text is refused.
  for (LONG action : {8, 9}) {
    SCOPED_TRACE(action);
    world_.actions["UserName"] = action;
    CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
    box->Update(update);
    // Set again after the update, so that Validate meets "z" whatever the update did to the window
    // text.
    SetWindowTextW(edit_, u"z");
    CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
    EXPECT_TRUE(box->Validate(ok));
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  }
  world_.actions.erase("UserName");
  CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
  box->Update(update);
  SetWindowTextW(edit_, u"z");
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
  EXPECT_FALSE(box->Validate(ok));
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  EXPECT_EQ(Text(edit_), u"alice");
  EXPECT_EQ(GetFocus(), edit_);
  SetWindowTextW(edit_, u"dave");
  EXPECT_TRUE(box->Validate(ok));
}

// The user id's refusal names the box by its label without mnemonic.
TEST_F(EditBoxTest, UserIdRefusalNamesTheBox) {
  world_.values["pfsst_DeviceType"] = "SF";
  ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
      .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
        // Only the message text, id 4126, gets placeholders that matter here. The feature's label
        // is "&User name", so finding "User name must be" shows that %1 was filled and the
        // ampersand removed.
        out = id == 4126 ? u"%1 must be %2 to %3" : u"caption";
        return true;
      });
  auto box = Make<CEditBoxMBCS_UserID>();
  Stand::ScriptMessageBoxAnswer(IDOK);
  box->ShowMessage();
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"User name must be"), std::u16string::npos) << WideToUtf8(boxes[0].text);
}

// The byte counts of the device's double-byte code page, measured by the
// system's own converter.
size_t Cp932Bytes(const std::u16string& text) {
  iconv_t cd = iconv_open("CP932", "UTF-16LE");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // The text is handed over as raw bytes, two for each UTF-16 unit, in the little-endian order
  // named in iconv_open.
  std::string in(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  std::string out(text.size() * 4 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
  iconv_close(cd);
  // iconv lowers ol by each byte it writes, so the size of the buffer less what is left is the
  // byte count of the converted text.
  return out.size() - ol;
}

TEST_F(EditBoxTest, TruncateTextCutsToTheDeviceByteLengthBetweenCharacters) {
  // The code page decides how many bytes a character takes, so it is set before the box is made
  // and used.
  ASSERT_TRUE(Stand::SetAnsiCodePage(932));
  auto box = Make<CEditBoxMBCS>();
  struct Case {
    std::u16string text;
    std::u16string expected;
    bool cut;
  };
  // Maximum length 8 bytes; each kana is two bytes, half-width kana one.
  const Case cases[] = {
      {u"abcdefgh", u"abcdefgh", false},
      {u"abcdefghi", u"abcdefgh", true},
      {u"a\u3042\u3044\u3046\u3048", u"a\u3042\u3044\u3046", true},   // 9 bytes: the last kana goes whole
      {u"\u3042\u3044\u3046\u3048", u"\u3042\u3044\u3046\u3048", false},  // exactly 8
      {u"ab\u3042\u3044\u3046\u3048", u"ab\u3042\u3044\u3046", true},
      {u"\uFF71\uFF72\uFF73\uFF74\uFF75\uFF76\uFF77\uFF78\uFF79", u"\uFF71\uFF72\uFF73\uFF74\uFF75\uFF76\uFF77\uFF78",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    std::u16string text = c.text;
    EXPECT_EQ(box->TruncateText(text), c.cut);
    EXPECT_EQ(text, c.expected);
    EXPECT_LE(Cp932Bytes(text), 8u);
    // Shows that the cut took no more than needed: one character more would pass 8 bytes. For "a"
    // and four kana, 9 bytes, the kept text has 1 + 3 * 2 = 7, and the next kana would make 9.
    if (c.cut) {
      EXPECT_GT(Cp932Bytes(c.text.substr(0, text.size() + 1)), 8u);
    }
  }
}

TEST_F(EditBoxTest, HotKeyCharacterTable) {
  std::vector<std::pair<char16_t, UINT>> expected;
  for (char16_t c = u'1'; c <= u'9'; ++c) expected.push_back({c, UINT(c)});
  expected.push_back({u'0', 0x30});
  for (char16_t c = u'A'; c <= u'Z'; ++c) {
    // D and H are left out because the key handler answers Alt+D and Alt+H itself; the table must
    // give 0 for them in either case.
    if (c == u'D' || c == u'H') continue;
    expected.push_back({char16_t(c + 32), UINT(c)});
    expected.push_back({c, UINT(c)});
  }
  // Ten digits plus 24 letters in two cases make 10 + 48 = 58. The count guards against a loop
  // above that silently leaves entries out.
  ASSERT_EQ(expected.size(), 58u);
  for (const auto& [c, key] : expected) EXPECT_EQ(CHotKeyEvent::KeyOfCharacter(c), key) << char(c);
  for (char16_t c : {u'd', u'D', u'h', u'H', u'&', u' ', u'\u3042'}) EXPECT_EQ(CHotKeyEvent::KeyOfCharacter(c), 0u);
}

TEST_F(EditBoxTest, AltDHoldsTheDefaultsPressUntilReleased) {
  auto box = Make();
  // Sent to the window itself, so this also covers the path through the subclass procedure. The
  // box still shows "alice", an accepted text.
  EXPECT_EQ(SendMessageW(edit_, WM_SYSKEYDOWN, 'D', 0), 0);
  EXPECT_EQ(world_.values["IsDefultCancelBtnDown"], "True");
  // Other keys up leave it.
  SendMessageW(edit_, WM_SYSKEYUP, 'E', 0);
  EXPECT_EQ(world_.values["IsDefultCancelBtnDown"], "True");
  SendMessageW(edit_, WM_SYSKEYUP, 'D', 0);
  EXPECT_EQ(world_.values["IsDefultCancelBtnDown"], "False");
}

TEST_F(EditBoxTest, AltDigitMatchesTheHotKeyTableAndKeepsARefusedBoxFocused) {
  // Lists 1 and A as the dialog's hot keys. The test presses 1, which is in the table, and then 2,
  // which is not.
  world_.values["HotKeyTable"] = "1A";
  auto box = Make();
  SetWindowTextW(edit_, u"z");
  SetFocus(other_);
  DropQueue();
  Stand::TakeMessageBoxes();
  SetWindowTextW(edit_, u"z");
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo key(WM_SYSKEYDOWN, '1', 0, dialog_);
  CHotKeyEvent event(key, &world_.data, box.get(), edit_, dialog_);
  // The refused text pulls the focus back from the other box. The result 1 means that the edit
  // control does not get the key.
  EXPECT_EQ(event.Execute(), 1);
  EXPECT_EQ(GetFocus(), edit_);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  // A key not in the table: swallowed, focus left where it is.
  SetFocus(other_);
  DropQueue();
  Stand::TakeMessageBoxes();
  SetWindowTextW(edit_, u"z");
  CMsgInfo other(WM_SYSKEYDOWN, '2', 0, dialog_);
  CHotKeyEvent second(other, &world_.data, box.get(), edit_, dialog_);
  EXPECT_EQ(second.Execute(), 1);
  EXPECT_EQ(GetFocus(), other_);
  // Keys outside digits and letters go to the edit control.
  CMsgInfo f10(WM_SYSKEYDOWN, 0x79 /* F10 */, 0, dialog_);
  // F10 is neither digit nor letter, so 0 passes it on to the edit control.
  EXPECT_EQ(CHotKeyEvent(f10, &world_.data, box.get(), edit_, dialog_).Execute(), 0);
}

TEST_F(EditBoxTest, AltHSetsTheHelpFlagOnlyForARefusedText) {
  auto box = Make();
  // Seeded so that the check after the accepted text compares against a known value; only the
  // refused text may turn it to "True".
  world_.values["IsHelpHotKeyDown"] = "False";
  SetWindowTextW(edit_, u"valid");
  EXPECT_EQ(SendMessageW(edit_, WM_SYSKEYDOWN, 'H', 0), 0);
  EXPECT_EQ(world_.values["IsHelpHotKeyDown"], "False");
  SetWindowTextW(edit_, u"z");
  Stand::ScriptMessageBoxAnswer(IDOK);
  SendMessageW(edit_, WM_SYSKEYDOWN, 'H', 0);
  EXPECT_EQ(world_.values["IsHelpHotKeyDown"], "True");
}

// F1 is answered in the box; the help request the window system sends after
// it then finds the flag: help shows once for a valid text, never for a
// refused one.
TEST_F(EditBoxTest, F1ShowsHelpOnlyForAValidText) {
  auto box = Make();
  // Plays both halves of an F1 press: the key message through the handler, then the WM_HELP that
  // the window system would send after it.
  auto press = [&](const std::u16string& text) {
    SetWindowTextW(edit_, text.c_str());
    CMsgInfo key(WM_KEYDOWN, VK_F1, 0, dialog_);
    EXPECT_EQ(CHotKeyEvent(key, &world_.data, box.get(), edit_, dialog_).Execute(), 1);
    CMsgInfo help(WM_HELP, 0, 0, dialog_);
    box->OnHelp(help);
  };
  press(u"valid");
  auto calls = Stand::Help::TakeHtmlHelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, u"C:\\Drv\\QVSAMPLE.CHM::nametopic");
  // The flag is down again after both presses, so a refused press does not block the help of the
  // next one.
  EXPECT_EQ(world_.values["IsHelpHotKeyDown"], "False");
  Stand::ScriptMessageBoxAnswer(IDOK);
  press(u"z");
  EXPECT_TRUE(Stand::Help::TakeHtmlHelpCalls().empty());
  EXPECT_EQ(world_.values["IsHelpHotKeyDown"], "False");
  EXPECT_EQ(GetFocus(), edit_);
  // Other keys reach the edit control.
  CMsgInfo letter(WM_KEYDOWN, 'A', 0, dialog_);
  EXPECT_EQ(CHotKeyEvent(letter, &world_.data, box.get(), edit_, dialog_).Execute(), 0);
}

TEST_F(EditBoxTest, DeleteActionKeepsARefusedBoxFocusedOnAltD) {
  auto box = Make();
  SetWindowTextW(edit_, u"z");
  SetFocus(other_);
  DropQueue();
  Stand::TakeMessageBoxes();
  SetWindowTextW(edit_, u"z");
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo key(WM_SYSKEYDOWN, 'D', 0, dialog_);
  EXPECT_EQ(CHotKeyEvent_DeleteAction(key, &world_.data, box.get(), edit_, dialog_).Execute(), 1);
  EXPECT_EQ(GetFocus(), edit_);
  // Compared with "True" and not with "False", because a refused Alt+D may leave the variable
  // unset, and reading it from the map then gives an empty string.
  EXPECT_NE(world_.values["IsDefultCancelBtnDown"], "True");
  SetWindowTextW(edit_, u"valid");
  EXPECT_EQ(CHotKeyEvent_DeleteAction(key, &world_.data, box.get(), edit_, dialog_).Execute(), 1);
  EXPECT_EQ(world_.values["IsDefultCancelBtnDown"], "True");
}

TEST_F(EditBoxTest, WithoutAPreviousProcedureTheWindowProcFails) {
  CEditBoxSBCS box(&host_, &world_.data, dialog_, "EDT_Name");
  // Init alone does not subclass the window; that happens in OnInit, which is left out here. There
  // is then no earlier procedure to pass the message to, and E_FAIL is the result.
  ASSERT_TRUE(box.Init(nullptr));
  CMsgInfo paint(WM_PAINT, 0, 0, dialog_);
  EXPECT_EQ(box.WindowProc(paint), E_FAIL);
}

// Cancel pressed while a refused text is in the box: the check waits for the
// press; let go outside, it runs; let go on the button, the dialog is
// cancelled without the message.
TEST_F(EditBoxTest, APressOfCancelPutsOffTheCheck) {
  auto box = Make();
  std::unique_ptr<CButton> cancel(new CButton(&host_, &world_.data, dialog_, "BTN_Cancel", "TAB_Scope"));
  ASSERT_TRUE(cancel->Init(nullptr));
  CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
  cancel->OnInit(init);
  g_routed = box.get();

  // The outside release comes first because it leaves the dialog open with the focus back in the
  // box, which the second round can start from.
  for (bool releasedOutside : {true, false}) {
    SCOPED_TRACE(releasedOutside);
    SetFocus(edit_);
    SetWindowTextW(edit_, u"z");
    DropQueue();
    // The press moves the focus to the button, so the box loses it in the middle of this call.
    // Instead of checking, it posts its own control id to the button as kMsgDeferredFocus.
    SendMessageW(cancel_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(world_.values["IsDefultCancelBtnDown"], "True");
    EXPECT_EQ(GetFocus(), cancel_);
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
    bool deferred = false;
    for (const auto& q : Stand::Ui::Queue())
      if (q.hwnd == cancel_ && q.message == kMsgDeferredFocus) {
        EXPECT_EQ(q.lParam, kEditId);
        deferred = true;
      }
    EXPECT_TRUE(deferred);
    // Until the queue runs, the id is only a waiting message; afterwards the button holds it and
    // can use it when the mouse is let go.
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(cancel->DeferredControlId(), kEditId);
    if (releasedOutside) {
      Stand::ScriptMessageBoxAnswer(IDOK);
      // The cast keeps -3 within the low word. The point (-3, 40) lies left of and below the 80 by
      // 24 button, so the release is no click; the button posts a WM_COMMAND to the dialog
      // instead, and that runs the put-off check.
      SendMessageW(cancel_, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(-3), 40));
      EXPECT_EQ(Waiting(WM_COMMAND, dialog_), 1);
      Stand::Ui::PumpUntilIdle();
      const auto boxes = Stand::TakeMessageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, u"S4024 %1");
      EXPECT_EQ(Text(edit_), u"alice");
      EXPECT_EQ(GetFocus(), edit_);
      EXPECT_EQ(g_cancelled, 0);
    } else {
      SendMessageW(cancel_, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
      Stand::Ui::PumpUntilIdle();
      EXPECT_EQ(g_cancelled, 1);
      EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
    }
  }
  g_routed = nullptr;
}

TEST_F(EditBoxTest, FocusOnTheRelatedControlRefreshesInsteadOfChecking) {
  // Names the other edit box as the related control, so moving there does not count as leaving.
  // The dialog is refreshed once, and "z" is neither refused nor stored.
  ON_CALL(world_.data, GetLayoutAttrID("*RelatedCtrlID:", "EDT_Name")).WillByDefault([](auto&&...) {
    return std::string("EDT_Other");
  });
  auto box = Make();
  g_routed = box.get();
  SetFocus(edit_);
  SetWindowTextW(edit_, u"z");
  DropQueue();
  SetFocus(other_);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_EQ(Waiting(kMsgUpdateAll, dialog_), 1);
  EXPECT_EQ(world_.wide["UserName"], u"alice");
}

TEST_F(EditBoxTest, AfterCloseNoCheckRuns) {
  auto box = Make();
  g_routed = box.get();
  SetFocus(edit_);
  SetWindowTextW(edit_, u"z");
  CMsgInfo close(WM_COMMAND, IDCANCEL, 0, dialog_);
  EXPECT_EQ(box->OnClose(close), 1);
  SetFocus(other_);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  // After OnClose a call without a message gets false, while the EN_UPDATE message below still
  // gets true: closing alone does not settle the answer.
  EXPECT_FALSE(box->ShouldCheckOnKillFocus(nullptr));
  CMsgInfo update(WM_COMMAND, MAKEWPARAM(kEditId, EN_UPDATE), 0, dialog_);
  EXPECT_TRUE(box->ShouldCheckOnKillFocus(&update));
}

TEST_F(EditBoxTest, UnitsKindAndBlankTexts) {
  auto box = Make();
  // An empty unit name falls back to 0, millimetres.
  for (const auto& [units, kind] : std::vector<std::pair<std::string, int>>{
           {"Millimeter", 0}, {"Inches", 1}, {"Point", 2}, {"", 0}}) {
    world_.values["Units"] = units;
    EXPECT_EQ(box->GetUnitsKind(), kind) << units;
  }
  // Blank means at least one character and nothing but white space, so the empty text does not
  // count.
  EXPECT_TRUE(IsAllBlank(u" \t "));
  EXPECT_FALSE(IsAllBlank(u""));
  EXPECT_FALSE(IsAllBlank(u" a "));
}

TEST_F(EditBoxTest, FactoryMakesATextBoxOnlyForTextInput) {
  CCtrCreator creator(&host_, &world_.data);
  struct Case {
    std::vector<std::string> inputType;
    bool made;
  };
  const Case cases[] = {{{"Text"}, true}, {{"Password"}, false}, {{}, false}};
  for (const Case& c : cases) {
    // Erasing the attribute tests a feature with no input type at all, which yields no control,
    // just as "Password" does.
    if (c.inputType.empty()) world_.features["UserName"].attributes.erase("*InputType:");
    else world_.features["UserName"].attributes["*InputType:"] = c.inputType;
    std::unique_ptr<CCtrlBase> control(creator.CreateControl("EDT_Name", dialog_, "TAB_Scope", nullptr));
    EXPECT_EQ(control != nullptr, c.made);
    if (control) {
      EXPECT_NE(dynamic_cast<CEditBox*>(control.get()), nullptr);
      // The factory makes the plain box here, not the one with the single-byte character rules.
      EXPECT_EQ(dynamic_cast<CEditBoxSBCS*>(control.get()), nullptr);
    }
  }
}

}  // namespace
}  // namespace Qvpf
