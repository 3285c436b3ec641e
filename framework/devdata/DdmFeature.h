// The device-data items a description declares itself: every top-level
// "*Feature:" entry with a "*DdmMap:" keyword is an item of that number.
// The declarations are read on first use and kept by ascending id; option
// numbers come from each option's "*DdmMap:" ("FormID" for "PaperSize").
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

class CDdmFeature {
 public:
  enum InputType : LONG { kPickOne = 0, kInteger = 1, kText = 2, kLogfont = 3, kAnyInput = 4 };

  explicit CDdmFeature(IDeviceModelMgr& manager);
  CDdmFeature(const CDdmFeature&) = delete;
  CDdmFeature& operator=(const CDdmFeature&) = delete;
  virtual ~CDdmFeature();

  // Appends, ascending, the ids of that input type (kAnyInput: all).
  virtual void GetItemIds(std::vector<WORD>& ids, LONG inputType);
  // Clears `values`; PickOne items list their option numbers, Integer items
  // their minimum and maximum.
  virtual bool GetValueList(WORD id, std::vector<LONG>& values);
  // Outputs are untouched when the id is not declared.
  virtual bool GetItemInfo(WORD id, std::string& feature, LONG& inputType, DWORD& bytes);
  // The first option, in list order, whose number is `value`.
  virtual bool ValueToOption(WORD id, LONG value, std::string& option);
  // PickOne items only.
  virtual bool OptionToValue(WORD id, const std::string& option, LONG& value);

 private:
  struct Item {
    std::string feature;  // a copy: the manager may be bound to another description later
    LONG inputType;
    DWORD bytes;
  };

  // An empty table is read again on every call: a description without
  // usable declarations costs a walk each time, but one that failed to load
  // gets another chance.
  void LoadItems();
  const Item* Find(WORD id);
  bool OptionNumber(const std::string& feature, const std::string& option, LONG& value);

  // Shared with every other manager on the same description (see LoadItems).
  std::shared_ptr<const std::map<WORD, Item>> items_;
  IDeviceModelMgr* manager_;
  std::string pdlKind_;
};

}  // namespace Qvpf
