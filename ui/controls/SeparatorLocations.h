// The separator positions of the separators-and-covers dialog: one typed,
// comma-separated list held in twenty numbered settings, ascending, with 0
// for every unused one.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "DspInfo.h"

namespace Qvpf {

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

}  // namespace Qvpf
