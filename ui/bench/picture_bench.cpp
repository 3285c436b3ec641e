// A layered picture of three 300 x 200 layers, each with its magenta mask,
// painted into a window's surface, and, as the baseline, a prepared
// 300 x 200 bitmap blitted there with SRCCOPY; both in this run. Prints both
// times and their ratio.
//
//   picture_bench [rounds]      (default 1000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BitmapCtrl.h"
#include "stand/machine.h"
#include "win/gdi.h"
#include "windows.h"

namespace {

using namespace Qvpf;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 300, kHeight = 200;

// Fills the whole bitmap with the transparent colour, then paints one opaque block that moves and
// widens with id. For id 1 the block spans x 20 to 190 in RGB(40, 150, 90); for id 3 it spans 60
// to 270 in RGB(120, 50, 90), so the layers overlap. Ids above 4 would make the green part
// negative. The caller owns the returned bitmap.
HBITMAP MakeLayer(LONG id) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH magenta = CreateSolidBrush(kTransparentColor), colour = CreateSolidBrush(RGB(40 * id, 200 - 50 * id, 90));
  RECT all{0, 0, kWidth, kHeight}, part{20 * static_cast<LONG>(id), 30, 150 + 40 * static_cast<LONG>(id), 170};
  FillRect(dc, &all, magenta);
  FillRect(dc, &part, colour);
  DeleteObject(magenta);
  DeleteObject(colour);
  // Deselecting frees the bitmap for the caller, since a bitmap can be selected into only one
  // context at a time.
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// Three layers made here instead of read from a library.
class BenchPicture : public CBitmapCtrl {
 public:
  explicit BenchPicture(HWND window) : CBitmapCtrl(nullptr, nullptr, GetParent(window), "BMP_Bench") {
    window_ = window;
    // These ids come back through LoadBitmapResource as the argument of MakeLayer, so they choose
    // each layer's colour and block.
    for (LONG id = 1; id <= 3; ++id) {
      auto layer = std::make_unique<CBitmapLayer>();
      layer->id = id;
      layers_.push_back(std::move(layer));
    }
  }
  bool IsImageMixed() override { return true; }
  // Ignores the module, which FindBitmapModule gives as null, and makes a new bitmap on every
  // call.
  HBITMAP LoadBitmapResource(HMODULE, LONG id) override { return MakeLayer(id); }
  HMODULE FindBitmapModule(LONG) override { return nullptr; }
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  std::string machine = (std::filesystem::temp_directory_path() / "qv-picture-bench-XXXXXX").string();
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::ResetAll();
  HWND top = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                             nullptr);
  HWND child = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 10, 10, kWidth, kHeight, top, nullptr,
                               nullptr, nullptr);
  BenchPicture picture(child);
  HDC window = GetDC(child);
  auto start = Clock::now();
  // The layer list was filled in the constructor, so only the painting is timed.
  for (int r = 0; r < rounds; ++r) picture.DrawLayers(window, picture.GetLayers());
  const double layered_s = Seconds(start);

  HDC screen = GetDC(nullptr);
  HDC prepared = CreateCompatibleDC(screen);
  // Prepared before the clock restarts, so the baseline times the copying alone. This bitmap
  // belongs to main, which deletes it below once it is deselected.
  HBITMAP bitmap = MakeLayer(1);
  HGDIOBJ old = SelectObject(prepared, bitmap);
  start = Clock::now();
  // SRCCOPY copies every pixel, magenta included, with no mask step.
  for (int r = 0; r < rounds; ++r) BitBlt(window, 0, 0, kWidth, kHeight, prepared, 0, 0, SRCCOPY);
  const double blit_s = Seconds(start);
  SelectObject(prepared, old);
  DeleteObject(bitmap);
  DeleteDC(prepared);
  ReleaseDC(nullptr, screen);
  // Given back before DestroyWindow, while child is still a valid window.
  ReleaseDC(child, window);
  DestroyWindow(top);
  std::printf("layered picture (3 layers with masks): %d paints in %.3f s (%.1f us each)\n", rounds, layered_s,
              1e6 * layered_s / rounds);
  // Seconds become microseconds per blit: 0.5 s over 1000 rounds prints as 500.0 us.
  std::printf("baseline SRCCOPY blit: %d blits in %.3f s (%.1f us each)\n", rounds, blit_s, 1e6 * blit_s / rounds);
  std::printf("ratio: %.1f\n", blit_s > 0 ? layered_s / blit_s : 0.0);
  std::filesystem::remove_all(machine);
  // The exit code is 0 only if the control holds a background cache after the paints; the times do
  // not affect it.
  return picture.GetBackgroundCache() ? 0 : 1;
}
