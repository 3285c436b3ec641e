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

  PaperTestManager() {
    using ::testing::_;
    using ::testing::Invoke;
    using ::testing::Matcher;
    ON_CALL(*this, GetValue(Matcher<const std::string&>(_), Matcher<std::string&>(_)))
        .WillByDefault(Invoke([this](const std::string& f, std::string& v) -> HRESULT {
          auto it = settings.find(f);
          if (it == settings.end()) return E_FAIL;
          v = it->second;
          return S_OK;
        }));
    ON_CALL(*this, GetValue(Matcher<const std::string&>(_), Matcher<LONG&>(_)))
        .WillByDefault(Invoke([this](const std::string& f, LONG& v) -> HRESULT {
          auto it = integers.find(f);
          if (it == integers.end()) return E_FAIL;
          v = it->second;
          return S_OK;
        }));
    ON_CALL(*this, GetOptionAttribute(Matcher<const std::string&>(_), Matcher<const std::string&>(_),
                                      Matcher<const std::string&>(_), Matcher<std::vector<std::string>&>(_)))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& o, const std::string& k,
                                     std::vector<std::string>& v) -> HRESULT {
          auto it = lists.find({o, k});
          if (f != "PaperSize" || it == lists.end()) return E_FAIL;
          v.insert(v.end(), it->second.begin(), it->second.end());
          return S_OK;
        }));
    ON_CALL(*this, GetOptionAttribute(Matcher<PCSTR>(_), Matcher<PCSTR>(_), Matcher<PCSTR>(_), _, _, _))
        .WillByDefault(Invoke([this](PCSTR f, PCSTR o, PCSTR k, DWORD* type, PBYTE* value, DWORD* size) -> HRESULT {
          auto it = texts.find({o, k});
          if (std::string(f) != "PaperSize" || it == texts.end()) return E_FAIL;
          *type = 5;
          *value = reinterpret_cast<PBYTE>(it->second.data());
          *size = static_cast<DWORD>(it->second.size() + 1);
          return S_OK;
        }));
  }

  // "PaperDimension" and "ImageableArea" (left, top, right, bottom in the
  // sense of the paper record; the manager lists top, bottom, right, left).
  void SetPaper(const std::string& option, LONG width, LONG height, LONG left, LONG top, LONG right, LONG bottom) {
    lists[{option, "PaperDimension"}] = {std::to_string(width), std::to_string(height)};
    lists[{option, "ImageableArea"}] = {std::to_string(top), std::to_string(bottom), std::to_string(right),
                                        std::to_string(left)};
  }
};

}  // namespace Qvpf
