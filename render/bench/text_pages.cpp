// The text part of the page benchmark: pages of lines in a resident device
// font, in a TrueType soft font and in a bitmap soft font, then mixed pages
// of text, vectors and an image, all through the text hook. Timed in the
// same run against FreeType drawing the same glyphs into a raw 1-bit page
// and against copying the raw page raster (A4 at 600 dpi, 3 bytes a pixel);
// reported with the stream size against the raster, and memory and the
// soft fonts on the device at page end after a tenth of the pages and after
// all of them, which should be the same.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "blits.h"
#include "core_double.h"
#include "draw_device.h"
#include "font_test_support.h"
#include "image_blocks.h"
#include "images.h"
#include "stand/engine.h"
#include "stand/engine_font.h"
#include "stand/gdi.h"
#include "stand/package_files.h"
#include "text_out.h"
#include "xl_clip.h"
#include "xl_operators.h"

using namespace Qvpf;

// Of pdl_bench.cpp.
long ResidentKiB();

namespace {

// 210 mm is 4960.6 pixels and 297 mm is 7015.7, both rounded up.
constexpr int kWidth = 4961, kHeight = 7016;  // A4 at 600 dpi
// These fit the page with MakeLine's spacing: the last baseline is 300 + 110 * 59 = 6790 and the
// last character cell ends at 300 + 60 * 70 = 4500.
constexpr int kLines = 60, kChars = 70;

// One line of text: characters, glyph ids of the soft fonts and positions.
struct Line {
  // DrawLine hands out pointers into both vectors, so a line has to outlive the call that draws
  // it.
  std::u16string text;
  std::vector<GLYPHPOS> glyphs;
};

// Start must succeed before anything is drawn, and Stop ends the run. The printer state, the fonts
// and the sink serve all kinds of page in turn, so counts carry over from one kind to the next.
struct Bench {
  Testing::CoreDouble core;
  Testing::FakeSource source;
  DeviceFontState fonts;
  MemorySink sink;
  PdlState s;
  TaggedDrawDevice device;
  SURFOBJ target = {};
  ColorConversionContext context;
  ImageWorkFile* work = nullptr;
  PendingImageList* queue = nullptr;
  uint8_t settings[16] = {};
  // FreeType reads the face straight from these bytes without copying them, so they must stay
  // unchanged until the face is closed.
  std::vector<uint8_t> dejavu;
  // The record is followed by 40 zeroed bytes for the face name; the name takes 22 of them and the
  // zeros after it end the string.
  std::vector<uint8_t> metrics = std::vector<uint8_t>(sizeof(IFIMETRICS) + 40, 0);
  XFORMOBJ* xform = nullptr;
  FONTOBJ* deviceFont = nullptr;
  FONTOBJ* trueType = nullptr;
  FONTOBJ* bitmap = nullptr;
  BRUSHOBJ* black = nullptr;
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  bool Start() {
    dejavu = Stand::PackageFileBytes("fonts-dejavu-core", "/DejaVuSans.ttf");
    if (dejavu.empty()) {
      std::fprintf(stderr, "fonts-dejavu-core is not installed\n");
      return false;
    }
    for (uint16_t id : {270, 455, 291, 17, 1335}) core.properties[id] = 0;
    core.properties[20] = core.properties[21] = core.properties[348] = 600;
    s.sink = &sink;
    s.core = &core;
    // The stream is counted but not kept; otherwise the sink's own growth would hide in the
    // resident memory figures.
    sink.KeepBytes(false);
    std::memset(&context, 0, sizeof context);
    s.colorContext = &context;
    s.job.settingsBlock = settings;
    if (CreatePageSpool(&work, &s, &queue, 0, nullptr) != 0) return false;
    s.imageWorkFile = work;
    s.pendingImages = queue;
    device.pdl = &s;
    // RenderTextOut is given no PdlState, only this surface, so the device set here is its way to
    // s.
    target.dhpdev = reinterpret_cast<DHPDEV>(&device);
    Stand::Gdi::SetFontFamilies({});
    fonts.heap = HeapCreate(0, 0, 0);
    fonts.core = &core;
    fonts.source = &source;
    Testing::Spec courier;
    courier.face = "Courier";
    // The source needs its font before BuildDeviceFontList runs, as do the heap and core fields
    // set above.
    source.Add(courier, u"", u"Courier         ", 590);
    if (BuildDeviceFontList(fonts) != 1) return false;
    s.fonts = &fonts;
    // 10 points at 600 dpi: an em of 83 pixels over 2048 units.
    const float scale = 83.0f / 2048;
    // 10 points are 83.3 pixels at 600 dpi, taken as 83. A width of 1024 font units thus becomes
    // 41.5 pixels.
    xform = Stand::Engine::CreateXform({scale, 0, 0, scale, 0, 0});
    deviceFont = Stand::Engine::CreateFontObj(1, xform, FO_TYPE_DEVICE);
    auto* ifi = reinterpret_cast<IFIMETRICS*>(metrics.data());
    // Both names are offsets from the start of the record and point at the one string stored right
    // after it.
    ifi->dpwszFaceName = ifi->dpwszFamilyName = sizeof(IFIMETRICS);
    ifi->fwdUnitsPerEm = 2048;
    std::memcpy(metrics.data() + sizeof(IFIMETRICS), u"DejaVu Sans", 22);
    trueType = Stand::Engine::CreateFontObj(0, xform, FO_TYPE_TRUETYPE);
    Stand::Engine::SetFontObjMetrics(trueType, ifi);
    Stand::Engine::SetFontObjFile(trueType, dejavu.data(), static_cast<ULONG>(dejavu.size()));
    // No font file for the driver: the engine's bitmaps go as a bitmap font.
    bitmap = Stand::Engine::CreateFontObj(0, xform, FO_TYPE_TRUETYPE);
    Stand::Engine::SetFontObjMetrics(bitmap, ifi);
    Stand::Engine::SetFontObjGlyphSource(bitmap, dejavu.data(), static_cast<ULONG>(dejavu.size()));
    black = Stand::Engine::CreateBrush(0x000000);
    // The face gets the same 83 pixel em as the transform, so both sides draw glyphs of equal
    // size. The size is set once here and RasterLine relies on it.
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, dejavu.data(), static_cast<FT_Long>(dejavu.size()), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, 83) != 0)
      return false;
    return true;
  }

  // Order matters: the font lists are released while fonts.heap still exists, the font objects go
  // before the transform they were created with, and the face is closed before its library, which
  // would otherwise close it too.
  void Stop() {
    FreeSoftFonts(fonts.softFonts);
    FreeDeviceFontList(fonts);
    HeapDestroy(fonts.heap);
    Stand::Engine::DestroyBrush(black);
    for (FONTOBJ* f : {deviceFont, trueType, bitmap}) Stand::Engine::DestroyFontObj(f);
    Stand::Engine::DestroyXform(xform);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    FreePageSpool(&work, &queue);
    ReleaseClipState(s);
  }

  // Draws one number from rng for the line, so equal seeds give equal pages. The glyph ids come
  // from the FreeType face, which means Start has to have opened it.
  Line MakeLine(std::mt19937& rng, int row) {
    static const char kText[] = "The quick brown fox jumps over the lazy dog, 0123456789; PACK MY BOX!";
    Line l;
    const int start = static_cast<int>(rng() % 20);
    int x = 300;
    for (int i = 0; i < kChars; ++i) {
      // The sample has 69 characters without its terminator, and the index wraps: with start 5,
      // character 64 is the first T again.
      const char c = kText[(start + i) % (sizeof kText - 1)];
      l.text.push_back(static_cast<char16_t>(c));
      l.glyphs.push_back({FT_Get_Char_Index(face, static_cast<FT_ULong>(c)), nullptr, {x, 300 + 110 * row}});
      x += 60;
    }
    return l;
  }

  bool DrawLine(FONTOBJ* font, Line& l) {
    STROBJ str = {};
    str.cGlyphs = static_cast<ULONG>(l.glyphs.size());
    // The increment repeats the 60 pixel step that MakeLine put into the positions. The two must
    // change together, or the string record would contradict its own glyph positions.
    str.flAccel = SO_HORIZONTAL;
    str.ulCharInc = 60;
    str.pgp = l.glyphs.data();
    str.pwszOrg = l.text.data();
    // The box runs from 80 pixels above the baseline to 20 below it and one step past the last
    // glyph; row 0 gives 300, 220 to 4500, 320. The line must not be empty, since its first and
    // last glyphs are read.
    str.rclBkGround = {l.glyphs.front().ptl.x, l.glyphs.front().ptl.y - 80, l.glyphs.back().ptl.x + 60,
                       l.glyphs.front().ptl.y + 20};
    return RenderTextOut(&target, &str, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D0D) == TRUE;
  }

  // FreeType's images of the same glyphs ORed into a raw 1-bit page.
  void RasterLine(const Line& l, std::vector<uint8_t>& page) {
    // Rows are padded to whole bytes: 4961 pixels take 621.
    const int stride = (kWidth + 7) / 8;
    for (const GLYPHPOS& g : l.glyphs) {
      if (FT_Load_Glyph(face, g.hg, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      const FT_Bitmap& b = face->glyph->bitmap;
      // FreeType measures bitmap_top upwards from the baseline while page rows count downwards,
      // hence the subtraction.
      const int left = g.ptl.x + face->glyph->bitmap_left, top = g.ptl.y - face->glyph->bitmap_top;
      for (unsigned y = 0; y < b.rows; ++y)
        for (unsigned x = 0; x < b.width; ++x) {
          const int px = left + int(x), py = top + int(y);
          if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
          // The leftmost pixel is the high bit in both bitmaps: page column 10 is byte 1, mask
          // 0x20. ORing keeps the ink of glyphs that overlap.
          if (b.buffer[y * b.pitch + x / 8] & (0x80 >> (x % 8))) page[size_t(py) * stride + px / 8] |= uint8_t(0x80 >> (px % 8));
        }
    }
  }
};

struct Kind {
  const char* name;
  int font;  // 0 device, 1 TrueType, 2 bitmap, 3 all three with vectors and an image
};

}  // namespace

// Needs at least one page, because the stream size is divided by the count; main raises smaller
// values to 1. Gives 1 when setup or a write fails.
int RunTextPages(int pages) {
  using Clock = std::chrono::steady_clock;
  Bench b;
  if (!b.Start()) {
    b.Stop();
    return 1;
  }
  std::vector<uint8_t> raster(size_t(kWidth) * kHeight * 3, 0xFF), copy(raster.size());
  std::vector<uint8_t> mono(size_t((kWidth + 7) / 8) * kHeight);
  std::vector<uint8_t> picture(size_t(400) * 300 * 3);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7 / 3);
  SURFOBJ image = {};
  image.sizlBitmap = {400, 300};
  image.iBitmapFormat = BMF_24BPP;
  image.lDelta = 400 * 3;
  image.pvScan0 = image.pvBits = picture.data();
  const Kind kinds[] = {{"device font", 0}, {"TrueType soft font", 1}, {"bitmap soft font", 2},
                        {"mixed text, vectors and image", 3}};
  int status = 0;
  for (const Kind& k : kinds) {
    // Reseeded for each kind, so all four draw the same lines and their times can be compared.
    std::mt19937 rng(3);
    double textTime = 0, freetypeTime = 0, copyTime = 0;
    // The sink's count runs on across kinds, so each kind reports the difference from here.
    const size_t before = b.sink.DeliveredCount();
    long memoryTenth = 0;
    uint32_t fontsTenth = 0, fontsLast = 0;
    for (int p = 0; p < pages && status == 0; ++p) {
      std::vector<Line> lines;
      // The lines are made before the clock starts; looking up glyph ids is not part of either
      // side's time.
      for (int r = 0; r < kLines; ++r) lines.push_back(b.MakeLine(rng, r));
      auto t0 = Clock::now();
      // A new page must not rely on state sent for the last one, so the cached state is dropped
      // and the clip marked for resetting before SelectClip.
      ResetXlStateCache(b.s);
      b.s.clip.kind = kClipResetPending;
      bool ok = SelectClip(b.s, nullptr, nullptr, nullptr) == 1 && XlSetColorSpace(b.s, 1) == 0;
      for (int r = 0; r < kLines && ok; ++r) {
        // Mixed pages change font on every line: row 0 is the device font, row 1 TrueType, row 2
        // bitmap, row 3 the device font again.
        const int font = k.font == 3 ? r % 3 : k.font;
        ok = b.DrawLine(font == 0 ? b.deviceFont : font == 1 ? b.trueType : b.bitmap, lines[r]);
        // Six rows, 0 to 50, also get a bar and an ellipse, with grays from 0 to 200.
        if (k.font == 3 && r % 10 == 0)
          ok = ok && XlSetBrushGray(b.s, uint8_t(r * 4)) == 0 && XlRectangle(b.s, 300, 300 + 110 * r, 4600, 320 + 110 * r) == 0 &&
               XlEllipse(b.s, 4000, 200 + 110 * r, 4400, 600 + 110 * r) == 0;
      }
      if (ok && k.font == 3) {
        // The same 400 by 300 size as the source, so the image is not scaled.
        RECTL dest{2000, 3000, 2400, 3300};
        ok = RenderImageBlt(b.s, nullptr, &image, 400, 300, POINTL{0, 0}, dest, nullptr, nullptr, nullptr, 2, 0xCC) &&
             FlushPendingImages(b.s, false) == 0;
      }
      // Counted before the removal below, which would otherwise leave only the fonts it did not
      // remove.
      fontsLast = b.fonts.softFonts.count;
      RemoveDownloadedFonts(b.s, b.fonts.softFonts);
      ok = ok && b.sink.Flush() == 0;
      auto t1 = Clock::now();
      // Clearing the page counts towards FreeType's time. On mixed pages FreeType still draws only
      // the text, so that ratio also carries our vectors and image.
      std::memset(mono.data(), 0, mono.size());
      for (int r = 0; r < kLines; ++r) b.RasterLine(lines[r], mono);
      auto t2 = Clock::now();
      // One byte changes per page so that no two copies in a row have the same source.
      raster[size_t(p) % raster.size()] ^= 1;
      std::memcpy(copy.data(), raster.data(), raster.size());
      auto t3 = Clock::now();
      textTime += std::chrono::duration<double>(t1 - t0).count();
      freetypeTime += std::chrono::duration<double>(t2 - t1).count();
      copyTime += std::chrono::duration<double>(t3 - t2).count();
      if (!ok) {
        std::fprintf(stderr, "%s, page %d: a write failed\n", k.name, p + 1);
        status = 1;
      }
      // The tenth is rounded up: 20 pages sample after page 2, and 5 pages after page 1.
      if (p + 1 == (pages + 9) / 10) memoryTenth = ResidentKiB(), fontsTenth = fontsLast;
    }
    if (status) break;
    const double stream = double(b.sink.DeliveredCount() - before) / pages;
    std::printf("text, %s: time against FreeType %.2f, raster copy %.2f; stream against raster %.6f\n", k.name,
                freetypeTime > 0 ? textTime / freetypeTime : 0.0, copyTime > 0 ? textTime / copyTime : 0.0,
                stream / double(raster.size()));
    std::printf("  soft fonts at page end %u then %u, left after the page %u; resident KiB %ld then %ld\n", fontsTenth,
                fontsLast, b.fonts.softFonts.count, memoryTenth, ResidentKiB());
  }
  b.Stop();
  // Reading the copies keeps them from being optimised away.
  return status ? status : (copy[0] == 0x42 && mono[0] == 0x42 ? 2 : 0);
}
