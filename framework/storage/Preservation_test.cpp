/*
 * Exercises a settings store that lays out a description's features in a packed buffer, loads and
 * saves their values, and caches that layout in printer data. The fixture installs and opens a
 * printer and builds a description from kText, while TestStore joins the store under test to real
 * printer data. A typical test writes a cache id or block, calls Init to get a layout, binds a
 * buffer with SetMemory, picks a target with Load, and then gets, sets or saves values. Init has
 * to come before SetMemory, since the buffer's size comes from the layout. Later tests rebuild
 * descriptions at one address, add records to a table already made, and drive the name table on
 * its own.
 */
#include "storage/Preservation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "model/CoreKind.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "storage/DocPropFile.h"
#include "storage/ProtectedSecret.h"
#include "storage/Scrambler.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Preservation_test {
namespace {

using namespace Qvpf;

// Most expected numbers below come from this text. Six features say PRINTERDATA, but only Copies,
// Duplex, Blob and Pin get a place in the layout: 4 + 1 + 64 + 16 = 85 bytes. Quad, with its type
// QUAD, and NoOption, which has no option at all, are left out. A change to a feature here moves
// sizes, offsets and record counts in many tests.
const char* const kText =
    "*Feature: Copies\n{\n  *OEMDataType: PRINTERDATA\n  *DefaultOption: 1\n  *Option: 1\n}\n"
    "*Feature: Duplex\n{\n  *OEMDataType: PRINTERDATA\n  *InputType: PickOne\n  *DataType: BYTE\n"
    "  *DMOrder: 5\n  *DefaultOption: Long\n  *Option: None\n  *Option: Long\n}\n"
    "*Feature: Blob\n{\n  *OEMDataType: PRINTERDATA\n  *DataType: \"BYTE(64)\"\n  *Option: \"00ff\"\n}\n"
    "*Feature: Pin\n{\n  *OEMDataType: PRINTERDATA\n  *Security: Encrypt\n  *DataType: \"CHAR(16)\"\n"
    "  *DefaultOption: \"1234\"\n}\n"
    "*Feature: Quad\n{\n  *OEMDataType: PRINTERDATA\n  *DataType: QUAD\n  *Option: A\n}\n"
    "*Feature: NoOption\n{\n  *OEMDataType: PRINTERDATA\n}\n"
    "*Feature: Other\n{\n  *OEMDataType: OEMDM\n  *Option: A\n}\n"
    "*Feature: Mapped\n{\n  *OEMDataType: TEMPORARY\n  *GPDKeywordMap: Core\n  *Option: A\n}\n"
    "*Feature: Scratch\n{\n  *OEMDataType: TEMPORARY\n  *PPDKeywordMap: Core\n  *Option: A\n}\n"
    "*Feature: Doc\n{\n  *OEMDataType: EXTERNAL\n  *Option: A\n}\n"
    "*Feature: Pop\n{\n  *OEMDataType: EXTERNAL\n  *Featuretype: POPUP\n  *Option: A\n}\n";

// Identity given to the description. A block in printer data counts as current when
// FeatureDataCache_ID holds this same number, so tests write kHash to have a block used and
// another number to make it stale.
constexpr DWORD kHash = 0x12345678;

// Serves printer data under "DriverSettings" (target 0) and defaults (7).
class TestStore : public CPreservation {
 public:
  // Save asks this first: a target answered with false is passed over without counting as a
  // failure. Reads are wider, as ReadStoredValue also answers for kStoreTargetNone.
  bool ServesTarget(LONG t) const override { return t == kTargetPrinterData; }
  // The target is checked before the write, so another target gives false and leaves printer data
  // alone. Names and values are UTF-8 in the store and UTF-16 in printer data, hence the
  // conversions here and in the read below.
  bool WriteStoredValue(LONG t, const std::string& n, const std::string& v) override {
    return t == kTargetPrinterData && WritePrinterValue(u"DriverSettings", Utf8ToWide(n), Utf8ToWide(v));
  }
  // The two targets exclude each other, so at most one read runs. On failure v keeps what the
  // caller had in it, and a target that is neither of the two, such as kTargetFavorite, fails
  // without any read.
  bool ReadStoredValue(LONG t, const std::string& n, std::string& v) override {
    std::u16string w;
    bool ok = false;
    if (t == kTargetPrinterData) ok = ReadPrinterValue(u"DriverSettings", Utf8ToWide(n), w);
    if (t == kStoreTargetNone) ok = ReadDefaultValue(Utf8ToWide(n), w);
    if (ok) v = WideToUtf8(w);
    return ok;
  }
};

// Reads four bytes, lowest first: 78 56 34 12 gives 0x12345678. Each byte is widened to DWORD
// before its shift, so a high byte of 0x80 or more does not run into the sign of an int. The
// caller must make sure that at + 3 is inside the vector.
DWORD Le32(const std::vector<BYTE>& b, size_t at) {
  return DWORD{b[at]} | DWORD{b[at + 1]} << 8 | DWORD{b[at + 2]} << 16 | DWORD{b[at + 3]} << 24;
}

// Gives each test a fresh printer, description and handle. Helpers that assert return only from
// themselves on a fatal failure; the test that called them goes on.
class PreservationTest : public Stand::MachineTest {
 protected:
  // The order matters: the driver files must exist before the printer is installed from them, and
  // the printer must be installed before it can be opened. Full access is asked for because the
  // tests write printer data through this handle.
  void SetUp() override {
    MachineTest::SetUp();
    std::string src = Machine() + "/driver-source";
    Stand::WriteFile(src + "/driver.ini", "[Driver]\nName=QV Store Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n");
    for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src + "/" + f, f);
    Stand::PrinterInstall p;
    p.name = u"QV Store";
    p.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = u"QV Store";
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/a.dxd"), kText);
    // The tree is local and ends with SetUp, while the description is used through the whole test,
    // so the image made here has to stand without it.
    CDxdTree tree(u"C:\\drv\\a.dxd");
    description_ = std::make_unique<CDeviceDescription_PlugIn_bin>(std::make_unique<CDxdImage>(tree));
    description_->SetHash(kHash);
  }
  // Printer data is made writable first because a test may end with it read-only, as the one for
  // failed saves does. The handle is closed while the machine still stands, and the null check
  // covers a SetUp that stopped before opening it.
  void TearDown() override {
    Stand::SetPrinterDataReadOnly(false);
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // Sets the identity that cached blocks are compared with. It does not touch the blocks
  // themselves, so a test can turn a good block stale by changing only this value.
  void SetId(DWORD id) {
    ASSERT_EQ(SetPrinterDataExW(printer_, u"PrinterDriverData", u"FeatureDataCache_ID", REG_BINARY,
                                reinterpret_cast<BYTE*>(&id), 4),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  // Stores the entries as their raw bytes, so FeatureDataEntry's memory layout is the stored
  // format; the tests count on 32 bytes for each record. The const_cast is there because the call
  // takes a pointer to non-const data.
  void SetBlock(const std::u16string& name, const std::vector<FeatureDataEntry>& entries) {
    ASSERT_EQ(SetPrinterDataExW(printer_, u"PrinterDriverData", name.c_str(), REG_BINARY,
                                reinterpret_cast<BYTE*>(const_cast<FeatureDataEntry*>(entries.data())),
                                static_cast<DWORD>(entries.size() * sizeof(FeatureDataEntry))),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  // The result of the read is dropped on purpose of the callers: a value that is not there leaves
  // the vector empty, and tests check for just that to prove that no block was written.
  std::vector<BYTE> Block(const std::u16string& name) {
    std::vector<BYTE> b;
    GetPrinterDataBinary(printer_, u"", name, b);
    return b;
  }
  // Gives the entry number by which cache records refer to a node: the feature's own, or that of
  // its first child with the given keyword. Records hold these numbers rather than names, so
  // expected values are looked up here instead of being written out.
  DWORD EntryOf(const char* feature, const char* keyword = nullptr) {
    DxdNode f, c;
    EXPECT_EQ(description_->FindChildByValue(nullptr, &f, "*Feature:", feature), S_OK);
    if (!keyword) return f.entry;
    EXPECT_EQ(description_->FindChild(&f, &c, keyword, 0), S_OK);
    return c.entry;
  }
  // Makes a store ready for values: layout first, then a zeroed buffer of exactly that size. The
  // store works in the caller's vector, so the vector must outlive the use of the store and must
  // not be resized meanwhile. The last Init argument lets the store write its layout to printer
  // data.
  std::unique_ptr<TestStore> MakeStore(std::vector<BYTE>& memory) {
    auto s = std::make_unique<TestStore>();
    EXPECT_TRUE(s->Init(description_.get(), printer_, "PRINTERDATA", "", "", true));
    memory.assign(s->GetSize(), 0);
    EXPECT_TRUE(s->SetMemory(memory.data(), s->GetSize()));
    return s;
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
};

TEST_F(PreservationTest, LayoutRecordsAreWrittenAsTheCacheBlock) {
  // The id matches but there is no block yet, so the layout still has to be made from the
  // description.
  SetId(kHash);
  TestStore s;
  ASSERT_TRUE(s.Init(description_.get(), printer_, "PRINTERDATA", "", "", true));
  EXPECT_EQ(s.GetSize(), 4 + 1 + 64 + 16);
  std::vector<std::string> names;
  // The feature table runs by name, while the records checked below keep the order of the
  // description: Copies, Duplex, Blob, Pin.
  for (const auto& [name, f] : s.GetFeatures()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Blob", "Copies", "Duplex", "Pin"}));

  const std::vector<BYTE> b = Block(u"FeatureDataCache_PrinterData");
  ASSERT_EQ(b.size(), 4u * 32);
  struct Want {
    const char* feature;
    const char* defaultKeyword;
    DWORD dmOrder, type, size, count, offset;
    BYTE pickOne, scrambled;
  };
  // Offsets are running sums with no padding: Copies takes 0 to 3, Duplex byte 4, Blob 5 to 68,
  // and Pin starts at 69. Blob has no default option, so its first option's entry stands in as the
  // default. For Duplex the order field holds the entry of the "*DMOrder:" node, not the 5 written
  // there.
  const Want want[] = {
      {"Copies", "*DefaultOption:", 0, 9, 4, 1, 0, 0, 0},
      {"Duplex", "*DefaultOption:", EntryOf("Duplex", "*DMOrder:"), 7, 1, 1, 4, 1, 0},
      {"Blob", "*Option:", 0, 7, 1, 64, 5, 0, 0},
      {"Pin", "*DefaultOption:", 0, 0, 1, 16, 69, 0, 1},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].feature);
    // Fields are read at fixed byte positions rather than through FeatureDataEntry, so a change to
    // the struct's layout shows up here even if reader and writer still agree with each other.
    const size_t at = i * 32;
    EXPECT_EQ(Le32(b, at + 0), EntryOf(want[i].feature));
    EXPECT_EQ(Le32(b, at + 4), EntryOf(want[i].feature, want[i].defaultKeyword));
    EXPECT_EQ(Le32(b, at + 8), want[i].dmOrder);
    EXPECT_EQ(Le32(b, at + 12), want[i].type);
    EXPECT_EQ(Le32(b, at + 16), want[i].size);
    EXPECT_EQ(Le32(b, at + 20), want[i].count);
    EXPECT_EQ(Le32(b, at + 24), want[i].offset);
    EXPECT_EQ(b[at + 28], want[i].pickOne);
    EXPECT_EQ(b[at + 29], want[i].scrambled);
  }
  // Zero is what features without an order hold, so this makes sure that the Duplex row above
  // compared a real entry.
  EXPECT_NE(want[1].dmOrder, 0u);
}

TEST_F(PreservationTest, EachKindWritesItsOwnBlock) {
  // With this core kind Mapped, which has a GPDKeywordMap, stays out of the TEMPORARY store, while
  // Scratch with its PPDKeywordMap is in it.
  SetCoreKind(kCoreKindHostBased);
  struct Kind {
    const char *kind, *type, *property;
    const char16_t* block;
    std::vector<std::string> features;
  };
  // Each row's store must pick up one feature and so write one record of 32 bytes. Doc names no
  // feature type and goes to the document properties; Pop says POPUP and goes there.
  const Kind kinds[] = {
      {"OEMDM", "", "", u"FeatureDataCache_NonDev", {"Other"}},
      {"TEMPORARY", "", "", u"FeatureDataCache_Temp", {"Scratch"}},
      {"EXTERNAL", "DOC_PROPERTY", "", u"FeatureDataCache_UserInfoDocProp", {"Doc"}},
      {"EXTERNAL", "POPUP", "", u"FeatureDataCache_UserInfoPopUp", {"Pop"}},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.kind);
    TestStore s;
    ASSERT_TRUE(s.Init(description_.get(), printer_, k.kind, k.type, k.property, true));
    std::vector<std::string> names;
    for (const auto& [name, f] : s.GetFeatures()) names.push_back(name);
    EXPECT_EQ(names, k.features);
    EXPECT_EQ(Block(k.block).size(), 32u);
  }
  // No EXTERNAL feature in the text belongs to the printer properties. Init still succeeds, since
  // an empty layout is a valid result.
  TestStore none;
  ASSERT_TRUE(none.Init(description_.get(), printer_, "EXTERNAL", "PRINTER_PROPERTY", "", true));
  EXPECT_TRUE(none.GetFeatures().empty());
  EXPECT_TRUE(Block(u"FeatureDataCache_UserInfoPrnProp").empty());  // an empty layout is not cached
  // A type with no block of its own gives a null name, so callers must test the pointer before
  // making a string from it, as the next check does with a name known to exist.
  EXPECT_EQ(none.GetCacheValueName("EXTERNAL", "OTHER", ""), nullptr);
  EXPECT_EQ(std::u16string(none.GetCacheValueName("EXTERNAL_PRINTERDATA", "", "DEVICE_COMMUNICATION")),
            u"FeatureDataCache_UserDeviceCommunication");
}

TEST_F(PreservationTest, CurrentCacheIsUsedAndStaleOneRebuilt) {
  // This record differs from what the description would give, with Copies at offset 8 instead of
  // 0, so that the results tell a used block from a rebuilt one.
  FeatureDataEntry only{};
  only.featureEntry = EntryOf("Copies");
  only.defaultEntry = EntryOf("Copies", "*DefaultOption:");
  only.dataType = kDataDword;
  only.elementSize = 4;
  only.count = 1;
  only.offset = 8;
  SetBlock(u"FeatureDataCache_PrinterData", {only});
  SetId(kHash);
  {
    TestStore s;
    ASSERT_TRUE(s.Init(description_.get(), printer_, "PRINTERDATA", "", "", true));
    // The size is the end of the furthest field, 8 + 4 = 12, not the sum of the field sizes. A
    // rebuilt layout would give 85.
    EXPECT_EQ(s.GetSize(), 12);
    EXPECT_EQ(s.GetFeatures().size(), 1u);
    EXPECT_EQ(Block(u"FeatureDataCache_PrinterData").size(), 32u);
  }
  // Only the id changes. The block is the same one that was accepted above, but it is now stale,
  // so Init makes the full layout and writes four records over it.
  SetId(kHash + 1);
  TestStore s;
  ASSERT_TRUE(s.Init(description_.get(), printer_, "PRINTERDATA", "", "", true));
  EXPECT_EQ(s.GetSize(), 85);
  EXPECT_EQ(s.GetFeatures().size(), 4u);
  EXPECT_EQ(Block(u"FeatureDataCache_PrinterData").size(), 128u);
}

TEST_F(PreservationTest, CachedBlockThatDoesNotFitIsRebuilt) {
  FeatureDataEntry good{};
  good.featureEntry = EntryOf("Copies");
  good.dataType = kDataDword;
  good.elementSize = 4;
  good.count = 1;
  // Each entry starts as a valid Copies record and gets one thing wrong, so a rejection can come
  // from that field alone. The count is the case that overflows: 0x7FFFFFFF elements of 4 bytes
  // are 8589934588, which in 32 bits wraps to -4 and could pass for a small size.
  std::vector<FeatureDataEntry> bad(5, good);
  bad[0].offset = -4;
  bad[1].count = 0x7FFFFFFF;
  bad[2].featureEntry = EntryOf("Copies", "*Option:");  // not a feature node
  bad[3].dataType = 11;
  bad[4].elementSize = 1;  // not the DWORD size
  SetId(kHash);
  for (const FeatureDataEntry& e : bad) {
    // The valid record goes first to show that one bad record discards the whole block: keeping
    // just the good one would give a size of 4 instead of 85. The block is written again on each
    // pass because Init replaces it with the rebuilt one.
    SetBlock(u"FeatureDataCache_PrinterData", {good, e});
    TestStore s;
    ASSERT_TRUE(s.Init(description_.get(), printer_, "PRINTERDATA", "", "", true));
    EXPECT_EQ(s.GetSize(), 85);
    EXPECT_EQ(Block(u"FeatureDataCache_PrinterData").size(), 128u);
  }
  // A block shorter than one record counts as none.
  ASSERT_EQ(SetPrinterDataExW(printer_, u"PrinterDriverData", u"FeatureDataCache_PrinterData", REG_BINARY,
                              reinterpret_cast<BYTE*>(&good), 31),
            static_cast<DWORD>(ERROR_SUCCESS));
  TestStore s;
  ASSERT_TRUE(s.Init(description_.get(), printer_, "PRINTERDATA", "", "", true));
  EXPECT_EQ(s.GetSize(), 85);
}

TEST_F(PreservationTest, MemoryMustHoldTheLayout) {
  TestStore s;
  // With false as the last argument the layout is made but not stored, which the next line
  // confirms.
  ASSERT_TRUE(s.Init(description_.get(), printer_, "PRINTERDATA", "", "", false));
  EXPECT_TRUE(Block(u"FeatureDataCache_PrinterData").empty());
  std::vector<BYTE> memory(85);
  // One byte short of the layout is refused, and so is a null pointer of the right size. Neither
  // leaves the store with a buffer, so GetValue fails until the full 85 bytes are given.
  EXPECT_FALSE(s.SetMemory(memory.data(), 84));
  EXPECT_FALSE(s.SetMemory(nullptr, 85));
  std::string v;
  EXPECT_EQ(s.GetValue(nullptr, "Copies", v), E_FAIL);  // no buffer yet
  EXPECT_TRUE(s.SetMemory(memory.data(), 85));
  EXPECT_EQ(s.GetValue(nullptr, "Copies", v), S_OK);
  // A second kind grows the layout past the buffer: the buffer is no longer used.
  ASSERT_TRUE(s.Init(description_.get(), printer_, "OEMDM", "", "", false));
  EXPECT_EQ(s.GetSize(), 89);
  EXPECT_EQ(s.GetValue(nullptr, "Other", v), E_FAIL);
  EXPECT_EQ(s.SetValue(nullptr, "Copies", "2"), E_FAIL);
  std::vector<BYTE> larger(89);
  // A buffer passed in the call is used instead of the bound one, so this works although the bound
  // buffer is too small. Other sits at offset 85, and its lowest byte comes first.
  EXPECT_EQ(s.SetValue(larger.data(), "Other", "4"), S_OK);
  EXPECT_EQ(larger[85], 4);
}

// A value read after another fell back to its default is a read one all
// the same (the special defaults replace only defaults); the store's origin
// keeps the fallback.
TEST_F(PreservationTest, AValueReadAfterADefaultKeepsItsOwnOrigin) {
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"Copies", u"3"));
  std::vector<BYTE> memory;
  auto s = MakeStore(memory);
  s->Load(printer_, kTargetPrinterData, 0);
  std::string v;
  // Duplex is read first on purpose. It has no stored value and falls back to its default, which
  // moves the store's origin to kValueDefault before Copies is read.
  ASSERT_EQ(s->GetValue(nullptr, "Duplex", v), S_OK);
  EXPECT_EQ(s->GetValueState("Duplex"), kValueDefault);
  ASSERT_EQ(s->GetValue(nullptr, "Copies", v), S_OK);
  EXPECT_EQ(v, "3");
  EXPECT_EQ(s->GetValueState("Copies"), kValueRead);
  EXPECT_EQ(s->GetValueOrigin(), kValueDefault);
}

TEST_F(PreservationTest, ValuesLoadLazilyWithTheirOrigin) {
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"Copies", u"3"));
  std::vector<BYTE> memory;
  auto s = MakeStore(memory);
  // Load only sets the printer and target. The states checked next show that nothing is read until
  // GetValue asks for a feature.
  s->Load(printer_, kTargetPrinterData, 0);
  EXPECT_EQ(s->GetValueOrigin(), kValueNotLoaded);
  EXPECT_EQ(s->GetValueState("Copies"), kValueNotLoaded);
  std::string v;
  ASSERT_EQ(s->GetValue(nullptr, "Copies", v), S_OK);
  EXPECT_EQ(v, "3");
  EXPECT_EQ(Le32(memory, 0), 3u);
  EXPECT_EQ(s->GetValueState("Copies"), kValueRead);
  EXPECT_EQ(s->GetValueOrigin(), kValueRead);
  ASSERT_EQ(s->GetValue(nullptr, "Duplex", v), S_OK);
  EXPECT_EQ(v, "Long");
  // A pick-one feature is stored as the position of its option counted from 1: None is 1 and Long
  // is 2.
  EXPECT_EQ(memory[4], 2);
  EXPECT_EQ(s->GetValueState("Duplex"), kValueDefault);
  // The store's origin covers all values read so far, so one default is enough to change it, while
  // Copies keeps its own state.
  EXPECT_EQ(s->GetValueOrigin(), kValueDefault);

  ASSERT_EQ(s->SetValue(nullptr, "Duplex", "None"), S_OK);
  EXPECT_EQ(s->GetValueState("Duplex"), kValueChanged);
  // A pick-one feature takes only the options listed for it, and Short is not among them. An
  // unknown feature fails on both set and get, and asking for its state reports it as not loaded
  // instead of failing.
  EXPECT_EQ(s->SetValue(nullptr, "Duplex", "Short"), E_FAIL);
  EXPECT_EQ(s->SetValue(nullptr, "Nothing", "1"), E_FAIL);
  EXPECT_EQ(s->GetValue(nullptr, "Nothing", v), E_FAIL);
  EXPECT_EQ(s->GetValueState("Nothing"), kValueNotLoaded);

  // Another buffer is rendered as given.
  std::vector<BYTE> other(85);
  other[4] = 1;
  ASSERT_EQ(s->GetValue(other.data(), "Duplex", v), S_OK);
  EXPECT_EQ(v, "None");
}

TEST_F(PreservationTest, TargetChangesInvalidate) {
  std::vector<BYTE> memory;
  auto s = MakeStore(memory);
  std::string v;
  s->Load(printer_, kTargetUser, 0);
  s->SetValue(nullptr, "Copies", "2");
  // Loading the user target again keeps a changed value. Going to another target drops it, and the
  // favorite target drops values even when it is loaded twice in a row.
  s->Load(printer_, kTargetUser, 0);
  EXPECT_EQ(s->GetValueState("Copies"), kValueChanged);
  s->Load(printer_, kTargetFavorite, 0);
  EXPECT_EQ(s->GetValueState("Copies"), kValueNotLoaded);
  s->SetValue(nullptr, "Copies", "2");
  s->Load(printer_, kTargetFavorite, 0);
  EXPECT_EQ(s->GetValueState("Copies"), kValueNotLoaded);
  // A failed read leaves the value unloaded, to be tried again.
  EXPECT_EQ(s->GetValue(nullptr, "Copies", v), S_OK);
  EXPECT_EQ(s->GetValueState("Copies"), kValueNotLoaded);
}

TEST_F(PreservationTest, SaveScramblesAndReportsFailedWrites) {
  std::vector<BYTE> memory;
  auto s = MakeStore(memory);
  // With no target the values come from the description's defaults, so features the test does not
  // set are filled from there when Save writes them.
  s->Load(printer_, kStoreTargetNone, 0);
  ASSERT_EQ(s->SetValue(nullptr, "Pin", "9876"), S_OK);
  ASSERT_EQ(s->SetValue(nullptr, "Copies", "7"), S_OK);
  EXPECT_TRUE(s->Save(printer_, kTargetUser));  // not served: no failure, nothing written
  std::u16string w;
  EXPECT_FALSE(GetPrinterDataString(printer_, u"DriverSettings", u"Copies", w));

  // Save writes the whole layout, not only the two changed values, which is why Blob is found in
  // printer data below.
  ASSERT_TRUE(s->Save(printer_, kTargetPrinterData));
  ASSERT_TRUE(GetPrinterDataString(printer_, u"DriverSettings", u"Copies", w));
  EXPECT_EQ(w, u"7");
  ASSERT_TRUE(GetPrinterDataString(printer_, u"DriverSettings", u"Pin", w));
  std::string scrambled;
  EXPECT_TRUE(IsProtectedSecret(WideToUtf8(w)));
  // A password is wrapped twice: it is scrambled first and the result is then protected under the
  // feature's name. Revealing it with that name gives the scrambled text, not the password.
  ASSERT_TRUE(RevealSecret("Pin", WideToUtf8(w), scrambled));
  EXPECT_EQ(scrambled, ScramblePassword("9876"));
  ASSERT_TRUE(GetPrinterDataString(printer_, u"DriverSettings", u"Blob", w));
  // Blob has 64 bytes, so its text has 128 hex digits: the default gives the first four and zeros
  // fill the other 124.
  EXPECT_EQ(w, u"00ff" + std::u16string(124, u'0'));

  std::vector<BYTE> memory2;
  // A second store with its own buffer has to read Pin back from printer data, so the plain value
  // can only come from undoing both steps.
  auto t = MakeStore(memory2);
  t->Load(printer_, kTargetPrinterData, 0);
  std::string v;
  ASSERT_EQ(t->GetValue(nullptr, "Pin", v), S_OK);
  EXPECT_EQ(v, "9876");

  Stand::SetPrinterDataReadOnly(true);
  EXPECT_FALSE(s->Save(printer_, kTargetPrinterData));
}

TEST_F(PreservationTest, DocumentPropertyFileOnlyOneTheDriverMade) {
  WCHAR temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  ASSERT_GT(n, 0u);
  // The length returned leaves out the closing null, and the path ends in a backslash, so file
  // names are appended to it directly.
  const std::u16string folder(temp, n);
  std::u16string file;
  CDocPropFile(printer_).CreateTempFile(file, nullptr);
  ASSERT_EQ(file.substr(0, folder.size() + 2), folder + u"qv");
  // Same folder and form, but not registered.
  const std::u16string forged = folder + u"qv1234.tmp";
  // The three places hold different values so that a read shows its source. Here 0037 is the text
  // 7 as UTF-16 hex, while printer data holds 5; reading 7 would mean the forged file was used.
  ASSERT_TRUE(WritePrivateProfileStringW(u"NonDev", WideToHexString(u"Copies").c_str(), u"0037", forged.c_str()));
  ASSERT_TRUE(SetPrinterDataString(printer_, u"NonDev", u"Copies", u"5"));
  std::vector<BYTE> memory;
  auto s = MakeStore(memory);
  // Each path breaks one condition: empty, a pipe, another folder, a name without qv, a path that
  // climbs out of the folder, another extension, and last a file that looks right but was not
  // registered.
  const std::u16string refused[] = {u"", u"\\\\.\\PIPE\\qv1.tmp", u"C:\\qv1.tmp", folder + u"other.tmp",
                                    folder + u"sub\\..\\..\\qv1.tmp", folder + u"qv1.ini", forged};
  std::u16string v;
  for (const std::u16string& path : refused) {
    s->SetNamedString(u"DocPropFileName", path);
    // A refused file makes the write fail with nothing put elsewhere, while a read goes on to the
    // next source and finds the 5.
    EXPECT_FALSE(s->WriteDocPropValue(u"NonDev", u"Copies", u"9"));
    ASSERT_TRUE(s->ReadDocPropValue(u"NonDev", u"Copies", v));  // falls back to the user, then printer data
    EXPECT_EQ(v, u"5");
  }
  // The registered file, named in another form, is the same file.
  const std::u16string name = file.substr(folder.size());
  // The sub and .. parts cancel out, so this path leads back to the registered file. What is
  // written under this form is read back under the plain one.
  s->SetNamedString(u"DocPropFileName", folder + u"sub\\..\\" + name);
  ASSERT_TRUE(s->WriteDocPropValue(u"NonDev", u"Copies", u"8"));
  s->SetNamedString(u"DocPropFileName", file);
  ASSERT_TRUE(s->ReadDocPropValue(u"NonDev", u"Copies", v));
  EXPECT_EQ(v, u"8");
  ASSERT_TRUE(s->WriteDocPropValue(u"NonDev", u"Copies", u"9"));
  ASSERT_TRUE(s->WriteDocPropValue(u"NonDev", u"Blob", u"0aff"));
  WCHAR raw[64];
  GetPrivateProfileStringW(u"NonDev", WideToHexString(u"Copies").c_str(), u"", raw, 64, file.c_str());
  // Copies is stored as four hex digits for each character, so 9 becomes 0039. Blob's value is hex
  // digits already and is stored as given, though its key is encoded like the other.
  EXPECT_EQ(std::u16string(raw), u"0039");
  GetPrivateProfileStringW(u"NonDev", WideToHexString(u"Blob").c_str(), u"", raw, 64, file.c_str());
  EXPECT_EQ(std::u16string(raw), u"0aff");
  ASSERT_TRUE(s->ReadDocPropValueAlias(u"NonDev", u"Copies", v));
  EXPECT_EQ(v, u"9");
  ASSERT_TRUE(s->ReadDocPropValue(u"NonDev", u"Blob", v));
  EXPECT_EQ(v, u"0aff");
}

TEST_F(PreservationTest, UserReadsFallBackInTheirOrder) {
  std::vector<BYTE> memory;
  auto s = MakeStore(memory);
  // Only the printer holds a value at first. ReadUserValue falls back to it and gives 4, while
  // ReadUserValueOnly passes over it and gives the description's default, 1.
  ASSERT_TRUE(SetPrinterDataString(printer_, u"UserInfo", u"Copies", u"4"));
  std::u16string v;
  ASSERT_TRUE(s->ReadUserValue(u"UserInfo", u"Copies", v));
  EXPECT_EQ(v, u"4");
  ASSERT_TRUE(s->ReadUserValueOnly(u"UserInfo", u"Copies", v));
  EXPECT_EQ(v, u"1");  // the default, not the printer's value
  ASSERT_TRUE(s->WriteUserValue(u"UserInfo", u"Copies", u"6"));
  ASSERT_TRUE(GetPrinterUserString(printer_, u"UserInfo", u"Copies", v));
  EXPECT_EQ(v, u"6");
  ASSERT_TRUE(s->ReadUserValueOnly(u"UserInfo", u"Copies", v));
  EXPECT_EQ(v, u"6");
  // A default exists only for a feature of the layout. The reserved read fails although both the
  // user and the printer now hold a Copies value.
  EXPECT_FALSE(s->ReadDefaultValue(u"Nothing", v));
  EXPECT_FALSE(s->ReadReservedValue(u"UserInfo", u"Copies", v));
}

TEST_F(PreservationTest, UserValuesFollowThePrinterTheStoreIsGiven) {
  Stand::PrinterInstall p;
  p.name = u"QV Store 2";
  p.driverFolder = Machine() + "/driver-source";
  ASSERT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  std::u16string name = u"QV Store 2";
  HANDLE second = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &second, &d));
  std::vector<BYTE> memory;
  auto s = MakeStore(memory);
  std::u16string v;
  ASSERT_TRUE(s->WriteUserValue(u"UserInfo", u"Copies", u"6"));
  // The store was set up with the first printer, and Load moves it to the second. A user key kept
  // from the first write would send the 7 to the wrong printer, so both printers are read directly
  // below.
  s->Load(second, kTargetUser, 0);
  ASSERT_TRUE(s->WriteUserValue(u"UserInfo", u"Copies", u"7"));
  ASSERT_TRUE(s->ReadUserValueOnly(u"UserInfo", u"Copies", v));
  EXPECT_EQ(v, u"7");
  ASSERT_TRUE(GetPrinterUserString(printer_, u"UserInfo", u"Copies", v));
  EXPECT_EQ(v, u"6");
  ASSERT_TRUE(GetPrinterUserString(second, u"UserInfo", u"Copies", v));
  EXPECT_EQ(v, u"7");

  // Removed meanwhile, the printer's key is made again, with its marker, by
  // the first write after the store is given the printer again.
  std::u16string key;
  ASSERT_TRUE(GetPrinterUserKeyPath(second, key));
  ASSERT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str()), ERROR_SUCCESS);
  // The store may still hold what it knew of the deleted key, so Load is needed before the write
  // that makes the key again.
  s->Load(second, kTargetUser, 0);
  ASSERT_TRUE(s->WriteUserValue(u"UserInfo", u"Copies", u"8"));
  HKEY made = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &made), ERROR_SUCCESS);
  // The size goes in as the room available and comes back as the length stored, so the check on it
  // shows that the marker is exactly four bytes of binary data.
  DWORD marker = 0, size = sizeof(marker), type = 0;
  EXPECT_EQ(RegQueryValueExW(made, u"", nullptr, &type, reinterpret_cast<BYTE*>(&marker), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(size, sizeof(marker));
  RegCloseKey(made);
  ASSERT_TRUE(GetPrinterUserString(second, u"UserInfo", u"Copies", v));
  EXPECT_EQ(v, u"8");
  ClosePrinter(second);
}

TEST_F(PreservationTest, ClearUnbindsAndEmpties) {
  std::vector<BYTE> memory;
  auto s = MakeStore(memory);
  EXPECT_TRUE(s->Clear());
  // The first Clear reports that it had something to release; a second one finds nothing and gives
  // false.
  EXPECT_FALSE(s->Clear());
  std::string v;
  EXPECT_EQ(s->GetValue(nullptr, "Copies", v), E_FAIL);
  std::u16string named;
  EXPECT_FALSE(s->GetNamedString(u"SettingName", named));
  s->SetNamedString(u"SettingName", u"a");
  // Setting a name again replaces its value instead of adding a second one.
  s->SetNamedString(u"SettingName", u"b");
  ASSERT_TRUE(s->GetNamedString(u"SettingName", named));
  EXPECT_EQ(named, u"b");
}

// A layout made for one description is kept for the process, but never
// serves another: a description of other text, with the same identity and
// at the same address as one destroyed before, gets a layout of its own.
TEST_F(PreservationTest, ALayoutServesOnlyTheDescriptionItWasMadeFor) {
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/c.dxd"),
                   std::string(kText) +
                       "*Feature: Added\n{\n  *OEMDataType: PRINTERDATA\n  *DataType: \"BYTE(16)\"\n"
                       "  *Option: A\n}\n");
  SetId(kHash + 7);  // no block in printer data is current: each layout is made
  // Every description is built in this one piece of aligned storage, so all of them share an
  // address and a layout looked up by address alone would be the wrong one.
  alignas(CDeviceDescription_PlugIn_bin) unsigned char place[sizeof(CDeviceDescription_PlugIn_bin)];
  for (int round = 0; round < 2; ++round) {
    // The passes run narrow, wide, narrow, wide. Each description therefore follows one with other
    // text, and the second round meets layouts kept from the first.
    for (bool wider : {false, true}) {
      CDxdTree tree(wider ? u"C:\\drv\\c.dxd" : u"C:\\drv\\a.dxd");
      auto* description = new (place) CDeviceDescription_PlugIn_bin(std::make_unique<CDxdImage>(tree));
      // Placement new leaves destruction to the code, and an assertion can leave the loop body
      // early, so a guard runs the destructor. It is declared before the store, which makes the
      // store go first and the description it uses last.
      struct Destroy {
        CDeviceDescription_PlugIn_bin* d;
        ~Destroy() { d->~CDeviceDescription_PlugIn_bin(); }
      } destroy{description};
      description->SetHash(kHash);
      TestStore s;
      ASSERT_TRUE(s.Init(description, printer_, "PRINTERDATA", "", "", true));
      // Added takes 16 bytes more, 85 + 16 = 101, and a fifth record makes the block 5 * 32 = 160
      // bytes.
      EXPECT_EQ(s.GetSize(), wider ? 101 : 85) << round;
      EXPECT_EQ(s.GetFeatures().size(), wider ? 5u : 4u) << round;
      EXPECT_EQ(s.GetFeatures().count("Added"), wider ? 1u : 0u) << round;
      EXPECT_EQ(Block(u"FeatureDataCache_PrinterData").size(), wider ? 160u : 128u) << round;
    }
  }
}

// A store's table lists its features by name whichever way its layout came
// (taken from printer data, made, or kept from an earlier store); of two
// records of one feature in printer data the first serves.
TEST_F(PreservationTest, TheTableIsByNameAndTheFirstRecordOfAFeatureServes) {
  FeatureDataEntry e{};
  e.dataType = kDataDword;
  e.elementSize = 4;
  e.count = 1;
  std::vector<FeatureDataEntry> block(3, e);
  // Duplex comes first to break the name order, and Copies is there twice with offsets 8 and 16,
  // so the offset found tells which record served.
  block[0].featureEntry = EntryOf("Duplex");
  block[1].featureEntry = block[2].featureEntry = EntryOf("Copies");
  block[1].offset = 8;
  block[2].offset = 16;
  SetBlock(u"FeatureDataCache_PrinterData", block);
  SetId(kHash);
  for (int round = 0; round < 2; ++round) {
    TestStore s;
    ASSERT_TRUE(s.Init(description_.get(), printer_, "PRINTERDATA", "", "", false));
    std::vector<std::string> names;
    for (const auto& [name, f] : s.GetFeatures()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Copies", "Duplex"})) << round;
    ASSERT_NE(s.FindFeature("Copies"), nullptr);
    EXPECT_EQ(s.FindFeature("Copies")->GetFieldOffset(), 8) << round;
  }
  // The block is now stale, so this part goes through a layout made from the description, then
  // through the one kept for the second round.
  SetId(kHash + 1);
  for (int round = 0; round < 2; ++round) {
    TestStore s;
    ASSERT_TRUE(s.Init(description_.get(), printer_, "PRINTERDATA", "", "", true));
    std::vector<std::string> names;
    for (const auto& [name, f] : s.GetFeatures()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Blob", "Copies", "Duplex", "Pin"})) << round;
  }
}

// Records given to a table already made file by name; a name already there,
// from before or earlier in the same records, keeps its first object, and
// each record makes the kind of field it says.
TEST_F(PreservationTest, RecordsAddedLaterFileByNameAndTheFirstObjectStays) {
  std::vector<BYTE> memory;
  auto s = MakeStore(memory);
  ASSERT_NE(s->FindFeature("Copies"), nullptr);
  const LONG copies = s->FindFeature("Copies")->GetFieldOffset();
  FeatureDataEntry e{};
  e.dataType = kDataDword;
  e.elementSize = 4;
  e.count = 1;
  std::vector<FeatureDataEntry> more(4, e);
  const char* const names[] = {"Other", "Copies", "Mapped", "Other"};
  // The offsets become 200, 208, 216 and 224. The second Copies (208) and the second Other (224)
  // must be dropped, which the offsets checked below show. They all lie beyond the 85-byte buffer,
  // so only the objects are examined here and no values are read.
  for (size_t i = 0; i < more.size(); ++i) {
    more[i].featureEntry = EntryOf(names[i]);
    more[i].offset = LONG(200 + 8 * i);
  }
  more[2].pickOne = 1;
  s->CreateFeatureObjects(more.data(), more.size());
  std::vector<std::string> listed;
  for (const auto& [name, f] : s->GetFeatures()) listed.push_back(name);
  EXPECT_EQ(listed, (std::vector<std::string>{"Blob", "Copies", "Duplex", "Mapped", "Other", "Pin"}));
  EXPECT_EQ(s->GetFeatures().count("Mapped"), 1u);
  EXPECT_EQ(s->GetFeatures().count("Map"), 0u);
  EXPECT_EQ(s->FindFeature("Copies")->GetFieldOffset(), copies);
  EXPECT_EQ(s->FindFeature("Other")->GetFieldOffset(), 200);
  EXPECT_FALSE(s->FindFeature("Other")->IsPickOne());
  EXPECT_TRUE(s->FindFeature("Mapped")->IsPickOne());
  // A lookup needs the full name: neither a shortened one nor one with a letter added finds Other.
  EXPECT_EQ(s->FindFeature("Othe"), nullptr);
  EXPECT_EQ(s->FindFeature("Others"), nullptr);
  EXPECT_TRUE(s->Clear());
  EXPECT_TRUE(s->GetFeatures().empty());
  EXPECT_EQ(s->FindFeature("Copies"), nullptr);
}

// The stores of one description select their features by kind from one
// reading of the description; a description of edited files made again at
// the same address (another identity) where a feature changed its kind is
// read afresh, and the first one's kinds still serve it when it comes back.
TEST_F(PreservationTest, AFeatureThatChangesItsKindMovesToTheOtherStoreOfTheNextDescription) {
  std::string moved(kText);
  // The search text includes the feature's name, so the replacement changes the kind of Other
  // alone and leaves the rest of the description as it was.
  const std::string from = "*Feature: Other\n{\n  *OEMDataType: OEMDM\n";
  const size_t at = moved.find(from);
  ASSERT_NE(at, std::string::npos);
  moved.replace(at, from.size(), "*Feature: Other\n{\n  *OEMDataType: PRINTERDATA\n");
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/d.dxd"), moved);
  SetId(kHash + 7);  // no block in printer data is current: each layout is made
  alignas(CDeviceDescription_PlugIn_bin) unsigned char place[sizeof(CDeviceDescription_PlugIn_bin)];
  for (int round = 0; round < 2; ++round) {
    for (bool changed : {false, true}) {
      CDxdTree tree(changed ? u"C:\\drv\\d.dxd" : u"C:\\drv\\a.dxd");
      auto* description = new (place) CDeviceDescription_PlugIn_bin(std::make_unique<CDxdImage>(tree));
      struct Destroy {
        CDeviceDescription_PlugIn_bin* d;
        ~Destroy() { d->~CDeviceDescription_PlugIn_bin(); }
      } destroy{description};
      description->SetHash(changed ? kHash + 1 : kHash);
      // Both stores are made from the same description, so Other must be in exactly one of them.
      // For the changed text the OEMDM store has no features left, and its Init still succeeds.
      TestStore nonDev, printerData;
      ASSERT_TRUE(nonDev.Init(description, printer_, "OEMDM", "", "", false));
      ASSERT_TRUE(printerData.Init(description, printer_, "PRINTERDATA", "", "", false));
      EXPECT_EQ(nonDev.GetFeatures().count("Other"), changed ? 0u : 1u) << round;
      EXPECT_EQ(printerData.GetFeatures().count("Other"), changed ? 1u : 0u) << round;
      EXPECT_EQ(printerData.GetFeatures().size(), changed ? 5u : 4u) << round;
    }
  }
}

// A whole number without "*DataType:" takes the default four bytes; one whose
// range goes below 0 keeps a negative choice in them, read back as chosen,
// while one that starts at 0 still refuses it.
TEST_F(PreservationTest, AWholeNumberWhoseRangeGoesBelowZeroKeepsItsSign) {
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/b.dxd"),
                   "*Feature: Shift\n{\n  *OEMDataType: PRINTERDATA\n  *InputType: Integer\n  *MinValue: -3\n"
                   "  *MaxValue: 3\n  *DefaultOption: 0\n}\n"
                   "*Feature: Count\n{\n  *OEMDataType: PRINTERDATA\n  *InputType: Integer\n  *MinValue: 0\n"
                   "  *MaxValue: 9\n  *DefaultOption: 1\n}\n"
                   "*Feature: Mode\n{\n  *OEMDataType: PRINTERDATA\n  *MinValue: -3\n  *DefaultOption: 1\n}\n");
  CDxdTree tree(u"C:\\drv\\b.dxd");
  description_ = std::make_unique<CDeviceDescription_PlugIn_bin>(std::make_unique<CDxdImage>(tree));
  description_->SetHash(kHash + 1);
  std::vector<BYTE> memory;
  auto s = MakeStore(memory);
  // The widths stay those of the default type.
  ASSERT_EQ(s->GetSize(), 12);
  const struct {
    const char* feature;
    const char* value;
    HRESULT hr;
    size_t at;
    DWORD stored;
  } cases[] = {
      {"Shift", "-2", S_OK, 0, 0xFFFFFFFEu},
      {"Shift", "3", S_OK, 0, 3u},
      {"Shift", "-3", S_OK, 0, 0xFFFFFFFDu},
      {"Count", "-2", E_FAIL, 4, 0u},
      {"Count", "7", S_OK, 4, 7u},
      {"Mode", "-1", E_FAIL, 8, 0u},  // not a whole-number input
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s->SetValue(nullptr, c.feature, c.value), c.hr) << c.feature << " " << c.value;
    if (c.hr != S_OK) continue;
    EXPECT_EQ(Le32(memory, c.at), c.stored) << c.feature << " " << c.value;
    std::string v;
    ASSERT_EQ(s->GetValue(nullptr, c.feature, v), S_OK);
    EXPECT_EQ(v, c.value);
  }
}

// The table orders and finds its names by their bytes, whatever their first
// bytes share: names equal in their first eight, shorter than eight, a prefix
// of another, and bytes above 0x7F.
TEST_F(PreservationTest, AStoreTableFindsEachNameAmongNamesThatShareTheirFirstBytes) {
  // PaperSiz is exactly eight bytes long and begins many of the others, so comparing the first
  // eight bytes cannot settle their order. The name starting with 0xC3 must come last, which fails
  // if bytes are compared as signed.
  const char* const names[] = {"PaperSize_Tray10", "PaperSize_Tray1", "PaperSize", "PaperSiz", "Paper",
                               "P", "PaperSize_Tray2", "\xC3\xA9tat", "Zoom", "ZoomLevelsAbove",
                               "A", "PaperSize_Tray1X", "PaperSize\x7F", "PaperSizf"};
  CStoreFeatures table;
  const FeatureDataEntry entry{};
  std::vector<CFeatureOnDevmode*> made;
  for (const char* name : names) {
    ASSERT_TRUE(table.Add(name, entry, description_.get(), false)) << name;
    // The pointers are taken while the table is still growing and compared after the last Add, so
    // objects must stay where they are when more names are filed.
    made.push_back(table.Find(name));
  }
  std::vector<std::string> sorted(std::begin(names), std::end(names));
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> listed;
  for (const CStoreFeatures::Entry& e : table) listed.emplace_back(e.name);
  EXPECT_EQ(listed, sorted);
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_NE(made[i], nullptr);
    EXPECT_EQ(table.Find(names[i]), made[i]);
    // Each name's own object, not a neighbour's.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(made[j], made[i]);
  }
  // These lie next to real names: prefixes, a last byte one off, one byte too many, another letter
  // case, and the empty name.
  for (const char* absent : {"", "Pap", "PaperSize_Tray", "PaperSize_Tray11", "PaperSize_Tray0", "\xC3", "Zoom\x01",
                             "ZZ", "PaperSize_Tray1Y", "PaperSizd", "a"})
    EXPECT_EQ(table.Find(absent), nullptr) << absent;
  // A name already filed is refused and the table keeps its size, so Add's result tells whether a
  // new object was made.
  EXPECT_FALSE(table.Add("PaperSize", entry, description_.get(), false));
  EXPECT_EQ(table.size(), std::size(names));

  // Cleared, the table finds none of them; filled again past the room it
  // first had, in no order, it finds each of many names once more.
  table.clear();
  for (const char* name : names) EXPECT_EQ(table.Find(name), nullptr) << name;
  std::vector<std::string> many;
  // 7919 and 1500 share no factor, so the products modulo 1500 give each number from 0 to 1499
  // once, in mixed order: 0, 419, 838, 1257, 176 and so on. That makes the names unique and leaves
  // Feature_1500 out.
  for (int i = 0; i < 1500; ++i) many.push_back("Feature_" + std::to_string((i * 7919) % 1500));
  for (const std::string& name : many) ASSERT_TRUE(table.Add(name.c_str(), entry, description_.get(), false)) << name;
  for (const std::string& name : many) {
    ASSERT_NE(table.Find(name), nullptr) << name;
    EXPECT_FALSE(table.Add(name.c_str(), entry, description_.get(), false)) << name;
  }
  EXPECT_EQ(table.Find("Feature_1500"), nullptr);
  EXPECT_EQ(table.size(), many.size());
  // The order is by bytes and not by number, so Feature_10 comes before Feature_2.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](const auto& a, const auto& b) {
    return std::string_view(a.name) < std::string_view(b.name);
  }));
}

}  // namespace

}  // namespace Preservation_test
