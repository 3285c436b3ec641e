// The colour-balance and image-settings dialogs' pictures: the density
// indicator grid, the density value boxes, the image-settings preview whose
// 256-colour palette is recoloured with the current lightness, contrast and
// saturation, the adjustment scales and the image-type list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BitmapCtrl.h"
#include "CtrCreator.h"
#include "ListControls.h"
#include "NumberBoxes.h"

namespace Qvpf {

// Three rows (low, middle, high density) of seven cells (steps -3 to +3)
// filled from the left up to each row's step in a shade of the target colour.
class CBitmapCtrl_Indicator : public CBitmapCtrl {
 public:
  static constexpr int kRows = 3;
  static constexpr int kColumns = 7;
  // The shades by target colour (cyan, magenta, yellow, black) and row.
  static const COLORREF kShades[4][kRows];

  using CBitmapCtrl::CBitmapCtrl;
  ~CBitmapCtrl_Indicator() override;

  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  bool OnPaint() override;

  // 0 cyan, 1 magenta, 2 yellow (also for an unknown target), 3 black.
  int TargetColour();
  const RECT& CellRect(int row, int column) const { return cells_[static_cast<size_t>(row * kColumns + column)]; }
  HDC GetMemoryDc() const { return memoryDc_; }

 private:
  std::array<RECT, kRows * kColumns> cells_{};
  bool initialised_ = false;
  HDC memoryDc_ = nullptr;
  HBITMAP memory_ = nullptr;
  HGDIOBJ memoryOld_ = nullptr;
};

// A spin box whose range message names the feature by the first line of
// its display name.
class CSpinEditBox_Density : public CSpinEditBox {
 public:
  using CSpinEditBox::CSpinEditBox;
  void ShowRangeMessage() override;
  // The name the message shows for a display name.
  static std::u16string RangeMessageName(const std::u16string& displayName);
};

// One range of the preview's palette with its three settings.
struct ImageAdjustmentRange {
  int range;
  const char* lightness;
  const char* contrast;
  const char* saturation;
  int first;
  int last;
};
extern const std::array<ImageAdjustmentRange, 4> kImageAdjustmentRanges;

// The adjustment of one range as it is applied.
struct ImageAdjustment {
  int16_t first;
  int16_t last;
  int16_t lightness;
  int16_t saturation;
  int16_t contrast;
};

// The colour matrix in 16.16 fixed point: three rows of three factors and
// the offset shared by the channels.
struct ColourMatrix {
  int32_t factor[3][3];
  int32_t offset;
};
ColourMatrix MakeColourMatrix(int contrast, int saturation, int lightness);
// Recolours the entries of the range; grey output turns them grey after.
void ApplyImageAdjustment(RGBQUAD* table, size_t entries, const ImageAdjustment& adjustment, bool grey);

// The preview picture, recoloured at every redraw.
class CBitmapCtrl_ImageSettingsPreview : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;

  HBITMAP LoadBitmapResource(HMODULE module, LONG id) override;
  bool HasChanged(bool, bool) override { return true; }
  // Applies the current settings to a colour table of `entries` entries.
  void ApplyImageSettings(RGBQUAD* table, size_t entries);
  bool IsGreyOutput();
  // How the last picture was loaded.
  enum class Load { None, Recoloured, Unchanged };
  Load GetLastLoad() const { return lastLoad_; }

 private:
  int Setting(const char* name);
  Load lastLoad_ = Load::None;
};

// A scale stretched to the width of its control.
class CBitmapCtrl_Lightness : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  int ScaleX(int) override;
};

// The image types as icons with their names.
class CListBox_ImageType : public CListBox {
 public:
  static constexpr int kDefaultIcon = 22142;
  using CListBox::CListBox;

  void DrawStateIcon(DRAWITEMSTRUCT& item) override { DrawItemIcon(item); }
  void DrawItemText(DRAWITEMSTRUCT& item) override;
  void SetItemHeight(HDC dc) override;
  virtual void DrawItemIcon(DRAWITEMSTRUCT& item);
  // The icon of the option at a list position.
  int IconOf(UINT position);
};

// The catalogue row of these controls.
CCtrlBase* CreateImageControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                              const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
