// The header-and-footer dialog: the printed-items list with each item's
// printing and position, the font sizes (whole points, or half points in
// the font set-up dialog) and the colour swatches.
#pragma once

#include <array>
#include <string>

#include "ComboBoxes.h"
#include "DeviceOptionControls.h"

namespace Qvpf {

class CCtrCreator;

// String of a position keyword ("LeftTop" 20521 ... "RightBottom" 20526);
// 0 for another keyword.
UINT HFPositionStringId(const std::string& position);
// The three columns of item `item`: its name, its printing, its position
// (empty while not printed or for an unknown position).
std::array<std::u16string, 3> HFPrintedItemTexts(IDataMgr* data, const std::string& listFeature,
                                                 const std::string& item);
// The swatch of a colour keyword; black for an unknown one.
COLORREF HFSwatchColour(const std::string& keyword);
// The font setting, or string 20540 written into it when it is empty.
std::u16string HFCurrentFont(IDataMgr* data, const std::string& feature);

struct FontSizeLimits {
  int minLength = 0, maxLength = 0;  // characters
  int minimum = 0, maximum = 0;      // whole points
};
// A size of digits only; its canonical decimal form in `canonical`.
bool ParseWholeFontSize(const std::u16string& text, const FontSizeLimits& limits, std::u16string& canonical);
// A size with at most one fraction digit after `separator`, rounded down to
// a half point; its form with one fraction digit in `canonical`.
bool ParseHalfPointFontSize(const std::u16string& text, const std::u16string& separator, const FontSizeLimits& limits,
                            std::u16string& canonical);

class CListBox_HFPrintedItems : public CListBox_OptionList {
 public:
  using CListBox_OptionList::CListBox_OptionList;
  int Update(CMsgInfo& message) override;
  void DrawItemText(DRAWITEMSTRUCT& item) override;
  bool ToggleItem(CMsgInfo& message) override;
};

// The size boxes: a valid size is stored in its canonical form, an invalid
// one refused with the range message.
class CEditComboBox_HFFontSize : public CEditComboBox {
 public:
  using CEditComboBox::CEditComboBox;
  void OnInfoChanged(int flags, bool valueChanged) override;
  int OnEditKillFocus(CMsgInfo& message) override;
  bool Validate(CMsgInfo& message) override;
  virtual bool Canonical(const std::u16string& text, std::u16string& canonical);
  void ShowRangeMessage();

 protected:
  FontSizeLimits limits_;
};

class CEditComboBox_FontSize : public CEditComboBox_HFFontSize {
 public:
  using CEditComboBox_HFFontSize::CEditComboBox_HFFontSize;
  void OnInfoChanged(int flags, bool valueChanged) override;
  bool Canonical(const std::u16string& text, std::u16string& canonical) override;
  std::u16string MakeDisplayText(const std::u16string& displayName) override;
  const std::u16string& Separator();

 private:
  std::u16string separator_;
};

class CComboBox_HFFontColor : public CComboBox {
 public:
  using CComboBox::CComboBox;
  void DrawStateIcon(DRAWITEMSTRUCT& item) override;
};

CCtrlBase* CreateHeaderFooterControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
