/*
 * Exercises per-user registry access on the machine that Stand::MachineTest provides. Values are
 * planted and inspected with direct registry calls, so a writer is not judged solely by its own
 * reader. The first tests work on plain key paths below Software\QvTest. The printer tests then
 * install drivers, give printers an identity and follow the keys named after it below kRoot. In
 * those tests order matters: identities and planted keys come first, then the one write that
 * creates a missing printer key and so starts the clean-up. The last tests cover favorites and a
 * root taken from a driver description.
 */
#include "storage/CurrentUserRegAccess.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "description/DxdLoader.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/FavoriteRegInfo.h"
#include "util/StringUtil.h"

namespace {

using namespace Qvpf;

// Planted keys and expected paths are both built from this text. It must equal the root the code
// works out for the fixture's printers, or the clean-up tests would plant keys where nobody looks.
const std::u16string kRoot = u"Software\\Undefined\\Print Driver Data";
// All printers share this one key. A printer's choices are values named by its identity, so
// removal has to pick values by name and leave the key itself.
const std::u16string kDontShow = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DontShowMeThisDialogAgain";

// Creates missing parent keys as well. The caller owns the handle and closes it; a failure marks
// the test but does not stop it.
HKEY CreateKey(const std::u16string& path) {
  HKEY h = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  return h;
}

// The size is in bytes and stored as given, whatever the type. That allows texts without a NUL,
// empty data and mismatched types: u"x" with size 4 is one character and its NUL.
void SetRaw(const std::u16string& path, const std::u16string& name, DWORD type, const void* data, DWORD size) {
  HKEY h = CreateKey(path);
  EXPECT_EQ(RegSetValueExW(h, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(h);
}

// A key as a printer's first write leaves it: the attribute marker.
void MakePrinterKey(const std::u16string& id, DWORD attributes) {
  // The empty name is the key's default value, where the clean-up looks for the marker.
  SetRaw(kRoot + u"\\" + id, u"", REG_BINARY, &attributes, 4);
  // The subkey means the printer key cannot go in a single leaf deletion; removing it has to take
  // its subkeys first.
  SetRaw(kRoot + u"\\" + id + u"\\UserInfo", u"v", REG_DWORD, &attributes, 4);
}

bool KeyExists(const std::u16string& path) { return CCurrentUserRegAccess(path).KeyExists(); }

// A missing key gives empty data and leaves the type as it was, so callers check the type along
// with the bytes.
std::vector<BYTE> RawValue(const std::u16string& path, const std::u16string& name, DWORD* type) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
  DWORD size = 0;
  // The first query has no buffer and asks only for the size; the second one fills a buffer of
  // just that size.
  RegQueryValueExW(h, name.c_str(), nullptr, type, nullptr, &size);
  std::vector<BYTE> data(size);
  RegQueryValueExW(h, name.c_str(), nullptr, type, data.data(), &size);
  RegCloseKey(h);
  return data;
}

class RegAccessTest : public Stand::MachineTest {};

TEST_F(RegAccessTest, TypedValuesKeepTheirTypeAndSize) {
  CCurrentUserRegAccess key(u"Software\\QvTest\\Typed");
  // Relies on a registry without this key; the first write below has to create it.
  EXPECT_FALSE(key.KeyExists());
  // A negative number shows that the sign survives the trip through an unsigned registry DWORD.
  ASSERT_TRUE(key.SetDword(u"d", -2));
  ASSERT_TRUE(key.SetString(u"s", u"ab"));
  const BYTE twenty[20] = {1, 2, 3};
  ASSERT_TRUE(key.SetBinary(u"b", twenty, sizeof(twenty)));
  // No data at all still makes a value. It reads back as a success of length 0, which is how it
  // differs from a missing one.
  ASSERT_TRUE(key.SetBinary(u"empty", nullptr, 0));
  EXPECT_TRUE(key.KeyExists());

  DWORD type = 0;
  std::vector<BYTE> s = RawValue(key.GetKeyPath(), u"s", &type);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(s, (std::vector<BYTE>{'a', 0, 'b', 0, 0, 0}));  // with its NUL

  LONG d = 0;
  EXPECT_TRUE(key.GetDword(u"d", d));
  EXPECT_EQ(d, -2);
  std::u16string text;
  EXPECT_FALSE(key.GetString(u"d", text));  // a DWORD is no string
  EXPECT_FALSE(key.GetDword(u"s", d));      // six bytes are no DWORD
  EXPECT_TRUE(key.GetString(u"s", text));
  EXPECT_EQ(text, u"ab");

  // With a null buffer the incoming length is not taken as a capacity, so 0 is no failure here.
  DWORD length = 0;
  EXPECT_TRUE(key.GetBinary(u"b", nullptr, length));
  EXPECT_EQ(length, 20u);
  BYTE buffer[20] = {};
  // 16 is less than the stored 20, and a value that does not fit is refused whole instead of being
  // cut.
  length = 16;
  EXPECT_FALSE(key.GetBinary(u"b", buffer, length));
  EXPECT_EQ(buffer[0], 0);  // nothing read
  length = sizeof(buffer);
  EXPECT_TRUE(key.GetBinary(u"b", buffer, length));
  EXPECT_EQ(0, std::memcmp(buffer, twenty, 20));
  length = 8;
  EXPECT_TRUE(key.GetBinary(u"empty", buffer, length));
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(key.GetBinary(u"s", buffer, length));  // REG_SZ is no binary

  EXPECT_FALSE(key.GetDword(u"missing", d));
  EXPECT_FALSE(CCurrentUserRegAccess(u"Software\\QvTest\\None").GetString(u"s", text));
}

TEST_F(RegAccessTest, StringsEndAtTheirFirstNulAndEmptyDataIsEmptyText) {
  const std::u16string path = u"Software\\QvTest\\Str";
  // The array takes 12 bytes: five characters, one of them the inner NUL, and the closing NUL.
  const char16_t inner[] = u"ab\0cd";
  SetRaw(path, u"inner", REG_SZ, inner, sizeof(inner));
  // Six bytes are x, y and z with no NUL behind them, so the reader has to stop at the stored
  // size.
  SetRaw(path, u"unterminated", REG_SZ, u"xyz", 6);
  // Not even a NUL is stored. The read must still succeed and replace the earlier text with an
  // empty one.
  SetRaw(path, u"empty", REG_SZ, nullptr, 0);
  CCurrentUserRegAccess key(path);
  std::u16string text = u"old";
  EXPECT_TRUE(key.GetString(u"inner", text));
  EXPECT_EQ(text, u"ab");
  EXPECT_TRUE(key.GetString(u"unterminated", text));
  EXPECT_EQ(text, u"xyz");
  EXPECT_TRUE(key.GetString(u"empty", text));
  EXPECT_EQ(text, u"");
}

// The reader that opens its key once answers each value as the key object
// does: the same result and the same bytes, for values of every type and
// size a record may hold, and nothing for a key that is not there.
TEST_F(RegAccessTest, AReaderOpenedOnceReadsAsTheKeyObject) {
  const std::u16string path = u"Software\\QvTest\\Reader";
  const char16_t inner[] = u"ab\0cd";
  const std::u16string longText(600, u'q');
  const DWORD four = 0x01020304;
  const BYTE three[3] = {7, 8, 9};
  const BYTE hundred[100] = {5};
  SetRaw(path, u"inner", REG_SZ, inner, sizeof(inner));
  SetRaw(path, u"long", REG_SZ, longText.c_str(), DWORD((longText.size() + 1) * 2));
  SetRaw(path, u"empty", REG_SZ, nullptr, 0);
  SetRaw(path, u"four", REG_DWORD, &four, 4);
  SetRaw(path, u"fourBinary", REG_BINARY, &four, 4);
  SetRaw(path, u"three", REG_BINARY, three, 3);
  SetRaw(path, u"hundred", REG_BINARY, hundred, 100);
  // Four bytes of REG_SZ without a NUL: GetDword accepts them because only the size counts,
  // GetString reads "ab", and GetBinary refuses the type.
  SetRaw(path, u"text4", REG_SZ, u"ab", 4);
  struct Case {
    const char16_t* name;
    DWORD capacity;  // of the binary read
  };
  // "three" is asked with one byte too few and with an exact fit, "hundred" with an exact fit;
  // "four" has room enough but the wrong type for a binary read.
  const Case cases[] = {{u"inner", 16},  {u"long", 16},   {u"empty", 16},    {u"four", 16},  {u"fourBinary", 4},
                        {u"three", 2},   {u"three", 3},   {u"hundred", 100}, {u"text4", 16}, {u"missing", 16}};
  // The second path is never created, so there the reader stays closed and each of its reads has
  // to fail just as the key object's does.
  for (const std::u16string& at : {path, path + u"\\None"}) {
    CCurrentUserRegAccess key(at);
    const CCurrentUserRegReader reader(at);
    EXPECT_EQ(reader.IsOpen(), at == path);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << WideToUtf8(at) << " " << WideToUtf8(c.name) << " " << c.capacity);
      // Both outputs start alike, so comparing them afterwards also shows that a failed read
      // treats its output the same way on both sides.
      std::u16string text = u"old", readerText = u"old";
      EXPECT_EQ(reader.GetString(c.name, readerText), key.GetString(c.name, text));
      EXPECT_EQ(readerText, text);
      LONG number = -1, readerNumber = -1;
      EXPECT_EQ(reader.GetDword(c.name, readerNumber), key.GetDword(c.name, number));
      EXPECT_EQ(readerNumber, number);
      // The 0xAA filling makes visible any byte that one side writes and the other does not,
      // beyond the stored data or on failure.
      std::vector<BYTE> bytes(c.capacity, 0xAA), readerBytes(c.capacity, 0xAA);
      DWORD length = c.capacity, readerLength = c.capacity;
      EXPECT_EQ(reader.GetBinary(c.name, readerBytes.data(), readerLength),
                key.GetBinary(c.name, bytes.data(), length));
      EXPECT_EQ(readerLength, length);
      EXPECT_EQ(readerBytes, bytes);
      DWORD size = 0, readerSize = 0;
      EXPECT_EQ(reader.GetBinary(c.name, nullptr, readerSize), key.GetBinary(c.name, nullptr, size));
      EXPECT_EQ(readerSize, size);
    }
  }
  // What the cases read, so that the comparison above compares answers.
  const CCurrentUserRegReader reader(path);
  std::u16string text;
  EXPECT_TRUE(reader.GetString(u"inner", text));
  EXPECT_EQ(text, u"ab");
  EXPECT_TRUE(reader.GetString(u"long", text));
  EXPECT_EQ(text, longText);
  LONG number = 0;
  // The value is REG_BINARY, yet it is a valid DWORD since it has four bytes; they lie in memory
  // as 04 03 02 01.
  EXPECT_TRUE(reader.GetDword(u"fourBinary", number));
  EXPECT_EQ(number, 0x01020304);
  BYTE two[2];
  DWORD length = 2;
  EXPECT_FALSE(reader.GetBinary(u"three", two, length));
  EXPECT_FALSE(reader.GetString(u"four", text));
}

// Texts and blobs of every length read back whole, the short ones in one
// query and the long ones after it, and a value of the other type is refused.
TEST_F(RegAccessTest, ValuesOfEveryLengthReadBackWhole) {
  const std::u16string printerKey = u"Software\\QvTest\\Len";
  // The middle lengths lie around 256 characters. With the NUL, 255 characters take 512 bytes and
  // 256 take 514, so a mistake of one character near such a buffer size would show. Each round
  // overwrites the same value with a longer one.
  for (size_t n : {0, 1, 254, 255, 256, 257, 1000, 20000}) {
    SCOPED_TRACE(n);
    std::u16string text(n, u'x');
    // A running alphabet instead of one repeated letter, so that a shifted or doubled piece is
    // noticed too.
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
    ASSERT_TRUE(SetUserKeyString(printerKey, u"S", u"t", text));
    // Odd lengths give odd byte counts, for example 255 gives 511, so a blob is not always a whole
    // number of UTF-16 units.
    std::vector<BYTE> blob(n * 2 + (n % 2));
    // The product is cut to a byte; as 7 is odd, the pattern repeats only after 256 bytes.
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<BYTE>(i * 7);
    SetRaw(printerKey + u"\\B", u"b", REG_BINARY, blob.data(), DWORD(blob.size()));

    std::u16string readText = u"old";
    EXPECT_TRUE(GetUserKeyString(printerKey, u"S", u"t", readText));
    EXPECT_EQ(readText, text);
    // The old byte must vanish even in the round with n = 0, where the stored blob is empty.
    std::vector<BYTE> readBlob = {9};
    EXPECT_TRUE(GetUserKeyBinary(printerKey, u"B", u"b", readBlob));
    EXPECT_EQ(readBlob, blob);
    // Each kind is no value of the other.
    EXPECT_FALSE(GetUserKeyBinary(printerKey, u"S", u"t", readBlob));
    EXPECT_FALSE(GetUserKeyString(printerKey, u"B", u"b", readText));
  }
}

TEST_F(RegAccessTest, EnumerationsAndDeletions) {
  const std::u16string path = u"Software\\QvTest\\Enum";
  CCurrentUserRegAccess key(path);
  ASSERT_TRUE(key.SetString(u"name", u"value"));
  // Stored as 41 00 42 00 with no NUL behind it, so the enumeration must end the text at the size
  // of the data.
  ASSERT_TRUE(key.SetDword(u"number", 0x00420041));  // read as the text "AB"
  // The default value has no name: EnumValueNames lists it as an empty string, EnumValues leaves
  // it out.
  ASSERT_TRUE(key.SetString(u"", u"default"));
  ASSERT_TRUE(CCurrentUserRegAccess(path + u"\\leaf").SetDword(u"x", 1));
  // "branch" comes into being only as the parent of its leaf, which gives it a subkey and no
  // values.
  ASSERT_TRUE(CCurrentUserRegAccess(path + u"\\branch\\leaf").SetDword(u"x", 1));

  // The old entry checks that the map is replaced and not added to.
  std::map<std::u16string, std::u16string> values{{u"stale", u"x"}};
  ASSERT_TRUE(key.EnumValues(values));
  EXPECT_EQ(values, (std::map<std::u16string, std::u16string>{{u"name", u"value"}, {u"number", u"AB"}}));
  std::vector<std::u16string> names;
  ASSERT_TRUE(key.EnumValueNames(names));
  // Compared as a set, because the registry promises no order of enumeration.
  EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()),
            (std::set<std::u16string>{u"", u"name", u"number"}));
  ASSERT_TRUE(key.EnumSubKeys(names));
  EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()), (std::set<std::u16string>{u"leaf", u"branch"}));

  EXPECT_FALSE(key.DeleteSubKey(u"branch"));  // has a subkey of its own
  EXPECT_TRUE(key.DeleteSubKey(u"leaf"));
  EXPECT_FALSE(key.DeleteSubKey(u""));  // never the key itself
  EXPECT_TRUE(key.KeyExists());
  EXPECT_TRUE(key.DeleteValue(u"name"));
  // Deleting a value that is already gone is a failure, not a silent success.
  EXPECT_FALSE(key.DeleteValue(u"name"));
  ASSERT_TRUE(key.EnumSubKeys(names));
  EXPECT_EQ(names, std::vector<std::u16string>{u"branch"});

  CCurrentUserRegAccess missing(u"Software\\QvTest\\Missing");
  // A failed enumeration has to empty the list too, or a caller could work on names of another
  // key.
  names = {u"stale"};
  EXPECT_FALSE(missing.EnumSubKeys(names));
  EXPECT_TRUE(names.empty());
  // An empty path never reaches HKEY_CURRENT_USER itself.
  CCurrentUserRegAccess none(u"");
  EXPECT_FALSE(none.KeyExists());
  // Windows takes an empty subkey name as the parent key itself. Without a check the value would
  // land directly in HKEY_CURRENT_USER.
  EXPECT_FALSE(none.SetDword(u"v", 1));
}

// A key read at once: each named value found by its name, in any case as
// the registry finds it, its text up to its first NUL, whatever order the
// values were written in and however long the names are.
TEST_F(RegAccessTest, AKeyReadAtOnceFindsEachValueByItsName) {
  const std::u16string path = u"Software\\QvTest\\AtOnce";
  CCurrentUserRegAccess key(path);
  // Value names may be longer than the 255 characters allowed for key names, so a name buffer
  // sized for keys would be too short.
  const std::u16string longName(300, u'n');
  // Written in no sorted order and with mixed case: by plain character codes "Zoom" comes before
  // "a", by upper-cased names after it. The 12 keeps the inner NUL of the last text: 6 characters,
  // the NUL and 5 more.
  const std::pair<std::u16string, std::u16string> written[] = {
      {u"wmText", u"Confidential \u00e9"}, {u"Zoom", u"100"},   {u"a", u""},  {longName, u"long"},
      {u"\u00e9tat", u"accent"},           {u"Copies", u"2"},    {u"cut", std::u16string(u"before\0after", 12)}};
  for (const auto& [name, text] : written) ASSERT_TRUE(key.SetString(name, text));
  // An eighth value, without a name; the count below has to stay at seven.
  ASSERT_TRUE(key.SetString(u"", u"no name"));

  CUserValues values;
  ASSERT_TRUE(key.ReadValues(values));
  EXPECT_EQ(values.size(), std::size(written));
  // As many different names as entries means that none is listed twice.
  std::set<std::u16string> listed;
  for (size_t i = 0; i < values.size(); ++i) listed.emplace(values.Name(i));
  EXPECT_EQ(listed.size(), std::size(written));
  for (const auto& [name, text] : written) {
    EXPECT_EQ(listed.count(name), 1u) << name.size();
    std::u16string read = u"stale";
    ASSERT_TRUE(values.Find(name, read)) << name.size();
    // Only "cut" holds an inner NUL, so it is the one text that comes back shorter than written.
    EXPECT_EQ(read, name == u"cut" ? u"before" : text);
  }
  // A name written by another driver in another case is the same value.
  std::u16string read;
  ASSERT_TRUE(values.Find(u"WMTEXT", read));
  EXPECT_EQ(read, u"Confidential \u00e9");
  ASSERT_TRUE(values.Find(u"\u00c9TAT", read));
  EXPECT_EQ(read, u"accent");
  read = u"kept";
  // Near misses for an ordered search: the nameless value that is not listed, two names cut short,
  // one too long, one that falls between "a" and "Copies", and one behind the last entry, where
  // the search must not read past the end.
  for (std::u16string_view absent : {u"", u"wmTex", u"Zoo", u"Zoom1", u"b", u"\uffff"})
    EXPECT_FALSE(values.Find(absent, read));
  // A lookup that finds nothing leaves the caller's text alone, so a default set beforehand
  // survives.
  EXPECT_EQ(read, u"kept");

  // A missing key reads as none, whatever was read before.
  EXPECT_FALSE(CCurrentUserRegAccess(u"Software\\QvTest\\Missing").ReadValues(values));
  EXPECT_EQ(values.size(), 0u);
  EXPECT_FALSE(values.Find(u"Zoom", read));
}

TEST_F(RegAccessTest, AnyKeyPathDword) {
  ASSERT_TRUE(SetCurrentUserDword(u"Software\\QvTest\\Forms", u"count", 7));
  LONG v = 0;
  EXPECT_TRUE(GetCurrentUserDword(u"Software\\QvTest\\Forms", u"count", v));
  EXPECT_EQ(v, 7);
}

TEST_F(RegAccessTest, FavoriteSubKeyNames) {
  std::u16string subkey;
  MakeFavoriteSubKeyName(subkey, u"A");
  EXPECT_EQ(subkey, u"Favorite\\0041");
  // Each UTF-16 unit becomes four lower-case digits. The backslash has to be encoded as 005c,
  // since as it stands it would split the name into two key levels.
  MakeFavoriteSubKeyName(subkey, u"\u00e9\\");
  EXPECT_EQ(subkey, u"Favorite\\00e9005c");
}

// Printers installed from a small driver folder without a description, so
// the per-user root is the default one.
class PrinterUserKeyTest : public Stand::MachineTest {
 protected:
  // The base class goes first because the driver folder is made inside the machine it sets up. A
  // printer that does not open stops the test before its body runs.
  void SetUp() override {
    MachineTest::SetUp();
    src_ = Machine() + "/driver-source";
    Stand::WriteFile(src_ + "/driver.ini", "[Driver]\nName=QV Reg Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n");
    for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src_ + "/" + f, f);
    // 0x40 marks a local printer; together with 0x8 the attributes are 0x48, the first byte
    // expected in the key's marker.
    printer_ = Install(u"QV Reg", 0x40 | 0x8);
    ASSERT_NE(printer_, nullptr);
  }
  // The handles are closed while the machine they belong to still stands.
  void TearDown() override {
    for (HANDLE h : open_) ClosePrinter(h);
    MachineTest::TearDown();
  }
  // The fixture keeps the handle and closes it in TearDown, so a test must not close it. Null
  // means the printer did not open.
  HANDLE Install(const std::u16string& name, DWORD attributes) {
    Stand::PrinterInstall p;
    p.name = name;
    p.driverFolder = src_;
    p.attributes = attributes;
    EXPECT_EQ(Stand::InstallPrinter(p), DWORD(ERROR_SUCCESS));
    HANDLE h = nullptr;
    // OpenPrinterW takes a pointer to writable text, hence the copy.
    std::u16string n = name;
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(n.data(), &h, &d)) return nullptr;
    open_.push_back(h);
    return h;
  }
  // Not a mere question: it gives a printer without an identity a new one. Tests about missing
  // identities must not call it.
  std::u16string PrinterKey(HANDLE printer) {
    std::u16string path;
    EXPECT_TRUE(GetPrinterUserKeyPath(printer, path));
    return path;
  }

  std::string src_;
  HANDLE printer_ = nullptr;
  std::vector<HANDLE> open_;
};

TEST_F(PrinterUserKeyTest, FirstWriteMarksTheKeyWithTheAttributes) {
  // Set before the path is asked for, as the path ends in this identity and a generated one could
  // not be predicted.
  ASSERT_TRUE(SetPrinterId(printer_, u"QV Reg Driver:one"));
  std::u16string path = PrinterKey(printer_);
  EXPECT_EQ(path, kRoot + u"\\QV Reg Driver:one");
  LONG v = 0;
  EXPECT_FALSE(GetPrinterUserDword(printer_, u"UserInfo", u"n", v));
  EXPECT_FALSE(KeyExists(path));  // reading creates nothing

  ASSERT_TRUE(SetPrinterUserDword(printer_, u"UserInfo", u"n", 5));
  DWORD type = 0;
  EXPECT_EQ(RawValue(path, u"", &type), (std::vector<BYTE>{0x48, 0, 0, 0}));
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_TRUE(GetPrinterUserDword(printer_, u"UserInfo", u"n", v));
  EXPECT_EQ(v, 5);

  // Later writes leave the marker as it was made.
  SetRaw(path, u"", REG_BINARY, "\x01\x00\x00\x00", 4);
  // The key exists by now, so this write must not make the marker again; the planted 1 would turn
  // back into 0x48.
  ASSERT_TRUE(SetPrinterUserString(printer_, u"NonDev", u"s", u"text"));
  // The empty subkey puts the value straight into the printer key, next to the marker.
  ASSERT_TRUE(SetPrinterUserBinary(printer_, u"", u"b", {1, 2, 3}));
  EXPECT_EQ(RawValue(path, u"", &type), (std::vector<BYTE>{1, 0, 0, 0}));
  std::u16string s;
  EXPECT_TRUE(GetPrinterUserString(printer_, u"NonDev", u"s", s));
  EXPECT_EQ(s, u"text");
  std::vector<BYTE> b;
  EXPECT_TRUE(GetPrinterUserBinary(printer_, u"", u"b", b));
  EXPECT_EQ(b, (std::vector<BYTE>{1, 2, 3}));
}

TEST_F(PrinterUserKeyTest, RefusedKeyFailsTheWrite) {
  ASSERT_TRUE(SetPrinterId(printer_, u"QV Reg Driver:denied"));
  // Planted before the root is denied, since planting needs to write there itself. With 0x40 and
  // no printer behind it, this key would otherwise qualify for the clean-up.
  MakePrinterKey(u"QV Reg Driver:gone", 0x40);
  Stand::DenyRegistryKey(HKEY_CURRENT_USER, kRoot, Stand::RegistryDeny::Write);
  EXPECT_FALSE(SetPrinterUserDword(printer_, u"UserInfo", u"n", 1));
  EXPECT_TRUE(KeyExists(kRoot + u"\\QV Reg Driver:gone"));
  EXPECT_FALSE(KeyExists(kRoot + u"\\QV Reg Driver:denied"));
}

TEST_F(PrinterUserKeyTest, PathMakesAnIdentityWhenThePrinterHasNone) {
  // The first call makes the identity and stores it with the printer; the second has to find that
  // one instead of making another.
  std::u16string first = PrinterKey(printer_), again = PrinterKey(printer_);
  EXPECT_EQ(first, again);
  // rfind at position 0 tests only the beginning. The generated part after the driver's name and
  // colon is left open.
  EXPECT_EQ(first.rfind(kRoot + u"\\QV Reg Driver:", 0), 0u);
}

// One call into the driver finds each printer's key once; the next call
// sees an identity changed in between, and each printer keeps its own.
TEST_F(PrinterUserKeyTest, PathIsFoundOnceACallAndFollowsTheIdentityAfterIt) {
  HANDLE other = Install(u"QV Other", 0x40);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(SetPrinterId(printer_, u"QV Reg Driver:first"));
  ASSERT_TRUE(SetPrinterId(other, u"QV Reg Driver:other"));
  {
    // While this scope lives, a path once found for a printer is kept, so one call works on one
    // key from start to end.
    CDescriptionCheckScope call;
    EXPECT_EQ(PrinterKey(printer_), kRoot + u"\\QV Reg Driver:first");
    EXPECT_EQ(PrinterKey(other), kRoot + u"\\QV Reg Driver:other");
    // Changed after the path was found. Until the scope ends, lookups and writes still go to
    // "first".
    ASSERT_TRUE(SetPrinterId(printer_, u"QV Reg Driver:second"));
    EXPECT_EQ(PrinterKey(printer_), kRoot + u"\\QV Reg Driver:first");
    ASSERT_TRUE(SetPrinterUserDword(printer_, u"UserInfo", u"n", 7));
    EXPECT_TRUE(KeyExists(kRoot + u"\\QV Reg Driver:first"));
  }
  EXPECT_EQ(PrinterKey(printer_), kRoot + u"\\QV Reg Driver:second");
  EXPECT_EQ(PrinterKey(other), kRoot + u"\\QV Reg Driver:other");
  LONG v = 0;
  // The 7 was written below "first"; the printer now points to "second", which has no such value.
  EXPECT_FALSE(GetPrinterUserDword(printer_, u"UserInfo", u"n", v));
}

TEST_F(PrinterUserKeyTest, CleanUpDeletesOnlyKeysOfVanishedLocalPrinters) {
  HANDLE other = Install(u"QV Other", 0x40);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(SetPrinterId(other, u"QV Reg Driver:other"));
  ASSERT_TRUE(SetPrinterId(printer_, u"QV Reg Driver:mine"));
  MakePrinterKey(u"QV Reg Driver:other", 0x40);  // exists: kept
  MakePrinterKey(u"QV Reg Driver:gone", 0x40);   // vanished local: deleted
  // 0x44 is 0x40 with another flag: the local bit alone decides, not the whole number. 0x10 below
  // lacks that bit.
  MakePrinterKey(u"QV Reg Driver:GONE2", 0x44);  // vanished local: deleted
  MakePrinterKey(u"QV Reg Driver:net", 0x10);    // network connection: kept
  SetRaw(kRoot + u"\\TempFile", u"f", REG_SZ, u"x", 4);  // no marker: kept
  SetRaw(kRoot + u"\\odd", u"", REG_SZ, u"text", 10);    // unreadable marker: kept

  // The printer's own key does not exist yet, so this write makes it and cleans up first. A write
  // to an existing key would remove nothing.
  ASSERT_TRUE(SetPrinterUserDword(printer_, u"UserInfo", u"n", 1));

  std::vector<std::u16string> names;
  ASSERT_TRUE(CCurrentUserRegAccess(kRoot).EnumSubKeys(names));
  EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()),
            (std::set<std::u16string>{u"QV Reg Driver:mine", u"QV Reg Driver:other", u"QV Reg Driver:net",
                                      u"TempFile", u"odd"}));
}

TEST_F(PrinterUserKeyTest, CleanUpKeepsEverythingWhenAPrinterCannotBeOpened) {
  HANDLE other = Install(u"QV Other", 0x40);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(SetPrinterId(other, u"QV Reg Driver:other"));
  ASSERT_TRUE(SetPrinterId(printer_, u"QV Reg Driver:mine"));
  MakePrinterKey(u"QV Reg Driver:other", 0x40);
  MakePrinterKey(u"QV Reg Driver:gone", 0x40);
  // The printer is still installed but its identity can no longer be read, so the set of living
  // identities is incomplete.
  Stand::FailPrinterOpen(u"QV Other", ERROR_ACCESS_DENIED);

  // Skipping the clean-up is no failure of the write: the key is made all the same.
  ASSERT_TRUE(SetPrinterUserDword(printer_, u"UserInfo", u"n", 1));

  // Nobody can tell whether "gone" belongs to the printer that did not open.
  EXPECT_TRUE(KeyExists(kRoot + u"\\QV Reg Driver:other\\UserInfo"));
  EXPECT_TRUE(KeyExists(kRoot + u"\\QV Reg Driver:gone"));

  // Once it opens again, the next new key cleans up.
  Stand::FailPrinterOpen(u"QV Other", 0);
  // "mine" already has its key and would start no clean-up. A new identity makes the next write
  // create a key again.
  ASSERT_TRUE(SetPrinterId(printer_, u"QV Reg Driver:renamed"));
  ASSERT_TRUE(SetPrinterUserDword(printer_, u"UserInfo", u"n", 1));
  EXPECT_TRUE(KeyExists(kRoot + u"\\QV Reg Driver:other"));
  EXPECT_FALSE(KeyExists(kRoot + u"\\QV Reg Driver:gone"));
  EXPECT_FALSE(KeyExists(kRoot + u"\\QV Reg Driver:mine"));  // no printer names it any more
}

TEST_F(PrinterUserKeyTest, DeletionOfKeysReportsKeptForeignKeys) {
  MakePrinterKey(u"local", 0x40);
  MakePrinterKey(u"net", 0x10);
  // The value has a name, so the key has no default value and therefore no marker.
  SetRaw(kRoot + u"\\plain", u"v", REG_SZ, u"x", 4);
  // Only a key known to belong to another kind of printer spoils the answer; one without a marker
  // and one that is missing do not.
  EXPECT_TRUE(DeletePrinterUserKeys(kRoot, {u"local", u"plain", u"missing"}));
  EXPECT_FALSE(KeyExists(kRoot + u"\\local"));
  EXPECT_TRUE(KeyExists(kRoot + u"\\plain"));
  EXPECT_FALSE(DeletePrinterUserKeys(kRoot, {u"net"}));
  // The subkey is checked, not just the key, because a refusal must come before any part of the
  // tree is deleted.
  EXPECT_TRUE(KeyExists(kRoot + u"\\net\\UserInfo"));
  // Below a missing root nothing is kept back, so the answer is true.
  EXPECT_TRUE(DeletePrinterUserKeys(u"Software\\QvTest\\NoRoot", {u"net"}));
}

TEST_F(PrinterUserKeyTest, RemovePrinterUserDataDeletesKeyAndDialogChoices) {
  ASSERT_TRUE(SetPrinterId(printer_, u"QV Reg Driver:bye"));
  ASSERT_TRUE(SetPrinterUserDword(printer_, u"UserInfo", u"n", 1));
  const std::u16string id = u"QV Reg Driver:bye";
  SetRaw(kDontShow, id, REG_SZ, u"1", 4);
  // The identity with this ending is a second value of the same printer and has to go as well.
  SetRaw(kDontShow, id + u"IsInitialized", REG_SZ, u"1", 4);
  // It shares the driver's name but not the whole identity, so it must stay.
  SetRaw(kDontShow, u"QV Reg Driver:else", REG_SZ, u"1", 4);

  EXPECT_TRUE(RemovePrinterUserData(printer_));
  EXPECT_FALSE(KeyExists(kRoot + u"\\" + id));
  std::vector<std::u16string> names;
  ASSERT_TRUE(CCurrentUserRegAccess(kDontShow).EnumValueNames(names));
  EXPECT_EQ(names, std::vector<std::u16string>{u"QV Reg Driver:else"});
}

TEST_F(PrinterUserKeyTest, RemovePrinterUserDataKeepsChoicesThatAreNoStrings) {
  ASSERT_TRUE(SetPrinterId(printer_, u"QV Reg Driver:bye"));
  const DWORD one = 1;
  SetRaw(kDontShow, u"QV Reg Driver:bye", REG_DWORD, &one, 4);
  // True although no printer key was ever made and the choice stays: the answer only tells that
  // the printer had an identity.
  EXPECT_TRUE(RemovePrinterUserData(printer_));
  std::vector<std::u16string> names;
  ASSERT_TRUE(CCurrentUserRegAccess(kDontShow).EnumValueNames(names));
  EXPECT_EQ(names, std::vector<std::u16string>{u"QV Reg Driver:bye"});
}

TEST_F(PrinterUserKeyTest, RemovePrinterUserDataWithoutIdentityChangesNothing) {
  MakePrinterKey(u"QV Reg Driver:x", 0x40);
  SetRaw(kDontShow, u"QV Reg Driver:x", REG_SZ, u"1", 4);
  // This printer never got an identity, so neither the planted key nor the planted choice can be
  // called its own.
  EXPECT_FALSE(RemovePrinterUserData(printer_));
  EXPECT_TRUE(KeyExists(kRoot + u"\\QV Reg Driver:x"));
  std::u16string id;
  // Removal has to look the identity up without making one, unlike GetPrinterUserKeyPath.
  EXPECT_FALSE(GetPrinterDataString(printer_, u"", u"PRNID", id));  // none made either
}

TEST_F(PrinterUserKeyTest, FavoritesListFindAndDelete) {
  ASSERT_TRUE(SetPrinterId(printer_, u"QV Reg Driver:fav"));
  const std::u16string favorites = kRoot + u"\\QV Reg Driver:fav\\Favorite";
  for (const std::u16string& name : {std::u16string(u"A"), std::u16string(u"Office \u00e9")}) {
    std::u16string subkey;
    MakeFavoriteSubKeyName(subkey, name);
    // Writing one value is enough to create the favorite's subkey, and the name is listed from
    // that subkey alone.
    ASSERT_TRUE(SetPrinterUserDword(printer_, subkey, u"PaperSize", 1));
  }
  SetRaw(favorites + u"\\00410", u"v", REG_SZ, u"x", 4);  // five digits: no name
  SetRaw(favorites + u"\\004a", u"v", REG_SZ, u"x", 4);   // "J", written upper or lower

  CFavoriteRegInfo info(printer_);
  EXPECT_EQ(info.GetCount(), 3u);
  std::set<std::u16string> names;
  // Gathered in a set, so the test does not depend on the order of the favorites.
  for (DWORD i = 0; i < info.GetCount(); ++i) names.insert(info.GetName(i));
  EXPECT_EQ(names, (std::set<std::u16string>{u"A", u"Office \u00e9", u"J"}));
  // Three favorites have the indexes 0 to 2; one past the end gives an empty name instead of an
  // error.
  EXPECT_EQ(info.GetName(3), u"");
  DWORD index = 99;
  EXPECT_TRUE(info.FindFavorite(u"Office \u00e9", index));
  EXPECT_EQ(info.GetName(index), u"Office \u00e9");
  EXPECT_FALSE(info.FindFavorite(u"a", index));  // exact comparison

  EXPECT_TRUE(info.DeleteFavorite(u"A"));
  // The object's own list has to shrink together with the registry, or later indexes would point
  // to a deleted favorite.
  EXPECT_EQ(info.GetCount(), 2u);
  EXPECT_FALSE(info.FindFavorite(u"A", index));
  EXPECT_FALSE(KeyExists(favorites + u"\\0041"));
  EXPECT_FALSE(info.DeleteFavorite(u"A"));
  // An empty name encodes to nothing and leaves "Favorite\", the parent of all favorites, so it
  // has to be refused.
  EXPECT_FALSE(info.DeleteFavorite(u""));
  EXPECT_TRUE(KeyExists(favorites));
}

TEST_F(PrinterUserKeyTest, FavoritesOfAPrinterWithoutKeyAreNone) {
  // The printer has neither an identity nor a key here; the list must come up empty and still
  // answer every call.
  CFavoriteRegInfo info(printer_);
  EXPECT_EQ(info.GetCount(), 0u);
  EXPECT_EQ(info.GetName(0), u"");
  EXPECT_FALSE(info.DeleteFavorite(u"A"));
}

#ifdef QV_SAMPLE_PRINTER_DIR
// Built only when a sample driver folder is configured. That driver's description supplies the
// root in place of kRoot, and the identity is appended to it as usual.
TEST_F(RegAccessTest, RootComesFromTheDescription) {
  Stand::PrinterInstall install;
  install.name = u"QV Sample";
  install.driverFolder = QV_SAMPLE_PRINTER_DIR;
  ASSERT_EQ(Stand::InstallPrinter(install), 0u);
  HANDLE h = nullptr;
  std::u16string name = install.name;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &d));
  ASSERT_TRUE(SetPrinterId(h, u"QV Sample Driver:s"));
  std::u16string path;
  EXPECT_TRUE(GetPrinterUserKeyPath(h, path));
  EXPECT_EQ(path, u"Software\\QVPF\\QV Sample\\QV Sample Driver:s");
  // This fixture keeps no list of handles, so the test closes its own.
  ClosePrinter(h);
}
#endif

}  // namespace
