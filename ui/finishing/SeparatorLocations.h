// The separator positions of the separators-and-covers dialog: one typed,
// comma-separated list held in twenty numbered settings, ascending, with 0
// for every unused one.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "DspInfo.h"
#include "EditBox.h"

namespace Qvpf {

class CCtrCreator;
class IDataMgr;

// "SeparatorLocation01" ... "SeparatorLocation20".
const std::array<std::string, 20>& SeparatorLocationNames();

// 0 valid (empty included), 1 commas only, 2 a character other than digits
// and ",", 3 a number outside 2..9999 (the first such stops the check),
// 4 more than twenty numbers. `numbers` gets the numbers in text order.
int CheckSeparatorLocations(std::u16string_view text, std::vector<LONG>& numbers);

// The stored positions that are not 0, joined by "," in setting order.
std::u16string FormatSeparatorLocations(IDataMgr& data);

class CDspInfo_SeparatorLocations : public CDspInfo_Text {
 public:
  explicit CDspInfo_SeparatorLocations(IDataMgr* data) : CDspInfo_Text(data, nullptr) {}

  // A text the user typed stays until the stored list is empty.
  bool LoadValue() override;
  // False, writing nothing, for a list that does not check.
  bool StoreValue() override;
};

// The refusal of a check code: 1-3 one message, 4 another, 0 none.
void ShowSeparatorLocationError(IDataMgr* data, HWND dialog, int code);

// The list's edit box. A refused list brings back the stored one, tells the
// user and keeps the focus; a list a constraint disables or hides passes.
class CEditBox_SeparatorLocations : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;

  bool Init(CToolTip* toolTip) override;
  bool Validate(CMsgInfo& message) override;
  int OnKillFocus(CMsgInfo& message) override;

 private:
  bool CheckAndStore(const std::u16string& text);
};

// The catalogue row of the list's edit box.
CCtrlBase* CreateSeparatorLocationsEdit(CCtrCreator& creator, const std::string& name, HWND dialog,
                                        const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
