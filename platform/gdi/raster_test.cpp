// Memory contexts, objects, raster operations, the mono/colour rules,
// stretching and shapes of the GDI raster, pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "raster_test_support.h"
#include "stand/gdi.h"
#include "stand/testing.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/ui.h"
#include "win/winuser.h"

using RasterTest::Canvas;
using Stand::Gdi::Kind;

namespace {

// One fixture under several aliases: TEST_F takes the suite name from the alias, so results group
// by topic while the set-up stays that of Stand::MachineTest.
class RasterTest_ : public Stand::MachineTest {};
using ContextTest = RasterTest_;
using RopTest = RasterTest_;
using BlitTest = RasterTest_;
using ShapeTest = RasterTest_;
using CapsTest = RasterTest_;
using PngTest = RasterTest_;

// The sizes are checked while compiling; where a record holds a pointer or handle, the conditional
// picks the value for 8-byte or 4-byte pointers. No fixture is needed, as nothing here calls GDI.
TEST(RasterRecords, LayoutsOfBothBuilds) {
  static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPCOREHEADER) == 12);
  static_assert(sizeof(BITMAPV4HEADER) == 108 && sizeof(BITMAPV5HEADER) == 124 && sizeof(TEXTMETRICW) == 60);
  static_assert(sizeof(PALETTEENTRY) == 4 && sizeof(LOGPALETTE) == 8);
  // 20 bytes of numbers precede the pointer: 20 + 4 = 24 with short pointers, and 20 + 4 of
  // padding + 8 = 32 with long ones.
  static_assert(sizeof(void*) == 8 ? sizeof(BITMAP) == 32 : sizeof(BITMAP) == 24);
  static_assert(sizeof(void*) == 8 ? sizeof(DIBSECTION) == 104 : sizeof(DIBSECTION) == 84);
  static_assert(sizeof(void*) == 8 ? sizeof(ICONINFO) == 32 : sizeof(ICONINFO) == 20);  // win/winuser.h
  static_assert(sizeof(void*) == 8 ? sizeof(LOGBRUSH) == 16 : sizeof(LOGBRUSH) == 12);
  // Red, green, blue, flags: the opposite of RGBQUAD.
  PALETTEENTRY e{1, 2, 3, 4};
  // Reading through a byte pointer shows the order in memory, which the named fields alone would
  // hide.
  const auto* bytes = reinterpret_cast<const BYTE*>(&e);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[2], 3);
  static_assert(offsetof(RGBQUAD, rgbRed) == 2 && offsetof(PALETTEENTRY, peRed) == 0);
  // Offset 10 holds only with 2-byte packing; natural alignment would move this field to 12 and no
  // longer match the file format.
  static_assert(offsetof(BITMAPFILEHEADER, bfOffBits) == 10);
}

// GetObjectW answers the number of bytes it wrote. A mismatch is reported but does not stop the
// caller, which then reads a record that began as zeros.
BITMAP InfoOf(HBITMAP b) {
  BITMAP bm{};
  EXPECT_EQ(GetObjectW(b, sizeof bm, &bm), int(sizeof bm));
  return bm;
}

TEST_F(ContextTest, AFreshMemoryContextHoldsAOneByOneMonochromeBitmap) {
  // A null base and the screen must give the same result: the new context starts monochrome even
  // when it is made from a 32-bit screen.
  for (HDC base : {HDC(nullptr), GetDC(nullptr)}) {
    HDC dc = CreateCompatibleDC(base);
    ASSERT_NE(dc, nullptr);
    // This only looks up the selected bitmap. It belongs to the context, so the test does not
    // delete it.
    HBITMAP held = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    const BITMAP stock = InfoOf(held);
    EXPECT_EQ(stock.bmWidth, 1);
    EXPECT_EQ(stock.bmHeight, 1);
    EXPECT_EQ(stock.bmBitsPixel, 1);
    // Compatible with that fresh context: monochrome.
    HBITMAP mono = CreateCompatibleBitmap(dc, 13, 5);
    const BITMAP m = InfoOf(mono);
    EXPECT_EQ(m.bmBitsPixel, 1);
    EXPECT_EQ(m.bmPlanes, 1);
    EXPECT_EQ(m.bmWidth, 13);
    EXPECT_EQ(m.bmHeight, 5);
    // 13 pixels need 2 bytes, already a whole WORD. The 4-byte row alignment of a DIB would give 4
    // here.
    EXPECT_EQ(m.bmWidthBytes, 2) << "rows WORD-aligned";
    EXPECT_TRUE(DeleteObject(mono));
    EXPECT_TRUE(DeleteDC(dc));
  }
  HDC screen = GetDC(nullptr);
  // Made from the screen itself, not from a memory context compatible with it, so it takes the
  // screen's 32 bits per pixel: 3 pixels are 12 bytes a row.
  HBITMAP colour = CreateCompatibleBitmap(screen, 3, 2);
  const BITMAP c = InfoOf(colour);
  EXPECT_EQ(c.bmBitsPixel, 32);
  EXPECT_EQ(c.bmWidthBytes, 12);
  EXPECT_EQ(c.bmWidthBytes % 2, 0);
  EXPECT_TRUE(DeleteObject(colour));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST_F(ContextTest, TheDesktopWindowsContextIsTheScreens) {
  HDC a = GetDC(GetDesktopWindow());
  HDC b = GetDC(nullptr);
  EXPECT_NE(a, nullptr);
  // The handles themselves are compared: the desktop window and the null window share one context.
  EXPECT_EQ(a, b);
  EXPECT_EQ(GetDeviceCaps(a, TECHNOLOGY), DT_RASDISPLAY);
  ReleaseDC(nullptr, a);
}

TEST_F(ContextTest, SelectAnswersThePreviousObjectOfTheKind) {
  Canvas c(4, 4, 32);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
  // The first selections answer the defaults of a new context, a black pen and a white brush. The
  // next two answer the test's own objects, which are then out of the context and can be deleted
  // below.
  EXPECT_EQ(SelectObject(c.dc, pen), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(c.dc, brush), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(c.dc, GetStockObject(NULL_PEN)), pen);
  EXPECT_EQ(SelectObject(c.dc, GetStockObject(DC_BRUSH)), brush);
  HFONT font = CreateFontW(-11, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
  HGDIOBJ oldFont = SelectObject(c.dc, font);
  EXPECT_NE(oldFont, nullptr);
  // Deleting a selected font is refused and leaves it usable: the next line gets the same handle
  // back from SelectObject, and only then does the delete succeed.
  EXPECT_FALSE(DeleteObject(font)) << "selected";
  EXPECT_EQ(SelectObject(c.dc, oldFont), font);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
  // Deleting a stock object reports success without removing it, so the type query after it must
  // still answer a brush.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects stay";
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), DWORD(OBJ_BRUSH));
}

TEST_F(ContextTest, ABitmapSelectedIntoOneContextIsRefusedByAnother) {
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateBitmap(2, 2, 1, 32, nullptr);
  HGDIOBJ oldA = SelectObject(a, bmp);
  ASSERT_NE(oldA, nullptr);
  // The refused selection answers null. The bitmap stays with the first context, which is why the
  // delete below fails as well.
  EXPECT_EQ(SelectObject(b, bmp), nullptr);
  EXPECT_FALSE(DeleteObject(bmp)) << "still selected";
  // Putting the old bitmap back frees this one; without it the second context would refuse it
  // again.
  SelectObject(a, oldA);
  EXPECT_NE(SelectObject(b, bmp), nullptr) << "free once deselected";
  DeleteDC(b);  // gives the bitmap back
  EXPECT_TRUE(DeleteObject(bmp));
  DeleteDC(a);
}

// Draws a little picture and cleans up, as a dialog's paint routine does.
void DrawAndCleanUp(HDC target) {
  HDC mem = CreateCompatibleDC(target);
  HBITMAP bmp = CreateCompatibleBitmap(target, 20, 20);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  HPEN pen = CreatePen(PS_DASH, 1, RGB(255, 0, 0));
  HBRUSH brush = CreateHatchBrush(HS_CROSS, RGB(0, 0, 255));
  HFONT font = CreateFontW(-11, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, u"MS Shell Dlg");
  // The previous objects are kept so that they can go back before the deletes. A pen, brush, font
  // or bitmap still selected would not be deleted, and the live counts would stay raised.
  HGDIOBJ oldPen = SelectObject(mem, pen), oldBrush = SelectObject(mem, brush), oldFont = SelectObject(mem, font);
  Rectangle(mem, 1, 1, 19, 19);
  TextOutW(mem, 2, 2, u"Ab", 2);
  // The copy has to come before the old bitmap is selected back, as the picture lives in the
  // bitmap and not in the context.
  BitBlt(target, 0, 0, 20, 20, mem, 0, 0, SRCCOPY);
  SelectObject(mem, oldPen);
  SelectObject(mem, oldBrush);
  SelectObject(mem, oldFont);
  SelectObject(mem, oldBmp);
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(font);
  DeleteObject(bmp);
  DeleteDC(mem);
}

TEST_F(ContextTest, ARoutineThatCleansUpLeavesTheCountsWhereTheyBegan) {
  Canvas c(20, 20, 32);
  const Kind kinds[] = {Kind::Bitmap, Kind::Brush, Kind::Pen, Kind::Font, Kind::Palette, Kind::Dc};
  std::vector<int> before;
  // Counted after the canvas is built, so its own bitmap and context are in both readings and
  // cancel out.
  for (Kind k : kinds) before.push_back(Stand::Gdi::LiveObjects(k));
  DrawAndCleanUp(c.dc);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Stand::Gdi::LiveObjects(kinds[i]), before[i]) << i;
  // And one that forgets its brush shows.
  HBRUSH leaked = CreateSolidBrush(RGB(1, 1, 1));
  // Index 1 is Kind::Brush in the kinds array, so its order matters here.
  EXPECT_EQ(Stand::Gdi::LiveObjects(Kind::Brush), before[1] + 1);
  DeleteObject(leaked);
}

TEST_F(ContextTest, SaveAndRestoreGiveBackTheState) {
  Canvas c(4, 4, 32);
  // The answer is the depth of the saved stack, 1 for the first save.
  const int level = SaveDC(c.dc);
  EXPECT_EQ(level, 1);
  SetTextColor(c.dc, RGB(1, 2, 3));
  SetROP2(c.dc, R2_XORPEN);
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  // A negative number counts back from the newest saved state, so -1 undoes the last SaveDC and
  // takes it off the stack. A positive number names an absolute level, and level 1 no longer
  // exists at the end.
  EXPECT_TRUE(RestoreDC(c.dc, -1));
  EXPECT_EQ(GetTextColor(c.dc), RGB(0, 0, 0));
  EXPECT_EQ(GetROP2(c.dc), R2_COPYPEN);
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_FALSE(RestoreDC(c.dc, 1)) << "nothing saved any more";
}

// ---- raster operations ----

struct RopCase {
  // Bits 16 to 23 are the truth table: bit 4P + 2S + D is the result for that pattern, source and
  // destination. The name is used only in messages.
  DWORD rop;
  const char* name;
};

// Pattern, source and destination of every combination, one pixel each:
// pixel i has P = bit 2, S = bit 1, D = bit 0 of i.
TEST_F(RopTest, EveryCodeFollowsItsTruthTableOnMonoAndColourTargets) {
  const RopCase named[] = {{SRCCOPY, "SRCCOPY"},       {SRCPAINT, "SRCPAINT"},     {SRCAND, "SRCAND"},
                           {SRCINVERT, "SRCINVERT"},   {NOTSRCCOPY, "NOTSRCCOPY"}, {MERGEPAINT, "MERGEPAINT"},
                           {PATCOPY, "PATCOPY"},       {PATINVERT, "PATINVERT"},   {DSTINVERT, "DSTINVERT"},
                           {BLACKNESS, "BLACKNESS"},   {WHITENESS, "WHITENESS"}};
  std::vector<RopCase> all(std::begin(named), std::end(named));
  // Bare truth tables with a zero low word, so the result has to follow from the table byte and
  // not from a list of known constants. 0x96, for instance, sets bits 1, 2, 4 and 7, where an odd
  // number of the three inputs is 1.
  for (DWORD code : {0x01u, 0x1Bu, 0x6Cu, 0x96u, 0xB8u, 0xE2u, 0xFEu}) all.push_back({code << 16, "general"});
  for (int bpp : {1, 32}) {
    for (const RopCase& rc : all) {
      Canvas dst(8, 1, bpp), src(8, 1, bpp);
      // White is 1 on both targets; pattern brushes per pixel need a
      // pattern: an 8 × 8 mono bitmap with column i set where P is 1.
      WORD rows[8];
      // The low byte of a WORD comes first in memory and its high bit is the leftmost pixel. The
      // second byte only pads the row to a WORD.
      for (WORD& r : rows) r = 0x00F0;  // first byte 0xF0: columns 0-3 are 1, 4-7 are 0
      HBITMAP pat = CreateBitmap(8, 8, 1, 1, rows);
      HBRUSH brush = CreatePatternBrush(pat);
      // The source bit changes every two pixels and the destination bit every pixel; the brush
      // changes after four, so the eight pixels meet each of the eight combinations once.
      for (int i = 0; i < 8; ++i) {
        SetPixel(src.dc, i, 0, (i & 2) ? RGB(255, 255, 255) : RGB(0, 0, 0));
        SetPixel(dst.dc, i, 0, (i & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0));
      }
      // The mono pattern on a colour target: 1 → background (white), 0 →
      // text colour (black); columns 0-3 are 1 here, so P = 1 where i < 4.
      SelectObject(dst.dc, brush);
      ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 8, 1, src.dc, 0, 0, rc.rop)) << rc.name;
      // Only the table byte counts for the expected value; the low word of the named codes is
      // ignored.
      const unsigned code = (rc.rop >> 16) & 0xFF;
      for (int i = 0; i < 8; ++i) {
        const int p = i < 4 ? 1 : 0, s = (i >> 1) & 1, d = i & 1;
        // SRCAND has table 0x88: pixel 3 has P, S and D all 1, reads bit 7 and is white; pixel 0
        // has only P, reads bit 4 and is black.
        const int want = (code >> (4 * p + 2 * s + d)) & 1;
        EXPECT_EQ(dst.At(i, 0), want ? RGB(255, 255, 255) : RGB(0, 0, 0))
            << rc.name << " code " << std::hex << code << " bpp " << std::dec << bpp << " pixel " << i;
      }
      // PatBlt agrees with BitBlt for the codes without a source.
      if ((((code >> 2) ^ code) & 0x33) == 0) {
        // The condition compares the table's S = 0 bits with its S = 1 bits, and a code needs no
        // source when they agree. PATCOPY, 0xF0, passes; SRCCOPY, 0xCC, does not. The destination
        // is written again because BitBlt has overwritten it.
        for (int i = 0; i < 8; ++i) SetPixel(dst.dc, i, 0, (i & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0));
        ASSERT_TRUE(PatBlt(dst.dc, 0, 0, 8, 1, rc.rop));
        for (int i = 0; i < 8; ++i) {
          const int p = i < 4 ? 1 : 0, d = i & 1;
          // S is left out of the index, as both of its values give the same bit for these codes.
          EXPECT_EQ(dst.At(i, 0), ((code >> (4 * p + d)) & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0)) << rc.name;
        }
      }
      // The brush must be out of the context before it can be deleted.
      SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
      DeleteObject(brush);
      DeleteObject(pat);
    }
  }
}

TEST_F(RopTest, ColourChannelsCombineBitwise) {
  // The three steps build on each other. Red goes 0x0F | 0x33 = 0x3F, then 0x3F & 0x33 = 0x33,
  // which equals the source, so the final XOR gives 0.
  Canvas dst(1, 1, 32, RGB(0x0F, 0xF0, 0x55)), src(1, 1, 32, RGB(0x33, 0x33, 0xAA));
  BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, SRCPAINT);
  EXPECT_EQ(dst.At(0, 0), RGB(0x3F, 0xF3, 0xFF));
  BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, SRCAND);
  EXPECT_EQ(dst.At(0, 0), RGB(0x33, 0x33, 0xAA));
  BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(dst.At(0, 0), RGB(0, 0, 0));
}

// ---- mono and colour ----

TEST_F(BlitTest, ColourToMonoIsOneWhereTheSourceHasItsBackgroundColour) {
  Canvas colour(4, 1, 32), mono(4, 1, 1);
  const COLORREF px[4] = {RGB(10, 20, 30), RGB(255, 255, 255), RGB(10, 20, 30), RGB(0, 0, 0)};
  for (int i = 0; i < 4; ++i) SetPixel(colour.dc, i, 0, px[i]);
  // Set on the source context, because its background decides which pixels become 1. Every other
  // colour becomes 0, however light it is.
  SetBkColor(colour.dc, RGB(10, 20, 30));
  ASSERT_TRUE(BitBlt(mono.dc, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(mono.At(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(mono.At(1, 0), RGB(0, 0, 0)) << "white is not the background here";
  EXPECT_EQ(mono.At(2, 0), RGB(255, 255, 255));
  EXPECT_EQ(mono.At(3, 0), RGB(0, 0, 0));
}

TEST_F(BlitTest, MonoToColourTakesTheDestinationsBackgroundAndTextColours) {
  Canvas mono(2, 1, 1), colour(2, 1, 32);
  SetPixel(mono.dc, 0, 0, RGB(255, 255, 255));
  SetPixel(mono.dc, 1, 0, RGB(0, 0, 0));
  // Set on the destination, whose colours translate the bits: 1 becomes the background colour and
  // 0 the text colour.
  SetBkColor(colour.dc, RGB(0, 200, 0));
  SetTextColor(colour.dc, RGB(200, 0, 0));
  SetBkColor(mono.dc, RGB(1, 1, 1));  // the source's colours play no part
  ASSERT_TRUE(BitBlt(colour.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(colour.At(0, 0), RGB(0, 200, 0));
  EXPECT_EQ(colour.At(1, 0), RGB(200, 0, 0));
}

// A picture on magenta: a 6 × 6 blue square in a 10 × 10 field.
void PaintPicture(Canvas& c) {
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255)), blue = CreateSolidBrush(RGB(0, 0, 200));
  // The right and bottom edges are left out, so the square covers 2 to 7 on both axes, 36 pixels.
  RECT all{0, 0, 10, 10}, square{2, 2, 8, 8};
  FillRect(c.dc, &all, magenta);
  // FillRect takes the brush as an argument. Neither brush is ever selected, so both can be
  // deleted straight away.
  FillRect(c.dc, &square, blue);
  DeleteObject(magenta);
  DeleteObject(blue);
}

TEST_F(BlitTest, TheMagentaMaskLeavesNoMagentaAndShowsTheField) {
  // Two ways to the same picture: black out the square and OR the picture in, or whiten the square
  // and AND it in. The counts at the end hold for both.
  for (bool inverted : {false, true}) {
    Canvas picture(10, 10, 32), mask(10, 10, 1), field(30, 20, 32, RGB(250, 220, 10));
    PaintPicture(picture);
    // Must be set before the mask is made, as it names magenta as the colour that turns into 1.
    SetBkColor(picture.dc, RGB(255, 0, 255));
    ASSERT_TRUE(BitBlt(mask.dc, 0, 0, 10, 10, picture.dc, 0, 0, SRCCOPY));  // 1 where magenta
    // The picture with black where it was magenta.
    Canvas cut(10, 10, 32);
    BitBlt(cut.dc, 0, 0, 10, 10, picture.dc, 0, 0, SRCCOPY);
    SetBkColor(cut.dc, RGB(0, 0, 0));
    SetTextColor(cut.dc, RGB(255, 255, 255));
    BitBlt(cut.dc, 0, 0, 10, 10, mask.dc, 0, 0, SRCAND);  // magenta & black = black, rest & white = itself
    // With these colours a mask bit of 1 acts as white and 0 as black when the mask meets the
    // field. Both branches depend on it.
    SetBkColor(field.dc, RGB(255, 255, 255));
    SetTextColor(field.dc, RGB(0, 0, 0));
    if (!inverted) {
      BitBlt(field.dc, 10, 5, 10, 10, mask.dc, 0, 0, SRCAND);   // field kept where magenta, black elsewhere
      BitBlt(field.dc, 10, 5, 10, 10, cut.dc, 0, 0, SRCPAINT);  // the picture ORed in
    } else {
      // The picture with white where it was magenta, the field kept there
      // by MERGEPAINT (~S | D) and the picture ANDed in.
      Canvas white(10, 10, 32);
      BitBlt(white.dc, 0, 0, 10, 10, picture.dc, 0, 0, SRCCOPY);
      // The new canvas still has its default colours, white background and black text: ORing white
      // covers the magenta, and ORing black keeps the square.
      BitBlt(white.dc, 0, 0, 10, 10, mask.dc, 0, 0, SRCPAINT);
      // Where the mask is 1, ~S is 0 and the field stays. Where it is 0, ~S is all ones and the
      // field turns white, ready for the square to be ANDed in.
      BitBlt(field.dc, 10, 5, 10, 10, mask.dc, 0, 0, MERGEPAINT);
      BitBlt(field.dc, 10, 5, 10, 10, white.dc, 0, 0, SRCAND);
      // NOTSRCCOPY gives the negative mask.
      Canvas negative(10, 10, 1);
      BitBlt(negative.dc, 0, 0, 10, 10, mask.dc, 0, 0, NOTSRCCOPY);
      // The mask has 64 ones for the magenta, so its negative has the 36 pixels of the square.
      EXPECT_EQ(negative.Count(RGB(255, 255, 255)), 36);
      EXPECT_EQ(negative.At(4, 4), RGB(255, 255, 255));
    }
    EXPECT_EQ(field.Count(RGB(255, 0, 255)), 0) << inverted;
    // The picture was drawn at (10, 5) and its square starts at (2, 2), which puts the square at
    // (12, 7) to (18, 13).
    EXPECT_EQ(field.Count(RGB(0, 0, 200), RECT{12, 7, 18, 13}), 36) << inverted;
    // All of the 600 field pixels but the square's 36 must keep their colour, including those
    // under the picture's magenta.
    EXPECT_EQ(field.Count(RGB(250, 220, 10)), 30 * 20 - 36) << inverted;
    if (!inverted) RasterTest::ExpectGolden(field.dc, "p2_mask.png");
  }
}

// ---- stretching ----

TEST_F(BlitTest, ColorOnColorTakesTheNearestPixelAndANegativeWidthMirrors) {
  Canvas src(4, 1, 32), dst(8, 2, 32);
  const COLORREF px[4] = {RGB(10, 0, 0), RGB(20, 0, 0), RGB(30, 0, 0), RGB(40, 0, 0)};
  for (int i = 0; i < 4; ++i) SetPixel(src.dc, i, 0, px[i]);
  // The call answers the previous mode, so this also checks the default of a new context.
  EXPECT_EQ(SetStretchBltMode(dst.dc, COLORONCOLOR), BLACKONWHITE);
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 1, src.dc, 0, 0, 4, 1, SRCCOPY));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dst.At(i, 0), px[i / 2]) << i;
  // A negative width draws leftwards from the x given: from 8 it covers columns 7 down to 0. Row 1
  // is used so that both results stay apart.
  ASSERT_TRUE(StretchBlt(dst.dc, 8, 1, -8, 1, src.dc, 0, 0, 4, 1, SRCCOPY));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dst.At(i, 1), px[3 - i / 2]) << "mirrored " << i;
}

TEST_F(BlitTest, HalftoneAveragesTheSourceAreaUnderEachPixel) {
  Canvas src(4, 2, 32), dst(2, 1, 32);
  // Columns 0, 1 black and white: a 2:1 shrink averages each pair.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(src.dc, x, y, (x % 2) ? RGB(255, 255, 255) : RGB(0, 0, 0));
  // Makes the right block differ from the left: 100 + 255 + 0 + 255 = 610, a quarter of which is
  // 152.5 and rounds up to 153.
  SetPixel(src.dc, 2, 0, RGB(100, 100, 100));
  SetStretchBltMode(dst.dc, HALFTONE);
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 2, SRCCOPY));
  EXPECT_EQ(dst.At(0, 0), RGB(128, 128, 128)) << "(0 + 255 + 0 + 255) / 4, rounded";
  EXPECT_EQ(dst.At(1, 0), RGB(153, 153, 153)) << "(100 + 255 + 0 + 255) / 4";
  // Enlarging by 3:2 blends where a destination pixel straddles two.
  Canvas wide(3, 1, 32);
  Canvas two(2, 1, 32);
  SetPixel(two.dc, 0, 0, RGB(0, 0, 0));
  SetPixel(two.dc, 1, 0, RGB(90, 90, 90));
  SetStretchBltMode(wide.dc, HALFTONE);
  // In thirds of a source pixel, the sources span [0, 3) and [3, 6) and the middle target pixel
  // [2, 4). It takes one third from each, so 0 and 90 give 45.
  StretchBlt(wide.dc, 0, 0, 3, 1, two.dc, 0, 0, 2, 1, SRCCOPY);
  EXPECT_EQ(wide.At(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(wide.At(1, 0), RGB(45, 45, 45));
  EXPECT_EQ(wide.At(2, 0), RGB(90, 90, 90));
}

// A stretch reaching far past a small target draws there what the same
// stretch draws at those pixels of a target that holds it whole, in each
// mode, mirrored or not, shrinking or enlarging, from any offset.
TEST_F(BlitTest, AStretchClippedByTheTargetDrawsWhatTheWholeStretchDrawsThere) {
  const int ws = 19, hs = 13;
  Canvas src(ws, hs, 32);
  for (int y = 0; y < hs; ++y)
    for (int x = 0; x < ws; ++x)
      SetPixel(src.dc, x, y, (x * 7 + y * 3) % 5 ? RGB((x * 41 + y * 13) % 256, (x * y * 7) % 256, (y * 29) % 256)
                                                  : RGB(0, 0, 0));
  struct Case {
    // A negative width or height mirrors that axis. The sizes are chosen so that some cases shrink
    // one axis while enlarging the other.
    int mode, wd, hd;
  } cases[] = {{COLORONCOLOR, 61, 47},  {COLORONCOLOR, -61, 47}, {HALFTONE, 61, -47}, {HALFTONE, -7, -5},
               {BLACKONWHITE, 9, 6},    {BLACKONWHITE, -9, 47},  {WHITEONBLACK, 61, 5}, {HALFTONE, 9, 6}};
  for (const Case& c : cases)
    for (const POINT at : {POINT{-20, -9}, POINT{3, 2}, POINT{-2, 0}}) {
      // The canvases need the plain sizes; the signed ones go to StretchBlt.
      const int wd = c.wd < 0 ? -c.wd : c.wd, hd = c.hd < 0 ? -c.hd : c.hd;
      Canvas whole(wd, hd, 32), small(8, 6, 32);
      SetStretchBltMode(whole.dc, c.mode);
      SetStretchBltMode(small.dc, c.mode);
      // A negative size draws leftwards (upwards) from the corner given.
      const int x = c.wd < 0 ? wd : 0, y = c.hd < 0 ? hd : 0;
      ASSERT_TRUE(StretchBlt(whole.dc, x, y, c.wd, c.hd, src.dc, 0, 0, ws, hs, SRCCOPY));
      // Both calls differ only by the offset. With width -61 and offset -20 the corner is 41, the
      // stretch covers -20 to 40, and pixel 0 of the small canvas is pixel 20 of the whole.
      ASSERT_TRUE(StretchBlt(small.dc, x + at.x, y + at.y, c.wd, c.hd, src.dc, 0, 0, ws, hs, SRCCOPY));
      for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i) {
          const int wx = i - at.x, wy = j - at.y;
          // Pixels the stretch does not reach must keep the canvas's initial white. A stretch 7
          // wide at offset -2 ends after column 4, so columns 5 to 7 stay untouched.
          const COLORREF expected = wx >= 0 && wy >= 0 && wx < wd && wy < hd ? whole.At(wx, wy) : RGB(255, 255, 255);
          // ASSERT ends the test at the first wrong pixel, so a broken mode gives one message
          // instead of one for each pixel.
          ASSERT_EQ(small.At(i, j), expected) << c.mode << " " << c.wd << "x" << c.hd << " at " << at.x << ","
                                              << at.y << ": pixel " << i << "," << j;
        }
    }
}

// Every pixel of a halftone stretch by uneven ratios (a shrink on one axis,
// an enlargement on the other) is the area-weighted mean of the source
// under it, rounded half up, exactly.
TEST_F(BlitTest, HalftoneIsTheExactAreaMeanAtUnevenRatios) {
  const int ws = 37, hs = 23;
  Canvas src(ws, hs, 32);
  // The colours are kept apart from the bitmap, so the expected mean does not rely on reading the
  // source back.
  std::vector<COLORREF> pixels;
  for (int y = 0; y < hs; ++y)
    for (int x = 0; x < ws; ++x) {
      pixels.push_back(RGB((x * 53 + y * 7) % 256, (x * y * 11) % 256, (255 - x * 5 - y * 3) & 0xFF));
      SetPixel(src.dc, x, y, pixels.back());
    }
  // Neither size shares a factor with the source's 37 × 23, so source and target pixel edges meet
  // only at the borders and the weights are uneven throughout.
  for (const SIZE d : {SIZE{11, 17}, SIZE{50, 9}}) {
    Canvas dst(d.cx, d.cy, 32);
    SetStretchBltMode(dst.dc, HALFTONE);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, d.cx, d.cy, src.dc, 0, 0, ws, hs, SRCCOPY));
    // Source pixel k spans [k·dst, (k + 1)·dst), destination pixel i [i·src, (i + 1)·src).
    auto overlap = [](int64_t k, int64_t i, int64_t srcLen, int64_t dstLen) {
      // For 37 columns shrunk to 11, source column 3 spans [33, 44) and target column 0 spans [0,
      // 37), an overlap of 4.
      const int64_t lo = std::max(k * dstLen, i * srcLen), hi = std::min((k + 1) * dstLen, (i + 1) * srcLen);
      return hi > lo ? hi - lo : 0;
    };
    for (int j = 0; j < d.cy; ++j)
      for (int i = 0; i < d.cx; ++i) {
        int64_t sum[3] = {0, 0, 0}, total = 0;
        for (int y = 0; y < hs; ++y)
          for (int x = 0; x < ws; ++x) {
            // Each source pixel is visited, and those not under the target pixel get weight 0.
            // This is slow but needs no loop bounds that could themselves be wrong. The weights
            // add up to 37 × 23 = 851 for every target pixel.
            const int64_t w = overlap(x, i, ws, d.cx) * overlap(y, j, hs, d.cy);
            const COLORREF c = pixels[size_t(y) * ws + x];
            sum[0] += w * GetRValue(c), sum[1] += w * GetGValue(c), sum[2] += w * GetBValue(c);
            total += w;
          }
        // Adding half the total before the division turns truncation into rounding to the nearest
        // value.
        const auto mean = [&](int k) { return BYTE((sum[k] + total / 2) / total); };
        EXPECT_EQ(dst.At(i, j), RGB(mean(0), mean(1), mean(2))) << d.cx << "x" << d.cy << " at " << i << "," << j;
      }
  }
}

TEST_F(BlitTest, TheBrushOriginMovesPatternBrushes) {
  WORD rows[8] = {0x0080, 0, 0, 0, 0, 0, 0, 0};  // one set pixel at (0, 0)
  HBITMAP pat = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(pat);
  Canvas c(16, 8, 32);
  SetBkColor(c.dc, RGB(0, 0, 255));       // pattern 1
  SetTextColor(c.dc, RGB(255, 255, 255));  // pattern 0
  // Starts at values the call should replace, so a point left unwritten would show.
  POINT old{9, 9};
  EXPECT_TRUE(SetBrushOrgEx(c.dc, 3, 2, &old));
  EXPECT_EQ(old.x, 0);
  // Setting the same origin again serves only to read back the first one through the last
  // argument.
  EXPECT_TRUE(SetBrushOrgEx(c.dc, 3, 2, &old));
  EXPECT_EQ(old.x, 3);
  EXPECT_EQ(old.y, 2);
  RECT r{0, 0, 16, 8};
  FillRect(c.dc, &r, brush);
  // The 8 × 8 pattern has one set pixel and repeats across 16 columns and 8 rows. Moved by (3, 2),
  // it falls on (3, 2) and (11, 2).
  EXPECT_EQ(c.Count(RGB(0, 0, 255)), 2);
  EXPECT_EQ(c.At(3, 2), RGB(0, 0, 255));
  EXPECT_EQ(c.At(11, 2), RGB(0, 0, 255));
  DeleteObject(brush);
  DeleteObject(pat);
}

// ---- shapes ----

TEST_F(ShapeTest, FillRectRectangleAndLineToLeaveOutTheFarEdges) {
  Canvas c(20, 20, 32);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{0, 0, 10, 10};
  EXPECT_TRUE(FillRect(c.dc, &r, red));
  EXPECT_EQ(c.Count(RGB(255, 0, 0)), 100);
  EXPECT_EQ(c.At(9, 9), RGB(255, 0, 0));
  EXPECT_EQ(c.At(10, 9), RGB(255, 255, 255));

  Canvas d(20, 20, 32);
  HGDIOBJ oldBrush = SelectObject(d.dc, red);
  EXPECT_TRUE(Rectangle(d.dc, 0, 0, 10, 10));
  // 10 × 10 less the 8 × 8 inside leaves 36 frame pixels; the red fill takes the other 64.
  EXPECT_EQ(d.Count(RGB(0, 0, 0)), 36) << "the frame on 0 and 9";
  EXPECT_EQ(d.Count(RGB(255, 0, 0), RECT{1, 1, 9, 9}), 64);
  EXPECT_EQ(d.At(10, 10), RGB(255, 255, 255));
  SelectObject(d.dc, GetStockObject(HOLLOW_BRUSH));
  Canvas e(20, 20, 32);
  SelectObject(e.dc, GetStockObject(HOLLOW_BRUSH));
  Rectangle(e.dc, 0, 0, 10, 10);
  // The hollow brush stops only the filling. The pen still draws the frame, so just the inside is
  // counted.
  EXPECT_EQ(e.Count(RGB(255, 255, 255), RECT{1, 1, 9, 9}), 64) << "nothing filled";
  SelectObject(d.dc, oldBrush);

  Canvas f(20, 20, 32);
  MoveToEx(f.dc, 2, 5, nullptr);
  EXPECT_TRUE(LineTo(f.dc, 12, 5));
  // From x = 2 up to but not including 12 makes 10 pixels.
  EXPECT_EQ(f.Count(RGB(0, 0, 0)), 10);
  EXPECT_EQ(f.At(12, 5), RGB(255, 255, 255)) << "the end pixel is left out";
  POINT at{};
  GetCurrentPositionEx(f.dc, &at);
  // The current position still moves to the end point, so a following LineTo would begin on the
  // pixel left out here.
  EXPECT_EQ(at.x, 12);
  DeleteObject(red);
}

TEST_F(ShapeTest, PenStylesAndBinaryRasterOperations) {
  Canvas c(40, 3, 32);
  HPEN dash = CreatePen(PS_DASH, 1, RGB(0, 0, 255));
  HGDIOBJ old = SelectObject(c.dc, dash);
  // In transparent mode the gaps of a dashed pen leave the canvas alone; row 1 repeats the line in
  // opaque mode.
  SetBkMode(c.dc, TRANSPARENT);
  MoveToEx(c.dc, 0, 0, nullptr);
  LineTo(c.dc, 40, 0);
  // 18 on, 6 off, from the start.
  EXPECT_EQ(c.Count(RGB(0, 0, 255), RECT{0, 0, 18, 1}), 18);
  EXPECT_EQ(c.Count(RGB(0, 0, 255), RECT{18, 0, 24, 1}), 0);
  // The pattern repeats every 24 pixels. The second dash starts at 24 and the line ends at 40,
  // which cuts it to 16.
  EXPECT_EQ(c.Count(RGB(0, 0, 255), RECT{24, 0, 40, 1}), 16);
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, RGB(0, 255, 0));
  MoveToEx(c.dc, 0, 1, nullptr);
  LineTo(c.dc, 40, 1);
  EXPECT_EQ(c.Count(RGB(0, 255, 0), RECT{18, 1, 24, 2}), 6) << "opaque gaps take the background";
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  MoveToEx(c.dc, 0, 2, nullptr);
  LineTo(c.dc, 40, 2);
  EXPECT_EQ(c.Count(RGB(255, 255, 255), RECT{0, 2, 40, 3}), 40) << "the null pen draws nothing";
  SelectObject(c.dc, old);
  DeleteObject(dash);

  struct Case {
    // Each result is worked out channel by channel against the canvas colour (0xF0, 0x0F, 0xAA).
    // R2_NOT ignores the pen and gives (0x0F, 0xF0, 0x55); R2_XORPEN gives (0xE2, 0x3B, 0xFC).
    int rop2;
    COLORREF want;
  } cases[] = {{R2_COPYPEN, RGB(0x12, 0x34, 0x56)}, {R2_NOT, RGB(0xFF - 0xF0, 0xFF - 0x0F, 0xFF - 0xAA)},
               {R2_XORPEN, RGB(0x12 ^ 0xF0, 0x34 ^ 0x0F, 0x56 ^ 0xAA)}};
  for (const Case& k : cases) {
    Canvas t(4, 1, 32, RGB(0xF0, 0x0F, 0xAA));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x12, 0x34, 0x56));
    SelectObject(t.dc, pen);
    SetROP2(t.dc, k.rop2);
    MoveToEx(t.dc, 0, 0, nullptr);
    LineTo(t.dc, 4, 0);
    EXPECT_EQ(t.At(1, 0), k.want) << k.rop2;
    // Selecting a stock pen releases the test's own, which could not be deleted while the context
    // holds it.
    SelectObject(t.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
}

TEST_F(ShapeTest, StockAndDcObjects) {
  Canvas c(10, 10, 32);
  SelectObject(c.dc, GetStockObject(DC_BRUSH));
  SelectObject(c.dc, GetStockObject(DC_PEN));
  // The colours change after the objects were selected and still take effect below, so they are
  // read when drawing. The answers are the defaults, a white brush and a black pen.
  EXPECT_EQ(SetDCBrushColor(c.dc, RGB(1, 100, 1)), RGB(255, 255, 255));
  EXPECT_EQ(SetDCPenColor(c.dc, RGB(100, 1, 1)), RGB(0, 0, 0));
  Rectangle(c.dc, 0, 0, 10, 10);
  EXPECT_EQ(c.At(0, 0), RGB(100, 1, 1));
  EXPECT_EQ(c.At(5, 5), RGB(1, 100, 1));
  SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
  SelectObject(c.dc, GetStockObject(WHITE_PEN));
  // Drawn over the first rectangle with light and dark swapped, so a leftover DC colour would
  // show.
  Rectangle(c.dc, 0, 0, 10, 10);
  EXPECT_EQ(c.At(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(c.At(5, 5), RGB(0, 0, 0));
  EXPECT_NE(GetStockObject(DEFAULT_GUI_FONT), nullptr);
  EXPECT_EQ(GetObjectType(GetStockObject(DEFAULT_GUI_FONT)), DWORD(OBJ_FONT));
  LOGFONTW lf{};
  EXPECT_EQ(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), int(sizeof lf));
  // A negative height asks for the height of the characters and not of the line cell.
  EXPECT_EQ(lf.lfHeight, -11);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Shell Dlg");
}

struct PixelCase {
  const char* what;
  int expectedFill, expectedFrame;
};

TEST_F(ShapeTest, EllipseAndPolygonByPixelCounts) {
  // An ellipse in [0, 10) × [0, 10): a disc of the pixels whose centres lie
  // inside radius 5; the 1-pixel frame its outer ring.
  {
    Canvas c(12, 12, 32);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, red);
    EXPECT_TRUE(Ellipse(c.dc, 0, 0, 10, 10));
    // Pixel centres lie at half steps from the centre. One quarter holds 2 + 4 + 4 + 5 + 5 = 20
    // within radius 5, making 80, and 2 + 3 + 4 + 4 = 13 within radius 4, making 52; the
    // difference is the frame.
    const int fill = c.Count(RGB(255, 0, 0)), frame = c.Count(RGB(0, 0, 0));
    EXPECT_EQ(fill + frame, 80) << "centres within 5 of (5, 5)";
    EXPECT_EQ(fill, 52) << "centres within 4";
    EXPECT_EQ(c.At(5, 0), RGB(0, 0, 0));
    EXPECT_EQ(c.At(0, 0), RGB(255, 255, 255));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
  }
  // A square with a square hole traced the same way round, and a star.
  const POINT ring[] = {{0, 0}, {12, 0}, {12, 12}, {0, 12}, {0, 0}, {4, 4}, {8, 4}, {8, 8}, {4, 8}, {4, 4}};
  // Each edge skips a corner, so the edges cross and the path runs twice round the centre: even,
  // hence a hole for ALTERNATE, but not zero, hence filled for WINDING.
  const POINT star[] = {{10, 0}, {16, 20}, {0, 8}, {20, 8}, {4, 20}};
  struct Case {
    const POINT* pts;
    // A fill of 0 or more is an exact count. -1 stores the star's alternate count and -2 compares
    // with it, so the -1 case has to come first.
    int n, mode, fill;
  } cases[] = {{ring, 10, ALTERNATE, 144 - 16}, {ring, 10, WINDING, 144}, {star, 5, ALTERNATE, -1},
               {star, 5, WINDING, -2}};
  int starAlternate = 0;
  for (const Case& k : cases) {
    Canvas c(24, 24, 32);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, red);
    // Without a pen there is no frame, and the red pixels are the whole shape.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    // The canvas is new in each case, so the previous mode is always the default.
    EXPECT_EQ(SetPolyFillMode(c.dc, k.mode), ALTERNATE);
    EXPECT_TRUE(Polygon(c.dc, k.pts, k.n));
    const int fill = c.Count(RGB(255, 0, 0));
    if (k.fill >= 0) EXPECT_EQ(fill, k.fill) << k.mode;
    if (k.fill == -1) starAlternate = fill;
    // The star's centre pentagon is filled only by winding.
    if (k.fill == -2) EXPECT_GT(fill, starAlternate);
    if (k.fill == -1) EXPECT_EQ(c.At(10, 11), RGB(255, 255, 255)) << "the centre is a hole";
    if (k.fill == -2) EXPECT_EQ(c.At(10, 11), RGB(255, 0, 0));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
  }
}

// An ellipse of any size a caller may give: the page inside it is filled,
// a page beside it left alone.
TEST_F(ShapeTest, AHugeEllipseFillsOnlyWhatLiesInside) {
  const struct {
    // In the second case the width is 4294967294, more than an int holds. The third ellipse begins
    // at x = 100, right of the 16-pixel page. The fourth has its top at y = 8 and is so wide that
    // its curve is flat across the page, which fills rows 8 to 15.
    int left, top, right, bottom;
    int fill;
  } cases[] = {
      {-1000000000, -1000000000, 1000000000, 1000000000, 16 * 16},
      {-2147483647, -2147483647, 2147483647, 2147483647, 16 * 16},
      {100, -1000000000, 2000000000, 1000000000, 0},
      {-1500000000, 8, 1500000000, 8 + 1500000000, 16 * 8},
  };
  for (const auto& k : cases) {
    Canvas c(16, 16, 32);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, red);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    EXPECT_TRUE(Ellipse(c.dc, k.left, k.top, k.right, k.bottom));
    EXPECT_EQ(c.Count(RGB(255, 0, 0)), k.fill) << k.left << " " << k.top;
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
  }
}

// ---- capabilities ----

TEST_F(CapsTest, ScreensAnswerTheConfiguredResolution) {
  for (int dpi : {96, 120, 144}) {
    // Set before the contexts are made; the memory context then has to answer the same resolution
    // as the screen.
    Stand::Gdi::SetScreenDpi(dpi);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    for (HDC dc : {screen, mem}) {
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), dpi);
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), dpi);
      EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
      EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
      // Masked to the three flags the test requires, so further capability bits do not matter.
      EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & (RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP),
                RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP);
    }
    // The size in pixels must stay the same at every resolution in the list.
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1920);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 1080);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    // -1 stands for a device with more than 8 bits per pixel, whose colours are not counted.
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), -1);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
  }
}

TEST_F(CapsTest, CreateCompatibleBitmapFailsOnDemand) {
  HDC screen = GetDC(nullptr);
  Stand::Gdi::FailCreateCompatibleBitmap(1);
  // Cleared first, so the error read below can only come from the failing call.
  SetLastError(0);
  EXPECT_EQ(CreateCompatibleBitmap(screen, 100, 100), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  // The request for one failure has been used up, and the same screen gives bitmaps again.
  HBITMAP b = CreateCompatibleBitmap(screen, 10, 10);
  EXPECT_NE(b, nullptr) << "one failure only";
  DeleteObject(b);
}

// ---- surfaces and pictures ----

TEST_F(PngTest, ASurfaceContextDrawsAtItsOriginInsideItsClip) {
  std::vector<uint32_t> pixels(20 * 10, 0x00FFFFFF);
  // The surface draws into the vector's own memory, which must outlive the context. The last
  // number is the row length in bytes, 20 pixels of 4.
  Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(pixels.data()), 20, 10, 80};
  // Origin and clip are both given in surface pixels. The clip starts at the origin here, so it
  // reads as (0, 0) to (10, 6) in the context's own coordinates.
  HDC dc = Stand::Gdi::CreateSurfaceDC(s, POINT{5, 2}, RECT{5, 2, 15, 8});
  ASSERT_NE(dc, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // Reaches past the surface on the right and bottom and past the clip on all sides, so only
  // clipping keeps the other pixels white.
  RECT r{-5, -5, 50, 50};
  FillRect(dc, &r, red);
  int inside = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool in = x >= 5 && x < 15 && y >= 2 && y < 8;
      // In memory red is the third byte, 0x00FF0000, while a COLORREF carries red in its lowest
      // byte.
      EXPECT_EQ(pixels[size_t(y) * 20 + size_t(x)], in ? 0x00FF0000u : 0x00FFFFFFu) << x << "," << y;
      inside += in;
    }
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0)) << "logical (0, 0) is the origin";
  RECT box{};
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  // The box is answered in logical coordinates: 15 - 5 = 10 and 8 - 2 = 6.
  EXPECT_EQ(box.right, 10);
  EXPECT_EQ(box.bottom, 6);
  DeleteObject(red);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PngTest, SavePngWritesRgbTopRowFirstAndRefusesAnUnwritablePath) {
  Canvas c(3, 2, 32);
  // Red and blue in opposite corners would reveal swapped channels, rows written bottom first or
  // mirrored columns.
  SetPixel(c.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(c.dc, 2, 1, RGB(0, 0, 255));
  const std::string path = RasterTest::BuildPath("p2_savepng.png");
  ASSERT_TRUE(Stand::Gdi::SavePng(c.dc, path));
  Stand::Gdi::Picture p;
  ASSERT_TRUE(Stand::Gdi::LoadPng(path, &p));
  EXPECT_EQ(p.width, 3);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.At(0, 0), 0xFF0000u);
  EXPECT_EQ(p.At(2, 1), 0x0000FFu);
  EXPECT_EQ(p.At(1, 0), 0xFFFFFFu);
  // The file is 8-bit RGB: colour type 2, depth 8 in the header chunk.
  const std::string bytes = Stand::ReadFile(path);
  // Guards the two reads below. The signature takes 8 bytes, the chunk's length and type 8, width
  // and height 8, so the depth is byte 24 and the colour type byte 25.
  ASSERT_GT(bytes.size(), 26u);
  EXPECT_EQ(bytes[24], 8);
  EXPECT_EQ(bytes[25], 2);
  // A bitmap handle is accepted as well as a context, even while the bitmap is still selected into
  // the canvas.
  ASSERT_TRUE(Stand::Gdi::SavePng(c.bitmap, RasterTest::BuildPath("p2_savepng_bitmap.png")));
  EXPECT_FALSE(Stand::Gdi::SavePng(c.dc, "/nonexistent-folder/x.png"));
  EXPECT_FALSE(Stand::Gdi::SavePng(GetDC(nullptr), RasterTest::BuildPath("p2_desktop.png"))) << "no pixels";
}

}  // namespace
