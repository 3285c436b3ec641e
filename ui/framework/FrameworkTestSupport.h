// What the dialog-framework tests share: a data manager answered from
// tables (layout elements, features with options and attributes, values,
// strings) over a constraint handler answered from tables, a host record,
// and the sample's page template 3001 made as a modeless dialog.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeWorld.h"
#include "model/MockDataMgr.h"
#include "stand/files.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "util/HostInfo.h"
#include "windows.h"

namespace Qvpf::Testing {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// A host record; permission and sheet kind as a test needs them.
class TestHost : public CSystemUIInfo {
 public:
  explicit TestHost(LONG sheetKind = 1, bool mayChange = true) : CSystemUIInfo(nullptr, nullptr, nullptr, sheetKind) {
    mayChange_ = mayChange;
  }
  void SetMayChange(bool v) { mayChange_ = v; }
  void SetSheetKind(LONG k) { sheetKind_ = k; }
  bool GetHelpFilePath(std::u16string& out) override {
    out = helpFile;
    return !helpFile.empty();
  }
  std::u16string helpFile = u"C:\\Drv\\QVSAMPLE.CHM";
};

// The sample's resource library copied to the machine and loaded as data.
inline HMODULE LoadSampleResources() {
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/QVSRES.DLL"),
                   Stand::ReadFile(std::string(QV_SAMPLE_PRINTER_DIR) + "/QVSRES.DLL"));
  return LoadLibraryExW(u"C:\\Drv\\QVSRES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

// White pixels in memory with a context drawing into them.
struct Canvas {
  explicit Canvas(int w, int h) : pixels(static_cast<size_t>(w) * h, 0x00FFFFFF), width(w), height(h) {
    Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(pixels.data()), w, h, 4 * w};
    dc = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, w, h});
  }
  ~Canvas() { DeleteDC(dc); }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
  // Pixels of a rectangle differing from the colour.
  int Differing(RECT r, uint32_t colour) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (At(x, y) != colour) ++n;
    return n;
  }
  std::vector<uint32_t> pixels;
  int width, height;
  HDC dc = nullptr;
};

inline INT_PTR CALLBACK PlainPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Template 3001 of the sample (statics 101/103, combos 102/104/108/109,
// group 105, radio buttons 106/107, check box 110) as a page inside a
// top-level window, without a dialog object.
class PageTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    module_ = LoadSampleResources();
    ASSERT_NE(module_, nullptr);
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                           nullptr);
    page_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), top_, &PlainPageProc, 0);
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override {
    if (top_) DestroyWindow(top_);
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
  }
  HWND Item(int id) { return GetDlgItem(page_, id); }
  bool Shown(int id) { return (GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
  bool Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }
  std::u16string TextOf(int id) {
    WCHAR buffer[256] = {};
    GetWindowTextW(Item(id), buffer, 256);
    return buffer;
  }

  FakeWorld world_;
  TestHost host_;
  HMODULE module_ = nullptr;
  HWND top_ = nullptr;
  HWND page_ = nullptr;
};

}  // namespace Qvpf::Testing
