// A facade for the message tests: numbered strings, display names and
// attributes from plain maps, and the boxes the platform recorded.
#pragma once

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "model/MockDataMgr.h"
#include "stand/machine.h"
#include "stand/script.h"
#include "stand/testing.h"

namespace Qvpf::CstTest {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

// The constructor's handlers read these maps when they are called, so an entry added later, even
// in the middle of a test, is seen by the next query. Leaving a key out is how a test makes a
// lookup fail.
struct Facade {
  std::map<UINT, std::u16string> strings;
  std::map<std::string, std::u16string> featureNames;
  std::map<std::pair<std::string, std::string>, std::u16string> optionNames;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> featureAttributes;
  std::map<std::string, std::vector<std::string>> macros;
  std::map<std::string, std::string> settings;
  std::u16string libraries = u"qvstr.dll";
  NiceMock<MockDataMgr> dm;

  // ON_CALL only sets default behaviour and expects no call, and NiceMock keeps calls without an
  // expectation quiet. The handlers capture this, so they work on this very object's maps.
  Facade() {
    ON_CALL(dm, LoadStringFromDlls(_, _, _))
        .WillByDefault(Invoke([this](const std::u16string& libs, UINT id, std::u16string& text) {
          auto it = strings.find(id);
          // The library list must match exactly, and an empty stored string counts as missing. On
          // failure the caller's text is left untouched.
          if (libs != libraries || it == strings.end() || it->second.empty()) return false;
          text = it->second;
          return true;
        }));
    ON_CALL(dm, GetFeatureDisplayName(_, _)).WillByDefault(Invoke([this](const std::string& f, std::u16string& n) {
      auto it = featureNames.find(f);
      if (it == featureNames.end()) return false;
      n = it->second;
      return true;
    }));
    ON_CALL(dm, GetOptionDisplayName(_, _, _))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& o, std::u16string& n) {
          auto it = optionNames.find({f, o});
          if (it == optionNames.end()) return false;
          n = it->second;
          return true;
        }));
    ON_CALL(dm, GetFeatureAttributeList(_, _, _))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& k, std::vector<std::string>& v) {
          auto it = featureAttributes.find({f, k});
          if (it == featureAttributes.end()) return E_FAIL;
          // Appends, so values already in v stay in front of the new ones.
          v.insert(v.end(), it->second.begin(), it->second.end());
          return S_OK;
        }));
    ON_CALL(dm, EvaluateMacro(_, _, _))
        .WillByDefault(Invoke([this](const std::string& m, const std::string&, std::vector<std::string>& v) {
          // The lookup goes by macro name alone; the second argument is ignored.
          auto it = macros.find(m);
          if (it == macros.end()) return false;
          v.insert(v.end(), it->second.begin(), it->second.end());
          return true;
        }));
    ON_CALL(dm, GetValue(_, _)).WillByDefault(Invoke([this](const std::string& f, std::string& v) {
      auto it = settings.find(f);
      if (it == settings.end()) {
        // On failure this getter empties the output, while GetSettingW below leaves it as it was.
        v.clear();
        return E_FAIL;
      }
      v = it->second;
      return S_OK;
    }));
    ON_CALL(dm, GetSettingW(_, _)).WillByDefault(Invoke([this](const std::string& f, std::u16string& v) {
      auto it = settings.find(f);
      if (it == settings.end()) return E_FAIL;
      // Both getters share one map, so a setting is stored once in UTF-8 and converted here.
      v = Stand::ToUtf16(it->second);
      return S_OK;
    }));
  }
};

// The one box shown since the last call.
inline Stand::MessageBoxRecord OnlyBox() {
  auto boxes = Stand::TakeMessageBoxes();
  EXPECT_EQ(boxes.size(), 1u);
  // A failed EXPECT does not stop the test, so an empty list yields a default record instead of
  // calling front() on nothing.
  return boxes.empty() ? Stand::MessageBoxRecord{} : boxes.front();
}

}  // namespace Qvpf::CstTest
