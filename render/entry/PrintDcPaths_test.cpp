// What the overlays draw on the sample printer's context: paths, the
// state they save and set, selectable pens and brushes, and what reaches
// the render plug-in's hooks (the GDI stand-in's hook recorder), then the
// page as the PCL XL interpreter renders it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrinterContextTestSupport.h"
#include "interpreter.h"
#include "stand/gdi.h"
#include "xl_reader.h"
#include "stand/spooler.h"
#include "win/gdi.h"
#include "win/winddi.h"

namespace {

using Stand::Gdi::PrinterHookCall;

// Each test starts on an open page of a colour context with hook recording on. Finish closes the
// job and deletes the context; TearDown does so only for a test that stopped early.
class PrintDcPathTest : public Rk::Test::PrinterContextTest {
 protected:
  void SetUp() override {
    PrinterContextTest::SetUp();
    // Drops jobs recorded before this test.
    Stand::TakeSpoolJobs();
    // In colour: the site's default is greyscale.
    DEVMODEW colour{};
    colour.dmSize = sizeof colour;
    // Only the members named in dmFields count, so everything but colour keeps the printer's
    // default.
    colour.dmFields = DM_COLOR;
    colour.dmColor = DMCOLOR_COLOR;
    dc_ = CreateDCW(u"WINSPOOL", u"QV Sample", nullptr, &colour);
    ASSERT_NE(dc_, nullptr);
    DOCINFOW doc{sizeof(DOCINFOW), u"Overlay", nullptr, nullptr, 0};
    id_ = StartDocW(dc_, &doc);
    ASSERT_GT(id_, 0);
    ASSERT_GT(StartPage(dc_), 0);
    // Switched on after StartPage, so hook calls made while the context and the page are set up do
    // not enter the tests' counts.
    Stand::Gdi::RecordPrinterHooks(true);
  }
  void TearDown() override {
    Stand::Gdi::RecordPrinterHooks(false);
    if (dc_) DeleteDC(dc_);
    PrinterContextTest::TearDown();
  }
  // Ends the document; its bytes.
  std::vector<uint8_t> Finish() {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that yields one.
    EXPECT_GT(EndPage(dc_), 0);
    EXPECT_GT(EndDoc(dc_), 0);
    EXPECT_TRUE(DeleteDC(dc_));
    // Keeps TearDown from deleting the context a second time.
    dc_ = nullptr;
    std::string job;
    // Picks this document by its id and joins its writes in the order they were recorded.
    for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
      if (r.jobId == DWORD(id_))
        for (const std::string& w : r.writes) job += w;
    return std::vector<uint8_t>(job.begin(), job.end());
  }
  HDC dc_ = nullptr;
  int id_ = 0;
};

// Flattens the path's records into one list, in drawing order.
std::vector<POINT> AllPoints(const PrinterHookCall& c) {
  std::vector<POINT> all;
  for (const auto& r : c.records) all.insert(all.end(), r.points.begin(), r.points.end());
  return all;
}

// A colour as the device's palette holds it (RGB or BGR).
bool Same(ULONG device, COLORREF c) {
  // Swaps the lowest and the third byte: RGB(255, 0, 0) is 0x0000FF and also matches 0xFF0000. The
  // green byte sits in the middle either way.
  return device == c || device == (((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
}
bool IsRed(ULONG device) { return Same(device, RGB(255, 0, 0)); }

TEST_F(PrintDcPathTest, TheBracketRecordsAndDrawsNothing) {
  EXPECT_EQ(GetDeviceCaps(dc_, LOGPIXELSX), 600);
  ASSERT_TRUE(BeginPath(dc_));
  EXPECT_TRUE(Rectangle(dc_, 10, 10, 50, 30));
  EXPECT_TRUE(Ellipse(dc_, 100, 100, 300, 200));
  const POINT quad[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(Polygon(dc_, quad, 4));
  ASSERT_TRUE(EndPath(dc_));
  // With a size of 0 GetPath only counts. The rectangle and the polygon give 4 points each; the
  // ellipse gives 13, a start point and four Bézier arcs of three points.
  EXPECT_EQ(GetPath(dc_, nullptr, nullptr, 0), 4 + 13 + 4);
  std::vector<POINT> pts(21);
  std::vector<BYTE> types(21);
  ASSERT_EQ(GetPath(dc_, pts.data(), types.data(), 21), 21);
  // 6 is a move, 2 a line, and 3 a line that also closes the figure.
  EXPECT_EQ(std::vector<BYTE>(types.begin(), types.begin() + 4), (std::vector<BYTE>{6, 2, 2, 3}));
  EXPECT_EQ(types[4], PT_MOVETO);
  // The ellipse takes indexes 4 to 16 and the polygon 17 to 20, so these are their last points,
  // each closing its figure.
  EXPECT_EQ(types[16], PT_BEZIERTO | PT_CLOSEFIGURE);
  EXPECT_EQ(types[20], PT_LINETO | PT_CLOSEFIGURE);
  EXPECT_TRUE(Stand::Gdi::TakePrinterHooks().empty()) << "nothing reached the driver";
  // Stroked and filled paths reach the path hooks.
  HGDIOBJ oldBrush = SelectObject(dc_, GetStockObject(BLACK_BRUSH));
  // FillPath uses up the path, so the stroke below needs a bracket of its own.
  ASSERT_TRUE(FillPath(dc_));
  ASSERT_TRUE(BeginPath(dc_));
  MoveToEx(dc_, 0, 0, nullptr);
  LineTo(dc_, 100, 0);
  ASSERT_TRUE(EndPath(dc_));
  ASSERT_TRUE(StrokePath(dc_));
  const std::vector<PrinterHookCall> calls = Stand::Gdi::TakePrinterHooks();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].hook, "DrvFillPath");
  EXPECT_EQ(calls[0].brushColor, 0u);
  EXPECT_TRUE(calls[0].pathFlags & PO_BEZIERS) << "the ellipse's arcs";
  ASSERT_EQ(calls[0].records.size(), 3u) << "rectangle, the ellipse (its start and arcs), polygon";
  EXPECT_EQ(calls[0].records[0].flags, ULONG(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE));
  // Hook coordinates are 28.4 fixed point, 16 units to a pixel: 50 arrives as 800.
  EXPECT_EQ(calls[0].records[0].points[2].x, 50 * 16);
  EXPECT_EQ(calls[0].records[1].flags, ULONG(PD_BEGINSUBPATH | PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE));
  EXPECT_EQ(calls[0].records[1].points.size(), 13u);
  EXPECT_EQ(calls[1].hook, "DrvStrokePath");
  SelectObject(dc_, oldBrush);
  Finish();
}

// Draws four shapes and checks one hook call for each. With the hollow brush both the thick and
// the thin pen give a stroke alone, differing in line flags and width; a solid brush turns the
// call into stroke and fill.
TEST_F(PrintDcPathTest, APolygonWithAHollowBrushIsStrokedOnlyWithAGeometricPen) {
  HPEN thick = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
  HPEN thin = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  HGDIOBJ oldPen = SelectObject(dc_, thick);
  HGDIOBJ oldBrush = SelectObject(dc_, GetStockObject(HOLLOW_BRUSH));
  const POINT square[4] = {{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}};
  // SetROP2 returns the previous mode, so this also shows that a new context starts with
  // R2_COPYPEN.
  EXPECT_EQ(SetROP2(dc_, R2_COPYPEN), R2_COPYPEN);
  ASSERT_TRUE(Polygon(dc_, square, 4));
  SelectObject(dc_, thin);
  ASSERT_TRUE(Polygon(dc_, square, 4));
  SelectObject(dc_, green);
  ASSERT_TRUE(Polygon(dc_, square, 4));
  EXPECT_EQ(SetROP2(dc_, R2_XORPEN), R2_COPYPEN);
  ASSERT_TRUE(Ellipse(dc_, 100, 100, 301, 201));
  const std::vector<PrinterHookCall> calls = Stand::Gdi::TakePrinterHooks();
  ASSERT_EQ(calls.size(), 4u);
  // Thick pen, hollow brush: the stroke hook alone, the four points in 28.4.
  EXPECT_EQ(calls[0].hook, "DrvStrokePath");
  EXPECT_EQ(calls[0].lineFlags, ULONG(LA_GEOMETRIC));
  EXPECT_EQ(calls[0].lineWidth, 3.0f);
  EXPECT_TRUE(IsRed(calls[0].penColor));
  // The mix carries the drawing mode twice, once for the foreground and once for the background:
  // R2_COPYPEN is 13, hence 0x0D0D.
  EXPECT_EQ(calls[0].mix, 0x0D0Du);
  const std::vector<POINT> pts = AllPoints(calls[0]);
  ASSERT_EQ(pts.size(), 4u);
  // Polygon corners are passed on exactly, with no edge left out: 1000 becomes 16000.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pts[i].x, square[i].x * 16);
    EXPECT_EQ(pts[i].y, square[i].y * 16);
  }
  EXPECT_EQ(calls[0].records[0].flags, ULONG(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE));
  // A one-pixel pen stays cosmetic.
  EXPECT_EQ(calls[1].hook, "DrvStrokePath");
  EXPECT_EQ(calls[1].lineFlags, 0u);
  EXPECT_EQ(calls[1].lineWidth, 1.0f);
  // A solid brush: stroked and filled in the brush's colour.
  EXPECT_EQ(calls[2].hook, "DrvStrokeAndFillPath");
  // Green reads the same in RGB and BGR order, so a plain comparison will do.
  EXPECT_EQ(calls[2].brushColor, 0x00FF00u);
  EXPECT_EQ(calls[2].fillMode, 1u) << "alternate";
  // The ellipse: Bézier records in a path the driver can take as one.
  EXPECT_EQ(calls[3].hook, "DrvStrokeAndFillPath");
  EXPECT_EQ(calls[3].pathFlags & PO_ELLIPSE, ULONG(PO_ELLIPSE));
  ASSERT_EQ(calls[3].records.size(), 1u);
  EXPECT_TRUE(calls[3].records[0].flags & PD_BEZIERS);
  EXPECT_EQ(calls[3].records[0].points.size(), 13u);
  EXPECT_EQ(calls[3].mix, 0x0707u) << "R2_XORPEN";
  SelectObject(dc_, oldBrush);
  SelectObject(dc_, oldPen);
  // The render plug-in takes the ellipse as one: PCL XL's own operator.
  const std::vector<uint8_t> job = Finish();
  // A string made from the byte range keeps zero bytes, so the binary job can be searched as text.
  const std::string text(job.begin(), job.end());
  const size_t header = text.find(") HP-PCL XL;2;1;");
  ASSERT_NE(header, std::string::npos);
  // The search starts at the stream header, because the same escape sequence may also stand
  // earlier in the job. The reader gets just the bytes from the header up to it.
  const size_t end = text.find("\x1B%-12345X", header);
  ASSERT_NE(end, std::string::npos);
  const Qvpf::Testing::XlStream stream =
      Qvpf::Testing::ReadXlStream(std::vector<uint8_t>(job.begin() + long(header), job.begin() + long(end)));
  ASSERT_TRUE(stream.ok) << stream.error;
  int ellipses = 0;
  // The three polygons must not show up here: only the one ellipse may use the operator.
  for (const auto& op : stream.operators) ellipses += std::string(Qvpf::Testing::XlOperatorName(op.code)) == "Ellipse";
  EXPECT_EQ(ellipses, 1);
  // The old pen and brush were selected back above; an object still selected could not be deleted.
  EXPECT_TRUE(DeleteObject(thick));
  EXPECT_TRUE(DeleteObject(thin));
  EXPECT_TRUE(DeleteObject(green));
}

// Saves twice, changes the whole drawing state and restores, then draws the same rectangle under
// the changed and the restored state. Two more rectangles show the clip set and removed, which
// makes four hook calls.
TEST_F(PrintDcPathTest, SaveAndRestoreBringBackTheOverlaysState) {
  HPEN pen = CreatePen(PS_SOLID, 5, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
  HFONT font = CreateFontW(-80, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  HGDIOBJ pen0 = GetCurrentObject(dc_, OBJ_PEN), brush0 = GetCurrentObject(dc_, OBJ_BRUSH),
          font0 = GetCurrentObject(dc_, OBJ_FONT);
  EXPECT_EQ(SaveDC(dc_), 1);
  // Two levels, so that restoring by -1 and by an absolute number can both be tried; everything
  // changed below belongs on top of level 2.
  EXPECT_EQ(SaveDC(dc_), 2);
  SelectObject(dc_, pen);
  SelectObject(dc_, brush);
  SelectObject(dc_, font);
  SetTextColor(dc_, RGB(9, 9, 9));
  SetBkMode(dc_, TRANSPARENT);
  SetTextAlign(dc_, TA_BASELINE);
  EXPECT_EQ(SetMapMode(dc_, MM_TEXT), MM_TEXT) << "the previous mode";
  POINT old{-1, -1};
  ASSERT_TRUE(SetViewportOrgEx(dc_, 100, 50, &old));
  EXPECT_EQ(old.x, 0);
  EXPECT_EQ(old.y, 0);
  POINT window{-1, -1};
  ASSERT_TRUE(GetWindowOrgEx(dc_, &window));
  EXPECT_EQ(window.x, 0);
  EXPECT_EQ(window.y, 0);
  SetROP2(dc_, R2_NOT);
  HRGN clip = CreateRectRgn(0, 0, 500, 500);
  // SelectClipRgn copies the region, so the handle stays the test's own: it is selected again
  // further down and deleted at the end.
  SelectClipRgn(dc_, clip);
  // What reaches the hooks moves by the viewport origin, clipped.
  ASSERT_TRUE(Rectangle(dc_, 10, 20, 31, 41));
  EXPECT_TRUE(DeleteObject(pen) == FALSE) << "selected: it stays";
  // -1 takes back the latest save, level 2, and leaves level 1 in place.
  ASSERT_TRUE(RestoreDC(dc_, -1));
  EXPECT_EQ(GetCurrentObject(dc_, OBJ_PEN), pen0);
  EXPECT_EQ(GetCurrentObject(dc_, OBJ_BRUSH), brush0);
  EXPECT_EQ(GetCurrentObject(dc_, OBJ_FONT), font0);
  EXPECT_EQ(GetTextColor(dc_), RGB(0, 0, 0));
  EXPECT_EQ(GetBkMode(dc_), OPAQUE);
  EXPECT_EQ(GetTextAlign(dc_), UINT(TA_TOP | TA_LEFT | TA_NOUPDATECP));
  EXPECT_EQ(GetMapMode(dc_), MM_TEXT);
  POINT vp{-1, -1};
  GetViewportOrgEx(dc_, &vp);
  EXPECT_EQ(vp.x, 0);
  EXPECT_EQ(GetROP2(dc_), R2_COPYPEN);
  ASSERT_TRUE(Rectangle(dc_, 10, 20, 31, 41));
  EXPECT_FALSE(RestoreDC(dc_, 5)) << "never saved";
  // Restoring level 1 removes it as well, so the next call finds nothing to restore.
  EXPECT_TRUE(RestoreDC(dc_, 1));
  EXPECT_FALSE(RestoreDC(dc_, -1)) << "nothing saved any more";
  // The clip again, then taken away.
  SelectClipRgn(dc_, clip);
  ASSERT_TRUE(Rectangle(dc_, 0, 0, 10, 10));
  EXPECT_EQ(SelectClipRgn(dc_, nullptr), SIMPLEREGION);
  ASSERT_TRUE(Rectangle(dc_, 0, 0, 10, 10));
  const std::vector<PrinterHookCall> calls = Stand::Gdi::TakePrinterHooks();
  ASSERT_EQ(calls.size(), 4u);
  const std::vector<POINT> moved = AllPoints(calls[0]);
  // The viewport origin is added before the scaling: (10 + 100) * 16 = 1760 across and (20 + 50) *
  // 16 = 1120 down.
  EXPECT_EQ(moved[0].x, (10 + 100) * 16);
  EXPECT_EQ(moved[0].y, (20 + 50) * 16);
  // Rectangle was given 31 as its right side and draws to 30, so the point is (30 + 100) * 16 =
  // 2080.
  EXPECT_EQ(moved[2].x, (30 + 100) * 16) << "the right edge left out";
  EXPECT_EQ(calls[0].lineWidth, 5.0f);
  EXPECT_TRUE(Same(calls[0].brushColor, RGB(4, 5, 6)));
  EXPECT_EQ(calls[0].mix, 0x0606u) << "R2_NOT";
  EXPECT_EQ(calls[0].clipComplexity, DC_RECT);
  // Clip regions are in device units, so the viewport origin of 100 does not move the edge away
  // from 500.
  EXPECT_EQ(calls[0].clipBounds.right, 500);
  const std::vector<POINT> back = AllPoints(calls[1]);
  EXPECT_EQ(back[0].x, 10 * 16) << "the viewport origin restored";
  EXPECT_EQ(calls[1].mix, 0x0D0Du);
  EXPECT_EQ(calls[1].clipComplexity, DC_TRIVIAL);
  EXPECT_EQ(calls[2].clipComplexity, DC_RECT);
  EXPECT_EQ(calls[3].clipComplexity, DC_TRIVIAL) << "SelectClipRgn(NULL) removes the clip";
  Finish();
  // Deletion works now because RestoreDC put the earlier pen, brush and font back.
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(font));
  DeleteObject(clip);
}

// An open path bracket is part of the saved state: aborting it after SaveDC loses only the current
// copy, and RestoreDC brings back the open bracket with what it held at the save.
TEST_F(PrintDcPathTest, SaveAndRestoreKeepThePathBracket) {
  ASSERT_TRUE(BeginPath(dc_));
  Rectangle(dc_, 10, 10, 50, 30);
  const int open = SaveDC(dc_);
  ASSERT_EQ(open, 1);
  Ellipse(dc_, 0, 0, 80, 80);
  ASSERT_TRUE(AbortPath(dc_));
  ASSERT_TRUE(RestoreDC(dc_, open));
  LineTo(dc_, 30, 90);
  ASSERT_TRUE(EndPath(dc_));
  // Four points of the rectangle, plus two for the line: since the rectangle closed its figure,
  // LineTo starts a new one with a move to the current position.
  EXPECT_EQ(GetPath(dc_, nullptr, nullptr, 0), 6) << "the saved rectangle and the line, not the ellipse";
  ASSERT_TRUE(StrokePath(dc_));
  const std::vector<PrinterHookCall> calls = Stand::Gdi::TakePrinterHooks();
  ASSERT_EQ(calls.size(), 1u) << "nothing was drawn while the bracket was open";
  EXPECT_EQ(calls[0].hook, "DrvStrokePath");
  Finish();
}

TEST_F(PrintDcPathTest, DrawTextMeasuresAtThePrintersResolutionAndReachesTextOut) {
  // A 12 point font at 600 dpi is 12 * 600 / 72 = 100 pixels; the minus sign asks for character
  // height rather than cell height.
  HFONT font = CreateFontW(-MulDiv(12, 600, 72), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  HGDIOBJ old = SelectObject(dc_, font);
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT makes DrawTextW fill in the rectangle and return the height without drawing.
  const int h = DrawTextW(dc_, u"Page 1", -1, &r, DT_CALCRECT | DT_NOCLIP);
  // A memory context compatible with the printer measures the same.
  HDC mem = CreateCompatibleDC(dc_);
  HGDIOBJ memOld = SelectObject(mem, font);
  RECT m{0, 0, 0, 0};
  EXPECT_EQ(DrawTextW(mem, u"Page 1", -1, &m, DT_CALCRECT | DT_NOCLIP), h);
  EXPECT_EQ(r.right, m.right);
  EXPECT_GT(h, 90) << "12 points at 600 dpi";
  SelectObject(mem, memOld);
  DeleteDC(mem);
  EXPECT_TRUE(Stand::Gdi::TakePrinterHooks().empty()) << "measuring draws nothing";
  RECT box{100, 100, 2000, 400};
  EXPECT_EQ(DrawTextW(dc_, u"Page 1", -1, &box, DT_NOCLIP), h);
  const std::vector<PrinterHookCall> calls = Stand::Gdi::TakePrinterHooks();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].hook, "DrvTextOut");
  // Six glyphs for "Page 1", the space included.
  EXPECT_EQ(calls[0].glyphs, 6u);
  EXPECT_EQ(calls[0].textBox.left, 100);
  EXPECT_EQ(calls[0].textBox.top, 100);
  // Inside a bracket the same text is its outlines.
  SetBkMode(dc_, TRANSPARENT);
  // The transparent background mode set above matters here: in opaque mode the path would take in
  // the background box of the text too.
  ASSERT_TRUE(BeginPath(dc_));
  EXPECT_TRUE(TextOutW(dc_, 100, 100, u"Page 1", 6));
  ASSERT_TRUE(EndPath(dc_));
  // A mere box would have a handful of points; more than 50 shows that real glyph outlines were
  // recorded.
  EXPECT_GT(GetPath(dc_, nullptr, nullptr, 0), 50);
  ASSERT_TRUE(FillPath(dc_));
  const std::vector<PrinterHookCall> filled = Stand::Gdi::TakePrinterHooks();
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0].hook, "DrvFillPath");
  SelectObject(dc_, old);
  Finish();
  DeleteObject(font);
}

// The host-based overlay as the document-event handler draws it: between
// SaveDC and RestoreDC a red square's frame by Polygon with the hollow
// brush, and a page number by TextOutW; rendered by the PCL XL interpreter.
TEST_F(PrintDcPathTest, AnOverlayBetweenSaveAndRestorePrints) {
  const int saved = SaveDC(dc_);
  ASSERT_EQ(saved, 1);
  // Mapping, origin and clip are put back to plain device pixels, so the overlay lands in the same
  // place whatever state the page was in.
  SetMapMode(dc_, MM_TEXT);
  SetViewportOrgEx(dc_, 0, 0, nullptr);
  SelectClipRgn(dc_, nullptr);
  HPEN red = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc_, red);
  HGDIOBJ oldBrush = SelectObject(dc_, GetStockObject(HOLLOW_BRUSH));
  SetROP2(dc_, R2_COPYPEN);
  const POINT square[4] = {{1200, 1200}, {2400, 1200}, {2400, 2400}, {1200, 2400}};
  ASSERT_TRUE(Polygon(dc_, square, 4));
  HFONT font = CreateFontW(-100, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  HGDIOBJ oldFont = SelectObject(dc_, font);
  SetBkMode(dc_, TRANSPARENT);
  ASSERT_TRUE(TextOutW(dc_, 1200, 3000, u"Page 1", 6));
  SelectObject(dc_, oldFont);
  SelectObject(dc_, oldBrush);
  SelectObject(dc_, oldPen);
  ASSERT_TRUE(RestoreDC(dc_, saved));
  // Device pixels start at the printable area's corner.
  const int ox = GetDeviceCaps(dc_, PHYSICALOFFSETX) / 2, oy = GetDeviceCaps(dc_, PHYSICALOFFSETY) / 2;
  const std::vector<uint8_t> job = Finish();
  DeleteObject(red);
  DeleteObject(font);
  const Qvpf::Testing::RenderedPage page = Qvpf::Testing::RenderFirstPage(job, 300);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  // The picture has three bytes per pixel, row after row; the offsets turn printable-area
  // coordinates into page coordinates. The limits leave room for softened edges.
  auto red_at = [&](int x, int y) {
    const size_t i = (size_t(y + oy) * size_t(page.width) + size_t(x + ox)) * 3;
    return page.rgb[i] > 180 && page.rgb[i + 1] < 90 && page.rgb[i + 2] < 90;
  };
  // At 300 dpi the square runs from 600 to 1200 pixels.
  int edge = 0, inside = 0;
  // 28 positions along the edges, each tried at five offsets on the left or top edge, make 140
  // samples. The 3 pixel pen is only 1.5 pixels wide here, so no more than some of the five can
  // hit; the span of 2 either way absorbs rounding.
  for (int t = 620; t < 1180; t += 20) {
    for (int d = -2; d <= 2; ++d) {
      edge += red_at(600 + d, t) || red_at(t, 600 + d) ? 1 : 0;
    }
    // These points stay at least 20 pixels away from each edge, so a stroke cannot be mistaken for
    // a fill.
    for (int u = 640; u < 1160; u += 40) inside += red_at(t, u) ? 1 : 0;
  }
  EXPECT_GT(edge, 40) << "red on the square's edges";
  EXPECT_EQ(inside, 0) << "a hollow brush fills nothing";
  int text = 0;
  // The text was placed at 1200, 3000 with a height of 100, so at 300 dpi it starts at 600, 1500
  // and is about 50 rows high.
  for (int y = 1500; y < 1560; ++y)
    for (int x = 600; x < 900; ++x) text += page.Gray(x + ox, y + oy) < 128 ? 1 : 0;
  EXPECT_GT(text, 50) << "the page number below the square";
}

}  // namespace
