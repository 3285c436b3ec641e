// A BMP picture as the window system loads one (LoadImageW's IMAGE_BITMAP
// half, Stand::Gdi::LoadBitmapImage): the bytes as a file (LR_LOADFROMFILE)
// and, without their 14-byte file header, as an RT_BITMAP resource of a
// module (which is how the resource compiler stores a .bmp); each as a
// device bitmap, a DIB section and a monochrome bitmap, at its own size and
// scaled as a control sizes it; every bitmap that loads is read back.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "stand/gdi.h"
#include "stand/modules.h"
#include "win/gdi.h"
#include "win/modules.h"
#include "win/winuser.h"
#include "windows.h"

namespace {

constexpr WORD kName = 1;

void ReadBack(HBITMAP bitmap) {
  if (!bitmap) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  Stand::Gdi::Picture picture;
  Stand::Gdi::Capture(bitmap, &picture);
  DeleteObject(bitmap);
}

void LoadEveryWay(HINSTANCE module, LPCWSTR name, UINT source) {
  for (UINT kind : {0u, UINT(LR_CREATEDIBSECTION), UINT(LR_MONOCHROME)}) {
    ReadBack(Stand::Gdi::LoadBitmapImage(module, name, 0, 0, source | kind));
    ReadBack(Stand::Gdi::LoadBitmapImage(module, name, 24, 16, source | kind));
  }
}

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
  const std::u16string path = QvFuzz::PutFile("drive_c/img/fuzz.bmp", data, size);
  LoadEveryWay(nullptr, reinterpret_cast<LPCWSTR>(path.c_str()), LR_LOADFROMFILE);

  const size_t header = sizeof(BITMAPFILEHEADER);
  const bool file = size > header;
  Stand::SetPseudoModuleResources(u"qvfuzzbmp", QvFuzz::ResourceBlob(2, kName, file ? data + header : data,
                                                                     file ? size - header : size));
  static HMODULE module = LoadLibraryW(u"qvfuzzbmp");
  LoadEveryWay(module, MAKEINTRESOURCEW(kName), 0);
  return 0;
}
