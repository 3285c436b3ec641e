// The dialogs that add and edit special pages and their paper controls, over
// the framework's table-driven data manager and the process's list model.
#include <gtest/gtest.h>

#include <memory>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "SPListModel.h"
#include "SPPaperControls.h"
#include "constraints/CstResults.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// The child id of the pages edit box. The window, its entry in the element table and the EN_UPDATE
// message all use it, so the three stay matched.
constexpr int kPagesId = 961;

// The dialogs' work without a modal loop: the fixture's page stands in for
// the dialog window.
template <class Base>
struct Attached : Base {
  using Base::Base;
  // Must run before the message handlers are called, because no window is created for the dialog
  // here. The members are reached through this-> since the base depends on the template argument
  // and plain names would not be looked up in it. Tests pass page_ as the window and top_ as the
  // parent, and read posted messages from top_.
  void Attach(HWND window, HWND parent) {
    this->window_ = window;
    this->parent_ = parent;
  }
  const std::u16string& Title() const { return this->title_; }
};

// Base fixture for the dialog tests. The maps in world_ play the settings, model_ is the list the
// dialogs themselves read and change, and stored_ catches what they save. A test seeds the maps
// and the list, calls a handler directly, then compares all three.
class SPDialogsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ON_CALL(world_.data, GetPrinterHandle()).WillByDefault(Return(reinterpret_cast<HANDLE>(0x5A3)));
    // The engine accepts every change as it is asked.
    ON_CALL(world_.data, EvaluateSettingChange(_, _, _, _, _))
        .WillByDefault([this](const void*, DWORD, const std::string& f, const std::string& o,
                              CFinalSolutionsInfo& solutions) {
          // The refused set holds "feature=option" texts. A refused change returns before a
          // solution is added, so the caller gets false and an untouched solution list.
          if (world_.refused.count(f + "=" + o)) return false;
          // The only solution is the asked change itself. Further changes seen in a test therefore
          // come from the code under test, not from this engine.
          solutions.AddSolution(f, o);
          return true;
        });
    // Keeps the saved bytes by feature name. A second save of the same feature replaces the first,
    // so a test sees the latest record only.
    ON_CALL(world_.data, SetStoredSetting(_, _, _)).WillByDefault([this](const std::string& f, const void* d, DWORD n) {
      stored_[f].assign(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
      return S_OK;
    });
    // Library strings come back as "S" and their id, for example 4051 as S4051. Expected captions
    // and messages can then name the string without depending on its wording.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id));
          return true;
        });
    world_.strings[54103] = u"Edit covers";
    world_.strings[54210] = u"No change";
    // Two parallel paper sets: the plain names form the first and the names ending in 2nd the
    // second. Both start out equal, so a test has to change one set before a copy between them can
    // be seen.
    world_.values = {{"CoverOptions", "FrontOnly"}, {"SPPaperSize", "A4"},       {"SPPaperColor", "White"},
                     {"SPPaperType", "Plain"},      {"SPTray8Inserter", "Off"},  {"SPPaperSize2nd", "A4"},
                     {"SPPaperColor2nd", "White"},  {"SPPaperType2nd", "Plain"}, {"SPTray8Inserter2nd", "Off"},
                     {"Units", "Millimeter"},       {"InsertOptions", "After"},  {"ExceptionDuplex", "None"},
                     {"OpenSPAdvancedPaperSelection", "Off"}, {"OpenSPAdvancedPaperSelection2nd", "Off"}};
    // The dialogs work on this same list, which outlives a single test. Without the clearing and
    // the two resets below, elements or an edit mode left by one test would change the next one's
    // result.
    model_ = GetSPDisplayInfo(&world_.data, kSPEditedSettings);
    model_->Clear();
    model_->SetDialogMode(0);
    model_->SetLastOperation(0);
  }
  void TearDown() override {
    model_->Clear();
    model_->SetDialogMode(0);
    // Drops message boxes a test did not look at, so they are not counted in the next test.
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }

  // In these tests kind 1 is the front cover, which feeds the first paper set, and kind 2 the back
  // cover, which feeds the second.
  void AddCover(int kind, const std::string& option, const std::string& size, const std::string& color) {
    model_->Elements().push_back(std::make_unique<CSP_CoverElement>(option, size, color, "Plain", "NoPrint", "Off",
                                                                    "Millimeter", 0, 0, kind, 0));
  }
  // Takes the page before the quantity, while the element's constructor takes the quantity first.
  // Both are ints, so exchanging them would compile and only show as wrong values.
  void AddInsert(int page, int quantity, const std::string& color, bool selected,
                 const std::string& units = "Millimeter", const std::string& size = "A4") {
    auto e = std::make_unique<CSP_InsertElement>("After", size, color, "Plain", "Off", units, quantity, page, 2970,
                                                 2100, selected ? kSPSelected : kSPNotSelected);
    model_->Elements().push_back(std::move(e));
  }
  void AddException(int from, int to, const std::string& color, bool selected) {
    auto e = std::make_unique<CSP_ExceptionElement>("A4", color, "Plain", "Millimeter", 0, 0,
                                                    selected ? kSPSelected : kSPNotSelected);
    // Duplex and the page range are not constructor arguments and have to be set before the
    // element goes into the list. "None" equals the ExceptionDuplex value seeded in SetUp.
    e->SetDuplex("None");
    e->SetFromPage(from);
    e->SetToPage(to);
    model_->Elements().push_back(std::move(e));
  }
  // Counts of one write: how often `feature` was written at all.
  int Writes(const std::string& feature) {
    int n = 0;
    // Finding the prefix at position 0 is a starts-with test. The "=" in it keeps SPPaperSize from
    // also counting writes of SPPaperSize2nd.
    for (const std::string& w : world_.writes) n += w.rfind(feature + "=", 0) == 0;
    return n;
  }

  // Not owned: GetSPDisplayInfo hands it out, and the fixture only empties it.
  CSP_ListViewDisplayInfo* model_ = nullptr;
  // Indexing with [] creates an empty entry, so tests that expect no save check the whole map with
  // empty() instead of looking up the feature.
  std::map<std::string, std::vector<uint8_t>> stored_;
};

// Each row builds a list, opens the dialog and checks which of the two paper sets was taken from
// it. A3 can only come from a front cover and A5 only from a back cover, while A4 is the value
// seeded beforehand.
TEST_F(SPDialogsTest, CoversLoadFromTheListOrTakeTheDefaults) {
  struct Case {
    const char* name;
    std::function<void()> build;
    const char* coverOptions;  // nullptr: not written
    bool firstSet, secondSet;
  } cases[] = {
      {"empty", [] {}, nullptr, false, false},
      {"back only", [this] { AddCover(2, "BackOnly", "A5", "Blue"); }, "BackOnly", false, true},
      {"both",
       [this] {
         AddCover(1, "Both", "A3", "Red");
         AddCover(2, "Both", "A5", "Blue");
       },
       "Both", true, true},
      {"front with another option beside a back cover",
       [this] {
         // The two covers disagree about the option, FrontOnly against Both. The papers of both
         // are still expected to load, but CoverOptions must not be written.
         AddCover(1, "FrontOnly", "A3", "Red");
         AddCover(2, "Both", "A5", "Blue");
       },
       nullptr, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_->Clear();
    c.build();
    // Drops the writes of the previous row, so that the count below covers this dialog's opening
    // only.
    world_.writes.clear();
    // Seeded with the opposite of what the empty case writes: "Off" afterwards proves a write, and
    // "On" proves that a load left the flag alone.
    world_.values["SPPaperSizeNoChange"] = "On";
    // The previous row may have loaded A3 or A5, so both sizes go back to A4 before the dialog
    // opens.
    world_.values["SPPaperSize"] = "A4";
    world_.values["SPPaperSize2nd"] = "A4";
    Attached<CDlgAddCovers> dialog(&host_, &world_.data, "DLG_D035_AddCovers", true);
    dialog.Attach(page_, top_);
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    dialog.OnInitDialog(init);
    EXPECT_EQ(world_.values["IsOpenAddCoversDialog"], "True");
    // The value alone could not show that nothing was written, since CoverOptions already holds a
    // value from SetUp or an earlier row. The number of writes can.
    EXPECT_EQ(Writes("CoverOptions"), c.coverOptions ? 1 : 0);
    if (c.coverOptions) EXPECT_EQ(world_.values["CoverOptions"], c.coverOptions);
    const bool loaded = c.firstSet || c.secondSet;
    // Without elements the three flags go "Off"; a load leaves them.
    EXPECT_EQ(world_.values["SPPaperSizeNoChange"], loaded ? "On" : "Off");
    EXPECT_EQ(world_.values["SPPaperSize"], c.firstSet ? "A3" : "A4");
    EXPECT_EQ(world_.values["SPPaperSize2nd"], c.secondSet ? "A5" : "A4");
    if (c.secondSet) EXPECT_EQ(world_.values["SPPaperColor2nd"], "Blue");
    // Add mode: no title.
    EXPECT_TRUE(dialog.Title().empty());
    // The filter lets through only this one message and removes it, so each row has to find a
    // message posted by its own dialog.
    MSG posted;
    EXPECT_TRUE(PeekMessageW(&posted, top_, 0x8001, 0x8001, PM_REMOVE));
  }
}

// The first half confirms with OK, the second cancels over the list the first half left. The
// cancel checks therefore depend on the single front cover made by OK.
TEST_F(SPDialogsTest, CoversOkRebuildsAndStoresCancelKeepsTheModel) {
  world_.values["CoverOptions"] = "FrontOnly";
  world_.values["SPPaperSize"] = "A3";
  {
    Attached<CDlgAddCovers> dialog(&host_, &world_.data, "DLG_D035_AddCovers", true);
    dialog.Attach(page_, top_);
    // OnInitDialog is not run here, so the open flag is raised by hand for OnOK to lower.
    world_.values["IsOpenAddCoversDialog"] = "True";
    CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
    dialog.OnOK(ok);
  }
  EXPECT_EQ(world_.values["IsOpenAddCoversDialog"], "False");
  ASSERT_EQ(model_->Elements().size(), 1u);
  EXPECT_EQ(model_->Elements().front()->GetType(), kSPKindFrontCover);
  EXPECT_EQ(model_->Elements().front()->GetPaperSize(), "A3");
  int size = 0;
  const uint8_t* record = model_->BuildRecord(size);
  // The sizes must be proved equal first: std::equal gets no end for the stored bytes and would
  // read past them if they were fewer.
  ASSERT_EQ(stored_["SpecialPagesSummary"].size(), static_cast<size_t>(size));
  EXPECT_TRUE(std::equal(record, record + size, stored_["SpecialPagesSummary"].begin()));
  MSG posted;
  // The loop empties the queue instead of taking one message, so a notice posted twice would show
  // as 2.
  int count = 0;
  while (PeekMessageW(&posted, top_, 0x8001, 0x8001, PM_REMOVE)) ++count;
  EXPECT_EQ(count, 1);

  // Forgets the record saved by OK, so that anything found at the end was saved by the cancel.
  stored_.clear();
  // The setting now asks for both covers while the list still holds only the front one. A size of
  // 1 after the cancel shows that the list was not rebuilt from the setting.
  world_.values["CoverOptions"] = "Both";
  Attached<CDlgAddCovers> dialog(&host_, &world_.data, "DLG_D035_AddCovers", true);
  dialog.Attach(page_, top_);
  CMsgInfo cancel(WM_COMMAND, IDCANCEL, 0, page_);
  dialog.OnCancel(cancel);
  EXPECT_EQ(world_.values["IsOpenAddCoversDialog"], "False");
  EXPECT_EQ(model_->Elements().size(), 1u);
  EXPECT_TRUE(stored_.empty());
}

TEST_F(SPDialogsTest, EditCoversSetsTheTitle) {
  AddCover(1, "FrontOnly", "A3", "Red");
  // Mode 4 is editing, the case in which the dialog takes a title. The add case in the covers test
  // above runs in mode 0 and expects none.
  model_->SetDialogMode(4);
  Attached<CDlgAddCovers> dialog(&host_, &world_.data, "DLG_D035_AddCovers", true);
  dialog.Attach(page_, top_);
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  dialog.OnInitDialog(init);
  EXPECT_EQ(dialog.Title(), u"Edit covers");
}

// Going to Both from FrontOnly or BothDifferent must carry the first paper set into the second,
// and going there from BackOnly must not. The first set gets A3, Red and On, which differ from the
// seeded second set, so a copied value is recognisable.
TEST_F(SPDialogsTest, ChoosingBothCopiesTheFirstSetWithoutAsking) {
  CCstHandler_CoverOptions handler(&world_.cst, &world_.data);
  // The handler wraps this inner one. It answers with just the asked change, so the additional
  // solutions are the wrapper's own.
  ON_CALL(world_.cst, ChangeSetting(_, _, _, _, _))
      .WillByDefault([](const void*, DWORD, const std::string& f, const std::string& o, CFinalSolutionsInfo& s) {
        s.AddSolution(f, o);
        return true;
      });
  ON_CALL(world_.cst, EvaluateDefault(_, _, _, _, _)).WillByDefault(Return(true));
  world_.values["SPPaperSize"] = "A3";
  world_.values["SPPaperColor"] = "Red";
  world_.values["SPTray8Inserter"] = "On";
  for (const char* from : {"FrontOnly", "BothDifferent", "BackOnly"}) {
    SCOPED_TRACE(from);
    world_.values["CoverOptions"] = from;
    const bool copies = std::string(from) != "BackOnly";
    CWhyCstInfo why;
    EXPECT_TRUE(handler.EvaluateDefault(nullptr, 0, "CoverOptions", "Both", why));
    // The evaluation succeeds in all three cases, so the action is what tells whether a copy goes
    // with the change: 1 with a copy, 0 without.
    EXPECT_EQ(why.GetAction(), copies ? 1 : 0);
    CFinalSolutionsInfo solutions;
    EXPECT_TRUE(handler.ChangeSetting(nullptr, 0, "CoverOptions", "Both", solutions));
    EXPECT_EQ(solutions.Contains("SPPaperSize2nd", "A3"), copies);
    EXPECT_EQ(solutions.Contains("SPPaperColor2nd", "Red"), copies);
    EXPECT_EQ(solutions.Contains("SPTray8Inserter2nd", "On"), copies);
    // Without a copy a single solution remains. With one there are six, three of which are checked
    // by name above.
    EXPECT_EQ(solutions.GetSolutions().size(), copies ? 6u : 1u);
  }
}

// Adds a real edit window and the pages box bound to it. The box is created from its element name,
// and the element entry leads it to the window through the shared id.
class SPPagesBoxTest : public SPDialogsTest {
 protected:
  void SetUp() override {
    SPDialogsTest::SetUp();
    edit_ = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 300, 120, 22, page_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPagesId)), nullptr, nullptr);
    // The entry must be in place before the box is built and initialised below, since it ties the
    // element name to the window id and to the InsertPages setting.
    world_.elements["EDT_D036_InsertPages"] = Element{12, kPagesId, 0, "InsertPages"};
    world_.features["InsertPages"].displayName = u"Pages";
    // Limits are attribute texts, not numbers. With 1 and 9999 the rows "0" and "10000" lie just
    // outside the range on either side.
    world_.features["InsertPages"].attributes["*MinValue:"] = {"1"};
    world_.features["InsertPages"].attributes["*MaxValue:"] = {"9999"};
    world_.features["InsertPages"].attributes["*MaxLength:"] = {"255"};
    // The stored list that must reappear in the box after a text is rejected.
    world_.wide["InsertPages"] = u"4";
    box_ = std::make_unique<CEditBox_Pages>(&host_, &world_.data, page_, "EDT_D036_InsertPages");
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a box
    // that failed to initialise.
    ASSERT_TRUE(box_->Init(nullptr));
    box_->GetDspInfo()->SetFeature("InsertPages");
  }
  void TearDown() override {
    // The box was built on the host, the data manager and the page, so it goes before the base
    // fixture takes its environment down.
    box_.reset();
    SPDialogsTest::TearDown();
  }
  HWND edit_ = nullptr;
  std::unique_ptr<CEditBox_Pages> box_;
};

// Each text is checked twice: ValidatePageText gives the bare code, and Validate turns it into a
// message or stores the list. Codes 2 and 3 share one message, 4 is a reversed range, and 5 a
// misplaced open range. "-3, 7-" passes because the comma separates two open ranges, while "-3 7-"
// fails without it. 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and pass, so code 3
// shows that large numbers do not wrap.
TEST_F(SPPagesBoxTest, PageListsCheckAndShowTheirMessage) {
  struct Case {
    const char16_t* text;
    int code;
    const char16_t* caption;
    const char16_t* message;  // the message's text starts with it
  } cases[] = {
      {u"", 0, nullptr, nullptr},
      {u", ,", 2, u"S4051", u"S4052"},
      {u"abc", 2, u"S4051", u"S4052"},
      {u"0", 3, u"S4051", u"S4052"},
      {u"10000", 3, u"S4051", u"S4052"},
      {u"5-3", 4, u"S4053", u"S4054"},
      {u"-3, 7-", 0, nullptr, nullptr},
      {u"-3 7-", 5, u"S4055", u"S4056"},
      {u"-", 5, u"S4055", u"S4056"},
      {u"4294967297", 3, u"S4051", u"S4052"},
      {u"2, 4-6", 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    EXPECT_EQ(box_->ValidatePageText(c.text), c.code);
    // A passing row stores its own text, so the old list has to be put back before each row.
    world_.wide["InsertPages"] = u"4";
    // The text is set in the display info and in the window, because no EN_UPDATE is handled here
    // to carry it from one to the other.
    box_->GetDspInfo()->SetText(c.text);
    SetWindowTextW(edit_, c.text);
    // Takes the focus away first. Finding it on the edit window afterwards then proves that the
    // check put it there.
    SetFocus(nullptr);
    // One answer is scripted for each expected box; rows that pass must show none.
    if (c.caption) Stand::ScriptMessageBoxAnswer(IDOK);
    CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
    const bool passed = box_->Validate(ok);
    const auto boxes = Stand::TakeMessageBoxes();
    if (!c.caption) {
      EXPECT_TRUE(passed);
      EXPECT_TRUE(boxes.empty());
      // The empty text is among those that pass and are stored. An empty list is held back
      // elsewhere, by disabling the OK button, as the next test shows.
      EXPECT_EQ(world_.wide["InsertPages"], c.text);
      continue;
    }
    EXPECT_FALSE(passed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].text.rfind(c.message, 0), 0u) << WideToUtf8(boxes[0].text);
    // The type also carries the buttons, so the mask leaves only the icon bits to compare.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION)) << boxes[0].type;
    // The stored list comes back, the focus stays on the box.
    EXPECT_EQ(world_.wide["InsertPages"], u"4");
    WCHAR shown[64] = {};
    GetWindowTextW(edit_, shown, 64);
    EXPECT_EQ(std::u16string(shown), u"4");
    EXPECT_EQ(GetFocus(), edit_);
  }
}

TEST_F(SPPagesBoxTest, AnEmptyListDisablesOkAndSeveralEditedPagesDimTheBox) {
  // Created under the same page with the id IDOK, so that the box can reach it as the dialog's OK
  // button.
  HWND ok = CreateWindowExW(0, u"Button", u"OK", WS_CHILD | WS_VISIBLE, 10, 330, 60, 22, page_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), nullptr, nullptr);
  // The low word carries the control id and the high word the notification, as a real edit control
  // sends them. The same message serves both texts, since the text itself is read from the window.
  CMsgInfo update(WM_COMMAND, MAKEWPARAM(kPagesId, EN_UPDATE), 0, page_);
  SetWindowTextW(edit_, u"");
  box_->ApplyEditText(update);
  EXPECT_FALSE(IsWindowEnabled(ok));
  SetWindowTextW(edit_, u"3");
  box_->ApplyEditText(update);
  EXPECT_TRUE(IsWindowEnabled(ok));
  // The same call that enables OK also carries the window's text into the display info, where
  // Validate expects it.
  EXPECT_EQ(box_->GetDspInfo()->GetText(), u"3");

  CCstHandler_InsertOptions handler(&world_.cst, &world_.data);
  EXPECT_EQ(handler.GetFeatureAction("InsertOptions"), 0);
  // Two selected inserts and mode 4 together make the action 8, which dims the list of options and
  // the pages box alike. With an empty list and mode 0 the action was 0.
  AddInsert(2, 1, "White", true);
  AddInsert(3, 1, "White", true);
  model_->SetDialogMode(4);
  EXPECT_EQ(handler.GetFeatureAction("InsertOptions"), 8);
  EXPECT_EQ(handler.GetFeatureAction("InsertPages"), 8);
}

// Two selected inserts on pages 2 and 5 are edited together. A quantity they share is loaded, and
// a differing one gives the default: 2 and 3 give 1, 2 and 2 give 2. A differing colour raises its
// no-change flag and shows the default White, while Red in both is loaded with the flag off.
TEST_F(SPDialogsTest, EditingInsertsLoadsTheCommonValues) {
  world_.features["InsertQuantity"].attributes["DefaultOption"] = {"1"};
  world_.features["SPPaperColor"].attributes["DefaultOption"] = {"White"};
  struct Case {
    const char* name;
    int q2;
    const char* color2;
    const char* units2;
    LONG quantity;
    const char* colorNoChange;
    const char* units;
  } cases[] = {
      {"different quantities", 3, "Blue", "Millimeter", 1, "On", "Millimeter"},
      {"equal quantities", 2, "Blue", "Millimeter", 2, "On", "Millimeter"},
      {"equal custom sizes in other units", 2, "Red", "Inches", 2, "Off", "Inches"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_->Clear();
    // The first insert is the same in all rows; quantity, colour and units of the second make the
    // difference. Both have the custom size, so their units matter.
    AddInsert(2, 2, "Red", true, "Millimeter", "SpecifySize");
    AddInsert(5, c.q2, c.color2, true, c.units2, "SpecifySize");
    model_->SetDialogMode(4);
    Attached<CDlgAddInserts> dialog(&host_, &world_.data, "DLG_D036_AddInserts", true);
    dialog.Attach(page_, top_);
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    dialog.OnInitDialog(init);
    EXPECT_EQ(world_.values["InsertQuantity"], std::to_string(c.quantity));
    EXPECT_EQ(world_.values["SPPaperColorNoChange"], c.colorNoChange);
    EXPECT_EQ(world_.values["SPPaperColor"], std::string(c.colorNoChange) == "On" ? "White" : "Red");
    // Both inserts have the same custom measures, so the size counts as common even in the row
    // where one is in millimetres and the other in inches. That row expects the units of the
    // second insert.
    EXPECT_EQ(world_.values["SPPaperSizeNoChange"], "Off");
    EXPECT_EQ(world_.values["Units"], c.units);
    // The separate pages are joined with a comma and a blank, a form the pages box accepts.
    EXPECT_EQ(world_.values["InsertPages"], "2, 5");
    EXPECT_EQ(world_.values["InsertOptions"], "After");
    EXPECT_EQ(world_.values["IsOpenAddInsertsDialog"], "True");
  }
}

TEST_F(SPDialogsTest, AddingFromOneExceptionLoadsItsPaperButDefaultPages) {
  world_.features["ExceptionPages"].attributes["DefaultOption"] = {"1"};
  // A leftover that matches neither the default "1" nor the element's own range 3 to 4, so the
  // final value shows which of the three sources was used.
  world_.values["ExceptionPages"] = "8-9";
  AddException(3, 4, "Blue", true);
  // Mode 3 adds a new exception starting from the selected one: its paper is taken over, its pages
  // are not.
  model_->SetDialogMode(3);
  Attached<CDlgAddExceptions> dialog(&host_, &world_.data, "DLG_D037_AddExceptions", true);
  dialog.Attach(page_, top_);
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  dialog.OnInitDialog(init);
  EXPECT_EQ(world_.values["SPPaperColor"], "Blue");
  EXPECT_EQ(world_.values["ExceptionPages"], "1");
  EXPECT_EQ(world_.values["ExceptionDuplexNoChange"], "Off");
  EXPECT_EQ(world_.values["IsOpenAddExceptionsDialog"], "True");
}

// A refused change shows its message and the dialog stays open, its flag
// still saying so.
TEST_F(SPDialogsTest, ARefusalOfTheModelKeepsTheDialogOpenAndFlagged) {
  // A maximum of -1 lies below any page, so page 3 is refused. The dialog has no controls in this
  // test, so the refusal can only come from the model and not from the pages box.
  world_.features["InsertPages"].attributes["*MaxValue:"] = {"-1"};
  // The data manager's double keeps narrow and wide texts in separate maps, so the pages are
  // entered in both.
  world_.values["InsertPages"] = "3";
  world_.wide["InsertPages"] = u"3";
  world_.values["IsOpenAddInsertsDialog"] = "True";
  model_->SetDialogMode(2);
  Attached<CDlgAddInserts> dialog(&host_, &world_.data, "DLG_D036_AddInserts", true);
  dialog.Attach(page_, top_);
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
  // OnOK returns 0 when the dialog must stay open and another value when it may close.
  EXPECT_EQ(dialog.OnOK(ok), 0);
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"S4049");
  EXPECT_EQ(world_.values["IsOpenAddInsertsDialog"], "True");
  EXPECT_TRUE(stored_.empty());

  // Accepted: the flag goes, the record is stored.
  world_.features["InsertPages"].attributes["*MaxValue:"] = {"100"};
  // The same dialog is confirmed again after the limit is raised, which also shows that a refusal
  // leaves it usable.
  EXPECT_NE(dialog.OnOK(ok), 0);
  EXPECT_EQ(world_.values["IsOpenAddInsertsDialog"], "False");
  EXPECT_EQ(model_->Elements().size(), 1u);
  EXPECT_FALSE(stored_["SpecialPagesSummary"].empty());
}

// More exceptions than the record holds: the model refuses with code 3,
// the message names the pages box, and the dialog stays open and flagged.
TEST_F(SPDialogsTest, TooManyExceptionsAreRefusedAndTheDialogStaysOpen) {
  // The limit is far above page 501, so the refusal below is due to the number of exceptions and
  // not to a page out of range.
  world_.features["ExceptionPages"].attributes["*MaxValue:"] = {"9999"};
  world_.features["ExceptionPages"].displayName = u"Exception pages";
  std::string pages;
  // Takes the odd pages 1, 3, 5 up to 501, which makes (501 - 1) / 2 + 1 = 251 entries. The gaps
  // keep neighbours from joining into a range, so each page needs an exception of its own.
  // Dropping the last entry later gives the 250 that fit.
  for (int page = 1; page <= 501; page += 2) pages += (pages.empty() ? "" : ",") + std::to_string(page);
  world_.values["ExceptionPages"] = pages;
  world_.wide["ExceptionPages"] = Utf8ToWide(pages);
  world_.values["IsOpenAddExceptionsDialog"] = "True";
  model_->SetDialogMode(2);
  Attached<CDlgAddExceptions> dialog(&host_, &world_.data, "DLG_D037_AddExceptions", true);
  dialog.Attach(page_, top_);
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
  EXPECT_EQ(dialog.OnOK(ok), 0);
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"S4049");
  EXPECT_EQ(boxes[0].text.rfind(u"S4050", 0), 0u) << WideToUtf8(boxes[0].text);
  EXPECT_EQ(world_.values["IsOpenAddExceptionsDialog"], "True");
  // A refusal is all or nothing: none of the 251 exceptions may stay in the list.
  EXPECT_TRUE(model_->Elements().empty());
  EXPECT_TRUE(stored_.empty());

  // 250 pages fit.
  pages = pages.substr(0, pages.rfind(','));
  world_.values["ExceptionPages"] = pages;
  world_.wide["ExceptionPages"] = Utf8ToWide(pages);
  EXPECT_NE(dialog.OnOK(ok), 0);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_EQ(world_.values["IsOpenAddExceptionsDialog"], "False");
  // One element per page confirms that the separate pages were not merged into fewer exceptions.
  EXPECT_EQ(model_->Elements().size(), 250u);
  EXPECT_FALSE(stored_["SpecialPagesSummary"].empty());
}

// Width and length are exchanged, with a notice, only when the width is the greater: 2970 x 2100
// becomes 2100 x 2970, and 2100 x 2100 stays as it is without a notice. Under Both the corrected
// size also goes to the second cover set, so 3000 x 2000 gives 2000 x 3000 twice. Under
// BothDifferent the second set is left alone.
TEST_F(SPDialogsTest, SizeDialogsKeepTheWidthNotAboveTheLength) {
  struct Case {
    const char* name;
    const char* dialog;
    const char* cover;
    LONG w, l;
    bool notice;
    LONG w2, l2;  // the second set after OK
  } cases[] = {
      {"D034 exchanged", "DLG_D034_SpecifyPaperSize", "Both", 2970, 2100, true, 1, 1},
      {"D034 equal", "DLG_D034_SpecifyPaperSize", "Both", 2100, 2100, false, 1, 1},
      {"D040 both", "DLG_D040_SPSpecifyPaperSize", "Both", 3000, 2000, true, 2000, 3000},
      {"D040 different", "DLG_D040_SPSpecifyPaperSize", "BothDifferent", 3000, 2000, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tells the two dialogs apart. D034 sets the job's own custom size and selects SpecifySize as
    // its paper, while D040 uses the names starting with SP and must leave the job's PaperSize at
    // A4.
    const bool job = std::string(c.dialog) == "DLG_D034_SpecifyPaperSize";
    const std::string width = job ? "CustomPageWidth" : "SPCustomPageWidth";
    const std::string length = job ? "CustomPageLength" : "SPCustomPageLength";
    world_.numbers[width] = c.w;
    world_.numbers[length] = c.l;
    // A size of 1 x 1 marks the second set as untouched; no row would produce it.
    world_.numbers["SPCustomPageWidth2nd"] = world_.numbers["SPCustomPageLength2nd"] = 1;
    world_.values["CoverOptions"] = c.cover;
    world_.values["PaperSize"] = "A4";
    if (c.notice) Stand::ScriptMessageBoxAnswer(IDOK);
    CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
    // The dialogs are different classes and the wrapper takes its base at compile time, so each
    // needs its own branch.
    if (job) {
      Attached<CDlgSpecifyPaperSize> dialog(&host_, &world_.data, c.dialog, true);
      dialog.Attach(page_, top_);
      dialog.OnOK(ok);
    } else {
      Attached<CDlgSPSpecifyPaperSize> dialog(&host_, &world_.data, c.dialog, true);
      dialog.Attach(page_, top_);
      dialog.OnOK(ok);
    }
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), c.notice ? 1u : 0u);
    if (c.notice) EXPECT_EQ(boxes[0].caption, u"S4047");
    EXPECT_EQ(world_.numbers[width], std::min(c.w, c.l));
    EXPECT_EQ(world_.numbers[length], std::max(c.w, c.l));
    EXPECT_EQ(world_.numbers["SPCustomPageWidth2nd"], c.w2);
    EXPECT_EQ(world_.numbers["SPCustomPageLength2nd"], c.l2);
    EXPECT_EQ(world_.values["PaperSize"], job ? "SpecifySize" : "A4");
  }
}

// The installable-options dialog shares the class of the job's custom size
// but has no paper: its OK changes no size.
TEST_F(SPDialogsTest, TheInstallableOptionsDialogWritesNoPaper) {
  // The same measures that D034 exchanges with a notice. Finding them unchanged and no message box
  // shows that neither the exchange nor the choice of SpecifySize took place.
  world_.numbers["CustomPageWidth"] = 2970;
  world_.numbers["CustomPageLength"] = 2100;
  world_.values["PaperSize"] = "A4";
  // Only the dialog's name separates this case from D034, so the class has to decide by name
  // whether there is paper to write.
  Attached<CDlgSpecifyPaperSize> dialog(&host_, &world_.data, "D032_InstallableOptions", true);
  dialog.Attach(page_, top_);
  CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
  dialog.OnOK(ok);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_EQ(world_.numbers["CustomPageWidth"], 2970);
  EXPECT_EQ(world_.values["PaperSize"], "A4");
}

// Gives the paper features display names and options to list. The "&" in a name marks its access
// key and must not appear in the summaries, which expect "Colour" and not "&Colour".
class SPPaperTest : public SPDialogsTest {
 protected:
  void SetUp() override {
    SPDialogsTest::SetUp();
    Feature& color = world_.features["SPPaperColor"];
    color.displayName = u"&Colour";
    color.options = {{"White", u"White", {}}, {"Blue", u"Blue", {}}};
    Feature& size = world_.features["SPPaperSize"];
    size.displayName = u"&Size";
    // Besides its two places the text has a literal percent sign in "(100%)", which has to survive
    // when the measures are filled in.
    size.options = {{"A4", u"A4", {}}, {"SpecifySize", u"Custom %s x %s mm (100%)", {}}};
    world_.features["SPPaperType"].displayName = u"&Type";
    world_.features["SPPaperType"].options = {{"Plain", u"Plain", {}}};
    world_.features["SPTray8Inserter"].displayName = u"&Inserter";
    world_.features["SPTray8Inserter"].options = {{"Off", u"Off", {}}, {"On", u"On", {}}};
    world_.values["SPPaperSizeNoChange"] = "Off";
    world_.values["SPPaperColorNoChange"] = "Off";
    world_.values["SPPaperTypeNoChange"] = "Off";
    world_.values["IsOpenAddExceptionsDialog"] = "False";
  }
};

TEST_F(SPPaperTest, TheNoChangeItemLeadsWhileSeveralPagesAreEdited) {
  CDspInfo_NoChange info(&world_.data, nullptr);
  ASSERT_TRUE(info.SetFeature("SPPaperColor"));
  EXPECT_EQ(info.GetNoChangeFeature(), "SPPaperColorNoChange");
  // The two colours and the leading no-change item. Each option's index is therefore one higher
  // than its place in the feature.
  ASSERT_EQ(info.GetItemCount(), 3u);
  EXPECT_EQ(info.GetItemKeyword(0), "NoChange");
  EXPECT_EQ(info.GetItemDisplayName(0), u"No change");
  world_.values["SPPaperColor"] = "Blue";
  EXPECT_TRUE(info.LoadValue());
  // Blue is option 1 of the feature and moves to 2 behind the leading item.
  EXPECT_EQ(info.GetCurrentIndex(), 2u);
  // The flag wins over the value; a refresh keeps one leading item.
  world_.values["SPPaperColorNoChange"] = "On";
  EXPECT_TRUE(info.LoadValue());
  EXPECT_EQ(info.GetCurrentIndex(), 0u);
  // Setting the same feature again returns false, unlike the first time, and must not put a second
  // no-change item in front.
  EXPECT_FALSE(info.SetFeature("SPPaperColor"));
  EXPECT_EQ(info.GetItemCount(), 3u);
  // Choosing a real colour clears the flag and goes through the engine.
  EXPECT_TRUE(info.SelectItem(nullptr, 1));
  EXPECT_EQ(world_.values["SPPaperColorNoChange"], "Off");
  EXPECT_EQ(world_.values["SPPaperColor"], "White");
  EXPECT_TRUE(info.SelectItem(nullptr, 0));
  EXPECT_EQ(world_.values["SPPaperColorNoChange"], "On");
}

TEST_F(SPPaperTest, TheCustomSizeFillsOnlyTwoPlaces) {
  // Measures are kept in tenths of a millimetre: 2100 is shown as 210 and 2970 as 297.
  world_.numbers["SPCustomPageWidth"] = 2100;
  world_.numbers["SPCustomPageLength"] = 2970;
  CDspInfo_SPPaper info(&world_.data, nullptr);
  ASSERT_TRUE(info.SetFeature("SPPaperSize"));
  EXPECT_EQ(info.GetItemDisplayName(1), u"Custom 210 x 297 mm (100%)");
  EXPECT_EQ(info.GetItemDisplayName(0), u"A4");
  // A text with more places than values keeps the extra ones as text.
  world_.features["SPPaperSize"].options[1].displayName = u"%s %s %s %n";
  // If the option text were used as a printf format, the third %s would read an argument that is
  // not there and %n would write through one. The places are filled as plain text instead, the
  // first two only.
  CDspInfo_SPPaper other(&world_.data, nullptr);
  ASSERT_TRUE(other.SetFeature("SPPaperSize"));
  EXPECT_EQ(other.GetItemDisplayName(1), u"210 297 %s %n");
}

// A feature whose no-change flag is on loses its line, and with all three flags on a single "No
// change" remains. An inserter that is on replaces the paper lines by its own name, except while
// the exceptions dialog is open, when the paper is listed anyway. Lines end in CR and LF, which a
// multi-line edit control needs to break them.
TEST_F(SPPaperTest, SummariesListThePaperOrTheInserter) {
  world_.elements["EDT_D036_InsertPaperSummary"] = Element{12, 0, 0, ""};
  CEditBox_SPPaperSummary box(&host_, &world_.data, page_, "EDT_D036_InsertPaperSummary");
  world_.features["SPPaperSize"].options[0].displayName = u"A4";
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    std::u16string text;
  } cases[] = {
      {"all lines", {}, u"Size: A4\r\nColour: White\r\nType: Plain\r\n"},
      {"colour kept", {{"SPPaperColorNoChange", "On"}}, u"Size: A4\r\nType: Plain\r\n"},
      {"all kept",
       {{"SPPaperColorNoChange", "On"}, {"SPPaperSizeNoChange", "On"}, {"SPPaperTypeNoChange", "On"}},
       u"No change"},
      {"inserter", {{"SPTray8Inserter", "On"}}, u"Inserter"},
      {"inserter while exceptions are open",
       {{"SPTray8Inserter", "On"}, {"IsOpenAddExceptionsDialog", "True"}},
       u"Size: A4\r\nColour: White\r\nType: Plain\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole map is saved, not just the changed values, because a row may also add keys that
    // were not there before.
    auto saved = world_.values;
    for (const auto& [k, v] : c.values) world_.values[k] = v;
    std::u16string text;
    BuildPaperSummary(&world_.data, box, text, false);
    EXPECT_EQ(text, c.text);
    world_.values = saved;
  }
}

// The two exceptions differ only in colour, yet all four flags must go on. With several exceptions
// being edited, the defaults button does not compare them but keeps what each page has.
TEST_F(SPPaperTest, DefaultsOfSeveralExceptionsKeepEachPagesPaper) {
  AddException(1, 2, "Blue", true);
  AddException(5, 6, "White", true);
  model_->SetDialogMode(4);
  // SetUp switches off only the three paper flags. This one needs the same start, so that "On"
  // below proves a write.
  world_.values["ExceptionDuplexNoChange"] = "Off";
  CButton_DefaultSPPaper button(&host_, &world_.data, page_, "BTN_D037_Defaults", "DLG_D037_AddExceptions", 0);
  button.OnDefault();
  for (const char* flag : {"SPPaperSizeNoChange", "SPPaperColorNoChange", "SPPaperTypeNoChange",
                           "ExceptionDuplexNoChange"})
    EXPECT_EQ(world_.values[flag], "On") << flag;
}

TEST_F(SPPaperTest, ThePaperListUnderBothCopiesTheFirstSetAndSwitchesTheInsertersOff) {
  world_.elements["CMB_D039_SPPaperSize"] = Element{9, 0, 0, "SPPaperSize"};
  HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 300, 120, 200,
                               page_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(962)), nullptr, nullptr);
  world_.elements["CMB_D039_SPPaperSize"].resource = 962;
  CCtrCreator creator(&host_, &world_.data);
  // The creator returns a bare pointer, and from here on the test owns the control.
  std::unique_ptr<CCtrlBase> control(
      creator.CreateControl("CMB_D039_SPPaperSize", page_, "DLG_D039_SPAdvancedPaperSelection", nullptr));
  auto* box = dynamic_cast<CComboBox_NoChange*>(control.get());
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->Init(nullptr));
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  // Init binds the control and OnInit lets it prepare for use. The values for the change are set
  // only after that, so they are not yet there while the list is being initialised.
  box->OnInit(init);
  world_.values["CoverOptions"] = "Both";
  world_.values["SPTray8Inserter"] = "On";
  world_.values["SPTray8Inserter2nd"] = "On";
  // The copy to the second set is expected in the wide texts, which the double keeps apart from
  // the narrow ones. They are therefore seeded with the first set as it should be after the
  // change.
  world_.wide["SPPaperSize"] = u"SpecifySize";
  world_.wide["SPPaperColor"] = u"Blue";
  world_.wide["SPTray8Inserter"] = u"Off";
  // CB_SETCURSEL moves the selection without sending CBN_SELCHANGE, so the notification is built
  // and delivered by hand. Index 1 is SpecifySize, which means that no no-change item leads this
  // list.
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  CMsgInfo change(WM_COMMAND, MAKEWPARAM(962, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo), page_);
  EXPECT_EQ(box->OnSelChange(change), 1);
  EXPECT_EQ(world_.values["SPPaperSize"], "SpecifySize");
  EXPECT_EQ(world_.values["SPTray8Inserter"], "Off");
  // The second inserter has to go off as well, because under Both the second set follows the
  // first.
  EXPECT_EQ(world_.values["SPTray8Inserter2nd"], "Off");
  EXPECT_EQ(world_.wide["SPPaperSize2nd"], u"SpecifySize");
  EXPECT_EQ(world_.wide["SPPaperColor2nd"], u"Blue");
}

// A paper summary opens its button's menu, and only while that button can
// be pressed; a summary without a button opens none.
TEST_F(SPPaperTest, ASummaryOpensItsButtonsMenuOnlyWhileTheButtonIsEnabled) {
  HWND button = CreateWindowExW(0, u"Button", u"Paper", WS_CHILD | WS_VISIBLE, 200, 300, 60, 22, page_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(963)), nullptr, nullptr);
  // The button's feature name gives the menu its name: ExceptionSelectPaper becomes
  // MN_ExceptionSelectPaper.
  world_.elements["BTN_D037_ExceptionSelectPaper"] = Element{14, 963, 0, "ExceptionSelectPaper"};
  world_.elements["EDT_D037_ExceptionPaperSummary"] = Element{12, 0, 0, "SPPaperSize"};
  world_.elements["EDT_D039_SPPaperSummary"] = Element{12, 0, 0, "SPPaperSize"};
  CEditBox_SPPaperSummary box(&host_, &world_.data, page_, "EDT_D037_ExceptionPaperSummary");
  EXPECT_EQ(box.GetSummaryMenuName(), "MN_ExceptionSelectPaper");
  EnableWindow(button, FALSE);
  EXPECT_EQ(box.GetSummaryMenuName(), "");
  EnableWindow(button, TRUE);
  EXPECT_EQ(box.GetSummaryMenuName(), "MN_ExceptionSelectPaper");
  // This summary has no paper button belonging to it, so its menu name stays empty although a
  // usable button exists on the page.
  CEditBox_SPPaperSummary advanced(&host_, &world_.data, page_, "EDT_D039_SPPaperSummary");
  EXPECT_EQ(advanced.GetSummaryMenuName(), "");
}

// The dialog reads the stored list when it opens; it and the tab check the
// special pages on OK and when the tab is left.
TEST_F(SPDialogsTest, TheTabAndTheDialogCheckTheSpecialPages) {
  // Reads back what the saving double stored. A feature never saved is an error, and a buffer that
  // is too small gets an error together with the needed size, so the caller can try again with
  // enough room.
  ON_CALL(world_.data, GetStoredSetting(_, _, _)).WillByDefault([this](const std::string& f, void* b, DWORD* size) {
    auto it = stored_.find(f);
    if (it == stored_.end()) return E_FAIL;
    if (*size < it->second.size()) {
      *size = static_cast<DWORD>(it->second.size());
      return HRESULT(0x8007000E);
    }
    std::copy(it->second.begin(), it->second.end(), static_cast<uint8_t*>(b));
    *size = static_cast<DWORD>(it->second.size());
    return S_OK;
  });
  AddInsert(2, 1, "White", false);
  AddException(4, 6, "White", false);
  StoreSpecialPagesRecord(&world_.data);
  // Empties the list after saving it, so the two elements found once the dialog is open can only
  // have come from the stored record.
  model_->Clear();
  Attached<CDlgSepcialPage> dialog(&host_, &world_.data, "DLG_D045_SpecialPages", true);
  dialog.Attach(page_, top_);
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  dialog.OnInitDialog(init);
  ASSERT_EQ(model_->Elements().size(), 2u);
  // The exception was added last and is still last, so the record keeps the order of the list.
  EXPECT_EQ(model_->Elements().back()->GetType(), kSPKindException);

  // Lowered before each check, so that "True" afterwards must come from the call in between.
  world_.values["SP_CNST_7031"] = "False";
  CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
  dialog.OnOK(ok);
  EXPECT_EQ(world_.values["SP_CNST_7031"], "True");

  // The check runs before the controls are asked: a control that refuses
  // keeps the dialog open, the flags raised all the same.
  struct Refusing : CCtrlBase {
    using CCtrlBase::CCtrlBase;
    bool Init(CToolTip*) override { return true; }
    bool Validate(CMsgInfo&) override {
      ++asked;
      return false;
    }
    // Counts the calls, which shows that the control really was asked and that the dialog did not
    // stay open for another reason.
    int asked = 0;
  };
  // The pointer is kept so that the counter can be read while the dialog is still alive.
  auto* refusing = new Refusing(&host_, &world_.data, page_, "EDT_D045_X", 0);
  dialog.AddControl(refusing);
  world_.values["SP_CNST_7031"] = "False";
  EXPECT_EQ(dialog.OnOK(ok), 0);
  EXPECT_EQ(refusing->asked, 1);
  EXPECT_EQ(world_.values["SP_CNST_7031"], "True");

  world_.values["SP_CNST_7031"] = "False";
  Attached<CTabSepcialPage> tab(&host_, &world_.data, "TAB_T010_SpecialPages", true);
  tab.Attach(page_, top_);
  CMsgInfo leave(WM_NOTIFY, 0, 0, page_);
  // Leaving the tab returns 0 although the flag is raised: the check only marks the problem. In a
  // property sheet a zero answer to this notification lets the page go.
  EXPECT_EQ(tab.OnKillActive(leave), 0);
  EXPECT_EQ(world_.values["SP_CNST_7031"], "True");
  // An empty list raises nothing.
  model_->Clear();
  // The flag is still "True" from the call before, so "False" shows that the check also takes it
  // back when there is nothing to report.
  tab.OnKillActive(leave);
  EXPECT_EQ(world_.values["SP_CNST_7031"], "False");
}

// The control's name alone must select the class, since the dialog name passed in belongs to none
// of the special pages dialogs.
TEST_F(SPDialogsTest, TheCatalogueMakesTheSpecialPagesControls) {
  CCtrCreator creator(&host_, &world_.data);
  struct Row {
    const char* name;
    std::function<bool(CCtrlBase*)> is;
  } rows[] = {
      {"EDT_D037_ExceptionPages", [](CCtrlBase* c) { return dynamic_cast<CEditBox_Pages*>(c) != nullptr; }},
      {"CMB_D036_InsertOptions", [](CCtrlBase* c) { return dynamic_cast<CComboBox_InsertOptions*>(c) != nullptr; }},
      {"CMB_D035_CoverOptions", [](CCtrlBase* c) { return dynamic_cast<CComboBox_CoverOptions*>(c) != nullptr; }},
      {"BTN_D036_OK", [](CCtrlBase* c) { return dynamic_cast<CButton_AddSPPages*>(c) != nullptr; }},
      {"EDT_D039_SPPaperSummary2nd",
       [](CCtrlBase* c) { return dynamic_cast<CEditBox_SPPaperSummary*>(c) != nullptr; }},
      {"BTN_D035_CoverSelectPaper", [](CCtrlBase* c) { return dynamic_cast<CButton_SPSelectPaper*>(c) != nullptr; }},
      {"CMB_D037_ExceptionDuplex", [](CCtrlBase* c) { return dynamic_cast<CComboBox_NoChange*>(c) != nullptr; }},
      {"BMP_D037_ExceptionDuplex",
       [](CCtrlBase* c) { return dynamic_cast<CSelectOptionBitmap_NoChange*>(c) != nullptr; }},
      {"BTN_D039_Defaults2nd", [](CCtrlBase* c) { return dynamic_cast<CButton_DefaultSPPaper*>(c) != nullptr; }},
  };
  for (const Row& row : rows) {
    std::unique_ptr<CCtrlBase> control(creator.CreateControl(row.name, page_, "DLG_X", nullptr));
    // A dynamic_cast of a null pointer gives null, so a name the creator does not know fails its
    // own row and the remaining rows still run.
    EXPECT_TRUE(row.is(control.get())) << row.name;
  }
}

}  // namespace
}  // namespace Qvpf
