#include "storage/PrinterDriverSettings.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "model/CoreKind.h"
#include "storage/DocPropFile.h"
#include "storage/PreservationStores.h"
#include "storage/StoreTestSupport.h"

namespace PrinterDriverSettings_test {
namespace {

using namespace Qvpf;

// One feature of every storage kind, plus two that no store takes.
const char* const kText =
    "*Feature: DmA\n{\n  *OEMDataType: OEMDM_MUST\n  *DMOrder: \"2\"\n  *DefaultOption: 99\n  *Option: 99\n}\n"
    "*Feature: DocPropFileName\n{\n  *OEMDataType: OEMDM_MUST\n  *DataType: \"STR(260)\"\n  *DMOrder: \"1\"\n"
    "  *DefaultOption: \"\"\n  *Option: \"\"\n}\n"
    "*Feature: PrinterPreference\n{\n  *OEMDataType: OEMDM_MUST\n  *DataType: \"STR(8)\"\n  *DMOrder: \"3\"\n"
    "  *DefaultOption: False\n  *Option: False\n}\n"
    "*Feature: Pd\n{\n  *OEMDataType: PRINTERDATA\n  *DefaultOption: 99\n  *Option: 99\n}\n"
    "*Feature: Blob\n{\n  *OEMDataType: PRINTERDATA\n  *DataType: \"CHAR(16)\"\n  *DefaultOption: \"\"\n"
    "  *Option: \"\"\n}\n"
    "*Feature: Doc\n{\n  *OEMDataType: EXTERNAL\n  *DefaultOption: 99\n  *Option: 99\n}\n"
    "*Feature: Prn\n{\n  *OEMDataType: EXTERNAL\n  *Featuretype: PRINTER_PROPERTY\n  *DefaultOption: 99\n"
    "  *Option: 99\n}\n"
    "*Feature: Pop\n{\n  *OEMDataType: EXTERNAL\n  *Featuretype: POPUP\n  *DefaultOption: 99\n  *Option: 99\n}\n"
    "*Feature: Nd\n{\n  *OEMDataType: OEMDM\n  *DefaultOption: 99\n  *Option: 99\n}\n"
    "*Feature: SettingName\n{\n  *OEMDataType: TEMPORARY\n  *DataType: \"STR(64)\"\n  *DefaultOption: \"\"\n"
    "  *Option: \"\"\n}\n"
    "*Feature: DevOpt\n{\n  *OEMDataType: EXTERNAL_PRINTERDATA\n  *DefaultOption: 99\n  *Option: 99\n}\n"
    "*Feature: DevCom\n{\n  *OEMDataType: EXTERNAL_PRINTERDATA\n  *FeatureProperty: DEVICE_COMMUNICATION\n"
    "  *DefaultOption: 99\n  *Option: 99\n}\n"
    "*Feature: Stray\n{\n  *OEMDataType: EXTERNAL_PRINTERDATA\n  *FeatureProperty: ELSEWHERE\n  *Option: 1\n}\n"
    "*Feature: Loose\n{\n  *OEMDataType: SOMEWHERE\n  *Option: 1\n}\n";

constexpr DWORD kHash = 0x12345678;

class PrinterDriverSettingsTest : public QvStoreTest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Describe(kText, kHash);
  }
  // An owner bound to a private record of its own.
  std::unique_ptr<CPrinterDriverSettings> MakeOwner() {
    auto owner = std::make_unique<CPrinterDriverSettings>(description_.get(), printer_, nullptr);
    record_.assign(kPrivateDevmodeHeaderSize + owner->GetStore(kStoreDevmode)->GetSize(), 0);
    const DWORD size = static_cast<DWORD>(record_.size());
    std::memcpy(record_.data(), &size, 4);
    owner->AttachPrivateDevmode(record_.data());
    return owner;
  }
  std::u16string Favorite(const std::u16string& name) {
    std::u16string subkey;
    MakeFavoriteSubKeyName(subkey, name);
    return subkey;
  }
  std::u16string DocPropText(const std::u16string& file, const std::u16string& name) {
    WCHAR raw[64] = {};
    GetPrivateProfileStringW(u"NonDev", WideToHexString(name).c_str(), u"-", raw, 64, file.c_str());
    return std::u16string(raw) == u"-" ? u"-" : HexToWideString(raw);
  }

  std::vector<BYTE> record_;
};

TEST_F(PrinterDriverSettingsTest, FeaturesAreRoutedByTheirKeywords) {
  auto owner = MakeOwner();
  const std::vector<std::vector<std::string>> want = {
      {"DmA", "DocPropFileName", "PrinterPreference"}, {"Blob", "Pd"}, {"Doc"}, {"Prn"}, {"Pop"}, {"Nd"},
      {"SettingName"}, {"DevOpt"}, {"DevCom"}};
  for (LONG i = 0; i < kStoreCount; ++i) {
    std::vector<std::string> names;
    for (const auto& [name, f] : owner->GetStore(i)->GetFeatures()) names.push_back(name);
    EXPECT_EQ(names, want[i]) << "store " << i;
  }
  // Device-mode layout in "*DMOrder:" order: DocPropFileName (520 bytes), DmA, PrinterPreference.
  EXPECT_EQ(owner->GetStore(kStoreDevmode)->FindFeature("DocPropFileName")->GetEntry().offset, 0);
  EXPECT_EQ(owner->GetStore(kStoreDevmode)->FindFeature("DmA")->GetEntry().offset, 520);
  EXPECT_EQ(owner->GetStore(kStoreDevmode)->FindFeature("PrinterPreference")->GetEntry().offset, 524);
  EXPECT_EQ(owner->GetStoredValueState(9, "Pd"), kValueNotLoaded);
  EXPECT_EQ(owner->GetStoredValueState(-1, "Pd"), kValueNotLoaded);
}

TEST_F(PrinterDriverSettingsTest, EachStoreWritesItsBlockAndTheIdentityFollows) {
  { auto owner = MakeOwner(); }
  const std::pair<const char16_t*, size_t> blocks[] = {
      {u"FeatureDataCache_Devmode", 3},        {u"FeatureDataCache_PrinterData", 2},
      {u"FeatureDataCache_UserInfoDocProp", 1}, {u"FeatureDataCache_UserInfoPrnProp", 1},
      {u"FeatureDataCache_UserInfoPopUp", 1},  {u"FeatureDataCache_NonDev", 1},
      {u"FeatureDataCache_Temp", 1},           {u"FeatureDataCache_UserDeviceOptions", 1},
      {u"FeatureDataCache_UserDeviceCommunication", 1}};
  for (const auto& [name, count] : blocks) EXPECT_EQ(PrinterBinary(name).size(), count * 32) << WideToUtf8(name);
  EXPECT_EQ(PrinterBinary(u"FeatureDataCache_ID"), (std::vector<BYTE>{0x78, 0x56, 0x34, 0x12}));
}

TEST_F(PrinterDriverSettingsTest, AStaleIdentityRebuildsAndRewritesTheBlocks) {
  { auto owner = MakeOwner(); }
  // A block claiming a different layout, valid only under the old identity.
  std::vector<BYTE> forged = PrinterBinary(u"FeatureDataCache_PrinterData");
  ASSERT_EQ(forged.size(), 64u);
  forged.resize(32);
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"FeatureDataCache_PrinterData", forged));
  { auto owner = MakeOwner(); }
  EXPECT_EQ(PrinterBinary(u"FeatureDataCache_PrinterData").size(), 32u);  // current identity: the block is used

  Describe(kText, 0xCAFEF00D);
  auto owner = MakeOwner();
  EXPECT_EQ(PrinterBinary(u"FeatureDataCache_PrinterData").size(), 64u);
  EXPECT_EQ(PrinterBinary(u"FeatureDataCache_ID"), (std::vector<BYTE>{0x0D, 0xF0, 0xFE, 0xCA}));
  std::string v;
  EXPECT_EQ(owner->GetValue(nullptr, 0, "Pd", v), S_OK);
}

TEST_F(PrinterDriverSettingsTest, StoreBuffersTakeTheValuesAndAShortCapacityIsRefused) {
  auto owner = MakeOwner();
  CPreservation* pd = owner->GetStore(kStorePrinterData);
  std::vector<BYTE> memory(pd->GetSize());
  EXPECT_FALSE(pd->SetMemory(memory.data(), pd->GetSize() - 1));
  EXPECT_TRUE(pd->SetMemory(memory.data(), pd->GetSize()));
  EXPECT_EQ(owner->SetValue(nullptr, 0, "Pd", "7"), S_OK);
  EXPECT_EQ(memory[0], 7);  // Pd before the 16 bytes of Blob
}

// A record made for a smaller layout (before a feature was added) is never
// written past its end: the device-mode features read their defaults and sets
// fail, while a record of the right size binds again afterwards.
TEST_F(PrinterDriverSettingsTest, ARecordShorterThanTheLayoutIsNotBound) {
  auto owner = MakeOwner();
  ASSERT_EQ(owner->SetValue(nullptr, 0, "DocPropFileName", "C:\\a.tmp"), S_OK);
  const LONG layout = owner->GetStore(kStoreDevmode)->GetSize();
  for (DWORD claimed : {DWORD{32}, DWORD(kPrivateDevmodeHeaderSize + layout - 1), DWORD{0}}) {
    SCOPED_TRACE(claimed);
    // Exactly as long as it claims, so that ASan sees any write beyond it.
    std::vector<BYTE> shortRecord(claimed < 4 ? 4 : claimed, 0);
    std::memcpy(shortRecord.data(), &claimed, 4);
    owner->AttachPrivateDevmode(shortRecord.data());
    std::string v;
    EXPECT_EQ(owner->SetValue(nullptr, 0, "DocPropFileName", "C:\\b.tmp"), E_FAIL);
    EXPECT_EQ(owner->GetValue(nullptr, 0, "DocPropFileName", v), S_OK);
    EXPECT_EQ(v, "");
    EXPECT_EQ(owner->SetValue(nullptr, 0, "PrinterPreference", "True"), E_FAIL);
    EXPECT_EQ(owner->GetValue(nullptr, 0, "PrinterPreference", v), S_OK);
    EXPECT_EQ(v, "False");
    EXPECT_TRUE(std::all_of(shortRecord.begin() + 4, shortRecord.end(), [](BYTE b) { return b == 0; }));
    // The other stores go on answering.
    EXPECT_EQ(owner->SetValue(nullptr, 0, "Pd", "5"), S_OK);
  }
  owner->AttachPrivateDevmode(record_.data());
  std::string v;
  EXPECT_EQ(owner->GetValue(nullptr, 0, "DocPropFileName", v), S_OK);
  EXPECT_EQ(v, "C:\\a.tmp");
}

// Which places a save of each settings kind writes.
TEST_F(PrinterDriverSettingsTest, SaveTargetsBySettingsKind) {
  const std::map<LONG, std::set<std::string>> want = {
      {0, {"P:Pd", "U:Prn", "P:DevOpt", "U:DevOpt", "P:DevCom", "U:DevCom"}},
      {1, {"P:Doc", "P:Nd", "U:DevOpt", "U:DevCom"}},
      {2, {"U:Doc", "U:Nd", "U:DevOpt", "U:DevCom"}},
      {3, {"U:Doc", "D:Nd", "U:DevOpt", "U:DevCom"}},
      {4, {"U:Pop", "U:DevOpt", "U:DevCom"}},
      {5, {"F:DmA", "F:Nd"}},
      {6, {"D:Nd"}},
      {7, {"P:DevOpt", "P:DevCom", "U:DevOpt", "U:DevCom"}},
  };
  for (const auto& [kind, places] : want) {
    SCOPED_TRACE(kind);
    TearDown();
    SetUp();
    CDocPropFile files(printer_);
    std::u16string file;
    files.CreateTempFile(file, nullptr);
    ASSERT_FALSE(file.empty());
    auto owner = MakeOwner();
    for (const char* f : {"DmA", "Pd", "Doc", "Prn", "Pop", "Nd", "DevOpt", "DevCom"})
      ASSERT_EQ(owner->SetValue(nullptr, 0, f, "5"), S_OK) << f;
    ASSERT_EQ(owner->SetValue(nullptr, 0, "SettingName", "Fav"), S_OK);
    ASSERT_EQ(owner->SetValue(nullptr, 0, "DocPropFileName", WideToUtf8(file)), S_OK);
    EXPECT_TRUE(owner->SaveSettings(printer_, kind));

    std::set<std::string> found;
    auto note = [&](const char* place, const char* feature, const std::u16string& v) {
      if (v == u"5") found.insert(std::string(place) + ":" + feature);
    };
    note("P", "Pd", PrinterString(u"DriverSettings", u"Pd"));
    note("P", "Doc", PrinterString(u"UserInfo", u"Doc"));
    note("U", "Doc", UserString(u"UserInfo", u"Doc"));
    note("U", "Prn", UserString(u"UserInfo", u"Prn"));
    note("U", "Pop", UserString(u"UserInfo", u"Pop"));
    note("P", "Nd", PrinterString(u"NonDev", u"Nd"));
    note("U", "Nd", UserString(u"NonDev", u"Nd"));
    note("F", "Nd", UserString(Favorite(u"Fav"), u"Nd"));
    note("F", "DmA", UserString(Favorite(u"Fav"), u"DmA"));
    note("D", "Nd", DocPropText(file, u"Nd"));
    note("P", "DevOpt", PrinterString(u"DriverSettings\\DeviceOptions", u"DevOpt"));
    note("U", "DevOpt", UserString(u"DriverSettings\\DeviceOptions", u"DevOpt"));
    note("P", "DevCom", PrinterString(u"DriverSettings\\DeviceCommunication", u"DevCom"));
    note("U", "DevCom", UserString(u"DriverSettings\\DeviceCommunication", u"DevCom"));
    EXPECT_EQ(found, places);
    if (kind == 5) {
      // Only the favourite's subkey was made below the printer's key.
      std::u16string root;
      ASSERT_TRUE(GetPrinterUserKeyPath(printer_, root));
      std::vector<std::u16string> subkeys;
      CCurrentUserRegAccess(root).EnumSubKeys(subkeys);
      EXPECT_EQ(subkeys, std::vector<std::u16string>{u"Favorite"});
      CCurrentUserRegAccess(root + u"\\Favorite").EnumSubKeys(subkeys = {});
      EXPECT_EQ(subkeys, std::vector<std::u16string>{WideToHexString(u"Fav")});
      EXPECT_EQ(UserString(Favorite(u"Fav"), u"DocPropFileName"), u"-");
    }
  }
}

// Which place each feature reads after a load of each settings kind; every
// place holds a value of its own: 1 printer data, 2 the user's key, 3 the
// favourite, 4 the document-property file; 99 is the default, taken by every
// value a kind does not load; 0 is what the private record holds.
TEST_F(PrinterDriverSettingsTest, LoadTargetsBySettingsKind) {
  const char* const features[] = {"DmA", "Pd", "Doc", "Prn", "Pop", "Nd", "DevOpt"};
  const std::map<LONG, std::vector<std::string>> want = {
      {0, {"0", "1", "2", "2", "2", "99", "1"}},   {1, {"0", "1", "1", "2", "2", "1", "1"}},
      {2, {"0", "1", "2", "2", "2", "1", "1"}},    {3, {"0", "1", "2", "2", "2", "4", "1"}},
      {4, {"0", "1", "2", "2", "2", "4", "1"}},    {5, {"3", "99", "99", "99", "99", "3", "99"}},
      {6, {"0", "99", "99", "99", "99", "4", "99"}}, {7, {"0", "99", "99", "99", "99", "99", "99"}},
  };
  CDocPropFile files(printer_);
  std::u16string file;
  files.CreateTempFile(file, nullptr);
  ASSERT_FALSE(file.empty());
  const std::u16string fav = Favorite(u"Fav");
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"Pd", u"1"));
  ASSERT_TRUE(SetPrinterDataString(printer_, u"UserInfo", u"Doc", u"1"));
  ASSERT_TRUE(SetPrinterDataString(printer_, u"NonDev", u"Nd", u"1"));
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings\\DeviceOptions", u"DevOpt", u"1"));
  for (const char16_t* f : {u"Doc", u"Prn", u"Pop"}) ASSERT_TRUE(SetPrinterUserString(printer_, u"UserInfo", f, u"2"));
  ASSERT_TRUE(SetPrinterUserString(printer_, u"NonDev", u"Nd", u"2"));
  ASSERT_TRUE(SetPrinterUserString(printer_, u"DriverSettings\\DeviceOptions", u"DevOpt", u"2"));
  ASSERT_TRUE(SetPrinterUserString(printer_, fav, u"DmA", u"3"));
  ASSERT_TRUE(SetPrinterUserString(printer_, fav, u"Nd", u"3"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"NonDev", WideToHexString(u"Nd").c_str(), WideToHexString(u"4").c_str(),
                                         file.c_str()));
  for (const auto& [kind, values] : want) {
    SCOPED_TRACE(kind);
    auto owner = MakeOwner();
    ASSERT_EQ(owner->SetValue(nullptr, 0, "SettingName", "Fav"), S_OK);
    ASSERT_EQ(owner->SetValue(nullptr, 0, "DocPropFileName", WideToUtf8(file)), S_OK);
    EXPECT_TRUE(owner->LoadSettings(printer_, kind));
    for (size_t i = 0; i < std::size(features); ++i) {
      std::string v;
      EXPECT_EQ(owner->GetValue(nullptr, 0, features[i], v), S_OK);
      EXPECT_EQ(v, values[i]) << features[i];
    }
  }
}

// Before any load every store answers a value never set with its default,
// and a value set stays what was set.
TEST_F(PrinterDriverSettingsTest, ValuesNeverLoadedReadAsTheirDefaults) {
  auto owner = MakeOwner();
  for (const char* f : {"Pd", "Doc", "Prn", "Pop", "Nd", "DevOpt", "DevCom"}) {
    std::string v;
    EXPECT_EQ(owner->GetValue(nullptr, 0, f, v), S_OK) << f;
    EXPECT_EQ(v, "99") << f;
  }
  ASSERT_EQ(owner->SetValue(nullptr, 0, "Nd", "5"), S_OK);
  std::string v;
  ASSERT_EQ(owner->GetValue(nullptr, 0, "Nd", v), S_OK);
  EXPECT_EQ(v, "5");
  EXPECT_EQ(owner->GetStoredValueState(kStoreDocProp, "Doc"), kValueDefault);
  EXPECT_EQ(owner->GetStoredValueState(kStoreNonDev, "Nd"), kValueChanged);
}

// Kinds 3 and 6 keep the non-device values in the document-property file: a
// device mode that names none, or one the driver did not make, gets a new
// registered file, and a later process reads the values back through it.
TEST_F(PrinterDriverSettingsTest, ARefusedOrMissingDocumentPropertyFileIsReplaced) {
  WCHAR temp[MAX_PATH] = {}, stray[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  ASSERT_NE(GetTempFileNameW(temp, u"qv", 0, stray), 0u);  // in place, but never registered
  const struct {
    std::string given;
    LONG kind;
  } cases[] = {{"", 3}, {"C:\\elsewhere\\qv1.tmp", 6}, {"\\\\.\\PIPE\\qv", 3}, {WideToUtf8(stray), 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto owner = MakeOwner();
    ASSERT_EQ(owner->SetValue(nullptr, 0, "DocPropFileName", c.given), S_OK);
    ASSERT_EQ(owner->SetValue(nullptr, 0, "Nd", "5"), S_OK);
    EXPECT_TRUE(owner->SaveSettings(printer_, c.kind));
    std::string made;
    ASSERT_EQ(owner->GetValue(nullptr, 0, "DocPropFileName", made), S_OK);
    EXPECT_NE(made, c.given);
    std::u16string full;
    EXPECT_TRUE(AcceptDocPropFile(printer_, Utf8ToWide(made), full));
    EXPECT_EQ(DocPropText(Utf8ToWide(made), u"Nd"), u"5");
    // A second save keeps the file it made.
    EXPECT_TRUE(owner->SaveSettings(printer_, c.kind));
    std::string again;
    ASSERT_EQ(owner->GetValue(nullptr, 0, "DocPropFileName", again), S_OK);
    EXPECT_EQ(again, made);

    // Another process with the same device mode.
    const std::vector<BYTE> record = record_;
    owner.reset();
    CPrinterDriverSettings next(description_.get(), printer_, nullptr);
    std::vector<BYTE> copy = record;
    next.AttachPrivateDevmode(copy.data());
    EXPECT_TRUE(next.LoadSettings(printer_, c.kind));
    std::string v;
    EXPECT_EQ(next.GetValue(nullptr, 0, "Nd", v), S_OK);
    EXPECT_EQ(v, "5");
  }
  // The stray file stays the user's: it was neither used nor removed.
  EXPECT_TRUE(FileExists(stray, nullptr));
}

TEST_F(PrinterDriverSettingsTest, SaveReportsAFailedWrite) {
  auto owner = MakeOwner();
  ASSERT_EQ(owner->SetValue(nullptr, 0, "Pd", "5"), S_OK);
  Stand::SetPrinterDataReadOnly(true);
  EXPECT_FALSE(owner->SaveSettings(printer_, 0));
  Stand::SetPrinterDataReadOnly(false);
  EXPECT_TRUE(owner->SaveSettings(printer_, 0));
  // A favourite save without a favourite's name has nowhere to go.
  EXPECT_FALSE(owner->SaveSettings(printer_, 5));
}

TEST_F(PrinterDriverSettingsTest, BinaryValuesTravelAsHexText) {
  auto owner = MakeOwner();
  const BYTE bytes[] = {0x00, 0xAB, 0x7F};
  ASSERT_EQ(owner->SetBinaryValue("Blob", bytes, 3), S_OK);
  std::string text;
  ASSERT_EQ(owner->GetValue(nullptr, 0, "Blob", text), S_OK);
  EXPECT_EQ(text, "00ab7f");
  BYTE out[3] = {};
  DWORD size = 2;
  EXPECT_EQ(owner->GetBinaryValue("Blob", out, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(owner->GetBinaryValue("Blob", out, &size), S_OK);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(out, bytes, 3), 0);
  // The size query of the two-call protocol, and a last single digit.
  size = 0;
  EXPECT_EQ(owner->GetBinaryValue("Blob", nullptr, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, 3u);
  ASSERT_EQ(owner->SetValue(nullptr, 0, "Blob", "abc"), S_OK);
  size = 0;
  EXPECT_EQ(owner->GetBinaryValue("Blob", nullptr, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(owner->GetBinaryValue("Blob", out, &size), S_OK);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0x0C);
  // Only the digits and the letters a to f of either case are hex; the
  // characters next to them are not.
  const struct {
    const char* text;
    HRESULT hr;
  } texts[] = {{"0g", E_FAIL}, {"0G", E_FAIL}, {"@0", E_FAIL}, {"`0", E_FAIL}, {"/0", E_FAIL}, {":0", E_FAIL},
               {"\xC1" "0", E_FAIL}, {"Af", S_OK}, {"aF", S_OK}, {"09", S_OK}};
  for (const auto& t : texts) {
    ASSERT_EQ(owner->SetValue(nullptr, 0, "Blob", t.text), S_OK) << t.text;
    size = 3;
    EXPECT_EQ(owner->GetBinaryValue("Blob", out, &size), t.hr) << t.text;
  }
  EXPECT_EQ(owner->GetBinaryValue("Nothing", out, &size), E_FAIL);
}

// A read from the store a feature was found in, while the stores' tables
// stay as they were: a hint made for other tables is made again (the feature
// may be held by an earlier store now, or by none).
TEST_F(PrinterDriverSettingsTest, AValueReadAgainStartsAtItsStoreWhileTheTablesStay) {
  auto owner = MakeOwner();
  ASSERT_EQ(owner->SetValue(nullptr, 0, "Nd", "5"), S_OK);
  LONG store = -1;
  uint64_t tables = 0;
  std::string v;
  ASSERT_EQ(owner->GetValue(nullptr, 0, "Nd", v, store, tables), S_OK);
  EXPECT_EQ(v, "5");
  EXPECT_EQ(store, kStoreNonDev);
  EXPECT_EQ(tables, owner->TablesStamp());
  v.clear();
  ASSERT_EQ(owner->GetValue(nullptr, 0, "Nd", v, store, tables), S_OK);
  EXPECT_EQ(v, "5");
  // Past the feature's store, but made for other tables.
  store = kStoreCount - 1;
  tables = owner->TablesStamp() - 1;
  v.clear();
  ASSERT_EQ(owner->GetValue(nullptr, 0, "Nd", v, store, tables), S_OK);
  EXPECT_EQ(v, "5");
  EXPECT_EQ(store, kStoreNonDev);
  // A table that loses its names moves the stamp.
  const uint64_t before = owner->TablesStamp();
  owner->GetStore(kStoreNonDev)->Clear();
  EXPECT_NE(owner->TablesStamp(), before);
  EXPECT_EQ(owner->GetValue(nullptr, 0, "Nd", v, store, tables), E_FAIL);
  EXPECT_EQ(store, kStoreCount);
  store = -1;
  EXPECT_EQ(owner->GetValue(nullptr, 0, "Nothing", v, store, tables), E_FAIL);
  EXPECT_EQ(store, kStoreCount);
}

// A byte array reads as the bytes its text's digits give: unread (its
// default, or what a bound record holds), loaded from printer data, set, and
// in a device-mode record that is refused (its default); with the size query
// and a short buffer.
TEST_F(PrinterDriverSettingsTest, AByteArrayReadsAsItsBytesWhereverItComesFrom) {
  Describe(
      "*Feature: DmBytes\n{\n  *OEMDataType: OEMDM_MUST\n  *DataType: \"BYTE(3)\"\n  *DefaultOption: 010203\n"
      "  *Option: 010203\n}\n"
      "*Feature: Bytes\n{\n  *OEMDataType: PRINTERDATA\n  *DataType: \"BYTE(4)\"\n  *DefaultOption: 0a0B0c0D\n"
      "  *Option: 0a0B0c0D\n}\n"
      "*Feature: Text\n{\n  *OEMDataType: PRINTERDATA\n  *DataType: \"CHAR(8)\"\n  *DefaultOption: 0e0f\n"
      "  *Option: 0e0f\n}\n",
      0x0b7e5);
  const auto read = [](CPrinterDriverSettings& owner, const char* feature) {
    DWORD size = 0;
    if (owner.GetBinaryValue(feature, nullptr, &size) != E_OUTOFMEMORY) return std::string("no size");
    std::vector<BYTE> bytes(size + 1, 0xEE);
    DWORD shorter = size - 1;
    if (size == 0 || owner.GetBinaryValue(feature, bytes.data(), &shorter) != E_OUTOFMEMORY || shorter != size ||
        bytes[0] != 0xEE)
      return std::string("short buffer taken");
    DWORD given = size + 1;
    if (owner.GetBinaryValue(feature, bytes.data(), &given) != S_OK || given != size || bytes[size] != 0xEE)
      return std::string("not read");
    std::string text;
    if (owner.GetValue(nullptr, 0, feature, text) != S_OK) return std::string("no text");
    return BytesToHexString(bytes.data(), size) + " " + text;
  };
  {
    auto owner = MakeOwner();
    EXPECT_EQ(read(*owner, "Bytes"), "0a0b0c0d 0a0b0c0d");
    // A bound record's field is what the record holds.
    EXPECT_EQ(read(*owner, "DmBytes"), "000000 000000");
    EXPECT_EQ(read(*owner, "Text"), "0e0f 0e0f");
    const BYTE bytes[] = {0xFF, 0x00, 0x10, 0x7E};
    ASSERT_EQ(owner->SetBinaryValue("Bytes", bytes, 4), S_OK);
    ASSERT_EQ(owner->SetBinaryValue("DmBytes", bytes, 3), S_OK);
    EXPECT_EQ(read(*owner, "Bytes"), "ff00107e ff00107e");
    EXPECT_EQ(read(*owner, "DmBytes"), "ff0010 ff0010");
    EXPECT_TRUE(owner->SaveSettings(printer_, 0));
    // A record too short for the layout: its byte array reads its default.
    std::vector<BYTE> shortRecord(kPrivateDevmodeHeaderSize, 0);
    const DWORD claimed = kPrivateDevmodeHeaderSize;
    std::memcpy(shortRecord.data(), &claimed, 4);
    owner->AttachPrivateDevmode(shortRecord.data());
    EXPECT_EQ(read(*owner, "DmBytes"), "010203 010203");
    owner->AttachPrivateDevmode(record_.data());
  }
  auto next = MakeOwner();
  EXPECT_TRUE(next->LoadSettings(printer_, 0));
  EXPECT_EQ(read(*next, "Bytes"), "ff00107e ff00107e");
  const std::string record = read(*next, "DmBytes");
  ASSERT_EQ(record.size(), 13u);
  EXPECT_EQ(record.substr(0, 6), record.substr(7));
  DWORD size = 4;
  BYTE out[4];
  EXPECT_EQ(next->GetBinaryValue("Nothing", out, &size), E_FAIL);
}

// A full device mode: public part, a host-based core part of 16 bytes whose
// size sits at its offset 8, then the private record.
std::vector<BYTE> MakeDevmode(LONG layout, DWORD coreSize = 16, bool signed_ = true) {
  std::vector<BYTE> dm(sizeof(DEVMODEW) + coreSize + kPrivateDevmodeHeaderSize + layout, 0);
  auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
  pub->dmSize = sizeof(DEVMODEW);
  pub->dmDriverExtra = static_cast<WORD>(dm.size() - sizeof(DEVMODEW));
  BYTE* core = dm.data() + sizeof(DEVMODEW);
  core[8] = static_cast<BYTE>(coreSize);
  BYTE* record = core + coreSize;
  const DWORD recordSize = kPrivateDevmodeHeaderSize + layout;
  std::memcpy(record, &recordSize, 4);
  if (signed_) std::memcpy(record + 4, "FPVQ", 4);
  return dm;
}

TEST_F(PrinterDriverSettingsTest, DeviceModeValuesLiveInItsPrivateRecord) {
  ASSERT_TRUE(SetCoreKind(kCoreKindHostBased));
  auto owner = MakeOwner();
  const LONG layout = owner->GetStore(kStoreDevmode)->GetSize();
  std::vector<BYTE> dm = MakeDevmode(layout);
  auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
  ASSERT_EQ(owner->SetValue(pub, static_cast<DWORD>(dm.size()), "DmA", "42"), S_OK);
  EXPECT_EQ(dm[sizeof(DEVMODEW) + 16 + kPrivateDevmodeHeaderSize + 520], 42);
  std::string v;
  ASSERT_EQ(owner->GetValue(pub, static_cast<DWORD>(dm.size()), "DmA", v), S_OK);
  EXPECT_EQ(v, "42");
  // The bound record is another one.
  EXPECT_EQ(record_[kPrivateDevmodeHeaderSize + 520], 0);

  // Device modes that cannot hold the record keep store 0 out of the search.
  BYTE* out = nullptr;
  EXPECT_FALSE(owner->GetStoreBuffer(pub, layout + kPrivateDevmodeHeaderSize, 0, out));
  std::vector<BYTE> unsigned_ = MakeDevmode(layout, 16, false);
  EXPECT_FALSE(owner->GetStoreBuffer(reinterpret_cast<DEVMODEW*>(unsigned_.data()),
                                     static_cast<DWORD>(unsigned_.size()), 0, out));
  std::vector<BYTE> cut = MakeDevmode(layout);
  reinterpret_cast<DEVMODEW*>(cut.data())->dmDriverExtra -= 1;  // last value byte outside the device mode
  EXPECT_FALSE(
      owner->GetStoreBuffer(reinterpret_cast<DEVMODEW*>(cut.data()), static_cast<DWORD>(cut.size()), 0, out));
  EXPECT_EQ(out, nullptr);
  // A device mode that claims more bytes than the caller has is not read.
  EXPECT_FALSE(owner->GetStoreBuffer(pub, static_cast<DWORD>(dm.size()) - 1, 0, out));
  EXPECT_EQ(owner->SetValue(reinterpret_cast<DEVMODEW*>(cut.data()), static_cast<DWORD>(cut.size()), "DmA", "1"),
            E_FAIL);
  // Other stores answer with their own buffers whatever the device mode.
  EXPECT_EQ(owner->GetValue(reinterpret_cast<DEVMODEW*>(cut.data()), static_cast<DWORD>(cut.size()), "Pd", v), S_OK);
  EXPECT_TRUE(owner->GetStoreBuffer(pub, 0, 1, out));
  EXPECT_EQ(out, nullptr);
}

// A description freed and another made at its address with the same hash:
// the second's features go to the stores of its own kinds, not to those the
// first said for the same entries. Without a printer, so that no layout kept
// in printer data (which follows the hash) stands in.
TEST_F(PrinterDriverSettingsTest, ADescriptionMadeWhereAnotherWasIsReadForItself) {
  const std::string feature = "*Feature: %s\n{\n  *OEMDataType: %s\n  *DefaultOption: 7\n  *Option: 7\n}\n";
  auto text = [&](const char* firstKind, const char* secondKind) {
    std::string out;
    for (const auto& [name, kind] : {std::pair{"Fa", firstKind}, std::pair{"Fb", secondKind}}) {
      std::string f = feature;
      f.replace(f.find("%s"), 2, name);
      f.replace(f.find("%s"), 2, kind);
      out += f;
    }
    return out;
  };
  alignas(CDeviceDescription_PlugIn_bin) std::byte place[sizeof(CDeviceDescription_PlugIn_bin)];
  struct Case {
    std::string text;
    std::vector<std::string> printerData, nonDev;
  } cases[] = {
      {text("PRINTERDATA", "OEMDM"), {"Fa"}, {"Fb"}},
      {text("OEMDM", "PRINTERDATA"), {"Fb"}, {"Fa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/a.dxd"), c.text);
    CDxdTree tree(u"C:\\drv\\a.dxd");
    auto* description = new (place) CDeviceDescription_PlugIn_bin(std::make_unique<CDxdImage>(tree));
    description->SetHash(kHash);
    {
      CPrinterDriverSettings owner(description, nullptr, nullptr);
      for (const auto& [store, want] : {std::pair{kStorePrinterData, &c.printerData}, {kStoreNonDev, &c.nonDev}}) {
        std::vector<std::string> names;
        for (const auto& [name, f] : owner.GetStore(store)->GetFeatures()) names.push_back(name);
        EXPECT_EQ(names, *want) << "store " << store;
      }
      for (const char* name : {"Fa", "Fb"}) {
        std::string v;
        EXPECT_EQ(owner.GetValue(nullptr, 0, name, v), S_OK) << name;
      }
    }
    description->~CDeviceDescription_PlugIn_bin();
  }
}

}  // namespace

}  // namespace PrinterDriverSettings_test
