// The margins entries: the snapshot and its reset, the side a box edits in
// each orientation, and the paper-size rules of the entries.
#include "Margins.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "paper/PaperTestManager.h"
#include "stand/script.h"
#include "constraints/Constraint.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Seeds a fake data manager with seven margin entries whose stored numbers encode their origin, so
// a margin read from the wrong entry or side shows up in the failing value. Entries 2 and 5 alone
// carry a paper.
class MarginsTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    for (int n = 1; n <= 7; ++n) {
      const std::string base = CMargins::EntryName(n);
      // The seventh entry has margins but no paper setting, so none is seeded for it.
      if (n < 7) world_.values[base + "_PaperSize"] = "NotDefined";
      int i = 0;
      for (const char* side : {"_Left", "_Right", "_Top", "_Bottom"}) {
        // Hundreds give the entry and units the side, in the order left, right, top, bottom: the
        // top of entry 2 is 2 * 100 + 2 = 202.
        world_.numbers[base + side] = n * 100 + i;
        // The defaults 40 to 43 depend on the side alone and differ from every stored number, so a
        // reset cannot be mistaken for a rewrite of the old value.
        world_.features[base + side].attributes["DefaultOption"] = {std::to_string(40 + i)};
        // The display name equals the feature name, which lets a test tell from a label which side
        // it was taken from.
        world_.features[base + side].displayName = Utf8ToWide(base + side);
        ++i;
      }
    }
    world_.values["MarginsEntry2_PaperSize"] = "A4";
    world_.values["MarginsEntry5_PaperSize"] = "Letter";
    world_.values["Orientation"] = "Portrait";
  }
  FakeWorld world_;
};

TEST_F(MarginsTest, TheSnapshotHoldsSevenEntries) {
  // The constructor reads the world as it stands, so the values must be seeded before this line.
  CMargins margins(&world_.data);
  RECT r{};
  ASSERT_TRUE(margins.GetMargins(2, r));
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.right, 201);
  EXPECT_EQ(r.top, 202);
  EXPECT_EQ(r.bottom, 203);
  ASSERT_TRUE(margins.GetMargins(7, r));
  EXPECT_EQ(r.left, 700);
  EXPECT_EQ(r.bottom, 703);
  std::string paper;
  ASSERT_TRUE(margins.GetPaperSize(paper, 2));
  EXPECT_EQ(paper, "A4");
  ASSERT_TRUE(margins.GetPaperSize(paper, 1));
  EXPECT_EQ(paper, "NotDefined");
  ASSERT_TRUE(margins.GetPaperSize(paper, 7));
  // No paper was seeded for the seventh entry; the call still succeeds and yields this fixed word
  // instead of a paper name.
  EXPECT_EQ(paper, "dummy");
  // Numbers outside the seven are refused, never read past the map.
  EXPECT_FALSE(margins.GetMargins(0, r));
  EXPECT_FALSE(margins.GetMargins(8, r));
  EXPECT_FALSE(margins.GetPaperSize(paper, -1));
}

TEST_F(MarginsTest, ResetWritesTheDefaultsOfTheEntry) {
  // Entry 9 lies past the seven and is expected to reset the same "Margins" settings as entry 7.
  const std::pair<int, std::string> cases[] = {{3, "MarginsEntry3"}, {7, "Margins"}, {9, "Margins"}};
  for (const auto& [entry, base] : cases) {
    // The world is shared by the three cases, so the log is emptied to hold one reset's writes.
    world_.writes.clear();
    CMargins margins(&world_.data);
    margins.ResetEntry(entry);
    // The whole log is compared, which fixes the order of the sides and also proves that nothing
    // else is written.
    EXPECT_EQ(world_.writes, (std::vector<std::string>{base + "_Left=40", base + "_Right=41", base + "_Top=42",
                                                       base + "_Bottom=43"}))
        << entry;
    // The snapshot keeps what it read.
    RECT r{};
    // GetMargins refuses numbers above 7, so entry 9 is looked up as 7, the entry whose settings
    // it reset.
    margins.GetMargins(entry > 6 ? 7 : entry, r);
    // For entry 3 this is still 300, although the reset has just written 40 to the left margin.
    EXPECT_EQ(r.left, (entry > 6 ? 7 : entry) * 100);
  }
}

TEST_F(MarginsTest, TheOrientationTurnsTheSideABoxEdits) {
  struct Case {
    const char* layout;
    const char* portrait;
    const char* landscape;
  };
  // Landscape is a quarter turn: left edits bottom, right edits top, top edits left and bottom
  // edits right. The last row shows that the prefix is kept, so the turn works for the other
  // sizes' margins too.
  const Case cases[] = {{"MarginsEntry1_Left", "MarginsEntry1_Left", "MarginsEntry1_Bottom"},
                        {"MarginsEntry1_Right", "MarginsEntry1_Right", "MarginsEntry1_Top"},
                        {"MarginsEntry1_Top", "MarginsEntry1_Top", "MarginsEntry1_Left"},
                        {"MarginsEntry1_Bottom", "MarginsEntry1_Bottom", "MarginsEntry1_Right"},
                        {"Margins_Left", "Margins_Left", "Margins_Bottom"}};
  for (const Case& c : cases) {
    CDspInfo_Margins info(&world_.data);
    // Landscape comes first so that the portrait refresh below has a real change of feature to
    // report through its return value.
    world_.values["Orientation"] = "Landscape";
    info.Refresh(c.layout);
    EXPECT_EQ(info.GetFeatureName(), c.landscape);
    // The label names the box's own side.
    EXPECT_EQ(WideToUtf8(info.GetDisplayName()), c.layout);
    world_.values["Orientation"] = "Portrait";
    EXPECT_TRUE(info.Refresh(c.layout));
    EXPECT_EQ(info.GetFeatureName(), c.portrait);
    // The layout name is the fixed key from which each refresh works out the side, so it must
    // survive the turns unchanged.
    EXPECT_EQ(info.GetLayoutFeatureName(), c.layout);
  }
}

TEST_F(MarginsTest, AnEntrysPaperIsHiddenInTheOthersAndItsChangeResetsItsMargins) {
  // The handler is called directly on the mocked engine and data manager, with no dialog involved.
  CCstHandler_PrintMarginsPaperSize handler(&world_.cst, &world_.data);
  CCstOptionsInfo options;
  ASSERT_TRUE(handler.GetConstrainedOptions(nullptr, 0, "MarginsEntry1_PaperSize", options));
  // Of the other entries only 2 and 5 have a paper; those at "NotDefined" add nothing, so that
  // choice stays on offer everywhere.
  ASSERT_EQ(options.GetEntries().size(), 2u);
  EXPECT_EQ(options.GetEntries()[0].option, "A4");
  EXPECT_EQ(options.GetEntries()[0].action, kActionHide);
  EXPECT_EQ(options.GetEntries()[1].option, "Letter");
  // An entry's own paper stays in its list.
  CCstOptionsInfo own;
  ASSERT_TRUE(handler.GetConstrainedOptions(nullptr, 0, "MarginsEntry2_PaperSize", own));
  ASSERT_EQ(own.GetEntries().size(), 1u);
  EXPECT_EQ(own.GetEntries()[0].option, "Letter");

  // The engine's own evaluation is stubbed to agree, so the cause found below comes from the
  // handler.
  ON_CALL(world_.cst, Evaluate(_, _, _, _, _, _)).WillByDefault(Return(true));
  CWhyCstInfo why;
  // Entry 2 holds A4, so A3 is a change from one paper to another, and the entry itself is named
  // as the cause of a silent change.
  ASSERT_TRUE(handler.Evaluate(nullptr, 0, "MarginsEntry2_PaperSize", "A3", why, true));
  EXPECT_EQ(why.GetAction(), kActionSilentChange);
  ASSERT_EQ(why.GetCauses().size(), 1u);
  EXPECT_EQ(why.GetCauses()[0].feature, "MarginsEntry2_PaperSize");
  CWhyCstInfo same;
  // Choosing the paper the entry already has succeeds without a cause, since no margins would be
  // reset.
  ASSERT_TRUE(handler.Evaluate(nullptr, 0, "MarginsEntry2_PaperSize", "A4", same, true));
  EXPECT_TRUE(same.GetCauses().empty());

  // The stub records the solution before it reports failure, so even a refused change leaves one
  // entry in the list.
  ON_CALL(world_.cst, ChangeSetting(_, _, _, _, _))
      .WillByDefault([](const void*, DWORD, const std::string& f, const std::string& o, CFinalSolutionsInfo& s) {
        s.AddSolution(f, o);
        return o != "Refused";
      });
  CFinalSolutionsInfo solutions;
  ASSERT_TRUE(handler.ChangeSetting(nullptr, 0, "MarginsEntry2_PaperSize", "A3", solutions));
  // The paper comes first, followed by the four defaults of entry 2 in the order left, right, top,
  // bottom.
  const CstEntryList expected = {{"MarginsEntry2_PaperSize", "A3", 0},
                                 {"MarginsEntry2_Left", "40", 0},
                                 {"MarginsEntry2_Right", "41", 0},
                                 {"MarginsEntry2_Top", "42", 0},
                                 {"MarginsEntry2_Bottom", "43", 0}};
  EXPECT_EQ(solutions.GetSolutions(), expected);
  CFinalSolutionsInfo unchanged;
  ASSERT_TRUE(handler.ChangeSetting(nullptr, 0, "MarginsEntry2_PaperSize", "A4", unchanged));
  // The one solution is the stub's own for the paper; picking A4 again adds no margin resets.
  EXPECT_EQ(unchanged.GetSolutions().size(), 1u);
  CFinalSolutionsInfo refused;
  EXPECT_FALSE(handler.ChangeSetting(nullptr, 0, "MarginsEntry2_PaperSize", "Refused", refused));
  // Just the stub's record is there: after a refusal by the engine the handler adds no margin
  // defaults.
  EXPECT_EQ(refused.GetSolutions().size(), 1u);
}

}  // namespace
}  // namespace Qvpf

namespace Qvpf {
namespace {
namespace marginboxes {

using namespace Qvpf::Testing;

constexpr int kEditId = 960;
constexpr int kSpinId = 962;
constexpr int kLabelId = 963;

// The box that gets the dialog's update messages. It is a borrowed pointer; the fixture's box_
// owns the object.
CCtrlBase* g_routed = nullptr;

// Stands in for the dialog's own procedure: an update request sent to the window reaches the box
// under test, and FALSE leaves other messages to the default handling.
INT_PTR CALLBACK RoutingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages already arrive while the dialog is being created, before there is a box to pass them
  // to.
  if (!g_routed) return FALSE;
  CMsgInfo info(message, wParam, lParam, dialog);
  if (message == kMsgUpdateAll) return g_routed->Update(info), TRUE;
  return FALSE;
}

// One margin box of entry 1 (A4, 210 x 297 mm with 5 mm unprintable edges)
// on a dialog of its own; the other sides' boxes exist as layout names only.
class MarginBoxTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The up-down window class has to be registered before the spin control is created below.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), top_, &RoutingProc, 0);
    ASSERT_NE(dialog_, nullptr);
    edit_ = Child(u"Edit", kEditId, 10, 300);
    spin_ = Child(UPDOWN_CLASSW, kSpinId, 140, 300);
    label_ = Child(u"Static", kLabelId, 10, 270);
    for (const char* side : {"Left", "Right", "Top", "Bottom"}) {
      const std::string feature = std::string("MarginsEntry1_") + side;
      // The four layout names share one set of windows and differ in their feature, so Make can
      // put the box of whichever side it is given on the same edit, spin and label.
      world_.elements[std::string("SPN_D071_MarginsEntry_") + side] =
          Element{19, kEditId, kLabelId, feature, "", {}, kSpinId};
      Feature& f = world_.features[feature];
      f.displayName = Utf8ToWide(std::string(side) + " margin");
      f.attributes = {{"*MinValue:", {"0"}}, {"*MaxValue:", {"3000"}}};
    }
    // Margins are stored in tenths of a millimetre: 100 is shown as 10.0 and 2000 as 200.0.
    world_.numbers = {{"MarginsEntry1_Left", 100}, {"MarginsEntry1_Right", 1000},
                      {"MarginsEntry1_Top", 200}, {"MarginsEntry1_Bottom", 2000}};
    world_.values = {{"MarginsEntryList", "MarginsEntry1_PaperSize"}, {"MarginsEntry1_PaperSize", "A4"},
                     {"Orientation", "Portrait"}, {"SpecifyMargins", "On"}, {"Margins", "Custom"},
                     {"Units", "Millimeter"}};
    // Paper measures are in thousandths of a millimetre, a hundred times finer than the margins.
    // 292000 lies 5000 inside the length of 297000 and 205000 lies 5000 inside the width of
    // 210000, which gives the 5 mm edges.
    papers_.SetPaper("A4", 210000, 297000, 5000, 292000, 205000, 5000);
    ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&papers_));
    // Each string carries its resource number, so a test can recognise a message by its caption,
    // such as "S4107", without the real resources.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id)) + u" %1 %2 %3";
          return true;
        });
    Stand::TakeMessageBoxes();
  }
  void TearDown() override {
    // The route is cut before the box is destroyed, because messages sent while the windows are
    // torn down still pass through RoutingProc.
    g_routed = nullptr;
    box_.reset();
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  HWND Child(const char16_t* cls, int id, int x, int y) {
    // For a child window the menu argument carries the control's id, by which the layout element
    // finds it.
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, 120, 22, dialog_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  // Takes a box through the same steps as a dialog would: creation from its layout name, Init,
  // WM_INITDIALOG, then an update that binds the side and fills in the text. World values the box
  // should start from must be set before the call.
  void Make(const std::string& side) {
    CCtrCreator creator(&host_, &world_.data);
    box_.reset(CreateMarginsControl(creator, "SPN_D071_MarginsEntry_" + side, dialog_, "DLG_D071_Margins", nullptr));
    ASSERT_NE(box_, nullptr);
    ASSERT_TRUE(box_->Init(nullptr));
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
    box_->OnInit(init);
    Refresh();
    g_routed = box_.get();
  }
  void Refresh() {
    CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
    box_->Update(update);
  }
  // Replaces the whole text with the undo flag set, since a refused margin is taken back by
  // undoing the typing. Nothing is stored yet; the test delivers the loss of focus itself.
  void Type(const std::u16string& text) {
    SendMessageW(edit_, EM_SETSEL, 0, -1);
    SendMessageW(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
  }
  std::u16string Text(HWND w) {
    WCHAR buffer[64] = {};
    GetWindowTextW(w, buffer, 64);
    return buffer;
  }
  // Only builds the message; the test hands it to OnCommand, so no real focus change is needed.
  CMsgInfo KillFocus() { return CMsgInfo(WM_COMMAND, MAKEWPARAM(kEditId, EN_KILLFOCUS), 0, dialog_); }
  std::vector<std::u16string> Captions() {
    std::vector<std::u16string> out;
    // Taking the boxes also empties the record, so each call reports those shown since the last
    // one. Five characters keep the "S" and a four-digit string number and drop the placeholders.
    for (const auto& b : Stand::TakeMessageBoxes()) out.push_back(b.caption.substr(0, 5));
    return out;
  }

  HWND dialog_ = nullptr, edit_ = nullptr, spin_ = nullptr, label_ = nullptr;
  PaperTestManager papers_;
  std::unique_ptr<CCtrlBase> box_;
};

TEST_F(MarginBoxTest, TheOrientationChoosesTheSettingAndKeepsTheLabel) {
  struct Case {
    const char* side;
    const char* portrait;
    const char* landscape;
  };
  const Case cases[] = {{"Left", "MarginsEntry1_Left", "MarginsEntry1_Bottom"},
                        {"Top", "MarginsEntry1_Top", "MarginsEntry1_Left"}};
  for (const Case& c : cases) {
    world_.values["Orientation"] = "Landscape";
    Make(c.side);
    EXPECT_EQ(box_->GetFeatureName(), c.landscape);
    // In landscape the left box is bound to the bottom margin, yet its label must read "Left
    // margin".
    EXPECT_EQ(WideToUtf8(box_->GetDspInfo()->GetDisplayName()), std::string(c.side) + " margin");
    world_.values["Orientation"] = "Portrait";
    // The same box object is bound anew by an update alone, without being created again.
    Refresh();
    EXPECT_EQ(box_->GetFeatureName(), c.portrait) << c.side;
  }
  // Landscape left box shows the stored bottom margin, 200.0 mm.
  world_.values["Orientation"] = "Landscape";
  Make("Left");
  EXPECT_EQ(Text(edit_), u"200.0");
}

TEST_F(MarginBoxTest, OppositeMarginsThatReachThePaperAreRefused) {
  Make("Left");
  EXPECT_EQ(Text(edit_), u"10.0");
  // 110.0 + the right margin's 100.0 mm = the width of A4: refused and undone.
  Type(u"110.0");
  // The answer has to be queued before the call, because the message box opens and closes inside
  // OnCommand.
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo lost = KillFocus();
  box_->OnCommand(lost);
  EXPECT_EQ(Captions(), std::vector<std::u16string>{u"S4107"});
  EXPECT_EQ(Text(edit_), u"10.0");
  EXPECT_EQ(world_.numbers["MarginsEntry1_Left"], 100);
  // One step less is kept.
  Type(u"109.9");
  CMsgInfo lost2 = KillFocus();
  box_->OnCommand(lost2);
  EXPECT_TRUE(Captions().empty());
  // 109.9 + 100.0 = 209.9 mm stays below the width of 210.0, so the typed value is stored.
  EXPECT_EQ(world_.numbers["MarginsEntry1_Left"], 1099);
  // The arrow keeps its value but warns.
  NMUPDOWN notice{};
  notice.hdr.hwndFrom = spin_;
  notice.hdr.code = UDN_DELTAPOS;
  // One step is a tenth of a millimetre: 1099 becomes 1100, which brings the sum to exactly 210.0.
  notice.iDelta = 1;
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo delta(WM_NOTIFY, kSpinId, reinterpret_cast<LPARAM>(&notice), dialog_);
  box_->OnDeltaPos(delta);
  EXPECT_EQ(Captions(), std::vector<std::u16string>{u"S4107"});
  EXPECT_EQ(world_.numbers["MarginsEntry1_Left"], 1100);
  // OK stays refused while the margins reach the paper.
  Refresh();
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
  EXPECT_FALSE(box_->Validate(ok));
  EXPECT_EQ(Captions(), std::vector<std::u16string>{u"S4107"});
  // The other-size entry and an entry without paper are never checked.
  for (const auto& [list, paper] : std::vector<std::pair<std::string, std::string>>{
           {"MarginsEntry_OtherSize", "A4"}, {"MarginsEntry1_PaperSize", "NotDefined"}}) {
    // The left margin is still the refused 1100, so validation passes here purely because of the
    // chosen entry or its missing paper. The second round returns to entry 1 to test the missing
    // paper by itself.
    world_.values["MarginsEntryList"] = list;
    world_.values["MarginsEntry1_PaperSize"] = paper;
    EXPECT_TRUE(box_->Validate(ok)) << list << " " << paper;
    EXPECT_TRUE(Captions().empty());
  }
}

TEST_F(MarginBoxTest, MarginsOffShowDisabledBoxesAndStoreNothing) {
  world_.values["SpecifyMargins"] = "Off";
  struct Case {
    const char* margins;
    const char* paper;
    std::u16string shown;
  };
  // 0 without margins, the paper's own 5.0 mm, or the stored value for an entry without paper.
  const Case cases[] = {{"None", "A4", u"0.0"}, {"Custom", "A4", u"5.0"}, {"Custom", "NotDefined", u"10.0"}};
  for (const Case& c : cases) {
    // These must be set before Make, which reads them when it fills the box. The stored margin
    // stays at 100 throughout, so only the third case may show 10.0.
    world_.values["Margins"] = c.margins;
    world_.values["MarginsEntry1_PaperSize"] = c.paper;
    Make("Left");
    EXPECT_EQ(Text(edit_), c.shown) << c.margins << " " << c.paper;
    // The style bit is tested rather than IsWindowVisible, which would also depend on the parent
    // windows being shown.
    for (HWND w : {edit_, spin_, label_}) {
      EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE);
      EXPECT_FALSE(IsWindowEnabled(w));
    }
    // Messages can change the text even of a disabled edit, so this checks that the box itself
    // declines to store it.
    Type(u"12.0");
    CMsgInfo lost = KillFocus();
    EXPECT_EQ(box_->OnCommand(lost), 0);
    CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
    EXPECT_TRUE(box_->Validate(ok));
    EXPECT_EQ(world_.numbers["MarginsEntry1_Left"], 100);
  }
}

TEST_F(MarginBoxTest, InchesShowHundredths) {
  world_.values["Units"] = "Inches";
  // 254 tenths of a millimetre are 25.4 mm, exactly one inch, shown with two decimals.
  world_.numbers["MarginsEntry1_Left"] = 254;
  Make("Left");
  EXPECT_EQ(Text(edit_), u"1.00");
}

}  // namespace marginboxes
}  // namespace
}  // namespace Qvpf

namespace Qvpf {
namespace {
namespace entrylist {

using namespace Qvpf::Testing;

// Gives the paper combo and the entry list a world in which entry 2 holds A4 and entry 5 holds
// Letter; the combo is bound to entry 2.
class MarginsEntryTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    world_.elements["CMB_D071_MarginsPaperSize"] = Element{9, 102, 101, "MarginsEntry2_PaperSize"};
    world_.elements["LST_D071_MarginsEntryList"] = Element{11, 104, 0, "MarginsEntryList"};
    Feature& paper = world_.features["MarginsEntry2_PaperSize"];
    paper.displayName = u"Paper";
    // The order matters to the tests, which select by index: "NotDefined" is 0, A4 is 1 and A3 is
    // 2. Letter stands last, so hiding it shifts none of them.
    paper.options = {{"NotDefined", u"(none)", {}}, {"A4", u"A4", {}}, {"A3", u"A3", {}}, {"Letter", u"Letter", {}}};
    // The long display name and the base name differ for A4, which shows which of the two the
    // entry list uses.
    world_.features["PaperSize"].options = {{"A4", u"A4 (210 x 297 mm)", {{"DisplayNameBase", {"A4"}}}},
                                            {"Letter", u"Letter", {{"DisplayNameBase", {"Letter"}}}}};
    // The list's text for an entry without paper is seeded here alone; the paper setting calls the
    // same option "(none)".
    world_.features["MarginsEntry_OtherSize"].options = {{"NotDefined", u"Not defined", {}}};
    for (int n = 1; n <= 6; ++n) world_.values[CMargins::EntryName(n) + "_PaperSize"] = "NotDefined";
    world_.values["MarginsEntry2_PaperSize"] = "A4";
    world_.values["MarginsEntry5_PaperSize"] = "Letter";
    for (const char* side : {"_Left", "_Right", "_Top", "_Bottom"})
      world_.features[std::string("MarginsEntry2") + side].attributes["DefaultOption"] = {"42"};
    ON_CALL(world_.cst, ChangeSetting(_, _, _, _, _))
        .WillByDefault([](const void*, DWORD, const std::string& f, const std::string& o, CFinalSolutionsInfo& s) {
          s.AddSolution(f, o);
          return true;
        });
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id));
          return true;
        });
  }
};

TEST_F(MarginsEntryTest, ThePaperOfAnotherEntryIsHiddenAndAChangeResetsTheMargins) {
  CComboBox_MarginsPaperSize combo(&host_, &world_.data, page_, "CMB_D071_MarginsPaperSize");
  ASSERT_TRUE(combo.Init(nullptr));
  ASSERT_NE(combo.GetHandler(), nullptr);
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  combo.OnInit(init);
  // "Letter" belongs to entry 5: the list offers the others.
  EXPECT_EQ(SendMessageW(Item(102), CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(Item(102), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(u"Letter")),
            CB_ERR);
  // From A4 to A3: the entry's margins go back to their defaults.
  SendMessageW(Item(102), CB_SETCURSEL, 2, 0);
  world_.writes.clear();
  CMsgInfo change(WM_COMMAND, MAKEWPARAM(102, CBN_SELCHANGE), 0, page_);
  combo.OnSelChange(change);
  // A superset is enough because the log also holds other writes, such as the paper's own.
  EXPECT_THAT(world_.writes, ::testing::IsSupersetOf({"MarginsEntry2_Left=42", "MarginsEntry2_Right=42",
                                                      "MarginsEntry2_Top=42", "MarginsEntry2_Bottom=42"}));
  EXPECT_EQ(world_.values["MarginsEntry2_PaperSize"], "A3");
  // From no paper nothing is reset.
  world_.values["MarginsEntry2_PaperSize"] = "NotDefined";
  // The update makes the combo read the changed value, so that the next selection counts as a step
  // from no paper to A4.
  combo.Update(change);
  SendMessageW(Item(102), CB_SETCURSEL, 1, 0);
  world_.writes.clear();
  combo.OnSelChange(change);
  for (const auto& w : world_.writes) EXPECT_EQ(w.find("MarginsEntry2_Left"), std::string::npos) << w;
}

TEST_F(MarginsEntryTest, TheEntryTexts) {
  // The list is neither initialised nor bound to a window: GetEntryText works from the data
  // manager alone.
  CListBox_MarginsEntry list(&host_, &world_.data, page_, "LST_D071_MarginsEntryList");
  EXPECT_EQ(list.GetEntryText("MarginsEntry_OtherSize"), u"S35407");
  EXPECT_EQ(list.GetEntryText("MarginsEntry1_PaperSize"), u"Not defined");
  // The base name is expected, not the long "A4 (210 x 297 mm)" of the paper size setting.
  EXPECT_EQ(list.GetEntryText("MarginsEntry2_PaperSize"), u"A4");
  EXPECT_EQ(list.GetEntryText("MarginsEntry5_PaperSize"), u"Letter");
}

}  // namespace entrylist
}  // namespace
}  // namespace Qvpf
