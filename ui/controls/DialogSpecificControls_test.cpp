// The dialog-specific controls' frame: who owns the constraint handler and
// when it goes, and the header-and-footer style box's own font.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "AccountingControls.h"
#include "AddressControls.h"
#include "BookletControls.h"
#include "ColourControls.h"
#include "CustomFormFields.h"
#include "CustomFormList.h"
#include "CustomFormStores.h"
#include "DialogSpecificControls.h"
#include "FavoriteEditControls.h"
#include "FavoriteListControls.h"
#include "FavoriteSaveControls.h"
#include "FinishingPreview.h"
#include "Margins.h"
#include "PaperOutputControls.h"
#include "SPPaperControls.h"
#include "SPPaperMenus.h"
#include "ProfileControls.h"
#include "SPSummaryList.h"
#include "CtrCreator.h"
#include "DeviceOptionControls.h"
#include "ZoomControls.h"
#include "FrameworkTestSupport.h"
#include "stand/clock.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Global because a handler is destroyed without any link back to the test. The counts run on from
// one control to the next, so they are set to 0 before each phase whose numbers are checked.
int g_made = 0;
int g_deleted = 0;

// A control's own handler class, counted as it goes.
template <class H>
class CountingOf : public H {
 public:
  using H::H;
  // The base destructor is virtual, so this one also runs when the control deletes the handler
  // through a pointer to its plain handler class.
  ~CountingOf() override { ++g_deleted; }
};

// The class under test making its own handler class, counted.
template <class C>
class Counted : public C {
 public:
  using C::C;
  // Opens the protected ReleaseHandler to the test, so that a release can be checked apart from
  // the destructor, which calls it again.
  void DropHandler() { this->ReleaseHandler(); }

 protected:
  // Goes through the NewHandler that C offers, so a class that hides it with its own still
  // supplies its own values. CountingOf inherits the constructors of the handler class, so the
  // frame's choice by constructor arguments comes out the same for the counted class.
  typename C::HandlerType* MakeHandler(ICstHandler* inner) override {
    ++g_made;
    return this->template NewHandler<CountingOf<typename C::HandlerType>>(inner);
  }
};

// Gives the tests one element, "CTL_Test", bound to a feature with the options "Off" and "On". Its
// control id is 0, and the frame test passes no dialog either, so the handler's life is tested
// without a window.
class DialogSpecificControlsTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    world_.elements["CTL_Test"] = Element{18, 0, 0, "Feature"};
    world_.features["Feature"].displayName = u"Feature";
    world_.features["Feature"].options = {{"Off", u"Off", {}}, {"On", u"On", {}}};
    world_.features["Feature"].attributes["*InputType:"] = {"PickOne"};
    world_.values["Feature"] = "Off";
    g_made = g_deleted = 0;
  }
  FakeWorld world_;
  TestHost host_;
};

using Maker = std::function<CCtrlBase*(CSystemUIInfo*, IDataMgr*, const std::string&)>;

// Takes each class through four lives: destroyed before Init, given display information before
// Init, initialised twice and destroyed, and released by hand before being destroyed. The two
// counters are compared after each, so a handler made too often, leaked or deleted twice shows up
// under the name of its class.
TEST_F(DialogSpecificControlsTest, EachControlDeletesTheHandlerItsInitMadeExactlyOnce) {
  // The rows hold controls as CCtrlBase only. "make" builds a Counted<C>, and "handler" and "drop"
  // cast back to that same type without a check, so they may be given only a control from their
  // own row. Further macro arguments are passed to the constructor after the element name.
  const struct Row {
    const char* name;
    Maker make;
    std::function<ICstHandler*(CCtrlBase*)> handler;
    std::function<void(CCtrlBase*)> drop;
    bool inDspInfo;
  } rows[] = {
// Each class with the handler class its table row names.
#define ROW(C, H, ...)                                                                         \
  {#C,                                                                                         \
   [](CSystemUIInfo* o, IDataMgr* d, const std::string& n) -> CCtrlBase* {                     \
     static_assert(std::is_same_v<C::HandlerType, H>);                                         \
     return new Counted<C>(o, d, nullptr, n __VA_OPT__(, ) __VA_ARGS__);                       \
   },                                                                                          \
   [](CCtrlBase* c) -> ICstHandler* { return static_cast<Counted<C>*>(c)->GetOwnHandler(); },                 \
   [](CCtrlBase* c) { static_cast<Counted<C>*>(c)->DropHandler(); }, C::kHandlerInDspInfo}
      ROW(CRadioButtons_BookletCreationUnits, CCstHandler_BookletCreationUnits),
      ROW(CStaticText_BookletCreationUnits, CCstHandler_BookletCreationUnitsText, "DLG_Test"),
      ROW(CRadioButtons_BookletFinishingUnits, CCstHandler_BookletFinishingUnits),
      ROW(CStaticText_BookletFinishingUnits, CCstHandler_BookletFinishingUnitsText, "DLG_Test"),
      ROW(CRadioButtons_Divide, CCstHandler_Divide),
      ROW(CRadioButtons_BookletFinishing, CCstHandler_BookletFinishing),
      ROW(CRadioButtons_FoldingType, CCstHandler_FoldingType),
      ROW(CStaticTextTitle_FoldingType, CCstHandler_FoldingType, "DLG_Test"),
      ROW(CRadioButtons_PrintPositionUnits, CCstHandler_PrintPositionUnits),
      ROW(CStaticText_PrintPositionUnits, CCstHandler_PrintPositionUnits, "DLG_Test"),
      ROW(CRadioButtons_TabMarginShiftUnits, CCstHandler_TabMarginShift),
      ROW(CSpinEditBox_TabMarginShiftValue, CCstHandler_TabMarginShift),
      ROW(CStaticText_TabMarginShiftUnitsText, CCstHandler_TabMarginShift, "DLG_Test"),
      ROW(CRadioButtons_CreepSettingUnits, CCstHandler_CreepSettingUnits),
      ROW(CRadioButtons_ProFileSettings, CCstHandler_ProFile_RadioButtons),
      ROW(CComboBox_ProFile, CCstHandler_ProFile_ComboBox),
      ROW(CComboBox_PaperSizeKTW, CCstHandler_Poster),
      ROW(CRadioButtons_PageLayoutKTW, CCstHandler_Poster),
      ROW(CIconicComboBox_PosterMode, CCstHandler_Poster),
      ROW(CComboBox_MarginsPaperSize, CCstHandler_PrintMarginsPaperSize),
      ROW(CComboBox_SpecifyJobOwnerName, CCstHandler_SpecifyJobOwnerName_ComboBox),
      ROW(CComboBox_AccountingSystem, CCstHandler_AccountingSystem),
      ROW(CComboBox_CoverOptions, CCstHandler_CoverOptions),
      ROW(CComboBox_InsertOptions, CCstHandler_InsertOptions),
      ROW(CEditBox_Pages, CCstHandler_InsertOptions),
      ROW(CListBox_GraphicsMode, CCstHandler_GraphicsMode),
      ROW(CCheckBox_AddCustomForm, CCstHandler_AddCustomForm),
      ROW(CCheckBox_ShareCustomForm, CCstHandler_ShareCustomForm),
      ROW(CSpinEditBox_Decimal_CustomForm, CCstHandler_Decimal_CustomForm),
      ROW(CButton_DeleteCustomForm, CCstHandler_DeleteCustomForm, "DLG_Test"),
      ROW(CButton_OpenLoadSetting, CCstHandler_OpenLoadSetting, "DLG_Test"),
      ROW(CButton_EmailAddressOk, CCstHandler_EmailAddressOk, "DLG_Test"),
      ROW(CButton_EnterUserDetailsOk, CCstHandler_EnterUserDetailsOk, "DLG_Test"),
      ROW(CButton_URLOk, CCstHandler_URLOk, "DLG_Test"),
      ROW(CButton_DeleteSetting, CCstHandler_DeleteSetting, "DLG_Test", nullptr, nullptr),
      ROW(CButton_FavoriteUp, CCstHandler_EditSetting, "DLG_Test", nullptr),
      ROW(CButton_FavoriteDown, CCstHandler_EditSetting, "DLG_Test", nullptr),
      ROW(CButton_FavoriteDelete, CCstHandler_EditSetting, "DLG_Test", nullptr),
      ROW(CButton_FavoriteFileRead, CCstHandler_EditSetting, "DLG_Test", nullptr),
      ROW(CButton_OpenFavoriteFileSave, CCstHandler_EditSetting, "DLG_Test", nullptr),
      ROW(CEditBox_SettingName, CCstHandler_EditSetting, nullptr),
      ROW(CEditBox_CommentEdit, CCstHandler_EditSetting, nullptr),
      // Keeps its handler for its own update, out of its display information.
      ROW(CStaticText_OutputBin, CCstHandler_OutputBin, "DLG_Test"),
#undef ROW
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_made = g_deleted = 0;
    // Destroyed before Init: no handler, nothing deleted.
    delete row.make(&host_, &world_.data, "CTL_Test");
    EXPECT_EQ(g_made, 0);
    EXPECT_EQ(g_deleted, 0);
    // Display information bound before Init: Init makes no handler.
    {
      // The control is destroyed at the end of this block, before the counts are compared, so they
      // cover its destructor as well as its Init.
      std::unique_ptr<CCtrlBase> bound(row.make(&host_, &world_.data, "CTL_Test"));
      // This makes HasDspInfo true, and Init then returns true before it reaches the step that
      // makes a handler. The handler pointer stays null.
      bound->SetDspInfo(CDspInfo::Create(&world_.data, "Feature", nullptr));
      EXPECT_TRUE(bound->Init(nullptr));
      EXPECT_EQ(row.handler(bound.get()), nullptr);
    }
    EXPECT_EQ(g_made, 0);
    EXPECT_EQ(g_deleted, 0);
    // After Init: its handler is the display information's source, made
    // once however often Init runs, and deleted once with the control.
    CCtrlBase* control = row.make(&host_, &world_.data, "CTL_Test");
    ASSERT_TRUE(control->Init(nullptr));
    // The first call has bound display information, so this one returns at once. Without that
    // check a second handler could be made, and the count of 1 below would catch it.
    EXPECT_TRUE(control->Init(nullptr));
    EXPECT_EQ(g_made, 1);
    ASSERT_NE(row.handler(control), nullptr);
    ASSERT_NE(control->GetDspInfo(), nullptr);
    // A class of the usual kind must hand its handler to the display information. One that keeps
    // the handler for its own use must have display information with another source.
    if (row.inDspInfo)
      EXPECT_EQ(control->GetDspInfo()->GetConstraintSource(), row.handler(control));
    else
      EXPECT_NE(control->GetDspInfo()->GetConstraintSource(), row.handler(control));
    // The handler of the class's own table row, over the engine's.
    auto* own = dynamic_cast<CCstHandler_Override*>(row.handler(control));
    // The cast also requires each handler class in the table to derive from CCstHandler_Override,
    // since that is where the wrapped engine can be asked for.
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetInnerHandler(), &world_.cst);
    // Nothing may be deleted up to here, so the 1 after the next line belongs to the destructor
    // alone.
    EXPECT_EQ(g_deleted, 0);
    delete control;
    EXPECT_EQ(g_deleted, 1);
    // Releasing deletes the handler once and empties the pointer, so the
    // destructor deletes nothing more.
    g_made = g_deleted = 0;
    control = row.make(&host_, &world_.data, "CTL_Test");
    ASSERT_TRUE(control->Init(nullptr));
    // The release sets the pointer to null, so the second release in the destructor deletes a null
    // pointer, which does nothing. That is why the count stays at 1 to the end.
    row.drop(control);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(row.handler(control), nullptr);
    delete control;
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(g_deleted, 1);
  }
}

// The output-bin text makes its handler first and runs the base's Init
// last: a text whose feature the model lacks is hidden, yet keeps the
// handler for its update; the frame's other controls make none then.
TEST_F(DialogSpecificControlsTest, TheOutputBinTextRunsTheBaseInitLast) {
  // The element names a feature that is not added to the model, which makes the base's Init fail
  // for both controls below.
  world_.elements["TXT_Missing"] = Element{18, 0, 0, "NotInTheModel"};
  CStaticText_OutputBin text(&host_, &world_.data, nullptr, "TXT_Missing", "DLG_Test");
  EXPECT_FALSE(text.Init(nullptr));
  ASSERT_NE(text.GetOwnHandler(), nullptr);
  ASSERT_NE(text.GetDspInfo(), nullptr);
  // The text does have display information, but its source is not the text's own handler.
  EXPECT_NE(text.GetDspInfo()->GetConstraintSource(), text.GetOwnHandler());
  // The contrast: here the base's Init runs first, and its failure returns before a handler is
  // made, so the pointer is still null.
  CComboBox_CoverOptions box(&host_, &world_.data, nullptr, "TXT_Missing");
  EXPECT_FALSE(box.Init(nullptr));
  EXPECT_EQ(box.GetOwnHandler(), nullptr);
}

// A handler answers as the engine for what its rules leave alone.
TEST_F(DialogSpecificControlsTest, ThePlainHandlersAnswerAsTheWrappedEngine) {
  // The engine answers 8 for whatever feature it is asked about. Getting 8 back through the
  // handler shows that it passed the question on and put no rule of its own in between.
  ON_CALL(world_.cst, GetFeatureAction(::testing::_)).WillByDefault(::testing::Return(8));
  CCstHandler_ProFile_ComboBox profile(&world_.cst, &world_.data, nullptr);
  EXPECT_EQ(profile.GetFeatureAction("Feature"), 8);
  EXPECT_EQ(profile.GetInnerHandler(), &world_.cst);
}

TEST_F(DialogSpecificControlsTest, TheHeaderFooterStyleBoxMakesItsFontOnceAndDeletesIt) {
  HMODULE resources = LoadSampleResources();
  ASSERT_NE(resources, nullptr);
  HWND dialog = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  HWND box = CreateWindowExW(0, u"Button", u"Bold", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 80, 14, dialog,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(7399)), nullptr, nullptr);
  // A face name of the test's own, so that finding it in the finished font proves that string
  // 20555 was loaded and copied.
  world_.strings[20555] = u"DejaVu Serif";
  // Other fonts may be alive already, so the checks compare with this count and not with 0: one
  // more while a control holds its font, and the same number again once it is gone.
  const int fonts = Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Font);
  for (const char* feature : {"HFFontBold", "HFFontItalic"}) {
    SCOPED_TRACE(feature);
    world_.elements["CHK_Style"] = Element{18, 7399, 0, feature};
    // Copies the "Off" and "On" options, so both style features exist in the model and differ only
    // in name. The name alone then decides whether the font is italic.
    world_.features[feature] = world_.features["Feature"];
    world_.values[feature] = "Off";
    {
      // Never initialised, so it has no font, and its destructor must leave the number of live
      // fonts unchanged.
      CCheckBox_HFFontBoldItalic never(&host_, &world_.data, dialog, "CHK_Style");
      EXPECT_EQ(never.GetFont(), nullptr);
    }
    EXPECT_EQ(Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Font), fonts);
    // Held by pointer so that the test can destroy it at a chosen moment, between two counts of
    // the live fonts.
    auto control = std::make_unique<CCheckBox_HFFontBoldItalic>(&host_, &world_.data, dialog, "CHK_Style");
    control->Init(nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog);
    control->OnInit(init);
    HFONT font = control->GetFont();
    ASSERT_NE(font, nullptr);
    // The font is there already, so this call must keep the same handle. A font made anew would
    // lose the first one and raise the count to two above the start.
    control->OnInit(init);
    EXPECT_EQ(control->GetFont(), font);
    EXPECT_EQ(Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Font), fonts + 1);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)), font);
    LOGFONTW lf{};
    // GetObjectW returns the number of bytes it wrote, so the full size means that each field
    // checked below was filled in.
    ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), int(sizeof lf));
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic != 0, std::string(feature) == "HFFontItalic");
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"DejaVu Serif");
    HDC dc = GetDC(dialog);
    // Worked out from the dialog's own resolution, so the check holds on other displays too; at 96
    // dpi it is -13.
    EXPECT_EQ(lf.lfHeight, -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72));
    ReleaseDC(dialog, dc);
    control.reset();
    EXPECT_EQ(Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Font), fonts);
  }
  // Destroying the dialog destroys its child box with it.
  DestroyWindow(dialog);
}

// A special-pages move button whose window was never subclassed leaves
// the window's procedure as it found it.
TEST_F(DialogSpecificControlsTest, AMoveButtonNeverSubclassedLeavesTheProcedureAlone) {
  HWND dialog = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  HWND window = CreateWindowExW(0, u"Button", u"Up", WS_CHILD | BS_PUSHBUTTON, 0, 0, 40, 14, dialog,
                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(7400)), nullptr, nullptr);
  world_.elements["BTN_Move"] = Element{14, 7400, 0, "Feature"};
  // Read before the control exists and compared after it is gone. A destructor that put back a
  // procedure it had never saved would change this value.
  const LONG_PTR before = GetWindowLongPtrW(window, GWLP_WNDPROC);
  {
    CButton_SP_Move never(&host_, &world_.data, dialog, "BTN_Move", "DLG_Test", 0);
    // Shows that the control did find the window, so the unchanged procedure is not merely the
    // result of a control without one.
    EXPECT_EQ(never.GetWindow(), window);
  }
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), before);
  DestroyWindow(dialog);
}

// The four special-page paper menus are their own class, a plain menu
// otherwise; the device-option radio group stands on the option group.
TEST_F(DialogSpecificControlsTest, TheSpecialPagePaperMenusAreTheirOwnMenus) {
  static_assert(std::is_base_of_v<CRadioButtons_Option, CRadioButtons_BiDirectionalCommunication>);
  static_assert(std::is_base_of_v<CMenu, CMenu_SPSelectPaper>);
  CCtrCreator creator(&host_, &world_.data);
  // All five elements have the same contents and are created with the same type 24, so only the
  // name can lead the creator to another class. The fifth name is the counter-check that has to
  // give a plain menu.
  for (const char* name : {"MN_CoverSelectPaper", "MN_BackCoverSelectPaper", "MN_InsertSelectPaper",
                           "MN_ExceptionSelectPaper", "MN_OtherMenu"}) {
    SCOPED_TRACE(name);
    world_.elements[name] = Element{24, 0, 0, ""};
    // The comparison by typeid looks at the exact class behind the pointer. A check that accepts
    // derived classes would also let a CMenu_SPSelectPaper pass as the plain CMenu expected for
    // "MN_OtherMenu".
    std::unique_ptr<CMenuEntry> menu(creator.CreateMenuEntry(nullptr, 24, name, 100));
    ASSERT_NE(menu, nullptr);
    if (std::string(name) == "MN_OtherMenu")
      EXPECT_EQ(typeid(*menu), typeid(CMenu));
    else
      EXPECT_EQ(typeid(*menu), typeid(CMenu_SPSelectPaper));
  }
}

// Without bidirectional communication the link picture watches nothing: it
// starts no timer, and a timer 1 that another owner set on its window
// outlives it.
TEST_F(DialogSpecificControlsTest, TheLinkPictureWithoutCommunicationStartsAndKillsNoTimer) {
  // With the manual clock, time moves by the amounts given to AdvanceClock, so the timer checks
  // need no real waiting.
  Stand::SetClockMode(Stand::ClockMode::Manual);
  HWND dialog = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  HWND picture = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 32, 32, dialog,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(7401)), nullptr, nullptr);
  world_.elements["BMP_Link"] = Element{21, 7401, 0, "BiDirectionalCommunication"};
  world_.features["BiDirectionalCommunication"] = world_.features["Feature"];
  // Moves the clock on, then takes every waiting WM_TIMER message of the picture from the queue
  // and tells whether one carried the timer id 1. The loop does not stop at the first hit, because
  // a message left behind would count as firing in the next call.
  auto timerFires = [&](DWORD ms) {
    Stand::AdvanceClock(ms);
    MSG msg;
    bool fired = false;
    while (PeekMessageW(&msg, picture, WM_TIMER, WM_TIMER, PM_REMOVE)) fired = fired || msg.wParam == 1;
    return fired;
  };
  // "Unknown" is not among the feature's options: a value that is neither "On" nor "Off" must not
  // start the watching either.
  for (const char* value : {"Off", "Unknown"}) {
    SCOPED_TRACE(value);
    world_.values["BiDirectionalCommunication"] = value;
    {
      CActionBitmap_BidiLink link(&host_, &world_.data, dialog, "BMP_Link");
      ASSERT_EQ(link.GetWindow(), picture);
      link.Init(nullptr);
      EXPECT_FALSE(link.IsWatching());
      EXPECT_FALSE(timerFires(CActionBitmap_BidiLink::kTimerPeriod));
      // The test sets its own timer under the id 1 while the picture control is still alive. A
      // destructor that killed timer 1 without having started it would stop this one, and the
      // check after the block would see nothing fire.
      ASSERT_NE(SetTimer(picture, 1, 100, nullptr), 0u);
    }
    EXPECT_TRUE(timerFires(100));
    // Removed so that the next value, and the "On" case after the loop, start with no timer on the
    // window.
    KillTimer(picture, 1);
  }
  // With it "On" the picture's own timer goes with the picture.
  world_.values["BiDirectionalCommunication"] = "On";
  {
    // The same window and id as before, but nobody else sets a timer now, so a firing can come
    // only from the control's own.
    CActionBitmap_BidiLink link(&host_, &world_.data, dialog, "BMP_Link");
    link.Init(nullptr);
    EXPECT_TRUE(link.IsWatching());
    EXPECT_TRUE(timerFires(CActionBitmap_BidiLink::kTimerPeriod));
  }
  // A whole period passes after the control is gone. No message may arrive, because the destructor
  // has to stop the timer that the control itself started.
  EXPECT_FALSE(timerFires(CActionBitmap_BidiLink::kTimerPeriod));
  DestroyWindow(dialog);
  // Puts back the real clock that the start of the test replaced.
  Stand::SetClockMode(Stand::ClockMode::Real);
}

}  // namespace
}  // namespace Qvpf
