// The special-pages list and its buttons against the stand-in's list view,
// the paper menus and the layout tab's two lists.
#include <gtest/gtest.h>

#include <memory>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "PageLayoutControls.h"
#include "SPListModel.h"
#include "SPPaperMenus.h"
#include "SPSummaryList.h"
#include "stand/script.h"
#include "util/StringUtil.h"
#include "win/commctrl.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

enum : int {
  kSummaryListId = 971,
  kEditId,
  kDeleteId,
  kDeleteAllId,
  kUpId,
  kDownId,
  kUndoId,
  kHelpId,
  kAddInsertsId,
  kInsertsPictureId,
};

class SPListTest : public PageTest {
 protected:
  // The base set-up comes first because world_ and page_ are used from here on. The common
  // controls must be registered before the list view window can be created.
  void SetUp() override {
    PageTest::SetUp();
    INITCOMMONCONTROLSEX init{sizeof init, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&init);
    ON_CALL(world_.data, GetPrinterHandle()).WillByDefault(Return(reinterpret_cast<HANDLE>(0x5A4)));
    // Keeps the byte count per setting name and drops the content, so a test can tell that a
    // record was stored and how large it was.
    ON_CALL(world_.data, SetStoredSetting(_, _, _)).WillByDefault([this](const std::string& f, const void*, DWORD n) {
      storedSizes_[f] = n;
      return S_OK;
    });
    // Each id loads here, as "S" plus its number. The strings set in world_ below start with "T",
    // so a text shows which of the two lookups it came through: 4059 gives "S4059", 54432 gives
    // "T54432".
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id));
          return true;
        });
    for (UINT id : {54432u, 54433u, 54434u, 54435u, 54436u, 54439u, 54440u}) world_.strings[id] = u"T" + Utf8ToWide(std::to_string(id));
    // For a child window the menu argument carries the control id. It has to equal the id in the
    // element entry below, which links the element name to this window.
    list_ = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 200, page_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSummaryListId)), nullptr, nullptr);
    world_.elements["LST_D045_SpecialPagesSummary"] = Element{11, kSummaryListId, 0, ""};
    // The pointer is borrowed: the fixture clears the model but never deletes it. Elements left by
    // an earlier test would otherwise show up as rows.
    model_ = GetSPDisplayInfo(&world_.data, kSPEditedSettings);
    model_->Clear();
  }
  // Message boxes still on record are taken out here, so that a later test counts its own boxes.
  void TearDown() override {
    model_->Clear();
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  // Creates a button and the element and feature entries that go with it; without a given feature
  // the name is "F_" plus the element name. The id also sets the place: kUpId is 975, so its top
  // edge is 10 + 24 * 4 = 106.
  HWND Button(int id, const std::string& name, std::string feature = "") {
    if (feature.empty()) feature = "F_" + name;
    world_.features[feature];
    HWND w = CreateWindowExW(0, u"Button", u"B", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 320, 10 + 24 * (id - kSummaryListId),
                             80, 22, page_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    world_.elements[name] = Element{14, id, 0, feature};
    return w;
  }
  // Kinds 1 and 2 make a cover and ignore the page, 3 makes an insert, and other values make an
  // exception. The model's changed flag is not raised, so a test that wants the list to see a
  // change calls SetChanged itself.
  void Add(int kind, bool selected, int page = 1) {
    std::unique_ptr<CSPElement> e;
    if (kind == 1 || kind == 2) {
      e = std::make_unique<CSP_CoverElement>("Both", "A4", "White", "Plain", "NoPrint", "Off", "Millimeter", 0, 0,
                                             kind, 0);
    } else if (kind == 3) {
      e = std::make_unique<CSP_InsertElement>("After", "A4", "White", "Plain", "Off", "Millimeter", 1, page, 0, 0, 0);
    } else {
      auto x = std::make_unique<CSP_ExceptionElement>("A4", "White", "Plain", "Millimeter", 0, 0, 0);
      // An exception spans two pages: Add(4, false, 5) runs from page 5 to page 6.
      x->SetFromPage(page);
      x->SetToPage(page + 1);
      e = std::move(x);
    }
    e->SetState(selected ? kSPSelected : kSPNotSelected);
    // Elements are appended, so the order of the Add calls is the row order: front() belongs to
    // row 0 and back() to the last row.
    model_->Elements().push_back(std::move(e));
  }
  // The control takes over the window that SetUp created and finds it by the element name. The
  // caller owns the control, and as a local of the test it is gone before TearDown runs.
  std::unique_ptr<CListView_SP_Summary> MakeList() {
    return std::make_unique<CListView_SP_Summary>(&host_, &world_.data, page_, "LST_D045_SpecialPagesSummary");
  }
  // Hands the update straight to the control instead of going through the message queue. A test
  // thereby decides when the refresh happens, and can look at the state between a command and its
  // refresh.
  void Refresh(CCtrlBase& control) {
    CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
    control.Update(update);
  }
  int Rows() { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }
  // The mask keeps the low four state bits, which include the focus and selection marks that the
  // tests compare.
  UINT RowState(int row) { return static_cast<UINT>(SendMessageW(list_, LVM_GETITEMSTATE, row, 0xF)); }
  // The message takes the row as its parameter and the column from iSubItem. The buffer holds 255
  // characters and the terminating zero.
  std::u16string RowText(int row, int sub) {
    WCHAR buffer[256] = {};
    LVITEMW item{};
    item.iSubItem = sub;
    item.pszText = buffer;
    item.cchTextMax = 256;
    SendMessageW(list_, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return buffer;
  }
  bool TabStop() { return (GetWindowLongW(list_, GWL_STYLE) & WS_TABSTOP) != 0; }
  // Removes the update messages that controls posted to the page. The tests deliver updates
  // through Refresh, so the posted ones would stay in the queue.
  void Drain() {
    MSG m;
    while (PeekMessageW(&m, page_, kMsgUpdateAll, kMsgUpdateAll, PM_REMOVE)) {
    }
  }

  // A child of page_, so it goes away with its parent; the fixture doesn't destroy it itself.
  HWND list_ = nullptr;
  CSP_ListViewDisplayInfo* model_ = nullptr;
  // Holds the size of the latest write for a name. Reading a name that was never stored through
  // operator[] gives 0.
  std::map<std::string, DWORD> storedSizes_;
};

// The first part looks at the list as the constructor leaves it, the second at what a refresh does
// with no elements and then with two. The tab stop follows the rows: an empty list can't be
// reached with the Tab key.
TEST_F(SPListTest, AReportListOfThreeColumnsWithoutRowsHasNoTabStop) {
  auto list = MakeList();
  EXPECT_NE(GetWindowLongW(list_, GWL_STYLE) & LVS_REPORT, 0);
  EXPECT_EQ(SendMessageW(list_, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x21);
  // Three left-aligned columns of 90 pixels headed by the three strings;
  // the last one then fits its heading, which leaves it the list's rest.
  for (int i = 0; i < 3; ++i) {
    WCHAR text[32] = {};
    // The format starts at -1 because LVCFMT_LEFT is 0: a zeroed field would pass even if the list
    // had filled in nothing.
    LVCOLUMNW column{LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, -1, -1, text, 32};
    ASSERT_TRUE(SendMessageW(list_, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column))) << i;
    EXPECT_EQ(std::u16string(text), u"T" + Utf8ToWide(std::to_string(54432 + i)));
    EXPECT_EQ(column.fmt, LVCFMT_LEFT);
    EXPECT_EQ(column.iSubItem, i);
    if (i < 2) EXPECT_EQ(column.cx, 90);
  }
  RECT client{};
  GetClientRect(list_, &client);
  // The first two columns take 2 * 90 = 180 pixels, and the third gets what is left of the client
  // width.
  EXPECT_EQ(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 2, 0), client.right - 180);
  LVCOLUMNW beyond{LVCF_WIDTH};
  // Asking for a fourth column has to fail, which proves that there are exactly three.
  EXPECT_FALSE(SendMessageW(list_, LVM_GETCOLUMNW, 3, reinterpret_cast<LPARAM>(&beyond)));
  Refresh(*list);
  EXPECT_EQ(Rows(), 0);
  EXPECT_FALSE(TabStop());

  Add(3, false, 2);
  Add(4, false, 5);
  model_->SetChanged(true);
  Refresh(*list);
  ASSERT_EQ(Rows(), 2);
  EXPECT_TRUE(TabStop());
  // Without a selection row 0 carries the focus mark only.
  EXPECT_EQ(RowState(0), static_cast<UINT>(LVIS_FOCUSED));
  EXPECT_EQ(RowText(0, 0), model_->Elements().front()->GetPageText(&world_.data));
  EXPECT_EQ(RowText(1, 2), model_->Elements().back()->GetSettingsText(&world_.data));
  // The refresh that shows a change also takes the flag back.
  EXPECT_FALSE(model_->IsChanged());
}

// The two covers are separate elements in the first and last row, with an insert between them. The
// click itself leaves the last row unselected in the window; the following refresh brings the
// selection to both the window and the model.
TEST_F(SPListTest, ClickingTheFrontCoverSelectsTheBackCoverAfterTheRefresh) {
  auto list = MakeList();
  Add(1, false);
  Add(3, false, 2);
  Add(2, false);
  model_->SetChanged(true);
  Refresh(*list);
  LVITEMW state{};
  // No mouse is involved, so the test selects row 0 itself before it sends the click notification.
  // With stateMask limited to the selection, the focus mark stays as it is.
  state.state = LVIS_SELECTED;
  state.stateMask = LVIS_SELECTED;
  SendMessageW(list_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  NMHDR click{list_, static_cast<UINT_PTR>(kSummaryListId), static_cast<UINT>(NM_CLICK)};
  CMsgInfo message(WM_NOTIFY, kSummaryListId, reinterpret_cast<LPARAM>(&click), page_);
  EXPECT_EQ(list->OnClick(message), 1);
  // The handler asks for a refresh by posting a message to the page, which is why the test ends
  // with Drain.
  EXPECT_TRUE(message.updatePosted);
  EXPECT_EQ(RowState(2) & LVIS_SELECTED, 0u);
  Refresh(*list);
  EXPECT_NE(RowState(2) & LVIS_SELECTED, 0u);
  EXPECT_EQ(model_->Elements().back()->GetState(), kSPSelected);
  Drain();
}

// After OnKeyDown the model still holds the old selection, although the window already shows the
// new one. Only the refresh copies the rows' state into the elements.
TEST_F(SPListTest, KeysChangeTheSelectionAtTheNextRefreshOnly) {
  auto list = MakeList();
  Add(3, true, 2);
  Add(3, false, 3);
  model_->SetChanged(true);
  Refresh(*list);
  // The list moved its selection by itself, as a down key does.
  LVITEMW state{};
  // The state is still zero here, so this call deselects row 0; the same structure with the state
  // bit set then selects row 1.
  state.stateMask = LVIS_SELECTED;
  SendMessageW(list_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  state.state = LVIS_SELECTED;
  SendMessageW(list_, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
  NMLVKEYDOWN key{};
  key.hdr = NMHDR{list_, static_cast<UINT_PTR>(kSummaryListId), static_cast<UINT>(LVN_KEYDOWN)};
  key.wVKey = VK_DOWN;
  CMsgInfo message(WM_NOTIFY, kSummaryListId, reinterpret_cast<LPARAM>(&key), page_);
  EXPECT_EQ(list->OnKeyDown(message), 1);
  EXPECT_EQ(model_->Elements().front()->GetState(), kSPSelected);
  Refresh(*list);
  EXPECT_EQ(model_->Elements().front()->GetState(), kSPNotSelected);
  EXPECT_EQ(model_->Elements().back()->GetState(), kSPSelected);
  Drain();
}

// Two exceptions of equal row count change places, pages 2 to 3 and pages 7 to 8. The texts and
// the selection have to move while the rows themselves stay.
TEST_F(SPListTest, AMoveReTextsTheRowsInPlace) {
  auto list = MakeList();
  Add(4, false, 2);
  Add(4, true, 7);
  model_->SetChanged(true);
  Refresh(*list);
  // A mark of our own on each row survives only when no row is rebuilt.
  for (int row = 0; row < 2; ++row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // The rows get the marks 100 and 101. Row 0 must still carry 100 at the end although it then
    // shows the text that row 1 had.
    item.lParam = 100 + row;
    SendMessageW(list_, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  const std::u16string moved = RowText(1, 0);
  ASSERT_TRUE(model_->MoveSelectedUp());
  // The value 8 is what the Up button leaves behind after a move. The model is called directly
  // here, so the test sets it by hand before the refresh.
  model_->SetLastOperation(8);
  Refresh(*list);
  EXPECT_EQ(RowText(0, 0), moved);
  EXPECT_NE(RowState(0) & LVIS_SELECTED, 0u);
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = 0;
  SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(item.lParam, 100);
}

// The window has one row while the model has three elements. The click may copy the state of row 0
// only; the two added elements have no row yet and must keep the selection they were created with.
// The refresh then finds 1 row against 3 elements and fills the list anew.
TEST_F(SPListTest, RowsOfAnotherCountAreRebuiltAndAClickCopiesOnlyCommonRows) {
  auto list = MakeList();
  Add(3, false, 2);
  model_->SetChanged(true);
  Refresh(*list);
  // Another list changed the model without this one seeing a change.
  Add(3, true, 4);
  Add(3, true, 6);
  NMHDR click{list_, static_cast<UINT_PTR>(kSummaryListId), static_cast<UINT>(NM_CLICK)};
  CMsgInfo message(WM_NOTIFY, kSummaryListId, reinterpret_cast<LPARAM>(&click), page_);
  list->OnClick(message);
  EXPECT_EQ(model_->Elements().back()->GetState(), kSPSelected);
  Refresh(*list);
  EXPECT_EQ(Rows(), 3);
  EXPECT_NE(RowState(2) & LVIS_SELECTED, 0u);
  Drain();
}

TEST_F(SPListTest, TheRowTipJoinsTheThreeTexts) {
  auto list = MakeList();
  Add(3, false, 2);
  Add(4, false, 5);
  model_->SetChanged(true);
  Refresh(*list);
  // LVM_GETITEMRECT reads from the left member which part of the row is wanted. The zero there is
  // LVIR_BOUNDS, the whole row.
  RECT row{};
  SendMessageW(list_, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  RECT frame{};
  GetWindowRect(list_, &frame);
  // The row rectangle is relative to the list and the cursor position to the screen, so the
  // window's corner is added. The point lies 5 pixels right of and 2 below the corner of row 1.
  SetCursorPos(frame.left + row.left + 5, frame.top + row.top + 2);
  NMTTDISPINFOW tip{};
  tip.hdr.code = static_cast<UINT>(TTN_GETDISPINFOW);
  // The notification goes to the list window itself, so the answer shows that the control handles
  // messages sent to that window.
  EXPECT_EQ(SendMessageW(list_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip)), 0);
  const CSPElement& e = *model_->Elements().back();
  // The tip opens with the heading of the first column, T54432, followed by the page, kind and
  // settings texts of the element under the cursor.
  const std::u16string expected = u"T54432 " + e.GetPageText(&world_.data) + u";  " + e.GetKindText(&world_.data) +
                                  u";  " + e.GetSettingsText(&world_.data);
  ASSERT_NE(tip.lpszText, nullptr);
  EXPECT_EQ(std::u16string(tip.lpszText), expected);
  // Other messages reach the list's own procedure.
  EXPECT_EQ(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0), 2);
}

// One insert and one exception are selected, which have no dialog in common. The click counts as
// handled, but the dialog mode stays 0 and the operation keeps the 3 set beforehand.
TEST_F(SPListTest, ADoubleClickOnAMixedSelectionOpensNothing) {
  auto list = MakeList();
  Add(3, true, 2);
  Add(4, true, 5);
  model_->SetLastOperation(3);
  CMsgInfo message(WM_NOTIFY, kSummaryListId, 0, page_);
  EXPECT_EQ(list->OnDblClk(message), 1);
  EXPECT_EQ(model_->GetLastOperation(), 3);
  EXPECT_EQ(model_->GetDialogMode(), 0);
  EXPECT_EQ(OpenDialogFromControl(&host_, &world_.data, page_, ""), 0);
  EXPECT_EQ(SPDialogForSelectionKind(3), "DLG_D036_AddInserts");
  EXPECT_EQ(SPDialogForSelectionKind(5), "");
}

// Takes the whole set of buttons through one sequence: empty model, two elements, a refused and a
// confirmed deletion, and an undo. Each step relies on the state the previous one left.
TEST_F(SPListTest, ButtonsFollowTheModel) {
  Button(kEditId, "BTN_D045_SpecialPagesEdit");
  Button(kDeleteId, "BTN_D045_SpecialPagesDelete");
  Button(kDeleteAllId, "BTN_D045_SpecialPagesDeleteAll");
  Button(kUpId, "BTN_D045_IncreasePageOrder", "SPMoveUp");
  Button(kDownId, "BTN_D045_DecreasePageOrder", "SPMoveDown");
  world_.features["SPMoveUp"].attributes["*Bitmap:"] = {"QVSRES.DLL", "54446"};
  world_.features["SPMoveDown"].attributes["*Bitmap:"] = {"QVSRES.DLL", "54447"};
  Button(kUndoId, "BTN_D045_SpecialPagesUndo");
  Button(kHelpId, "BTN_D045_SpecialPagesHelp");
  CCtrCreator creator(&host_, &world_.data);
  std::vector<std::unique_ptr<CCtrlBase>> controls;
  // The order matters, as later lines address the controls by index: 2 is Delete All, 3 is Up and
  // 5 is Undo.
  for (const char* name : {"BTN_D045_SpecialPagesEdit", "BTN_D045_SpecialPagesDelete", "BTN_D045_SpecialPagesDeleteAll",
                           "BTN_D045_IncreasePageOrder", "BTN_D045_DecreasePageOrder", "BTN_D045_SpecialPagesUndo",
                           "BTN_D045_SpecialPagesHelp"}) {
    controls.emplace_back(creator.CreateControl(name, page_, "DLG_D045_SpecialPages", nullptr));
    ASSERT_NE(controls.back(), nullptr) << name;
  }
  EXPECT_NE(dynamic_cast<CButton_SP_Move*>(controls[3].get()), nullptr);
  for (auto& c : controls) c->Init(nullptr);
  auto apply = [&] {
    for (auto& c : controls) Refresh(*c);
  };
  apply();
  // With no elements and nothing to undo these six are disabled. Help is left out of the loop
  // because it doesn't depend on the model.
  for (int id : {kEditId, kDeleteId, kDeleteAllId, kUpId, kDownId, kUndoId}) EXPECT_FALSE(Enabled(id)) << id;

  Add(3, true, 2);
  Add(3, false, 2);
  int size = 0;
  model_->BuildRecord(size);
  apply();
  EXPECT_TRUE(Enabled(kEditId));
  EXPECT_TRUE(Enabled(kDeleteId));
  EXPECT_FALSE(Enabled(kUpId));  // the first element cannot go up
  EXPECT_TRUE(Enabled(kDownId));
  // The command is sent although the button is disabled. The handler has to check the state
  // itself, and then neither changes anything nor posts an update.
  CMsgInfo command(WM_COMMAND, kUpId, 0, page_);
  EXPECT_EQ(controls[3]->OnCommand(command), 0);
  EXPECT_FALSE(command.updatePosted);

  // No to the question changes nothing.
  Stand::ScriptMessageBoxAnswer(IDNO);
  CMsgInfo del(WM_COMMAND, kDeleteAllId, 0, page_);
  controls[2]->OnCommand(del);
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The "S" shows that the caption was loaded through LoadStringFromDlls.
  EXPECT_EQ(boxes[0].caption, u"S4059");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONINFORMATION));
  EXPECT_EQ(model_->Elements().size(), 2u);

  // Deleting the last elements hands the focus to Undo; after the undo
  // Help takes it once.
  Stand::ScriptMessageBoxAnswer(IDYES);
  // The same command is sent a second time, now with Yes as the scripted answer. The answer has to
  // be in place before the command, since the question is asked inside OnCommand.
  controls[2]->OnCommand(del);
  Stand::TakeMessageBoxes();
  EXPECT_TRUE(model_->Elements().empty());
  EXPECT_EQ(model_->GetLastOperation(), 6);
  EXPECT_EQ(storedSizes_["SpecialPagesSummary"], 8283u);
  // Focus is cleared before each of the following refreshes, so a window that has it afterwards
  // got it from that refresh.
  SetFocus(nullptr);
  apply();
  EXPECT_TRUE(Enabled(kUndoId));
  EXPECT_EQ(GetFocus(), Item(kUndoId));
  CMsgInfo undo(WM_COMMAND, kUndoId, 0, page_);
  controls[5]->OnCommand(undo);
  EXPECT_EQ(model_->Elements().size(), 2u);
  EXPECT_EQ(model_->GetLastOperation(), 7);
  SetFocus(nullptr);
  apply();
  EXPECT_EQ(GetFocus(), Item(kHelpId));
  // Nothing has happened since the last refresh, so Help must not take the focus again.
  SetFocus(nullptr);
  apply();
  EXPECT_EQ(GetFocus(), nullptr);
  Drain();
}

// Moving the second of two inserts up puts it first, where Up can do nothing more. A keyboard user
// would be left on a disabled button, so the focus goes to Down.
TEST_F(SPListTest, AMoveButtonThatBecomesUnusableHandsTheFocusOn) {
  Button(kUpId, "BTN_D045_IncreasePageOrder", "SPMoveUp");
  Button(kDownId, "BTN_D045_DecreasePageOrder", "SPMoveDown");
  world_.features["SPMoveUp"].attributes["*Bitmap:"] = {"QVSRES.DLL", "54446"};
  world_.features["SPMoveDown"].attributes["*Bitmap:"] = {"QVSRES.DLL", "54447"};
  CButton_SP_Move up(&host_, &world_.data, page_, "BTN_D045_IncreasePageOrder", "DLG_D045_SpecialPages", 0);
  CButton_SP_Move down(&host_, &world_.data, page_, "BTN_D045_DecreasePageOrder", "DLG_D045_SpecialPages", 1);
  up.Init(nullptr);
  down.Init(nullptr);
  Refresh(up);
  Refresh(down);
  Add(3, false, 2);
  Add(3, true, 2);
  up.ApplyState();
  down.ApplyState();
  EXPECT_TRUE(Enabled(kUpId));
  EXPECT_FALSE(Enabled(kDownId));
  // A disabled button draws another picture: Down goes from 54447 to 54449 and Up from 54446 to
  // 54448, each two higher.
  EXPECT_EQ(down.DrawnPicture(), 54449);
  SetFocus(Item(kUpId));
  CMsgInfo command(WM_COMMAND, kUpId, 0, page_);
  EXPECT_EQ(up.OnCommand(command), 0);
  EXPECT_EQ(model_->GetLastOperation(), 8);
  // The note is static and thus common to both buttons: Up's command sets it, and it is gone once
  // both have applied their new state.
  EXPECT_TRUE(CButton_SP_Move::FocusPending());
  up.ApplyState();
  down.ApplyState();
  EXPECT_FALSE(Enabled(kUpId));
  EXPECT_EQ(up.DrawnPicture(), 54448);
  EXPECT_TRUE(Enabled(kDownId));
  EXPECT_EQ(GetFocus(), Item(kDownId));
  EXPECT_FALSE(CButton_SP_Move::FocusPending());
  Drain();
}

// A move button whose state changes repaints its rectangle on the dialog,
// the frame and the children under it included (flags 0x485).
TEST_F(SPListTest, AMoveButtonRedrawsItsPlaceOnTheDialog) {
  Button(kUpId, "BTN_D045_IncreasePageOrder", "SPMoveUp");
  world_.features["SPMoveUp"].attributes["*Bitmap:"] = {"QVSRES.DLL", "54446"};
  CButton_SP_Move up(&host_, &world_.data, page_, "BTN_D045_IncreasePageOrder", "DLG_D045_SpecialPages", 0);
  up.Init(nullptr);
  // Drops the repaints recorded while the button was created and initialised, so that the single
  // record below comes from the refresh. The model is empty, so that refresh disables the button,
  // which is the state change.
  Stand::Ui::TakeRedraws();
  Refresh(up);
  const std::vector<Stand::Ui::RedrawRecord> redraws = Stand::Ui::TakeRedraws();
  ASSERT_EQ(redraws.size(), 1u);
  EXPECT_EQ(redraws[0].window, page_);
  EXPECT_EQ(redraws[0].flags, 0x485u);
  RECT expected{};
  GetWindowRect(Item(kUpId), &expected);
  // Converts from screen to page coordinates, as the repaint names a rectangle of page_. The count
  // of 2 covers both corners of the rectangle.
  MapWindowPoints(nullptr, page_, reinterpret_cast<POINT*>(&expected), 2);
  ASSERT_TRUE(redraws[0].hasRect);
  EXPECT_TRUE(EqualRect(&redraws[0].rect, &expected));
  Drain();
}

// Checks both sides of the limit: with 249 inserts the button and the picture still work, with 250
// neither does. The picture has no disabled look to test, so its hand cursor and its click are
// checked instead.
TEST_F(SPListTest, The250thInsertStopsAddingInserts) {
  Button(kAddInsertsId, "BTN_D045_AddInserts");
  HWND picture = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 420, 10, 32, 32, page_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kInsertsPictureId)), nullptr, nullptr);
  world_.elements["BMP_D045_AddInserts"] = Element{21, kInsertsPictureId, 0, "SPAddInserts"};
  world_.features["SPAddInserts"];
  world_.features["SPAddInserts"].attributes["*Action:"] = {"OpenDialog", "DLG_D036_AddInserts"};
  CCtrCreator creator(&host_, &world_.data);
  std::unique_ptr<CCtrlBase> button(creator.CreateControl("BTN_D045_AddInserts", page_, "DLG_D045_SpecialPages", nullptr));
  std::unique_ptr<CCtrlBase> bitmap(creator.CreateControl("BMP_D045_AddInserts", page_, "DLG_D045_SpecialPages", nullptr));
  auto* inserts = dynamic_cast<CActionBitmap_Inserts*>(bitmap.get());
  ASSERT_NE(inserts, nullptr);
  for (int i = 0; i < 249; ++i) Add(3, false, i + 1);
  button->ApplyState();
  EXPECT_TRUE(Enabled(kAddInsertsId));
  ASSERT_EQ(bitmap->GetWindow(), picture);
  ShowWindow(page_, SW_SHOW);
  SetCursor(nullptr);
  inserts->SetHandCursor();
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
  Add(3, false, 250);
  button->ApplyState();
  EXPECT_FALSE(Enabled(kAddInsertsId));
  // The hand from the first half would still be set and hide the result, so the cursor is cleared
  // again.
  SetCursor(nullptr);
  inserts->SetHandCursor();
  EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
  model_->SetLastOperation(2);
  CMsgInfo click(WM_COMMAND, MAKEWPARAM(kInsertsPictureId, STN_CLICKED), reinterpret_cast<LPARAM>(picture), page_);
  EXPECT_EQ(inserts->OnClick(click), 0);
  EXPECT_FALSE(click.updatePosted);
  EXPECT_EQ(model_->GetDialogMode(), 0);
}

// ---- paper menus ----

class SPMenuTest : public SPListTest {
 protected:
  // The values start with each "NoChange" flag and the inserter off and with separate cover sets,
  // so a test sets just what differs. The menu elements have 0 as control id, since no window
  // belongs to them.
  void SetUp() override {
    SPListTest::SetUp();
    world_.strings[54210] = u"No change";
    world_.elements["MI_ExceptionPaperSize"] = Element{25, 0, 0, "SPPaperSize"};
    world_.elements["MI_SPNoChange"] = Element{25, 0, 0, "SPNoChange"};
    world_.elements["MI_SPTray8Inserter"] = Element{25, 0, 0, "SPTray8Inserter"};
    world_.features["SPPaperSize"].options = {{"A4", u"A4", {}}, {"A5", u"A5", {}}};
    world_.features["SPNoChange"].displayName = u"&No change";
    world_.features["SPNoChange"].attributes["*Action:"] = {"NoChange"};
    world_.features["SPTray8Inserter"].displayName = u"&Inserter";
    world_.features["SPTray8Inserter"].options = {{"Off", u"Off", {}}, {"On", u"On", {}}};
    world_.values = {{"SPPaperSize", "A4"},         {"SPPaperSizeNoChange", "Off"}, {"SPPaperColorNoChange", "Off"},
                     {"SPPaperTypeNoChange", "Off"}, {"SPTray8Inserter", "Off"},     {"CoverOptions", "BothDifferent"}};
  }
  // Commands are numbered from 500 in item order, separators included. The creator ends with this
  // function, so the entry returned has to work without it; the caller owns it.
  std::unique_ptr<CMenuEntry> Entry(const char* name) {
    CCtrCreator creator(&host_, &world_.data);
    return std::unique_ptr<CMenuEntry>(creator.CreateMenuEntry(page_, kLayoutMenuItem, name, 500));
  }
};

// The four items are "No change" 500, the separator 501, A4 502 and A5 503. Choosing a size also
// switches the inserter off, and a command below the first id, such as 499, is refused.
TEST_F(SPMenuTest, SeveralExceptionsGetTheNoChangeItemAndASeparator) {
  Add(4, true, 2);
  Add(4, true, 6);
  model_->SetDialogMode(4);
  auto sizes = Entry("MI_ExceptionPaperSize");
  ASSERT_NE(dynamic_cast<CMenuItems_SPPaper*>(sizes.get()), nullptr);
  const auto& items = sizes->Items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]->fType, static_cast<UINT>(MFT_STRING));
  EXPECT_EQ(std::u16string(items[0]->dwTypeData), u"No change");
  EXPECT_EQ(items[1]->fType, static_cast<UINT>(MFT_SEPARATOR));
  EXPECT_EQ(items[2]->wID, 502);
  world_.values["SPTray8Inserter"] = "On";
  EXPECT_TRUE(sizes->OnMenuCommand(503));
  EXPECT_EQ(world_.values["SPPaperSize"], "A5");
  EXPECT_EQ(world_.values["SPTray8Inserter"], "Off");
  EXPECT_TRUE(sizes->OnMenuCommand(500));
  EXPECT_EQ(world_.values["SPPaperSizeNoChange"], "On");
  EXPECT_FALSE(sizes->OnMenuCommand(499));

  auto noChange = Entry("MI_SPNoChange");
  ASSERT_NE(dynamic_cast<CMenuAction_SPNoChange*>(noChange.get()), nullptr);
  ASSERT_EQ(noChange->Items().size(), 1u);
  noChange->OnMenuCommand(500);
  for (const char* flag : {"SPPaperSizeNoChange", "SPPaperColorNoChange", "SPPaperTypeNoChange"})
    EXPECT_EQ(world_.values[flag], "On");
  Drain();
}

// With a single element there is nothing to leave unchanged, so the sizes start at once with A4.
// The separate entry is still created, but without items.
TEST_F(SPMenuTest, OneInsertHasNoNoChangeEntry) {
  Add(3, true, 2);
  model_->SetDialogMode(4);
  auto sizes = Entry("MI_ExceptionPaperSize");
  ASSERT_EQ(sizes->Items().size(), 2u);
  EXPECT_EQ(std::u16string(sizes->Items()[0]->dwTypeData), u"A4");
  auto noChange = Entry("MI_SPNoChange");
  ASSERT_NE(noChange, nullptr);
  EXPECT_TRUE(noChange->Items().empty());
}

// Choosing the entry while it is checked counts as handled but must neither switch the inserter
// off nor write the value again.
TEST_F(SPMenuTest, TheInserterEntryOnlySwitchesOn) {
  auto tray = Entry("MI_SPTray8Inserter");
  ASSERT_NE(dynamic_cast<CMenuAction_SPTray8Inserter*>(tray.get()), nullptr);
  EXPECT_EQ(tray->Items()[0]->fState & MFS_CHECKED, 0u);
  EXPECT_TRUE(tray->OnMenuCommand(500));
  EXPECT_EQ(world_.values["SPTray8Inserter"], "On");
  // Forgets the change made by the first command; whatever is listed at the end would come from
  // the second.
  world_.changes.clear();
  auto again = Entry("MI_SPTray8Inserter");
  EXPECT_NE(again->Items()[0]->fState & MFS_CHECKED, 0u);
  EXPECT_TRUE(again->OnMenuCommand(500));
  EXPECT_EQ(world_.values["SPTray8Inserter"], "On");
  EXPECT_TRUE(world_.changes.empty());
}

// Under "Both" both sets take the tray's paper, and the entry keeps acting
// on its own set afterwards; under "BothDifferent" only its own set.
TEST_F(SPMenuTest, ATrayPaperGoesToTheEntrysOwnSet) {
  std::vector<std::string> applied;
  // Notes each setting in the order it is applied and also writes it to the values, so that later
  // reads see the new paper.
  ON_CALL(world_.data, ApplySetting(_, _, _))
      .WillByDefault([&](const std::string& f, const std::string& o, ICstHandler*) {
        applied.push_back(f + "=" + o);
        world_.values[f] = o;
        return true;
      });
  world_.elements["MI_SPPaperInDevice"] = Element{25, 0, 0, "SPPaperInDevice"};
  CMenuItems_SPPaperInDevice entry(&host_, &world_.data, page_, "MI_SPPaperInDevice", 500);
  entry.SetFeatureNames();
  // The tray lists size, colour and type, while the settings are applied as size, type and colour.
  CTrayPaper tray{"A5", "Blue", "Thick", u"Tray 2", 0, 0};
  world_.values["CoverOptions"] = "Both";
  world_.values["SPTray8Inserter"] = world_.values["SPTray8Inserter2nd"] = "On";
  world_.values["SPPaperSizeNoChange"] = "On";
  EXPECT_TRUE(entry.ApplyTrayPaper(tray));
  EXPECT_EQ(applied, (std::vector<std::string>{"SPPaperSize=A5", "SPPaperType=Thick", "SPPaperColor=Blue",
                                               "SPPaperSize2nd=A5", "SPPaperType2nd=Thick", "SPPaperColor2nd=Blue"}));
  EXPECT_EQ(world_.values["SPTray8Inserter"], "Off");
  EXPECT_EQ(world_.values["SPTray8Inserter2nd"], "Off");
  EXPECT_EQ(world_.values["SPPaperSizeNoChange"], "Off");

  applied.clear();
  world_.values["CoverOptions"] = "BothDifferent";
  // Both switches go back to On, so it shows that just the entry's own one is switched off this
  // time.
  world_.values["SPTray8Inserter"] = world_.values["SPTray8Inserter2nd"] = "On";
  CTrayPaper other{"A4", "White", "Plain", u"Tray 1", 0, 0};
  EXPECT_TRUE(entry.ApplyTrayPaper(other));
  EXPECT_EQ(applied, (std::vector<std::string>{"SPPaperSize=A4", "SPPaperType=Plain", "SPPaperColor=White"}));
  EXPECT_EQ(world_.values["SPTray8Inserter"], "Off");
  EXPECT_EQ(world_.values["SPTray8Inserter2nd"], "On");
  EXPECT_EQ(world_.values["SPPaperSize2nd"], "A5");
  // A kept attribute never shows a tray as chosen.
  world_.values["SPPaperColorNoChange"] = "On";
  // The set holds exactly this tray's size, type and colour, so the colour's "NoChange" flag alone
  // makes the answer false.
  EXPECT_FALSE(entry.IsTrayPaperSelected(other));
}

// ---- layout tab ----

TEST_F(SPListTest, PageLayoutLeavesTheBookletToItsSwitch) {
  // "Booklet" stands between the other two on purpose: once it is left out, index 1 means
  // "Poster". StoreValue reports whether the value changed, so the same choice stored twice gives
  // true and then false. With the booklet switch on, "Booklet" is stored whatever the index is.
  world_.features["PageLayout"].options = {{"None", u"None", {}}, {"Booklet", u"Booklet", {}}, {"Poster", u"Poster", {}}};
  CDspInfo_PageLayout info(&world_.data);
  ASSERT_TRUE(info.SetFeature("PageLayout"));
  ASSERT_EQ(info.GetItemCount(), 2u);
  EXPECT_EQ(info.GetItemKeyword(0), "None");
  EXPECT_EQ(info.GetItemKeyword(1), "Poster");
  world_.values["PageLayout"] = "None";
  world_.values["BookletLayout"] = "Off";
  info.SetCurrentIndex(1);
  EXPECT_TRUE(info.StoreValue());
  EXPECT_EQ(world_.values["PageLayout"], "Poster");
  EXPECT_FALSE(info.StoreValue());
  world_.values["BookletLayout"] = "On";
  EXPECT_TRUE(info.StoreValue());
  EXPECT_EQ(world_.values["PageLayout"], "Booklet");
  // "Booklet" has no button: the first one shows.
  info.SetCurrentIndex(1);
  info.LoadValue();
  EXPECT_EQ(info.GetCurrentIndex(), 0u);
}

// For "2Up" the two horizontal orders take their texts from strings 13423 and 13424, while the
// vertical one keeps its option name. With "4Up" the option names are used throughout.
TEST_F(SPListTest, TwoUpNamesTheHorizontalOrdersItsOwnWay) {
  world_.strings[13423] = u"Left to right";
  world_.strings[13424] = u"Right to left";
  world_.features["ImageOrder"].options = {{"Regular_Horz", u"Rows, left first", {}},
                                           {"Converse_Horz", u"Rows, right first", {}},
                                           {"Regular_Vert", u"Columns", {}}};
  world_.elements["CMB_T006_ImageOrder"] = Element{9, 0, 0, "ImageOrder"};
  CCtrCreator creator(&host_, &world_.data);
  std::unique_ptr<CCtrlBase> box(creator.CreateControl("CMB_T006_ImageOrder", page_, "TAB_T006_Layout", nullptr));
  ASSERT_NE(dynamic_cast<CComboBox_ImageOrder*>(box.get()), nullptr);
  box->Init(nullptr);
  CDspInfo* info = box->GetDspInfo();
  ASSERT_NE(info, nullptr);
  info->SetFeature("ImageOrder");
  struct Case {
    const char* multiple;
    std::u16string texts[3];
  } cases[] = {
      {"2Up", {u"Left to right", u"Right to left", u"Columns"}},
      {"4Up", {u"Rows, left first", u"Rows, right first", u"Columns"}},
  };
  for (const Case& c : cases) {
    // The same display object serves both cases, so the names have to follow the current value at
    // the time of the call and must not be kept from before.
    world_.values["MultipleUp"] = c.multiple;
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(info->GetItemDisplayName(i), c.texts[i]) << c.multiple << i;
  }
  std::unique_ptr<CCtrlBase> buttons(creator.CreateControl("RBN_T006_PageLayout", page_, "TAB_T006_Layout", nullptr));
  EXPECT_NE(dynamic_cast<CRadioButtons_PageLayout*>(buttons.get()), nullptr);
  // The creator chooses the class by the element name: this image order box becomes the iconic
  // variant, unlike the one on the layout tab above.
  std::unique_ptr<CCtrlBase> iconic(creator.CreateControl("CMB_T013_ImageOrder", page_, "TAB_T013_X", nullptr));
  EXPECT_NE(dynamic_cast<CIconicComboBox_ImageOrder*>(iconic.get()), nullptr);
}

}  // namespace
}  // namespace Qvpf
