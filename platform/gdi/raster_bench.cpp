// Composes a finishing-preview picture as the preview does it: 20 masked
// layers of 200 × 250 pixels through BitBlt SRCAND (the mask) and SRCPAINT
// (the layer with black where it is transparent), then one StretchBlt
// HALFTONE to 150 %. The same composition as a plain per-pixel loop over the
// same buffers is the baseline; both results must be equal. Prints both
// times and their ratio.
//
//   platform_gdi_bench [rounds]      (default 20)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "win/gdi.h"

namespace {

using Clock = std::chrono::steady_clock;
// The output is exactly 3:2 of the input on both axes, so each output pixel covers two thirds of a
// source pixel each way.
constexpr int kW = 200, kH = 250, kLayers = 20, kOutW = 300, kOutH = 375;

// Owns a bitmap and a memory context that holds it for the object's whole life. It must not be
// copied, because two destructors would then delete the same handles; main therefore keeps its
// lists as unique_ptr.
struct Dib {
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  BYTE* bits = nullptr;
  Dib(int w, int h, int bpp) {
    // BITMAPINFO declares room for a single colour, but a 1-bit bitmap needs two, hence this
    // larger struct. Zero-initialising it leaves colour 0 black.
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD colors[2];
    } info{};
    // The negative height puts row 0 at the top, so y * width + x addresses the pixel GDI calls
    // (x, y).
    info.h = BITMAPINFOHEADER{40, w, -h, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0};
    info.colors[1] = RGBQUAD{255, 255, 255, 0};
    void* p = nullptr;
    bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<BYTE*>(p);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  // The bitmap has to leave the context before it can be deleted, so the initial one is selected
  // back first.
  ~Dib() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // For 32-bit bitmaps only: their rows have no padding. Masks go through bits and a byte stride.
  uint32_t* Px() { return reinterpret_cast<uint32_t*>(bits); }
};

// Layer k: a band of its own colour on a transparent (magenta) ground.
void MakeLayer(int k, Dib& picture, Dib& mask, Dib& cut) {
  // The product is taken before the mask: k = 19 gives 0x014283C0, cut to 0x004283C0. The low byte
  // is a multiple of 16, so no band can equal magenta.
  const uint32_t colour = 0x00102030u * uint32_t(k + 1) & 0x00FFFFFFu;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = (x + 2 * y + 7 * k) % 97 < 30 + k;
      picture.Px()[y * kW + x] = inside ? colour : 0x00FF00FFu;
    }
  // A colour-to-mono copy writes 1 where the source has its own context's background colour, so
  // this must precede the copy into the mask.
  SetBkColor(picture.dc, RGB(255, 0, 255));
  BitBlt(mask.dc, 0, 0, kW, kH, picture.dc, 0, 0, SRCCOPY);
  BitBlt(cut.dc, 0, 0, kW, kH, picture.dc, 0, 0, SRCCOPY);
  // Mask bit 1 (transparent) now reads as black and bit 0 as white, so the SRCAND blackens the
  // ground and keeps the band.
  SetBkColor(cut.dc, RGB(0, 0, 0));
  SetTextColor(cut.dc, RGB(255, 255, 255));
  BitBlt(cut.dc, 0, 0, kW, kH, mask.dc, 0, 0, SRCAND);
}

// Length shared by two half-open ranges; ranges that only touch give 0.
uint64_t Overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  const int64_t lo = a0 > b0 ? a0 : b0, hi = a1 < b1 ? a1 : b1;
  return hi > lo ? uint64_t(hi - lo) : 0;
}

// The baseline: the same operations written out over the pixel buffers.
void Baseline(const std::vector<std::vector<uint32_t>>& cuts, const std::vector<std::vector<BYTE>>& masks,
              std::vector<uint32_t>& field, std::vector<uint32_t>& out) {
  // Rows are padded to 4 bytes: 200 pixels take 25 bytes, stored in 28.
  const int maskStride = (kW + 31) / 32 * 4;
  for (size_t k = 0; k < cuts.size(); ++k)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted right by 5.
        const bool transparent = (masks[k][size_t(y) * maskStride + size_t(x / 8)] >> (7 - x % 8)) & 1;
        uint32_t& d = field[size_t(y) * kW + size_t(x)];
        d = ((transparent ? d : 0) | cuts[k][size_t(y) * kW + size_t(x)]) & 0x00FFFFFF;
      }
  for (int j = 0; j < kOutH; ++j)
    for (int i = 0; i < kOutW; ++i) {
      // Positions are scaled by both lengths to stay whole numbers: source column kx spans [300
      // kx, 300 kx + 300), output column i spans [200 i, 200 i + 200). Column 1 covers [200, 400),
      // which is 100 units each of source columns 0 and 1.
      const int64_t dx0 = int64_t(i) * kW, dy0 = int64_t(j) * kH;
      uint64_t sum[3] = {0, 0, 0}, total = 0;
      for (int ky = int(dy0 / kOutH); ky < int((dy0 + kH + kOutH - 1) / kOutH) && ky < kH; ++ky) {
        const uint64_t wy = Overlap(int64_t(ky) * kOutH, int64_t(ky + 1) * kOutH, dy0, dy0 + kH);
        for (int kx = int(dx0 / kOutW); kx < int((dx0 + kW + kOutW - 1) / kOutW) && kx < kW; ++kx) {
          const uint64_t w = wy * Overlap(int64_t(kx) * kOutW, int64_t(kx + 1) * kOutW, dx0, dx0 + kW);
          if (!w) continue;
          const uint32_t c = field[size_t(ky) * kW + size_t(kx)];
          sum[0] += w * (c >> 16 & 0xFF);
          sum[1] += w * (c >> 8 & 0xFF);
          sum[2] += w * (c & 0xFF);
          total += w;
        }
      }
      uint32_t v = 0;
      // Adding half the total rounds half up; red is packed first and ends in the highest byte.
      for (int c = 0; c < 3; ++c) v = v << 8 | uint32_t((sum[c] + total / 2) / total);
      out[size_t(j) * kOutW + size_t(i)] = v;
    }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  // Text that is not a number becomes 0 and ends here too, before rounds is used as a divisor.
  if (rounds < 1) return 2;
  Dib picture(kW, kH, 32), cut(kW, kH, 32), field(kW, kH, 32), out(kOutW, kOutH, 32);
  std::vector<std::unique_ptr<Dib>> masks, cuts;
  std::vector<std::vector<uint32_t>> cutCopies;
  std::vector<std::vector<BYTE>> maskCopies;
  for (int k = 0; k < kLayers; ++k) {
    masks.push_back(std::make_unique<Dib>(kW, kH, 1));
    cuts.push_back(std::make_unique<Dib>(kW, kH, 32));
    MakeLayer(k, picture, *masks.back(), *cuts.back());
    cutCopies.emplace_back(cuts.back()->Px(), cuts.back()->Px() + kW * kH);
    maskCopies.emplace_back(masks.back()->bits, masks.back()->bits + (kW + 31) / 32 * 4 * kH);
  }
  SetBkColor(field.dc, RGB(255, 255, 255));
  SetTextColor(field.dc, RGB(0, 0, 0));
  SetStretchBltMode(out.dc, HALFTONE);
  double gdi = 0, plain = 0;
  std::vector<uint32_t> baseField(kW * kH), baseOut(kOutW * kOutH);
  bool equal = true;
  for (int r = 0; r < rounds; ++r) {
    // Both sides draw into their field in place, so each round starts again from the same grey,
    // outside the timed spans.
    for (int i = 0; i < kW * kH; ++i) field.Px()[i] = baseField[size_t(i)] = 0x00E0E0E0u;
    auto start = Clock::now();
    for (int k = 0; k < kLayers; ++k) {
      // The mask must go first: it blackens the band's place, and only then does ORing the layer
      // in give the band's own colour.
      BitBlt(field.dc, 0, 0, kW, kH, masks[size_t(k)]->dc, 0, 0, SRCAND);
      BitBlt(field.dc, 0, 0, kW, kH, cuts[size_t(k)]->dc, 0, 0, SRCPAINT);
    }
    StretchBlt(out.dc, 0, 0, kOutW, kOutH, field.dc, 0, 0, kW, kH, SRCCOPY);
    gdi += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    Baseline(cutCopies, maskCopies, baseField, baseOut);
    plain += std::chrono::duration<double>(Clock::now() - start).count();
    // Only the three colour bytes are compared, since the baseline leaves the fourth at 0.
    for (int i = 0; i < kOutW * kOutH; ++i) equal = equal && (out.Px()[i] & 0x00FFFFFF) == baseOut[size_t(i)];
  }
  std::printf("finishing preview: %d layers of %dx%d, HALFTONE to %dx%d, %d rounds\n", kLayers, kW, kH, kOutW, kOutH,
              rounds);
  std::printf("  raster (BitBlt/StretchBlt): %.3f ms per picture\n", 1000 * gdi / rounds);
  std::printf("  plain loop (baseline):      %.3f ms per picture\n", 1000 * plain / rounds);
  std::printf("  ratio raster / baseline:    %.2f\n", plain > 0 ? gdi / plain : 0.0);
  if (!equal) {
    std::printf("  the pictures differ\n");
    return 1;
  }
  return 0;
}
