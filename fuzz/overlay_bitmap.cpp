// A bitmap watermark's ".bmp" as the document events of the host-based core
// print it: the file named by "wmBitmap" read by LoadOverlayDib (its header,
// palette and rows checked against each other and the file's size), grey or
// in colour, lightened by a density, then drawn by DrawOverlayBitmap at its
// physical size onto a small page, placed once and tiled (each tile's move
// an escape, answered here).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DocEvent.h"
#include "OverlayGdi.h"
#include "fuzz_page.h"
#include "fuzz_support.h"
#include "windows.h"

using namespace Qvpf;

namespace {

// Small: stretching pixels is the drawing stand-in's work, not the reader's.
constexpr int kPage = 16;

HDC g_dc = nullptr;
std::vector<BYTE> g_record;

int AnswerEscape(HDC, int, int, const void*, int, void*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the files an input makes the driver read
  // or write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  SetDocEventEscape(&AnswerEscape);
  g_dc = QvFuzz::MakePageDC(kPage);
  // The 0x5001 reply: the page's rectangle and the sheet's, both the page.
  g_record = QvFuzz::PageRecord(kPage);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  const std::u16string path = QvFuzz::PutFile("drive_c/wm/fuzz.bmp", data, size);
  // The reader alone, each way the drawing asks for it.
  LoadOverlayDib(path, true, 40);
  LoadOverlayDib(path, false, 100);
  const GdiOverlayContext context;
  // 96 dpi: a picture of the usual 3780 pixels a metre is drawn about its
  // own size; a scale of 10 % makes tiles of a tenth.
  DrawOverlayBitmap(context, g_dc, g_record.data(), 96, 0x202, path, false, 100, true, false, 70);
  DrawOverlayBitmap(context, g_dc, g_record.data(), 96, 0, path, true, 10, true, true, 100);
  return 0;
}
