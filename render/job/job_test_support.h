// Tests of the job side: a render record over a manager whose device-data
// items, texts, model keywords and settings come from tables. An item not
// in the table reads 0, as a model that has it switched off.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "DeviceState.h"
#include "OemUni.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/testing.h"

namespace Rk::Test {

// The mock handlers read the tables when they are called, so a test may add or change entries
// after SetUp and the next call sees them.
class JobRecordTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    using ::testing::_;
    using ::testing::Invoke;
    Stand::MachineTest::SetUp();
    ON_CALL(manager_, GetItemInteger(_, _, _, _))
        .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, WORD item, LONG* value) {
          auto it = items_.find(item);
          *value = it == items_.end() ? 0 : it->second;
          return S_OK;
        }));
    // Writes go into the same table that reads use, so a value set by the code under test is what
    // a later read returns.
    ON_CALL(manager_, SetItemInteger(_, _, _, _))
        .WillByDefault(Invoke([this](DEVMODEW*, DWORD, WORD item, LONG value) {
          items_[item] = value;
          return S_OK;
        }));
    ON_CALL(manager_, GetItemTextPointer(_, _, _, _))
        .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, WORD item, PCWSTR* text) {
          auto it = texts_.find(item);
          // A missing text is a failure and leaves the caller's pointer untouched, unlike a
          // missing integer item. On success the pointer refers to the string inside the map and
          // lasts until that entry is changed or erased.
          if (it == texts_.end()) return E_FAIL;
          *text = it->second.c_str();
          return S_OK;
        }));
    ON_CALL(manager_, GetGlobalAttribute(::testing::A<const std::string&>(), ::testing::A<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& keyword, std::string& value) {
          auto it = keywords_.find(keyword);
          if (it == keywords_.end()) return E_FAIL;
          value = it->second;
          return S_OK;
        }));
    ON_CALL(manager_, GetValue(::testing::A<const std::string&>(), ::testing::A<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& feature, std::string& value) {
          auto it = values_.find(feature);
          if (it == values_.end()) return E_FAIL;
          value = it->second;
          return S_OK;
        }));
    pdev_ = NewRenderPdev();
    // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs, which is
    // why it checks the pointer.
    ASSERT_NE(pdev_, nullptr);
    pdev_->owner = &object_;
    pdev_->properties.manager = &manager_;
    pdev_->properties.deviceKind = 2;
  }
  void TearDown() override {
    // The record holds plain pointers to object_ and manager_, so it is freed while both members
    // still exist.
    if (pdev_) FreeRenderPdev(pdev_);
    Stand::MachineTest::TearDown();
  }
  // A model keyword flag switched on.
  void Cap(const std::string& name) { keywords_["*" + name + ":"] = "True"; }

  ::testing::NiceMock<Qvpf::MockDeviceModelMgr> manager_;
  std::map<WORD, LONG> items_;
  std::map<WORD, std::u16string> texts_;
  // Keys include the star and the colon: Cap("X") stores "*X:", and a lookup for plain "X" would
  // fail.
  std::map<std::string, std::string> keywords_;
  std::map<std::string, std::string> values_;
  COemPdev object_;
  RenderPdev* pdev_ = nullptr;
};

}  // namespace Rk::Test
