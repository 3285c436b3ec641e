// The watermark preview: the miniature's geometry, the drag with the
// offsets it stores and shows, the presses it ignores, the inverse of the
// painter's placement, and the pictures of the dialog's and the tab's
// preview, written as PNG into the build folder and checked by regions.
#include "WatermarkPreview.h"

#include <gtest/gtest.h>

#include <cstring>

#include "FrameworkTestSupport.h"
#include "MiniGdi.h"
#include "WatermarkInfo.h"
#include "WatermarkPainter.h"
#include "WmEditControls.h"
#include "WmEditTestSupport.h"
#include "stand/gdi.h"
#include "stand/ui.h"

namespace Qvpf {
namespace {

using namespace Qvpf::WmTesting;
using ::testing::Return;

// Both preview names resolve to this one control id, so the dialog's and the tab's preview can be
// made over the same static window. The name passed to Make is what tells them apart.
constexpr int kPreviewId = 3250;

class WatermarkPreviewTest : public WatermarkEditTest {
 protected:
  void SetUp() override {
    WatermarkEditTest::SetUp();
    // The pixel numbers expected below depend on 96 dpi: A4's 210 mm is 210 / 25.4 * 96 = 793.7,
    // so 794 page pixels.
    Stand::Gdi::SetScreenDpi(96);
    using S = const std::string&;
    // Resolves just the two preview bitmaps, and for them just the "Resource" attribute. Another
    // name or attribute gets id 0 and a false result.
    ON_CALL(data_, GetResource(_, _, _, _)).WillByDefault([](S e, S attr, std::u16string& libs, LONG& id) {
      libs = u"QVSRES.DLL";
      id = attr == "Resource" && (e == "BMP_D026_wmPreviewBitmap" || e == "BMP_T014_wmPreviewBitmap") ? kPreviewId : 0;
      return id != 0;
    });
    ON_CALL(data_, GetDeviceModelMgr()).WillByDefault(Return(&manager_));
    SetPaper("A4", 210000, 297000);
    SetPaper("TEN", 203200, 254000);  // 768 x 960 page pixels
    SetPaper("WIDE", 297000, 210000);
    SetPaper("EMPTY", 0, 297000);
    model_.narrow["wmPreviewPaperSize"] = "A4";
    model_.narrow["wmPreviewOrientation"] = "Portrait";
    model_.narrow["wmPreviewInColor"] = "On";
    model_.narrow["Units"] = "Millimeter";
    model_.narrow["SpecifyMargins"] = "Off";
    // The popup stands at (30, 40), so screen and dialog coordinates differ, and a mix-up between
    // them shifts the drag results.
    dialog_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 30, 40, 420, 320, nullptr, nullptr, nullptr,
                              nullptr);
    // The control writes offsets into these boxes during a drag, so they have to be children of
    // the dialog under these ids. The drag test reads the horizontal offset back from 41038.
    for (int id : {41038, 41040})
      CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 260, id == 41038 ? 10 : 40, 80, 20, dialog_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 20, 20, 200, 250, dialog_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPreviewId)), nullptr, nullptr);
    // The flag outlives a single test. If it stayed set, the next test's first press would be
    // swallowed, so it is cleared here and again in TearDown.
    FileDialogClosedFlag() = false;
  }
  void TearDown() override {
    FileDialogClosedFlag() = false;
    if (dialog_) DestroyWindow(dialog_);
    WatermarkEditTest::TearDown();
  }
  // Width and length are in micrometres and are stored as two separate strings, as the option
  // attribute list holds them.
  void SetPaper(const std::string& keyword, int width, int length) {
    model_.optionAttrs["PaperSize/" + keyword + "/PaperDimension"] = {std::to_string(width), std::to_string(length)};
  }
  // Runs OnInit as the dialog would, but does not lay out the page. The preview origin and size
  // are meaningful only after SetupPaper or OnPaint.
  std::unique_ptr<CBitmapCtrl_WatermarkPreview> Make(const char* name = "BMP_D026_wmPreviewBitmap") {
    auto control = std::make_unique<CBitmapCtrl_WatermarkPreview>(&host_, &data_, dialog_, name);
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
    control->OnInit(init);
    return control;
  }
  // The preview page's point (x, y) on the screen.
  POINT OnScreen(CBitmapCtrl_WatermarkPreview& c, int x, int y) {
    // The preview origin is relative to the static control, so the control's own screen rectangle
    // is added to reach the coordinates SetCursorPos takes.
    RECT frame{};
    GetWindowRect(GetDlgItem(dialog_, kPreviewId), &frame);
    return POINT{frame.left + c.GetPreviewOrigin().x + x, frame.top + c.GetPreviewOrigin().y + y};
  }
  // The message's lParam is 0, so the position reaches the control through the cursor, which has
  // to be moved first. The left button reads as held for a press or a move and is released again
  // before returning, so no held key leaks into the next step.
  LRESULT Mouse(CBitmapCtrl_WatermarkPreview& c, UINT message, POINT screen) {
    SetCursorPos(screen.x, screen.y);
    Stand::Ui::SetKeyState(VK_LBUTTON, message != WM_LBUTTONUP);
    CMsgInfo m(message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, 0, dialog_);
    LRESULT r = c.WindowProc(m);
    Stand::Ui::SetKeyState(VK_LBUTTON, false);
    return r;
  }
  // The buffer holds 15 characters and the terminator; longer text would be cut.
  std::u16string Shown(int id) {
    WCHAR text[16] = {};
    GetDlgItemTextW(dialog_, id, text, 16);
    return text;
  }
  // Saves the back buffer and reads the file back, so the region checks look at the very picture
  // left in the build folder. It returns a value, which rules out the fatal ASSERT macros; a
  // failure is recorded and the test runs on.
  Stand::Gdi::Picture Paint(CBitmapCtrl_WatermarkPreview& c, const std::string& png) {
    EXPECT_TRUE(c.OnPaint());
    const std::string path = std::string(QV_WMEDIT_PICTURES) + "/" + png;
    EXPECT_TRUE(Stand::Gdi::SavePng(c.GetBackBuffer(), path));
    Stand::Gdi::Picture p;
    EXPECT_TRUE(Stand::Gdi::LoadPng(path, &p));
    return p;
  }

  FakeManager manager_{model_};
  Qvpf::Testing::TestHost host_;
  HWND dialog_ = nullptr;
};

TEST_F(WatermarkPreviewTest, TheMiniatureKeepsThePapersShapeInTheControl) {
  struct Case {
    const char* paper;
    const char* orientation;
    POINT origin;
    SIZE size;
    RECT page;
  };
  // The control is 200 x 250. Portrait A4 is 240 high, leaving 5 above and below, and 240 * 794 /
  // 1123 = 169.7 wide, cut to 169; the left origin is (200 - 169) / 2 = 15. Landscape is 190 wide
  // and 134 high, so its top is (250 - 134) / 2 = 58.
  const Case cases[] = {
      {"A4", "Portrait", {15, 5}, {169, 240}, {0, 0, 794, 1123}},
      {"A4", "Landscape", {5, 58}, {190, 134}, {0, 0, 1123, 794}},
      // Stored wider than long: shown upright.
      {"WIDE", "Portrait", {15, 5}, {169, 240}, {0, 0, 794, 1123}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.paper) + " " + c.orientation);
    model_.narrow["wmPreviewPaperSize"] = c.paper;
    model_.narrow["wmPreviewOrientation"] = c.orientation;
    auto control = Make();
    ASSERT_TRUE(control->SetupPaper());
    EXPECT_EQ(control->GetPreviewOrigin().x, c.origin.x);
    EXPECT_EQ(control->GetPreviewOrigin().y, c.origin.y);
    EXPECT_EQ(control->GetPreviewSize().cx, c.size.cx);
    EXPECT_EQ(control->GetPreviewSize().cy, c.size.cy);
    EXPECT_EQ(control->GetPageRect().right, c.page.right);
    EXPECT_EQ(control->GetPageRect().bottom, c.page.bottom);
  }
  // The printable origins follow a paper stored wider than long.
  model_.optionAttrs["PaperSize/WIDE/*PrintableOrigin:"] = {"(120", "240)"};
  model_.narrow["wmPreviewPaperSize"] = "WIDE";
  model_.narrow["wmPreviewOrientation"] = "Portrait";
  auto wide = Make();
  ASSERT_TRUE(wide->SetupPaper());
  // 240/1200 inch across, 120/1200 inch down once turned upright.
  EXPECT_EQ(wide->GetPrintableAreaPixels()[0], 19);
  // At 96 dpi, 240/1200 inch is 19.2 pixels and 120/1200 inch is 9.6, rounded to 19 and 10.
  // Unswapped origins would give 10 and 19.
  EXPECT_EQ(wide->GetPrintableAreaPixels()[1], 10);
}

TEST_F(WatermarkPreviewTest, APageTooLargeForABitmapIsDrawnAtATenth) {
  auto control = Make();
  ASSERT_TRUE(control->SetupPaper());
  EXPECT_FLOAT_EQ(control->GetPageScale(), 1.0f);
  // Another paper: the page is made again, and its bitmap fails.
  model_.narrow["wmPreviewPaperSize"] = "TEN";
  // Makes the next bitmap creation fail once, so the retry at the smaller scale succeeds.
  Stand::Gdi::FailCreateCompatibleBitmap(1);
  ASSERT_TRUE(control->SetupPaper());
  EXPECT_FLOAT_EQ(control->GetPageScale(), 0.1f);
  // 768 and 960 page pixels at a tenth are 76.8 and 96. The printable limit shrinks with the page,
  // while the miniature keeps its 192 pixels, because its size follows the paper's shape and not
  // the page bitmap.
  EXPECT_EQ(control->GetPageRect().right, 77);
  EXPECT_EQ(control->GetPageRect().bottom, 96);
  EXPECT_EQ(control->GetPrintableAreaPixels()[2], 77);
  EXPECT_EQ(control->GetPreviewSize().cx, 192);
  EXPECT_TRUE(control->OnPaint());
}

TEST_F(WatermarkPreviewTest, APaperOfNoSizeShowsTheBackgroundAndStillEndsThePaint) {
  model_.narrow["wmPreviewPaperSize"] = "EMPTY";
  auto control = Make();
  EXPECT_FALSE(control->SetupPaper());
  HWND window = GetDlgItem(dialog_, kPreviewId);
  // Without a pending update region, the check after OnPaint would hold even if the paint had
  // validated nothing.
  InvalidateRect(window, nullptr, FALSE);
  EXPECT_FALSE(control->OnPaint());
  // Validated: the paint is not asked for again.
  EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
  model_.narrow["wmPreviewPaperSize"] = "NOWHERE";
  // This keyword has no dimensions in the model at all, unlike EMPTY, whose width is zero.
  EXPECT_FALSE(control->SetupPaper());
}

TEST_F(WatermarkPreviewTest, DraggingStoresWholeMillimetresAndShowsThemInTheUnit) {
  model_.narrow["wmPreviewPaperSize"] = "TEN";
  model_.narrow["wmPosition"] = "Center";
  auto control = Make();
  ASSERT_TRUE(control->SetupPaper());
  // The printable width is four times the miniature's.
  ASSERT_EQ(control->GetPreviewSize().cx, 192);
  ASSERT_EQ(control->GetPrintableAreaPixels()[2], 768);
  struct Case {
    int dx;
    const char* units;
    LONG stored;
    const char16_t* shown;
  };
  // Offsets are stored in tenths of a millimetre, rounded to whole millimetres. 50 preview pixels
  // are 200 page pixels, 52.9 mm, stored as 530; in inches the box shows 53 / 25.4 = 2.09 as 2.1.
  // 11 pixels give 11.6 mm, so 120, and 0.47 inch shown as 0.5. The unit changes the text, not the
  // stored value.
  const Case cases[] = {
      {50, "Millimeter", 530, u"53"}, {50, "Inches", 530, u"2.1"}, {11, "Millimeter", 120, u"12"},
      {11, "Inches", 120, u"0.5"},    {-50, "Millimeter", -530, u"-53"}, {12, "Millimeter", 130, u"13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + " " + c.units);
    model_.narrow["Units"] = c.units;
    // (96, 120) is the middle of the 192 x 240 miniature, which for a centred watermark means
    // offset zero; the move's dx alone then gives the result.
    EXPECT_EQ(Mouse(*control, WM_LBUTTONDOWN, OnScreen(*control, 96, 120)), 0);
    EXPECT_TRUE(control->IsDragging());
    Mouse(*control, WM_MOUSEMOVE, OnScreen(*control, 96 + c.dx, 120));
    EXPECT_EQ(model_.ints["wmHorizontal"], c.stored);
    EXPECT_EQ(model_.ints["wmVertical"], 0);
    EXPECT_EQ(Shown(41038), c.shown);
    // The release is sent directly and not through Mouse, because the test reads updatePosted from
    // the message afterwards.
    CMsgInfo up(WM_LBUTTONUP, 0, 0, dialog_);
    control->WindowProc(up);
    EXPECT_FALSE(control->IsDragging());
    EXPECT_TRUE(up.updatePosted);
  }
}

TEST_F(WatermarkPreviewTest, PressesItMustNotTakeLeaveTheOffsets) {
  model_.narrow["wmPreviewPaperSize"] = "TEN";
  auto control = Make();
  ASSERT_TRUE(control->SetupPaper());
  // Sets a known offset, then presses, moves and releases within the page. A drag that did start
  // would overwrite the 70.
  auto offsetsStay = [&](const char* what) {
    SCOPED_TRACE(what);
    model_.ints["wmHorizontal"] = 70;
    Mouse(*control, WM_LBUTTONDOWN, OnScreen(*control, 150, 120));
    Mouse(*control, WM_MOUSEMOVE, OnScreen(*control, 160, 130));
    EXPECT_EQ(model_.ints["wmHorizontal"], 70);
    CMsgInfo up(WM_LBUTTONUP, 0, 0, dialog_);
    control->WindowProc(up);
  };
  // Outside the page: no drag, and the moves after it do nothing either.
  model_.ints["wmHorizontal"] = 70;
  Mouse(*control, WM_LBUTTONDOWN, OnScreen(*control, -3, 120));
  EXPECT_FALSE(control->IsDragging());
  // Mouse reports the button as held here, so coming onto the page with it down must not be taken
  // for the start of a drag.
  Mouse(*control, WM_MOUSEMOVE, OnScreen(*control, 100, 120));
  EXPECT_EQ(model_.ints["wmHorizontal"], 70);
  // Repeated over the page: the mouse is ignored.
  model_.narrow["wmRepeatOnWholePage"] = "On";
  offsetsStay("repeated");
  model_.narrow["wmRepeatOnWholePage"] = "Off";
  // Just after the bitmap chooser closed: the press is dropped, the flag
  // consumed, the next press drags.
  FileDialogClosedFlag() = true;
  model_.ints["wmHorizontal"] = 70;
  Mouse(*control, WM_LBUTTONDOWN, OnScreen(*control, 150, 120));
  EXPECT_FALSE(FileDialogClosedFlag());
  EXPECT_EQ(model_.ints["wmHorizontal"], 70);
  Mouse(*control, WM_LBUTTONDOWN, OnScreen(*control, 150, 120));
  // The press alone stores an offset, before any move.
  EXPECT_NE(model_.ints["wmHorizontal"], 70);
  // Without a watermark the mouse takes the default path.
  model_.wide["wmName"] = u"";
  model_.ints["wmHorizontal"] = 70;
  Mouse(*control, WM_LBUTTONDOWN, OnScreen(*control, 150, 120));
  EXPECT_EQ(model_.ints["wmHorizontal"], 70);
  // The tab's preview never takes the mouse.
  model_.wide["wmName"] = u"Draft";
  control.reset();
  auto tab = Make("BMP_T014_wmPreviewBitmap");
  ASSERT_TRUE(tab->SetupPaper());
  Mouse(*tab, WM_LBUTTONDOWN, OnScreen(*tab, 150, 120));
  EXPECT_FALSE(tab->IsDragging());
  EXPECT_EQ(model_.ints["wmHorizontal"], 70);
}

TEST_F(WatermarkPreviewTest, AfterADragTheContentCentreLiesUnderTheCursor) {
  model_.narrow["wmPreviewPaperSize"] = "TEN";
  model_.narrow["wmBorder"] = "Circle";
  // The model keeps the offsets from one position to the next, so later passes start from a
  // shifted watermark. The result must depend on the cursor and not on where the watermark stood.
  for (const char* position : {"LeftTop", "RightBottom", "Top", "Left"}) {
    SCOPED_TRACE(position);
    model_.narrow["wmPosition"] = position;
    auto control = Make();
    ASSERT_TRUE(control->OnPaint());
    const POINT cursor{70, 80};
    Mouse(*control, WM_LBUTTONDOWN, OnScreen(*control, cursor.x, cursor.y));
    CMsgInfo up(WM_LBUTTONUP, 0, 0, dialog_);
    control->WindowProc(up);
    ASSERT_NE(model_.ints["wmHorizontal"], 0);
    // The painter placing the watermark with the offsets the drag stored.
    ASSERT_TRUE(control->OnPaint());
    RECT placed;
    ASSERT_TRUE(control->GetLastBoundingRect(placed));
    // Converts page pixels to the miniature's: 192 / 768 is a quarter. A millimetre is 3.78 page
    // pixels, or 0.94 here, so rounding to whole millimetres moves the centre by less than half a
    // pixel.
    const double scale = 192.0 / 768;
    const double cx = (placed.left + placed.right) / 2.0 * scale, cy = (placed.top + placed.bottom) / 2.0 * scale;
    // Within whole millimetres' rounding: a millimetre is under a pixel here.
    EXPECT_NEAR(cx, cursor.x, 1.5);
    EXPECT_NEAR(cy, cursor.y, 1.5);
  }
}

// The box and the pin are one page pixel wide and shrink into pale magenta.
bool IsMagenta(uint32_t p) { return (p >> 16) >= 240 && (p & 0xFF) >= 240 && ((p >> 8) & 0xFF) <= 235; }
// Expects the top byte already masked off, as IsMagenta does; a set alpha byte would make both
// tests give wrong answers.
bool IsWhite(uint32_t p) { return p == 0xFFFFFF; }

TEST_F(WatermarkPreviewTest, TheDialogsPictureShowsShadowPageWatermarkBoxAndPin) {
  model_.narrow["wmPosition"] = "LeftTop";
  model_.ints["wmHorizontal"] = 300;
  model_.ints["wmVertical"] = -300;
  model_.ints["wmColor"] = RGB(255, 0, 0);
  auto control = Make();
  const Stand::Gdi::Picture p = Paint(*control, "wm_preview_dialog.png");
  const POINT o = control->GetPreviewOrigin();
  const SIZE s = control->GetPreviewSize();
  // The 5-pixel shadow right of and below the page, in the button shadow.
  EXPECT_EQ(p.At(o.x + s.cx + 2, o.y + 20) & 0xFFFFFF, 0xA0A0A0u);
  EXPECT_EQ(p.At(o.x + 20, o.y + s.cy + 2) & 0xFFFFFF, 0xA0A0A0u);
  EXPECT_EQ(p.At(o.x + s.cx + 6, o.y + 20) & 0xFFFFFF, p.At(1, 1) & 0xFFFFFF);
  RECT box;
  ASSERT_TRUE(control->GetLastBoundingRect(box));
  // The two scales differ slightly because the miniature's size is cut to whole pixels: 169 / 794
  // is 0.2128 and 240 / 1123 is 0.2137.
  const double sx = static_cast<double>(s.cx) / control->GetPageRect().right;
  const double sy = static_cast<double>(s.cy) / control->GetPageRect().bottom;
  // Two pixels are added on each side, since shrinking spreads the edge of the box and text into
  // neighbouring pixels.
  const RECT mini{o.x + static_cast<LONG>(box.left * sx) - 2, o.y + static_cast<LONG>(box.top * sy) - 2,
                  o.x + static_cast<LONG>(box.right * sx) + 2, o.y + static_cast<LONG>(box.bottom * sy) + 2};
  int red = 0, magentaOnBox = 0, strayInk = 0, whiteCorner = 0;
  for (int y = o.y; y < o.y + s.cy; ++y)
    for (int x = o.x; x < o.x + s.cx; ++x) {
      const uint32_t c = p.At(x, y) & 0xFFFFFF;
      const bool inside = x >= mini.left && x < mini.right && y >= mini.top && y < mini.bottom;
      const int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      // Accepts red that shrinking has blended with white, but not the faintest edges, and leaves
      // out the box's magenta, which is also strong in red.
      if (r > 200 && g < 180 && b < 180 && r - g > 60 && !IsMagenta(c)) {
        ++red;
        if (!inside) ++strayInk;
      }
      if (IsMagenta(c) && inside) ++magentaOnBox;
      if (x > o.x + s.cx - 30 && y > o.y + s.cy - 30 && IsWhite(c)) ++whiteCorner;
    }
  EXPECT_GT(red, 50);
  EXPECT_EQ(strayInk, 0);
  EXPECT_GT(magentaOnBox, 20);
  // The strict comparisons cover the last 29 columns and rows, so every pixel of that square must
  // be white.
  EXPECT_EQ(whiteCorner, 29 * 29);
  // The pin at the top-left corner of the printable area: a filled magenta
  // circle of 15 page pixels, about 3 preview pixels.
  int pin = 0;
  // Asks for green below half, which the pale box line does not reach when shrunk, so the solid
  // pin is what counts. The paper has no printable origin set, so the pin sits in the page's own
  // corner.
  for (int y = o.y; y < o.y + 5; ++y)
    for (int x = o.x; x < o.x + 5; ++x)
      if ((p.At(x, y) & 0xFF) > 0x80 && ((p.At(x, y) >> 8) & 0xFF) < 0x80) ++pin;
  EXPECT_GT(pin, 3);

  // At the centre there is no pin, only the box.
  model_.narrow["wmPosition"] = "Center";
  auto centred = Make();
  const Stand::Gdi::Picture q = Paint(*centred, "wm_preview_dialog_centre.png");
  int cornerMagenta = 0;
  // The first control's origin still applies, as paper, orientation and window are unchanged.
  for (int y = o.y; y < o.y + 8; ++y)
    for (int x = o.x; x < o.x + 8; ++x)
      if (IsMagenta(q.At(x, y) & 0xFFFFFF)) ++cornerMagenta;
  EXPECT_EQ(cornerMagenta, 0);
}

TEST_F(WatermarkPreviewTest, TheTabsPictureHasTheDarkFrameAndNeitherBoxNorPin) {
  model_.narrow["wmPosition"] = "LeftTop";
  model_.ints["wmHorizontal"] = 300;
  model_.ints["wmColor"] = RGB(255, 0, 0);
  auto control = Make("BMP_T014_wmPreviewBitmap");
  const Stand::Gdi::Picture p = Paint(*control, "wm_preview_tab.png");
  const POINT o = control->GetPreviewOrigin();
  const SIZE s = control->GetPreviewSize();
  EXPECT_EQ(p.At(o.x, o.y) & 0xFFFFFF, 0x696969u);
  // The frame's right and bottom lines lie one pixel past the page, at the width and height
  // themselves, so they cover no page content.
  EXPECT_EQ(p.At(o.x + s.cx, o.y + 40) & 0xFFFFFF, 0x696969u);
  EXPECT_EQ(p.At(o.x + 40, o.y + s.cy) & 0xFFFFFF, 0x696969u);
  // A 3-pixel shadow: dark at 2 past the page, background at 4.
  EXPECT_EQ(p.At(o.x + s.cx + 2, o.y + 20) & 0xFFFFFF, 0x696969u);
  EXPECT_EQ(p.At(o.x + s.cx + 4, o.y + 20) & 0xFFFFFF, p.At(1, 1) & 0xFFFFFF);
  int magenta = 0, red = 0;
  // Searches the whole picture, not just the page, since neither box nor pin may appear anywhere.
  // The red count shows that the watermark was drawn, so a blank page cannot pass.
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.At(x, y) & 0xFFFFFF;
      if (IsMagenta(c)) ++magenta;
      if ((c >> 16) > 200 && ((c >> 8) & 0xFF) < 180) ++red;
    }
  EXPECT_EQ(magenta, 0);
  EXPECT_GT(red, 50);
}

TEST_F(WatermarkPreviewTest, TheUsersMarginsAreBlankBands) {
  model_.narrow["SpecifyMargins"] = "On";
  model_.narrow["SpecifyMarginsPaperSize"] = "Off";
  model_.options["MarginsEntryList"] = {"None"};
  // 50 of A4's 210 mm is a little under a quarter of the miniature's width, which is why the band
  // is required to be wider than 30 pixels before it is examined.
  model_.ints["Margins_Left"] = 500;  // 50 mm
  model_.ints["Margins_Top"] = 0;
  model_.ints["Margins_Right"] = 0;
  model_.ints["Margins_Bottom"] = 0;
  // Pushed 40 mm to the left, the text reaches into the margin.
  model_.narrow["wmPosition"] = "Left";
  model_.ints["wmHorizontal"] = -400;
  model_.ints["wmColor"] = RGB(255, 0, 0);
  auto control = Make("BMP_T014_wmPreviewBitmap");
  const Stand::Gdi::Picture p = Paint(*control, "wm_preview_margins.png");
  const POINT o = control->GetPreviewOrigin();
  const SIZE s = control->GetPreviewSize();
  ASSERT_GT(control->GetUserMarginPreview()[0], 30);
  int inBand = 0, beside = 0;
  // Starts one pixel in, because the tab's dark frame runs along the page's first column and row
  // and would count as ink in the band.
  for (int y = o.y + 1; y < o.y + s.cy; ++y)
    for (int x = o.x + 1; x < o.x + s.cx; ++x) {
      const uint32_t c = p.At(x, y) & 0xFFFFFF;
      if (IsWhite(c)) continue;
      if (x < o.x + control->GetUserMarginPreview()[0]) ++inBand;
      else ++beside;
    }
  EXPECT_EQ(inBand, 0);
  // Ink beside the band shows that the margin cut the text off and did not remove it altogether.
  EXPECT_GT(beside, 50);
}

}  // namespace
}  // namespace Qvpf
