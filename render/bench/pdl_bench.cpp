// Encodes pages of vector drawing into a memory sink and reports, against
// copying each page's raw raster (A4 at 600 dpi, 3 bytes a pixel) in the
// same run: the time ratio, the stream size, and memory after a tenth of
// the pages and after all of them, which should be the same. Then the
// images of image_pages.cpp and the text of text_pages.cpp.
//
//   pdl_bench [pages]      (default 20)
//   pdl_bench jpeg DIR N   the JPEG mode on each picture of image_pages.cpp,
//                          N times, its pixels written to DIR for tjbench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "stand/engine.h"
#include "xl_clip.h"
#include "xl_geometry.h"
#include "xl_operators.h"

using namespace Qvpf;

int RunImagePages(int pages);
int RunTextPages(int pages);
int RunJpegImages(const char* dir, int rounds);

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4;
}

namespace {

constexpr int kWidth = 4961, kHeight = 7016;  // A4 at 600 dpi

POINTFIX Fx(int x, int y) { return {x * 16, y * 16}; }

bool EncodePage(PdlState& s, std::mt19937& rng, int page) {
  ResetXlStateCache(s);
  s.clip.kind = kClipResetPending;
  std::uniform_int_distribution<int> x(0, kWidth), y(0, kHeight);
  bool ok = SelectClip(s, nullptr, nullptr, nullptr) == 1 && XlSetColorSpace(s, 1) == 0;
  // Paths of 10 to 10000 points, filled and stroked under changing clips.
  for (int n = 10; n <= 10000 && ok; n *= 10) {
    RECTL r = {x(rng) / 2, y(rng) / 2, kWidth - x(rng) / 3, kHeight - y(rng) / 3};
    CLIPOBJ* clip = Stand::Engine::CreateClip(DC_RECT, r);
    ok = SelectClip(s, clip, nullptr, nullptr) == 1;
    Stand::Engine::DestroyClip(clip);
    std::vector<XlPoint> pts(n);
    for (XlPoint& p : pts) p = {x(rng), y(rng)};
    XlPoint current = pts[0];
    uint16_t dash[4] = {uint16_t(10 + page % 5), 20, 5, 20};
    ok = ok && XlSetBrushGray(s, uint8_t(n)) == 0 && XlSetPenGray(s, 0) == 0 && XlSetPenWidth(s, 4) == 0 &&
         XlSetLineDash(s, 4, dash, 0) == 0 && XlNewPath(s) == 0 && XlSetCursor(s, pts[0].x, pts[0].y) == 0 &&
         XlLinePath(s, uint32_t(n - 1), pts.data() + 1, current) == 0 && XlCloseSubPath(s) == 0 && XlPaintPath(s) == 0;
  }
  // A complex clip, then rectangles and ellipses under it.
  CLIPOBJ* tri = Stand::Engine::CreateClip(
      DC_COMPLEX, {0, 0, kWidth, kHeight},
      {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {Fx(0, 0), Fx(kWidth, 0), Fx(kWidth / 2, kHeight)}}});
  ok = ok && SelectClip(s, tri, nullptr, nullptr) == 1 && XlSetSolidLine(s) == 0;
  Stand::Engine::DestroyClip(tri);
  for (int i = 0; i < 200 && ok; ++i) {
    int l = x(rng), t = y(rng);
    ok = XlSetBrushGray(s, uint8_t(i)) == 0 && XlRectangle(s, l, t, l + 100, t + 60) == 0 &&
         XlEllipse(s, t % kWidth, l, t % kWidth + 80, l + 80) == 0;
  }
  return ok && s.sink->Flush() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "jpeg") == 0) return RunJpegImages(argv[2], std::max(1, std::atoi(argv[3])));
  int pages = argc > 1 ? std::atoi(argv[1]) : 20;
  if (pages < 1) pages = 1;
  MemorySink sink;
  sink.KeepBytes(false);
  PdlState state;
  state.sink = &sink;
  std::mt19937 rng(1);
  std::vector<uint8_t> raster(size_t(kWidth) * kHeight * 3, 0xFF), copy(raster.size());
  double encodeSeconds = 0, copySeconds = 0;
  long memoryTenth = 0;
  using Clock = std::chrono::steady_clock;
  for (int p = 0; p < pages; ++p) {
    auto t0 = Clock::now();
    if (!EncodePage(state, rng, p)) {
      std::fprintf(stderr, "page %d: a write failed\n", p + 1);
      return 1;
    }
    auto t1 = Clock::now();
    raster[size_t(p) % raster.size()] ^= 1;
    std::memcpy(copy.data(), raster.data(), raster.size());
    auto t2 = Clock::now();
    encodeSeconds += std::chrono::duration<double>(t1 - t0).count();
    copySeconds += std::chrono::duration<double>(t2 - t1).count();
    if (p + 1 == (pages + 9) / 10) memoryTenth = ResidentKiB();
  }
  long memoryAll = ResidentKiB();
  ReleaseClipState(state);
  double rasterBytes = double(raster.size()) * pages;
  std::printf("pages %d\n", pages);
  std::printf("time against raster copy   %.3f\n", copySeconds > 0 ? encodeSeconds / copySeconds : 0.0);
  std::printf("stream against raster size %.6f (%zu bytes)\n", double(sink.DeliveredCount()) / rasterBytes,
              sink.DeliveredCount());
  int tenth = (pages + 9) / 10;
  std::printf("resident memory KiB after %d pages %ld, after %d pages %ld\n", tenth, memoryTenth, pages, memoryAll);
  if (pages > tenth)
    std::printf("memory growth per page after the first tenth: %.1f KiB\n",
                double(memoryAll - memoryTenth) / (pages - tenth));
  if (RunImagePages(pages) != 0) return 1;
  if (RunTextPages(pages) != 0) return 1;
  return copy[0] == 0x42 ? 2 : 0;  // keeps the copy from being optimised away
}
