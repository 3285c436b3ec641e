// Text of the raster: fixed faces and metrics, extents, DrawTextW's flags
// and the background modes; pictures equal in both builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster_test_support.h"
#include "stand/gdi.h"
#include "stand/testing.h"
#include "win/gdi.h"
#include "win/text.h"

using RasterTest::Canvas;

namespace {

class TextTest : public Stand::MachineTest {};

// The sign of height picks its meaning: negative is the em in pixels, positive the whole cell. The
// caller owns the handle returned; here it mostly goes straight into a Selected, which deletes it.
HFONT Font(const char16_t* face, int height, int weight = 400, bool italic = false) {
  return CreateFontW(height, 0, 0, 0, weight, italic, 0, 0, 0, 0, 0, 0, 0, face);
}

// Keeps a font selected for a scope and owns it. The old object goes back first, because a font
// must not be deleted while a DC still has it selected. Declare it after the Canvas whose DC it
// uses, so that it is destroyed before the Canvas. Nested ones on the same DC unwind in reverse
// order, each restoring the font of the scope around it. Don't give it a stock object or copy it:
// each copy would delete the font again.
struct Selected {
  HDC dc;
  HFONT font;
  HGDIOBJ old;
  Selected(HDC d, HFONT f) : dc(d), font(f), old(SelectObject(d, f)) {}
  ~Selected() {
    SelectObject(dc, old);
    DeleteObject(font);
  }
};

TEXTMETRICW Metrics(HDC dc) {
  // Zeroed, so a failed call gives zeros and not stray values. The check is EXPECT and not ASSERT
  // because ASSERT returns without a value, which a function returning one cannot do.
  TEXTMETRICW tm{};
  EXPECT_TRUE(GetTextMetricsW(dc, &tm));
  return tm;
}

int Extent(HDC dc, const std::u16string& s) {
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, s.data(), int(s.size()), &size));
  return size.cx;
}

TEST_F(TextTest, TheDialogFacesAreDejaVuSansAtTheirPixelSize) {
  Canvas c(4, 4, 32);
  TEXTMETRICW dejavu;
  {
    Selected f(c.dc, Font(u"DejaVu Sans", -11));
    dejavu = Metrics(c.dc);
  }
  // 1901 * 11 / 2048 is 10.2, rounded to 10; 483 * 11 / 2048 is 2.6, rounded to 3. The cell is
  // therefore 13, and taking off the em of 11 leaves the internal leading of 2.
  EXPECT_EQ(dejavu.tmAscent, 10) << "1901 of 2048 units at 11 pixels";
  EXPECT_EQ(dejavu.tmDescent, 3) << "483 of 2048 units";
  EXPECT_EQ(dejavu.tmHeight, dejavu.tmAscent + dejavu.tmDescent);
  EXPECT_EQ(dejavu.tmInternalLeading, 2);
  for (const char16_t* face : {u"MS Shell Dlg", u"MS Sans Serif", u"Tahoma", u"Arial", u"No Such Face"}) {
    Selected f(c.dc, Font(face, -11));
    const TEXTMETRICW tm = Metrics(c.dc);
    // The message narrows just the first three characters of the name, so a face added to the list
    // needs at least three.
    EXPECT_EQ(tm.tmHeight, dejavu.tmHeight) << std::string(face, face + 3);
    EXPECT_EQ(tm.tmAveCharWidth, dejavu.tmAveCharWidth);
    // The lambda selects the reference font over f and its Selected puts f back on return, so the
    // face name read below is still that of f. The two sides may be evaluated in either order for
    // the same reason.
    EXPECT_EQ(Extent(c.dc, u"Paper size"), [&] {
      Selected g(c.dc, Font(u"DejaVu Sans", -11));
      return Extent(c.dc, u"Paper size");
    }());
    WCHAR name[32] = {};
    EXPECT_GT(GetTextFaceW(c.dc, 32, name), 0);
    EXPECT_EQ(std::u16string(name), u"DejaVu Sans");
  }
  // A positive height is the cell: 13 pixels is the 11-pixel em again.
  Selected cell(c.dc, Font(u"MS Shell Dlg", 13));
  EXPECT_EQ(Metrics(c.dc).tmHeight, 13);
}

TEST_F(TextTest, TheGuiFontScalesWithTheScreensResolution) {
  // The heights follow from the em: 8 points are 11, 13 and 16 pixels at 96, 120 and 144 dpi. At
  // 16, for example, the ascent rounds to 15 and the descent to 4, which makes 19.
  struct Case {
    int dpi, height;
  } cases[] = {{96, 13}, {120, 15}, {144, 19}};
  for (const Case& k : cases) {
    // The resolution is set before the DC and the font are obtained, so both are asked for under
    // it.
    Stand::Gdi::SetScreenDpi(k.dpi);
    HDC dc = CreateCompatibleDC(nullptr);
    // Selected by hand, not through Selected, whose destructor would call DeleteObject on a stock
    // font.
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    const TEXTMETRICW tm = Metrics(dc);
    EXPECT_EQ(tm.tmHeight, k.height) << k.dpi;
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // The em the dialog manager asks for: 8 points.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, MulDiv(8, k.dpi, 72)) << k.dpi;
    SelectObject(dc, old);
    DeleteDC(dc);
  }
}

TEST_F(TextTest, AnExtentIsTheSumOfTheAdvances) {
  Canvas c(4, 4, 32);
  Selected f(c.dc, Font(u"MS Shell Dlg", -11));
  const std::u16string s = u"Tray 2: A4 (Plain) \u00e9";
  int sum = 0;
  // Each character is measured alone, so the equality below holds only if advances are whole
  // pixels and no pair is kerned.
  for (char16_t ch : s) sum += Extent(c.dc, std::u16string(1, ch));
  EXPECT_EQ(Extent(c.dc, s), sum);
  SIZE size{};
  GetTextExtentPoint32W(c.dc, s.data(), int(s.size()), &size);
  EXPECT_EQ(size.cy, Metrics(c.dc).tmHeight);
  EXPECT_EQ(Extent(c.dc, u""), 0);
  // Bold and oblique come from their own files.
  const int regular = Extent(c.dc, u"Wide Words");
  {
    Selected b(c.dc, Font(u"MS Shell Dlg", -11, 700));
    EXPECT_GT(Extent(c.dc, u"Wide Words"), regular);
    EXPECT_EQ(Metrics(c.dc).tmWeight, 700);
  }
  {
    Selected i(c.dc, Font(u"MS Shell Dlg", -11, 400, true));
    EXPECT_NE(Metrics(c.dc).tmItalic, 0);
  }
}

// Glyphs are kept per face and size: a text drawn at one size, then at
// others and in bold, draws as it did at the first when asked again.
TEST_F(TextTest, ATextDrawsTheSameAfterOtherSizesAndFacesWereDrawn) {
  // Each call has its own canvas and font, so what can carry over from one call to the next is
  // what the text code itself keeps. CreateFontW is called directly because Font always passes a
  // width of 0.
  auto draw = [](const char16_t* face, int height, int width, int weight) {
    Canvas c(48, 24, 32);
    HFONT font = CreateFontW(height, width, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, face);
    Selected s(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    // The four characters are two ASCII letters, an accented one and a Han character, so the
    // fallback face takes part too.
    EXPECT_TRUE(TextOutW(c.dc, 1, 1, u"Ag\u00e9\u4e2d", 4));
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 48; ++x) pixels.push_back(c.At(x, y));
    return pixels;
  };
  const std::vector<COLORREF> first = draw(u"Arial", -13, 0, 400);
  const std::vector<COLORREF> taller = draw(u"Arial", -17, 0, 400);
  const std::vector<COLORREF> wider = draw(u"Arial", -13, 12, 400);
  const std::vector<COLORREF> bold = draw(u"Arial", -13, 0, 700);
  const std::vector<COLORREF> serif = draw(u"DejaVu Serif", -13, 0, 400);
  // These differences give the repeats below their force: if size, width, weight or face made no
  // change in the picture, a glyph kept under the wrong key would go unnoticed.
  EXPECT_NE(taller, first);
  EXPECT_NE(wider, first);
  EXPECT_NE(bold, first);
  EXPECT_NE(serif, first);
  EXPECT_EQ(draw(u"Arial", -13, 0, 400), first);
  EXPECT_EQ(draw(u"Arial", -13, 12, 400), wider);
  EXPECT_EQ(draw(u"Arial", -13, 0, 700), bold);
}

TEST_F(TextTest, CharactersDejaVuLacksComeFromWqyZenHei) {
  Canvas c(40, 20, 32);
  Selected f(c.dc, Font(u"MS Shell Dlg", -12));
  const int han = Extent(c.dc, u"\u4e2d");
  EXPECT_GT(han, 8) << "a full-width glyph";
  SetBkMode(c.dc, TRANSPARENT);
  EXPECT_TRUE(TextOutW(c.dc, 2, 2, u"\u4e2d\u6587", 2));
  EXPECT_GT(c.Count(RGB(0, 0, 0)) + (40 * 20 - c.Count(RGB(255, 255, 255))), 10) << "drawn";
}

TEST_F(TextTest, TransparentTextLeavesTheBackgroundAndOpaqueFillsTheCell) {
  for (int mode : {TRANSPARENT, OPAQUE}) {
    Canvas c(60, 20, 32);
    Selected f(c.dc, Font(u"MS Shell Dlg", -11));
    SetBkMode(c.dc, mode);
    // Red is set in both modes, so that a single red pixel in the transparent case shows the
    // background was painted.
    SetBkColor(c.dc, RGB(255, 0, 0));
    SetTextColor(c.dc, RGB(0, 0, 255));
    EXPECT_TRUE(TextOutW(c.dc, 3, 4, u"Hig", 3));
    const int w = Extent(c.dc, u"Hig"), h = Metrics(c.dc).tmHeight;
    const RECT cell{3, 4, 3 + w, 4 + h};
    if (mode == OPAQUE) EXPECT_EQ(c.Count(RGB(255, 255, 255), cell), 0) << "the cell is filled";
    else EXPECT_EQ(c.Count(RGB(255, 0, 0)), 0);
    // Only pixels the glyph covers completely are pure blue; those at its edges are blended with
    // what lies beneath.
    EXPECT_GT(c.Count(RGB(0, 0, 255), cell), 5) << "full-coverage text pixels";
    // Nothing outside the cell.
    int outside = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 60; ++x)
        if ((x < cell.left || x >= cell.right || y < cell.top || y >= cell.bottom) && c.At(x, y) != RGB(255, 255, 255))
          ++outside;
    EXPECT_EQ(outside, 0) << mode;
  }
}

// Greedy word wrapping by measured extents: the lines DrawTextW must make.
int Lines(HDC dc, const std::u16string& text, int width) {
  // Words are split at spaces, and a run of spaces yields no empty word.
  std::vector<std::u16string> words;
  std::u16string w;
  for (char16_t ch : text) {
    if (ch == u' ') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += ch;
    }
  }
  if (!w.empty()) words.push_back(w);
  int lines = 0;
  std::u16string line;
  for (const auto& word : words) {
    const std::u16string candidate = line.empty() ? word : line + u" " + word;
    // The test for an empty line lets a word wider than the width stand on a line of its own.
    // Without it, such a word at the start would count an empty line before it.
    if (!line.empty() && Extent(dc, candidate) > width) {
      ++lines;
      line = word;
    } else {
      line = candidate;
    }
  }
  // The last line is still open when the loop ends and is counted here; a text without words gives
  // 0.
  return lines + (line.empty() ? 0 : 1);
}

TEST_F(TextTest, CalcRectWithWordBreakCountsTheLinesAtEachResolution) {
  const std::u16string text = u"The selected paper size does not match the size of the paper in the tray";
  for (int dpi : {96, 144}) {
    Stand::Gdi::SetScreenDpi(dpi);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    // 100 wide and of no height, with its corner away from the origin, so that an answer measured
    // from 0 would show.
    RECT r{10, 20, 110, 20};
    const int h = DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK);
    const int lines = Lines(dc, text, 100);
    // A lower bound on the helper's own count, so the comparison below cannot pass on a text that
    // hardly wraps.
    EXPECT_GE(lines, dpi == 96 ? 3 : 5);
    // The answer is a height, not a count of lines: three lines of 13 pixels would be 39, and the
    // bottom 59.
    EXPECT_EQ(h, lines * Metrics(dc).tmHeight) << dpi;
    EXPECT_EQ(r.bottom, 20 + h);
    EXPECT_LE(r.right - r.left, 100);
    EXPECT_EQ(r.left, 10);
    SelectObject(dc, old);
    DeleteDC(dc);
  }
}

// The box of the pixels that are not white.
RECT Ink(const Canvas& c) {
  // The box starts inside out, so the first inked pixel sets all four sides. If nothing is inked
  // it stays that way, with right and bottom at -1. Right and bottom are exclusive, hence the + 1
  // below.
  RECT r{c.width, c.height, -1, -1};
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      if (c.At(x, y) != RGB(255, 255, 255)) {
        r.left = std::min<LONG>(r.left, x);
        r.top = std::min<LONG>(r.top, y);
        r.right = std::max<LONG>(r.right, x + 1);
        r.bottom = std::max<LONG>(r.bottom, y + 1);
      }
  return r;
}

TEST_F(TextTest, DrawTextFlags) {
  struct Case {
    const char* what;
    const char16_t* text;
    UINT format;
    RECT rect;
  };
  const Case cases[] = {
      {"centred", u"Staple", DT_SINGLELINE | DT_VCENTER | DT_CENTER, {0, 0, 100, 40}},
      {"end ellipsis", u"A very long paper name that cannot fit", DT_SINGLELINE | DT_END_ELLIPSIS, {0, 0, 60, 20}},
      {"word ellipsis", u"A very long paper name that cannot fit", DT_SINGLELINE | DT_WORD_ELLIPSIS, {0, 0, 60, 20}},
      {"clipped", u"Overhanging text", DT_SINGLELINE, {0, 0, 30, 20}},
      {"not clipped", u"Overhanging text", DT_SINGLELINE | DT_NOCLIP, {0, 0, 30, 20}},
      {"edit control", u"Unbreakablewordthatistoolong", DT_WORDBREAK | DT_EDITCONTROL, {0, 0, 40, 100}},
  };
  for (const Case& k : cases) {
    Canvas c(120, 100, 32);
    Selected f(c.dc, Font(u"MS Shell Dlg", -11));
    SetBkMode(c.dc, TRANSPARENT);
    const int th = Metrics(c.dc).tmHeight;
    // A copy, since DrawTextW may write to the rectangle and the table is const.
    RECT r = k.rect;
    const int answer = DrawTextW(c.dc, k.text, -1, &r, k.format);
    const RECT ink = Ink(c);
    // A std::string, so that the comparisons below are of the text and not of pointers.
    const std::string what = k.what;
    if (what == "centred") {
      EXPECT_NEAR((ink.left + ink.right) / 2.0, 50, 2);
      EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 20, 3);
      // With th at 13, (40 - 13) / 2 is 13 in whole numbers, and the answer is 26: the offset of
      // the text's bottom from the rectangle's top, not just the text height.
      EXPECT_EQ(answer, (40 - th) / 2 + th) << "from the top to the bottom of the text";
    } else if (what == "end ellipsis" || what == "word ellipsis") {
      EXPECT_LE(ink.right, 60) << what;
      RECT calc = k.rect;
      // Measuring must give the shortened text: no wider than the 60 pixels, yet over 30, so more
      // is left than a bare ellipsis.
      DrawTextW(c.dc, k.text, -1, &calc, k.format | DT_CALCRECT);
      EXPECT_LE(calc.right, 60) << what;
      EXPECT_GT(calc.right, 30) << what;
      EXPECT_EQ(answer, th);
    } else if (what == "clipped") {
      // The canvas is 120 wide, so text running past the rectangle would leave ink beyond 30, as
      // the next case requires it to.
      EXPECT_LE(ink.right, 30);
    } else if (what == "not clipped") {
      EXPECT_GT(ink.right, 30);
    } else if (what == "edit control") {
      EXPECT_LE(ink.right, 40);
      EXPECT_GE(answer, 2 * th) << "the long word is broken";
    }
  }
}

// A clip that cuts glyphs on every side keeps exactly the pixels the whole
// text has inside it, and none outside.
TEST_F(TextTest, ClippedTextIsTheWholeTextInsideTheClip) {
  const std::u16string text = u"Staple Wg";
  // One clip lies within the canvas; the others reach its edges or pass them, with negative
  // corners or sides beyond 90 by 30.
  const RECT cuts[] = {{13, 5, 41, 13}, {0, 0, 120, 7}, {-5, 9, 6, 40}, {30, -4, 200, 100}, {60, 0, 70, 30}};
  Canvas whole(90, 30, 32);
  Selected fw(whole.dc, Font(u"MS Shell Dlg", -15));
  SetBkMode(whole.dc, TRANSPARENT);
  ASSERT_TRUE(ExtTextOutW(whole.dc, 2, 1, 0, nullptr, text.data(), UINT(text.size()), nullptr));
  for (const RECT& cut : cuts) {
    Canvas part(90, 30, 32);
    Selected fp(part.dc, Font(u"MS Shell Dlg", -15));
    SetBkMode(part.dc, TRANSPARENT);
    ASSERT_TRUE(ExtTextOutW(part.dc, 2, 1, ETO_CLIPPED, &cut, text.data(), UINT(text.size()), nullptr));
    int inked = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 90; ++x) {
        // Left and top belong to the clip, right and bottom do not: {60, 0, 70, 30} keeps columns
        // 60 to 69.
        const bool inside = x >= cut.left && x < cut.right && y >= cut.top && y < cut.bottom;
        const COLORREF want = inside ? whole.At(x, y) : RGB(255, 255, 255);
        ASSERT_EQ(part.At(x, y), want) << x << "," << y << " clip " << cut.left << "," << cut.top;
        inked += want != RGB(255, 255, 255);
      }
    // Each clip must hold some ink of the whole text, or an empty picture would match it.
    EXPECT_GT(inked, 0) << cut.left << "," << cut.top;
  }
}

TEST_F(TextTest, PrefixesUnderlineTheirCharacterAndDoubleAmpersandsShowOne) {
  Canvas a(60, 20, 32), b(60, 20, 32);
  Selected fa(a.dc, Font(u"MS Shell Dlg", -11)), fb(b.dc, Font(u"MS Shell Dlg", -11));
  RECT r{0, 0, 60, 20};
  DrawTextW(a.dc, u"&Paper", -1, &r, DT_SINGLELINE);
  // Set again so both calls start from the same rectangle, whatever the first did to it.
  r = RECT{0, 0, 60, 20};
  DrawTextW(b.dc, u"&Paper", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  const TEXTMETRICW tm = Metrics(a.dc);
  // Under the P of the first: an underline row below the baseline.
  const RECT under{0, tm.tmAscent + 1, Extent(a.dc, u"P"), tm.tmHeight};
  // P has no descender, so black pixels in this area come from the underline. It may fall one
  // pixel short of the advance.
  EXPECT_GE(a.Count(RGB(0, 0, 0), under), Extent(a.dc, u"P") - 1);
  // One row high and starting a pixel past the P. The lower-case p descends through it, so a few
  // black pixels are allowed, but an underline running on would give many more.
  RECT rest{Extent(a.dc, u"P") + 1, tm.tmAscent + 1, 60, tm.tmAscent + 2};
  EXPECT_LT(a.Count(RGB(0, 0, 0), rest), 3) << "only the prefixed character";
  EXPECT_NE(Ink(a).right, Ink(b).right) << "with DT_NOPREFIX the & shows";
  RECT calc{0, 0, 200, 0};
  DrawTextW(a.dc, u"A&&B", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
  // DT_CALCRECT pulls the right side in to the text, and with left at 0 it is the width itself.
  EXPECT_EQ(calc.right, Extent(a.dc, u"A&B"));
  calc = RECT{0, 0, 200, 0};
  DrawTextW(a.dc, u"A&&B", -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(calc.right, Extent(a.dc, u"A&&B"));
}

TEST_F(TextTest, TheSamePictureInBothBuilds) {
  Canvas c(160, 60, 32);
  Selected f(c.dc, Font(u"MS Shell Dlg", -11));
  SetBkMode(c.dc, TRANSPARENT);
  RECT r{4, 4, 156, 56};
  // One call takes in a prefix, a forced line break, word wrapping, characters beyond ASCII and a
  // Han character from the fallback face.
  DrawTextW(c.dc, u"&Output bin: Face down\r\nTray 2 \u2013 A4, 80 g/m\u00b2 \u4e2d", -1, &r, DT_WORDBREAK);
  SetTextColor(c.dc, RGB(200, 0, 0));
  HFONT bold = Font(u"Arial", -13, 700);
  HGDIOBJ old = SelectObject(c.dc, bold);
  TextOutW(c.dc, 4, 40, u"Booklet", 7);
  // The font of f goes back before bold is deleted, and f can then restore what it had replaced.
  SelectObject(c.dc, old);
  DeleteObject(bold);
  RasterTest::ExpectGolden(c.dc, "p2_text.png");
}

}  // namespace
