// The edit dialog's watermark preview of "Draft" on A4: repainted in full
// (the page rendered at screen resolution and shrunk with HALFTONE), and, as
// the baseline, dragged step by step (the pre-rendered outline copied at an
// offset); both in this run. Prints both times and their ratio; a step that
// stores no offset fails the run.
//
//   wm_preview_bench [rounds]      (default 100)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "WatermarkPreview.h"
#include "WatermarkTestSupport.h"
#include "stand/machine.h"
#include "stand/ui.h"
#include "windows.h"


namespace {

using namespace Qvpf;
using namespace Qvpf::Watermarks::Testing;
using ::testing::_;
using ::testing::Return;
using Clock = std::chrono::steady_clock;

constexpr int kPreviewId = 100;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

int main(int argc, char** argv) {
  // An argument that atoi reads as zero or less becomes one round, so the divisions by rounds
  // below always have a divisor.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  std::string machine = (std::filesystem::temp_directory_path() / "qv-wm-preview-bench-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so machine names the new directory from
  // here on.
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::ResetAll();
  Model model;
  FillTextWatermark(model);
  model.optionAttrs["PaperSize/A4/PaperDimension"] = {"210000", "297000"};
  model.narrow["wmPreviewPaperSize"] = "A4";
  model.narrow["wmPreviewOrientation"] = "Portrait";
  model.narrow["wmPreviewInColor"] = "On";
  model.narrow["wmBorder"] = "Circle";
  model.narrow["Units"] = "Millimeter";
  model.narrow["PDLKind"] = "PCL";
  {
    FakeData data(model);
    FakeManager manager(model);
    using S = const std::string&;
    // Only the attribute "Resource" gives an id, 100, which is the child window made below; other
    // attributes get id 0 and false.
    ON_CALL(data, GetResource(_, _, _, _)).WillByDefault([](S, S attr, std::u16string& libs, LONG& id) {
      libs = u"QVSRES.DLL";
      id = attr == "Resource" ? kPreviewId : 0;
      return id != 0;
    });
    ON_CALL(data, GetDeviceModelMgr()).WillByDefault(Return(&manager));
    HWND dialog = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 420, 320, nullptr, nullptr, nullptr,
                                  nullptr);
    CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 20, 20, 200, 250, dialog,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPreviewId)), nullptr, nullptr);
    CBitmapCtrl_WatermarkPreview preview(nullptr, &data, dialog, "BMP_D026_wmPreviewBitmap");
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog);
    preview.OnInit(init);

    int painted = 0;
    const auto paintStart = Clock::now();
    // Successful paints are counted so that a quick failure cannot pass for a fast repaint.
    for (int r = 0; r < rounds; ++r) painted += preview.OnPaint() ? 1 : 0;
    const double paint_s = Seconds(paintStart);

    RECT frame{};
    GetWindowRect(GetDlgItem(dialog, kPreviewId), &frame);
    const POINT o = preview.GetPreviewOrigin();
    const SIZE size = preview.GetPreviewSize();
    // SetCursorPos takes screen coordinates, so the preview's origin and the window frame are
    // added to x and y. The left button reads as held for the press and the moves, and as released
    // for WM_LBUTTONUP.
    auto mouse = [&](UINT message, int x, int y) {
      SetCursorPos(frame.left + o.x + x, frame.top + o.y + y);
      Stand::Ui::SetKeyState(VK_LBUTTON, message != WM_LBUTTONUP);
      CMsgInfo m(message, 0, 0, dialog);
      preview.WindowProc(m);
    };
    int moved = 0;
    const auto dragStart = Clock::now();
    // The press at the preview's centre falls inside the timed span; the release comes after the
    // time is taken.
    mouse(WM_LBUTTONDOWN, size.cx / 2, size.cy / 2);
    for (int r = 0; r < rounds; ++r) {
      // The remainder keeps the offset between 1 and size.cx / 3, so no step asks for offset zero.
      // At a width of 150, round 0 moves by 1, round 49 by 50 and round 50 by 1 again. The width
      // must be at least 3 for the remainder to exist.
      mouse(WM_MOUSEMOVE, size.cx / 2 + 1 + r % (size.cx / 3), size.cy / 2);
      moved += model.ints["wmHorizontal"] != 0 ? 1 : 0;
    }
    const double drag_s = Seconds(dragStart);
    mouse(WM_LBUTTONUP, size.cx / 2, size.cy / 2);
    Stand::Ui::SetKeyState(VK_LBUTTON, false);

    std::printf("watermark preview of \"Draft\" on A4, %d rounds\n", rounds);
    std::printf("  full repaint   %9.3f ms per round\n", 1000 * paint_s / rounds);
    std::printf("  drag step      %9.3f ms per round (baseline: the outline copied)\n", 1000 * drag_s / rounds);
    // A drag time of zero prints a ratio of 0.0 instead of dividing by it.
    std::printf("  ratio          %9.1f\n", drag_s > 0 ? paint_s / drag_s : 0.0);
    DestroyWindow(dialog);
    if (painted != rounds || moved != rounds) {
      std::printf("some rounds went wrong: %d painted, %d moved\n", painted, moved);
      return 1;
    }
  }
  // The block above has closed, so the control and both fakes are destroyed before their directory
  // goes.
  std::filesystem::remove_all(machine);
  return 0;
}
