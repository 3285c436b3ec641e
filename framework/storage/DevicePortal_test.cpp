/*
 * Checks the job-account settings against printer data: one test saves and inspects the stored
 * mode and list, the next writes them by hand and loads. Both pin the exact stored texts, so a
 * change to the tables or the number format shows up here. A third test covers the attribute
 * cache, which keeps the first text for a description, a number and a keyword.
 */
#include "storage/DevicePortal.h"

#include <thread>

#include "storage/AttributeCache.h"
#include "storage/ProtectedSecret.h"
#include "storage/StoreTestSupport.h"

namespace {

using namespace Qvpf;

class DevicePortalTest : public QvStoreTest::StoreTest {};

TEST_F(DevicePortalTest, SaveWritesTheModeAndTheCompactList) {
  CDevicePortal portal;
  EXPECT_FALSE(portal.Set(u"PaperSize", u"A4"));
  std::u16string v;
  EXPECT_FALSE(portal.Get(u"PaperSize", v));
  ASSERT_TRUE(portal.Set(u"AccountMode", u"User"));
  ASSERT_TRUE(portal.Set(u"SpecifyJobOwnerName_Admin", u"EnterName"));
  ASSERT_TRUE(portal.Set(u"HideAccountID_Admin", u"True"));
  ASSERT_TRUE(portal.Set(u"AccountPopup_Admin", u"on"));  // not the set text
  ASSERT_TRUE(portal.Set(u"BillingIDPassword_Admin", u"pw=1"));
  ASSERT_TRUE(portal.Set(u"JobOwnerName_Admin", u"ann"));
  ASSERT_TRUE(portal.Save(printer_));
  DWORD mode = 0;
  ASSERT_TRUE(GetPrinterDataDword(printer_, u"", u"OEMJobAccountMode", mode));
  EXPECT_EQ(mode, 1u);
  std::vector<std::u16string> list;
  ASSERT_TRUE(GetPrinterDataStringList(printer_, u"", u"OEMJobAccountInfo", list));
  // The Flags= text plus the two information features that were set; features never set add no
  // text.
  ASSERT_EQ(list.size(), 3u);
  // EnterName gives 0x01 and HideAccountID_Admin 0x10, together 17. The lower-case "on" adds no
  // 0x02.
  EXPECT_EQ(list[0], u"Flags=17");
  // The list follows the table, not the order of the Set calls: the password was set before the
  // name.
  EXPECT_EQ(list[1], u"UserId=ann");
  // Passwords are wrapped at rest even when no description marks them, and
  // come back as they were set.
  ASSERT_EQ(list[2].rfind(u"ChargePassword=", 0), 0u);
  // "ChargePassword=" is 15 characters long, so this is the value alone.
  const std::string stored = WideToUtf8(list[2].substr(15));
  EXPECT_TRUE(IsProtectedSecret(stored));
  EXPECT_EQ(stored.find("pw=1"), std::string::npos);
  CDevicePortal reread;
  reread.Load(printer_);
  ASSERT_TRUE(reread.Get(u"BillingIDPassword_Admin", v));
  EXPECT_EQ(v, u"pw=1");

  // The mode text is compared with case, so "user" overwrites the stored 1 with 0.
  ASSERT_TRUE(portal.Set(u"AccountMode", u"user"));
  ASSERT_TRUE(portal.Save(printer_));
  ASSERT_TRUE(GetPrinterDataDword(printer_, u"", u"OEMJobAccountMode", mode));
  EXPECT_EQ(mode, 0u);

  // Save must pass a failed printer-data write on to its caller.
  Stand::SetPrinterDataReadOnly(true);
  EXPECT_FALSE(portal.Save(printer_));
}

TEST_F(DevicePortalTest, LoadReadsTheModeAndTheFlags) {
  struct Case {
    DWORD mode;
    const char16_t* mode_text;
  };
  // Just 1 means User; 2 stands for any other number and reads as Administrator.
  for (const Case& c : {Case{0, u"Administrator"}, Case{1, u"User"}, Case{2, u"Administrator"}}) {
    ASSERT_TRUE(SetPrinterDataDword(printer_, u"", u"OEMJobAccountMode", c.mode));
    CDevicePortal portal;
    EXPECT_TRUE(portal.Load(printer_));
    std::u16string v;
    ASSERT_TRUE(portal.Get(u"AccountMode", v));
    EXPECT_EQ(v, c.mode_text);
  }
  // 5 is 0x01 + 0x04, so the first and third flags are set and the other three clear. "Nonsense"
  // has no equals sign and "Unknown" no table row, so both are skipped, while the empty password
  // still arrives as an empty text.
  ASSERT_TRUE(SetPrinterDataStringList(printer_, u"", u"OEMJobAccountInfo",
                                       {u"Flags=5", u"UserId=bob=x", u"Nonsense", u"Unknown=1", u"Password="}));
  CDevicePortal portal;
  portal.Load(printer_);
  const std::pair<const char16_t*, const char16_t*> want[] = {
      {u"SpecifyJobOwnerName_Admin", u"EnterName"},
      {u"AccountPopup_Admin", u"Off"},
      {u"DisplayPreviousAccountSettings_Admin", u"True"},
      {u"HideJobOwnerName_Admin", u"False"},
      {u"HideAccountID_Admin", u"False"},
      {u"JobOwnerName_Admin", u"bob=x"},
      {u"JobOwnerNamePassword_Admin", u""},
  };
  for (const auto& [name, value] : want) {
    std::u16string v;
    ASSERT_TRUE(portal.Get(name, v)) << WideToUtf8(name);
    EXPECT_EQ(v, value) << WideToUtf8(name);
  }
  std::u16string v;
  // No AccountId text was in the list, so the fresh portal has no entry at all, not an empty one.
  EXPECT_FALSE(portal.Get(u"AccountID_Admin", v));

  // Not decimal: every flag clear. No "Flags=": the flag features stay.
  ASSERT_TRUE(SetPrinterDataStringList(printer_, u"", u"OEMJobAccountInfo", {u"Flags=0x5"}));
  portal.Load(printer_);
  ASSERT_TRUE(portal.Get(u"SpecifyJobOwnerName_Admin", v));
  EXPECT_EQ(v, u"LoginName");
  // Differs from the Off left by the load before, so the check below proves that the next load
  // leaves it alone.
  ASSERT_TRUE(portal.Set(u"AccountPopup_Admin", u"On"));
  ASSERT_TRUE(SetPrinterDataStringList(printer_, u"", u"OEMJobAccountInfo", {u"AccountId=7"}));
  portal.Load(printer_);
  ASSERT_TRUE(portal.Get(u"AccountPopup_Admin", v));
  EXPECT_EQ(v, u"On");
}

TEST_F(DevicePortalTest, AttributeCacheKeepsTheFirstTextPerDescription) {
  Describe("*Feature: A\n{\n  *Option: x\n}\n", 1);
  // Moved out so that the first description stays alive beside the second; the cache is asked
  // about both.
  auto first = std::move(description_);
  Describe("*Feature: B\n{\n  *Option: y\n}\n", 2);
  CAttributeCache_Singleton& cache = CAttributeCache_Singleton::Instance();
  cache.Put(first.get(), 5, "*InputType:", "PickOne");
  cache.Put(first.get(), 5, "*InputType:", "Other");
  cache.Put(first.get(), 5, "*DMOrder:", "3");  // no map for this keyword
  EXPECT_STREQ(cache.Get(first.get(), 5, "*InputType:"), "PickOne");
  // The same number and keyword under another description must miss.
  EXPECT_EQ(cache.Get(description_.get(), 5, "*InputType:"), nullptr);
  EXPECT_EQ(cache.Get(first.get(), 6, "*InputType:"), nullptr);
  EXPECT_EQ(cache.Get(first.get(), 5, "*DMOrder:"), nullptr);
  cache.Put(first.get(), 7, "*GPDKeywordMap:", "Core");
  EXPECT_STREQ(cache.Get(first.get(), 7, "*PPDKeywordMap:"), "Core");  // one map for both
  // Same address, new hash: another description.
  first->SetHash(3);
  EXPECT_EQ(cache.Get(first.get(), 5, "*InputType:"), nullptr);

  // The entry is put on another thread and read on this one, so the cache must be shared between
  // threads. The join makes the Put finish before the Get.
  std::thread other([&] { cache.Put(description_.get(), 1, "*Security:", "Encrypt"); });
  other.join();
  EXPECT_STREQ(cache.Get(description_.get(), 1, "*Security:"), "Encrypt");
}

}  // namespace
