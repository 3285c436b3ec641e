// A combo box of 200 options refilled and owner-drawn into a memory device
// context, and, as the baseline, the same 200 texts drawn with DrawTextW
// alone; both in this run. Prints both times and their ratio.
//
//   combo_bench [rounds]      (default 1000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ComboBoxes.h"
#include "stand/machine.h"
#include "win/gdi.h"
#include "windows.h"

namespace {

using namespace Qvpf;
using Clock = std::chrono::steady_clock;

constexpr int kOptions = 200;
constexpr int kComboId = 100;

// The bench's combo box: bound to its window and to options made here, no
// description behind it.
class BenchCombo : public CComboBox {
 public:
  // Sets window_ and itemId_ directly, so the box works on the combo made in main without any
  // lookup by name. itemId_ has to match the control id given to CreateWindowExW and item.CtlID,
  // which is why all three use kComboId.
  BenchCombo(HWND dialog, HWND combo) : CComboBox(nullptr, nullptr, dialog, "CMB_Bench") {
    window_ = combo;
    itemId_ = kComboId;
    auto* info = new CDspInfo_Select(nullptr, nullptr);
    // Ids are unique but texts repeat every 26 options: i = 27 gives id "O27" and text "Option
    // number B", since 27 % 26 is 1. The baseline texts in main use the same formula, so a change
    // here must be made there too.
    for (int i = 0; i < kOptions; ++i)
      info->AddItem("O" + std::to_string(i), u"Option number " + std::u16string(1, u'A' + i % 26), i % 5);
    SetDspInfo(info);
  }
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max lifts that or a negative count to 1, so
  // the loops run at least once.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  std::string machine = (std::filesystem::temp_directory_path() / "qv-combo-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside the string itself, so machine holds the real folder name
  // only from here on; setenv and the final remove_all depend on that.
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::ResetAll();
  HWND top = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  HWND combo = CreateWindowExW(0, u"ComboBox", u"",
                               WS_CHILD | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 10, 10, 200, 200,
                               top, reinterpret_cast<HMENU>(kComboId), nullptr, nullptr);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made from the screen context, because a new memory context holds a monochrome 1 x 1 bitmap and
  // a bitmap compatible with it would be monochrome too. At 20 pixels a row the height is 4000, so
  // each option has its own row.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 20 * kOptions);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  BenchCombo box(top, combo);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_COMBOBOX;
  item.CtlID = kComboId;
  item.hwndItem = combo;
  item.hDC = memory;
  item.itemAction = ODA_DRAWENTIRE;
  // The message carries the address of item, so the loop below only rewrites the fields of item
  // and passes the same message again. item must outlive draw.
  CMsgInfo draw(WM_DRAWITEM, kComboId, reinterpret_cast<LPARAM>(&item), top);
  int drawn = 0;
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    box.Redraw(kChangedOptions, true);
    for (int i = 0; i < kOptions; ++i) {
      item.itemID = static_cast<UINT>(i);
      item.itemState = i == 0 ? ODS_SELECTED : 0;
      item.rcItem = RECT{0, 20 * i, 200, 20 * i + 20};
      // The return values are summed, and the final check expects exactly one per item: 1000
      // rounds of 200 options must give 200000.
      drawn += box.OnDrawItem(draw);
    }
  }
  const double combo_s = Seconds(start);
  // Read while the window still exists, and outside both timed stretches.
  const int listed = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  std::vector<std::u16string> texts;
  // Built before the baseline clock starts, so that string building does not count as drawing
  // time.
  for (int i = 0; i < kOptions; ++i) texts.push_back(u"Option number " + std::u16string(1, u'A' + i % 26));
  const auto base = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (int i = 0; i < kOptions; ++i) {
      RECT rect{24, 20 * i, 200, 20 * i + 20};
      DrawTextW(memory, texts[i].c_str(), static_cast<int>(texts[i].size()), &rect, DT_VCENTER | DT_SINGLELINE);
    }
  const double baseline_s = Seconds(base);
  // The bitmap has to leave the context first, as GDI does not delete a bitmap that is still
  // selected.
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  DestroyWindow(top);
  std::filesystem::remove_all(machine);
  std::printf("DrawTextW alone (baseline) %10.1f ms for %d x %d texts\n", baseline_s * 1e3, rounds, kOptions);
  std::printf("refill and owner draw      %10.1f ms for %d x %d items\n", combo_s * 1e3, rounds, kOptions);
  std::printf("ratio                      %10.2f\n", baseline_s > 0 ? combo_s / baseline_s : 0.0);
  // Every answer must be right: all options listed, every item drawn.
  if (listed != kOptions || drawn != rounds * kOptions) {
    std::fprintf(stderr, "combo_bench: %d listed, %d drawn\n", listed, drawn);
    return 1;
  }
  return 0;
}
