#include "storage/PreservationStores.h"

#include <cstring>

#include "storage/DocPropFile.h"
#include "storage/Scrambler.h"
#include "storage/StoreTestSupport.h"

namespace {

using namespace Qvpf;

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
         "*Feature: Scratch\n{\n  *OEMDataType: TEMPORARY\n  *DefaultOption: 99\n  *Option: 99\n}\n"
         "*Feature: DmA\n{\n  *OEMDataType: OEMDM_MUST\n  *DefaultOption: 99\n  *Option: 99\n}\n";
}

const std::u16string kOwn = u"DriverSettings\\DeviceOptions";

class StoresTest : public QvStoreTest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Describe(Text("0x07B0").c_str());
  }
  template <typename Store>
  Store& Make(Store* store, const char* kind, const char* type, const char* property) {
    stores_.emplace_back(store);
    memory_.emplace_back();
    EXPECT_TRUE(store->Init(description_.get(), printer_, kind, type, property, false));
    memory_.back().assign(store->GetSize() + 1, 0);
    EXPECT_TRUE(store->SetMemory(memory_.back().data(), store->GetSize()));
    return *store;
  }
  CPreservation_UserDriverSettings& DeviceOptions() {
    return Make(new CPreservation_UserDriverSettings(true), "EXTERNAL_PRINTERDATA", "", "DEVICE_OPTIONS");
  }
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
    EXPECT_EQ(s.GetPreferUser(), std::string(c.want) == "2");
  }
}

TEST_F(StoresTest, AStampOfAnotherTypeOrTooLongIsNone) {
  ASSERT_TRUE(SetPrinterDataString(printer_, kOwn, u"DevOpt", u"1"));
  ASSERT_TRUE(SetPrinterUserString(printer_, kOwn, u"DevOpt", u"2"));
  SetStamp(true, 2026, 1);
  // A printer stamp of 17 bytes would be later than the user's, but is no stamp.
  std::vector<BYTE> longStamp(17, 0x7F);
  ASSERT_TRUE(SetPrinterDataBinary(printer_, kOwn, u"UpdateTime", longStamp));
  auto& s = DeviceOptions();
  s.Load(printer_, kTargetDeviceSettings, 0);
  EXPECT_EQ(Get(s, "DevOpt"), "2");
}

TEST_F(StoresTest, TraysAreRenumberedOnListedModels) {
  struct Case {
    const char* model;
    const char* composition;  // null: not stored, the default "Std" answers
    const char* name;
    const char* parent;
  };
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
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"PaperSize_Tray3", u"3"));
  auto& s = DeviceOptions();
  s.Load(printer_, kTargetDeviceSettings, 0);
  EXPECT_EQ(Get(s, "PaperSize_Tray3"), "7");
}

TEST_F(StoresTest, ARefusedPrinterWriteStopsPrinterWritesUntilAnotherHandle) {
  auto& s = DeviceOptions();
  s.SetSettingsKind(0);
  s.Load(printer_, kTargetDeviceSettings, 0);
  ASSERT_EQ(s.SetValue(nullptr, "DevOpt", "5"), S_OK);
  Stand::SetPrinterDataReadOnly(true);
  EXPECT_TRUE(s.Save(printer_, kTargetDeviceSettings));  // the user's values are still written
  EXPECT_FALSE(s.GetPrinterWritable());
  EXPECT_EQ(UserString(kOwn, u"DevOpt"), u"5");
  Stand::SetPrinterDataReadOnly(false);
  ASSERT_EQ(s.SetValue(nullptr, "DevOpt", "6"), S_OK);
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
  EXPECT_EQ(std::memcmp(user.data(), &s.GetChangeStamp(), 16), 0);
  // Settings kinds other than 0 and 7 never write the printer side.
  s.SetSettingsKind(2);
  ASSERT_EQ(s.SetValue(nullptr, "DevOpt", "8"), S_OK);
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
  s.Load(printer_, kTargetPrinterData, 2);
  s.Load(printer_, kTargetUser, 2);
  EXPECT_EQ(Get(s, "Nd"), "2");
  // The snapshot taken at the first read stands until the next load.
  ASSERT_TRUE(SetPrinterUserString(printer_, u"NonDev", u"Nd", u"3"));
  s.InvalidateValues();
  EXPECT_EQ(Get(s, "Nd"), "2");
  s.Load(printer_, kTargetUser, 6);
  EXPECT_EQ(Get(s, "Nd"), "3");
  s.SetNamedString(u"PrinterPreference", u"true");
  s.Load(printer_, kTargetPrinterData, 2);
  s.Load(printer_, kTargetUser, 2);
  EXPECT_EQ(Get(s, "Nd"), "1");
}

TEST_F(StoresTest, TemporaryValuesStayInMemory) {
  auto& s = Make(new CPreservation_Temp, "TEMPORARY", "", "");
  EXPECT_EQ(Get(s, "Scratch"), "99");
  ASSERT_EQ(s.SetValue(nullptr, "Scratch", "4"), S_OK);
  EXPECT_TRUE(s.Save(printer_, kTargetPrinterData));
  EXPECT_EQ(PrinterString(u"", u"Scratch"), u"-");
  EXPECT_EQ(PrinterString(u"DriverSettings", u"Scratch"), u"-");
  EXPECT_EQ(Get(s, "Scratch"), "4");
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

TEST_F(StoresTest, EncryptedValuesAreStoredScrambledAndReadBackClear) {
  CDocPropFile files(printer_);
  std::u16string file;
  files.CreateTempFile(file, nullptr);
  ASSERT_FALSE(file.empty());
  const std::string secret = "s3cret!";
  const std::u16string scrambled = Utf8ToWide(ScramblePassword(secret));
  ASSERT_NE(scrambled, Utf8ToWide(secret));

  auto& pd = Make(new CPreservation_PrinterData_PS, "PRINTERDATA", "", "");
  auto& pop = Make(new CPreservation_UserInfo_UserOnly, "EXTERNAL", "POPUP", "");
  auto& nd = Make(new CPreservation_NonDev, "OEMDM", "", "");
  nd.SetNamedString(u"DocPropFileName", file);
  ASSERT_EQ(pd.SetValue(nullptr, "JobOwnerNamePassword_Admin", secret), S_OK);
  ASSERT_EQ(pop.SetValue(nullptr, "PopPin", secret), S_OK);
  ASSERT_EQ(nd.SetValue(nullptr, "NdPin", secret), S_OK);
  EXPECT_TRUE(pd.Save(printer_, kTargetPrinterData));
  EXPECT_TRUE(pop.Save(printer_, kTargetUser));
  EXPECT_TRUE(nd.Save(printer_, kTargetDocProp));

  EXPECT_EQ(PrinterString(u"DriverSettings", u"JobOwnerNamePassword_Admin"), scrambled);
  EXPECT_EQ(UserString(u"UserInfo", u"PopPin"), scrambled);
  WCHAR raw[128] = {};
  GetPrivateProfileStringW(u"NonDev", WideToHexString(u"NdPin").c_str(), u"", raw, 128, file.c_str());
  EXPECT_EQ(std::u16string(raw), WideToHexString(scrambled));
  // The compact job-account list keeps the store's scrambled form too.
  std::vector<std::u16string> list;
  ASSERT_TRUE(GetPrinterDataStringList(printer_, u"", u"OEMJobAccountInfo", list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"Flags=0", u"Password=" + scrambled}));

  stores_.clear();
  memory_.clear();
  auto& pd2 = Make(new CPreservation_PrinterData_PS, "PRINTERDATA", "", "");
  auto& pop2 = Make(new CPreservation_UserInfo_UserOnly, "EXTERNAL", "POPUP", "");
  auto& nd2 = Make(new CPreservation_NonDev, "OEMDM", "", "");
  nd2.SetNamedString(u"DocPropFileName", file);
  pd2.Load(printer_, kTargetPrinterData, 0);
  pop2.Load(printer_, kTargetUser, 4);
  nd2.Load(printer_, kTargetDocProp, 3);
  EXPECT_EQ(Get(pd2, "JobOwnerNamePassword_Admin"), secret);
  EXPECT_EQ(Get(pop2, "PopPin"), secret);
  EXPECT_EQ(Get(nd2, "NdPin"), secret);
}

TEST_F(StoresTest, JobAccountValuesOverrideThePrinterDataOnes) {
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
  EXPECT_EQ(list, (std::vector<std::u16string>{u"Flags=7", u"Password="}));  // 1 and 4 as loaded
  EXPECT_EQ(PrinterString(u"DriverSettings", u"AccountPopup_Admin"), u"On");
}

}  // namespace
