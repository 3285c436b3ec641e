/*
 * Checks the store variants against a described printer: which place a read is answered from,
 * which places a save writes, and what secrets look like where they are kept. StoresTest builds a
 * feature description, and Make binds a store to it and to a buffer; a test then plants values in
 * printer data or the user's key, calls Load, and asks with Get. The order matters, because Load
 * fixes the target and compares the change stamps. SecretStoresTest adds a document-property file
 * and works three stores together, comparing the stored texts place by place.
 */
#include "storage/PreservationStores.h"

#include <cstring>

#include "stand/crypt.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "storage/DocPropFile.h"
#include "storage/ProtectedSecret.h"
#include "storage/Scrambler.h"
#include "storage/StoreTestSupport.h"

namespace {

using namespace Qvpf;

// The data type and feature type given here match the store a test makes for the feature. Defaults
// of 99 differ from the one-digit values the tests plant, so a read tells whether the default
// answered. A null model leaves "*ModelID:" out, for a device with no model number.
std::string Text(const char* model) {
  return std::string(model ? std::string("*ModelID: ") + model + "\n" : "") +
         "*Feature: DevOpt\n{\n  *OEMDataType: EXTERNAL_PRINTERDATA\n  *DefaultOption: 99\n  *Option: 99\n}\n"
         "*Feature: TrayComposition\n{\n  *OEMDataType: EXTERNAL_PRINTERDATA\n  *DataType: \"STR(16)\"\n"
         "  *DefaultOption: Std\n  *Option: Std\n}\n"
         "*Feature: PaperSize_Tray3\n{\n  *OEMDataType: EXTERNAL_PRINTERDATA\n  *DefaultOption: 99\n"
         "  *Option: 99\n}\n"
         "*Feature: Pd\n{\n  *OEMDataType: PRINTERDATA\n  *DefaultOption: 99\n  *Option: 99\n}\n"
         "*Feature: AccountMode\n{\n  *OEMDataType: PRINTERDATA\n  *DataType: \"STR(16)\"\n"
         "  *DefaultOption: Administrator\n  *Option: Administrator\n}\n"
         "*Feature: AccountPopup_Admin\n{\n  *OEMDataType: PRINTERDATA\n  *DataType: \"STR(8)\"\n"
         "  *DefaultOption: On\n  *Option: On\n}\n"
         "*Feature: JobOwnerNamePassword_Admin\n{\n  *OEMDataType: PRINTERDATA\n  *Security: Encrypt\n"
         "  *DataType: \"STR(32)\"\n  *DefaultOption: \"\"\n  *Option: \"\"\n}\n"
         "*Feature: PopPin\n{\n  *OEMDataType: EXTERNAL\n  *Featuretype: POPUP\n  *Security: Encrypt\n"
         "  *DataType: \"STR(32)\"\n  *DefaultOption: \"\"\n  *Option: \"\"\n}\n"
         "*Feature: MailNotify\n{\n  *OEMDataType: EXTERNAL\n  *DataType: \"STR(16)\"\n  *DefaultOption: No\n"
         "  *Option: No\n}\n"
         "*Feature: Nd\n{\n  *OEMDataType: OEMDM\n  *DefaultOption: 99\n  *Option: 99\n}\n"
         "*Feature: NdPin\n{\n  *OEMDataType: OEMDM\n  *Security: Encrypt\n  *DataType: \"STR(32)\"\n"
         "  *DefaultOption: \"\"\n  *Option: \"\"\n}\n"
         "*Feature: NdPresetPin\n{\n  *OEMDataType: OEMDM\n  *Security: Encrypt\n  *DataType: \"STR(32)\"\n"
         "  *DefaultOption: \"pin42\"\n  *Option: \"pin42\"\n}\n"
         "*Feature: PopPresetPin\n{\n  *OEMDataType: EXTERNAL\n  *Featuretype: POPUP\n  *Security: Encrypt\n"
         "  *DataType: \"STR(32)\"\n  *DefaultOption: \"pin42\"\n  *Option: \"pin42\"\n}\n"
         "*Feature: Scratch\n{\n  *OEMDataType: TEMPORARY\n  *DefaultOption: 99\n  *Option: 99\n}\n"
         "*Feature: DmA\n{\n  *OEMDataType: OEMDM_MUST\n  *DefaultOption: 99\n  *Option: 99\n}\n";
}

const std::u16string kOwn = u"DriverSettings\\DeviceOptions";

class StoresTest : public QvStoreTest::StoreTest {
 protected:
  // Loops call TearDown and SetUp themselves to start a case afresh, so whatever a case depends on
  // has to be set up here or in the loop body.
  void SetUp() override {
    StoreTest::SetUp();
    Describe(Text("0x07B0").c_str());
  }
  // Takes ownership of `store` at once, so it is freed even when Init fails. Growing `memory_`
  // moves the inner vectors without moving their bytes, so buffers bound to earlier stores stay
  // valid. The store is bound to the current `description_`: call Describe before Make, not after.
  template <typename Store>
  Store& Make(Store* store, const char* kind, const char* type, const char* property) {
    stores_.emplace_back(store);
    memory_.emplace_back();
    EXPECT_TRUE(store->Init(description_.get(), printer_, kind, type, property, false));
    // One byte more than needed, so a store of size 0 still gets a buffer with an address.
    memory_.back().assign(store->GetSize() + 1, 0);
    EXPECT_TRUE(store->SetMemory(memory_.back().data(), store->GetSize()));
    return *store;
  }
  CPreservation_UserDriverSettings& DeviceOptions() {
    return Make(new CPreservation_UserDriverSettings(true), "EXTERNAL_PRINTERDATA", "", "DEVICE_OPTIONS");
  }
  // The month is fixed, so within a year the day alone orders two stamps; the 16 raw bytes are
  // what Load copies back.
  void SetStamp(bool user, WORD year, WORD day) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = 3;
    t.wDay = day;
    std::vector<BYTE> bytes(sizeof t);
    std::memcpy(bytes.data(), &t, sizeof t);
    const bool ok = user ? SetPrinterUserBinary(printer_, kOwn, u"UpdateTime", bytes)
                         : SetPrinterDataBinary(printer_, kOwn, u"UpdateTime", bytes);
    ASSERT_TRUE(ok);
  }
  std::string Get(CPreservation& s, const char* name) {
    std::string v;
    EXPECT_EQ(s.GetValue(nullptr, name, v), S_OK) << name;
    return v;
  }

  std::vector<std::unique_ptr<CPreservation>> stores_;
  std::vector<std::vector<BYTE>> memory_;
};

// The printer's value is 1 and the user's 2, so the text read names the side that answered. The
// day numbers become stamps in March of one year.
TEST_F(StoresTest, TheLaterChangeStampDecidesTheDeviceSettingsSide) {
  struct Case {
    int userDay, printerDay;  // 0: no stamp
    bool printerValue;
    const char* want;
  };
  const Case cases[] = {
      {0, 0, true, "1"},   // no stamps: printer side
      {0, 9, true, "1"},   // no user stamp
      {0, 0, false, "99"}, // no user stamp, nothing on the printer side: the default, not the user's value
      {5, 0, true, "2"},   // only a user stamp
      {10, 9, true, "2"},  // user later
      {8, 9, true, "1"},   // printer later
      {9, 9, true, "1"},   // same time: printer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.userDay << "/" << c.printerDay << "/" << c.printerValue);
    // A stamp left by the case before would decide this one, so the printer is set up anew.
    TearDown();
    SetUp();
    if (c.printerValue) {
      ASSERT_TRUE(SetPrinterDataString(printer_, kOwn, u"DevOpt", u"1"));
    }
    ASSERT_TRUE(SetPrinterUserString(printer_, kOwn, u"DevOpt", u"2"));
    if (c.userDay) SetStamp(true, 2026, static_cast<WORD>(c.userDay));
    if (c.printerDay) SetStamp(false, 2026, static_cast<WORD>(c.printerDay));
    auto& s = DeviceOptions();
    s.Load(printer_, kTargetDeviceSettings, 0);
    EXPECT_EQ(Get(s, "DevOpt"), c.want);
    // The stamps alone set the preference: in the case that reads 99 the user's value exists, yet
    // the flag is false.
    EXPECT_EQ(s.GetPreferUser(), std::string(c.want) == "2");
  }
}

TEST_F(StoresTest, AStampOfAnotherTypeOrTooLongIsNone) {
  ASSERT_TRUE(SetPrinterDataString(printer_, kOwn, u"DevOpt", u"1"));
  ASSERT_TRUE(SetPrinterUserString(printer_, kOwn, u"DevOpt", u"2"));
  // An early stamp is enough for the user's side, since the printer's 17 bytes are discarded and
  // any stamp beats none.
  SetStamp(true, 2026, 1);
  // A printer stamp of 17 bytes would be later than the user's, but is no stamp.
  std::vector<BYTE> longStamp(17, 0x7F);
  ASSERT_TRUE(SetPrinterDataBinary(printer_, kOwn, u"UpdateTime", longStamp));
  auto& s = DeviceOptions();
  s.Load(printer_, kTargetDeviceSettings, 0);
  EXPECT_EQ(Get(s, "DevOpt"), "2");
}

TEST_F(StoresTest, AnEmptyUserStampIsNone) {
  ASSERT_TRUE(SetPrinterDataString(printer_, kOwn, u"DevOpt", u"1"));
  ASSERT_TRUE(SetPrinterUserString(printer_, kOwn, u"DevOpt", u"2"));
  SetStamp(false, 2026, 1);
  // Here the value exists but has no bytes, unlike the cases above with no stamp at all; Load must
  // not copy from it.
  ASSERT_TRUE(SetPrinterUserBinary(printer_, kOwn, u"UpdateTime", {}));
  auto& s = DeviceOptions();
  s.Load(printer_, kTargetDeviceSettings, 0);
  EXPECT_EQ(Get(s, "DevOpt"), "1");
  EXPECT_FALSE(s.GetPreferUser());
}

TEST_F(StoresTest, TraysAreRenumberedOnListedModels) {
  struct Case {
    const char* model;
    const char* composition;  // null: not stored, the default "Std" answers
    const char* name;
    const char* parent;
  };
  // The rows cover the rules one by one: under "4TrayHC" 3 and 4 skip to 5 and 6, higher numbers
  // move by one, 0 becomes 1, and 2 stays. "PaperType_Tray4x" shows that text after the number is
  // dropped. A name without a number, another feature, an unlisted model and an absent model come
  // back unchanged.
  const Case cases[] = {
      {"0x07B0", "4TrayHC", "PaperSize_Tray3", "PaperSize_Tray5"},
      {"0x07B0", "4TrayHC", "PaperType_Tray4x", "PaperType_Tray6"},
      {"0x0860", "4TrayHC", "PaperWidth_Tray0", "PaperWidth_Tray1"},
      {"0x0860", "4TrayHC", "PaperColor_Tray2", "PaperColor_Tray2"},
      {"0x0810", "4TrayHC", "PaperLength_Tray7", "PaperLength_Tray8"},
      {"0x0810", nullptr, "PaperSize_Tray5", "PaperSize_Tray6"},
      {"0x0810", nullptr, "PaperSize_Tray3", "PaperSize_Tray3"},
      {"0x0810", "Other", "PaperDirection_Tray0", "PaperDirection_Tray1"},
      {"0x0810", nullptr, "PaperSize_Tray", "PaperSize_Tray"},
      {"0x0810", nullptr, "InputSlot3", "InputSlot3"},
      {"0x0900", "4TrayHC", "PaperSize_Tray3", "PaperSize_Tray3"},
      {nullptr, "4TrayHC", "PaperSize_Tray3", "PaperSize_Tray3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.model ? c.model : "-") << " " << c.name);
    TearDown();
    SetUp();
    Describe(Text(c.model).c_str());
    if (c.composition) {
      ASSERT_TRUE(SetPrinterDataString(printer_, kOwn, u"TrayComposition", Utf8ToWide(c.composition)));
    }
    auto& s = DeviceOptions();
    s.Load(printer_, kTargetDeviceSettings, 0);
    EXPECT_EQ(s.GetParentName(c.name), c.parent);
  }
  // The renumbered name is where the device side's value is read.
  TearDown();
  SetUp();
  ASSERT_TRUE(SetPrinterDataString(printer_, kOwn, u"TrayComposition", u"4TrayHC"));
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"PaperSize_Tray5", u"7"));
  // This 3 sits under the plain name in "DriverSettings" and has to be passed over: tray 3 is
  // looked up there as tray 5, which holds 7.
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"PaperSize_Tray3", u"3"));
  auto& s = DeviceOptions();
  s.Load(printer_, kTargetDeviceSettings, 0);
  EXPECT_EQ(Get(s, "PaperSize_Tray3"), "7");
}

TEST_F(StoresTest, ARefusedPrinterWriteStopsPrinterWritesUntilAnotherHandle) {
  auto& s = DeviceOptions();
  // Kind 0 is one of the two that write the printer side; with another kind the refusal below
  // would not be met.
  s.SetSettingsKind(0);
  s.Load(printer_, kTargetDeviceSettings, 0);
  ASSERT_EQ(s.SetValue(nullptr, "DevOpt", "5"), S_OK);
  Stand::SetPrinterDataReadOnly(true);
  EXPECT_TRUE(s.Save(printer_, kTargetDeviceSettings));  // the user's values are still written
  EXPECT_FALSE(s.GetPrinterWritable());
  EXPECT_EQ(UserString(kOwn, u"DevOpt"), u"5");
  Stand::SetPrinterDataReadOnly(false);
  ASSERT_EQ(s.SetValue(nullptr, "DevOpt", "6"), S_OK);
  // The printer accepts writes again, but the flag from the refused save still holds them back, so
  // 6 reaches the user's key only.
  EXPECT_TRUE(s.Save(printer_, kTargetDeviceSettings));
  EXPECT_EQ(PrinterString(kOwn, u"DevOpt"), u"-");
  EXPECT_EQ(UserString(kOwn, u"DevOpt"), u"6");
  HANDLE other = Open();
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(s.Save(other, kTargetDeviceSettings));
  EXPECT_TRUE(s.GetPrinterWritable());
  EXPECT_EQ(PrinterString(kOwn, u"DevOpt"), u"6");
  // The stamp of the change went to both sides.
  std::vector<BYTE> user, printer;
  ASSERT_TRUE(GetPrinterUserBinary(printer_, kOwn, u"UpdateTime", user));
  ASSERT_TRUE(GetPrinterDataBinary(printer_, kOwn, u"UpdateTime", printer));
  EXPECT_EQ(user.size(), 16u);
  EXPECT_EQ(user, printer);
  // The bytes stored are the store's own stamp, as SetValue took it for the change to 6, not a
  // time taken while saving.
  EXPECT_EQ(std::memcmp(user.data(), &s.GetChangeStamp(), 16), 0);
  // Settings kinds other than 0 and 7 never write the printer side.
  s.SetSettingsKind(2);
  ASSERT_EQ(s.SetValue(nullptr, "DevOpt", "8"), S_OK);
  // The flag allows printer writes here, so it is the kind alone that keeps 8 off the printer side
  // and leaves 6 there.
  EXPECT_TRUE(s.Save(printer_, kTargetDeviceSettings));
  EXPECT_EQ(PrinterString(kOwn, u"DevOpt"), u"6");
  EXPECT_EQ(UserString(kOwn, u"DevOpt"), u"8");
}

TEST_F(StoresTest, NonDevReadsTheUsersValuesOnlyUnderPrinterPreference) {
  ASSERT_TRUE(SetPrinterDataString(printer_, u"NonDev", u"Nd", u"1"));
  ASSERT_TRUE(SetPrinterUserString(printer_, u"NonDev", u"Nd", u"2"));
  auto& s = Make(new CPreservation_NonDev, "OEMDM", "", "");
  s.Load(printer_, kTargetUser, 2);
  EXPECT_EQ(Get(s, "Nd"), "1");
  s.SetNamedString(u"PrinterPreference", u"True");
  // Load drops the held values itself only for kind 6; with kind 2 the test goes over the printer
  // target and back before it reads again.
  s.Load(printer_, kTargetPrinterData, 2);
  s.Load(printer_, kTargetUser, 2);
  EXPECT_EQ(Get(s, "Nd"), "2");
  // The snapshot taken at the first read stands until the next load.
  ASSERT_TRUE(SetPrinterUserString(printer_, u"NonDev", u"Nd", u"3"));
  // Makes the store read again without a load; 2 then still comes from the snapshot, though the
  // key holds 3 by now.
  s.InvalidateValues();
  EXPECT_EQ(Get(s, "Nd"), "2");
  s.Load(printer_, kTargetUser, 6);
  EXPECT_EQ(Get(s, "Nd"), "3");
  // The comparison is exact: "true" does not count, so the printer's 1 is read although the user's
  // key holds 3.
  s.SetNamedString(u"PrinterPreference", u"true");
  s.Load(printer_, kTargetPrinterData, 2);
  s.Load(printer_, kTargetUser, 2);
  EXPECT_EQ(Get(s, "Nd"), "1");
  // So does one of a key that held no value of its own yet; and among many,
  // each of the user's values is found by its name.
  std::u16string userKey;
  ASSERT_TRUE(GetPrinterUserKeyPath(printer_, userKey));
  ASSERT_TRUE(CCurrentUserRegAccess(userKey + u"\\NonDev").DeleteValue(u"Nd"));
  s.SetNamedString(u"PrinterPreference", u"True");
  // The key no longer holds this value: the read takes a snapshot without it and goes on to the
  // printer's 1.
  s.Load(printer_, kTargetUser, 6);
  EXPECT_EQ(Get(s, "Nd"), "1");
  // The names are unsorted and include the near match "Nd2", so a lookup that relied on the order
  // written or on a prefix would be noticed.
  for (const char16_t* name : {u"Zeta", u"alpha", u"Nd", u"Nd2", u"MM"})
    ASSERT_TRUE(SetPrinterUserString(printer_, u"NonDev", name, u"4"));
  s.InvalidateValues();
  EXPECT_EQ(Get(s, "Nd"), "1");
  s.Load(printer_, kTargetUser, 6);
  EXPECT_EQ(Get(s, "Nd"), "4");
  // A name the key holds in another case (as another program wrote it) is
  // the same value, as for the registry itself.
  ASSERT_TRUE(CCurrentUserRegAccess(userKey + u"\\NonDev").DeleteValue(u"Nd"));
  ASSERT_TRUE(SetPrinterUserString(printer_, u"NonDev", u"ND", u"5"));
  s.Load(printer_, kTargetUser, 6);
  EXPECT_EQ(Get(s, "Nd"), "5");
}

// A value kept under "UserInfo" (the same setting, described as per-user
// before) stands in where this store keeps none: the user's before the
// printer's, never before one of this store's own that counts. Device
// modes stored before carry no preference mark: the user's earlier value
// still counts then.
TEST_F(StoresTest, NonDevReadsTheEarlierPerUserValueWhereItKeepsNone) {
  // The third row reads 5 although the store's own printer value is 1: the user's earlier value
  // goes first. The row with just 2 and no preference reads 99, as the user's own value is then
  // not consulted and no other place holds one.
  struct Case {
    const char16_t *ownUser, *ownPrinter, *earlierUser, *earlierPrinter;  // null: none stored
    bool preference;
    LONG target;
    const char* read;
  } const cases[] = {
      {nullptr, nullptr, u"5", u"6", true, kTargetUser, "5"},
      {u"2", nullptr, u"5", u"6", true, kTargetUser, "2"},
      {nullptr, u"1", u"5", u"6", true, kTargetUser, "5"},
      {nullptr, u"1", nullptr, u"6", true, kTargetUser, "1"},
      {nullptr, nullptr, nullptr, u"6", true, kTargetUser, "6"},
      {nullptr, u"1", u"5", u"6", false, kTargetUser, "5"},
      {u"2", nullptr, nullptr, nullptr, false, kTargetUser, "99"},
      {nullptr, nullptr, nullptr, nullptr, true, kTargetUser, "99"},
      {nullptr, u"1", u"5", u"6", false, kTargetPrinterData, "1"},
      {nullptr, nullptr, u"5", u"6", false, kTargetPrinterData, "6"},
      {nullptr, nullptr, u"5", nullptr, false, kTargetPrinterData, "99"},
  };
  std::u16string userKey;
  // No case can read this 0: every row either replaces it or deletes it.
  ASSERT_TRUE(SetPrinterUserString(printer_, u"UserInfo", u"Nd", u"0"));
  ASSERT_TRUE(GetPrinterUserKeyPath(printer_, userKey));
  // The cases share one printer, so a null has to delete what the row before may have left. Such a
  // delete may find nothing, and its result is ignored.
  auto put = [&](const char16_t* subkey, bool user, const char16_t* value) {
    if (value) {
      ASSERT_TRUE(user ? SetPrinterUserString(printer_, subkey, u"Nd", value)
                       : SetPrinterDataString(printer_, subkey, u"Nd", value));
    } else if (user) {
      CCurrentUserRegAccess(userKey + u"\\" + subkey).DeleteValue(u"Nd");
    } else {
      // This is the printer API itself and wants the full key with "PrinterDriverData"; the Set
      // helpers take the short path.
      DeletePrinterDataExW(printer_, (u"PrinterDriverData\\" + std::u16string(subkey)).c_str(), u"Nd");
    }
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index++);
    put(u"NonDev", true, c.ownUser);
    put(u"NonDev", false, c.ownPrinter);
    put(u"UserInfo", true, c.earlierUser);
    put(u"UserInfo", false, c.earlierPrinter);
    auto& s = Make(new CPreservation_NonDev, "OEMDM", "", "");
    if (c.preference) s.SetNamedString(u"PrinterPreference", u"True");
    s.Load(printer_, c.target, 2);
    EXPECT_EQ(Get(s, "Nd"), c.read);
  }
}

TEST_F(StoresTest, TemporaryValuesStayInMemory) {
  auto& s = Make(new CPreservation_Temp, "TEMPORARY", "", "");
  EXPECT_EQ(Get(s, "Scratch"), "99");
  ASSERT_EQ(s.SetValue(nullptr, "Scratch", "4"), S_OK);
  // Success here means only that nothing had to be kept: the two checks below find no value in
  // printer data, and 4 remains in the store.
  EXPECT_TRUE(s.Save(printer_, kTargetPrinterData));
  EXPECT_EQ(PrinterString(u"", u"Scratch"), u"-");
  EXPECT_EQ(PrinterString(u"DriverSettings", u"Scratch"), u"-");
  EXPECT_EQ(Get(s, "Scratch"), "4");
}

// Without a target every value reads its default as the description writes
// it (plain or not), the origin says "default", and a set value replaces it.
TEST_F(StoresTest, TemporaryValuesReadTheirDefaultsAsWritten) {
  // The three features take different ways through the read: plain name and default, a default
  // outside ASCII, and a name outside ASCII with a plain default. The literal is split before the
  // last "e" because a hex escape takes every hex digit that follows, and "e" is one.
  Describe(
      "*Feature: Scratch\n{\n  *OEMDataType: TEMPORARY\n  *DefaultOption: 99\n  *Option: 99\n}\n"
      "*Feature: Label\n{\n  *OEMDataType: TEMPORARY\n  *DataType: \"STR(16)\"\n"
      "  *DefaultOption: \"Entw\xC3\xBCrfe\"\n  *Option: \"Entw\xC3\xBCrfe\"\n}\n"
      "*Feature: Gr\xC3\xB6\xC3\x9F" "e\n{\n  *OEMDataType: TEMPORARY\n  *DataType: \"STR(16)\"\n"
      "  *DefaultOption: Plain\n  *Option: Plain\n}\n");
  auto& s = Make(new CPreservation_Temp, "TEMPORARY", "", "");
  const struct {
    const char* name;
    const char* value;
  } cases[] = {{"Scratch", "99"}, {"Label", "Entw\xC3\xBCrfe"}, {"Gr\xC3\xB6\xC3\x9F" "e", "Plain"}};
  for (const auto& c : cases) {
    std::string v = "stale";
    ASSERT_TRUE(s.ReadStoredValue(kStoreTargetNone, c.name, v)) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
    EXPECT_EQ(s.GetValueOrigin(), kValueDefault) << c.name;
    EXPECT_FALSE(s.ReadStoredValue(kTargetPrinterData, c.name, v)) << c.name;
    EXPECT_EQ(Get(s, c.name), c.value) << c.name;
    EXPECT_EQ(s.GetValueState(c.name), kValueDefault) << c.name;
  }
  std::string v = "kept";
  // An unknown name has no default; the read fails and must leave the caller's text alone.
  EXPECT_FALSE(s.ReadStoredValue(kStoreTargetNone, "Nowhere", v));
  EXPECT_EQ(v, "kept");
  ASSERT_EQ(s.SetValue(nullptr, "Label", "Neu"), S_OK);
  EXPECT_EQ(Get(s, "Label"), "Neu");
  EXPECT_EQ(Get(s, "Scratch"), "99");
}

TEST_F(StoresTest, DevmodeStoreKeepsOnlyFavourites) {
  auto& s = Make(new CPreservation_Devmode, "OEMDM_MUST", "", "");
  ASSERT_EQ(s.SetValue(nullptr, "DmA", "4"), S_OK);
  EXPECT_FALSE(s.Save(printer_, kTargetFavorite));  // no favourite named
  std::u16string root;
  ASSERT_TRUE(GetPrinterUserKeyPath(printer_, root));
  EXPECT_FALSE(CCurrentUserRegAccess(root + u"\\Favorite").KeyExists());
  EXPECT_TRUE(s.Save(printer_, kTargetUser));  // not served: no failure, nothing written
  s.SetNamedString(u"SettingName", u"Mine");
  EXPECT_TRUE(s.Save(printer_, kTargetFavorite));
  std::u16string fav;
  MakeFavoriteSubKeyName(fav, u"Mine");
  EXPECT_EQ(UserString(fav, u"DmA"), u"4");
}

TEST_F(StoresTest, MailNotifyFallsBackToNonDevOnListedModels) {
  ASSERT_TRUE(SetPrinterDataString(printer_, u"NonDev", u"MailNotify", u"Printer"));
  ASSERT_TRUE(SetPrinterUserString(printer_, u"NonDev", u"MailNotify", u"User"));
  // 0x07B0 is on the model list and 0x0900 is not; the same two "NonDev" values are ignored for
  // the second, which reads the default "No".
  for (const char* model : {"0x07B0", "0x0900"}) {
    SCOPED_TRACE(model);
    Describe(Text(model).c_str());
    auto& s = Make(new CPreservation_UserInfo_DocProp, "EXTERNAL", "DOC_PROPERTY", "");
    const bool listed = std::string(model) == "0x07B0";
    s.Load(printer_, kTargetUser, 2);
    EXPECT_EQ(Get(s, "MailNotify"), listed ? "User" : "No");
    s.Load(printer_, kTargetPrinterData, 1);
    EXPECT_EQ(Get(s, "MailNotify"), listed ? "Printer" : "No");
  }
}

// A value at rest for `name`: wrapped, holding neither the clear nor the
// scrambled text, and opening to the scrambled text.
void ExpectWrapped(const std::u16string& stored, const char* name, const std::string& secret) {
  const std::string s = WideToUtf8(stored);
  EXPECT_TRUE(IsProtectedSecret(s)) << name << ": " << s;
  // The empty text is found in every string, so these two checks would fail for an empty secret.
  if (!secret.empty()) {
    EXPECT_EQ(s.find(ScramblePassword(secret)), std::string::npos) << name;
    EXPECT_EQ(s.find(secret), std::string::npos) << name;
  }
  std::string scrambled;
  // The feature's name is needed to open a value: a text wrapped for one feature does not open for
  // another.
  EXPECT_TRUE(RevealSecret(name, s, scrambled)) << name;
  EXPECT_EQ(scrambled, ScramblePassword(secret)) << name;
}

// Runs one secret through four places, numbered 0 for printer data, 1 for the user's key, 2 for
// the document-property file and 3 for the job-account list. Places 0 and 3 are both written by
// the printer-data store and belong to the same feature.
class SecretStoresTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    CDocPropFile files(printer_);
    files.CreateTempFile(file_, nullptr);
    ASSERT_FALSE(file_.empty());
  }
  void MakeAll() {
    // New stores hold nothing from an earlier step, so what is read next comes from storage. The
    // old objects are destroyed here; the three pointers are valid again once they are set below.
    stores_.clear();
    memory_.clear();
    pd_ = &Make(new CPreservation_PrinterData_PS, "PRINTERDATA", "", "");
    pop_ = &Make(new CPreservation_UserInfo_UserOnly, "EXTERNAL", "POPUP", "");
    nd_ = &Make(new CPreservation_NonDev, "OEMDM", "", "");
    // The document-property target is read and written in the file named here, so this has to
    // precede Load and Save.
    nd_->SetNamedString(u"DocPropFileName", file_);
  }
  void LoadAll() {
    MakeAll();
    pd_->Load(printer_, kTargetPrinterData, 0);
    pop_->Load(printer_, kTargetUser, 4);
    nd_->Load(printer_, kTargetDocProp, 3);
  }
  bool SaveAll(const std::string& secret) {
    MakeAll();
    EXPECT_EQ(pd_->SetValue(nullptr, "JobOwnerNamePassword_Admin", secret), S_OK);
    EXPECT_EQ(pd_->SetValue(nullptr, "Pd", "99"), S_OK);
    EXPECT_EQ(pop_->SetValue(nullptr, "PopPin", secret), S_OK);
    EXPECT_EQ(nd_->SetValue(nullptr, "NdPin", secret), S_OK);
    // All three saves run before the results are combined, so a failure in one does not keep the
    // others from writing.
    const bool a = pd_->Save(printer_, kTargetPrinterData), b = pop_->Save(printer_, kTargetUser),
               c = nd_->Save(printer_, kTargetDocProp);
    return a && b && c;
  }
  // The stored forms: printer data, the user's key, the INI file and the
  // job-account list.
  std::u16string Stored(int place) {
    if (place == 0) return PrinterString(u"DriverSettings", u"JobOwnerNamePassword_Admin");
    if (place == 1) return UserString(u"UserInfo", u"PopPin");
    if (place == 2) {
      WCHAR raw[1024] = {};
      GetPrivateProfileStringW(u"NonDev", WideToHexString(u"NdPin").c_str(), u"", raw, 1024, file_.c_str());
      return HexToWideString(raw);
    }
    std::vector<std::u16string> list;
    EXPECT_TRUE(GetPrinterDataStringList(printer_, u"", u"OEMJobAccountInfo", list));
    // The list holds entries such as "Flags=" and "Password="; the latter prefix is 9 characters
    // long and the rest is the stored secret.
    for (const std::u16string& t : list)
      if (t.rfind(u"Password=", 0) == 0) return t.substr(9);
    return u"(none)";
  }
  void Store(int place, const std::u16string& value) {
    if (place == 0) ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"JobOwnerNamePassword_Admin", value));
    if (place == 1) ASSERT_TRUE(SetPrinterUserString(printer_, u"UserInfo", u"PopPin", value));
    if (place == 2)
      ASSERT_TRUE(WritePrivateProfileStringW(u"NonDev", WideToHexString(u"NdPin").c_str(),
                                             WideToHexString(value).c_str(), file_.c_str()));
    if (place == 3)
      ASSERT_TRUE(SetPrinterDataStringList(printer_, u"", u"OEMJobAccountInfo", {u"Flags=0", u"Password=" + value}));
  }
  std::string Loaded(int place) {
    if (place == 1) return Get(*pop_, "PopPin");
    if (place == 2) return Get(*nd_, "NdPin");
    // Places 0 and 3 come out through the same feature, since the value from the job-account list
    // overrides the one in printer data.
    return Get(*pd_, "JobOwnerNamePassword_Admin");
  }
  static constexpr const char* kNames[] = {"JobOwnerNamePassword_Admin", "PopPin", "NdPin",
                                           "JobOwnerNamePassword_Admin"};

  std::u16string file_;
  CPreservation* pd_ = nullptr;
  CPreservation* pop_ = nullptr;
  CPreservation* nd_ = nullptr;
};

TEST_F(SecretStoresTest, EncryptedValuesAreWrappedAtRestAndReadBackClear) {
  const std::string secret = "s3cret!";
  ASSERT_TRUE(SaveAll(secret));
  for (int place = 0; place < 4; ++place) ExpectWrapped(Stored(place), kNames[place], secret);
  LoadAll();
  for (int place = 0; place < 3; ++place) EXPECT_EQ(Loaded(place), secret) << place;
}

// An empty secret is stored empty in each store (its wrapped form told no
// more), reads back empty without the machine's key, and saving it does not
// fail where that key is damaged; a secret with a text still needs the key.
TEST_F(SecretStoresTest, AnEmptySecretIsStoredEmptyAndNeedsNoKey) {
  // A non-empty secret goes first, so the empty texts below show that it was overwritten.
  ASSERT_TRUE(SaveAll("s3cret!"));
  ASSERT_TRUE(SaveAll(""));
  for (int place = 0; place < 3; ++place) EXPECT_EQ(Stored(place), u"") << kNames[place];
  LoadAll();
  for (int place = 0; place < 3; ++place) EXPECT_EQ(Loaded(place), "") << kNames[place];

  // From here on wrapping a text fails on this machine.
  Stand::WriteFile(Stand::ProtectKeyPath(), "not a key");
  MakeAll();
  EXPECT_EQ(pop_->SetValue(nullptr, "PopPin", ""), S_OK);
  // This feature's default is "pin42". Left unset, it would have to be wrapped in the save and
  // make it fail with the damaged key.
  EXPECT_EQ(pop_->SetValue(nullptr, "PopPresetPin", ""), S_OK);
  EXPECT_TRUE(pop_->Save(printer_, kTargetUser));
  EXPECT_EQ(pop_->SetValue(nullptr, "PopPin", "s3cret!"), S_OK);
  EXPECT_FALSE(pop_->Save(printer_, kTargetUser));
  LoadAll();
  EXPECT_EQ(Loaded(1), "");
}

// A secret the description presets stands there as typed: with nothing
// stored it reads so, and is kept wrapped once saved.
TEST_F(SecretStoresTest, ADescriptionsPresetSecretReadsAsTyped) {
  LoadAll();
  // The default is neither wrapped nor scrambled, so it must not be run through the unscrambling.
  EXPECT_EQ(Get(*nd_, "NdPresetPin"), "pin42");
  EXPECT_EQ(Get(*pop_, "PopPresetPin"), "pin42");
  ASSERT_TRUE(nd_->Save(printer_, kTargetDocProp) && pop_->Save(printer_, kTargetUser));
  ExpectWrapped(UserString(u"UserInfo", u"PopPresetPin"), "PopPresetPin", "pin42");
  LoadAll();
  EXPECT_EQ(Get(*nd_, "NdPresetPin"), "pin42");
  EXPECT_EQ(Get(*pop_, "PopPresetPin"), "pin42");
}

// The driver's .cfg may set the key the device reverses scrambled texts
// with; every store then scrambles with it.
TEST_F(SecretStoresTest, TheConfiguredScrambleKeyIsTheOneUsed) {
  UseScrambleKey("11223344");
  const ScrambleKey key{{0x11, 0x22, 0x33, 0x44}};
  const std::string secret = "s3cret!";
  ASSERT_NE(ScramblePassword(secret, key), ScramblePassword(secret));
  ASSERT_TRUE(SaveAll(secret));
  for (int place = 0; place < 4; ++place) {
    SCOPED_TRACE(place);
    std::string scrambled;
    ASSERT_TRUE(RevealSecret(kNames[place], WideToUtf8(Stored(place)), scrambled));
    EXPECT_EQ(scrambled, ScramblePassword(secret, key));
  }
  LoadAll();
  for (int place = 0; place < 3; ++place) EXPECT_EQ(Loaded(place), secret) << place;
  // A value an earlier save left under the same key reads back too.
  Store(1, Utf8ToWide(ScramblePassword("older", key)));
  LoadAll();
  EXPECT_EQ(Loaded(1), "older");
}

TEST_F(SecretStoresTest, OnlyScrambledValuesOfEarlierDriversReadAndAreWrappedOnSave) {
  const std::string secret = "old-pin 42";
  for (int place = 0; place < 4; ++place) {
    SCOPED_TRACE(place);
    TearDown();
    SetUp();
    // Scrambled text with no wrapping around it is planted directly, as a save here does not write
    // that form.
    Store(place, Utf8ToWide(ScramblePassword(secret)));
    LoadAll();
    EXPECT_EQ(Loaded(place), secret);
    // The next save wraps what it read.
    ASSERT_TRUE(pd_->Save(printer_, kTargetPrinterData) && pop_->Save(printer_, kTargetUser) &&
                nd_->Save(printer_, kTargetDocProp));
    ExpectWrapped(Stored(place), kNames[place], secret);
  }
}

TEST_F(SecretStoresTest, WrappedValuesThatDoNotOpenAreRefused) {
  const std::string secret = "s3cret!";
  ASSERT_TRUE(SaveAll(secret));
  std::u16string good[4];
  for (int place = 0; place < 4; ++place) good[place] = Stored(place);
  // The same secret wrapped under another machine's key.
  const std::string key = Stand::ReadFile(Stand::ProtectKeyPath());
  // The key file is swapped for just one wrap and put back below; otherwise the good value could
  // not open either.
  Stand::WriteFile(Stand::ProtectKeyPath(), std::string(32, 'k'));
  std::string foreign;
  ASSERT_TRUE(ProtectSecret("PopPin", ScramblePassword(secret), foreign));
  Stand::WriteFile(Stand::ProtectKeyPath(), key);

  struct Case {
    const char* what;
    std::u16string value;
  };
  std::u16string changed = good[1];
  changed[changed.size() / 2] = changed[changed.size() / 2] == u'A' ? u'B' : u'A';
  // Each value goes to place 1. The one from place 0 is intact, but was wrapped under another
  // feature's name. Cutting four characters removes a whole Base64 group, so the length alone need
  // not give it away.
  const Case cases[] = {
      {"one character changed", changed},
      {"cut short", good[1].substr(0, good[1].size() - 4)},
      {"another feature's value", good[0]},
      {"another machine's", Utf8ToWide(foreign)},
      {"prefix only", Utf8ToWide(kProtectedSecretPrefix)},
      {"not Base64", Utf8ToWide(kProtectedSecretPrefix) + u"*!*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store(1, c.value);
    LoadAll();
    EXPECT_EQ(Loaded(1), "");  // the default, never the bytes of a value that did not open
    EXPECT_EQ(Loaded(0), secret);
  }
  Store(1, good[1]);
  LoadAll();
  // The good value opens again, so the refusals came from the values and not from a damaged key.
  EXPECT_EQ(Loaded(1), secret);
}

TEST_F(SecretStoresTest, NoWeakerFormIsWrittenWhenTheMachineCannotProtect) {
  ASSERT_TRUE(SaveAll("first"));
  const std::u16string before = Stored(1);
  // SaveAll sets this to 99, so a 1 left here would mean that the failure stopped the plain values
  // too.
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"Pd", u"1"));
  Stand::WriteFile(Stand::ProtectKeyPath(), "not a key");
  EXPECT_FALSE(SaveAll("second"));
  // The earlier wrapped secret stays: neither the clear nor the scrambled "second" takes its
  // place.
  EXPECT_EQ(Stored(1), before);
  EXPECT_EQ(PrinterString(u"DriverSettings", u"Pd"), u"99");  // plain values are still written
}

TEST_F(StoresTest, JobAccountValuesOverrideThePrinterDataOnes) {
  // Printer data says one thing and the job-account values another: mode 1 reads as "User" against
  // "Administrator", and flags of 5, which lack the 2, read as "Off" against "On".
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"AccountMode", u"Administrator"));
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"AccountPopup_Admin", u"On"));
  ASSERT_TRUE(SetPrinterDataDword(printer_, u"", u"OEMJobAccountMode", 1));
  ASSERT_TRUE(SetPrinterDataStringList(printer_, u"", u"OEMJobAccountInfo", {u"Flags=5"}));
  auto& s = Make(new CPreservation_PrinterData_PS, "PRINTERDATA", "", "");
  s.Load(printer_, kTargetPrinterData, 0);
  EXPECT_EQ(Get(s, "AccountMode"), "User");
  EXPECT_EQ(Get(s, "AccountPopup_Admin"), "Off");
  EXPECT_EQ(Get(s, "Pd"), "99");

  ASSERT_EQ(s.SetValue(nullptr, "AccountMode", "Administrator"), S_OK);
  ASSERT_EQ(s.SetValue(nullptr, "AccountPopup_Admin", "On"), S_OK);
  EXPECT_TRUE(s.Save(printer_, kTargetPrinterData));
  DWORD mode = 9;
  ASSERT_TRUE(GetPrinterDataDword(printer_, u"", u"OEMJobAccountMode", mode));
  EXPECT_EQ(mode, 0u);
  std::vector<std::u16string> list;
  ASSERT_TRUE(GetPrinterDataStringList(printer_, u"", u"OEMJobAccountInfo", list));
  ASSERT_EQ(list.size(), 2u);
  // Turning the popup on adds 2 to the loaded 5, which gives 7.
  EXPECT_EQ(list[0], u"Flags=7");  // 1 and 4 as loaded
  // An empty password is wrapped in this list, while the stores keep an empty secret as empty
  // text.
  ExpectWrapped(list[1].substr(9), "JobOwnerNamePassword_Admin", "");
  EXPECT_EQ(PrinterString(u"DriverSettings", u"AccountPopup_Admin"), u"On");
}

}  // namespace
