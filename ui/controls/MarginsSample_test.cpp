// The installed sample printer's print margins dialog, opened by the setup
// tab's button over the plug-in's own data manager and constraint engine:
// the boxes turned to the orientation, margins that reach the paper, the
// boxes while the user's margins are off, the entries' papers kept apart,
// and the list of entries as it is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "../../platform/gdi/raster_test_support.h"
#include "DspBasic.h"
#include "DspDialogs.h"
#include "FrameworkTestSupport.h"
#include "session.h"
#include "stand/gdi.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/ui.h"
#include "win/commctrl.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// The tab as its class will be: controls made and initialised at
// WM_INITDIALOG.
class LayoutPage : public CDspBasic {
 public:
  using CDspBasic::CDspBasic;
  INT_PTR CreatePage() override { return 0; }
  INT_PTR DispatchMessage(CMsgInfo& m) override {
    if (m.message == WM_INITDIALOG) {
      CreateControls();
      return InitControls(m);
    }
    return CDspBasic::DispatchMessage(m);
  }
};

// Items of the margins dialog's template.
enum : int {
  kSpecify = 7700, kMargins = 7703, kEntries = 7704, kPaperLabel = 7705, kPaper = 7706,
  kLeftLabel = 7707, kLeft = 7708, kLeftSpin = 7709, kLeftUnit = 7710,
  kRightLabel = 7711, kRight = 7712, kTopLabel = 7715, kTop = 7716, kBottomLabel = 7719, kBottom = 7720,
  kMillimetres = 7724, kInches = 7725,
};
constexpr int kMarginsButton = 121;    // on the setup tab
constexpr int kPortraitButton = 106;   // the setup tab's orientation
constexpr int kLandscapeButton = 107;

class MarginsSampleTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    session_ = std::make_unique<QvHost::PrinterSession>("QV Sample");
    QvHost::DevmodeSource source;
    data_ = &session_->OpenSettings(session_->LoadDevmode(&source), 2);
    Stand::TakeMessageBoxes();
    Set("SpecifyMargins", "On");
    Set("MarginsEntry1_PaperSize", "A5");
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
  }
  // The setup tab over its template.
  void Open() {
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 520, 480, nullptr, nullptr, nullptr,
                           nullptr);
    HMODULE resources = data_->GetModule(u"QVSRES.DLL", 3001, RT_DIALOG, 0);
    ASSERT_NE(resources, nullptr);
    page_ = std::make_unique<LayoutPage>(&host_, data_, "TAB_Setup", true);
    window_ = CreateDialogParamW(resources, MAKEINTRESOURCEW(3001), top_, &DspDialogProc,
                                 reinterpret_cast<LPARAM>(page_.get()));
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
    Stand::Ui::PumpUntilIdle();
  }
  // The margins button; `inside` runs in the dialog, then `close` ends it.
  // The unit buttons start at the locale's unit (inches here): millimetres
  // are chosen first.
  void InDialog(const std::function<void(HWND)>& inside, int close = IDOK) {
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                              Stand::Ui::PumpUntilIdle();
                              EXPECT_EQ(Caption(d), u"Print Margins");
                              Click(d, kMillimetres);
                              inside(d);
                            }),
                            // A box shown inside takes its scripted answer,
                            // not the next click.
                            Stand::Ui::CallStep([](HWND) {}), Stand::Ui::ClickStep(close)});
    ASSERT_NE(GetDlgItem(window_, kMarginsButton), nullptr);
    Stand::Ui::Click(GetDlgItem(window_, kMarginsButton));
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  }
  void TearDown() override {
    Stand::TakeMessageBoxes();
    if (top_) DestroyWindow(top_);
    page_.reset();
    session_.reset();
    MachineTest::TearDown();
  }
  std::string Value(const std::string& feature) {
    std::string v;
    data_->GetValue(feature, v);
    return v;
  }
  void Set(const std::string& feature, const std::string& value) {
    ASSERT_EQ(data_->SetValue(feature, value), S_OK) << feature << "=" << value;
  }
  static std::u16string TextIn(HWND d, int item) {
    WCHAR buffer[256] = {};
    GetDlgItemTextW(d, item, buffer, 256);
    return buffer;
  }
  static std::u16string Caption(HWND d) {
    WCHAR buffer[128] = {};
    GetWindowTextW(d, buffer, 128);
    return buffer;
  }
  static bool EnabledIn(HWND d, int item) { return IsWindowEnabled(GetDlgItem(d, item)) != FALSE; }
  static bool VisibleIn(HWND d, int item) { return IsWindowVisible(GetDlgItem(d, item)) != FALSE; }
  static std::vector<std::u16string> ComboTexts(HWND d, int item) {
    std::vector<std::u16string> out;
    HWND combo = GetDlgItem(d, item);
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      WCHAR text[128] = {};
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  static bool Offers(HWND d, int item, const std::u16string& text) {
    const auto texts = ComboTexts(d, item);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  static void Pick(HWND d, int item, const char16_t* text) {
    HWND combo = GetDlgItem(d, item);
    ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0)
        << item;
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(item, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(item, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    Stand::Ui::PumpUntilIdle();
  }
  static void Choose(HWND d, int row) {
    HWND list = GetDlgItem(d, kEntries);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(kEntries, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    Stand::Ui::PumpUntilIdle();
  }
  static void Click(HWND d, int item) {
    SendMessageW(GetDlgItem(d, item), BM_CLICK, 0, 0);
    Stand::Ui::PumpUntilIdle();
  }
  // Typing replaces the box's text the way the keyboard does: undoably.
  static void Type(HWND d, int item, const char16_t* text) {
    HWND box = GetDlgItem(d, item);
    SetFocus(box);
    Stand::Ui::PumpUntilIdle();  // what leaving the other box refreshes
    SendMessageW(box, EM_SETSEL, 0, -1);
    SendMessageW(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text));
    Stand::Ui::PumpUntilIdle();
  }
  // The focus goes on to the entry list.
  static void Leave(HWND d) {
    SetFocus(GetDlgItem(d, kEntries));
    Stand::Ui::PumpUntilIdle();
  }
  static void Arrow(HWND d, int spin, int delta) {
    NMUPDOWN notice{};
    notice.hdr.hwndFrom = GetDlgItem(d, spin);
    notice.hdr.idFrom = static_cast<UINT_PTR>(spin);
    notice.hdr.code = UDN_DELTAPOS;
    notice.iDelta = delta;
    SendMessageW(d, WM_NOTIFY, static_cast<WPARAM>(spin), reinterpret_cast<LPARAM>(&notice));
    Stand::Ui::PumpUntilIdle();
  }
  static std::vector<std::u16string> Captions() {
    std::vector<std::u16string> out;
    for (const auto& b : Stand::TakeMessageBoxes()) out.push_back(b.caption);
    return out;
  }

  TestHost host_;
  std::unique_ptr<QvHost::PrinterSession> session_;
  IDataMgr* data_ = nullptr;
  HWND top_ = nullptr;
  HWND window_ = nullptr;
  std::unique_ptr<LayoutPage> page_;
};

const std::vector<std::u16string> kTooLarge{u"Print Margins"};

// In landscape each box edits the stored side the turn puts under it and
// keeps its own label; a typed margin goes to that side. Back in portrait,
// chosen on the tab, the dialog binds each box to its own side again; a
// stored 254 shows 1.00 in inches.
TEST_F(MarginsSampleTest, TheBoxesTurnWithTheOrientationAndKeepTheirLabels) {
  Set("MarginsEntry1_Left", "254");
  Set("MarginsEntry1_Right", "200");
  Set("MarginsEntry1_Top", "300");
  Set("MarginsEntry1_Bottom", "400");
  Open();
  Click(window_, kLandscapeButton);
  ASSERT_EQ(Value("Orientation"), "Landscape");
  struct Row {
    int label, box;
    const char16_t* name;
    const char16_t* landscape;  // left: the stored bottom, right: top, top: left, bottom: right
    const char16_t* portrait;
  };
  const Row rows[] = {{kLeftLabel, kLeft, u"Left:", u"40.0", u"25.4"},
                      {kRightLabel, kRight, u"Right:", u"30.0", u"20.0"},
                      {kTopLabel, kTop, u"Top:", u"25.4", u"30.0"},
                      {kBottomLabel, kBottom, u"Bottom:", u"20.0", u"12.5"}};
  InDialog([&](HWND d) {
    for (const Row& r : rows) {
      EXPECT_EQ(TextIn(d, r.label), r.name);
      EXPECT_EQ(TextIn(d, r.box), r.landscape) << Stand::ToUtf8(r.name);
    }
    Type(d, kLeft, u"12.5");
    Leave(d);
    EXPECT_EQ(Value("MarginsEntry1_Bottom"), "125");
    EXPECT_EQ(Value("MarginsEntry1_Left"), "254");
    EXPECT_EQ(TextIn(d, kLeftLabel), u"Left:");
  });
  Click(window_, kPortraitButton);
  ASSERT_EQ(Value("Orientation"), "Portrait");
  InDialog([&](HWND d) {
    for (const Row& r : rows) {
      EXPECT_EQ(TextIn(d, r.label), r.name);
      EXPECT_EQ(TextIn(d, r.box), r.portrait) << Stand::ToUtf8(r.name);
    }
    Click(d, kInches);
    EXPECT_EQ(Value("Units"), "Inches");
    EXPECT_EQ(TextIn(d, kLeft), u"1.00");
    EXPECT_EQ(TextIn(d, kLeftUnit), u"in");
    EXPECT_EQ(TextIn(d, kRight), u"0.79");
  });
  // OK keeps what the boxes only showed: 20.0 mm is not read back from 0.79 in.
  EXPECT_EQ(Value("MarginsEntry1_Left"), "254");
  EXPECT_EQ(Value("MarginsEntry1_Right"), "200");
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// A5 is 148 mm wide and 210 mm long. Opposite margins that add up to the
// paper's extent are refused: leaving the box undoes the typing with the
// too-large message, an arrow step is kept but warned of, and OK keeps the
// dialog open until the margins fit again. In landscape the top box's axis
// is the paper's width and the left box's its length.
TEST_F(MarginsSampleTest, OppositeMarginsThatReachThePaperAreRefused) {
  Set("MarginsEntry1_Left", "500");
  Set("MarginsEntry1_Right", "500");
  Set("MarginsEntry1_Top", "500");
  Set("MarginsEntry1_Bottom", "500");
  Open();
  InDialog([&](HWND d) {
    EXPECT_EQ(TextIn(d, kLeft), u"50.0");
    Stand::ScriptMessageBoxAnswer(IDOK);
    Type(d, kLeft, u"98.0");
    Leave(d);
    EXPECT_EQ(Captions(), kTooLarge);
    EXPECT_EQ(TextIn(d, kLeft), u"50.0");
    EXPECT_EQ(Value("MarginsEntry1_Left"), "500");
    Type(d, kLeft, u"97.9");
    Leave(d);
    EXPECT_TRUE(Captions().empty());
    EXPECT_EQ(Value("MarginsEntry1_Left"), "979");
    Stand::ScriptMessageBoxAnswer(IDOK);
    Arrow(d, kLeftSpin, 1);
    EXPECT_EQ(Captions(), kTooLarge);
    EXPECT_EQ(Value("MarginsEntry1_Left"), "980");
    Stand::ScriptMessageBoxAnswer(IDOK);
    SendMessageW(d, WM_COMMAND, IDOK, 0);
    Stand::Ui::PumpUntilIdle();
    EXPECT_TRUE(IsWindow(d));
    EXPECT_EQ(Captions(), kTooLarge);
    EXPECT_EQ(TextIn(d, kLeft), u"98.0");
    Type(d, kLeft, u"90.0");
    Leave(d);
  });
  EXPECT_EQ(Value("MarginsEntry1_Left"), "900");
  Click(window_, kLandscapeButton);
  InDialog([&](HWND d) {
    // The top box edits the stored left margin, opposite the right one,
    // along the paper's width: 98.0 + 50.0 = 148.0.
    Stand::ScriptMessageBoxAnswer(IDOK);
    Type(d, kTop, u"98.0");
    Leave(d);
    EXPECT_EQ(Captions(), kTooLarge);
    EXPECT_EQ(Value("MarginsEntry1_Left"), "900");
    // The left box edits the bottom margin, opposite the top one, along
    // the length: 98.0 + 50.0 is within it.
    Type(d, kLeft, u"98.0");
    Leave(d);
    EXPECT_TRUE(Captions().empty());
    EXPECT_EQ(Value("MarginsEntry1_Bottom"), "980");
  });
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// With the user's margins off the four boxes are shown disabled; they show
// the paper's own unprintable edges, or 0 under "Margins" "None", and what
// is typed into them is not stored. The dialog's check box switches them
// back on in place.
TEST_F(MarginsSampleTest, MarginsOffDisableTheBoxesAndStoreNothing) {
  Set("MarginsEntry1_Left", "100");
  Open();
  InDialog([&](HWND d) {
    EXPECT_EQ(TextIn(d, kLeft), u"10.0");
    EXPECT_TRUE(EnabledIn(d, kLeft));
    Click(d, kSpecify);
    EXPECT_EQ(Value("SpecifyMargins"), "Off");
    for (int item : {kLeftLabel, kLeft, kLeftSpin, kRight, kTop, kBottom}) {
      EXPECT_TRUE(VisibleIn(d, item)) << item;
      EXPECT_FALSE(EnabledIn(d, item)) << item;
    }
    const std::u16string own = TextIn(d, kLeft);
    EXPECT_NE(own, u"10.0") << "the paper's own edge, not the stored margin";
    Pick(d, kMargins, u"None");
    EXPECT_EQ(Value("Margins"), "None");
    for (int item : {kLeft, kRight, kTop, kBottom}) EXPECT_EQ(TextIn(d, item), u"0.0") << item;
    Type(d, kLeft, u"12.0");
    Leave(d);
    EXPECT_EQ(Value("MarginsEntry1_Left"), "100");
    Click(d, kSpecify);
    EXPECT_EQ(Value("SpecifyMargins"), "On");
    EXPECT_TRUE(EnabledIn(d, kLeft));
    EXPECT_EQ(TextIn(d, kLeft), u"10.0");
  });
  EXPECT_EQ(Value("MarginsEntry1_Left"), "100");
  // Cancel brings back what the dialog was opened with.
  InDialog([&](HWND d) { Click(d, kSpecify); }, IDCANCEL);
  EXPECT_EQ(Value("SpecifyMargins"), "On");
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The list names each entry by its paper ("Not defined" without one) and
// the last one "Other sizes"; choosing an entry binds the paper box and the
// margins to it. A paper one entry has is not offered to the others, and
// changing an entry from one paper to another puts its margins back to
// their defaults (5.0 mm).
TEST_F(MarginsSampleTest, TheEntriesKeepTheirPapersApartAndANewPaperResetsTheMargins) {
  Open();
  InDialog([&](HWND d) {
    EXPECT_EQ(SendDlgItemMessageW(d, kEntries, LB_GETCOUNT, 0, 0), 7);
    EXPECT_EQ(TextIn(d, kPaperLabel), u"Paper size:");
    EXPECT_EQ(TextIn(d, kPaper), u"A5");
    Choose(d, 1);
    EXPECT_EQ(Value("MarginsEntryList"), "MarginsEntry2_PaperSize");
    EXPECT_EQ(TextIn(d, kPaper), u"Not defined");
    EXPECT_FALSE(Offers(d, kPaper, u"A5"));
    EXPECT_TRUE(Offers(d, kPaper, u"A4"));
    Pick(d, kPaper, u"A4");
    EXPECT_EQ(Value("MarginsEntry2_PaperSize"), "A4");
    Type(d, kLeft, u"20.0");
    Leave(d);
    EXPECT_EQ(Value("MarginsEntry2_Left"), "200");
    Pick(d, kPaper, u"Letter");
    EXPECT_EQ(Value("MarginsEntry2_PaperSize"), "LETTER");
    for (const char* side : {"_Left", "_Right", "_Top", "_Bottom"})
      EXPECT_EQ(Value(std::string("MarginsEntry2") + side), "50") << side;
    EXPECT_EQ(TextIn(d, kLeft), u"5.0");
    Choose(d, 2);
    EXPECT_FALSE(Offers(d, kPaper, u"A5"));
    EXPECT_FALSE(Offers(d, kPaper, u"Letter"));
    EXPECT_TRUE(Offers(d, kPaper, u"A4"));
    // The other sizes' entry has no paper and its own margins.
    Choose(d, 6);
    EXPECT_EQ(Value("MarginsEntryList"), "MarginsEntry_OtherSize");
    EXPECT_EQ(TextIn(d, kPaperLabel), u"Other sizes:");
    Type(d, kLeft, u"7.5");
    Leave(d);
    EXPECT_EQ(Value("Margins_Left"), "75");
    // The rows as drawn (the picture beside the build's others): each of the
    // seven has its text, in the colour that stands out from its own
    // background, the selected one's included.
    HWND list = GetDlgItem(d, kEntries);
    const std::string png = "margins_entry_list.png";
    ASSERT_TRUE(Stand::Gdi::SavePng(list, RasterTest::BuildPath(png)));
    Stand::Gdi::Picture p;
    ASSERT_TRUE(Stand::Gdi::LoadPng(RasterTest::BuildPath(png), &p));
    const int height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(height, 0);
    ASSERT_GE(p.height, 7 * height);
    for (int row = 0; row < 7; ++row) {
      const int middle = row * height + height / 2;
      const uint32_t background = p.pixels[static_cast<size_t>(middle) * p.width + p.width - 4] & 0xFFFFFF;
      int text = 0;
      for (int y = row * height + 1; y < (row + 1) * height - 1; ++y)
        for (int x = 4; x < p.width - 4; ++x)
          text += (p.pixels[static_cast<size_t>(y) * p.width + x] & 0xFFFFFF) != background;
      EXPECT_GT(text, 20) << "row " << row;
    }
  });
  EXPECT_EQ(Value("MarginsEntry2_PaperSize"), "LETTER");
  EXPECT_EQ(Value("Margins_Left"), "75");
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

}  // namespace
}  // namespace Qvpf
