// The product's device-data manager over a real description, store owner and
// core: an item declared by the description reads and writes the feature's
// stored value.
#include "devdata/DeviceModelMgrDdmProduct.h"

#include <gtest/gtest.h>

#include "model/DeviceModelMgrTestSupport.h"

namespace {

using namespace QvManagerTest;

// Stacking declares item 331 for the feature and a number for each option: A is 5 and B, the
// default, is 6. PDLKind has no item number.
const char* const kDescription =
    "*Feature: PDLKind\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: PCL\n"
    "  *Option: PCL\n}\n"
    "*Feature: Stacking\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DdmMap: 331\n"
    "  *DefaultOption: B\n  *Option: A\n  {\n    *DdmMap: 5\n  }\n  *Option: B\n  {\n    *DdmMap: 6\n  }\n}\n";

class ProductManagerTest : public ManagerTest {};

TEST_F(ProductManagerTest, DeclaredItemsReachTheStoredValue) {
  Describe(kDescription);
  CDeviceModelMgrDdm m;
  void* p = nullptr;
  ASSERT_EQ(uni_->Helper()->QueryInterface(IID_IPrintCoreHelperUni, &p), S_OK);
  m.SetHostBasedCore(static_cast<IPrintCoreHelperUni*>(p));
  // Gives back the reference that QueryInterface added for the test, once the manager has been
  // handed the core.
  static_cast<IUnknown*>(p)->Release();
  m.SetPublicDevmode(&dm_);
  m.SetDeviceDescription(description_.get());
  m.SetPrinter(printer_);
  ASSERT_EQ(m.Init(1), S_OK);
  // This call makes the adapters; until then item 331 has none and reading it would fail.
  m.LoadSettings(printer_, 0, false);

  LONG value = 0;
  ASSERT_EQ(m.GetItemInteger(nullptr, 0, 331, &value), S_OK);
  // The stored option is still the default B, whose number is 6.
  EXPECT_EQ(value, 6);
  // The write goes the other way, from number 5 to option A.
  ASSERT_EQ(m.SetItemInteger(nullptr, 0, 331, 5), S_OK);
  std::string option;
  ASSERT_EQ(m.GetValue(std::string("Stacking"), option), S_OK);
  EXPECT_EQ(option, "A");
  EXPECT_EQ(m.SetItemInteger(nullptr, 0, 331, 7), E_FAIL);  // no option has 7
  // The refused write must leave the earlier choice in place.
  EXPECT_EQ(m.GetValue(std::string("Stacking"), option), S_OK);
  EXPECT_EQ(option, "A");

  std::vector<WORD> items;
  m.EnumItemNumbers(items);
  EXPECT_NE(std::find(items.begin(), items.end(), WORD(331)), items.end());
  DWORD kind = 77;
  EXPECT_EQ(m.GetItemKind(0xFFFE, &kind), 0u);  // no adapter serves it
  EXPECT_EQ(kind, 77u);
}

}  // namespace
