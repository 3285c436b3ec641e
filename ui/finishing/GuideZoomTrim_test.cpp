// The trimmer's finished-width controls, the paper-size box and zoom text,
// the application zoom, the edge-erase page and the envelope guide, over
// the fake data manager, papers served from tables and the sample's page
// template.
#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "DspCreator.h"
#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "Slotguide.h"
#include "TrimWidth.h"
#include "ZoomControls.h"
#include "constraints/Constraint.h"
#include "constraints/CstResults.h"
#include "paper/PaperTestManager.h"
#include "stand/script.h"
#include "stand/sysinfo.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace guide_tests {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::Return;

// Elements in the tests point at these ids, and some tests reuse an id for another kind of window:
// kEditId is an edit box here, but a check box or a push button later on.
constexpr int kEditId = 960, kSpinId = 962, kLabelId = 963, kTextId = 965;

// Builds a page of bare windows and a table of settings in which the trimmer is on for A4. Tests
// make a control by name with Make, start it with Start, change the world_ tables and call Refresh
// to have the control read them again. Sizes are in tenths of a millimetre: half of the 2970 long
// edge is 1485, and an amount of 85 trimmed from it leaves the finished width 1400.
class GuideTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The up-down window class has to be registered before the spin window below is created, or
    // CreateWindowExW returns null for it.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    edit_ = Child(u"Edit", kEditId, 10, 300);
    Child(UPDOWN_CLASSW, kSpinId, 140, 300);
    Child(u"Static", kLabelId, 10, 270);
    Child(u"Static", kTextId, 200, 270);
    // The paper table holds thousandths of a millimetre, so 297000 here is the long edge 2970 that
    // the trim settings use.
    papers_.SetPaper("A4", 210000, 297000, 0, 297000, 210000, 0);
    papers_.SetPaper("A5", 148000, 210000, 0, 210000, 148000, 0);
    ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&papers_));
    ON_CALL(world_.data, GetModule(_, _, _, _)).WillByDefault(Return(module_));
    // An id with no entry still loads, as a made-up line with %1, %2 and %3 in it. A message
    // therefore shows the values put into it even when the test did not set its string.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([this](const std::u16string&, UINT id, std::u16string& out) {
          auto it = world_.strings.find(id);
          out = it != world_.strings.end() ? it->second : u"S" + Utf8ToWide(std::to_string(id)) + u" %1 %2 %3";
          return true;
        });
    world_.values["BookletTrim"] = "On";
    // The value is the name of another setting. The paper is read in two steps, StandardPaperSize
    // to BookletPaperSize to A4, and a test can redirect it by changing the name alone.
    world_.values["StandardPaperSize"] = "BookletPaperSize";
    world_.values["BookletPaperSize"] = "A4";
    world_.values["Units"] = "Millimeter";
    world_.numbers["TrimWidth"] = 85;
    Feature& trim = world_.features["TrimWidth"];
    trim.displayName = u"Finished width";
    // These limits are amounts trimmed off, not finished widths, so they swap ends on screen:
    // amount 0 gives the largest width, 1485, and amount 300 the smallest, 1185.
    trim.attributes = {{"*InputType:", {"Integer"}}, {"*MinValue:", {"0"}}, {"*MaxValue:", {"300"}}};
    world_.features["InputRange"].displayName = u"(%s to %s %s)";
    world_.features["Units_Millimeter"].displayName = u"mm";
    world_.features["Units_Inches"].displayName = u"in";
    // The last id ties the up-down window to the edit box, so that one control object drives both
    // windows.
    world_.elements["SPN_D059_TrimWidth"] = Element{19, kEditId, kLabelId, "TrimWidth", "", {}, kSpinId};
    world_.elements["TXT_D059_DisplayTrimWidth"] = Element{5, kTextId, 0, "TrimWidth"};
  }
  // Taking the boxes and dropping the result empties the list, so a box left by one test is not
  // counted in the next, where exactly one may be expected.
  void TearDown() override {
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  // The id travels in the menu argument, which is how Win32 names a child window. Item and the
  // element table then find the window by that id.
  HWND Child(const char16_t* cls, int id, int x, int y, int w = 120, int h = 22) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, w, h, page_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  // The class of the result depends on the name, which is why tests check it with dynamic_cast
  // before they use it. The creator returns a raw pointer that the caller owns, and the creator
  // itself is gone by the time the control is used.
  std::unique_ptr<CCtrlBase> Make(const std::string& name, const std::string& dialog = "DLG_X") {
    CCtrCreator creator(&host_, &world_.data);
    return std::unique_ptr<CCtrlBase>(creator.CreateControl(name, page_, dialog, nullptr));
  }
  // The windows are made directly and not by a dialog, so no WM_INITDIALOG arrives by itself. It
  // is built here and handed over after Init, in the order a dialog would follow.
  static void Start(CCtrlBase& control) {
    control.Init(nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, control.GetDialogWindow());
    control.OnInit(init);
  }
  // Makes the control read the settings again and redraw. Changing world_ alone leaves the
  // window's text as it was.
  void Refresh(CCtrlBase& control) {
    CMsgInfo refresh(kMsgUpdateAll, 0, 0, page_);
    control.Update(refresh);
  }

  // The data mock hands out this object's address, not a copy, so a test can still change its
  // tables after SetUp.
  PaperTestManager papers_;
  // Holds the edit window made in SetUp. A test that destroys that window must go through
  // Item(kEditId) afterwards, as this handle no longer names a window.
  HWND edit_ = nullptr;
};

// ---- the trimmer

TEST_F(GuideTest, TheTrimControlsShowTheFinishedWidthAndStoreTheAmount) {
  auto spin = Make("SPN_D059_TrimWidth");
  auto range = Make("TXT_D059_DisplayTrimWidth");
  ASSERT_NE(dynamic_cast<CSpinEditBox_TrimWidth*>(spin.get()), nullptr);
  ASSERT_NE(dynamic_cast<CStaticText_DisplayTrimWidth*>(range.get()), nullptr);
  struct Case {
    const char* units;
    std::u16string shown, range;
  };
  // In millimetres 1400, 1185 and 1485 show as 140.0, 118.5 and 148.5. In inches they are divided
  // by 254: 5.51, 4.67 and 5.85. The control's own value stays 1400 in both units; the unit
  // changes the text alone.
  for (const Case& c : {Case{"Millimeter", u"140.0", u"(118.5 to 148.5 mm)"}, Case{"Inches", u"5.51", u"(4.67 to 5.85 in)"}}) {
    SCOPED_TRACE(c.units);
    world_.values["Units"] = c.units;
    Start(*spin);
    Start(*range);
    Refresh(*spin);
    Refresh(*range);
    EXPECT_EQ(spin->GetDspInfo()->GetValue(), 1400);
    EXPECT_EQ(TextOf(kEditId), c.shown);
    EXPECT_EQ(TextOf(kTextId), c.range);
  }
  // The finished width 1400 is the amount 85 again.
  world_.numbers["TrimWidth"] = 0;
  spin->GetDspInfo()->SetValue(1400);
  EXPECT_TRUE(spin->GetDspInfo()->StoreValue());
  EXPECT_EQ(world_.numbers["TrimWidth"], 85);
  // Without the trimmer the remembered long edge gives the same limits.
  world_.values["BookletTrim"] = "Off";
  // The remembered edge is already in tenths of a millimetre, so it needs no conversion: 2970 / 2
  // is 1485 again, and the range text matches the one taken from the A4 entry.
  world_.numbers["TrimWidthLongEdgeSize"] = 2970;
  world_.values["Units"] = "Millimeter";
  Refresh(*range);
  EXPECT_EQ(TextOf(kTextId), u"(118.5 to 148.5 mm)");
  EXPECT_EQ(range->GetInfoState(), kStateNormal);
}

// A finished width means nothing without the long edge it is cut from. The control then dims and
// refuses to store, so the old amount survives.
TEST_F(GuideTest, AnUnknownLongEdgeDimsTheTrimControlsAndKeepsTheAmount) {
  auto spin = Make("SPN_D059_TrimWidth");
  Start(*spin);
  Refresh(*spin);
  struct Case {
    const char* trim;
    const char* paper;  // null: unreadable
    LONG edge;          // -1: unreadable
  };
  // With the trimmer on, the edge comes from the paper, and a remembered 2970 does not stand in
  // for a paper that is missing or not in the table. With it off, the remembered edge counts, and
  // a readable A4 does not stand in for it; an edge of 0 is treated like a missing one.
  for (const Case& c : {Case{"On", nullptr, 2970}, Case{"On", "Unknown", 2970}, Case{"Off", "A4", -1},
                        Case{"Off", "A4", 0}}) {
    SCOPED_TRACE(std::string(c.trim) + " " + (c.paper ? c.paper : "-") + " " + std::to_string(c.edge));
    world_.values["BookletTrim"] = c.trim;
    if (c.paper)
      world_.values["BookletPaperSize"] = c.paper;
    else
      world_.values.erase("BookletPaperSize");
    if (c.edge >= 0)
      world_.numbers["TrimWidthLongEdgeSize"] = c.edge;
    else
      world_.numbers.erase("TrimWidthLongEdgeSize");
    world_.numbers["TrimWidth"] = 85;
    // Only the data behind the control is read again here. The state and StoreValue depend on that
    // data, not on what the window shows.
    spin->RefreshInfo();
    EXPECT_EQ(spin->GetInfoState(), kStateDimmed);
    // 1400 was a valid width in the test above, so the refusal below is due to the unknown edge
    // and not to the number.
    spin->GetDspInfo()->SetValue(1400);
    EXPECT_FALSE(spin->GetDspInfo()->StoreValue());
    EXPECT_EQ(world_.numbers["TrimWidth"], 85);
  }
}

TEST_F(GuideTest, TheRangeMessageNamesTheFinishedWidths) {
  auto spin = Make("SPN_D059_TrimWidth");
  Start(*spin);
  Refresh(*spin);
  // The answer has to be queued before the call, since ShowRangeMessage puts up a message box and
  // waits for a button.
  Stand::ScriptMessageBoxAnswer(IDOK);
  static_cast<CSpinEditBox_TrimWidth*>(spin.get())->ShowRangeMessage();
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // No string was set for this message, so the fallback text with its three inserts is used. The
  // two limits and the feature's display name must each have reached one of them, in whatever
  // order.
  EXPECT_NE(boxes[0].text.find(u"118.5"), std::u16string::npos) << WideToUtf8(boxes[0].text);
  EXPECT_NE(boxes[0].text.find(u"148.5"), std::u16string::npos);
  EXPECT_NE(boxes[0].text.find(u"Finished width"), std::u16string::npos);
}

// Ticking the box also picks the output paper where the job's paper calls for it. Legal goes to
// Tabloid under country code 1 and to A3 under 49, while A4 leaves the output paper alone.
TEST_F(GuideTest, TickingTheTrimmerOnPostScriptPicksAFoldablePaper) {
  world_.elements["CHK_D059_BookletTrim"] = Element{18, kEditId, 0, "BookletTrim"};
  // The edit box has to go first. With two windows under one id, a lookup by id would find the
  // older one and the check box would never be reached.
  DestroyWindow(edit_);
  Child(u"Button", kEditId, 10, 300);
  SetWindowLongW(Item(kEditId), GWL_STYLE, GetWindowLongW(Item(kEditId), GWL_STYLE) | BS_AUTOCHECKBOX);
  world_.features["BookletTrim"].options = {{"Off", u"Off"}, {"On", u"On"}};
  world_.values["PDLKind"] = "PS";
  struct Case {
    const char* country;
    const char* paper;
    const char* output;  // null: not written
  };
  for (const Case& c : {Case{"1", "Legal", "Tabloid"}, Case{"49", "Legal", "A3"}, Case{"1", "A4", nullptr}}) {
    SCOPED_TRACE(std::string(c.country) + " " + c.paper);
    // The country is set before Make and the click, so that both see the locale of this case.
    Stand::SetLocaleValue(LOCALE_ICOUNTRY, Utf8ToWide(c.country));
    world_.values["PaperSize"] = c.paper;
    world_.values["BookletTrim"] = "Off";
    // Removed in each pass, so that a value written by the case before cannot pass for this one's.
    // For A4 the test is that no entry appears at all.
    world_.values.erase("BookletOutputPaperSize");
    auto box = Make("CHK_D059_BookletTrim");
    ASSERT_NE(dynamic_cast<CCheckBox_TrimWidth*>(box.get()), nullptr);
    Start(*box);
    // CheckDlgButton sets the mark but sends no BN_CLICKED, so the click that makes the control
    // store its state is built by hand below.
    CheckDlgButton(page_, kEditId, BST_CHECKED);
    CMsgInfo click(WM_COMMAND, MAKEWPARAM(kEditId, BN_CLICKED), 0, page_);
    EXPECT_EQ(box->OnCommand(click), 1);
    EXPECT_EQ(world_.values["BookletTrim"], "On");
    if (c.output)
      EXPECT_EQ(world_.values["BookletOutputPaperSize"], c.output);
    else
      EXPECT_EQ(world_.values.count("BookletOutputPaperSize"), 0u);
  }
}

// The long edge is stored on OK while the trimmer is on, which gives the trim controls something
// to measure from once it is off. With the trimmer off, OK writes nothing, so an edge stored
// earlier is not replaced.
TEST_F(GuideTest, OkWithTheTrimmerOnRemembersTheLongEdge) {
  world_.elements["DLG_D059_TrimmerSquareFold"] = Element{2, 3102, 0, "", "", {}};
  world_.values["PaperSize"] = "A4";
  // Points the paper lookup at PaperSize instead of the booklet paper. A4 there gives the 2970
  // expected below.
  world_.values["StandardPaperSize"] = "PaperSize";
  for (const char* trim : {"On", "Off"}) {
    world_.numbers.erase("TrimWidthLongEdgeSize");
    world_.values["BookletTrim"] = trim;
    std::unique_ptr<CDspDlg> dialog(CDspCreator::CreateDialog(&host_, &world_.data, true, "DLG_D059_TrimmerSquareFold"));
    // Open is modal and returns only when the dialog closes, so the click on OK must be scripted
    // before it.
    Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(IDOK)});
    EXPECT_EQ(dialog->Open(), IDOK);
    EXPECT_EQ(world_.numbers.count("TrimWidthLongEdgeSize"), std::string(trim) == "On" ? 1u : 0u);
    if (std::string(trim) == "On") EXPECT_EQ(world_.numbers["TrimWidthLongEdgeSize"], 2970);
  }
}

TEST_F(GuideTest, AFormattedLineOf128CharactersOrMoreIsEmpty) {
  const std::u16string a(60, u'a'), b(66, u'b');
  // 60 + 1 + 66 makes 127 characters, the longest line that fits when one of 128 places is kept
  // for the end. The exclamation mark below makes it 128, and the whole line is dropped rather
  // than cut short.
  EXPECT_EQ(FormatText128(u"%s-%s", {a, b}).size(), 127u);
  EXPECT_EQ(FormatText128(u"%s-%s!", {a, b}), u"");
  // The pattern is the description's: a conversion other than "%s" is text.
  EXPECT_EQ(FormatText128(u"%n%d %s", {u"x"}), u"%n%d x");
}

// Here the trimmed amount itself is shown, not the finished width: 85 is 8.5 mm, or 85 / 254 =
// 0.33 inches. The pattern gets two inserts, the number and the unit, and one that asks for a
// third gives an empty text.
TEST_F(GuideTest, TheTrimmingSizeFillsOnlyItsTwoInserts) {
  world_.elements["TXT_D014_TrimmingSize"] = Element{5, kTextId, 0, "TrimWidth"};
  struct Case {
    const char* units;
    std::u16string pattern, text;
  };
  for (const Case& c : {Case{"Millimeter", u"Trimmed %1 %2", u"Trimmed 8.5 mm"},
                        Case{"Inches", u"Trimmed %1%2", u"Trimmed 0.33\""},
                        Case{"Millimeter", u"Bad %3", u""}}) {
    world_.values["Units"] = c.units;
    world_.features["TrimWidth"].displayName = c.pattern;
    // The pattern is the feature's display name, so a new control is made in each pass after the
    // name has been changed.
    auto text = Make("TXT_D014_TrimmingSize");
    ASSERT_NE(dynamic_cast<CStaticText_TrimmingSize*>(text.get()), nullptr);
    Start(*text);
    Refresh(*text);
    EXPECT_EQ(TextOf(kTextId), c.text);
  }
}

// ---- paper size and zoom

class ZoomTest : public GuideTest {
 protected:
  // The base SetUp has to run first, because the assignments below replace its values and strings
  // as a whole. Units, BookletTrim and the other trimmer settings are gone in these tests.
  void SetUp() override {
    GuideTest::SetUp();
    world_.values = {{"PDLKind", "PCL"},       {"PaperSize", "A4"},     {"OutputPaperSize", "A5"},
                     {"MultipleUp", "None"},    {"PageLayout", "None"},  {"FitToNewPage", "On"},
                     {"ApplicationZoom", "Off"}};
    world_.features["PaperSize"].options = {{"A4", u"A4 (210 x 297 mm)"},
                                            {"A5", u"A5 (148 x 210 mm)"},
                                            {"SpecifySize", u"Custom (%s x %s mm)"}};
    world_.features["OutputPaperSize"].options = {{"SameAsPaperSize", u"Same"}, {"A5", u"A5 (148 x 210 mm)"}};
    // Only the percentage has a space in front. That is why a paper pair followed by the no-zoom
    // text runs together as "A4 > A5no zoom" in the cases below.
    world_.strings = {{13500, u" > "}, {13501, u"no zoom"}, {13502, u" %d%%"}};
    // Unlike LoadStringFromDlls in the base fixture, this reports an unknown id as a failure and
    // supplies no made-up text.
    ON_CALL(world_.data, LoadString(_, _)).WillByDefault([this](UINT id, std::u16string& out) {
      auto it = world_.strings.find(id);
      if (it == world_.strings.end()) return false;
      out = it->second;
      return true;
    });
    world_.elements["TXT_D007_ZoomInfo"] = Element{5, kTextId, 0, "PaperSize"};
    papers_.settings["Margins"] = "None";
    papers_.settings["PaperSize"] = "A4";
  }
  // Returns the zoom text of a fresh control and checks that the window shows the same. A wrong
  // class gives "(none)", which no case expects, so the test fails on the comparison instead of
  // using a null pointer.
  std::u16string Zoom() {
    auto text = Make("TXT_D007_ZoomInfo");
    auto* zoom = dynamic_cast<CStaticText_ZoomInfo_AdvancePaperSelection*>(text.get());
    if (!zoom) return u"(none)";
    Start(*zoom);
    Refresh(*zoom);
    EXPECT_EQ(TextOf(kTextId), zoom->GetZoomText());
    return zoom->GetZoomText();
  }
};

TEST_F(ZoomTest, TheZoomTextTellsHowThePageIsScaled) {
  struct Case {
    std::map<std::string, std::string> set;
    std::u16string text;
  };
  // Fitting A4 to A5 gives 148 / 210, or 70 percent. Multiple pages per sheet or a booklet replace
  // the percentage with the no-zoom text. KTW puts the paper names in front, and names the paper
  // once when the output is the same as the original.
  const Case cases[] = {
      {{}, u"70%"},
      {{{"FitToNewPage", "Off"}}, u"100%"},
      {{{"MultipleUp", "2Up"}}, u"no zoom"},
      {{{"PageLayout", "Booklet"}}, u"no zoom"},
      {{{"PDLKind", "KTW"}}, u"A4 > A5 70%"},
      {{{"PDLKind", "KTW"}, {"OutputPaperSize", "SameAsPaperSize"}}, u"A4 100%"},
      {{{"PDLKind", "KTW"}, {"MultipleUp", "4Up"}}, u"A4 > A5no zoom"},
      {{{"PDLKind", "KTW"}, {"ApplicationZoom", "On"}}, u"A4 > A5"},  // no zoom value to read
  };
  for (const Case& c : cases) {
    // A case lists only the settings it changes, so the whole map is put back afterwards;
    // otherwise KTW or a booklet would carry over into the next case.
    const auto saved = world_.values;
    for (const auto& [k, v] : c.set) world_.values[k] = v;
    EXPECT_EQ(Zoom(), c.text);
    world_.values = saved;
  }
  world_.values["PDLKind"] = "KTW";
  world_.values["ApplicationZoom"] = "On";
  // With the application zoom on, the stated 150 is used instead of the 70 that the two papers
  // would give.
  world_.numbers["SpecifyZoomValue"] = 150;
  EXPECT_EQ(Zoom(), u"A4 > A5 150%");
  // A percentage pattern that reads past its argument, or a result that
  // does not fit 9 characters, leaves the zoom part out.
  world_.strings[13502] = u" %d%s%n";
  EXPECT_EQ(Zoom(), u"A4 > A5");
  // With 150 put in, this pattern makes " zoom: 150%", which is 11 characters, while " 150%" needs
  // 5. Only the zoom part is left out and the paper names stay.
  world_.strings[13502] = u" zoom: %d%%";
  EXPECT_EQ(Zoom(), u"A4 > A5");
  EXPECT_EQ(CStaticText_ZoomInfo_AdvancePaperSelection::ShortenPaperName(u"Letter  (8.5 x 11 in)"), u"Letter");
}

// Checks that the custom entry carries its size in its name, 2100 by 2970 tenths shown as 210 x
// 297, and that choosing it leads to the size dialog.
TEST_F(ZoomTest, TheCustomSizeItemNamesItsSizeAndOpensItsDialog) {
  world_.numbers["CustomPageWidth"] = 2100;
  world_.numbers["CustomPageLength"] = 2970;
  world_.elements["CMB_D007_PaperSize"] = Element{9, 102, 101, "PaperSize"};
  world_.features["PaperSize"].options[2].attributes["*Action:"] = {"OpenDialog", "DLG_D034_SpecifyPaperSize"};
  world_.elements["DLG_D034_SpecifyPaperSize"] = Element{2, 3102, 0, "", "", {}};
  auto combo = Make("CMB_D007_PaperSize", "DLG_D007_AdvancedPaperSelection");
  ASSERT_NE(dynamic_cast<CComboBox_PaperSize*>(combo.get()), nullptr);
  Start(*combo);
  EXPECT_EQ(combo->GetDspInfo()->GetItemDisplayName(2), u"Custom (210 x 297 mm)");
  // The description's text is no format: only "%s" places are filled.
  world_.features["PaperSize"].options[2].displayName = u"%n %d %s";
  combo->RefreshInfo();
  CDspInfo_PaperSize direct(&world_.data);
  direct.SetFeature("PaperSize");
  EXPECT_EQ(direct.GetItemDisplayName(2), u"%n %d 210");
  struct Case {
    LONG action;
    bool opens;
  };
  for (const Case& c : {Case{kActionSelectionChange, true}, Case{kActionSelection, false}}) {
    SCOPED_TRACE(c.action);
    world_.values["PaperSize"] = "A4";
    world_.changes.clear();
    Refresh(*combo);
    // Set again in each pass because it reads the current case by reference. The action it reports
    // decides whether the option is stored before its dialog opens.
    ON_CALL(world_.data, EvaluateDefault(_, _, _, _, _))
        .WillByDefault([&](const void*, DWORD, const std::string&, const std::string&, CWhyCstInfo& why) {
          why.SetAction(c.action);
          return true;
        });
    // Either way the option's dialog opens: after the change, or instead of it.
    Stand::Ui::ScriptSteps({Stand::Ui::EndStep(IDCANCEL)});
    // CB_SETCURSEL moves the selection without sending CBN_SELCHANGE, so the notification is built
    // by hand and passed to OnSelChange.
    SendMessageW(Item(102), CB_SETCURSEL, 2, 0);
    CMsgInfo change(WM_COMMAND, MAKEWPARAM(102, CBN_SELCHANGE), 0, page_);
    EXPECT_EQ(static_cast<CComboBox*>(combo.get())->OnSelChange(change), 1);
    // With kActionSelectionChange nothing is stored and the paper stays A4 once the dialog is
    // cancelled. With kActionSelection the paper has already become SpecifySize, and cancelling
    // the dialog does not take that back.
    EXPECT_EQ(world_.changes.empty(), c.opens);
    EXPECT_EQ(world_.values["PaperSize"], c.opens ? "A4" : "SpecifySize");
  }
  // A prompt that no script step answered is collected in this list. An empty list shows that
  // nothing opened besides the dialogs the steps close.
  const auto prompts = Stand::TakeUnscriptedPrompts();
  EXPECT_TRUE(prompts.empty()) << (prompts.empty() ? "" : prompts[0]);
}

TEST_F(ZoomTest, TheZoomBoxIsReadOnlyWithoutAZoomToApply) {
  world_.elements["EDT_T013_SpecifyZoomValue"] = Element{12, kEditId, kLabelId, "SpecifyZoomValue"};
  world_.elements["CHK_T013_ApplicationZoom"] = Element{18, kSpinId + 10, 0, "ApplicationZoom"};
  // Made here and not with Child, because Child cannot give it the auto check box style.
  CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 300, 300, 60, 20, page_,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSpinId + 10)), nullptr, nullptr);
  world_.features["SpecifyZoomValue"].attributes = {
      {"*InputType:", {"Integer"}}, {"*MinValue:", {"25"}}, {"*MaxValue:", {"400"}}};
  world_.features["ApplicationZoom"].options = {{"Off", u"Off"}, {"On", u"On"}};
  world_.numbers["SpecifyZoomValue"] = 80;
  auto box = Make("EDT_T013_SpecifyZoomValue", "TAB_T013_Basic");
  auto* zoom = dynamic_cast<CEditBox_ApplicationZoom*>(box.get());
  ASSERT_NE(zoom, nullptr);
  Start(*zoom);
  struct Case {
    const char* applicationZoom;
    const char* multipleUp;
    const char* layout;
    bool readOnly;
  };
  // While the application zoom is off, a poster layout leaves the box read-only just as no layout
  // does, but a booklet or 2Up makes it editable. Once the zoom is on it is editable even with a
  // poster.
  for (const Case& c : {Case{"Off", "None", "None", true}, Case{"Off", "None", "Poster", true},
                        Case{"Off", "None", "Booklet", false}, Case{"Off", "2Up", "None", false},
                        Case{"On", "None", "Poster", false}}) {
    world_.values["ApplicationZoom"] = c.applicationZoom;
    world_.values["MultipleUp"] = c.multipleUp;
    world_.values["PageLayout"] = c.layout;
    zoom->Redraw(0, false);
    // An edit control keeps its read-only state as a style bit, so reading the style shows what
    // Redraw did to the real window.
    EXPECT_EQ((GetWindowLongW(edit_, GWL_STYLE) & ES_READONLY) != 0, c.readOnly)
        << c.applicationZoom << " " << c.multipleUp << " " << c.layout;
  }
  // Off accepts any text.
  world_.values["ApplicationZoom"] = "Off";
  // Text that is no number tells the two states apart: it is let through while the zoom is off,
  // and refused once it is on.
  std::u16string text = u"abc";
  EXPECT_FALSE(zoom->IsInvalidInput(text));
  world_.values["ApplicationZoom"] = "On";
  EXPECT_TRUE(zoom->IsInvalidInput(text));
  // Ticking the box sets 100 and puts the cursor in the zoom box.
  world_.values["ApplicationZoom"] = "Off";
  auto check = Make("CHK_T013_ApplicationZoom", "TAB_T013_Basic");
  ASSERT_NE(dynamic_cast<CCheckBox_ApplicationZoom*>(check.get()), nullptr);
  Start(*check);
  CheckDlgButton(page_, kSpinId + 10, BST_CHECKED);
  CMsgInfo click(WM_COMMAND, MAKEWPARAM(kSpinId + 10, BN_CLICKED), 0, page_);
  check->OnCommand(click);
  EXPECT_EQ(world_.values["ApplicationZoom"], "On");
  EXPECT_EQ(world_.values["SpecifyZoomValue"], "100");
  // The focus has to land in the window itself, so that the user can type over the 100 at once.
  EXPECT_EQ(GetFocus(), edit_);
}

// The setting tells the rest of the dialog whether this page is in front. It goes up in
// OnSetActive and down in OnKillActive, whose 0 lets the property sheet change pages.
TEST_F(ZoomTest, TheEdgeErasePageSaysItIsOpenWhileInFront) {
  CPropPageEdgeErase page(&host_, &world_.data, "CTAB_C004_EdgeErase", true);
  world_.elements["CTAB_C004_EdgeErase"] = Element{4, 0, 0, "", "", {}};
  CMsgInfo active(WM_NOTIFY, 0, 0, page_);
  page.OnSetActive(active);
  EXPECT_EQ(world_.values["IsOpenEdgeErasePropPage"], "True");
  EXPECT_EQ(page.OnKillActive(active), 0);
  EXPECT_EQ(world_.values["IsOpenEdgeErasePropPage"], "False");
}

// The poster check leaves no direct trace, so the test counts how often PosterMode is read. Any
// read means the check ran; none means it was skipped because the focus went to Cancel.
TEST_F(ZoomTest, LeavingTheZoomBoxRunsThePosterCheckUnlessCancelTakesTheFocus) {
  world_.elements["EDT_T013_SpecifyZoomValue"] = Element{12, kEditId, kLabelId, "SpecifyZoomValue"};
  world_.features["SpecifyZoomValue"].attributes = {
      {"*InputType:", {"Integer"}}, {"*MinValue:", {"25"}}, {"*MaxValue:", {"400"}}};
  world_.values["ApplicationZoom"] = "On";
  world_.numbers["SpecifyZoomValue"] = 80;
  world_.values["SpecifyZoomValue"] = "80";
  world_.values["PosterMode"] = "2x2";
  world_.values["PDLKind"] = "KTW";  // the poster check is the KTW drivers'
  HWND cancel = Child(u"Button", IDCANCEL, 300, 300);
  HWND other = Child(u"Button", 977, 300, 340);
  // The check reads the poster grid with the other watched settings.
  int posterReads = 0;
  // Does a plain lookup with a count added. The output is cleared first, so a missing setting
  // gives an empty text along with the failure code.
  ON_CALL(world_.data, GetValue(_, _)).WillByDefault([&](const std::string& f, std::string& out) {
    if (f == "PosterMode") ++posterReads;
    out.clear();
    auto it = world_.values.find(f);
    if (it == world_.values.end()) return E_FAIL;
    out = it->second;
    return S_OK;
  });
  auto box = Make("EDT_T013_SpecifyZoomValue", "TAB_T013_Basic");
  Start(*box);
  for (HWND focus : {other, cancel}) {
    posterReads = 0;
    // A press of Cancel, as the button tells while it is held down.
    world_.values["IsDefultCancelBtnDown"] = focus == cancel ? "True" : "False";
    SetFocus(edit_);
    SetWindowTextW(edit_, u"120");
    // The focus really moves before the message is handed over, because the handler's choice
    // depends on where the focus has gone. The edit box no longer has it at that point, as with a
    // real EN_KILLFOCUS.
    SetFocus(focus);
    CMsgInfo leave(WM_COMMAND, MAKEWPARAM(kEditId, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit_), page_);
    static_cast<CEditBox_ApplicationZoom*>(box.get())->OnKillFocus(leave);
    EXPECT_EQ(posterReads > 0, focus == other);
  }
  Stand::TakeMessageBoxes();
}

TEST_F(ZoomTest, AnEdgeErasePageKeptByARefusedValueStaysOpen) {
  // Stands in for an edit box with a bad value. Init succeeds without doing anything, and Validate
  // refuses every time, so the page's answer depends on the refusal alone.
  struct Refusing : CCtrlBase {
    using CCtrlBase::CCtrlBase;
    bool Init(CToolTip*) override { return true; }
    bool Validate(CMsgInfo&) override { return false; }
  };
  world_.elements["EDT_C004_Width"] = Element{12, kEditId, kLabelId, "SpecifyZoomValue"};
  CPropPageEdgeErase page(&host_, &world_.data, "CTAB_C004_EdgeErase", true);
  page.AddControl(new Refusing(&host_, &world_.data, page_, "EDT_C004_Width", 0));
  CMsgInfo active(WM_NOTIFY, 0, 0, page_);
  page.OnSetActive(active);
  EXPECT_EQ(world_.values["IsOpenEdgeErasePropPage"], "True");
  // A result other than 0 tells the property sheet to stay on this page. The open flag must then
  // remain True, because the page is still in front.
  EXPECT_NE(page.OnKillActive(active), 0);
  EXPECT_EQ(world_.values["IsOpenEdgeErasePropPage"], "True");
}

// ---- the envelope guide

class SlotguideTest : public GuideTest {
 protected:
  void SetUp() override {
    GuideTest::SetUp();
    world_.elements["DLG_D091_Slotguide"] = Element{2, 3102, 0, "", "", {}};
    // Replaces the trimmer's settings as a whole, so the base SetUp must come first. The job
    // starts on Tray2 with feed direction FB and PaperType Plain, while the bypass has a paper
    // type of its own, Thick.
    world_.values = {{"InputBin", "Tray2"}, {"pfsst_FeedDirection", "FB"}, {"PDLKind", "PCL"},
                     {"PaperSize", "A4"},   {"OutputPaperSize", "A5"},     {"FitToNewPage", "Off"},
                     {"PaperType", "Plain"}, {"BypassPaperType", "Thick"}};
    ON_CALL(world_.data, EvaluateMacro(_, _, _))
        .WillByDefault([this](const std::string& macro, const std::string&, std::vector<std::string>& out) {
          // A macro without an entry fails, which is different from one that succeeds with an
          // empty list. Tests use both.
          auto it = macros.find(macro);
          if (it == macros.end()) return false;
          out = it->second;
          return true;
        });
    ON_CALL(world_.data, ChangeSettingWnd(_, _, _, _))
        .WillByDefault([this](const std::string& f, const std::string& o, ICstHandler*, HWND) {
          world_.changes.push_back(f + "=" + o);
          world_.values[f] = o;
          return true;
        });
    ON_CALL(world_.data, ApplySetting(_, _, _))
        .WillByDefault([this](const std::string& f, const std::string& o, ICstHandler*) {
          world_.changes.push_back(f + "=" + o);
          world_.values[f] = o;
          return true;
        });
  }
  // The settings are copied while the dialog is up, because Cancel moves SlotguideStatus to page0
  // afterwards. The steps run in order: first the copy, then the click that ends Open.
  void OpenAndCancel() {
    CDlgSlotguide dialog(&host_, &world_.data, "DLG_D091_Slotguide", true);
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([this](HWND) { opened = world_.values; }), Stand::Ui::ClickStep(IDCANCEL)});
    dialog.Open();
  }
  std::map<std::string, std::vector<std::string>> macros;
  std::map<std::string, std::string> opened;
};

TEST_F(SlotguideTest, OpeningCopiesTheJobsPaperIntoTheGuide) {
  struct Case {
    std::map<std::string, std::string> set;
    const char* paper;
    const char* type;
    const char* tray;
    const char* feed;
  };
  // PCL takes the output paper only with FitToNewPage on. KTW takes it regardless, unless it is
  // SameAsPaperSize, which leads back to PaperSize. Tray2 appears in the guide as Tray1, while
  // Bypass keeps its name and brings BypassPaperType. Feed direction FB becomes Portrait and LR
  // Landscape, for both feed settings.
  const Case cases[] = {
      {{}, "A4", "Plain", "Tray1", "Portrait"},
      {{{"FitToNewPage", "On"}}, "A5", "Plain", "Tray1", "Portrait"},
      {{{"PDLKind", "KTW"}}, "A5", "Plain", "Tray1", "Portrait"},
      {{{"PDLKind", "KTW"}, {"OutputPaperSize", "SameAsPaperSize"}}, "A4", "Plain", "Tray1", "Portrait"},
      {{{"InputBin", "Bypass"}, {"pfsst_FeedDirection", "LR"}}, "A4", "Thick", "Bypass", "Landscape"},
  };
  for (const Case& c : cases) {
    const auto saved = world_.values;
    for (const auto& [k, v] : c.set) world_.values[k] = v;
    OpenAndCancel();
    EXPECT_EQ(opened["SlotguidePaperSize"], c.paper);
    EXPECT_EQ(opened["SlotguidePaperType"], c.type);
    EXPECT_EQ(opened["SlotguideSourceTray"], c.tray);
    EXPECT_EQ(opened["BypassFeedOrienation"], c.feed);
    EXPECT_EQ(opened["TrayFeedOrienation"], c.feed);
    EXPECT_EQ(opened["SlotguideStatus"], "page1");
    EXPECT_EQ(world_.values["SlotguideStatus"], "page0");  // Cancel
    world_.values = saved;
  }
}

// The lists are tried in a fixed order: envelope sizes, postcard sizes, fixed sizes, envelope
// types, postcard types. A4 in both size lists gives Envelope, and A4 among the fixed sizes gives
// Other even though Plain is an envelope type.
TEST_F(SlotguideTest, TheObjectTypeIsTheFirstListThatHoldsThePaper) {
  struct Case {
    std::map<std::string, std::vector<std::string>> lists;
    const char* object;
    bool throughEngine;
  };
  const Case cases[] = {
      {{{"@CM_PaperSize_CanSelectWhen_Slotguide_ObjectEnvelope", {"A4"}},
        {"@CM_PaperSize_CanSelectWhen_Slotguide_ObjectPostcard", {"A4"}}},
       "Envelope", false},
      {{{"@CM_PaperSize_CanSelectWhen_Slotguide_ObjectPostcard", {"A4"}}}, "Postcard", false},
      {{{"@CM_PaperSize_Fixed_CanOutput", {"A4"}}, {"@CM_PaperType_CanSelectWhen_Slotguide_ObjectEnvelope", {"Plain"}}},
       "Other", true},
      {{{"@CM_PaperType_CanSelectWhen_Slotguide_ObjectEnvelope", {"Plain"}}}, "Envelope", false},
      {{{"@CM_PaperType_CanSelectWhen_Slotguide_ObjectPostcard", {"Plain"}}}, "Postcard", false},
      {{}, "Other", false},
  };
  for (const Case& c : cases) {
    macros = c.lists;
    // No list gives this value, so it shows up if opening the dialog fails to set the type.
    world_.values["SlotguideObjectType"] = "?";
    world_.changes.clear();
    OpenAndCancel();
    EXPECT_EQ(opened["SlotguideObjectType"], c.object);
    // Other is reached in two ways. From the fixed sizes it goes through the engine and is
    // recorded as a change; when no list matches, it is set without a record.
    EXPECT_EQ(std::count(world_.changes.begin(), world_.changes.end(), "SlotguideObjectType=Other"),
              c.throughEngine ? 1 : 0);
  }
}

// Page 3 is entered through the engine and the other moves are not. On that step the guidance is
// taken only if the macro gives exactly one answer: GuideA alone replaces Old, while none or two
// leave it. OK closes the guide from page 3 only, and Cancel from any page.
TEST_F(SlotguideTest, ThePagesMoveByTheTable) {
  world_.elements["BTN_D091_NEXT"] = Element{14, kEditId, 0, "SlotguideStatus"};
  world_.elements["BTN_D091_BACK"] = Element{14, kLabelId, 0, "SlotguideStatus"};
  auto next = Make("BTN_D091_NEXT", "DLG_D091_Slotguide");
  auto back = Make("BTN_D091_BACK", "DLG_D091_Slotguide");
  ASSERT_NE(dynamic_cast<CButton_SlotguideNext*>(next.get()), nullptr);
  ASSERT_NE(dynamic_cast<CButton_SlotguideBack*>(back.get()), nullptr);
  world_.values["SlotguideGuidance"] = "Old";
  struct Case {
    const char* event;
    const char* from;
    const char* to;
    std::vector<std::string> guidance;  // the macro's answer on Next from page 2
    const char* guidanceAfter;
  };
  const Case cases[] = {
      {"Next", "page1", "page2", {}, "Old"},      {"Next", "page2", "page3", {"GuideA"}, "GuideA"},
      {"Next", "page2", "page3", {}, "Old"},      {"Next", "page2", "page3", {"GuideA", "GuideB"}, "Old"},
      {"Next", "page3", "page3", {}, "Old"},      {"Back", "page1", "page1", {}, "Old"},
      {"Back", "page2", "page1", {}, "Old"},      {"Back", "page3", "page2", {}, "Old"},
      {"OK", "page1", "page1", {}, "Old"},        {"OK", "page2", "page2", {}, "Old"},
      {"OK", "page3", "page0", {}, "Old"},        {"Cancel", "page1", "page0", {}, "Old"},
      {"Cancel", "page2", "page0", {}, "Old"},    {"Cancel", "page3", "page0", {}, "Old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " " + c.from);
    world_.values["SlotguideStatus"] = c.from;
    world_.values["SlotguideGuidance"] = "Old";
    macros.clear();
    // The entry is set even when empty, so the macro succeeds with no answer rather than failing
    // as an unknown one.
    macros["@CM_SlotguideGuidance_SelectWhen_StatusPage3"] = c.guidance;
    world_.changes.clear();
    CMsgInfo click(WM_COMMAND, MAKEWPARAM(kEditId, BN_CLICKED), 0, page_);
    const std::string event = c.event;
    if (event == "Next") next->OnCommand(click);
    if (event == "Back") back->OnCommand(click);
    // The dialog is never opened here. OnOK and OnCancel are called directly, and they work on the
    // settings alone.
    CDlgSlotguide dialog(&host_, &world_.data, "DLG_D091_Slotguide", true);
    if (event == "OK") dialog.OnOK(click);
    if (event == "Cancel") dialog.OnCancel(click);
    EXPECT_EQ(world_.values["SlotguideStatus"], c.to);
    EXPECT_EQ(world_.values["SlotguideGuidance"], c.guidanceAfter);
    // Only Next from page 2 goes through the engine.
    const bool engine = std::find(world_.changes.begin(), world_.changes.end(), "SlotguideStatus=page3") !=
                        world_.changes.end();
    EXPECT_EQ(engine, event == "Next" && std::string(c.from) == "page2");
  }
}

// The whole list is compared, so the order counts: tray, paper type, then sizes. The tray decides
// between PaperType and BypassPaperType. KTW writes the output paper each time, with
// SameAsPaperSize for a custom size. PCL first sets FitToNewPage, Off for a custom size with no
// output paper, and On for A5 with A5 as the output.
TEST_F(SlotguideTest, FinishingWritesTheGuidedPaperBack) {
  struct Case {
    const char* pdl;
    const char* paper;
    const char* tray;
    std::vector<std::string> changes;
  };
  const Case cases[] = {
      {"KTW", "SpecifySize", "Tray1",
       {"InputBin=Tray1", "PaperType=Env", "PaperSize=SpecifySize", "OutputPaperSize=SameAsPaperSize"}},
      {"KTW", "A5", "Bypass", {"InputBin=Bypass", "BypassPaperType=Env", "PaperSize=A5", "OutputPaperSize=A5"}},
      {"PCL", "SpecifySize", "Tray1", {"InputBin=Tray1", "PaperType=Env", "FitToNewPage=Off", "PaperSize=SpecifySize"}},
      {"PCL", "A5", "Tray1",
       {"InputBin=Tray1", "PaperType=Env", "FitToNewPage=On", "PaperSize=A5", "OutputPaperSize=A5"}},
  };
  for (const Case& c : cases) {
    world_.values["PDLKind"] = c.pdl;
    world_.values["SlotguidePaperSize"] = c.paper;
    world_.values["SlotguidePaperType"] = "Env";
    world_.values["SlotguideSourceTray"] = c.tray;
    world_.changes.clear();
    CDlgSlotguide dialog(&host_, &world_.data, "DLG_D091_Slotguide", true);
    CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
    dialog.OnOK(ok);
    EXPECT_EQ(world_.changes, c.changes);
  }
}

TEST_F(SlotguideTest, TheFinishButtonAndTheGuidanceShowOnTheLastPageOnly) {
  world_.elements["BTN_D091_FINISH"] = Element{14, kEditId, 0, "SlotguideStatus"};
  world_.elements["TXT_D091_SlotguideGuidance_Info"] = Element{5, kTextId, 0, "SlotguideGuidance"};
  world_.features["SlotguideGuidance"].options = {{"GuideA", u"Put it face down"}};
  world_.values["SlotguideGuidance"] = "GuideA";
  world_.strings[31196] = u"Finish";
  // The guidance text is looked up under this window id, so the static from SetUp is replaced by
  // one that carries it.
  world_.elements["TXT_D091_SlotguideGuidance_Info"].resource = 31163;
  DestroyWindow(Item(kTextId));
  Child(u"Static", 31163, 200, 270);
  auto finish = Make("BTN_D091_FINISH", "DLG_D091_Slotguide");
  auto guidance = Make("TXT_D091_SlotguideGuidance_Info", "DLG_D091_Slotguide");
  world_.values["SlotguideStatus"] = "page1";
  Start(*finish);
  Start(*guidance);
  EXPECT_EQ(TextOf(kEditId), u"Finish");
  // page0 comes after page3 on purpose: it shows that both controls hide again, and not just that
  // they start hidden.
  for (const char* page : {"page1", "page2", "page3", "page0"}) {
    SCOPED_TRACE(page);
    world_.values["SlotguideStatus"] = page;
    Refresh(*finish);
    Refresh(*guidance);
    const bool last = std::string(page) == "page3";
    EXPECT_EQ(Shown(kEditId), last);
    EXPECT_EQ(Enabled(kEditId), last);
    EXPECT_EQ(Shown(31163), last);
    if (last) EXPECT_EQ(TextOf(31163), u"Put it face down");
  }
}

TEST_F(SlotguideTest, TheStepTextsLieOverTheStepPicturesAndCentreOnce) {
  world_.elements["BMP_D091_SlotguideStatus_Step2"] = Element{20, 7471, 0, "SlotguideStatus"};
  Child(u"Static", 7471, 100, 20, 150, 60);
  HWND step = Child(u"Static", 31105, 0, 0, 40, 40);
  // Creating the picture control is enough to move the step text; neither Start nor Refresh is
  // called here. Both windows must therefore exist before this line.
  auto picture = Make("BMP_D091_SlotguideStatus_Step2", "DLG_D091_Slotguide");
  ASSERT_NE(dynamic_cast<CBitmapCtrl_StatusStep*>(picture.get()), nullptr);
  RECT r{};
  GetWindowRect(step, &r);
  // GetWindowRect gives screen coordinates. Treating the rectangle as two points turns it into
  // page coordinates, which can be compared with the positions given to Child.
  MapWindowPoints(nullptr, page_, reinterpret_cast<POINT*>(&r), 2);
  // The sample's step picture is 100 x 50.
  EXPECT_EQ(r.left, 103);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, 79);
  EXPECT_EQ(r.bottom - r.top, 50);
  SetWindowTextW(step, u"Go");
  CenterTextVertically(step);
  RECT once{};
  GetWindowRect(step, &once);
  MapWindowPoints(nullptr, page_, reinterpret_cast<POINT*>(&once), 2);
  // Centring shrinks the window to the height of its text and moves it down, leaving the left edge
  // alone. A single line such as "Go" is lower than 50, so the top has to move.
  EXPECT_GT(once.top, r.top);
  EXPECT_LT(once.bottom - once.top, 50);
  EXPECT_EQ(once.left, r.left);
  // A second call must change nothing. The window already has the height of its text, so there is
  // no space left to share out, and repeated calls do not make the text creep down.
  CenterTextVertically(step);
  RECT twice{};
  GetWindowRect(step, &twice);
  MapWindowPoints(nullptr, page_, reinterpret_cast<POINT*>(&twice), 2);
  EXPECT_EQ(twice.top, once.top);
  EXPECT_EQ(twice.bottom, once.bottom);
}

}  // namespace guide_tests
}  // namespace Qvpf
