// The sample's "Draft" watermark painted on an A4 page at 600 dots per inch
// into PCL XL operator bytes, tiled over the whole page and, as the
// baseline, placed once in the centre; both in this run. Prints both times,
// the tile count and what one tile costs against the single placement.
//
//   watermark_bench [rounds]      (default 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Drivers.h"
#include "MiniGdi.h"
#include "WatermarkPainter.h"
#include "stand/machine.h"
#include "windows.h"

namespace {

using namespace Qvpf;
using namespace Qvpf::Watermarks;

// A printer context writing PCL XL whatever a device model would say: the
// bench needs no description.
class PclDC : public CPrintDC {
 public:
  PclDC(HDC dc, DEVMODEW* devmode) : CPrintDC(dc, nullptr, devmode) {}
  ITDriver* CreateDriver() override {
    auto* driver = new CTDriverPCL;
    driver->SetSpooler(GetSpooler());
    return driver;
  }
};

// The description's "Draft" entry.
WatermarkRecord Draft(bool tiled) {
  WatermarkRecord r{};
  r.type = kTypeText;
  const char16_t text[] = u"Draft";
  std::memcpy(r.text, text, sizeof text);
  r.font.lfHeight = 72;
  r.font.lfWeight = 700;
  r.font.lfClipPrecision = 16;
  r.font.lfPitchAndFamily = 34;
  const char16_t face[] = u"DejaVu Sans";
  std::memcpy(r.font.lfFaceName, face, sizeof face);
  r.color = RGB(255, 0, 0);
  r.angle = 45;
  r.density = 100;
  r.scale = 100;
  r.position = 4;
  r.border = kBorderCircle;
  r.repeatOnWholePage = tiled ? 1 : 0;
  return r;
}

struct Run {
  double seconds = 0;  // best round
  size_t bytes = 0;
  size_t tiles = 0;
  bool ok = true;
};

Run Paint(bool tiled, int rounds, HDC screen) {
  Run run;
  DEVMODEW devmode{};
  devmode.dmSize = sizeof devmode;
  devmode.dmPrintQuality = 600;
  const SIZE page{794, 1123};  // A4 in layout units (96 per inch)
  for (int i = 0; i < rounds; ++i) {
    CXSpooler spooler;
    PclDC dc(screen, &devmode);
    dc.SetSpooler(&spooler);
    const auto start = std::chrono::steady_clock::now();
    {
      CGraphics graphics(dc);
      CWatermarkPainter painter(&graphics, screen, page, {0, 0, page.cx, page.cy}, {0, 0, 0, 0});
      painter.record = Draft(tiled);
      run.ok = run.ok && painter.DrawText();
      if (i == 0) {
        std::vector<POINT> positions;
        if (tiled) painter.GetTilePositions(painter.GetRotatedSize(painter.GetContentSize()), positions);
        run.tiles = tiled ? positions.size() : 1;
      }
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.seconds = i == 0 ? took : std::min(run.seconds, took);
    run.bytes = spooler.Size();
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::string machine = (std::filesystem::temp_directory_path() / "qv-watermark-bench-XXXXXX").string();
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::ResetAll();
  HDC screen = GetDC(nullptr);
  const Run once = Paint(false, rounds, screen);
  const Run tiled = Paint(true, rounds, screen);
  ReleaseDC(nullptr, screen);
  std::filesystem::remove_all(machine);
  std::printf("placed once (baseline)   %10.1f us %8zu bytes\n", once.seconds * 1e6, once.bytes);
  std::printf("tiled over the page      %10.1f us %8zu bytes %zu tiles\n", tiled.seconds * 1e6, tiled.bytes,
              tiled.tiles);
  const double perTile = tiled.tiles ? tiled.seconds / double(tiled.tiles) : 0;
  std::printf("one tile / placed once   %10.2f (%.1f us a tile, best of %d rounds)\n",
              once.seconds > 0 ? perTile / once.seconds : 0.0, perTile * 1e6, rounds);
  // Every answer must be right: the watermark drawn, bytes written, tiles
  // in proportion.
  if (!once.ok || !tiled.ok || once.bytes == 0 || tiled.tiles < 2 || tiled.bytes <= once.bytes) {
    std::fprintf(stderr, "watermark_bench: a painting failed\n");
    return 1;
  }
  return 0;
}
