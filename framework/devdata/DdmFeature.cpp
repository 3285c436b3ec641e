/*
 * Turns a description's "*Feature:" entries that carry "*DdmMap:" into a table from item id to
 * feature name, input type and byte count, and answers questions about items from it. Each query
 * goes through Find or LoadItems, which fills the table on first need, so callers need no loading
 * step. Numbers of options are not in the table; they are asked from the manager on every call.
 * The table is shared between objects that read the same description.
 */
#include "devdata/DdmFeature.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "description/DescriptionMemo.h"
#include "description/DxdAccess.h"
#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// PostScript descriptions serve this id through the core's own settings.
constexpr WORD kExcludedUnderPS[] = {0x2012};


// Matches the whole name with case. A null or unknown text returns false and leaves `type` as it
// was.
bool InputTypeOf(const char* text, LONG& type) {
  static const struct {
    const char* name;
    LONG type;
  } kTypes[] = {{"PickOne", CDdmFeature::kPickOne},
                {"Integer", CDdmFeature::kInteger},
                {"Text", CDdmFeature::kText},
                {"Logfont", CDdmFeature::kLogfont}};
  if (!text) return false;
  for (const auto& t : kTypes)
    if (std::strcmp(text, t.name) == 0) {
      type = t.type;
      return true;
    }
  return false;
}

}  // namespace

CDdmFeature::CDdmFeature(IDeviceModelMgr& manager) : manager_(&manager) {
  // The language is read once here, so a later change of the setting does not alter which ids this
  // object leaves out.
  if (FAILED(manager_->GetValue("PDLKind", pdlKind_))) pdlKind_.clear();
}

CDdmFeature::~CDdmFeature() = default;

// The items follow from the description alone (and whether it is a
// PostScript one), yet every manager made for a device context read them
// again, walking every feature. What was read once for a description is kept
// for the process; a description edited on disk is loaded as another
// description with another serial, so its items are read afresh.
void CDdmFeature::LoadItems() {
  if (items_ && !items_->empty()) return;
  CDeviceDescription_PlugIn* description = manager_->GetDeviceDescription();
  if (!description) return;
  const bool ps = pdlKind_ == "PS";
  using Items = std::map<WORD, Item>;
  static CDescriptionMemo<Items, bool> memo("qvfw device-data items");
  // The PostScript flag is part of the key because it removes an id from the table. On a miss
  // `items_` becomes null and stays so if the walk below fails, which is why the queries test it.
  if ((items_ = memo.Find(*description, ps))) return;
  std::vector<DxdNode> features;
  if (FAILED(description->FindAll(nullptr, "*Feature:", features))) return;
  auto items = std::make_shared<Items>();
  for (const DxdNode& entry : features) {
    DxdNode child;
    if (description->FindChild(&entry, &child, "*DdmMap:", 0) != S_OK) continue;
    // Ids keep their low 16 bits, so 65798 would become 262.
    const WORD id = WORD(StringToUInt(description->GetValue(&child)) & 0xFFFF);
    if (ps && std::find(std::begin(kExcludedUnderPS), std::end(kExcludedUnderPS), id) != std::end(kExcludedUnderPS))
      continue;
    // A feature without "*InputType:" counts as a pick-one, but one with an unknown type is
    // skipped entirely.
    LONG inputType = kPickOne;
    if (description->FindChild(&entry, &child, "*InputType:", 0) == S_OK &&
        !InputTypeOf(description->GetValue(&child), inputType))
      continue;
    // Four bytes unless "*DataType:" gives a size; larger sizes are capped at 0x7FFFFFFF.
    DWORD bytes = 4;
    if (description->FindChild(&entry, &child, "*DataType:", 0) == S_OK) {
      const uint64_t n = GetDataTypeSize(description->GetValue(&child));
      bytes = n > 0x7FFFFFFFull ? 0x7FFFFFFFu : DWORD(n);
    }
    const char* feature = description->GetValue(&entry);
    if (!feature) continue;
    items->emplace(id, Item{std::string(feature), inputType, bytes});  // the first declaration of an id wins
  }
  // Must precede Keep, which may take `items` away by move.
  items_ = items;
  // An empty table is read again on the next call, as it always was.
  if (!items->empty()) memo.Keep(*description, std::move(items), ps);
}

// The pointer leads into the table held by `items_`; LoadItems does not replace a table that has
// entries.
const CDdmFeature::Item* CDdmFeature::Find(WORD id) {
  LoadItems();
  if (!items_) return nullptr;
  auto it = items_->find(id);
  return it == items_->end() ? nullptr : &it->second;
}

bool CDdmFeature::OptionNumber(const std::string& feature, const std::string& option, LONG& value) {
  std::vector<std::string> values;
  // Paper sizes take their number from "FormID", other features from "*DdmMap:" of the option.
  const char* keyword = feature == "PaperSize" ? "FormID" : "*DdmMap:";
  if (FAILED(manager_->GetOptionAttribute(feature, option, keyword, values)) || values.empty()) return false;
  value = LONG(StringToUInt(values.front()));
  return true;
}

// Appends in ascending id order without clearing `ids` first.
void CDdmFeature::GetItemIds(std::vector<WORD>& ids, LONG inputType) {
  LoadItems();
  if (!items_) return;
  for (const auto& [id, item] : *items_)
    if (inputType == kAnyInput || item.inputType == inputType) ids.push_back(id);
}

// Pick-one items list the numbers of their options and skip options without one, so the list can
// be shorter than the option list, or empty with a true result. Integer items give exactly two
// values, minimum then maximum, and fail if either is missing. Other types have no list.
bool CDdmFeature::GetValueList(WORD id, std::vector<LONG>& values) {
  values.clear();
  const Item* item = Find(id);
  if (!item) return false;
  if (item->inputType == kPickOne) {
    std::vector<std::string> options;
    if (FAILED(manager_->GetOptionList(item->feature, options, 0))) return false;
    for (const std::string& option : options) {
      LONG value = 0;
      if (OptionNumber(item->feature, option, value)) values.push_back(value);
    }
    return true;
  }
  if (item->inputType == kInteger) {
    std::vector<std::string> maximum, minimum;
    if (FAILED(manager_->GetFeatureAttribute(item->feature, "*MaxValue:", maximum)) || maximum.empty()) return false;
    if (FAILED(manager_->GetFeatureAttribute(item->feature, "*MinValue:", minimum)) || minimum.empty()) return false;
    values.push_back(AtoiValue(minimum.front()));
    values.push_back(AtoiValue(maximum.front()));
    return true;
  }
  return false;
}

bool CDdmFeature::GetItemInfo(WORD id, std::string& feature, LONG& inputType, DWORD& bytes) {
  const Item* item = Find(id);
  if (!item) return false;
  feature = item->feature;
  inputType = item->inputType;
  bytes = item->bytes;
  return true;
}

// The first option carrying the number wins, and `option` is untouched without a match. Unlike
// OptionToValue, this does not check the input type.
bool CDdmFeature::ValueToOption(WORD id, LONG value, std::string& option) {
  const Item* item = Find(id);
  if (!item) return false;
  std::vector<std::string> options;
  if (FAILED(manager_->GetOptionList(item->feature, options, 0))) return false;
  for (const std::string& name : options) {
    LONG number = 0;
    if (OptionNumber(item->feature, name, number) && number == value) {
      option = name;
      return true;
    }
  }
  return false;
}

bool CDdmFeature::OptionToValue(WORD id, const std::string& option, LONG& value) {
  const Item* item = Find(id);
  if (!item || item->inputType != kPickOne) return false;
  return OptionNumber(item->feature, option, value);
}

}  // namespace Qvpf
