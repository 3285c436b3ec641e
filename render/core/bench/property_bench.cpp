// Reads the eleven cached device properties a million times through the
// getter with the cache filled, and the same ids through the manager's item
// path the cache stands in for (hash map, adapter, feature object, store),
// and prints both times and their ratio. A program, not a test: it asserts
// nothing about time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "DeviceProperties.h"
#include "devdata/DeviceModelMgrDdmProduct.h"
#include "model/DeviceModelMgrTestSupport.h"

namespace {

using namespace QvManagerTest;

constexpr WORD kCached[] = {455, 270, 454, 1335, 346, 20, 21, 292, 17, 1307, 467};
constexpr int kRounds = 1000000;

// One two-option feature per cached id, declared by its item number.
std::string Description() {
  std::string text =
      "*Feature: PDLKind\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: PCL\n"
      "  *Option: PCL\n}\n";
  for (WORD id : kCached) {
    const std::string n = std::to_string(id);
    text += "*Feature: Cached" + n + "\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DdmMap: " + n +
            "\n  *DefaultOption: B\n  *Option: A\n  {\n    *DdmMap: 0\n  }\n  *Option: B\n  {\n    *DdmMap: 1\n"
            "  }\n}\n";
  }
  return text;
}

class PropertyBench : public ManagerTest {};

TEST_F(PropertyBench, CacheAgainstTheManagersItems) {
  Describe(Description().c_str());
  CDeviceModelMgrDdm manager;
  void* p = nullptr;
  ASSERT_EQ(uni_->Helper()->QueryInterface(IID_IPrintCoreHelperUni, &p), S_OK);
  manager.SetHostBasedCore(static_cast<IPrintCoreHelperUni*>(p));
  static_cast<IUnknown*>(p)->Release();
  manager.SetPublicDevmode(&dm_);
  manager.SetDeviceDescription(description_.get());
  manager.SetPrinter(printer_);
  ASSERT_EQ(manager.Init(1), S_OK);
  manager.LoadSettings(printer_, 0, false);
  LONG check = 0;
  ASSERT_EQ(manager.GetItemInteger(nullptr, 0, 455, &check), S_OK);

  Rk::PropertyState state;
  state.manager = &manager;
  state.deviceKind = 2;
  Rk::LoadPropertyCache(&state, true);

  using Clock = std::chrono::steady_clock;
  volatile ULONGLONG sink = 0;
  auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    for (WORD id : kCached) {
      WORD type = 0;
      DWORD size = 0;
      DWORD value = 0;
      Rk::GetDeviceProperty(id, &state, &type, &size, &value);
      sink = sink + value;
    }
  }
  const double cached = std::chrono::duration<double>(Clock::now() - start).count();
  start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    for (WORD id : kCached) {
      LONG value = 0;
      manager.GetItemInteger(nullptr, 0, id, &value);
      sink = sink + ULONGLONG(value);
    }
  }
  const double items = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%d rounds of %zu properties\n", kRounds, sizeof kCached / sizeof kCached[0]);
  std::printf("GetDeviceProperty, cache filled: %.3f s\n", cached);
  std::printf("manager item path (baseline):    %.3f s\n", items);
  std::printf("ratio baseline / cache:          %.1f\n", cached > 0 ? items / cached : 0.0);
}

}  // namespace
