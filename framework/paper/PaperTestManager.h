// A device-model manager for the paper tests: current options, integer
// settings and option attributes of "PaperSize" served from tables.
#pragma once

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/MockDeviceModelMgr.h"

namespace Qvpf {

class PaperTestManager : public ::testing::NiceMock<MockDeviceModelMgr> {
 public:
  using Key = std::pair<std::string, std::string>;  // option, keyword

  std::map<std::string, std::string> settings;
  std::map<std::string, LONG> integers;
  std::map<Key, std::vector<std::string>> lists;  // text-list form
  std::map<Key, std::string> texts;               // typed form, type 5

  // Out of line (PaperTestManager.cpp), so the double's methods are compiled once
  // for the test program, not in every file that includes this.
  PaperTestManager();
  ~PaperTestManager() override;

  // "PaperDimension" and "ImageableArea" (left, top, right, bottom in the
  // sense of the paper record; the manager lists top, bottom, right, left).
  void SetPaper(const std::string& option, LONG width, LONG height, LONG left, LONG top, LONG right, LONG bottom) {
    lists[{option, "PaperDimension"}] = {std::to_string(width), std::to_string(height)};
    lists[{option, "ImageableArea"}] = {std::to_string(top), std::to_string(bottom), std::to_string(right),
                                        std::to_string(left)};
  }
};

// The forms tests' manager of one printer: its limits come from a map of
// description keywords, its decimal setting is a comma. Out of line with the
// manager above, so the double's methods are compiled in one file only.
class FormsManager : public ::testing::NiceMock<MockDeviceModelMgr> {
 public:
  std::map<std::string, std::string> keywords;
  HANDLE printer = nullptr;

  FormsManager();
  ~FormsManager() override;
};

}  // namespace Qvpf
