/*
 * Shows the job's special pages in a three-column list view and drives the buttons and pictures
 * that change them. The controls hold no page data: they fetch one shared model through
 * SharedModel, change it or open a dialog over it, and record a number for the last operation.
 * Delete, move and undo also store the record, then ask for an update. On that update the list
 * rebuilds or refreshes its rows from the model, and the buttons work out their state again. The
 * last operation also decides how rows are redrawn and which button takes the focus.
 */
#include "SPSummaryList.h"

#include <memory>
#include <vector>

#include "CtrCreator.h"
#include "DspCreator.h"
#include "DspDialogs.h"
#include "LayoutQuery.h"
#include "SPListModel.h"
#include "SPPaperControls.h"
#include "UICommand.h"
#include "constraints/CstMessages.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Starting width of all three columns; the constructor and Update then resize the third.
constexpr int kColumnWidth = 90;

// Gives null for null data, so a caller that got a model may use its data pointer without another
// test.
CSP_ListViewDisplayInfo* SharedModel(IDataMgr* data) {
  return data ? GetSPDisplayInfo(data, kSPEditedSettings) : nullptr;
}

LRESULT SendList(HWND list, UINT message, WPARAM wParam, const void* lParam) {
  return SendMessageW(list, message, wParam, reinterpret_cast<LPARAM>(lParam));
}

// Only the bits in `mask` change. A zero `state` with a non-zero mask therefore clears those bits,
// which is how rows are deselected.
void SetRowState(HWND list, int row, UINT state, UINT mask) {
  LVITEMW item{};
  item.state = state;
  item.stateMask = mask;
  SendList(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), &item);
}

// The row must already exist, because this message sets text but adds no row. The const_cast is
// needed only because the structure's field is not const; the list reads the text here.
void SetSubItem(HWND list, int row, int sub, const std::u16string& text) {
  LVITEMW item{};
  item.iSubItem = sub;
  item.pszText = const_cast<LPWSTR>(text.c_str());
  SendList(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), &item);
}

bool IsTabPaper(const std::string& type) {
  for (const char* tab : {"Tab1", "Tab2", "Tab3", "Tab4", "Tab1Exception", "Tab2Exception"})
    if (type == tab) return true;
  return false;
}

// Remembers the last operation, runs the dialog in `mode`, and records
// `operation` after OK (when `onlyChanged`, only if the list changed).
int RunSPDialog(CSystemUIInfo* owner, IDataMgr* data, HWND window, const std::string& name, int mode, int operation,
                bool onlyChanged) {
  CSP_ListViewDisplayInfo* model = SharedModel(data);
  if (!model) return 0;
  // Operation numbers recorded in this code: 1 covers, 2 inserts, 3 exceptions, 4 edit, 5 delete,
  // 6 delete all, 7 undo, 8 move. The old number is kept so that a cancelled or failed dialog
  // leaves it as it was.
  const int last = model->GetLastOperation();
  model->SetDialogMode(mode);
  const int result = OpenDialogFromControl(owner, data, window, name);
  // Fetched again because the dialog ran its own message loop in between, and the earlier pointer
  // is not relied on after it.
  model = SharedModel(data);
  if (result == IDOK) {
    if (!onlyChanged || model->IsChanged()) model->SetLastOperation(operation);
  } else {
    model->SetLastOperation(last);
  }
  // Mode 0 is put back on both paths, so a dialog mode does not outlast its dialog.
  model->SetDialogMode(0);
  return result;
}

// `kind` runs from 1 to 3 and serves as table index, dialog mode and recorded operation. Kind 2
// accepts only "DLG_D036_AddInserts", runs it in mode 2 and records 2 after OK. Another name
// returns 0 and opens nothing. Only covers, kind 1, need a changed list before the operation is
// recorded.
int AddStep(CSystemUIInfo* owner, IDataMgr* data, HWND window, const std::string& name, int kind) {
  static const char* const kNames[] = {"DLG_D035_AddCovers", "DLG_D036_AddInserts", "DLG_D037_AddExceptions"};
  if (name != kNames[kind - 1]) return 0;
  return RunSPDialog(owner, data, window, name, kind, kind, kind == 1);
}

}  // namespace

// Front and back covers share one dialog. Callers may pass the empty result on, since
// OpenDialogFromControl answers 0 to an empty name.
std::string SPDialogForSelectionKind(int kind) {
  switch (kind) {
    case kSPKindFrontCover:
    case kSPKindBackCover:
      return "DLG_D035_AddCovers";
    case kSPKindInsert:
      return "DLG_D036_AddInserts";
    case kSPKindException:
      return "DLG_D037_AddExceptions";
    default:
      return std::string();
  }
}

int OpenDialogFromControl(CSystemUIInfo* owner, IDataMgr* data, HWND ownerWindow, const std::string& dialogName) {
  if (dialogName.empty()) return 0;
  // The dialog lives only for this call. Without an owner it is created as not changeable.
  std::unique_ptr<CDspDlg> dialog(
      CDspCreator::CreateDialog(owner, data, owner ? owner->MayChange() : false, dialogName));
  if (!dialog) return 0;
  dialog->SetParentWindow(ownerWindow);
  const int result = CUICmd_OpenDlg(dialog.get(), data).Execute();
  // Other results become 0, so callers can treat everything but IDOK as nothing accepted.
  return result == IDOK || result == IDCANCEL ? result : 0;
}

// ---- the list ----

CListView_SP_Summary::CListView_SP_Summary(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
    : CListView(owner, data, dialog, name, kSuffixLabel) {
  if (!window_) return;
  // The report style is added to the styles the window already has; columns and sub-items show
  // only in that view.
  SetWindowLongW(window_, GWL_STYLE, GetWindowLongW(window_, GWL_STYLE) | LVS_REPORT);
  // The first value is the mask and the second the bits, so other extended styles stay untouched.
  SendMessageW(window_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x21, 0x21);
  // The headings are strings 54432 to 54434. When one can't be loaded its column is still
  // inserted, with an empty heading, because SetRow writes to sub-items 1 and 2.
  for (int i = 0; i < 3; ++i) {
    std::u16string header;
    if (!data_ || !data_->LoadString(54432 + static_cast<UINT>(i), header)) header.clear();
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = kColumnWidth;
    column.pszText = header.data();
    column.iSubItem = i;
    SendList(window_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), &column);
  }
  // For the last column this width also stretches it over the space left in the list.
  SendMessageW(window_, LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE_USEHEADER);
}

CListView_SP_Summary::~CListView_SP_Summary() {
  // Puts the saved window procedure back while the window still exists. Otherwise later messages
  // would reach WindowProcOf with a pointer to this destroyed object.
  if (saved_ && window_ && IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(saved_));
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  }
  // The model goes back to the stored record at once: a list still open
  // over it (the tab under the special-pages dialog) would otherwise show
  // no pages, and its next add would store the list without them.
  if (CSP_ListViewDisplayInfo* model = SharedModel(data_)) {
    model->Clear();
    if (data_) model->Load(data_);
  }
}

// Inserting creates the row with its page text, and only then can the other two columns be set.
// Without `insert` the row must exist and its three texts are overwritten in place. Either way the
// row's selection is taken from the element.
void CListView_SP_Summary::SetRow(int row, const CSPElement& element, bool insert) {
  const std::u16string page = element.GetPageText(data_);
  if (insert) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<LPWSTR>(page.c_str());
    SendList(window_, LVM_INSERTITEMW, 0, &item);
  } else {
    SetSubItem(window_, row, 0, page);
  }
  SetSubItem(window_, row, 1, element.GetKindText(data_));
  SetSubItem(window_, row, 2, element.GetSettingsText(data_));
  SetRowState(window_, row, element.GetState() == kSPSelected ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

// Takes one of three paths: a dimmed list is emptied, a changed or mismatched one gets its rows
// rewritten, and an unchanged one only has its selection and tab numbers brought into line.
// Without a window or a model it stops after the state has been refreshed.
int CListView_SP_Summary::Update(CMsgInfo&) {
  const int flags = RefreshInfo();
  OnInfoChanged(flags, false);
  const int state = GetState();
  Subclass();
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  if (!window_ || !model) return flags;
  const int rows = static_cast<int>(SendMessageW(window_, LVM_GETITEMCOUNT, 0, 0));
  const int count = static_cast<int>(model->Elements().size());
  // A dimmed list shows no rows, but the model keeps its elements; previousState_ makes the rows
  // come back when the state is normal again.
  if (state == kStateDimmed) {
    SendMessageW(window_, LVM_DELETEALLITEMS, 0, 0);
    SetState(kStateDimmed, nullptr);
  } else {
    // Rows that no longer match the elements (another list changed the
    // model) are rebuilt as if the model had changed.
    const bool mismatch = rows != count;
    if (model->IsChanged() || mismatch || (previousState_ == kStateDimmed && state == kStateNormal)) {
      // A move (operation 8) keeps the number of rows, so they are overwritten in place instead of
      // being deleted and inserted again.
      if (model->IsChanged() && model->GetLastOperation() == 8 && !mismatch) {
        int row = 0;
        for (const auto& element : model->Elements()) SetRow(row++, *element, false);
      } else {
        SendMessageW(window_, LVM_DELETEALLITEMS, 0, 0);
        int row = 0;
        for (const auto& element : model->Elements()) SetRow(row++, *element, true);
      }
      // Cleared once the rows match the model, so the next update can take the path without a
      // rebuild.
      model->SetChanged(false);
    } else {
      int row = 0;
      for (const auto& element : model->Elements()) {
        // Selection flows one way per update. After a navigation key the window holds the newer
        // selection and it is read into the elements; otherwise the elements hold it and it is
        // written to the rows.
        if (selectionPending_) {
          const bool selected = SendMessageW(window_, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0;
          element->SetState(selected ? kSPSelected : kSPNotSelected);
        } else {
          SetRowState(window_, row, element->GetState() == kSPSelected ? LVIS_SELECTED : 0, LVIS_SELECTED);
        }
        ++row;
      }
      selectionPending_ = false;
      // When the numbers changed, only rows with tab paper get new settings text; the others keep
      // theirs.
      if (model->RefreshNumberInSequence(data_)) {
        row = 0;
        for (const auto& element : model->Elements()) {
          if (IsTabPaper(element->GetPaperType())) {
            SetSubItem(window_, row, 2, element->GetSettingsText(data_));
            SetRowState(window_, row, element->GetState() == kSPSelected ? LVIS_SELECTED : 0, LVIS_SELECTED);
          }
          ++row;
        }
      }
    }
    // Fits the third column to its contents. An empty list has none to measure and keeps its
    // width.
    if (!model->Elements().empty()) SendMessageW(window_, LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE);
    ApplyState();
  }
  const LONG style = GetWindowLongW(window_, GWL_STYLE);
  // An empty list is taken out of the tab order, and put back as soon as it has a row.
  if (SendMessageW(window_, LVM_GETITEMCOUNT, 0, 0) == 0) {
    SetWindowLongW(window_, GWL_STYLE, style & ~WS_TABSTOP);
  } else {
    SetWindowLongW(window_, GWL_STYLE, style | WS_TABSTOP);
    // With nothing selected, the first row gets the focus mark so that the keyboard has a place to
    // start; the other state bits in the mask are cleared.
    if (SendMessageW(window_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) < 0)
      SetRowState(window_, 0, LVIS_FOCUSED, 0xF);
  }
  // Kept for the next call, which compares it to notice a change from dimmed to normal.
  previousState_ = state;
  return flags;
}

// Update calls this each time, but it acts once. A second pass would save WindowProcOf as the old
// procedure, and CallSavedWindowProc would then call itself without end. The object pointer is
// stored before the procedure is swapped, because WindowProcOf looks it up on the first message.
void CListView_SP_Summary::Subclass() {
  if (saved_ || !window_) return;
  saved_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC));
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProcOf));
}

LRESULT CALLBACK CListView_SP_Summary::WindowProcOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CListView_SP_Summary*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The pointer is zero after the destructor has cleared it, and then the message gets default
  // handling.
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  CMsgInfo info(message, wParam, lParam, self->dialog_);
  return self->HandleWindowMessage(info);
}

LRESULT CListView_SP_Summary::CallSavedWindowProc(CMsgInfo& message) {
  if (!saved_) return E_FAIL;
  return CallWindowProcW(saved_, window_, message.message, message.wParam, message.lParam);
}

// Answers only the tooltip's request for text; other messages go on to the saved procedure. The
// row under the cursor is found by a hit test, and its three column texts are joined into one
// line.
LRESULT CListView_SP_Summary::HandleWindowMessage(CMsgInfo& message) {
  auto* header = reinterpret_cast<NMHDR*>(message.lParam);
  if (message.message != WM_NOTIFY || !header || header->code != static_cast<UINT>(TTN_GETDISPINFOW))
    return CallSavedWindowProc(message);
  auto* request = reinterpret_cast<NMTTDISPINFOW*>(message.lParam);
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT frame{};
  GetWindowRect(window_, &frame);
  LVHITTESTINFO hit{};
  // The cursor is in screen coordinates, so the window's corner is subtracted: a cursor at 510,
  // 320 over a list at 500, 300 tests the point 10, 20.
  hit.pt = POINT{cursor.x - frame.left, cursor.y - frame.top};
  const int row = static_cast<int>(SendList(window_, LVM_HITTEST, 0, &hit));
  if (row < 0) return 1;
  tipText_.clear();
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  // The rows may be out of step with the model until the next update. A row beyond the elements
  // gets an empty text.
  if (model && row < static_cast<int>(model->Elements().size())) {
    auto it = model->Elements().begin();
    std::advance(it, row);
    std::u16string label;
    // String 54432 is also the heading of the first column, so the tip names the page as the list
    // does.
    if (!data_->LoadString(54432, label)) label.clear();
    tipText_ = label + u" " + (*it)->GetPageText(data_) + u";  " + (*it)->GetKindText(data_) + u";  " +
               (*it)->GetSettingsText(data_);
  }
  // The tooltip reads this pointer after the handler has returned, so the text has to be a member
  // and not a local.
  request->lpszText = tipText_.data();
  return 0;
}

// Copies the selection from the rows into the elements, then lets the model adjust the covers. The
// update asked for at the end writes the adjusted selection back to the rows.
int CListView_SP_Summary::OnClick(CMsgInfo& message) {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  if (!model || !window_) return 1;
  // Only the positions both have: when another list changed the model, the
  // next update rebuilds the rows.
  const int rows = static_cast<int>(SendMessageW(window_, LVM_GETITEMCOUNT, 0, 0));
  int row = 0;
  for (const auto& element : model->Elements()) {
    if (row >= rows) break;
    const bool selected = SendMessageW(window_, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0;
    element->SetState(selected ? kSPSelected : kSPNotSelected);
    ++row;
  }
  model->SyncCoverSelection();
  message.PostUpdateRequest();
  return 1;
}

// The notification arrives before the list has acted on the key, so reading the selection here
// would give the old one. For the keys tested below, the flag leaves the reading to the next
// update.
int CListView_SP_Summary::OnKeyDown(CMsgInfo& message) {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  auto* key = reinterpret_cast<NMLVKEYDOWN*>(message.lParam);
  if (!model || !model->HasElements() || !key || key->hdr.code != static_cast<UINT>(LVN_KEYDOWN)) return 1;
  const WORD vk = key->wVKey;
  if ((vk >= 0x20 && vk <= 0x24) || vk == 0x26 || vk == 0x28) {
    selectionPending_ = true;
    message.PostUpdateRequest();
  }
  return 1;
}

// Opens the same dialog as the edit button, in the same mode 4, but records operation 4 after OK
// even when the list did not change. A mixed or empty selection gives an empty name and opens
// nothing.
int CListView_SP_Summary::OnDblClk(CMsgInfo&) {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  if (!model) return 1;
  int count = 0;
  const std::string name = SPDialogForSelectionKind(model->GetSelectionKind(count));
  if (!name.empty()) RunSPDialog(owner_, data_, dialog_, name, 4, 4, false);
  return 1;
}

// ---- buttons ----

namespace {

// Being usable does not force the normal state: a control that is hidden or dimmed for another
// reason keeps that state.
int StateIf(CCtrlBase& control, bool usable) { return usable ? control.GetState() : kStateDimmed; }

}  // namespace

void CButton_SP_Edit::ApplyState() {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  SetState(StateIf(*this, model && model->IsSelectionOneKind()), nullptr);
}

int CButton_SP_Edit::OnCommand(CMsgInfo&) {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  int count = 0;
  // The count is filled in but not needed here. An empty name ends in OpenDialogFromControl with
  // 0, and the last operation is put back.
  if (model) OpenButtonDialog(SPDialogForSelectionKind(model->GetSelectionKind(count)));
  return 1;
}

void CButton_SP_Edit::OpenButtonDialog(const std::string& dialogName) {
  // Operation 4 is recorded only when OK was given and the list really changed.
  RunSPDialog(owner_, data_, dialog_, dialogName, 4, 4, true);
}

void CButton_SP_Delete::ApplyState() {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  SetState(StateIf(*this, model && model->HasSelection()), nullptr);
}

// Nothing happens unless the question is answered with Yes. The operation is recorded and the
// pages stored only when the model reports a deletion.
int CButton_SP_Delete::OnCommand(CMsgInfo& message) {
  if (CCstMessage_94(data_, StringLibraries(data_), dialog_).ShowWithArgs(4057, 4058) != IDYES) return 1;
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  if (model && model->DeleteSelected(data_)) {
    model->SetLastOperation(5);
    StoreSpecialPagesRecord(data_);
    // The focus stays on this button while pages remain. When the last one is gone, the undo
    // button takes it in its own ApplyState, on seeing operation 5 with an empty list.
    if (model->HasElements() && window_) SetFocus(window_);
  }
  message.PostUpdateRequest();
  return 1;
}

void CButton_SP_DeleteAll::ApplyState() {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  SetState(StateIf(*this, model && model->HasElements()), nullptr);
}

int CButton_SP_DeleteAll::OnCommand(CMsgInfo& message) {
  if (CCstMessage_94(data_, StringLibraries(data_), dialog_).ShowWithArgs(4059, 4060) != IDYES) return 1;
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  if (model && model->DeleteAll(data_)) {
    // Operation 6 lets the undo button take the focus on the next update.
    model->SetLastOperation(6);
    StoreSpecialPagesRecord(data_);
  }
  message.PostUpdateRequest();
  return 1;
}

// One flag for both directions: the button that sets it is not the one expected to clear it.
bool& CButton_SP_Move::FocusPending() {
  static bool pending = false;
  return pending;
}

CButton_SP_Move::~CButton_SP_Move() {
  if (object_) DeleteObject(object_);
}

bool CButton_SP_Move::CanMove() {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  if (!model) return false;
  if (direction_ == 0) return model->CanMoveSelectedUp(data_);
  if (direction_ == 1) return model->CanMoveSelectedDown(data_);
  return false;
}

bool CButton_SP_Move::Move() {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  if (!model) return false;
  // Every direction but 0 moves down; CanMove, asked first in OnCommand, lets only 0 and 1
  // through.
  return direction_ == 0 ? model->MoveSelectedUp() : model->MoveSelectedDown();
}

int CButton_SP_Move::OnCommand(CMsgInfo& message) {
  if (!CanMove()) return 0;
  if (Move()) {
    SharedModel(data_)->SetLastOperation(8);
    StoreSpecialPagesRecord(data_);
    // If this button held the focus and can't move further, it is about to be dimmed. The flag
    // asks the next usable move button to take the focus. Moving a page up to the first place, for
    // instance, can hand it to the down button.
    if (!CanMove() && window_ && GetFocus() == window_) FocusPending() = true;
  }
  message.PostUpdateRequest();
  return 0;
}

// Draws bitmap `id` with its magenta parts transparent and frees it again on every path. A null
// module draws nothing.
void CButton_SP_Move::Paint(HMODULE module, LONG id) {
  HBITMAP picture = module ? static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0))
                           : nullptr;
  if (!picture || !window_) {
    if (picture) DeleteObject(picture);
    return;
  }
  BITMAP info{};
  GetObjectW(picture, sizeof info, &info);
  const int w = info.bmWidth, h = info.bmHeight;
  HDC target = GetDC(window_);
  HDC source = CreateCompatibleDC(target);
  HDC maskDc = CreateCompatibleDC(target);
  HDC inverted = CreateCompatibleDC(target);
  HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
  HBITMAP invertedBits = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ oldSource = SelectObject(source, picture);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  HGDIOBJ oldInverted = SelectObject(inverted, invertedBits);
  // The mask is white where the picture is magenta, its inverted copy
  // black there; merging that copy turns the magenta of the picture white
  // (the mask itself would whiten the whole picture).
  SetBkColor(source, RGB(255, 0, 255));
  // Copying colour to a one-bit bitmap makes pixels of the source's background colour white and
  // the rest black, so the background colour must be set first.
  BitBlt(maskDc, 0, 0, w, h, source, 0, 0, SRCCOPY);
  BitBlt(inverted, 0, 0, w, h, maskDc, 0, 0, NOTSRCCOPY);
  BitBlt(source, 0, 0, w, h, inverted, 0, 0, MERGEPAINT);
  RECT client{};
  GetClientRect(window_, &client);
  // Above a caption, which the button draws across its middle; alone, in the middle.
  const bool captioned = GetWindowTextLengthW(window_) > 0;
  // A picture 16 wide in a client area 80 wide starts at x = 32. With a caption it sits 3 pixels
  // from the top.
  const int x = (client.right - w) / 2, y = captioned ? 3 : (client.bottom - h) / 2;
  // Two steps put the picture on the button. The first whitens the target where the picture is not
  // magenta; the second then ANDs the picture in. A red pixel gives white, then red. A magenta one
  // ORs with black and ANDs with white, so the button shows through. The order matters, since the
  // AND needs the white ground.
  BitBlt(target, x, y, w, h, inverted, 0, 0, SRCPAINT);
  BitBlt(target, x, y, w, h, source, 0, 0, SRCAND);
  // The old objects go back first, because a bitmap still selected into a device context can't be
  // deleted.
  SelectObject(source, oldSource);
  SelectObject(maskDc, oldMask);
  SelectObject(inverted, oldInverted);
  DeleteObject(mask);
  DeleteObject(invertedBits);
  DeleteObject(picture);
  DeleteDC(source);
  DeleteDC(maskDc);
  DeleteDC(inverted);
  ReleaseDC(window_, target);
}

// Sets the state and paints in one go. The "*Bitmap:" attribute must give two entries, a module
// name and a resource number; with fewer, the state is left as it was and nothing is drawn.
void CButton_SP_Move::ApplyState() {
  int state = StateIf(*this, CanMove());
  std::vector<std::string> bitmap;
  if (!data_ || FAILED(data_->GetFeatureAttributeList(GetFeatureName(), "*Bitmap:", bitmap)) || bitmap.size() < 2)
    return;
  SetState(state, nullptr);
  LONG id = 0;
  if (state == kStateDimmed || state == kStateHidden) {
    // The unusable pictures have fixed numbers, one for each direction, but come from the same
    // module as the usable one.
    id = direction_ == 0 ? 54448 : 54449;
  } else {
    id = CDspInfo::ParseNumber(bitmap[1]);
    // Picks up the focus left by a move button that ran out of places, and clears the flag so this
    // happens once.
    if (FocusPending() && window_) {
      SetFocus(window_);
      FocusPending() = false;
    }
  }
  drawn_ = id;
  // The range is tested before the cast to WORD, which would otherwise turn 65537 into 1. Out of
  // range, the module is null and Paint draws nothing.
  HMODULE module = id > 0 && id <= 0xFFFF
                       ? data_->GetModule(Utf8ToWide(bitmap[0]), static_cast<WORD>(id), RT_BITMAP, 0)
                       : nullptr;
  Paint(module, id);
}

// Draws only when a bitmap attribute is found. The work is left to ApplyState, so each paint also
// asks the model again whether a move is possible.
LRESULT CButton_SP_Move::DrawPicture() {
  std::vector<std::string> bitmap;
  std::string value;
  const std::string feature = GetFeatureName();
  const bool own = data_ && SUCCEEDED(data_->GetFeatureAttributeList(feature, "*Bitmap:", bitmap)) && !bitmap.empty();
  const bool option = !own && data_ && SUCCEEDED(data_->GetValue(feature, value)) &&
                      SUCCEEDED(data_->GetOptionAttributeList(feature, value, "*Bitmap:", bitmap)) && !bitmap.empty();
  if (!own && !option) return 0;
  ApplyState();
  return 0;
}

LRESULT CButton_SP_Move::WindowProc(CMsgInfo& message) {
  // The button paints first and the picture goes on top; the other way round the button's own
  // painting would cover it.
  const LRESULT result = CButton::WindowProc(message);
  if (message.message == WM_PAINT) DrawPicture();
  return result;
}

RECT CButton_SP_Move::GetRectOnDialog() {
  RECT rect{};
  if (!window_) return rect;
  GetWindowRect(window_, &rect);
  // The rectangle is converted from screen to dialog coordinates as two points, its top-left and
  // bottom-right corners.
  MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Redraws that part of the dialog, not just the button, so the ground under the transparent
// picture is painted afresh.
bool CButton_SP_Move::InvalidateOnDialog() {
  const RECT rect = GetRectOnDialog();
  return RedrawWindow(dialog_, &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME) != FALSE;
}

// Brings the state up to date before asking for a repaint, and asks only when the flags or the
// value changed. Returns 1 when the area was marked for redrawing.
int CButton_SP_Move::Update(CMsgInfo&) {
  const int flags = RefreshInfo();
  const bool valueChanged = info_ && info_->LoadValue();
  Redraw(flags, valueChanged);
  Subclass();
  if (HasChanged(flags, valueChanged)) return InvalidateOnDialog() ? 1 : 0;
  return 0;
}

// Takes the focus after a deletion that emptied the list or after delete all, because the button
// that was pressed has nothing left to act on. It does so only in the normal state.
void CButton_SP_Undo::ApplyState() {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  const int state = StateIf(*this, model && model->CanUndo(data_));
  SetState(state, nullptr);
  if (state != kStateNormal || !model || !window_) return;
  const int last = model->GetLastOperation();
  if ((last == 5 && !model->HasElements()) || last == 6) SetFocus(window_);
}

int CButton_SP_Undo::OnCommand(CMsgInfo& message) {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  if (model && model->Undo(data_)) {
    // Operation 7 is what the help button waits for to take the focus.
    model->SetLastOperation(7);
    StoreSpecialPagesRecord(data_);
  }
  message.PostUpdateRequest();
  return 0;
}

// Takes the focus once after an undo. While the last operation stays 7, further updates leave the
// focus alone; a different operation arms it again. So 7, 7, 1, 7 takes it at the first and the
// last.
void CButton_SP_Help::ApplyState() {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  if (!model) return;
  if (model->GetLastOperation() != 7) {
    focusTaken_ = false;
  } else if (!focusTaken_) {
    if (window_) SetFocus(window_);
    focusTaken_ = true;
  }
}

void CButton_SP_AddCovers::OpenButtonDialog(const std::string& dialogName) {
  AddStep(owner_, data_, dialog_, dialogName, 1);
}

// Dimmed while the model allows no further insert; the picture for inserts tests the same
// condition.
void CButton_SP_AddInserts::ApplyState() {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  SetState(StateIf(*this, model && model->CanAddInsert()), nullptr);
}

void CButton_SP_AddInserts::OpenButtonDialog(const std::string& dialogName) {
  AddStep(owner_, data_, dialog_, dialogName, 2);
}

void CButton_SP_AddExceptions::ApplyState() {
  CSP_ListViewDisplayInfo* model = SharedModel(data_);
  SetState(StateIf(*this, model && model->CanAddException()), nullptr);
}

void CButton_SP_AddExceptions::OpenButtonDialog(const std::string& dialogName) {
  AddStep(owner_, data_, dialog_, dialogName, 3);
}

int CActionBitmap_Covers::OpenDialog(const std::string& dialogName) {
  return AddStep(owner_, data_, dialog_, dialogName, 1);
}

namespace {
// These two tests are asked at each mouse event, so the pictures follow the model without keeping
// a state of their own.
bool MayAddInsert(IDataMgr* data) {
  CSP_ListViewDisplayInfo* model = SharedModel(data);
  return model && model->CanAddInsert();
}
bool MayAddException(IDataMgr* data) {
  CSP_ListViewDisplayInfo* model = SharedModel(data);
  return model && model->CanAddException();
}
}  // namespace

// When no insert may be added, the base class is not called: there is no hand cursor, and a click
// ends here with 0.
int CActionBitmap_Inserts::SetHandCursor() { return MayAddInsert(data_) ? CActionBitmap::SetHandCursor() : 1; }
int CActionBitmap_Inserts::OnClick(CMsgInfo& message) {
  return MayAddInsert(data_) ? CActionBitmap::OnClick(message) : 0;
}
int CActionBitmap_Inserts::OpenDialog(const std::string& dialogName) {
  return AddStep(owner_, data_, dialog_, dialogName, 2);
}

int CActionBitmap_Exceptions::SetHandCursor() {
  return MayAddException(data_) ? CActionBitmap::SetHandCursor() : 1;
}
int CActionBitmap_Exceptions::OnClick(CMsgInfo& message) {
  return MayAddException(data_) ? CActionBitmap::OnClick(message) : 0;
}
int CActionBitmap_Exceptions::OpenDialog(const std::string& dialogName) {
  return AddStep(owner_, data_, dialog_, dialogName, 3);
}

// ---- the catalogue ----

CCtrlBase* CreateSpecialPagesListControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                         const std::string& dialogName, void*) {
  // Names are read by position: 0 to 2 the kind, 4 to 7 the page, from 9 on the rest.
  // "LST_T010_SpecialPagesSummary" gives "LST", "T010" and "SpecialPagesSummary". The length test
  // keeps compare and substr within the string; a name of exactly 9 characters has an empty rest
  // and matches nothing.
  if (name.size() < 9 || (name.compare(4, 4, "T010") != 0 && name.compare(4, 4, "D045") != 0)) return nullptr;
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  const std::string kind = name.substr(0, 3), rest = name.substr(9);
  // The control is made with new and returned as a plain pointer, so the caller takes it over.
  // Null means the name is none of those handled here.
  if (kind == "LST" && rest == "SpecialPagesSummary") return new CListView_SP_Summary(owner, data, dialog, name);
  if (kind == "BMP") {
    if (rest == "AddCovers") return new CActionBitmap_Covers(owner, data, dialog, name);
    if (rest == "AddInserts") return new CActionBitmap_Inserts(owner, data, dialog, name);
    if (rest == "AddExceptions") return new CActionBitmap_Exceptions(owner, data, dialog, name);
    return nullptr;
  }
  if (kind != "BTN") return nullptr;
  if (rest == "SpecialPagesEdit") return new CButton_SP_Edit(owner, data, dialog, name, dialogName, 0);
  if (rest == "SpecialPagesDelete") return new CButton_SP_Delete(owner, data, dialog, name, dialogName, 0);
  if (rest == "SpecialPagesDeleteAll") return new CButton_SP_DeleteAll(owner, data, dialog, name, dialogName, 0);
  // Increasing the order is direction 0, towards the start of the list; decreasing it is direction
  // 1.
  if (rest == "IncreasePageOrder") return new CButton_SP_Move(owner, data, dialog, name, dialogName, 0);
  if (rest == "DecreasePageOrder") return new CButton_SP_Move(owner, data, dialog, name, dialogName, 1);
  if (rest == "SpecialPagesUndo") return new CButton_SP_Undo(owner, data, dialog, name, dialogName, 0);
  if (rest == "AddCovers") return new CButton_SP_AddCovers(owner, data, dialog, name, dialogName, 0);
  if (rest == "AddInserts") return new CButton_SP_AddInserts(owner, data, dialog, name, dialogName, 0);
  if (rest == "AddExceptions") return new CButton_SP_AddExceptions(owner, data, dialog, name, dialogName, 0);
  if (rest == "SpecialPagesHelp") return new CButton_SP_Help(owner, data, dialog, name, dialogName, 0);
  return nullptr;
}

}  // namespace Qvpf
