/*
 * Runs a dialog's edit controls: shows the text of a display information object, takes typing back
 * into it and stores it when the focus leaves. EN_UPDATE copies the window's text into info_;
 * OnKillFocus then stores that text or undoes it, as IsInRange decides. CheckOnKillFocus and
 * ValidateText instead put back a last good text held by the caller, after a message. The window
 * is subclassed, so CHotKeyEvent sees its messages first and can have the text validated before a
 * shortcut acts. Variables in the data manager carry the state of pressed shortcuts to the focus
 * checks.
 */
#include "EditBox.h"

#include <cwctype>

#include "LayoutQuery.h"
#include "checks/StringCodeCheck.h"
#include "constraints/CstMessages.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// GetText's buffer: longer texts are cut to one less.
constexpr int kTextBuffer = 1024;

// The dialog items whose press may abandon a box: Cancel and the two
// Defaults buttons.
constexpr int kDefaultsItem = 3110;
constexpr int kDefaultsItem2 = 3033;

}  // namespace

CEditBox::CEditBox(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId)
    : CCtrlBase(owner, data, dialog, name, suffixId) {}

CEditBox::~CEditBox() {
  // previous_ is set only once the window was subclassed, and IsWindow covers a window destroyed
  // before this object. The old procedure goes back first, so that the subclass procedure gets no
  // message after the pointer to this object is cleared.
  if (previous_ && window_ && IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  }
}

int CEditBox::OnClose(CMsgInfo&) {
  // Makes ShouldCheckOnKillFocus ignore the focus loss that closing causes. OnInit and InitText
  // clear it again.
  closing_ = true;
  return 1;
}

int CEditBox::OnInit(CMsgInfo& message) {
  closing_ = false;
  return Update(message);
}

int CEditBox::Update(CMsgInfo& message) {
  CCtrlBase::Update(message);
  // Runs on each update but takes effect once, because SubclassWindow returns early when previous_
  // is set.
  SubclassWindow();
  return 0;
}

int CEditBox::OnCommand(CMsgInfo& message) {
  if (message.message != WM_COMMAND) return 0;
  switch (HIWORD(message.wParam)) {
    case EN_KILLFOCUS:
      return OnKillFocus(message);
    case EN_UPDATE:
      return ApplyEditText(message);
    default:
      return 0;
  }
}

void CEditBox::OnInfoChanged(int, bool) {
  ShowLabel();
  const int limit = info_ ? info_->GetMaxLength() : 0;
  // An edit control takes a limit of 0 as its own largest limit, not as no input. IsInRange is
  // stricter: with a maximum of 0 it accepts only the empty text.
  if (window_) SendMessageW(window_, EM_LIMITTEXT, static_cast<WPARAM>(limit > 0 ? limit : 0), 0);
  const std::string feature = GetFeatureName();
  // The checker is built for one feature name, so a change of feature needs a new one.
  checker_ = std::make_unique<CCheckStringCode>(data_ ? data_->GetDeviceModelMgr() : nullptr, feature.c_str());
}

void CEditBox::OnStateChanged(int, bool) {
  if (window_ && info_) SetWindowTextW(window_, info_->GetText().c_str());
  ApplyState();
}

// Stores the text held by info_ without reading the window. A dimmed or hidden box is left out, so
// its text is not written.
void CEditBox::KeepShownText() {
  if (info_ && info_->GetState() == kStateNormal && IsInRange(info_->GetText())) info_->StoreValue();
}

// Reads the window itself, unlike KeepShownText. A text out of range is dropped silently:
// lastGood, info_ and the stored value keep what they had.
void CEditBox::KeepText(std::u16string& lastGood) {
  if (!info_ || info_->GetState() != kStateNormal) return;
  std::u16string text;
  GetText(text);
  if (!IsInRange(text)) return;
  lastGood = text;
  if (text != info_->GetText()) info_->SetText(text);
  info_->StoreValue();
}

// Changes only the copy in info_ while the user types; nothing is stored until the focus leaves.
int CEditBox::ApplyEditText(CMsgInfo&) {
  std::u16string text;
  GetText(text);
  if (info_ && text != info_->GetText()) info_->SetText(text);
  return 1;
}

int CEditBox::OnKillFocus(CMsgInfo& message) {
  // Takes the text from info_, not from the window, and so relies on EN_UPDATE having kept the two
  // in step.
  const std::u16string text = info_ ? info_->GetText() : std::u16string();
  const auto end = static_cast<WPARAM>(text.size());
  if (!IsInRange(text)) {
    if (data_) data_->SetValue("IsDeltaPosActive", "False");
    // Takes back the last edit and then places the caret; the control limits a position beyond its
    // text to the end.
    SendMessageW(window_, EM_UNDO, 0, 0);
    SendMessageW(window_, EM_SETSEL, end, static_cast<LPARAM>(end));
  } else if (info_ && info_->StoreValue()) {
    // StoreValue returns true only for a change, so leaving an untouched box asks for no update.
    message.PostUpdateRequest();
  }
  // A later undo can then not reach back to edits made before this focus loss.
  SendMessageW(window_, EM_EMPTYUNDOBUFFER, 0, 0);
  return 1;
}

// Both limits are inclusive and count UTF-16 units. The length is made signed so that the
// comparison with an int limit stays signed. Without info_ both limits are 0 and only an empty
// text can pass. The virtual character check runs last, on texts whose length fits.
bool CEditBox::IsInRange(const std::u16string& text) {
  const int minimum = info_ ? info_->GetMinLength() : 0;
  const int maximum = info_ ? info_->GetMaxLength() : 0;
  const auto length = static_cast<long long>(text.size());
  return length >= minimum && length <= maximum && IsTextAllowed(text);
}

bool CEditBox::IsTextAllowed(const std::u16string&) { return true; }

void CEditBox::GetText(std::u16string& out) {
  WCHAR buffer[kTextBuffer] = {};
  GetDlgItemTextW(dialog_, itemId_, buffer, kTextBuffer);
  out = buffer;
}

void CEditBox::SetText(const std::u16string& text) {
  SetDlgItemTextW(dialog_, itemId_, text.c_str());
  const auto end = static_cast<WPARAM>(text.size());
  SendDlgItemMessageW(dialog_, itemId_, EM_SETSEL, end, static_cast<LPARAM>(end));
}

bool CEditBox::IsInvalidInput(std::u16string&) { return false; }

void CEditBox::ShowMessage() {}

// A message other than EN_KILLFOCUS is a direct request and is always checked; a null message
// never is.
bool CEditBox::ShouldCheckOnKillFocus(CMsgInfo* message) {
  if (!message) return false;
  if (message->message != WM_COMMAND || HIWORD(message->wParam) != EN_KILLFOCUS) return true;
  // The order counts, since the last two calls can post messages. They run only when no message
  // box is up and the dialog is not closing.
  return !showingMessage_ && !closing_ && !IsCancelling() && !IsFocusOnRelatedControl(*message);
}

LRESULT CEditBox::WindowProc(CMsgInfo& message) {
  CHotKeyEvent event(message, data_, this, window_, dialog_);
  // A nonzero result means the key was handled, and the original procedure never sees it.
  if (event.Execute() != 0) return 0;
  if (!previous_) return E_FAIL;
  return CallWindowProcW(previous_, window_, message.message, message.wParam, message.lParam);
}

void CEditBox::SubclassWindow() {
  if (previous_ || !window_ || !MaySubclassControlWindow(window_, *this, subclassRefused_)) return;
  previous_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC));
  // The pointer is stored before the procedure is installed, so the first message already finds
  // it. The cast to CSubclassedControl comes first because a base class may lie at another
  // address, and a reader must convert back to that same type.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<CSubclassedControl*>(this)));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditBoxSubclassProc));
}

bool CEditBox::IsCancelling() {
  HWND focus = GetFocus();
  // GetFocus answers null when the focus went to another thread's window, such as another
  // application; that is not a cancel.
  if (!focus) return false;
  const bool leaving = focus == GetDlgItem(dialog_, IDCANCEL) || focus == GetDlgItem(dialog_, kDefaultsItem) ||
                       focus == GetDlgItem(dialog_, kDefaultsItem2);
  if (leaving) {
    std::string down;
    if (data_) data_->GetValue("IsDefultCancelBtnDown", down);
    // Focus on one of the three buttons is not enough: the variable must also say that the button
    // is held down.
    if (down == "True") {
      // The button replays the check when the press is abandoned.
      PostMessageW(focus, kMsgDeferredFocus, 0, static_cast<LPARAM>(itemId_));
      return true;
    }
  }
  // A Cancel button the layout does not bind sets no flag: the mouse held
  // on it says the same (the click that follows discards the dialog).
  if (focus == GetDlgItem(dialog_, IDCANCEL) && GetKeyState(VK_LBUTTON) < 0) return true;
  // The dialog may be a page of a sheet that has the Cancel button. There the focus alone counts,
  // without the flag or the mouse.
  HWND sheet = GetParent(dialog_);
  return sheet && focus == GetDlgItem(sheet, IDCANCEL);
}

bool CEditBox::IsFocusOnRelatedControl(CMsgInfo& message) {
  const std::string related = LayoutAttr(data_, "*RelatedCtrlID:", name_);
  if (related.empty()) return false;
  const LONG id = LayoutResourceId(data_, related, "Resource");
  HWND focus = GetFocus();
  if (id == 0 || !focus || focus != GetDlgItem(dialog_, id)) return false;
  // The check is skipped for a move to the related control, but the update is still requested.
  message.PostUpdateRequest();
  return true;
}

int CEditBox::GetUnitsKind() {
  std::string units;
  if (data_) data_->GetValue("Units", units);
  if (units == "Inches") return 1;
  if (units == "Point") return 2;
  return 0;
}

bool CEditBox::ValidateText(CMsgInfo&, std::u16string& lastGood) {
  // A box without info_, or one that is dimmed or hidden, counts as valid because the user cannot
  // correct it.
  if (!info_ || info_->GetState() != kStateNormal) return true;
  std::u16string text;
  GetText(text);
  if (IsInRange(text)) return true;
  // The message and the focus change can themselves cause EN_KILLFOCUS. While the flag is set,
  // ShouldCheckOnKillFocus refuses that nested check.
  showingMessage_ = true;
  ShowMessage();
  if (window_) SetFocus(window_);
  SetText(lastGood);
  showingMessage_ = false;
  return false;
}

int CEditBox::InitText(CMsgInfo& message, std::u16string& lastGood) {
  closing_ = false;
  Update(message);
  // Cleared first, so the text is empty without a feature name or data manager. Otherwise the last
  // good text starts from the stored setting, not from what the window shows.
  lastGood.clear();
  const std::string feature = GetFeatureName();
  if (data_ && !feature.empty()) data_->GetSettingW(feature, lastGood);
  return 0;
}

int CEditBox::CheckOnKillFocus(CMsgInfo& message, std::u16string& lastGood) {
  if (!ShouldCheckOnKillFocus(&message)) return 1;
  std::u16string text;
  GetText(text);
  if (IsInRange(text)) {
    lastGood = text;
    if (info_) {
      info_->SetText(text);
      info_->StoreValue();
    }
    // Posted after each accepted text, even when StoreValue found no change, unlike in
    // OnKillFocus.
    message.PostUpdateRequest();
  } else {
    if (data_) data_->SetValue("IsDeltaPosActive", "False");
    ShowMessage();
    if (window_) {
      SetWindowTextW(window_, lastGood.c_str());
      SetFocus(window_);
    }
  }
  return 1;
}

bool CEditBoxSBCS::IsTextAllowed(const std::u16string& text) {
  // Until OnInfoChanged has built a checker, each text passes.
  return !checker_ || checker_->CheckString(text, true);
}

void CEditBoxSBCS::ShowMessage() {
  const std::string feature = GetFeatureName();
  CCstMessage_54(data_, StringLibraries(data_), dialog_, feature.c_str()).Show();
}

bool CEditBoxMBCS::IsTextAllowed(const std::u16string& text) {
  return !checker_ || checker_->CheckString(text, false);
}

void CEditBoxMBCS::ShowMessage() {
  const std::string feature = GetFeatureName();
  CCstMessage_24(data_, StringLibraries(data_), dialog_, feature.c_str()).Show();
}

bool CEditBoxMBCS::TruncateText(std::u16string& text) {
  IDeviceModelMgr* manager = data_ ? data_->GetDeviceModelMgr() : nullptr;
  const UINT codePage = manager ? GetDeviceCodePage(*manager) : GetACP();
  const int maximum = info_ ? info_->GetMaxLength() : 0;
  // The maximum is applied here in bytes of the device's code page, whereas IsInRange counts
  // UTF-16 units. With two bytes to a character, a maximum of 8 leaves room for 4 characters.
  // Without a device model manager the system's ANSI code page is used.
  return TruncateToByteLength(text, codePage, static_cast<DWORD>(maximum > 0 ? maximum : 0));
}

void CEditBoxMBCS_UserID::ShowMessage() {
  std::string deviceType;
  if (data_) data_->GetValue("pfsst_DeviceType", deviceType);
  if (deviceType == "MF") {
    CEditBoxMBCS::ShowMessage();
    return;
  }
  const std::string feature = GetFeatureName();
  CCstMessage_05(data_, StringLibraries(data_), dialog_, feature.c_str())
      .ShowWithArgs(RemoveMnemonic(MakeDisplayText(GetDisplayName())));
}

// ---- hot keys

UINT CHotKeyEvent::KeyOfCharacter(char16_t c) {
  // Digits first, then each letter but D and H, lower case before upper;
  // the first match wins.
  static const struct {
    char16_t character;
    UINT key;
  } kTable[] = {
      {u'1', 0x31}, {u'2', 0x32}, {u'3', 0x33}, {u'4', 0x34}, {u'5', 0x35}, {u'6', 0x36}, {u'7', 0x37},
      {u'8', 0x38}, {u'9', 0x39}, {u'0', 0x30}, {u'a', 0x41}, {u'A', 0x41}, {u'b', 0x42}, {u'B', 0x42},
      {u'c', 0x43}, {u'C', 0x43}, {u'e', 0x45}, {u'E', 0x45}, {u'f', 0x46}, {u'F', 0x46}, {u'g', 0x47},
      {u'G', 0x47}, {u'i', 0x49}, {u'I', 0x49}, {u'j', 0x4A}, {u'J', 0x4A}, {u'k', 0x4B}, {u'K', 0x4B},
      {u'l', 0x4C}, {u'L', 0x4C}, {u'm', 0x4D}, {u'M', 0x4D}, {u'n', 0x4E}, {u'N', 0x4E}, {u'o', 0x4F},
      {u'O', 0x4F}, {u'p', 0x50}, {u'P', 0x50}, {u'q', 0x51}, {u'Q', 0x51}, {u'r', 0x52}, {u'R', 0x52},
      {u's', 0x53}, {u'S', 0x53}, {u't', 0x54}, {u'T', 0x54}, {u'u', 0x55}, {u'U', 0x55}, {u'v', 0x56},
      {u'V', 0x56}, {u'w', 0x57}, {u'W', 0x57}, {u'x', 0x58}, {u'X', 0x58}, {u'y', 0x59}, {u'Y', 0x59},
      {u'z', 0x5A}, {u'Z', 0x5A},
  };
  // Ten digits and 24 letters in two cases make 10 + 48 = 58; D and H have their own branches in
  // Execute.
  static_assert(sizeof(kTable) / sizeof(kTable[0]) == 58);
  for (const auto& entry : kTable)
    if (entry.character == c) return entry.key;
  return 0;
}

// No control counts as valid, which is why callers that go on to use control_ test it again.
bool CHotKeyEvent::ControlValidates() { return !control_ || control_->AllowHotKey(message_); }

void CHotKeyEvent::SetVariable(const char* name, const char* value) {
  if (data_) data_->SetValue(name, value);
}

// Returns 1 for a key it handled, which WindowProc then keeps from the edit control, and 0 for
// messages that must go on to it, such as ordinary typing.
LRESULT CHotKeyEvent::Execute() {
  const UINT key = static_cast<UINT>(message_.wParam);
  switch (message_.message) {
    case WM_KEYDOWN:
      if (key != VK_F1) return 0;
      // The dialog's help request that follows finds the flag: with a
      // refused text it only brings the focus back.
      SetVariable("IsHelpHotKeyDown", "True");
      if (ControlValidates() && control_) control_->OnHelp(message_);
      return 1;
    case WM_SYSKEYDOWN: {
      const bool digit = key >= 0x30 && key <= 0x39;
      const bool letter = key >= 0x41 && key <= 0x5A;
      // Other Alt combinations, such as Alt+F4, go on to the original procedure.
      if (!digit && !letter) return 0;
      if (key == 'D') {
        // Set while the key is down, so that IsCancelling finds "True" if the focus moves to a
        // button; WM_SYSKEYUP clears it.
        SetVariable("IsDefultCancelBtnDown", "True");
      } else if (key == 'H') {
        if (!ControlValidates()) SetVariable("IsHelpHotKeyDown", "True");
      } else {
        // SendMessageW returns only after the dialog has handled the message, so the table is read
        // after that.
        SendMessageW(dialog_, kMsgHotKeyTable, 0, 0);
        std::string table;
        if (data_) data_->GetValue("HotKeyTable", table);
        for (char c : table) {
          // Letters match in either case: both p and P give 0x50. The cast to unsigned char keeps
          // a byte above 127 from becoming negative, and unknown characters give 0, which equals
          // no digit or letter key.
          if (KeyOfCharacter(static_cast<unsigned char>(c)) != key) continue;
          if (!ControlValidates() && window_) SetFocus(window_);
          // The first match ends the loop, so the text is validated at most once per key.
          break;
        }
      }
      return 1;
    }
    case WM_SYSKEYUP:
      if (key != 'D') return 0;
      SetVariable("IsDefultCancelBtnDown", "False");
      return 1;
    default:
      return 0;
  }
}

LRESULT CHotKeyEvent_DeleteAction::Execute() {
  // Validates before the base class can set the button flag. A refused text keeps the focus in the
  // box and the flag stays unset; otherwise the base class handles the key as usual.
  if (message_.message == WM_SYSKEYDOWN && message_.wParam == 'D' && !ControlValidates()) {
    if (window_) SetFocus(window_);
    return 1;
  }
  return CHotKeyEvent::Execute();
}

bool IsAllBlank(const std::u16string& text) {
  // An empty text does not count as blank: two spaces give true, but "" and " a" give false.
  if (text.empty()) return false;
  for (char16_t c : text)
    if (!std::iswspace(static_cast<wint_t>(c))) return false;
  return true;
}

}  // namespace Qvpf
