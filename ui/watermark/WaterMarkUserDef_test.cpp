/*
 * Runs the store of user watermarks against the test machine's registry and checks both what its
 * methods return and what ends up in the keys. The fixture ties three objects together: a model of
 * the current settings, a fake data manager over it, and a store built on that manager. Store
 * carries settings from the model to the registry and Load carries them back, so tests change the
 * model between calls and then compare. Registry helpers read the keys past the store, and some
 * tests damage "Order" values directly.
 */
#include "WaterMarkUserDef.h"

#include <gtest/gtest.h>

#include "WatermarkTestSupport.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

namespace {

using namespace Qvpf;
using namespace Qvpf::Watermarks;
using namespace Qvpf::Watermarks::Testing;

class WaterMarkUserDefTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    FillTextWatermark(model);
    // With these four options the store holds at most three watermarks; tests that need more names
    // erase the entry first.
    model.options["Watermark"] = {"None", "A", "B", "C"};
    model.narrow["PDLKind"] = "PCL";
    model.narrow["WatermarkOptions"] = "Transparency";
  }
  std::u16string Root() { return store.GetKeyPath(); }
  LONG Order(const std::u16string& sub) {
    // Starts at -1 because 0 is a real place and must not stand for a value that wasn't read.
    LONG order = -1;
    CCurrentUserRegAccess(Root() + u"\\" + sub).GetDword(u"Order", order);
    return order;
  }
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which doesn't
    // compile in a function that returns one.
    EXPECT_EQ(store.GetNames(names), S_OK);
    return names;
  }
  // Type and size of one stored value.
  std::pair<DWORD, DWORD> Value(const std::u16string& sub, const char16_t* name) {
    HKEY key = nullptr;
    std::u16string path = Root() + u"\\" + sub;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(path.c_str()), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null data pointer asks only for type and size. The size is in bytes and counts a string's
    // stored terminator. A missing value gives {0, 0}, which matches no row of the expected
    // tables.
    LSTATUS s = RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(name), nullptr, &type, nullptr, &size);
    RegCloseKey(key);
    return s == ERROR_SUCCESS ? std::make_pair(type, size) : std::make_pair(DWORD(0), DWORD(0));
  }

  // The order matters: data is built from model and store from data, and members are constructed
  // in the order of their declaration.
  Model model;
  FakeData data{model};
  CWaterMarkUserDef store{&data, reinterpret_cast<const WCHAR*>(u"WaterMark")};
};

TEST_F(WaterMarkUserDefTest, AWatermarkIsStoredUnderItsHexNameWithTypedValues) {
  EXPECT_EQ(Root(), u"Software\\Undefined\\Print Driver Data\\WaterMark");
  ASSERT_EQ(store.Store(&data, u"Draft"), S_OK);
  // Four hex digits for each UTF-16 unit: D is 0044, r 0072, a 0061, f 0066, t 0074.
  const std::u16string sub = u"00440072006100660074";
  std::vector<std::u16string> subs;
  ASSERT_TRUE(CCurrentUserRegAccess(Root()).EnumSubKeys(subs));
  EXPECT_EQ(subs, std::vector<std::u16string>{sub});
  struct Expected {
    const char16_t* name;
    DWORD type;
    DWORD size;
  };
  // String sizes are (length + 1) * 2 bytes: "Draft" takes 12, "DateAndTime" 24, and the empty
  // bitmap path 2 for its terminator alone. The font is one LOGFONTW of 92 bytes.
  const Expected values[] = {
      {u"Order", REG_DWORD, 4},        {u"wmType", REG_SZ, 10},        {u"wmText", REG_SZ, 12},
      {u"wmBitmap", REG_SZ, 2},        {u"wmTimeFormat", REG_SZ, 24},  {u"wmLogfont", REG_BINARY, 92},
      {u"wmColor", REG_DWORD, 4},      {u"wmAngle", REG_DWORD, 4},     {u"wmDensity", REG_DWORD, 4},
      {u"wmScale", REG_DWORD, 4},      {u"wmPosition", REG_SZ, 14},    {u"wmHorizontal", REG_DWORD, 4},
      {u"wmVertical", REG_DWORD, 4},   {u"wmRepeatOnWholePage", REG_SZ, 8}, {u"wmBorder", REG_SZ, 8},
  };
  for (const Expected& e : values) {
    auto [type, size] = Value(sub, e.name);
    EXPECT_EQ(type, e.type) << std::string(e.name, e.name + std::char_traits<char16_t>::length(e.name));
    EXPECT_EQ(size, e.size) << std::string(e.name, e.name + std::char_traits<char16_t>::length(e.name));
  }
  std::vector<std::u16string> valueNames;
  CCurrentUserRegAccess(Root() + u"\\" + sub).EnumValueNames(valueNames);
  // The table has 15 rows, so a value stored beyond them fails here though the loop above would
  // pass.
  EXPECT_EQ(valueNames.size(), 15u);
}

TEST_F(WaterMarkUserDefTest, OrderFollowsStoringAndDeleting) {
  for (auto n : {u"A", u"B", u"C"}) ASSERT_EQ(store.Store(&data, n), S_OK);
  EXPECT_EQ(Order(u"0041"), 0);
  EXPECT_EQ(Order(u"0042"), 1);
  EXPECT_EQ(Order(u"0043"), 2);
  // Deleting closes the gap: C moves from place 2 to 1 while A, which stands before B, keeps 0.
  ASSERT_EQ(store.Delete(u"B"), S_OK);
  EXPECT_EQ(Order(u"0041"), 0);
  EXPECT_EQ(Order(u"0043"), 1);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"A", u"C"}));
  EXPECT_EQ(store.Delete(u"B"), E_FAIL);
  // Storing over A keeps its place.
  model.ints["wmAngle"] = 10;
  ASSERT_EQ(store.Store(&data, u"A"), S_OK);
  EXPECT_EQ(Order(u"0041"), 0);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"A", u"C"}));
}

TEST_F(WaterMarkUserDefTest, TheWatermarkOptionsBoundTheNewNames) {
  for (auto n : {u"A", u"B", u"C"}) ASSERT_EQ(store.Store(&data, n), S_OK);
  EXPECT_EQ(store.GetMaxCount(&data), 3u);
  // A new name past the maximum is refused before it leaves a key behind; the count and the
  // missing 0044 key show that. Storing over B still works in a full store because it adds no
  // entry.
  EXPECT_EQ(store.Store(&data, u"D"), E_FAIL);
  EXPECT_EQ(store.GetCount(), 3u);
  EXPECT_FALSE(CCurrentUserRegAccess(Root() + u"\\0044").KeyExists());
  EXPECT_EQ(store.Store(&data, u"B"), S_OK);
  // Names too long for a key, and names beyond ASCII.
  model.options.erase("Watermark");
  // 64 units would need 256 key characters, one more than a key name may have; 63 need 252.
  EXPECT_EQ(store.Store(&data, std::u16string(64, u'x')), E_FAIL);
  EXPECT_EQ(store.Store(&data, std::u16string(63, u'x')), S_OK);
  // Each of these characters is one UTF-16 unit, so each becomes four hex digits, as U+00C9
  // becomes 00C9. Reading the name back proves the conversion in both directions.
  const std::u16string wide = u"\u00c9bauche \u8349\u7a3f";
  ASSERT_EQ(store.Store(&data, wide), S_OK);
  EXPECT_TRUE(store.Contains(wide));
  EXPECT_EQ(Names().back(), wide);
}

TEST_F(WaterMarkUserDefTest, LoadingABitmapUnderPostScriptMovesTransparencyToBackground) {
  model.narrow["wmType"] = "Bitmap";
  model.wide["wmBitmap"] = u"C:\\logo.bmp";
  ASSERT_EQ(store.Store(&data, u"Logo"), S_OK);
  // Puts the model back to a text watermark, so that the two entries differ in type.
  FillTextWatermark(model);
  ASSERT_EQ(store.Store(&data, u"Word"), S_OK);
  struct Case {
    const char* pdl;
    const char* current;
    const char16_t* load;
    const char* options;
  };
  // The option moves to "Background" only when all three hold: the PDL is "PS", the loaded entry
  // is a bitmap, and the current type is not one yet. Each later row breaks one of these
  // conditions.
  const Case cases[] = {
      {"PS", "Text", u"Logo", "Background"},
      {"PS", "Text", u"Word", "Transparency"},
      {"PS", "Bitmap", u"Logo", "Transparency"},  // the type did not change
      {"PCL", "Text", u"Logo", "Transparency"},
  };
  for (const Case& c : cases) {
    // Load overwrites the settings it is judged by, so each case sets them anew. Without that, the
    // type loaded by one row would be the current type of the next.
    model.narrow["PDLKind"] = c.pdl;
    model.narrow["wmType"] = c.current;
    model.narrow["WatermarkOptions"] = "Transparency";
    ASSERT_EQ(store.Load(&data, c.load), S_OK);
    EXPECT_EQ(model.narrow["WatermarkOptions"], c.options) << c.pdl << " " << c.current;
    EXPECT_EQ(model.wide["wmName"], c.load);
  }
  EXPECT_EQ(model.wide["wmBitmap"], u"C:\\logo.bmp");
  EXPECT_EQ(store.Load(&data, u"Missing"), E_FAIL);
}

TEST_F(WaterMarkUserDefTest, ModifiedComparesTheCurrentSettingsWithTheStoredOnes) {
  ASSERT_EQ(store.Store(&data, u"Draft"), S_OK);
  // Spoils an integer and a font byte, so the checks after Load can pass only if both come back
  // from the registry. Byte 0 is the low byte of the font's height, 72.
  model.ints["wmAngle"] = 0;
  model.binary["wmLogfont"][0] = 1;
  ASSERT_EQ(store.Load(&data, u"Draft"), S_OK);
  EXPECT_EQ(model.ints["wmAngle"], 45);
  EXPECT_EQ(model.binary["wmLogfont"][0], 72);
  EXPECT_FALSE(store.IsModified(&data));
  model.ints["wmAngle"] = 46;
  EXPECT_TRUE(store.IsModified(&data));
  model.ints["wmAngle"] = 45;
  // The last of the font's 92 bytes: a comparison that stopped early would miss it.
  model.binary["wmLogfont"][91] = 1;
  EXPECT_TRUE(store.IsModified(&data));
  // Nothing is stored under this name yet, and that counts as modified too. SyncCurrent then
  // creates the entry from the model, changed font byte included, after which the two agree.
  model.wide["wmName"] = u"Unknown";
  EXPECT_TRUE(store.IsModified(&data));
  // SyncCurrent stores under the current name.
  ASSERT_EQ(store.SyncCurrent(&data, false), S_OK);
  EXPECT_FALSE(store.IsModified(&data));
}

TEST_F(WaterMarkUserDefTest, DamagedOrdersNeverHideANameOrWriteOutside) {
  // Four names would pass the limit of three.
  model.options.erase("Watermark");
  for (auto n : {u"A", u"B", u"C", u"D"}) ASSERT_EQ(store.Store(&data, n), S_OK);
  CCurrentUserRegAccess(Root() + u"\\0041").SetDword(u"Order", 7);     // too large
  CCurrentUserRegAccess(Root() + u"\\0042").SetDword(u"Order", 2);     // repeats C's
  CCurrentUserRegAccess(Root() + u"\\0044").DeleteValue(u"Order");    // missing
  std::vector<std::u16string> names = Names();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], u"B");  // the first to claim place 2, C the second
  // Only B's place is pinned. The sorted copy checks that the other names each appear once,
  // without fixing where the damaged entries stand.
  std::vector<std::u16string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
  // Each is found by its name whatever its place says, and loads.
  for (const auto& n : names) {
    EXPECT_TRUE(store.Contains(n)) << WideToUtf8(n);
    EXPECT_EQ(store.Load(&data, n), S_OK) << WideToUtf8(n);
  }
  EXPECT_FALSE(store.Contains(u"E"));
  // Names are told apart by case: "a" is key 0061, "A" is 0041.
  EXPECT_FALSE(store.Contains(u"a"));
  // Deleting renumbers what follows by its place.
  ASSERT_EQ(store.Delete(names[0]), S_OK);
  EXPECT_EQ(Names().size(), 3u);
  // `names` is the list from before the deletion, so the entry at i must now hold i - 1. The
  // damaged and missing values are thereby replaced with 0, 1 and 2.
  for (size_t i = 1; i < names.size(); ++i) EXPECT_EQ(Order(WideToHexString(names[i])), LONG(i - 1));
}

TEST_F(WaterMarkUserDefTest, RemoveAllEmptiesTheStore) {
  // Removing from a store that has no key yet is a success, not an error.
  EXPECT_EQ(store.RemoveAll(), S_OK);
  for (auto n : {u"A", u"B"}) ASSERT_EQ(store.Store(&data, n), S_OK);
  EXPECT_EQ(store.RemoveAll(), S_OK);
  EXPECT_EQ(store.GetCount(), 0u);
  // The root key goes as well, and GetNames then still answers S_OK with an empty list.
  EXPECT_FALSE(CCurrentUserRegAccess(Root()).KeyExists());
  EXPECT_TRUE(Names().empty());
}

TEST_F(WaterMarkUserDefTest, EachPrinterHasItsOwnStore) {
  HANDLE printers[2] = {};
  const char16_t* names[2] = {u"First", u"Second"};
  for (int i = 0; i < 2; ++i) {
    Stand::PrinterInstall install;
    install.name = names[i];
    install.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(install), 0u);
    // OpenPrinterW takes a non-const string, hence the copy.
    std::u16string n = names[i];
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(reinterpret_cast<LPWSTR>(n.data()), &printers[i], &d));
  }
  CWaterMarkUserDef::ResetInstances();
  // GetInstance picks the store by the printer the data manager has at that moment, so the handle
  // is switched before each call.
  model.printer = printers[0];
  CWaterMarkUserDef& first = CWaterMarkUserDef::GetInstance(&data);
  ASSERT_EQ(first.Store(&data, u"Mine"), S_OK);
  model.printer = printers[1];
  CWaterMarkUserDef& second = CWaterMarkUserDef::GetInstance(&data);
  EXPECT_NE(first.GetKeyPath(), second.GetKeyPath());
  EXPECT_FALSE(second.Contains(u"Mine"));
  // The first store keeps its own key path although the model now points at the second printer.
  EXPECT_TRUE(first.Contains(u"Mine"));
  CWaterMarkUserDef::ResetInstances();
  for (HANDLE p : printers) ClosePrinter(p);
}

}  // namespace
