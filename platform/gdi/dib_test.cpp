// Palettes, DIB sections and transfers, BMP files and the sample's picture
// resources, icons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "raster_test_support.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/modules.h"
#include "win/winuser.h"

using RasterTest::Canvas;

namespace {

class DibTest : public Stand::MachineTest {};

// The fixtures' formulas (scripts/make_bmp_fixtures.py).
COLORREF TableEntry(int i) { return RGB((i * 37 + 5) % 256, (i * 91 + 13) % 256, (255 - i * 53 % 256 + 256) % 256); }
// Up to 8 bits a pixel is an index into the colour table, wrapped to the table's size; deeper
// pixels carry the colour itself. At x = 4, y = 2 the index is 10: with 4 bits that is
// TableEntry(10), RGB(119, 155, 237), while with 1 bit it wraps to entry 0. At 24 or 32 bits the
// same pixel is RGB(80, 60, 65).
COLORREF Expected(int bpp, int x, int y) {
  if (bpp <= 8) return TableEntry((x + 3 * y) % (1 << bpp));
  return RGB(x * 20 % 256, y * 30 % 256, (x * y * 7 + 9) % 256);
}

// BITMAPINFO declares room for one colour only, so this lays the full 256 directly behind the
// header. The tests cast its address to BITMAPINFO*, which needs the header first and nothing
// between the two members.
struct Info8 {
  BITMAPINFOHEADER h;
  RGBQUAD colors[256];
};

TEST_F(DibTest, PalettesSelectAndRealise) {
  // LOGPALETTE already holds one entry, so three more make room for four.
  std::vector<BYTE> block(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 4;
  for (int i = 0; i < 4; ++i) lp->palPalEntry[i] = PALETTEENTRY{BYTE(i * 60), BYTE(255 - i), 7, 0};
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, nullptr);
  lp->palVersion = 0x200;
  EXPECT_EQ(CreatePalette(lp), nullptr) << "only version 0x300";
  HDC dc = CreateCompatibleDC(nullptr);
  HPALETTE old = SelectPalette(dc, pal, FALSE);
  EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(dc), 4u);
  PALETTEENTRY e[4];
  EXPECT_EQ(GetPaletteEntries(pal, 0, 4, e), 4u);
  EXPECT_EQ(e[2].peRed, 120);
  EXPECT_EQ(e[2].peGreen, 253);
  // Entry 2 is (120, 253, 7), off by 2, 3 and 2; every other entry differs by at least 58 in red
  // alone.
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(118, 250, 9)), 2u);
  // Putting the old palette back returns the one being replaced, and leaves pal unselected before
  // it is deleted.
  EXPECT_EQ(SelectPalette(dc, old, FALSE), pal);
  EXPECT_FALSE(DeleteObject(HGDIOBJ(nullptr)));
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(pal));
}

TEST_F(DibTest, GetDIBitsSizesAndReadsBottomUpRows) {
  // An 8-bit DIB section with a palette of its own.
  Info8 info{};
  info.h = BITMAPINFOHEADER{40, 5, 3, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  // RGBQUAD starts with blue, so index i means blue i, green 255 - i and red i / 2. Three
  // different ramps make swapped channels visible.
  for (int i = 0; i < 256; ++i) info.colors[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  ASSERT_NE(bits, nullptr);
  // Bottom-up: the first stored row is the picture's last.
  auto* p = static_cast<BYTE*>(bits);
  // Rows are padded to a multiple of four bytes, so five one-byte pixels take 8. The value 10 *
  // row + x differs for every pixel, which exposes a mixed-up row or column.
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 5; ++x) p[row * 8 + x] = BYTE(10 * row + x);
  DIBSECTION ds{};
  EXPECT_EQ(GetObjectW(dib, sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
  EXPECT_EQ(ds.dsBmih.biHeight, 3);

  BITMAPINFO query{};
  query.bmiHeader = BITMAPINFOHEADER{40, 5, 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  HDC dc = GetDC(nullptr);
  // With no buffer the call copies no pixels; it completes the header, and the next lines rely on
  // biSizeImage to size the buffer.
  EXPECT_NE(GetDIBits(dc, dib, 0, 3, nullptr, &query, DIB_RGB_COLORS), 0);
  // Five 24-bit pixels are 120 bits, rounded up to four DWORDs or 16 bytes a row, so three rows
  // need 48 bytes.
  EXPECT_EQ(query.bmiHeader.biSizeImage, DWORD(((24 * 5 + 31) / 32) * 4 * 3));
  std::vector<BYTE> out(query.bmiHeader.biSizeImage);
  EXPECT_EQ(GetDIBits(dc, dib, 0, 3, out.data(), &query, DIB_RGB_COLORS), 3);
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 5; ++x) {
      const int i = 10 * row + x;
      // Both the section and the output are bottom-up, so stored row numbers match without
      // flipping. The index has been resolved to three bytes, blue first, at the 16-byte stride.
      const BYTE* bgr = &out[size_t(row) * 16 + size_t(x) * 3];
      EXPECT_EQ(bgr[0], BYTE(i)) << row << "," << x;  // the table's blue
      EXPECT_EQ(bgr[1], BYTE(255 - i));
      EXPECT_EQ(bgr[2], BYTE(i / 2));
    }
  // Its own format when no depth is asked for.
  BITMAPINFO own{};
  // Only the size is filled in; the zero bit count is what asks for the bitmap's own format
  // instead of a conversion.
  own.bmiHeader.biSize = 40;
  EXPECT_NE(GetDIBits(dc, dib, 0, 0, nullptr, &own, DIB_RGB_COLORS), 0);
  EXPECT_EQ(own.bmiHeader.biBitCount, 8);
  EXPECT_EQ(own.bmiHeader.biWidth, 5);
  DeleteObject(dib);
}

TEST_F(DibTest, SetDIBitsShowsAChangedColourTable) {
  Canvas c(4, 2, 32);
  Info8 info{};
  // The negative height makes the rows top-down, so pixels[7] is the picture's (3, 1) and
  // pixels[0] its (0, 0).
  info.h = BITMAPINFOHEADER{40, 4, -2, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  for (int i = 0; i < 256; ++i) info.colors[i] = RGBQUAD{0, 0, BYTE(i), 0};
  const BYTE pixels[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(SetDIBits(c.dc, c.bitmap, 0, 2, pixels, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 2);
  EXPECT_EQ(c.At(3, 1), RGB(7, 0, 0));
  // Lightened: every entry halfway to white.
  for (auto& q : info.colors) q = RGBQUAD{BYTE((q.rgbBlue + 255) / 2), BYTE((q.rgbGreen + 255) / 2), BYTE((q.rgbRed + 255) / 2), 0};
  // The indices are unchanged and only the table differs, so a colour kept from the first transfer
  // would fail here. Entry 7 goes from red 7 to (7 + 255) / 2 = 131, and its zero channels to 127.
  SetDIBits(c.dc, c.bitmap, 0, 2, pixels, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  EXPECT_EQ(c.At(3, 1), RGB(131, 127, 127));
  EXPECT_EQ(c.At(0, 0), RGB(127, 127, 127));
}

TEST_F(DibTest, StretchDIBitsCopiesAndAnds) {
  Canvas c(8, 4, 32, RGB(0xF0, 0xF0, 0xF0));
  // A 2 × 2 32-bit bottom-up DIB: bottom row red, green; top row blue, white.
  const uint32_t px[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  // Each source pixel becomes a 2 × 2 block. The result counts source rows, hence 2 and not the 4
  // rows drawn.
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, 2, 2, px, &info, DIB_RGB_COLORS, SRCCOPY), 2);
  // The positive height puts the second stored row, blue and white, at the top.
  EXPECT_EQ(c.At(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(c.At(3, 0), RGB(255, 255, 255));
  EXPECT_EQ(c.At(0, 3), RGB(255, 0, 0));
  EXPECT_EQ(c.At(3, 3), RGB(0, 255, 0));
  EXPECT_EQ(c.At(4, 0), RGB(0xF0, 0xF0, 0xF0));
  // SRCAND combines each channel with the background: red leaves 0xF0 in red and clears the rest,
  // while white leaves the grey as it was.
  EXPECT_EQ(StretchDIBits(c.dc, 4, 0, 4, 4, 0, 0, 2, 2, px, &info, DIB_RGB_COLORS, SRCAND), 2);
  EXPECT_EQ(c.At(4, 3), RGB(0xF0, 0, 0));
  EXPECT_EQ(c.At(7, 0), RGB(0xF0, 0xF0, 0xF0));
  info.bmiHeader.biBitCount = 7;
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, 2, 2, px, &info, DIB_RGB_COLORS, SRCCOPY), int(GDI_ERROR));
}

// A fixture copied into the machine's C:\img folder.
std::u16string Fixture(const std::string& name) {
  Stand::WriteFile(Stand::MachinePath("drive_c/img/" + name),
                   Stand::ReadFile(std::string(QV_SOURCE_DIR) + "/testdata/gdi/" + name));
  // The copy is written through a host path, but the loader has to be given the machine's own path
  // to the same file. Widening char by char is enough because the fixture names are ASCII.
  std::u16string path = u"C:\\img\\";
  for (char ch : name) path += char16_t(ch);
  return path;
}

// Expects a 5 × 3 picture. Reading through GetPixel in a memory context lets one check serve both
// DIB sections and device bitmaps. The old bitmap is selected back so that the caller can delete b
// afterwards.
void ExpectFixturePixels(HBITMAP b, int bpp, const std::string& name) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetPixel(dc, x, y), Expected(bpp, x, y)) << name << " " << x << "," << y;
  SelectObject(dc, old);
  DeleteDC(dc);
}

TEST_F(DibTest, LoadImageReadsEveryDepthHeaderAndRowOrder) {
  int loaded = 0;
  for (int header : {12, 40, 108, 124})
    for (int bpp : {1, 4, 8, 24, 32})
      for (const char* order : {"bu", "td"}) {
        // The 12-byte core header has an unsigned height, so it cannot mark a top-down picture,
        // and 32 bits is not among its depths.
        if (header == 12 && (bpp == 32 || std::string(order) == "td")) continue;
        const std::string name =
            "h" + std::to_string(header) + "_b" + std::to_string(bpp) + "_" + order + ".bmp";
        HANDLE h = LoadImageW(nullptr, Fixture(name).c_str(), IMAGE_BITMAP, 0, 0,
                              LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        ASSERT_NE(h, nullptr) << name << " " << GetLastError();
        HBITMAP b = static_cast<HBITMAP>(h);
        DIBSECTION ds{};
        // GetObjectW fills a whole DIBSECTION only for a DIB section; a device bitmap yields just
        // the smaller BITMAP.
        EXPECT_EQ(GetObjectW(b, sizeof ds, &ds), int(sizeof ds)) << "a DIB section";
        EXPECT_EQ(ds.dsBm.bmBitsPixel, bpp) << name;
        ExpectFixturePixels(b, bpp, name);
        // Without LR_CREATEDIBSECTION: a device bitmap with the same pixels.
        HBITMAP ddb = static_cast<HBITMAP>(LoadImageW(nullptr, Fixture(name).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        ASSERT_NE(ddb, nullptr);
        ExpectFixturePixels(ddb, bpp, name);
        DeleteObject(ddb);
        DeleteObject(b);
        ++loaded;
      }
  // The core header contributes 4 depths in one row order, and the other three headers 5 depths in
  // two orders each: 34 files. The count catches a skip condition that drops too many.
  EXPECT_EQ(loaded, 4 + 5 * 2 * 3);
}

TEST_F(DibTest, ABmpWhoseHeaderDisagreesWithTheFileIsRefused) {
  for (const char* name : {"bad_truncated.bmp", "bad_offset.bmp", "bad_colours.bmp", "bad_sizeimage.bmp",
                           "bad_width.bmp", "bad_filesize.bmp", "bad_inside_table.bmp"}) {
    // Cleared so that the code checked below comes from this load and not from an earlier one.
    SetLastError(0);
    // The count must be the same after the refusal, so a bitmap created before the fault is
    // noticed has to be freed again.
    const int before = Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Bitmap);
    EXPECT_EQ(LoadImageW(nullptr, Fixture(name).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION),
              nullptr)
        << name;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA)) << name;
    EXPECT_EQ(Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Bitmap), before);
  }
  // Empty and cut-short files, written here.
  for (size_t cut : {size_t(0), size_t(10), size_t(20), size_t(60)}) {
    // A BMP starts with a 14-byte file header and, in this one, a 40-byte info header. The cuts
    // therefore leave nothing, part of the first header, part of the second, and a few bytes
    // beyond both.
    const std::string good = Stand::ReadFile(std::string(QV_SOURCE_DIR) + "/testdata/gdi/h40_b8_bu.bmp");
    Stand::WriteFile(Stand::MachinePath("drive_c/img/cut.bmp"), good.substr(0, cut));
    EXPECT_EQ(LoadImageW(nullptr, u"C:\\img\\cut.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr) << cut;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  }
  EXPECT_EQ(LoadImageW(nullptr, u"C:\\img\\none.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  // A missing file has to be distinguishable from a damaged one.
  EXPECT_NE(GetLastError(), DWORD(ERROR_INVALID_DATA));
}

// Loading as a data file makes the resources readable without running any of the module's code.
// The caller checks for null and releases the handle with FreeLibrary.
HMODULE SampleResources() {
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/QVSRES.DLL"),
                   Stand::ReadFile(std::string(QV_SAMPLE_PRINTER_DIR) + "/QVSRES.DLL"));
  return LoadLibraryExW(u"C:\\Drv\\QVSRES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

TEST_F(DibTest, TheSamplesPicturesLoadAsResourcesWithTheFilesPixels) {
  HMODULE res = SampleResources();
  ASSERT_NE(res, nullptr);
  HBITMAP eight = LoadBitmapW(res, MAKEINTRESOURCEW(29001));
  HBITMAP viaStand = Stand::Gdi::LoadBitmapImage(res, MAKEINTRESOURCEW(29001), 0, 0, 0);
  ASSERT_NE(viaStand, nullptr);
  DeleteObject(viaStand);
  ASSERT_NE(eight, nullptr) << GetLastError();
  HBITMAP eightDib = static_cast<HBITMAP>(LoadImageW(res, MAKEINTRESOURCEW(29001), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(eightDib, nullptr);
  BITMAP bm{};
  GetObjectW(eightDib, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 8);
  EXPECT_EQ(bm.bmWidth, 16);
  EXPECT_EQ(bm.bmHeight, 12);
  Stand::Gdi::Picture a, b;
  ASSERT_TRUE(Stand::Gdi::Capture(eight, &a));
  ASSERT_TRUE(Stand::Gdi::Capture(eightDib, &b));
  // The device bitmap and the DIB section come from one resource, so their captured pixels have to
  // agree whatever their storage.
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.At(9, 2), 0x800000u) << "index 41 is the one red entry";
  EXPECT_EQ(a.At(3, 1), 0x131313u) << "index 19 of the grey ramp";
  HBITMAP one = LoadBitmapW(res, MAKEINTRESOURCEW(29002));
  ASSERT_NE(one, nullptr);
  GetObjectW(one, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1) << "a black and white picture stays monochrome";
  Stand::Gdi::Picture m;
  ASSERT_TRUE(Stand::Gdi::Capture(one, &m));
  // One byte a row, the highest bit leftmost, a set bit meaning white: 0xA5 is 10100101, so row 0
  // starts white, black, white, black.
  const BYTE rows[8] = {0xA5, 0x5A, 0xF0, 0x0F, 0xCC, 0x33, 0xFF, 0x81};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(m.At(x, y), ((rows[y] >> (7 - x)) & 1) ? 0xFFFFFFu : 0u) << x << "," << y;
  // The same bytes from the file.
  Stand::WriteFile(Stand::MachinePath("drive_c/img/picture8.bmp"),
                   Stand::ReadFile(std::string(QV_SOURCE_DIR) + "/testdata/printers/qv-sample/picture8.bmp"));
  HBITMAP file = static_cast<HBITMAP>(LoadImageW(nullptr, u"C:\\img\\picture8.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  Stand::Gdi::Picture f;
  ASSERT_TRUE(Stand::Gdi::Capture(file, &f));
  // A bitmap resource is stored without the file header, so the two loads find their pixels
  // differently but must end with the same picture.
  EXPECT_EQ(f.pixels, a.pixels);
  EXPECT_EQ(LoadBitmapW(res, MAKEINTRESOURCEW(29999)), nullptr);
  for (HBITMAP h : {eight, eightDib, one, file}) DeleteObject(h);
  FreeLibrary(res);
}

TEST_F(DibTest, DrawIconLeavesTheDestinationWhereTheMaskIsOne) {
  // A 4 × 4 icon of the window system: transparent (mask 1) on the left
  // half, red on the right, one half-transparent pixel.
  Stand::Gdi::IconImage image;
  image.width = image.height = 4;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) image.argb.push_back(x < 2 ? 0x00000000u : 0xFFFF0000u);
  // The bottom right pixel, with alpha 128 of 255.
  image.argb[3 * 4 + 3] = 0x80FF0000u;
  HICON const known = reinterpret_cast<HICON>(uintptr_t(0x1C0));
  // The lambda holds references to known and image, so it may only stay installed while this
  // test's locals exist.
  Stand::Gdi::SetIconResolver([&](HICON h, Stand::Gdi::IconImage* out) {
    if (h != known) return false;
    *out = image;
    return true;
  });
  for (bool ex : {true, false}) {
    Canvas dst(8, 8, 32, RGB(0, 0, 200));
    SetTextColor(dst.dc, RGB(9, 9, 9));
    // A width and height of 0 without DI_DEFAULTSIZE mean the icon's own size, so both calls
    // should draw the same 4 × 4 pixels.
    if (ex) EXPECT_TRUE(DrawIconEx(dst.dc, 2, 2, known, 0, 0, 0, nullptr, DI_NORMAL));
    else EXPECT_TRUE(DrawIcon(dst.dc, 2, 2, known));
    EXPECT_EQ(dst.Count(RGB(0, 0, 200), RECT{2, 2, 4, 6}), 8) << "kept under the mask";
    // The right half covers 8 pixels, and the half-transparent one is not pure red, which leaves
    // 7.
    EXPECT_EQ(dst.Count(RGB(255, 0, 0), RECT{4, 2, 6, 6}), 7) << "the picture elsewhere";
    // Icon pixel (3, 3) lands at (5, 5). Red is 255 * 128 / 255 = 128, and the blue left over is
    // 200 * 127 / 255, rounded to 100.
    EXPECT_EQ(dst.At(5, 5), RGB(128, 0, 100)) << "half of each";
    EXPECT_EQ(dst.Count(RGB(0, 0, 200)), 64 - 8);
    // Drawing through a mask can involve the context's text colour, so the caller's value must
    // survive.
    EXPECT_EQ(GetTextColor(dst.dc), RGB(9, 9, 9));
  }
  // Twice the size, and the mask alone.
  Canvas big(8, 8, 32, RGB(0, 0, 200));
  EXPECT_TRUE(DrawIconEx(big.dc, 0, 0, known, 8, 8, 0, nullptr, DI_NORMAL));
  // Doubled, the right half has 32 pixels and the blended one has grown to a block of 4.
  EXPECT_EQ(big.Count(RGB(255, 0, 0), RECT{4, 0, 8, 8}), 32 - 4);
  Canvas mask(4, 4, 32, RGB(0, 0, 200));
  EXPECT_TRUE(DrawIconEx(mask.dc, 0, 0, known, 0, 0, 0, nullptr, DI_MASK));
  // The mask is black wherever the icon paints; the half-transparent pixel counts as painted, so
  // the whole right half is black.
  EXPECT_EQ(mask.Count(RGB(0, 0, 0)), 8);
  SetLastError(0);
  EXPECT_FALSE(DrawIcon(mask.dc, 0, 0, reinterpret_cast<HICON>(uintptr_t(0x1C4)))) << "no such icon";
  Stand::Gdi::SetIconResolver(nullptr);
}

}  // namespace
