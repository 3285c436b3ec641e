// A data manager double with the special-page features of a small
// description: display names, strings, UI values, option codes.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "model/MockDataMgr.h"

namespace Qvpf {

// Answers the data manager's calls from plain maps that a test fills in. Wire installs a default
// action for each call on the mock, and these actions look into the maps when they are called, so
// entries may be added or changed after wiring. They hold a pointer to this object, which
// therefore must stay in place and outlive the mock's use of it. A missing entry is reported as a
// failure, except for feature actions, where it reads as 0.
struct SPFakeData {
  std::map<std::pair<std::string, std::string>, std::u16string> optionNames;
  std::map<std::string, std::u16string> featureNames;
  std::map<UINT, std::u16string> strings;
  // The wide, integer and narrow values are separate maps. SetValue writes to the narrow one, so a
  // value set that way isn't seen by GetSettingW or GetSettingInt.
  std::map<std::string, std::u16string> wideValues;
  std::map<std::string, LONG> intValues;
  std::map<std::string, LONG> actions;
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<uint8_t>> binary;
  std::map<std::pair<std::string, std::string>, std::string> featureAttributes;
  HANDLE printer = reinterpret_cast<HANDLE>(0x51);
  // Options of a feature with their "*Value:" text; an empty text is a
  // missing entry.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> codes;

  // These are defaults and not expectations: a test can still replace a single call with its own
  // ON_CALL or EXPECT_CALL afterwards.
  void Wire(testing::NiceMock<MockDataMgr>& data) {
    using testing::_;
    using testing::Invoke;
    ON_CALL(data, GetOptionDisplayName(_, _, _))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& o, std::u16string& name) {
          auto it = optionNames.find({f, o});
          // The caller's text stays untouched on a miss, so a preset text survives the failed
          // lookup.
          if (it == optionNames.end()) return false;
          name = it->second;
          return true;
        }));
    ON_CALL(data, GetFeatureDisplayName(_, _)).WillByDefault(Invoke([this](const std::string& f, std::u16string& n) {
      auto it = featureNames.find(f);
      if (it == featureNames.end()) return false;
      n = it->second;
      return true;
    }));
    ON_CALL(data, LoadString(_, _)).WillByDefault(Invoke([this](UINT id, std::u16string& text) {
      auto it = strings.find(id);
      if (it == strings.end()) return false;
      text = it->second;
      return true;
    }));
    ON_CALL(data, GetSettingW(_, _)).WillByDefault(Invoke([this](const std::string& f, std::u16string& v) {
      auto it = wideValues.find(f);
      if (it == wideValues.end()) return E_FAIL;
      v = it->second;
      return S_OK;
    }));
    ON_CALL(data, GetSettingInt(_, _)).WillByDefault(Invoke([this](const std::string& f, LONG& v) {
      auto it = intValues.find(f);
      if (it == intValues.end()) return E_FAIL;
      v = it->second;
      return S_OK;
    }));
    ON_CALL(data, GetFeatureAction(_, _, _)).WillByDefault(Invoke([this](const std::string& f, const void*, DWORD) {
      auto it = actions.find(f);
      return it == actions.end() ? LONG{0} : it->second;
    }));
    ON_CALL(data, GetValue(_, _)).WillByDefault(Invoke([this](const std::string& f, std::string& v) {
      auto it = values.find(f);
      // Unlike the calls above, a miss also empties the caller's string.
      v = it == values.end() ? std::string() : it->second;
      return it == values.end() ? E_FAIL : S_OK;
    }));
    ON_CALL(data, SetValue(_, _)).WillByDefault(Invoke([this](const std::string& f, const std::string& v) {
      values[f] = v;
      return S_OK;
    }));
    ON_CALL(data, GetStoredSetting(_, _, _)).WillByDefault(Invoke([this](const std::string& f, void* b, DWORD* size) {
      auto it = binary.find(f);
      if (it == binary.end()) return E_FAIL;
      // A buffer that is too small gets no bytes, just the size needed: with 8 bytes stored and
      // *size at 4, *size becomes 8 and the call fails, so the caller can retry.
      if (*size < it->second.size()) {
        *size = static_cast<DWORD>(it->second.size());
        return HRESULT(0x8007000E);
      }
      std::copy(it->second.begin(), it->second.end(), static_cast<uint8_t*>(b));
      *size = static_cast<DWORD>(it->second.size());
      return S_OK;
    }));
    ON_CALL(data, SetStoredSetting(_, _, _)).WillByDefault(Invoke([this](const std::string& f, const void* b, DWORD n) {
      const uint8_t* bytes = static_cast<const uint8_t*>(b);
      // The entry is replaced as a whole, so a shorter record leaves no tail of the longer one.
      // GetStoredSetting returns the same bytes afterwards.
      binary[f].assign(bytes, bytes + n);
      return S_OK;
    }));
    ON_CALL(data, GetFeatureAttributeList(_, _, _))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& k, std::vector<std::string>& v) {
          auto it = featureAttributes.find({f, k});
          if (it == featureAttributes.end()) return E_FAIL;
          // Appends without clearing, so entries already in the caller's list stay in front.
          v.push_back(it->second);
          return S_OK;
        }));
    ON_CALL(data, GetPrinterHandle()).WillByDefault(Invoke([this] { return printer; }));
    ON_CALL(data, EnumOptions(_, _, _))
        .WillByDefault(Invoke([this](const std::string& f, std::vector<std::string>& options, DWORD) {
          auto it = codes.find(f);
          if (it == codes.end()) return E_FAIL;
          // The options come in the order they have in the vector, including those with an empty
          // value text.
          for (const auto& [option, value] : it->second) options.push_back(option);
          return S_OK;
        }));
    ON_CALL(data, GetOptionAttributeList(_, _, _, _))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& o, const std::string& keyword,
                                     std::vector<std::string>& values) {
          // Other keywords fail even for a known option; just the value text is kept here.
          if (keyword != "*Value:") return E_FAIL;
          auto it = codes.find(f);
          if (it == codes.end()) return E_FAIL;
          for (const auto& [option, value] : it->second)
            if (option == o && !value.empty()) {
              values.push_back(value);
              return S_OK;
            }
          return E_FAIL;
        }));
  }
};

}  // namespace Qvpf
