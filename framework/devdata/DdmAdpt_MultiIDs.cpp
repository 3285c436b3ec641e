/*
 * Maps one text option of the printer to two related integer items by means of small tables. A
 * Header names the feature and its item ids; each Row gives a keyword and the integer that each id
 * has while that keyword is selected. Reading is the same for all the adapters here: find the
 * current keyword's row and return the id's column. Writing is harder, because one integer often
 * fits several rows, so the derived classes replace SetInt and use the current option or a partner
 * item to choose the keyword. The tables are constants that the adapters only point to.
 */
#include "devdata/DdmAdpt_MultiIDs.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "model/IDeviceModelMgr.h"

namespace Qvpf {

namespace {

// The 0 in the third place marks an unused column; Column refuses it and GetIDs skips it.
const CDdmAdpt_MultiIDs::Header kOffsetCatch = {"OffsetStacking", {331, 474, 0}};
// "OffsetPerCollate" reads as 331 = 0 and 474 = 2. Three rows have 0 for 331, so that value alone
// does not tell them apart.
const CDdmAdpt_MultiIDs::Row kOffsetCatchRows[] = {
    {"None", {0, 0, 0}},          {"OffsetPerSet", {2, 0, 0}},     {"OffsetPerJob", {1, 0, 0}},
    {"OffsetPerPage", {0, 1, 0}}, {"OffsetPerCollate", {0, 2, 0}},
};

const CDdmAdpt_MultiIDs::Header kSeparatorOptions = {"SeparatorOptions", {1313, 441, 0}};
// Row order matters to SetTableValue, which takes the first match: 1313 = 1 finds "Blank" before
// "Printed".
const CDdmAdpt_MultiIDs::Row kSeparatorOptionsRows[] = {
    {"None", {0, 0, 0}},
    {"Blank", {1, 0, 0}},
    {"Printed", {1, 1, 0}},
};

const CDdmAdpt_MultiIDs::Header kCenterMargin = {"CenterMargin", {1291, 1292, 0}};
const CDdmAdpt_MultiIDs::Row kCenterMarginRows[] = {
    {"Off", {0, 0, 0}},
    {"On", {1, 0, 0}},
    {"Auto", {1, 1, 0}},
};

const CDdmAdpt_MultiIDs::Header kProfileInputImage = {"ProfileInputImage", {1304, 1305, 0}};
const CDdmAdpt_MultiIDs::Row kProfileInputImageRows[] = {
    {"None", {0, 0, 0}},
    {"Monitor", {1, 1, 0}},
    {"FileName", {1, 0, 0}},
};

const CDdmAdpt_MultiIDs::Header kEnableJBA = {"AccountingSystem", {5203, 5186, 0}};
const CDdmAdpt_MultiIDs::Row kEnableJBARows[] = {
    {"None", {0, 0, 0}},
    {"Standard", {1, 0, 0}},
    {"UseTool", {1, 1, 0}},
};

// Each fold kind is an inside row followed by its outside row.
const CDdmAdpt_MultiIDs::Header kFoldingType = {"FoldingType", {448, 450, 0}};
// FoldRow relies on this order: it finds the first row of a fold code and steps one further for
// the outside. A row put between the two would break the pair. The two multiple folds both read as
// 5 and have no outside row.
const CDdmAdpt_MultiIDs::Row kFoldingTypeRows[] = {
    {"Off", {0, 0, 0}},
    {"BiFoldSingleInside", {4, 0, 0}},
    {"BiFoldSingleOutside", {4, 1, 0}},
    {"BiFoldMutiple", {5, 0, 0}},
    {"BiFoldAndStapleMultiple", {5, 0, 0}},
    {"CTriFoldSingleInside", {3, 0, 0}},
    {"CTriFoldSingleOutside", {3, 1, 0}},
    {"ZTriFoldSingleInside", {2, 0, 0}},
    {"ZTriFoldSingleOutside", {2, 1, 0}},
};

const CDdmAdpt_MultiIDs::Header kWatermarkOptions = {"WatermarkOptions", {1287, 1338, 0}};
const CDdmAdpt_MultiIDs::Row kWatermarkOptionsRows[] = {
    {"Foreground", {0, 0, 0}},
    {"Transparency", {1, 0, 0}},
    {"Background", {0, 1, 0}},
};

}  // namespace

// ---- the table ----

CDdmAdpt_MultiIDs::CDdmAdpt_MultiIDs(IDeviceModelMgr& manager, const Header* header, const Row* rows, size_t rowCount)
    : CDdmAdapter(manager, kMappedInteger), header_(header), rows_(rows), rowCount_(rows ? rowCount : 0) {}

// Returns the position of the id in the header, which is also the index into Row::values, or -1.
// Id 0 is refused first, since it would otherwise match an unused place.
int CDdmAdpt_MultiIDs::Column(WORD id) const {
  if (!header_ || id == 0) return -1;
  for (int i = 0; i < 3; ++i)
    if (header_->ids[i] == id) return i;
  return -1;
}

bool CDdmAdpt_MultiIDs::CurrentOption(const DEVMODEW* devmode, DWORD size, std::string& option) {
  if (!header_) return false;
  PCSTR current = nullptr;
  if (FAILED(Manager().GetValueFromDevmode(devmode, size, header_->feature, &current)) || !current) return false;
  // The keyword is copied, so the caller's text does not depend on the manager's pointer. On
  // failure `option` keeps its old content.
  option = current;
  return true;
}

HRESULT CDdmAdpt_MultiIDs::Select(DEVMODEW* devmode, DWORD size, const char* keyword) {
  if (!header_) return E_FAIL;
  return Manager().SetValueInDevmode(devmode, size, header_->feature, keyword);
}

// Takes the first row whose column holds the value, without looking at the current option. With a
// value shared by several rows this can change the partner item too, which is why derived classes
// filter their calls. A value in no row fails and writes nothing.
HRESULT CDdmAdpt_MultiIDs::SetTableValue(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  const int column = Column(id);
  if (column < 0) return E_FAIL;
  for (size_t i = 0; i < rowCount_; ++i)
    if (rows_[i].values[column] == value) return Select(devmode, size, rows_[i].keyword);
  return E_FAIL;
}

HRESULT CDdmAdpt_MultiIDs::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  return SetTableValue(devmode, size, id, value);
}

// Fails, leaving *value untouched, when the option is unreadable, the id is foreign, or the
// current keyword has no row.
HRESULT CDdmAdpt_MultiIDs::GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) {
  std::string option;
  if (!CurrentOption(devmode, size, option)) return E_FAIL;
  const int column = Column(id);
  if (column < 0 || !value) return E_FAIL;
  for (size_t i = 0; i < rowCount_; ++i)
    if (option == rows_[i].keyword) {
      *value = rows_[i].values[column];
      return S_OK;
    }
  return E_FAIL;
}

void CDdmAdpt_MultiIDs::GetIDs(std::vector<WORD>& ids) {
  if (!header_) return;
  for (WORD id : header_->ids)
    if (id != 0) ids.push_back(id);
}

// Adds the column's values in row order without duplicates: 331 gives 0, 2, 1. Values already in
// the list are not added again, and the result is true only if something was added.
bool CDdmAdpt_MultiIDs::GetValueList(WORD id, std::vector<LONG>& values) {
  const int column = Column(id);
  if (column < 0) return false;
  bool appended = false;
  for (size_t i = 0; i < rowCount_; ++i) {
    const LONG v = rows_[i].values[column];
    if (std::find(values.begin(), values.end(), v) == values.end()) {
      values.push_back(v);
      appended = true;
    }
  }
  return appended;
}

// ---- OffsetCatch ----

CDdmAdpt_OffsetCatch::CDdmAdpt_OffsetCatch(IDeviceModelMgr& manager)
    : CDdmAdpt_MultiIDs(manager, &kOffsetCatch, kOffsetCatchRows, std::size(kOffsetCatchRows)) {}

// The value serves as an index into the keyword lists, so the range check must come first. Values
// outside 0 to 2 and foreign ids are ignored with S_OK rather than reported.
HRESULT CDdmAdpt_OffsetCatch::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  static const char* const kStacking[] = {"None", "OffsetPerJob", "OffsetPerSet"};
  static const char* const kPerPage[] = {"None", "OffsetPerPage", "OffsetPerCollate"};
  if (value < 0 || value > 2) return S_OK;
  if (id == 331) return Select(devmode, size, kStacking[value]);
  if (id == 474) {
    // The per-page kinds exist only without stacking per job or set.
    LONG stacking = -1;
    // With "OffsetPerJob" selected 331 reads 1, so a write to 474 is dropped. With "OffsetPerPage"
    // 331 reads 0, and 474 = 2 moves on to "OffsetPerCollate".
    if (FAILED(Manager().GetItemInteger(devmode, size, 331, &stacking)) || stacking != 0) return S_OK;
    return Select(devmode, size, kPerPage[value]);
  }
  return S_OK;
}

// ---- SeparatorOptions ----

CDdmAdpt_SeparatorOptions::CDdmAdpt_SeparatorOptions(IDeviceModelMgr& manager)
    : CDdmAdpt_MultiIDs(manager, &kSeparatorOptions, kSeparatorOptionsRows, std::size(kSeparatorOptionsRows)) {}

HRESULT CDdmAdpt_SeparatorOptions::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  LONG current = 0;
  HRESULT hr = GetInt(devmode, size, id, &current);
  if (FAILED(hr)) return hr;
  // An unchanged value must not reach the table search. With "Printed" selected, writing 1313 = 1
  // again would find "Blank" first and lose the printed separator.
  if ((value == 0 || value == 1) && value == current) return S_OK;
  return SetTableValue(devmode, size, id, value);
}

// ---- CenterMargin ----

CDdmAdpt_CenterMargin::CDdmAdpt_CenterMargin(IDeviceModelMgr& manager)
    : CDdmAdpt_MultiIDs(manager, &kCenterMargin, kCenterMarginRows, std::size(kCenterMarginRows)) {}

HRESULT CDdmAdpt_CenterMargin::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  LONG current = 0;
  HRESULT hr = GetInt(devmode, size, id, &current);
  if (FAILED(hr)) return hr;
  // Any value other than 0 means on.
  if ((value != 0) == (current != 0)) return S_OK;
  return SetTableValue(devmode, size, id, value);
}

// ---- ProfileInputImage ----

CDdmAdpt_ProfileInputImage::CDdmAdpt_ProfileInputImage(IDeviceModelMgr& manager)
    : CDdmAdpt_MultiIDs(manager, &kProfileInputImage, kProfileInputImageRows, std::size(kProfileInputImageRows)) {}

// Works as a small state machine, because 1304 = 1 fits both "Monitor" and "FileName". From
// "None", 1304 = 1 leads to "FileName" and 1305 = 1 straight to "Monitor". Combinations without a
// transition leave the option alone and return S_OK.
HRESULT CDdmAdpt_ProfileInputImage::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  std::string current;
  if (!CurrentOption(devmode, size, current)) return E_FAIL;
  const char* keyword = nullptr;
  if (current == "None") {
    if (id == 1304 && value == 1) keyword = "FileName";
    if (id == 1305 && value == 1) keyword = "Monitor";
  } else if (current == "FileName") {
    if (id == 1304 && value == 0) keyword = "None";
    if (id == 1305 && value == 1) keyword = "Monitor";
  } else {
    // Reached for "Monitor" and for any unlisted keyword. Clearing 1305 falls back to "FileName",
    // so 1304 stays 1; clearing 1304 ends at "None".
    if (id == 1304 && value == 0) keyword = "None";
    if (id == 1305 && value == 0) keyword = "FileName";
  }
  return keyword ? Select(devmode, size, keyword) : S_OK;
}

// ---- EnableJBA ----

CDdmAdpt_EnableJBA::CDdmAdpt_EnableJBA(IDeviceModelMgr& manager)
    : CDdmAdpt_MultiIDs(manager, &kEnableJBA, kEnableJBARows, std::size(kEnableJBARows)) {}

HRESULT CDdmAdpt_EnableJBA::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  std::string current;
  if (!CurrentOption(devmode, size, current)) return E_FAIL;
  if (id == 5203) {
    if (value == 0) return Select(devmode, size, "None");
    // Only "None" has to change here. "UseTool" already reads as 1 for 5203, and replacing it with
    // "Standard" would clear 5186.
    if (value == 1) return current == "None" ? Select(devmode, size, "Standard") : S_OK;
    return E_FAIL;
  }
  if (id == 5186) {
    // "UseTool" also has 1 for 5203, so this switches accounting on if it was off. Clearing 5186
    // goes back only to "Standard", and "None" stays "None".
    if (value == 1) return Select(devmode, size, "UseTool");
    if (value == 0) return current == "UseTool" ? Select(devmode, size, "Standard") : S_OK;
    return E_FAIL;
  }
  return E_FAIL;
}

// ---- FoldingType ----

CDdmAdpt_FoldingType::CDdmAdpt_FoldingType(IDeviceModelMgr& manager)
    : CDdmAdpt_MultiIDs(manager, &kFoldingType, kFoldingTypeRows, std::size(kFoldingTypeRows)) {}

// Finds the first row with the fold code and adds the side: code 3, side 1 starts at
// "CTriFoldSingleInside" and gives "CTriFoldSingleOutside". Returns null for another side, an
// unknown code or a step past the table's end.
const CDdmAdpt_MultiIDs::Row* CDdmAdpt_FoldingType::FoldRow(LONG code, LONG side) const {
  // Only the inside/outside pair of the fold kind may be chosen.
  if (side != 0 && side != 1) return nullptr;
  for (size_t i = 0; i < rowCount_; ++i)
    if (rows_[i].values[0] == code) return i + side < rowCount_ ? &rows_[i + side] : nullptr;
  return nullptr;
}

HRESULT CDdmAdpt_FoldingType::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  if (id == 448) {
    LONG side = 0;
    // The side is read before anything is selected, so that a change of fold kind keeps it: from
    // "ZTriFoldSingleOutside", 448 = 4 gives "BiFoldSingleOutside".
    if (FAILED(Manager().GetItemInteger(devmode, size, 450, &side))) return E_FAIL;
    if (value == 0) return Select(devmode, size, "Off");
    if (value >= 2 && value <= 4) {
      const Row* row = FoldRow(value, side);
      return row ? Select(devmode, size, row->keyword) : E_FAIL;
    }
    if (value == 5) {
      // Item 465 tells whether the multiple fold is stapled.
      LONG staple = 0;
      if (FAILED(Manager().GetItemInteger(devmode, size, 465, &staple))) return E_FAIL;
      return Select(devmode, size, staple == 2 ? "BiFoldAndStapleMultiple" : "BiFoldMutiple");
    }
    // Values that get here, such as 1 or 6, are in no row, so the search ends in E_FAIL.
    return SetTableValue(devmode, size, id, value);
  }
  if (id == 450) {
    LONG code = 0;
    if (FAILED(Manager().GetItemInteger(devmode, size, 448, &code))) return E_FAIL;
    // Only codes 2 to 4 have an inside and an outside. With no fold or a multiple fold, the side
    // is ignored and S_OK returned.
    if (code < 2 || code > 4) return S_OK;
    const Row* row = FoldRow(code, value);
    return row ? Select(devmode, size, row->keyword) : E_FAIL;
  }
  return S_OK;
}

// ---- WatermarkOptions ----

CDdmAdpt_WatermarkOptions::CDdmAdpt_WatermarkOptions(IDeviceModelMgr& manager)
    : CDdmAdpt_MultiIDs(manager, &kWatermarkOptions, kWatermarkOptionsRows, std::size(kWatermarkOptionsRows)) {}

HRESULT CDdmAdpt_WatermarkOptions::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  LONG current = 0;
  HRESULT hr = GetInt(devmode, size, id, &current);
  if (FAILED(hr)) return hr;
  // Writing 0 to an item that is already 0 must not reach the table: with "Transparency" selected,
  // 1338 = 0 would find "Foreground" first and drop the transparency.
  if (value == 0 && current == 0) return S_OK;
  // On a device without the "Background" option, writes to 1338 are ignored with S_OK instead of
  // failing.
  if (id == 1338 && !HasOption("WatermarkOptions", "Background")) return S_OK;
  return SetTableValue(devmode, size, id, value);
}

}  // namespace Qvpf
