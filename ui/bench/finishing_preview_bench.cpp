// The finishing preview composed and drawn (its parts built from the record,
// drawn with their masks, then put over the patterned background) into a
// 203 x 132 memory context for eight jobs, and, as the baseline, one
// 203 x 132 picture drawn through the picture control's single-picture
// path; both over the sample printer's settings and pictures, in this run.
// Prints the time per preview of each, their ratio, and the time of a
// refresh whose settings did not change (the record read and compared).
//
//   finishing_preview_bench [rounds]      (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "BitmapCtrl.h"
#include "FinishingPreview.h"
#include "session.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "win/gdi.h"
#include "windows.h"

namespace {

using namespace Qvpf;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWidth = 203, kHeight = 132;
constexpr LONG kBaselinePicture = 5205;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The single-picture path over one picture of the preview's size.
class BaselinePicture : public CBitmapCtrl {
 public:
  BaselinePicture(IDataMgr* data, HWND dialog) : CBitmapCtrl(nullptr, data, dialog, "BMP_T016_FinishingBitmap") {}
  bool IsImageMixed() override { return false; }
  LONG GetBitmapId() override { return kBaselinePicture; }
};

// A memory context of the preview's size.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  Canvas() {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    old = SelectObject(dc, bitmap);
    ReleaseDC(nullptr, screen);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  std::string machine = (fs::temp_directory_path() / "qv-finishing-bench-XXXXXX").string();
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::ResetAll();
  int result = 0;
  {
    const std::string folder = machine + "/src/qv-sample";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(QV_SAMPLE_PRINTER_DIR))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
    Stand::PrinterInstall install;
    install.name = u"QV Sample";
    install.driverFolder = folder;
    if (Stand::InstallPrinter(install) != 0) return 1;
    QvHost::PrinterSession session("QV Sample");
    QvHost::DevmodeSource source;
    IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);

    HWND top = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                               nullptr);
    HWND child = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 10, 10, kWidth, kHeight, top,
                                 reinterpret_cast<HMENU>(7170), nullptr, nullptr);
    CSystemUIInfo host(nullptr, nullptr, nullptr, 1);
    CFinishingBitmap preview(&host, &data, top, "BMP_T016_FinishingBitmap");
    preview.Init(nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, top);
    preview.OnInit(init);
    // The preview draws into its client area: keep it at the designed size.
    RECT outer{}, client{};
    GetWindowRect(child, &outer);
    GetClientRect(child, &client);
    SetWindowPos(child, nullptr, 0, 0, kWidth + (outer.right - outer.left) - client.right,
                 kHeight + (outer.bottom - outer.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER);

    const std::map<std::string, std::string> jobs[] = {
        {},
        {{"MultipleUp", "4Up"}, {"Duplex", "DuplexLongEdge"}, {"StapleInMenu", "Staple2"}, {"PunchHoleInMenu", "3Hole"}},
        {{"PDLKind", "KTW"}, {"PageLayout", "Booklet"}, {"MultipleUp", "2Up"}, {"BookletFinishing", "FoldAndStaple"}},
        {{"PageLayout", "Poster"}, {"PosterMode", "2x2"}, {"PosterCropMarks", "On"}},
        {{"ImageRotation", "Landscape"}, {"AddFrontCover", "On"}, {"FormOverlay", "On"}, {"EnableMixSizePrint", "True"}},
        {{"MultipleUp", "2Up"}, {"Orientation", "Landscape"}, {"ColorMode", "Mono"}},
        {{"Duplex", "DuplexShortEdge"}, {"ImageOrder", "Converse_Horz"}},
        {{"PageLayout", "Poster"}, {"PosterMode", "1x3"}},
    };
    const SettingsSnapshot start = data.CreateSettingsSnapshot();
    Canvas canvas;
    CMsgInfo update(kMsgUpdateAll, 0, 0, top);
    double composed_s = 0, unchanged_s = 0;
    size_t parts = 0;
    for (const auto& job : jobs) {
      data.RestoreSettingsSnapshot(start);
      for (const auto& [feature, option] : job) data.SetValue(feature, option);
      preview.Update(update);
      auto begin = Clock::now();
      for (int r = 0; r < rounds; ++r) {
        preview.ClearLayers();
        preview.BuildLayers();
        preview.DrawLayers(canvas.dc, preview.GetLayers());
      }
      composed_s += Seconds(begin);
      parts += preview.GetLayers().size();
      begin = Clock::now();
      for (int r = 0; r < rounds; ++r) preview.Update(update);
      unchanged_s += Seconds(begin);
    }
    const int previews = rounds * static_cast<int>(std::size(jobs));

    BaselinePicture baseline(&data, top);
    auto begin = Clock::now();
    for (int r = 0; r < previews; ++r) {
      baseline.ClearLayers();
      auto layer = std::make_unique<CBitmapLayer>();
      layer->id = kBaselinePicture;
      const_cast<CBitmapLayers&>(baseline.GetLayers()).push_back(std::move(layer));
      baseline.DrawLayers(canvas.dc, baseline.GetLayers());
    }
    const double baseline_s = Seconds(begin);
    const SIZE drawn = baseline.GetPictureSize();
    DestroyWindow(top);

    const double composed_us = 1e6 * composed_s / previews, baseline_us = 1e6 * baseline_s / previews;
    const double unchanged_us = 1e6 * unchanged_s / previews;
    std::printf("finishing preview (8 jobs, %.1f parts each): %d previews, %.1f us each\n",
                static_cast<double>(parts) / std::size(jobs), previews, composed_us);
    std::printf("baseline single %dx%d picture: %d pictures, %.1f us each\n", kWidth, kHeight, previews, baseline_us);
    std::printf("ratio composed / baseline: %.2f\n", baseline_us > 0 ? composed_us / baseline_us : 0.0);
    std::printf("refresh with unchanged settings: %.1f us each (%.3f of the baseline)\n", unchanged_us,
                baseline_us > 0 ? unchanged_us / baseline_us : 0.0);
    // Every job composed parts, and the baseline drew its whole picture.
    if (parts < std::size(jobs) || drawn.cx != kWidth || drawn.cy != kHeight) result = 1;
  }
  fs::remove_all(machine);
  return result;
}
