// The catalogue rows whose classes are the framework's own: the input-tray
// combo boxes of the paper tabs and dialogs, and the plain decimal spin
// boxes with their (places, divisor, unit conversion) values.
#include <string_view>

#include "CtrCreator.h"
#include "InputBinCombo.h"
#include "NumberBoxes.h"

namespace Qvpf {

namespace {

// A tray combo box by control name; autoRow is handed unchanged to the combo box's constructor.
struct TrayRow {
  std::string_view name;
  bool autoRow;
};

constexpr TrayRow kTrayRows[] = {
    {"CMB_D066_InputBin", true},       {"CMB_T016_InputBin", true},      {"CMB_D008_FrontCoverTray", true},
    {"CMB_D008_BackCoverTray", true},  {"CMB_D008_SeparatorTray", true}, {"CMB_D060_OHPPaperTray", false},
    {"CMB_D009_OHPPaperTray", false},
};

// A spin box by control name, with the three values its constructor takes after the suffix label.
struct DecimalRow {
  std::string_view name;
  int places;
  int divisor;
  bool converts;
};

// Places and divisor are independent: the margin shifts pair 0 places with a divisor of 10, the
// scales 2 places with 100, so neither can be worked out from the other.
constexpr DecimalRow kDecimalRows[] = {
    {"SPN_D024_LeftRightShift", 1, 10, true},     {"SPN_D024_UpDownShift", 1, 10, true},
    {"SPN_D034_CustomPageWidth", 1, 10, true},    {"SPN_D034_CustomPageLength", 1, 10, true},
    {"SPN_D074_ScaleVertical", 2, 100, false},    {"SPN_D074_ScaleHorizontal", 2, 100, false},
    {"SPN_D028_MarginShiftSide1", 0, 10, true},   {"SPN_D028_MarginShiftSide2", 0, 10, true},
    {"SPN_D061_CenterMarginWidth", 0, 10, true},  {"SPN_D061_CreepSize", 2, 100, true},
    {"SPN_D078_CreepSize", 2, 100, true},         {"SPN_D026_wmHorizontal", 0, 10, true},
    {"SPN_D026_wmVertical", 0, 10, true},         {"SPN_D040_CustomPageWidth", 1, 10, true},
    {"SPN_D040_CustomPageWidth2nd", 1, 10, true}, {"SPN_D040_CustomPageLength", 1, 10, true},
    {"SPN_D040_CustomPageLength2nd", 1, 10, true},
};

}  // namespace

// Looks the name up by exact match, trays first, and hands the caller a new control that the
// caller then owns. The order of the tables has no effect while no name stands in both.
CCtrlBase* CreateFrameworkCatalogueControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                           const std::string&, void*) {
  for (const TrayRow& row : kTrayRows)
    if (name == row.name)
      return new CComboBox_InputBinAndPaperInfo(creator.GetOwner(), creator.GetDataMgr(), dialog, name, row.autoRow);
  // Places and divisor are both int, so swapping them in the call or in a row would still compile.
  for (const DecimalRow& row : kDecimalRows)
    if (name == row.name)
      return new CSpinEditBox_Decimal(creator.GetOwner(), creator.GetDataMgr(), dialog, name, kSuffixLabel,
                                      row.places, row.divisor, row.converts);
  // Null says that the name belongs to neither table.
  return nullptr;
}

}  // namespace Qvpf
