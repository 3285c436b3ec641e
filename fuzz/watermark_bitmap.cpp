// A bitmap watermark's BMP file as the watermark painter reads it: the
// mini-GDI bitmap reads the file's own headers and palette, has the window
// system load the picture as a DIB section and takes it as 24-bit rows;
// then the painter's pixel work (density, grey, the tiles' shrink) and the
// preview's drawing of it on a screen context.
#include <cstdint>
#include <memory>
#include <string>

#include "Bitmap.h"
#include "MiniGdi.h"
#include "fuzz_support.h"
#include "windows.h"

using namespace Qvpf;

namespace {

struct Screen {
  HDC dc = GetDC(nullptr);
  CPaintDC paint{dc, nullptr};
  CGraphics graphics{paint};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the files an input makes the driver read
  // or write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A file larger than this is refused before it is read.
  if (size > (size_t(256) << 20)) return -1;
  static Screen* screen = new Screen;
  const std::u16string path = QvFuzz::PutFile("drive_c/wm/fuzz.bmp", data, size);
  CBitmap bitmap(path);
  if (!bitmap.Load() || !bitmap.IsLoaded()) return 0;
  bitmap.ApplyDensity(60);
  bitmap.ToGrey();
  screen->graphics.DrawImage(bitmap, {0, 0, 32, 24});
  bitmap.Shrink(0.37);
  screen->graphics.DrawImage(bitmap, {0, 0, 16, 16});
  return 0;
}
