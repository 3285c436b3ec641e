// A data manager and constraint handler answered from tables (layout
// elements, features with options and attributes, values, strings), as the
// dialog-framework tests fill them.
#pragma once

#include <gmock/gmock.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/MockDataMgr.h"
#include "windows.h"

namespace Qvpf::Testing {

struct Element {
  LONG type = 0;
  LONG resource = 0;  // 0: none
  LONG title = 0;
  std::string feature;  // "": none
  std::string helpTopic;
  std::vector<std::string> children;
  LONG subResource = 0;  // "SubResource": the up-down item of a spin box
};

struct Option {
  std::string keyword;
  std::u16string displayName;
  std::map<std::string, std::vector<std::string>> attributes;
};

struct Feature {
  std::u16string displayName;
  std::vector<Option> options;
  std::map<std::string, std::vector<std::string>> attributes;
};

class FakeWorld {
 public:
  // Out of line: its many default actions are gmock templates that every
  // test batch would otherwise compile again.
  FakeWorld();
  ~FakeWorld();

  const Element& At(const std::string& e) const;  // throws on an unknown element
  const Option* FindOption(const std::string& f, const std::string& o) const;

  ::testing::NiceMock<MockDataMgr> data;
  ::testing::NiceMock<MockCstHandler> cst;
  std::map<std::string, Element> elements;
  std::map<std::string, Feature> features;
  std::set<std::string> failOptions;
  std::map<std::string, std::string> globals;
  std::map<std::string, std::string> values;
  std::map<std::string, std::u16string> wide;
  std::map<std::string, LONG> numbers;
  std::map<UINT, std::u16string> strings;
  std::map<std::string, LONG> actions;
  std::map<std::pair<std::string, std::string>, LONG> optionActions;
  std::set<std::string> refused;
  std::vector<std::string> changes, writes;
};

}  // namespace Qvpf::Testing
