/*
 * Tests a registry reached through the Windows registry calls, whose keys and values are kept in a
 * database file that several processes can share. The fixture wraps the common calls and remembers
 * the handles it opens, while the free helpers further down leave closing to their callers. The
 * early tests fix the rules of single calls: names, types, buffer sizes, order, deletion, views
 * and rights. The later ones read something so that it is kept in memory, change it through this
 * process, a RegistryTransaction scope or a child process, and check that the next read follows.
 * RegistryFileReadCount shows which reads went to the file, and ResetAll closes the database so
 * that the next read must come from it; handles are closed and open_ is cleared before that call.
 */
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/testing.h"
#include "win/registry.h"

namespace {

using Stand::MachineTest;
using Bytes = std::vector<BYTE>;

// True in a build with 4-byte pointers. It selects the expected result where HKLM\SOFTWARE is
// opened without a view flag, since such a process then gets the 32-bit view.
constexpr bool kIsWow64 = sizeof(void*) == 4;

// Handles got through Create and Open are collected in open_ and closed at the end of the test, so
// a test can reuse one HKEY variable for several opens without losing the earlier handles.
class RegistryTest : public MachineTest {
 protected:
  // Close results are ignored on purpose of no check: a test may end with handles whose keys were
  // deleted long before. The handles are closed before the base fixture's own teardown runs.
  void TearDown() override {
    for (HKEY h : open_) RegCloseKey(h);
    MachineTest::TearDown();
  }
  // Opens the key if it exists, else makes it with any missing parents. A failure is recorded with
  // EXPECT, so the test goes on with a null handle; disp, when given, receives REG_CREATED_NEW_KEY
  // or REG_OPENED_EXISTING_KEY.
  HKEY Create(HKEY root, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS, DWORD* disp = nullptr) {
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, &h, disp), ERROR_SUCCESS);
    // A null handle is not recorded, so TearDown closes only what was really opened.
    if (h) open_.push_back(h);
    return h;
  }
  // Returns the error instead of checking it, because many tests expect the open to be refused.
  // The output is cleared first, and only a successful open is recorded for TearDown.
  LONG Open(HKEY root, const char16_t* path, REGSAM sam, HKEY* out) {
    *out = nullptr;
    LONG e = RegOpenKeyExW(root, path, 0, sam, out);
    if (e == ERROR_SUCCESS) open_.push_back(*out);
    return e;
  }
  // Writes the four bytes of v as they lie in memory and hands back the result, so callers can
  // expect a refusal such as ERROR_ACCESS_DENIED or ERROR_KEY_DELETED.
  static LONG SetDword(HKEY h, const char16_t* name, DWORD v) {
    return RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  // The type is not asked for, so this checks the data alone. If the query fails, the expectation
  // is recorded and the caller gets 0 unless the call wrote something, so avoid 0 as the value a
  // test looks for.
  static DWORD GetDword(HKEY h, const char16_t* name) {
    DWORD v = 0, size = sizeof v;
    EXPECT_EQ(RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    return v;
  }
  // Asks for index 0, 1, 2 and so on until ERROR_NO_MORE_ITEMS, and returns the names in the order
  // the registry lists them, which several tests compare exactly.
  static std::vector<std::u16string> SubKeys(HKEY h) {
    std::vector<std::u16string> out;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      // On input this is the room in characters including the NUL, on output the length without
      // it. It is set again for each index, since the call before left the length of its own name
      // there; 256 holds the longest key name of 255 characters.
      DWORD cch = 256;
      LONG e = RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
      if (e == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(e, ERROR_SUCCESS);
      // Without this stop an error that repeats at each index, such as ERROR_KEY_DELETED, would
      // keep the loop running for ever.
      if (e) break;
      out.emplace_back(name, cch);
    }
    return out;
  }
  // The same walk for value names, which come in creation order rather than sorted. The default
  // value appears as an empty name. A name longer than 255 characters would not fit the buffer and
  // would end the list with a failed expectation.
  static std::vector<std::u16string> ValueNames(HKEY h) {
    std::vector<std::u16string> out;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      DWORD cch = 256;
      LONG e = RegEnumValueW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
      if (e == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(e, ERROR_SUCCESS);
      if (e) break;
      out.emplace_back(name, cch);
    }
    return out;
  }
  // Handles TearDown still has to close. A test that closes them itself, as before ResetAll, must
  // also clear this list, or they would be closed a second time.
  std::vector<HKEY> open_;
};

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
  DWORD disp = 0;
  HKEY a = Create(HKEY_CURRENT_USER, u"Software\\QvTest\\MixedCase", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(SetDword(a, u"TheValue", 7), ERROR_SUCCESS);
  // The same path in other letter case must lead to the key made above, which the disposition
  // proves: a second key would report REG_CREATED_NEW_KEY.
  HKEY b = Create(HKEY_CURRENT_USER, u"SOFTWARE\\qvtest\\MIXEDCASE", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(GetDword(b, u"THEVALUE"), 7u);
  // Overwriting through another spelling renames the value to "thevalue", but must not add a
  // second one beside "TheValue".
  ASSERT_EQ(SetDword(b, u"thevalue", 8), ERROR_SUCCESS);
  // One value, its name as last written.
  EXPECT_EQ(ValueNames(a), std::vector<std::u16string>{u"thevalue"});
  HKEY parent;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"software\\QVTEST", KEY_READ, &parent), ERROR_SUCCESS);
  // Unlike a value, a key keeps the case it was made with: opening it as MIXEDCASE has not changed
  // the listed name.
  EXPECT_EQ(SubKeys(parent), std::vector<std::u16string>{u"MixedCase"});
  HKEY missing;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvTest\\Nope", KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  // Open never creates.
  EXPECT_EQ(SubKeys(parent).size(), 1u);
}

TEST_F(RegistryTest, EveryTypeKeepsItsBytesAndSize) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvTypes");
  // A value to write and the exact bytes expected back; the size is the length of the byte list.
  struct Case {
    const char16_t* name;
    DWORD type;
    Bytes bytes;
  };
  // Nothing is corrected to suit the type: a REG_SZ may lack its NUL or be empty, a REG_DWORD may
  // have two bytes, and a type number without a REG_ name is kept as it is.
  const Case cases[] = {
      {u"none", REG_NONE, {}},
      {u"sz", REG_SZ, {'a', 0, 'b', 0, 0, 0}},
      {u"sz-no-nul", REG_SZ, {'a', 0, 'b', 0}},
      {u"sz-empty", REG_SZ, {}},
      {u"expand", REG_EXPAND_SZ, {'%', 0, 'X', 0, '%', 0, 0, 0}},
      {u"binary", REG_BINARY, {0, 1, 2, 0xFF, 0}},
      {u"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {u"short-dword", REG_DWORD, {1, 2}},
      {u"multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {u"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"odd-type", 0x1234, {9}},
  };
  // All values are written before any is read, so a write that disturbed one of its neighbours
  // would show up in the second loop.
  for (auto& c : cases)
    ASSERT_EQ(RegSetValueExW(h, c.name, 0, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS)
        << Stand::ToUtf8(c.name);
  for (auto& c : cases) {
    SCOPED_TRACE(Stand::ToUtf8(c.name));
    // The type starts at a number none of the cases uses, so a call that leaves it untouched fails
    // the comparison. This first query passes no buffer and asks for type and size alone.
    DWORD type = 99, size = 0;
    ASSERT_EQ(RegQueryValueExW(h, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.bytes.size());
    // The buffer has four spare bytes filled with 0xCC, to show anything written past the data.
    // For "sz-no-nul" the size is 4 and the buffer 8 bytes; after the query cap must be 4 and
    // got[4] still 0xCC, so no terminator was added.
    Bytes got(size + 4, 0xCC);
    DWORD cap = static_cast<DWORD>(got.size());
    ASSERT_EQ(RegQueryValueExW(h, c.name, nullptr, &type, got.data(), &cap), ERROR_SUCCESS);
    EXPECT_EQ(cap, c.bytes.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + cap), c.bytes);
    EXPECT_EQ(got[cap], 0xCC);  // nothing added after the stored bytes
  }
  // Data pointer without a size pointer, and a size without data.
  BYTE b[4];
  EXPECT_EQ(RegQueryValueExW(h, u"dword", nullptr, nullptr, b, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(h, u"x", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  // With every output pointer null the query is a plain test of existence, and still tells a
  // missing value apart.
  EXPECT_EQ(RegQueryValueExW(h, u"missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ShortBufferGivesMoreDataThenSucceeds) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvMore");
  // Fifteen characters and the NUL make 16 units, so the stored value is 32 bytes long.
  const char16_t text[] = u"Hello, registry";
  ASSERT_EQ(RegSetValueExW(h, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  char16_t buf[64];
  // The fill keeps stray zeros out of the buffer, so that the string compared below can end only
  // at a NUL the query really copied.
  memset(buf, 0x55, sizeof buf);
  // Ten bytes are too few for 32. The call must fail with ERROR_MORE_DATA, yet still report the
  // type and put the needed size into the variable.
  DWORD type = 0, size = 10;
  EXPECT_EQ(RegQueryValueExW(h, u"Text", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The size variable now holds the 32 reported by the failed call, which is the usual way to ask
  // again: the second query succeeds with exactly that room.
  ASSERT_EQ(RegQueryValueExW(h, u"Text", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), text);

  // The same rules in the enumeration, for the name and for the data.
  char16_t name[3];
  // "Text" needs five units with its NUL, so room for three is too small and the name alone makes
  // the call fail.
  DWORD cch = 3;
  EXPECT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  char16_t name2[5];
  // Five units are just enough for "Text" and its NUL, so this time it is the data, 32 bytes
  // against 4, that does not fit. The needed data size is reported as in a query.
  cch = 5;
  size = 4;
  EXPECT_EQ(RegEnumValueW(h, 0, name2, &cch, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  HKEY sub = Create(h, u"LongerName");
  ASSERT_NE(sub, nullptr);
  cch = 10;  // room for the name, not for its NUL
  EXPECT_EQ(RegEnumKeyExW(h, 0, name2, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  char16_t name11[11];
  // Eleven units are the least that holds the ten letters of "LongerName" and the NUL; the length
  // handed back is 10, without the NUL.
  cch = 11;
  EXPECT_EQ(RegEnumKeyExW(h, 0, name11, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(cch, 10u);
  EXPECT_EQ(std::u16string(name11), u"LongerName");
}

TEST_F(RegistryTest, NullAndEmptyNameAreTheDefaultValue) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvDefault");
  // A new key has no default value until one is set, so asking for it fails like any missing
  // value.
  EXPECT_EQ(RegQueryValueExW(h, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  const BYTE marker[4] = {1, 0, 0, 0};
  ASSERT_EQ(RegSetValueExW(h, nullptr, 0, REG_BINARY, marker, 4), ERROR_SUCCESS);
  DWORD size = 0;
  // Written with a null name and read back with an empty one: both must reach the same value, here
  // four bytes long.
  ASSERT_EQ(RegQueryValueExW(h, u"", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(ValueNames(h), std::vector<std::u16string>{u""});
  // Deleting by the empty name removes what the null name set, so the next query and a second
  // delete find nothing.
  ASSERT_EQ(RegDeleteValueW(h, u""), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(h, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(h, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, SubkeysSortByUpperCaseValuesKeepCreationOrder) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvOrder");
  // The keys are made in mixed order and mixed case, so neither creation order nor a plain
  // comparison of the characters would give the list expected below.
  for (const char16_t* n : {u"beta", u"Alpha", u"_under", u"Zeta", u"gamma", u"ALPHA2", u"alpha1"}) Create(h, n);
  // Names compare as if upper-cased: ALPHA, ALPHA1, ALPHA2, BETA, GAMMA, ZETA, _UNDER. The
  // underscore (0x5F) comes after Z (0x5A) and so goes last; compared in lower case it would come
  // before a (0x61) and lead the list.
  EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"Alpha", u"alpha1", u"ALPHA2", u"beta", u"gamma", u"Zeta",
                                                       u"_under"}));
  char16_t name[16];
  DWORD cch = 16;
  // Seven subkeys have the indexes 0 to 6, so 7 is the first one past the end.
  EXPECT_EQ(RegEnumKeyExW(h, 7, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  for (const char16_t* n : {u"zz", u"Bb", u"aa", u"CC"}) ASSERT_EQ(SetDword(h, n, 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(h, u"BB", 2), ERROR_SUCCESS);  // overwrite keeps the place
  ASSERT_EQ(RegDeleteValueW(h, u"zz"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(h, u"zz", 3), ERROR_SUCCESS);  // re-added goes last
  // The values were made as zz, Bb, aa, CC. Writing BB renames Bb in its place, deleting zz leaves
  // BB, aa, CC, and setting zz again puts it at the end.
  EXPECT_EQ(ValueNames(h), (std::vector<std::u16string>{u"BB", u"aa", u"CC", u"zz"}));
  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  // The lengths are the longest ones present: 6 characters for subkeys such as "alpha1" or
  // "_under", 2 for the value names, both without a NUL, and 4 bytes of data because each value is
  // a DWORD.
  ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 7u);
  EXPECT_EQ(maxSub, 6u);
  EXPECT_EQ(values, 4u);
  EXPECT_EQ(maxName, 2u);
  EXPECT_EQ(maxData, 4u);
}

TEST_F(RegistryTest, DeleteRefusesKeysWithSubkeysTreeDeleteRemovesAll) {
  HKEY top = Create(HKEY_CURRENT_USER, u"Software\\QvTree");
  // One call makes A, B and C, since missing parents are made along the way; the handle returned
  // is that of the last part, C.
  HKEY leaf = Create(top, u"A\\B\\C");
  ASSERT_EQ(SetDword(leaf, u"v", 1), ERROR_SUCCESS);
  // A still has B below it, so the plain delete refuses it. Only RegDeleteTreeW and SHDeleteKeyW,
  // used further down, remove a key together with its subkeys.
  EXPECT_EQ(RegDeleteKeyW(top, u"A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(top, u"missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);  // a root stays
  // Only the last part of the path, C, is deleted, and in another spelling than it was made with.
  // A and A\B stay and are used again below.
  ASSERT_EQ(RegDeleteKeyW(top, u"a\\b\\c"), ERROR_SUCCESS);
  // The handle outlives its key.
  DWORD v, size = 4;
  EXPECT_EQ(RegQueryValueExW(leaf, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(leaf, u"v", 2), ERROR_KEY_DELETED);
  HKEY child;
  // A deleted key cannot get subkeys through an old handle either; otherwise a key would hang
  // below a parent that no longer exists.
  EXPECT_EQ(RegCreateKeyExW(leaf, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), ERROR_KEY_DELETED);

  HKEY deep = Create(top, u"A\\B\\C2\\D");
  ASSERT_EQ(SetDword(deep, u"v", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(top, u"kept", 1), ERROR_SUCCESS);
  // Given a subkey, the tree delete removes A itself with all below it. Handles deep in the tree
  // then report ERROR_KEY_DELETED, while the values of top, such as "kept", are not touched.
  ASSERT_EQ(RegDeleteTreeW(top, u"A"), ERROR_SUCCESS);
  EXPECT_TRUE(SubKeys(top).empty());
  EXPECT_EQ(SetDword(deep, u"v", 2), ERROR_KEY_DELETED);
  EXPECT_EQ(GetDword(top, u"kept"), 1u);

  // Without a subkey the tree delete empties the key and keeps it.
  Create(top, u"X\\Y");
  // Both the subkeys X and X\Y and the value "kept" set earlier must go, while the handle top
  // stays usable, which the write below proves.
  ASSERT_EQ(RegDeleteTreeW(top, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(SubKeys(top).empty());
  EXPECT_TRUE(ValueNames(top).empty());
  EXPECT_EQ(SetDword(top, u"again", 1), ERROR_SUCCESS);

  Create(top, u"S\\T");
  // SHDeleteKeyW removes the named key too, not just its contents, so the handle top is left
  // without a key.
  ASSERT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, u"Software\\QvTree"), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(top, u"again", 1), ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, HklmSoftwareHasTwoViewsOtherKeysOne) {
  // The order matters to the loop: index 0 is the 64-bit view and index 1 the 32-bit one.
  const REGSAM views[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};
  // Each pass writes the same three paths through one view. Under HKLM\SOFTWARE that makes two
  // separate keys, with 64 and 32. The other two paths are shared by both views, so the second
  // pass overwrites n = 0 with 1, the value expected further down.
  for (int i = 0; i < 2; ++i) {
    HKEY h = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvView", KEY_ALL_ACCESS | views[i]);
    ASSERT_EQ(SetDword(h, u"bits", i == 0 ? 64 : 32), ERROR_SUCCESS);
    // Shared keys: HKCU\Software and HKLM outside SOFTWARE.
    HKEY u = Create(HKEY_CURRENT_USER, u"Software\\QvView", KEY_ALL_ACCESS | views[i]);
    ASSERT_EQ(SetDword(u, u"n", i), ERROR_SUCCESS);
    HKEY s = Create(HKEY_LOCAL_MACHINE, u"SYSTEM\\QvView", KEY_ALL_ACCESS | views[i]);
    ASSERT_EQ(SetDword(s, u"n", i), ERROR_SUCCESS);
  }
  HKEY h;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvView", KEY_READ | KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(h, u"bits"), 64u);
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvView", KEY_READ | KEY_WOW64_32KEY, &h), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(h, u"bits"), 32u);
  // Without a flag the process's own view: 32-bit in the x86 build.
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvView", KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(h, u"bits"), kIsWow64 ? 32u : 64u);
  // A handle to SOFTWARE opened in one view enumerates that view.
  HKEY only64 = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvOnly64", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  ASSERT_NE(only64, nullptr);
  HKEY sw32, sw64;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_READ | KEY_WOW64_32KEY, &sw32), ERROR_SUCCESS);
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_READ | KEY_WOW64_64KEY, &sw64), ERROR_SUCCESS);
  // The lists are compared whole, so nothing but this test's keys may be under HKLM\SOFTWARE here.
  // QvOnly64 was made with the 64-bit flag and must be absent from the 32-bit list.
  EXPECT_EQ(SubKeys(sw32), std::vector<std::u16string>{u"QvView"});
  EXPECT_EQ(SubKeys(sw64), (std::vector<std::u16string>{u"QvOnly64", u"QvView"}));
  // No view flag is given, yet the lookup stays in the 32-bit view, because the handle it starts
  // from was opened there. This holds in a 64-bit process as well.
  EXPECT_EQ(Open(sw32, u"QvOnly64", KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  // From the root and without a flag the process's own view decides, so the 64-bit key is found
  // only by a 64-bit build.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvOnly64", KEY_READ, &h),
            kIsWow64 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);

  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvView", KEY_READ, &h), ERROR_SUCCESS);
  // Opened without a flag, the shared keys show the write of the second pass, whichever view this
  // process uses.
  EXPECT_EQ(GetDword(h, u"n"), 1u);
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"SYSTEM\\QvView", KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(h, u"n"), 1u);
  // Deleting in one view leaves the other.
  ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvView", KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvView", KEY_READ | KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvView", KEY_READ | KEY_WOW64_32KEY, &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ReadHandleRefusesWrites) {
  // Made with full access first, since the opens below do not create anything.
  Create(HKEY_CURRENT_USER, u"Software\\QvRead");
  HKEY h;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvRead", KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(h, u"v", 1), ERROR_ACCESS_DENIED);
  // The value does not exist, as the write above was refused. The answer is still
  // ERROR_ACCESS_DENIED, so the rights of the handle are checked before the value is looked up.
  EXPECT_EQ(RegDeleteValueW(h, u"v"), ERROR_ACCESS_DENIED);
  HKEY sub;
  EXPECT_EQ(RegCreateKeyExW(h, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  // Rights are separate in the other direction too: a handle with KEY_SET_VALUE alone may write
  // the value but not query it, not even for its size.
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvRead", KEY_SET_VALUE, &h), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(h, u"v", 1), ERROR_SUCCESS);
  DWORD size;
  EXPECT_EQ(RegQueryValueExW(h, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, NormalUserCannotWriteBelowHklm) {
  // Opened with full access before the user is changed, to check below that rights are judged at
  // each write and not just when a handle is opened.
  HKEY existing = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvAdmin");
  Stand::SetRegistryNormalUser(true);
  HKEY h;
  // Asking for no more than KEY_READ does not help: making the key is itself a write below HKLM.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvNew", 0, nullptr, 0, KEY_READ, nullptr, &h, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvAdmin", KEY_ALL_ACCESS, &h), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvAdmin", KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(existing, u"v", 1), ERROR_ACCESS_DENIED);  // an admin handle from before
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvAdmin"), ERROR_ACCESS_DENIED);
  // The limit concerns HKEY_LOCAL_MACHINE; the user's own branch can still be written.
  EXPECT_EQ(SetDword(Create(HKEY_CURRENT_USER, u"Software\\QvUser"), u"v", 1), ERROR_SUCCESS);
  {
    // While this object lives, the same handle may write again; the end of the block restores the
    // limit, as the refused write after it shows.
    Stand::RegistrySystemScope system;
    EXPECT_EQ(SetDword(existing, u"v", 1), ERROR_SUCCESS);
  }
  EXPECT_EQ(SetDword(existing, u"v", 2), ERROR_ACCESS_DENIED);
  // Lifting the limit makes the old handle writable again, so the handle itself was not changed by
  // the refusals.
  Stand::SetRegistryNormalUser(false);
  EXPECT_EQ(SetDword(existing, u"v", 2), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeniedKeysRefuseOpenOrWrite) {
  // The key written here lies one level below the one denied next, because a denial has to cover
  // the keys under it too.
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvDeny\\Inner");
  ASSERT_EQ(SetDword(h, u"v", 1), ERROR_SUCCESS);
  // The path is given in lower case and must match the key whatever its spelling. Write denial
  // leaves reading alone, so the KEY_READ open and the query below succeed.
  Stand::DenyRegistryKey(HKEY_CURRENT_USER, u"software\\qvdeny", Stand::RegistryDeny::Write);
  HKEY r;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvDeny\\Inner", KEY_READ, &r), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(r, u"v"), 1u);
  HKEY w;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvDeny\\Inner", KEY_WRITE, &w), ERROR_ACCESS_DENIED);
  // The handle h was opened with full access before the denial and is refused all the same.
  EXPECT_EQ(SetDword(h, u"v", 2), ERROR_ACCESS_DENIED);
  HKEY c;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QvDeny\\New", 0, nullptr, 0, KEY_READ, nullptr, &c,
                            nullptr),
            ERROR_ACCESS_DENIED);
  // A tree delete that would reach a denied key deletes nothing.
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software"), ERROR_ACCESS_DENIED);
  // Had the tree delete removed keys until it met the denied one, this handle could have lost its
  // key; the value must still be readable.
  EXPECT_EQ(GetDword(r, u"v"), 1u);

  // A second call for the same key replaces the first setting: now opening for reading is refused
  // as well, for the key and for what lies below it.
  Stand::DenyRegistryKey(HKEY_CURRENT_USER, u"Software\\QvDeny", Stand::RegistryDeny::All);
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvDeny\\Inner", KEY_READ, &w), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software", KEY_READ, &w), ERROR_SUCCESS);  // the parent is not denied
  // The denial is taken back with None, after which the old handle writes again.
  Stand::DenyRegistryKey(HKEY_CURRENT_USER, u"Software\\QvDeny", Stand::RegistryDeny::None);
  EXPECT_EQ(SetDword(h, u"v", 3), ERROR_SUCCESS);
}

TEST_F(RegistryTest, KeyNamesUpTo255Characters) {
  // 255 characters are the longest single key name accepted; the limit is for one part of the
  // path, so "Software\" in front does not count.
  std::u16string name(255, u'k');
  HKEY h = Create(HKEY_CURRENT_USER, (u"Software\\" + name).c_str());
  ASSERT_NE(h, nullptr);
  std::u16string tooLong(256, u'k');
  HKEY t;
  // One character more is an invalid parameter, whereas the leading backslash below is a bad path
  // name: the two mistakes have different errors.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &t, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"\\Lead", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &t, nullptr),
            ERROR_BAD_PATHNAME);
  // A number that no open call returned has to be refused rather than followed as a pointer.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234))), ERROR_INVALID_HANDLE);
  // Non-ASCII names compare case-insensitively too.
  Create(HKEY_CURRENT_USER, u"Software\\Caf\u00e9 \u0436");
  // The key was made with e-acute (U+00E9) and a small Cyrillic letter (U+0436). It is opened here
  // by their capitals U+00C9 and U+0416, which a case rule for ASCII alone would not match.
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"SOFTWARE\\CAF\u00c9 \u0416", KEY_READ, &t), ERROR_SUCCESS);
}

TEST_F(RegistryTest, GetValueTerminatesStringsAndChecksTypes) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvGet");
  // The string is stored as four bytes without a terminator, so that the test can see RegGetValueW
  // add it.
  const BYTE raw[] = {'a', 0, 'b', 0};
  ASSERT_EQ(RegSetValueExW(h, u"s", 0, REG_SZ, raw, 4), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(h, u"d", 5), ERROR_SUCCESS);
  char16_t buf[8];
  DWORD size = sizeof buf, type = 0;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\QvGet", u"s", RRF_RT_REG_SZ, &type, buf, &size),
            ERROR_SUCCESS);
  // Four stored bytes and the two of the added NUL. RegQueryValueExW, by contrast, hands back the
  // stored bytes alone.
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::u16string(buf), u"ab");
  DWORD d = 0;
  size = 4;
  // The value is a DWORD and only strings are asked for, so the type filter refuses it even though
  // the buffer would hold it.
  EXPECT_EQ(RegGetValueW(h, nullptr, u"d", RRF_RT_REG_SZ, nullptr, &d, &size), ERROR_UNSUPPORTED_TYPE);
  size = 4;
  ASSERT_EQ(RegGetValueW(h, nullptr, u"d", RRF_RT_DWORD, nullptr, &d, &size), ERROR_SUCCESS);
  EXPECT_EQ(d, 5u);
  size = 0;
  // Without a buffer the call reports the room needed, and that has to include the terminator it
  // would add, hence 6 again and not 4.
  EXPECT_EQ(RegGetValueW(h, nullptr, u"s", RRF_RT_ANY, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  const BYTE bin[] = {1, 2, 3};
  ASSERT_EQ(RegSetValueExW(h, u"b", 0, REG_BINARY, bin, 3), ERROR_SUCCESS);
  size = 4;
  // RRF_RT_DWORD also admits REG_BINARY, but of four bytes. Three bytes of binary therefore pass
  // the type filter and fail on the length, which has its own error.
  EXPECT_EQ(RegGetValueW(h, nullptr, u"b", RRF_RT_DWORD, nullptr, &d, &size), ERROR_DATATYPE_MISMATCH);
  // The value "b" exists in h itself; the error is about the subkey "Missing", so the lookup must
  // not fall back to the starting key.
  EXPECT_EQ(RegGetValueW(h, u"Missing", u"b", RRF_RT_ANY, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ValuesSurviveClosingTheDatabase) {
  ASSERT_EQ(SetDword(Create(HKEY_CURRENT_USER, u"Software\\QvKeep"), u"v", 42), ERROR_SUCCESS);
  // The handles are closed and forgotten before the database goes, so that TearDown does not close
  // them again.
  for (HKEY k : open_) RegCloseKey(k);
  open_.clear();
  Stand::ResetAll();  // closes the database; the folder stays
  HKEY h;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvKeep", KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(h, u"v"), 42u);
}

// A value's name reads back as it is stored (in UTF-8, where a lone
// surrogate becomes U+FFFD): the same from what a scope keeps, from what a
// plain write keeps, and from the file once the database is closed.
TEST_F(RegistryTest, ValueNamesReadAsStoredFromEveryPlace) {
  // The name a value is set under, and the name expected when it is listed.
  struct Case {
    const char16_t* set;
    std::u16string read;
  };
  // The first two names and the surrogate pair come back unchanged. In the third, 0xD800 is a high
  // surrogate with no low one after it, which UTF-8 cannot hold, so it reads back as U+FFFD; the x
  // that follows is kept.
  const Case cases[] = {
      {u"plain", u"plain"},
      {u"Caf\u00e9 \u0436", u"Caf\u00e9 \u0436"},
      {u"lone\xD800x", u"lone\uFFFDx"},
      {u"pair\U0001F600", u"pair\U0001F600"},
  };
  std::vector<std::u16string> expected;
  for (const Case& c : cases) expected.push_back(c.read);
  HKEY scoped = Create(HKEY_CURRENT_USER, u"Software\\QvNames\\Scoped");
  HKEY plain = Create(HKEY_CURRENT_USER, u"Software\\QvNames\\Plain");
  {
    Stand::RegistryTransaction txn;
    // A scope reports a failed start here, so this is checked before anything relies on it.
    ASSERT_EQ(txn.Error(), ERROR_SUCCESS);
    for (const Case& c : cases) ASSERT_EQ(SetDword(scoped, c.set, 1), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(scoped), expected);
    // The listed name must also work for a query, including the one that holds U+FFFD in place of
    // what was written.
    for (const Case& c : cases) EXPECT_EQ(GetDword(scoped, c.read.c_str()), 1u) << Stand::ToUtf8(c.read);
    // Without the commit the end of the block would roll the names back, and the read from the
    // file below would find an empty key.
    ASSERT_EQ(txn.Commit(), ERROR_SUCCESS);
  }
  for (const Case& c : cases) ASSERT_EQ(SetDword(plain, c.set, 2), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(plain), expected);
  for (const Case& c : cases) EXPECT_EQ(GetDword(plain, c.read.c_str()), 2u) << Stand::ToUtf8(c.read);
  for (HKEY k : open_) RegCloseKey(k);
  open_.clear();
  Stand::ResetAll();  // closes the database; the folder stays
  // Both keys are now read from the reopened database, whichever way their values were written.
  for (const char16_t* path : {u"Software\\QvNames\\Scoped", u"Software\\QvNames\\Plain"}) {
    HKEY h;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, path, KEY_READ, &h), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(h), expected) << Stand::ToUtf8(path);
  }
}

// Runs the helper program on this machine folder; returns its exit code.
int RunChild(const std::string& args, std::string* out) {
  // The command goes through a shell, so callers put key paths in single quotes to keep the
  // backslashes. An emulator, when the build names one, is put in front of the helper program.
  std::string cmd;
  if (*QV_REG_EMULATOR) cmd = std::string(QV_REG_EMULATOR) + " ";
  cmd += std::string(QV_REG_CHILD) + " " + args;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[128];
  // The output is replaced, not added to, so a test can pass the same string to each call.
  out->clear();
  while (fgets(buf, sizeof buf, p)) *out += buf;
  // pclose waits for the child to end, so whatever it wrote is done when this function returns and
  // the next read here has to see it.
  int status = pclose(p);
  // A child ended by a signal gives -1, like a failed popen, which matches no result the tests
  // expect. Registry errors come back as exit codes, which works for small ones such as
  // ERROR_FILE_NOT_FOUND, which is 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RegistryTest, SecondProcessSeesWritesAtOnce) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvShared");
  ASSERT_EQ(SetDword(h, u"FromParent", 1234), ERROR_SUCCESS);
  std::string out;
  ASSERT_EQ(RunChild("get 'Software\\QvShared' FromParent", &out), 0);
  EXPECT_EQ(out, "1234\n");
  // ... and this process sees the other's write through its open handle.
  ASSERT_EQ(RunChild("set 'Software\\QvShared' FromChild 777", &out), 0);
  // The handle was opened before the child wrote, so the write must be noticed without opening the
  // key again.
  EXPECT_EQ(GetDword(h, u"FromChild"), 777u);
  ASSERT_EQ(SetDword(h, u"FromParent", 99), ERROR_SUCCESS);
  ASSERT_EQ(RunChild("get 'Software\\QvShared' FromParent", &out), 0);
  EXPECT_EQ(out, "99\n");
  // The child passes on the registry error for a missing value as its exit code.
  EXPECT_EQ(RunChild("get 'Software\\QvShared' Missing", &out), ERROR_FILE_NOT_FOUND);
}

// An enumeration reads the key's values once; what another process or this
// one writes between two enumerations is what the next one lists.
TEST_F(RegistryTest, AnEnumerationListsWhatWasWrittenSinceTheLastOne) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvEnum");
  ASSERT_EQ(SetDword(h, u"a", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(h, u"b", 2), ERROR_SUCCESS);
  // Walks the values by index and reads name and data in one call, giving text such as "a=1 b=2 "
  // with a blank after each entry. Any error ends the list, and the names are plain ASCII, so
  // copying them unit by unit is enough.
  auto list = [&] {
    std::string names;
    for (DWORD i = 0;; ++i) {
      char16_t name[32];
      DWORD cch = 32, data = 0, size = sizeof data;
      if (RegEnumValueW(h, i, name, &cch, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS)
        break;
      names += std::string(name, name + cch) + "=" + std::to_string(data) + " ";
    }
    return names;
  };
  EXPECT_EQ(list(), "a=1 b=2 ");
  std::string out;
  ASSERT_EQ(RunChild("set 'Software\\QvEnum' c 3", &out), 0);
  EXPECT_EQ(list(), "a=1 b=2 c=3 ");
  // The child overwrites an existing value, so its data changes while its place at the front
  // stays.
  ASSERT_EQ(RunChild("set 'Software\\QvEnum' a 7", &out), 0);
  EXPECT_EQ(list(), "a=7 b=2 c=3 ");
  ASSERT_EQ(RegDeleteValueW(h, u"b"), ERROR_SUCCESS);
  EXPECT_EQ(list(), "a=7 c=3 ");
  // A new value goes to the end of the list, after the gap that b left has closed.
  ASSERT_EQ(SetDword(h, u"d", 4), ERROR_SUCCESS);
  EXPECT_EQ(list(), "a=7 c=3 d=4 ");
}

// An enumeration asks the file once, not once an index (a driver lists the
// user's settings twice a document), and still meets what another process
// writes between two of its indexes.
TEST_F(RegistryTest, AnEnumerationReadsTheFileOnceAndSeesAWriteBetweenItsIndexes) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvEnumOnce");
  // The values v0 to v19 are made in order, each holding its own number, so in creation order
  // index i must return i.
  for (DWORD i = 0; i < 20; ++i)
    ASSERT_EQ(SetDword(h, (u"v" + Stand::ToUtf16(std::to_string(i))).c_str(), i), ERROR_SUCCESS);
  // Fetches a single index, so that the test can count file reads and change the key between two
  // steps of one enumeration.
  auto at = [&](DWORD i, DWORD* data) {
    char16_t name[32];
    DWORD cch = 32, size = sizeof *data;
    return RegEnumValueW(h, i, name, &cch, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  };
  DWORD data = 0;
  ASSERT_EQ(at(0, &data), ERROR_SUCCESS);
  // Taken after index 0 has been read, which is when the list may be fetched. Indexes 1 to 19 and
  // the end at 20 must then leave the count alone.
  const size_t reads = Stand::RegistryFileReadCount();
  for (DWORD i = 1; i < 20; ++i) {
    ASSERT_EQ(at(i, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, i);
  }
  EXPECT_EQ(at(20, &data), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(Stand::RegistryFileReadCount(), reads);

  std::string out;
  // The list is in memory at this point; a step in its middle still has to notice the child's
  // write and return 500 instead of 5.
  ASSERT_EQ(RunChild("set 'Software\\QvEnumOnce' v5 500", &out), 0);
  ASSERT_EQ(at(5, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, 500u);
  // Index 20 answered ERROR_NO_MORE_ITEMS a moment ago. The child's new value takes exactly that
  // place, so the remembered end must not be trusted either.
  ASSERT_EQ(RunChild("set 'Software\\QvEnumOnce' v20 20", &out), 0);
  ASSERT_EQ(at(20, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, 20u);
  ASSERT_EQ(RunChild("delete 'Software\\QvEnumOnce' -", &out), 0);
  EXPECT_EQ(at(0, &data), ERROR_KEY_DELETED);

  // A handle without the right to read values is refused, even where
  // another handle of the same key listed them a moment before.
  HKEY w = Create(HKEY_CURRENT_USER, u"Software\\QvEnumOnce");
  ASSERT_EQ(SetDword(w, u"a", 1), ERROR_SUCCESS);
  HKEY names;
  // This right covers listing subkeys and not reading values.
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvEnumOnce", KEY_ENUMERATE_SUB_KEYS, &names), ERROR_SUCCESS);
  char16_t name[32];
  DWORD cch = 32;
  // The handle w lists the values first, so they may already be in memory when the weaker handle
  // asks. The refusal must come from that handle's own rights, not from whether the data is at
  // hand.
  ASSERT_EQ(RegEnumValueW(w, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The call before left the length of the name "a" here, so the room has to be set again.
  cch = 32;
  EXPECT_EQ(RegEnumValueW(names, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
}

// A key seen once is not taken for granted: what another process or a
// rolled-back scope of this one changed in between is what the next call sees.
TEST_F(RegistryTest, KeysSeenBeforeFollowEveryLaterChange) {
  HKEY a = Create(HKEY_CURRENT_USER, u"Software\\QvSeen\\A");
  HKEY h;
  // One key is found and one is missing, so both kinds of answer can be remembered before others
  // change them.
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvSeen\\A", KEY_READ, &h), ERROR_SUCCESS);
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvSeen\\B", KEY_READ, &h), ERROR_FILE_NOT_FOUND);

  std::string out;
  ASSERT_EQ(RunChild("set 'Software\\QvSeen\\B' v 5", &out), 0);
  // B, found missing above, now exists through the child, and it has to be found under another
  // spelling than the one asked for first.
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"software\\qvseen\\b", KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(h, u"v"), 5u);

  ASSERT_EQ(RunChild("delete 'Software\\QvSeen\\A' -", &out), 0);
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvSeen\\A", KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  DWORD size = 0;
  // "v" was never set in A, but a deleted key is reported before the value is looked for, hence
  // ERROR_KEY_DELETED rather than ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegQueryValueExW(a, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);

  {
    Stand::RegistryTransaction txn;
    ASSERT_EQ(txn.Error(), ERROR_SUCCESS);
    // The scope has no commit, so the key exists until the end of the block; having been opened
    // once inside must not make it findable afterwards.
    Create(HKEY_CURRENT_USER, u"Software\\QvSeen\\C");
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvSeen\\C", KEY_READ, &h), ERROR_SUCCESS);
  }  // rolled back
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvSeen\\C", KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  // The same path is now really made, opened and deleted by this process, so its remembered state
  // has to change twice more.
  Create(HKEY_CURRENT_USER, u"Software\\QvSeen\\C");
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvSeen\\C", KEY_READ, &h), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\QvSeen\\C"), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvSeen\\C", KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

// A path opened again in the same text, or in another case, leads to the key
// it names now: another process deleting, re-making or making it in between
// is seen by the next open.
TEST_F(RegistryTest, PathsOpenedBeforeFollowEveryLaterChange) {
  const char16_t* const texts[] = {u"Software\\QvText\\Deep\\Key", u"SOFTWARE\\qvtext\\deep\\key"};
  // Opens the key by its text, reads v and closes it again. The three kinds of failure stay apart
  // from any real value here: ~0u for a missing key, ~1u for a value that cannot be read, ~2u for
  // any other error on opening.
  auto read = [](const char16_t* text) {
    HKEY k;
    if (LONG e = RegOpenKeyExW(HKEY_CURRENT_USER, text, 0, KEY_READ, &k)) return e == ERROR_FILE_NOT_FOUND ? ~0u : ~2u;
    DWORD v = 0, size = sizeof v;
    LONG e = RegQueryValueExW(k, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return e == ERROR_SUCCESS ? v : ~1u;
  };
  for (const char16_t* text : texts) EXPECT_EQ(read(text), ~0u);  // a missing key, remembered
  std::string out;
  ASSERT_EQ(RunChild("set 'Software\\QvText\\Deep\\Key' v 1", &out), 0);
  // Both spellings are read twice, so the second round can answer from what the first remembered
  // and must still say 1.
  for (int round = 0; round < 2; ++round)
    for (const char16_t* text : texts) EXPECT_EQ(read(text), 1u);
  // The same path, another key behind it.
  ASSERT_EQ(RunChild("delete 'Software\\QvText' -", &out), 0);
  // The path is the same but the key is a new one. An answer tied to the old key would give 1 or
  // an error, not 2.
  ASSERT_EQ(RunChild("set 'Software\\QvText\\Deep\\Key' v 2", &out), 0);
  for (const char16_t* text : texts) EXPECT_EQ(read(text), 2u);
  // Deleting the middle part leaves QvText in place, so the path now ends earlier than it did but
  // must be reported as missing just the same.
  ASSERT_EQ(RunChild("delete 'Software\\QvText\\Deep' -", &out), 0);
  for (const char16_t* text : texts) EXPECT_EQ(read(text), ~0u);
  // This process's own deletion and re-making.
  ASSERT_EQ(RunChild("set 'Software\\QvText\\Deep\\Key' v 3", &out), 0);
  EXPECT_EQ(read(texts[0]), 3u);
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\QvText"), ERROR_SUCCESS);
  EXPECT_EQ(read(texts[0]), ~0u);
  // Made through the lower-case spelling after the tree was deleted; the loop below must find it
  // through both texts.
  HKEY h = Create(HKEY_CURRENT_USER, texts[1]);
  ASSERT_EQ(SetDword(h, u"v", 4), ERROR_SUCCESS);
  for (const char16_t* text : texts) EXPECT_EQ(read(text), 4u);
}

// Inside a scope, a path that led nowhere leads to the key made there later,
// however many of its parts are made at once, and to none once the key it
// stopped at is deleted, even when that is made again with its subkeys; the
// scope's end leaves every path as it was before it.
TEST_F(RegistryTest, MissingPathsInsideAScopeFollowKeysMadeAndDeleted) {
  Create(HKEY_CURRENT_USER, u"Software\\QvMiss\\A");
  const std::u16string root = u"Software\\QvMiss\\";
  // ~0u: missing; else the value "v" of the key (0 when it has none).
  auto read = [&](const char16_t* path) {
    const std::u16string text = root + path;
    HKEY k;
    if (LONG e = RegOpenKeyExW(HKEY_CURRENT_USER, text.c_str(), 0, KEY_READ, &k)) return e == ERROR_FILE_NOT_FOUND ? ~0u : ~2u;
    // Stays 0 when the key has no value "v", because the query's result is not looked at. That is
    // how a key made merely as a parent reads as 0 and differs from a missing one.
    DWORD v = 0, size = sizeof v;
    RegQueryValueExW(k, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return v;
  };
  // Makes the path with any missing parents and sets v on the last key alone; handles are closed
  // at once, so later steps depend on paths, not on open handles.
  auto make = [&](const char16_t* path, DWORD v) {
    const std::u16string text = root + path;
    HKEY k;
    LONG e = RegCreateKeyExW(HKEY_CURRENT_USER, text.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (e == ERROR_SUCCESS) {
      e = SetDword(k, u"v", v);
      RegCloseKey(k);
    }
    return e;
  };
  auto remove = [&](const char16_t* path) { return RegDeleteTreeW(HKEY_CURRENT_USER, (root + path).c_str()); };
  // A change and then the paths to read after it with their expected values. The steps build on
  // each other, so their order cannot be changed freely.
  struct Step {
    const char* what;
    std::function<LONG()> change;
    std::vector<std::pair<const char16_t*, DWORD>> reads;
  };
  const DWORD missing = ~0u;
  {
    Stand::RegistryTransaction txn;
    ASSERT_EQ(txn.Error(), ERROR_SUCCESS);
    // For example, X\Y is missing at first; make(X\Y, 4) makes both parts, so X\Y then reads 4 and
    // X reads 0. After A\B is removed, A\B\C is missing too, and making A\B\C\D gives A\B and
    // A\B\C back as new keys that read 0, not their earlier 2 and 3.
    const Step steps[] = {
        {"as stored", [] { return LONG(ERROR_SUCCESS); },
         {{u"A", 0}, {u"A\\B\\C", missing}, {u"a\\b\\c", missing}, {u"X\\Y", missing}}},
        {"a sibling made", [&] { return make(u"A\\Other", 1); },
         {{u"A\\Other", 1}, {u"A\\B\\C", missing}, {u"A\\B", missing}}},
        {"the first part made", [&] { return make(u"A\\B", 2); },
         {{u"A\\B", 2}, {u"a\\b", 2}, {u"A\\B\\C", missing}, {u"a\\b\\c", missing}}},
        {"the last part made", [&] { return make(u"A\\B\\C", 3); },
         {{u"A\\B\\C", 3}, {u"a\\b\\c", 3}, {u"A\\B\\C\\D", missing}}},
        {"two parts made at once", [&] { return make(u"X\\Y", 4); }, {{u"X\\Y", 4}, {u"X", 0}}},
        {"the key a path stopped at deleted", [&] { return remove(u"A\\B"); },
         {{u"A\\B\\C", missing}, {u"A\\B", missing}, {u"A\\B\\C\\D", missing}, {u"A", 0}}},
        {"made again with its subkeys", [&] { return make(u"A\\B\\C\\D", 5); },
         {{u"A\\B\\C\\D", 5}, {u"A\\B\\C", 0}, {u"a\\b\\c", 0}, {u"A\\B", 0}}},
        {"its parent deleted", [&] { return remove(u"A"); },
         {{u"A", missing}, {u"A\\B\\C\\D", missing}, {u"A\\Other", missing}}},
        {"a nested scope rolled back",
         [&] {
           // This inner scope ends when the function returns, after its error was fetched. A and
           // A\B, which make() has just created, are rolled back and must be missing again.
           Stand::RegistryTransaction inner;
           make(u"A\\B", 6);
           return inner.Error();
         },
         {{u"A", missing}, {u"A\\B", missing}}},
        {"the whole path made again", [&] { return make(u"A\\B\\C\\D", 7); },
         {{u"A\\B\\C\\D", 7}, {u"a\\b\\c\\d", 7}, {u"A\\B\\C", 0}}},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      ASSERT_EQ(step.change(), ERROR_SUCCESS);
      // The second round asks again without a change in between, so it checks what the first one
      // remembered, missing paths included.
      for (int round = 0; round < 2; ++round)
        for (const auto& [path, expected] : step.reads) EXPECT_EQ(read(path), expected) << Stand::ToUtf8(path);
    }
  }  // rolled back
  // The outer scope has no commit either: of all these paths only A existed before it, so only A
  // may be found.
  for (const auto& [path, expected] : std::vector<std::pair<const char16_t*, DWORD>>{
           {u"A", 0}, {u"A\\B", missing}, {u"A\\B\\C\\D", missing}, {u"X\\Y", missing}, {u"X", missing}})
    EXPECT_EQ(read(path), expected) << Stand::ToUtf8(path);
}

// A read that nothing changed since is answered without reading the file
// again; a write of another process in between is seen by the next read.
TEST_F(RegistryTest, RepeatedReadsReadTheFileOnlyAfterAChange) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvRepeat");
  ASSERT_EQ(SetDword(h, u"v", 1), ERROR_SUCCESS);
  // Opens, queries and closes in one go, so that an unchanged count later covers the lookup of the
  // path as well as the value. It returns ~0u when the key does not open and ~1u when the value
  // cannot be read.
  auto readKeyAndValue = [](const char16_t* name) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QvRepeat", 0, KEY_READ, &k) != ERROR_SUCCESS) return ~0u;
    DWORD v = 0, size = sizeof v;
    LONG e = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return e == ERROR_SUCCESS ? v : ~1u;
  };
  EXPECT_EQ(readKeyAndValue(u"v"), 1u);
  EXPECT_EQ(readKeyAndValue(u"absent"), ~1u);
  // One present and one absent value have been asked for by now; asking for both again must cost
  // no file read, so a missing value is remembered as well.
  const size_t reads = Stand::RegistryFileReadCount();
  EXPECT_EQ(readKeyAndValue(u"v"), 1u);
  EXPECT_EQ(readKeyAndValue(u"absent"), ~1u);
  EXPECT_EQ(Stand::RegistryFileReadCount(), reads);

  std::string out;
  ASSERT_EQ(RunChild("set 'Software\\QvRepeat' v 2", &out), 0);
  ASSERT_EQ(RunChild("set 'Software\\QvRepeat' absent 3", &out), 0);
  EXPECT_EQ(readKeyAndValue(u"v"), 2u);
  EXPECT_EQ(readKeyAndValue(u"absent"), 3u);
  // The count has to rise here. If it did not, the new values could not have come from the file
  // and the counter would prove nothing above.
  EXPECT_GT(Stand::RegistryFileReadCount(), reads);

  // This process's own write, and a key another process deleted.
  ASSERT_EQ(SetDword(h, u"v", 4), ERROR_SUCCESS);
  EXPECT_EQ(readKeyAndValue(u"v"), 4u);
  ASSERT_EQ(RunChild("delete 'Software\\QvRepeat' -", &out), 0);
  EXPECT_EQ(readKeyAndValue(u"v"), ~0u);
  DWORD size = 0;
  // The handle opened at the start still exists and reports its key as deleted, while a new open
  // by path reports it as missing.
  EXPECT_EQ(RegQueryValueExW(h, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
}

// What this process read stays with its own writes: the value it wrote reads
// back as written, a key opened "for create" that is there already changes
// nothing, and another process's write made in between is still seen.
TEST_F(RegistryTest, OwnWritesKeepWhatWasReadAndMissNoOtherWrite) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvOwn");
  ASSERT_EQ(SetDword(h, u"a", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(h, u"b", 2), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(h, u"a"), 1u);
  EXPECT_EQ(GetDword(h, u"b"), 2u);

  // Opening an existing key for create neither writes nor moves the count.
  HKEY seen;
  // Opens the key by the same text Create uses below, so that this path is already known when the
  // two counters are taken.
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"software\\qvown", KEY_READ, &seen), ERROR_SUCCESS);
  // The count is said to move with changes. It is kept to show that Create on an existing key is
  // no change, and later that a real write is.
  const uint64_t generation = Stand::RegistryGeneration();
  const size_t reads = Stand::RegistryFileReadCount();
  DWORD disp = 0;
  HKEY again = Create(HKEY_CURRENT_USER, u"software\\qvown", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, DWORD(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(GetDword(again, u"a"), 1u);
  EXPECT_EQ(Stand::RegistryGeneration(), generation);
  EXPECT_EQ(Stand::RegistryFileReadCount(), reads);

  std::string out;
  // The child changes a, then this process writes b without reading in between. The own write must
  // not make the remembered a = 1 pass for current: a has to read 10.
  ASSERT_EQ(RunChild("set 'Software\\QvOwn' a 10", &out), 0);
  ASSERT_EQ(SetDword(h, u"b", 3), ERROR_SUCCESS);
  EXPECT_NE(Stand::RegistryGeneration(), generation);
  for (int round = 0; round < 2; ++round) {  // the second from what the first kept
    EXPECT_EQ(GetDword(h, u"a"), 10u);
    EXPECT_EQ(GetDword(h, u"b"), 3u);
  }

  // Every form of an own change reads back: a new value, a value renamed by
  // case, an empty one, a deleted one.
  ASSERT_EQ(SetDword(h, u"New", 4), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(h, u"new"), 4u);
  ASSERT_EQ(SetDword(h, u"B", 5), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(h, u"b"), 5u);
  // Writing B over b changed the case of the name but not its place, so it stays between a and
  // New.
  EXPECT_EQ(ValueNames(h), (std::vector<std::u16string>{u"a", u"B", u"New"}));
  // A null data pointer is accepted when the size is 0; with a size of 4 it is refused in the test
  // of the types.
  ASSERT_EQ(RegSetValueExW(h, u"empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  // The size starts above 0, so reading 0 afterwards proves that the query reported the empty
  // value and did not just leave the variable alone.
  DWORD type = 0, size = 7;
  BYTE buf[8];
  EXPECT_EQ(RegQueryValueExW(h, u"EMPTY", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(RegDeleteValueW(h, u"a"), ERROR_SUCCESS);
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(h, u"a", nullptr, nullptr, buf, &size), ERROR_FILE_NOT_FOUND);
  // Read by the child under the old spelling, the value shows the last write, 5, so it has reached
  // the file as well.
  ASSERT_EQ(RunChild("get 'Software\\QvOwn' b", &out), 0);
  EXPECT_EQ(out, "5\n");
}

// The first read of a key answers the reads of its other values, and of
// names it does not have, without the file; every value still reads as it
// is, in keys of few values, of many and of large ones, and what another
// process or this one adds or removes afterwards is seen.
TEST_F(RegistryTest, ValuesOfAKeyReadOnceFollowEveryChange) {
  // How many values to make and how large each is; fileFree says whether the later reads must do
  // without the file.
  struct Case {
    const char16_t* key;
    int values;
    size_t size;
    bool fileFree;  // later reads of its values and of missing names
  };
  // The small key and the empty one must be answered from memory after one read. For 700 values,
  // or three of 200 KB each, the test asks for right answers and leaves the number of file reads
  // open.
  const Case cases[] = {
      {u"Software\\QvWhole\\Few", 5, 4, true},
      {u"Software\\QvWhole\\Empty", 0, 4, true},
      {u"Software\\QvWhole\\Many", 700, 4, false},
      {u"Software\\QvWhole\\Large", 3, 200 * 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
    HKEY w = Create(HKEY_CURRENT_USER, c.key);
    auto nameOf = [](int i) { return u"V" + std::u16string(Stand::ToUtf16(std::to_string(i))); };
    // Each value is one letter repeated, chosen by its index: V0 is all a, V1 all b, and V26
    // starts over with a. Neighbours differ, so a mix-up between them shows.
    auto bytesOf = [&](int i) { return std::string(c.size, static_cast<char>('a' + i % 26)); };
    for (int i = 0; i < c.values; ++i) {
      std::string b = bytesOf(i);
      ASSERT_EQ(RegSetValueExW(w, nameOf(i).c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(b.data()),
                               DWORD(b.size())),
                ERROR_SUCCESS);
    }
    HKEY h;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, c.key, KEY_READ, &h), ERROR_SUCCESS);
    // Returns the data as a string, or "error" and the code, so that values and failures can be
    // compared in the same way. The buffer has one byte to spare.
    auto read = [&](const std::u16string& name) {
      std::string b(c.size + 1, '\0');
      DWORD size = DWORD(b.size()), type = 0;
      if (LONG e = RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(b.data()), &size))
        return "error " + std::to_string(e);
      b.resize(size);
      return b;
    };
    const std::string missing = "error " + std::to_string(ERROR_FILE_NOT_FOUND);
    // The first read asks for a name that does not exist, and even that has to be enough to know
    // the other values and missing names of a small key.
    EXPECT_EQ(read(u"absent"), missing);
    const size_t reads = Stand::RegistryFileReadCount();
    // Goes from the last value to the first, so the order of asking differs from the order of
    // creation.
    for (int i = c.values - 1; i >= 0; --i) ASSERT_EQ(read(nameOf(i)), bytesOf(i)) << i;
    EXPECT_EQ(read(u"ABSENT"), missing);
    EXPECT_EQ(read(u"other"), missing);
    if (c.fileFree) EXPECT_EQ(Stand::RegistryFileReadCount(), reads);

    std::string out;
    const std::string key = Stand::ToUtf8(c.key);
    // Each read twice: the second answers from what the first kept.
    ASSERT_EQ(RunChild("set '" + key + "' other 6", &out), 0);
    // The child stores 6 as a DWORD, which is the bytes 06 00 00 00. The length 4 is given because
    // the string contains zeros. The first round sees the change, the second reads what the first
    // kept.
    for (int round = 0; round < 2; ++round) EXPECT_EQ(read(u"other"), std::string("\x06\0\0\0", 4));
    ASSERT_EQ(SetDword(w, u"mine", 7), ERROR_SUCCESS);
    for (int round = 0; round < 2; ++round) EXPECT_EQ(read(u"MINE"), std::string("\x07\0\0\0", 4));
    ASSERT_EQ(RegDeleteValueW(w, u"other"), ERROR_SUCCESS);
    for (int round = 0; round < 2; ++round) EXPECT_EQ(read(u"other"), missing);
    if (c.values) {
      // The child changes V0, then this process writes another value before reading. As V0 may
      // still be in memory from the loop above, this checks that the own write did not cover up
      // the foreign one.
      ASSERT_EQ(RunChild("set '" + key + "' V0 8", &out), 0);
      ASSERT_EQ(SetDword(w, u"mine", 9), ERROR_SUCCESS);
      for (int round = 0; round < 2; ++round) EXPECT_EQ(read(u"v0"), std::string("\x08\0\0\0", 4));
    }
  }
}

// An enumeration that nothing changed since reads the subkeys once, not once
// an index; a key another process, this one or a rolled-back scope added or
// removed in between is what the next enumeration lists.
TEST_F(RegistryTest, SubkeyEnumerationFollowsEveryChange) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvEnum");
  // Made as b and then A, but listed as A, b, since subkeys are sorted.
  Create(HKEY_CURRENT_USER, u"Software\\QvEnum\\b");
  Create(HKEY_CURRENT_USER, u"Software\\QvEnum\\A");
  EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"A", u"b"}));
  // Counted after one full listing; the second listing of the same handle must not touch the file.
  const size_t reads = Stand::RegistryFileReadCount();
  EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"A", u"b"}));
  EXPECT_EQ(Stand::RegistryFileReadCount(), reads);

  std::string out;
  ASSERT_EQ(RunChild("set 'Software\\QvEnum\\C' v 1", &out), 0);
  EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"A", u"b", u"C"}));
  ASSERT_EQ(RegDeleteKeyW(h, u"b"), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"A", u"C"}));
  {
    Stand::RegistryTransaction txn;
    ASSERT_EQ(txn.Error(), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"A", u"C"}));
    Create(HKEY_CURRENT_USER, u"Software\\QvEnum\\B2");
    // B2 exists only inside the scope and must be sorted in between A and C, not added at the end.
    EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"A", u"B2", u"C"}));
  }  // rolled back
  EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"A", u"C"}));
  ASSERT_EQ(RunChild("delete 'Software\\QvEnum\\A' -", &out), 0);
  EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"C"}));
  DWORD count = 0;
  // The count of subkeys has to agree with the listing after all these changes: C is the one that
  // is left.
  ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(count, 1u);
}

// Inside a scope a repeated read is answered from what the scope read
// before, and every write of the scope, the rollback of a nested scope and
// the end of the scope are seen by the next read.
TEST_F(RegistryTest, ReadsInsideAScopeFollowItsWritesAndItsEnd) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvScope");
  ASSERT_EQ(SetDword(h, u"v", 1), ERROR_SUCCESS);
  auto value = [] {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QvScope", 0, KEY_READ, &k) != ERROR_SUCCESS) return ~0u;
    DWORD v = 0, size = sizeof v;
    LONG e = RegQueryValueExW(k, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return e == ERROR_SUCCESS ? v : ~1u;
  };
  // Returns the error of opening S, so a missing key and an existing one can both be expected by
  // name.
  auto subkey = [] {
    HKEY k;
    LONG e = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QvScope\\S", 0, KEY_READ, &k);
    if (e == ERROR_SUCCESS) RegCloseKey(k);
    return e;
  };
  {
    Stand::RegistryTransaction outer;
    ASSERT_EQ(outer.Error(), ERROR_SUCCESS);
    EXPECT_EQ(value(), 1u);
    // The key and its value have been read once in the scope. From here a repeated read must be
    // free, and the missing subkey, asked for twice, may cost one read in all.
    const size_t reads = Stand::RegistryFileReadCount();
    EXPECT_EQ(value(), 1u);
    EXPECT_EQ(subkey(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(subkey(), ERROR_FILE_NOT_FOUND);
    EXPECT_LE(Stand::RegistryFileReadCount(), reads + 1);

    ASSERT_EQ(SetDword(h, u"v", 2), ERROR_SUCCESS);
    EXPECT_EQ(value(), 2u);
    Create(HKEY_CURRENT_USER, u"Software\\QvScope\\S");
    EXPECT_EQ(subkey(), ERROR_SUCCESS);
    {
      // Has no commit, so the new value, the deleted subkey and the deleted value are all taken
      // back at the end of the block, to the state the outer scope had made: v = 2 and S present.
      Stand::RegistryTransaction inner;
      ASSERT_EQ(inner.Error(), ERROR_SUCCESS);
      ASSERT_EQ(SetDword(h, u"v", 3), ERROR_SUCCESS);
      EXPECT_EQ(value(), 3u);
      ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\QvScope\\S"), ERROR_SUCCESS);
      EXPECT_EQ(subkey(), ERROR_FILE_NOT_FOUND);
      ASSERT_EQ(RegDeleteValueW(h, u"v"), ERROR_SUCCESS);
      // The key is there but its value is gone, which the lambda reports as ~1u; ~0u would mean
      // the key itself was lost.
      EXPECT_EQ(value(), ~1u);
    }  // rolled back
    EXPECT_EQ(value(), 2u);
    EXPECT_EQ(subkey(), ERROR_SUCCESS);
  }  // rolled back
  EXPECT_EQ(value(), 1u);
  EXPECT_EQ(subkey(), ERROR_FILE_NOT_FOUND);
  std::string out;
  // Written by the child between two scopes, so the next scope must not start from the 1 read just
  // before.
  ASSERT_EQ(RunChild("set 'Software\\QvScope' v 4", &out), 0);
  {
    Stand::RegistryTransaction txn;
    EXPECT_EQ(value(), 4u);
    ASSERT_EQ(SetDword(h, u"v", 5), ERROR_SUCCESS);
    ASSERT_EQ(txn.Commit(), ERROR_SUCCESS);
  }
  EXPECT_EQ(value(), 5u);
}

// A key's values enumerated inside a scope, again after each change of the
// scope's (a value set anew, overwritten or deleted, a subkey and its values
// deleted, a nested scope rolled back), list what the key holds in creation
// order, as outside any scope; and the scope's end leaves the first list.
TEST_F(RegistryTest, ValueEnumerationInsideAScopeFollowsEachChange) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvEnum");
  for (const char16_t* n : {u"a", u"b", u"c"}) ASSERT_EQ(SetDword(h, n, 1), ERROR_SUCCESS);
  HKEY leaf = Create(HKEY_CURRENT_USER, u"Software\\QvEnum\\Leaf");
  ASSERT_EQ(SetDword(leaf, u"x", 1), ERROR_SUCCESS);
  using Names = std::vector<std::u16string>;
  // Opens the key anew for each listing. A key that cannot be opened gives the single entry
  // "(gone)", which keeps it apart from a key without values, an empty list.
  auto names = [](const char16_t* path) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return Names{u"(gone)"};
    Names out = ValueNames(k);
    RegCloseKey(k);
    return out;
  };
  {
    Stand::RegistryTransaction txn;
    ASSERT_EQ(txn.Error(), ERROR_SUCCESS);
    // A change, the key to list after it and the names expected there, in order.
    struct Step {
      const char* what;
      std::function<LONG()> change;
      const char16_t* path;
      Names expected;
    };
    // The list runs from a, b, c through a, b, c, d and a, B, c, d to B, c, d. Deleting c and
    // setting it again gives B, d, c, and f and g follow at the end. That last step joins its two
    // results with a bitwise or, which is ERROR_SUCCESS, 0, only when both writes succeeded.
    const Step steps[] = {
        {"as stored", [] { return LONG(ERROR_SUCCESS); }, u"Software\\QvEnum", {u"a", u"b", u"c"}},
        {"a value added", [&] { return SetDword(h, u"d", 1); }, u"Software\\QvEnum", {u"a", u"b", u"c", u"d"}},
        {"one overwritten", [&] { return SetDword(h, u"B", 2); }, u"Software\\QvEnum", {u"a", u"B", u"c", u"d"}},
        {"one deleted", [&] { return RegDeleteValueW(h, u"a"); }, u"Software\\QvEnum", {u"B", u"c", u"d"}},
        {"a leaf's values", [] { return LONG(ERROR_SUCCESS); }, u"Software\\QvEnum\\Leaf", {u"x"}},
        {"the leaf deleted", [] { return RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\QvEnum\\Leaf"); },
         u"Software\\QvEnum\\Leaf", {u"(gone)"}},
        {"the leaf made again",
         [] {
           HKEY k;
           LONG e = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QvEnum\\Leaf", 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &k, nullptr);
           if (e == ERROR_SUCCESS) RegCloseKey(k);
           return e;
         },
         u"Software\\QvEnum\\Leaf", {}},
        {"a nested scope rolled back",
         [&] {
           // Ends without a commit when the function returns. It deletes c as well as adding e, so
           // the rollback has to bring c back to its old place, not to the end.
           Stand::RegistryTransaction inner;
           SetDword(h, u"e", 1);
           RegDeleteValueW(h, u"c");
           return inner.Error();
         },
         u"Software\\QvEnum", {u"B", u"c", u"d"}},
        {"one deleted and made again",
         [&] {
           RegDeleteValueW(h, u"c");
           return SetDword(h, u"c", 3);
         },
         u"Software\\QvEnum", {u"B", u"d", u"c"}},
        {"values made after it", [&] { return SetDword(h, u"f", 1) | SetDword(h, u"g", 1); }, u"Software\\QvEnum",
         {u"B", u"d", u"c", u"f", u"g"}},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      ASSERT_EQ(step.change(), ERROR_SUCCESS);
      EXPECT_EQ(names(step.path), step.expected);
      // The same listing once more, now that the first one may have been kept.
      EXPECT_EQ(names(step.path), step.expected);
    }
  }  // rolled back
  EXPECT_EQ(names(u"Software\\QvEnum"), (Names{u"a", u"b", u"c"}));
  EXPECT_EQ(names(u"Software\\QvEnum\\Leaf"), (Names{u"x"}));
  // Committed, the file keeps the order the scope made its values in (the
  // commit forgot what was read: this is read from the file).
  {
    Stand::RegistryTransaction txn;
    // Starting from a, b, c, this removes a and the loop adds z, a and y. The file must therefore
    // list b, c, z, a, y, with a in its new place.
    RegDeleteValueW(h, u"a");
    for (const char16_t* n : {u"z", u"a", u"y"}) SetDword(h, n, 1);
    ASSERT_EQ(txn.Commit(), ERROR_SUCCESS);
  }
  const Names committed{u"b", u"c", u"z", u"a", u"y"};
  EXPECT_EQ(names(u"Software\\QvEnum"), committed);
}

// The machine's keys' generation moves with every change below
// HKEY_LOCAL_MACHINE (this process's, in a scope and at its rollback, or
// another process's) and with none elsewhere.
TEST_F(RegistryTest, MachineGenerationMovesOnlyWithTheMachinesKeys) {
  HKEY user = Create(HKEY_CURRENT_USER, u"Software\\QvGenUser");
  HKEY machine = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvGenMachine");
  ASSERT_EQ(SetDword(machine, u"v", 1), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(machine, u"v"), 1u);
  // Taken after the machine's key was written and read, so the counter has settled; asking for it
  // twice must not move it by itself.
  uint64_t generation = Stand::RegistryMachineGeneration();
  EXPECT_EQ(Stand::RegistryMachineGeneration(), generation);
  ASSERT_EQ(SetDword(user, u"v", 2), ERROR_SUCCESS);
  Create(HKEY_CURRENT_USER, u"Software\\QvGenUser\\Sub");
  EXPECT_EQ(GetDword(user, u"v"), 2u);
  EXPECT_EQ(Stand::RegistryMachineGeneration(), generation);
  // The general counter is kept beside the machine's one: the scope below writes to the user's
  // keys alone, so this one must move and the other must stay.
  const uint64_t any = Stand::RegistryGeneration();
  {
    Stand::RegistryTransaction txn;
    ASSERT_EQ(SetDword(user, u"v", 3), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\QvGenUser\\Sub"), ERROR_SUCCESS);
    EXPECT_EQ(Stand::RegistryMachineGeneration(), generation);
    EXPECT_NE(Stand::RegistryGeneration(), any);
  }
  EXPECT_EQ(GetDword(user, u"v"), 2u);
  EXPECT_EQ(Stand::RegistryMachineGeneration(), generation);
  uint64_t inScope = 0;
  {
    Stand::RegistryTransaction txn;
    ASSERT_EQ(SetDword(machine, u"v", 4), ERROR_SUCCESS);
    // The number while the scope's write is in force, which must differ from the one before it.
    inScope = Stand::RegistryMachineGeneration();
    EXPECT_NE(inScope, generation);
  }
  EXPECT_EQ(GetDword(machine, u"v"), 1u);
  // After the rollback the number must be new again, neither the one from the scope nor the one
  // before it. Whatever was remembered under the number seen in the scope is then not mistaken for
  // current.
  EXPECT_NE(Stand::RegistryMachineGeneration(), inScope);
  EXPECT_NE(Stand::RegistryMachineGeneration(), generation);
  generation = Stand::RegistryMachineGeneration();
  ASSERT_EQ(SetDword(machine, u"v", 5), ERROR_SUCCESS);
  EXPECT_NE(Stand::RegistryMachineGeneration(), generation);
  EXPECT_EQ(GetDword(machine, u"v"), 5u);
  generation = Stand::RegistryMachineGeneration();
  std::string out;
  // The child writes below HKEY_CURRENT_USER, yet the machine's number moves.
  ASSERT_EQ(RunChild("set 'Software\\QvGenUser' w 6", &out), 0);
  EXPECT_NE(Stand::RegistryMachineGeneration(), generation);  // another process: not known which root
}

// This process's own write below HKEY_LOCAL_MACHINE moves the machine's
// generation once, and the calls after it find it where the write left it,
// until another process commits (then it moves again, and what that process
// wrote is read, not what was kept).
TEST_F(RegistryTest, AnOwnWriteMovesTheMachineGenerationOnce) {
  HKEY machine = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvGenOnce");
  ASSERT_EQ(SetDword(machine, u"v", 1), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(machine, u"v"), 1u);
  // Two writes in a row, each checked by itself: the number changes with the write and then stays
  // through repeated asking and through reading the value back.
  for (DWORD v : {2u, 3u}) {
    const uint64_t before = Stand::RegistryMachineGeneration();
    ASSERT_EQ(SetDword(machine, u"v", v), ERROR_SUCCESS);
    const uint64_t after = Stand::RegistryMachineGeneration();
    EXPECT_NE(after, before);
    EXPECT_EQ(Stand::RegistryMachineGeneration(), after);
    EXPECT_EQ(GetDword(machine, u"v"), v);
    EXPECT_EQ(Stand::RegistryMachineGeneration(), after);
  }
  HKEY user = Create(HKEY_CURRENT_USER, u"Software\\QvGenOnceUser");
  ASSERT_EQ(SetDword(user, u"w", 5), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(user, u"w"), 5u);
  std::string out;
  ASSERT_EQ(RunChild("set 'Software\\QvGenOnceUser' w 6", &out), 0);
  // Taken after the child's commit, so the comparison below shows that the own write moves the
  // number beyond whatever the commit did.
  const uint64_t before = Stand::RegistryMachineGeneration();
  ASSERT_EQ(SetDword(machine, u"v", 4), ERROR_SUCCESS);
  const uint64_t after = Stand::RegistryMachineGeneration();
  EXPECT_NE(after, before);
  // The 5 read earlier may still be in memory, and since then this process wrote to another key.
  // The child's 6 has to win.
  EXPECT_EQ(GetDword(user, u"w"), 6u);
  EXPECT_EQ(GetDword(machine, u"v"), 4u);
}

// Many short runs, each in a scope rolled back at its end: a run reads again
// only what no earlier run read (and what was found missing: the key asked
// for below), whatever the runs wrote, created and committed in inner scopes
// in between, deleted in the end; each meets the registry as it was.
TEST_F(RegistryTest, AScopeRolledBackLeavesWhatWasReadBeforeItAsItWas) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Software\\QvUndo");
  ASSERT_EQ(SetDword(h, u"kept", 1), ERROR_SUCCESS);
  Create(HKEY_CURRENT_USER, u"Software\\QvUndo\\B");
  // ~0u: no such key; ~1u: no such value.
  auto read = [](const char16_t* key, const char16_t* name) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return ~0u;
    DWORD v = 0, size = sizeof v;
    LONG e = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return e == ERROR_SUCCESS ? v : ~1u;
  };
  const std::vector<std::u16string> before{u"B"}, written{u"A", u"B"};
  // One run in its own scope, which ends by rollback. With write false it stops after the four
  // reads; with write true it goes on to change nearly all it read, so a leftover of any change
  // would fail the reads of the next run.
  auto run = [&](bool write) {
    Stand::RegistryTransaction txn;
    ASSERT_EQ(txn.Error(), ERROR_SUCCESS);
    EXPECT_EQ(read(u"Software\\QvUndo", u"kept"), 1u);
    // A missing value, and below a key whose parent A is missing too, are read on purpose, because
    // the writes that follow create exactly these.
    EXPECT_EQ(read(u"Software\\QvUndo", u"new"), ~1u);
    EXPECT_EQ(read(u"Software\\QvUndo\\A\\Deep", u"v"), ~0u);
    EXPECT_EQ(SubKeys(h), before);
    if (!write) return;
    ASSERT_EQ(SetDword(h, u"kept", 2), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(h, u"new", 3), ERROR_SUCCESS);
    HKEY deep = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QvUndo\\A\\Deep", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &deep, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetDword(deep, u"v", 4), ERROR_SUCCESS);
    RegCloseKey(deep);
    {
      // An inner scope whose commit hands its changes to the outer one. They are visible below,
      // kept = 5 and new gone, and still vanish when the outer scope rolls back.
      Stand::RegistryTransaction inner;
      ASSERT_EQ(SetDword(h, u"kept", 5), ERROR_SUCCESS);
      ASSERT_EQ(RegDeleteValueW(h, u"new"), ERROR_SUCCESS);
      ASSERT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(read(u"Software\\QvUndo", u"kept"), 5u);
    EXPECT_EQ(read(u"Software\\QvUndo", u"new"), ~1u);
    EXPECT_EQ(read(u"Software\\QvUndo\\A\\Deep", u"v"), 4u);
    EXPECT_EQ(SubKeys(h), written);
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\QvUndo\\A"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\QvUndo\\B"), ERROR_SUCCESS);
    EXPECT_EQ(read(u"Software\\QvUndo\\A\\Deep", u"v"), ~0u);
    EXPECT_EQ(read(u"Software\\QvUndo\\B", u""), ~0u);
    EXPECT_EQ(SubKeys(h), std::vector<std::u16string>{});
  };
  run(true);
  const size_t reads = Stand::RegistryFileReadCount();
  run(false);
  // The first run has read everything this one asks for. One more read is allowed for the missing
  // key; a larger count would mean the rollback threw away what was read before the scope.
  EXPECT_LE(Stand::RegistryFileReadCount(), reads + 1);
  run(true);
  run(false);
  EXPECT_EQ(read(u"Software\\QvUndo", u"kept"), 1u);
  EXPECT_EQ(read(u"Software\\QvUndo\\A\\Deep", u"v"), ~0u);
  EXPECT_EQ(SubKeys(h), before);
  // The file holds the same.
  std::string out;
  // Asked from another process, which knows nothing of this one's memory.
  EXPECT_EQ(RunChild("get 'Software\\QvUndo\\A\\Deep' v", &out), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RunChild("get 'Software\\QvUndo' kept", &out), 0);
  EXPECT_EQ(out, "1\n");
}

}  // namespace

namespace {

// Everything a caller can learn of a key below HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE in one view: its counts and longest lengths, each value
// (enumerated, then queried by name, and `probes` queried too), each subkey
// (enumerated, then opened by name, its values and subkeys in turn).
std::string Describe(HKEY root, const std::u16string& path, REGSAM view, const std::vector<std::u16string>& probes,
                     int depth = 0) {
  HKEY k = nullptr;
  LONG e = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &k);
  // A key that cannot be opened is described by its error alone, so two descriptions of a missing
  // key are equal, and a missing one differs from an empty one.
  if (e) return "open " + std::to_string(e) + "\n";
  std::string out;
  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  e = RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName, &maxData, nullptr,
                       nullptr);
  out += "info " + std::to_string(e) + " " + std::to_string(subKeys) + " " + std::to_string(maxSub) + " " +
         std::to_string(values) + " " + std::to_string(maxName) + " " + std::to_string(maxData) + "\n";
  // The probes are queried first, then each enumerated name, so that listing and querying have to
  // agree on the same values.
  std::vector<std::u16string> names = probes;
  for (DWORD i = 0;; ++i) {
    char16_t name[300];
    DWORD cch = 300, type = 0, size = 4096;
    // Any error ends this loop, so a value of more than 4096 bytes would cut the list short. The
    // largest value described in these tests has 602 bytes.
    BYTE data[4096];
    if (RegEnumValueW(k, i, name, &cch, nullptr, &type, data, &size)) break;
    names.emplace_back(name, cch);
    out += "value " + Stand::ToUtf8(std::u16string(name, cch)) + " " + std::to_string(type) + " " +
           std::string(reinterpret_cast<char*>(data), size) + "\n";
  }
  for (const auto& name : names) {
    DWORD type = 0, size = 4096;
    BYTE data[4096];
    e = RegQueryValueExW(k, name.c_str(), nullptr, &type, data, &size);
    out += "query " + Stand::ToUtf8(name) + " " + std::to_string(e);
    if (!e) out += " " + std::to_string(type) + " " + std::string(reinterpret_cast<char*>(data), size);
    out += "\n";
  }
  std::vector<std::u16string> subs;
  for (DWORD i = 0;; ++i) {
    char16_t name[300];
    DWORD cch = 300;
    if (RegEnumKeyExW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr)) break;
    subs.emplace_back(name, cch);
  }
  // Closed before going deeper: the names have been collected, and each level opens its keys by
  // full path.
  RegCloseKey(k);
  for (const auto& sub : subs) {
    out += "key " + Stand::ToUtf8(sub) + "\n";
    // Goes three levels below the starting key. Keys beneath the last level are listed by name but
    // not opened.
    if (depth < 3) out += Describe(root, path + u"\\" + sub, view, probes, depth + 1);
  }
  return out;
}

// The size counts the terminating NUL and is in bytes: "first" is stored as (5 + 1) * 2 = 12.
LONG SetSz(HKEY h, const char16_t* name, const std::u16string& v) {
  return RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                        static_cast<DWORD>((v.size() + 1) * 2));
}

LONG SetDw(HKEY h, const char16_t* name, DWORD v) {
  return RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Makes root\path (and the keys above it) and returns it open; nullptr on failure.
HKEY Make(HKEY root, const std::u16string& path, REGSAM view = 0) {
  // Callers close this handle themselves; it is not entered in the fixture's open_. The view flag
  // is added to full access, and 0 means the default view.
  HKEY h = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &h, nullptr)) return nullptr;
  return h;
}

}  // namespace

// Each case builds a tree, reads all of it (so what was read is kept), runs
// scopes over it, reads all of it again, and must read what a fresh start
// on the same file reads, and (when it undid everything) what it read
// before. `in` runs inside the scopes and checks what they read there.
TEST_F(RegistryTest, WhatIsReadAfterScopesEndIsWhatTheFileHolds) {
  using Step = std::function<void(const std::u16string& base)>;
  // One case: build makes the tree, scopes changes it, and undone tells whether the tree must
  // afterwards equal what build left. A view other than 0 makes the loop describe the 32-bit view
  // too.
  struct Case {
    const char* what;
    HKEY root;
    REGSAM view;
    Step build, scopes;
    bool undone;  // the file ends as it was before the scopes
  };
  auto key = [](HKEY root, const std::u16string& path, REGSAM view = 0) {
    HKEY h = Make(root, path, view);
    EXPECT_NE(h, nullptr) << Stand::ToUtf8(path);
    return h;
  };
  // Returns a build step for the given root. The tree is base with v = 1 and Name = "first", Alpha
  // with a = 10 and a subkey Deep, and an empty key beta; the cases below refer to these values.
  auto plain = [key](HKEY root) {
    return [key, root](const std::u16string& base) {
      HKEY b = key(root, base);
      ASSERT_EQ(SetDw(b, u"v", 1), ERROR_SUCCESS);
      ASSERT_EQ(SetSz(b, u"Name", u"first"), ERROR_SUCCESS);
      HKEY a = key(root, base + u"\\Alpha");
      ASSERT_EQ(SetDw(a, u"a", 10), ERROR_SUCCESS);
      RegCloseKey(key(root, base + u"\\Alpha\\Deep"));
      RegCloseKey(key(root, base + u"\\beta"));
      RegCloseKey(a);
      RegCloseKey(b);
    };
  };
  // Folds value and failure into one number: 1000000 plus the error when the value cannot be read,
  // 2000000 plus the error when the key cannot be opened. With ERROR_FILE_NOT_FOUND being 2 that
  // gives 1000002 and 2000002, far above the values stored here.
  auto dword = [](HKEY root, const std::u16string& path, const char16_t* name, REGSAM view = 0) {
    HKEY k = nullptr;
    LONG e = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &k);
    if (e) return 2000000u + static_cast<DWORD>(e);
    DWORD v = 0, size = sizeof v;
    e = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return e ? 1000000u + static_cast<DWORD>(e) : v;
  };
  const DWORD kNoKey = 2000000u + ERROR_FILE_NOT_FOUND, kNoValue = 1000000u + ERROR_FILE_NOT_FOUND;
  const HKEY hkcu = HKEY_CURRENT_USER, hklm = HKEY_LOCAL_MACHINE;
  const Case cases[] = {
      {"inner rolled back, outer committed", hkcu, 0, plain(hkcu),
       [&](const std::u16string& base) {
         Stand::RegistryTransaction outer;
         HKEY b = key(hkcu, base);
         ASSERT_EQ(SetDw(b, u"v", 2), ERROR_SUCCESS);
         {
           // The inner scope deletes Alpha, makes Gamma\Sub and sets v to 3. After its rollback
           // the outer scope must see its own v = 2, Alpha with a = 10 and no Gamma, and then
           // commits that state together with Delta.
           Stand::RegistryTransaction inner;
           ASSERT_EQ(SetDw(b, u"v", 3), ERROR_SUCCESS);
           ASSERT_EQ(RegDeleteValueW(b, u"Name"), ERROR_SUCCESS);
           RegCloseKey(key(hkcu, base + u"\\Gamma\\Sub"));
           ASSERT_EQ(RegDeleteTreeW(hkcu, (base + u"\\Alpha").c_str()), ERROR_SUCCESS);
           EXPECT_EQ(dword(hkcu, base, u"v"), 3u);
           EXPECT_EQ(dword(hkcu, base + u"\\alpha", u"a"), kNoKey);
         }
         EXPECT_EQ(dword(hkcu, base, u"v"), 2u);
         EXPECT_EQ(dword(hkcu, base + u"\\ALPHA", u"a"), 10u);
         EXPECT_EQ(dword(hkcu, base + u"\\Gamma", u""), kNoKey);
         RegCloseKey(key(hkcu, base + u"\\Delta"));
         ASSERT_EQ(outer.Commit(), ERROR_SUCCESS);
         RegCloseKey(b);
       },
       false},
      {"inner committed, outer rolled back", hkcu, 0, plain(hkcu),
       [&](const std::u16string& base) {
         // This outer scope has no commit. The inner one commits into it, so its changes show
         // until the end of the step and are then undone with the rest.
         Stand::RegistryTransaction outer;
         HKEY b = key(hkcu, base);
         {
           Stand::RegistryTransaction inner;
           ASSERT_EQ(SetDw(b, u"v", 3), ERROR_SUCCESS);
           ASSERT_EQ(SetDw(b, u"added", 4), ERROR_SUCCESS);
           RegCloseKey(key(hkcu, base + u"\\Gamma\\Sub"));
           ASSERT_EQ(RegDeleteKeyW(hkcu, (base + u"\\beta").c_str()), ERROR_SUCCESS);
           ASSERT_EQ(inner.Commit(), ERROR_SUCCESS);
         }
         EXPECT_EQ(dword(hkcu, base, u"v"), 3u);
         EXPECT_EQ(dword(hkcu, base, u"added"), 4u);
         EXPECT_EQ(dword(hkcu, base + u"\\BETA", u""), kNoKey);
         RegCloseKey(b);
       },
       true},
      {"a key deleted and made again with other values and subkeys", hkcu, 0, plain(hkcu),
       [&](const std::u16string& base) {
         Stand::RegistryTransaction txn;
         EXPECT_EQ(dword(hkcu, base + u"\\Alpha", u"a"), 10u);
         ASSERT_EQ(RegDeleteTreeW(hkcu, (base + u"\\Alpha").c_str()), ERROR_SUCCESS);
         HKEY again = key(hkcu, base + u"\\ALPHA");
         // The new Alpha reuses the value name a with another type, so data remembered for the
         // deleted key would show as 10 or as a REG_DWORD. Its old subkey Deep must not come back
         // either.
         ASSERT_EQ(SetSz(again, u"a", u"text"), ERROR_SUCCESS);
         ASSERT_EQ(SetDw(again, u"b", 20), ERROR_SUCCESS);
         RegCloseKey(key(hkcu, base + u"\\alpha\\Other"));
         EXPECT_EQ(dword(hkcu, base + u"\\Alpha", u"b"), 20u);
         EXPECT_EQ(dword(hkcu, base + u"\\Alpha\\Deep", u""), kNoKey);
         DWORD type = 0;
         EXPECT_EQ(RegQueryValueExW(again, u"a", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
         EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
         RegCloseKey(again);
       },
       true},
      {"a value set, deleted and set with another type", hkcu, 0, plain(hkcu),
       [&](const std::u16string& base) {
         Stand::RegistryTransaction txn;
         HKEY b = key(hkcu, base);
         ASSERT_EQ(SetDw(b, u"v", 5), ERROR_SUCCESS);
         ASSERT_EQ(RegDeleteValueW(b, u"V"), ERROR_SUCCESS);
         EXPECT_EQ(dword(hkcu, base, u"v"), kNoValue);
         // The value returns as a string, longer than the DWORD it replaces, and Name turns from a
         // string into a DWORD. Type, size and data must all change together.
         ASSERT_EQ(SetSz(b, u"V", u"now a string, longer than before"), ERROR_SUCCESS);
         ASSERT_EQ(RegDeleteValueW(b, u"Name"), ERROR_SUCCESS);
         ASSERT_EQ(SetDw(b, u"name", 7), ERROR_SUCCESS);
         EXPECT_EQ(dword(hkcu, base, u"NAME"), 7u);
         RegCloseKey(b);
       },
       true},
      {"the same, committed", hkcu, 0, plain(hkcu),
       [&](const std::u16string& base) {
         Stand::RegistryTransaction txn;
         HKEY b = key(hkcu, base);
         ASSERT_EQ(SetDw(b, u"v", 5), ERROR_SUCCESS);
         ASSERT_EQ(RegDeleteValueW(b, u"V"), ERROR_SUCCESS);
         ASSERT_EQ(SetSz(b, u"V", u"now a string, longer than before"), ERROR_SUCCESS);
         ASSERT_EQ(RegDeleteValueW(b, u"Name"), ERROR_SUCCESS);
         ASSERT_EQ(SetDw(b, u"name", 7), ERROR_SUCCESS);
         ASSERT_EQ(txn.Commit(), ERROR_SUCCESS);
         RegCloseKey(b);
       },
       false},
      {"longer names and data made and rolled back (counts, longest lengths)", hkcu, 0, plain(hkcu),
       [&](const std::u16string& base) {
         // The tree has Alpha and beta, so two more keys make 4, and v, Name and the new value
         // make 3. The longest subkey name has 37 characters, and 300 letters with a NUL take 602
         // bytes. The rollback must bring these maximums down again.
         Stand::RegistryTransaction txn;
         HKEY b = key(hkcu, base);
         ASSERT_EQ(SetSz(b, u"AVeryMuchLongerValueNameThanAnyOther", std::u16string(300, u'x')), ERROR_SUCCESS);
         RegCloseKey(key(hkcu, base + u"\\AVeryMuchLongerSubkeyNameThanAnyOther"));
         RegCloseKey(key(hkcu, base + u"\\0first"));
         DWORD subKeys = 0, maxSub = 0, values = 0, maxData = 0;
         ASSERT_EQ(RegQueryInfoKeyW(b, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, nullptr,
                                    &maxData, nullptr, nullptr),
                   ERROR_SUCCESS);
         EXPECT_EQ(subKeys, 4u);
         EXPECT_EQ(maxSub, 37u);
         EXPECT_EQ(values, 3u);
         EXPECT_EQ(maxData, 602u);
         RegCloseKey(b);
       },
       true},
      {"paths spelt in other cases, deleted and made again", hkcu, 0, plain(hkcu),
       [&](const std::u16string& base) {
         // Two more spellings of the same path, converted by the distance of 32 between ASCII
         // capitals and small letters; base itself holds ASCII only.
         std::u16string upper = base, lower = base;
         for (auto& c : upper) c = c >= u'a' && c <= u'z' ? c - 32 : c;
         for (auto& c : lower) c = c >= u'A' && c <= u'Z' ? c + 32 : c;
         // Read before the scope starts, so that both spellings, and the missing key below them,
         // can be remembered with their old answers.
         EXPECT_EQ(dword(hkcu, upper + u"\\ALPHA", u"A"), 10u);
         EXPECT_EQ(dword(hkcu, lower + u"\\alpha", u"a"), 10u);
         EXPECT_EQ(dword(hkcu, lower + u"\\alpha\\missing", u"a"), kNoKey);
         Stand::RegistryTransaction txn;
         ASSERT_EQ(RegDeleteTreeW(hkcu, (lower + u"\\alpha").c_str()), ERROR_SUCCESS);
         EXPECT_EQ(dword(hkcu, upper + u"\\ALPHA", u"A"), kNoKey);
         EXPECT_EQ(dword(hkcu, base + u"\\Alpha", u"a"), kNoKey);
         HKEY m = key(hkcu, upper + u"\\ALPHA\\MISSING");
         ASSERT_EQ(SetDw(m, u"a", 11), ERROR_SUCCESS);
         RegCloseKey(m);
         EXPECT_EQ(dword(hkcu, lower + u"\\alpha\\missing", u"a"), 11u);
         // ALPHA exists again as the parent of MISSING, but as a new key without values: the
         // answer is a missing value, not a missing key and not the old 10.
         EXPECT_EQ(dword(hkcu, upper + u"\\ALPHA", u"A"), kNoValue);
       },
       true},
      {"the two views of the machine's software key", hklm, KEY_WOW64_64KEY,
       [&](const std::u16string& base) {
         HKEY b64 = key(hklm, base, KEY_WOW64_64KEY);
         ASSERT_EQ(SetDw(b64, u"v", 64), ERROR_SUCCESS);
         RegCloseKey(key(hklm, base + u"\\Only64", KEY_WOW64_64KEY));
         RegCloseKey(b64);
         // Built in the 64-bit view alone, so the 32-bit one must not have the key. The step below
         // asks once more before it makes it there.
         EXPECT_EQ(dword(hklm, base, u"v", KEY_WOW64_32KEY), kNoKey);
       },
       [&](const std::u16string& base) {
         EXPECT_EQ(dword(hklm, base, u"v", KEY_WOW64_32KEY), kNoKey);
         Stand::RegistryTransaction txn;
         HKEY b32 = key(hklm, base, KEY_WOW64_32KEY);
         ASSERT_EQ(SetDw(b32, u"v", 32), ERROR_SUCCESS);
         RegCloseKey(key(hklm, base + u"\\Only32", KEY_WOW64_32KEY));
         RegCloseKey(b32);
         // Both keys are read under the same path and must keep their own values, and Only32 must
         // not appear in the 64-bit view.
         EXPECT_EQ(dword(hklm, base, u"v", KEY_WOW64_32KEY), 32u);
         EXPECT_EQ(dword(hklm, base, u"v", KEY_WOW64_64KEY), 64u);
         EXPECT_EQ(dword(hklm, base + u"\\Only32", u"", KEY_WOW64_64KEY), kNoKey);
         ASSERT_EQ(RegDeleteKeyExW(hklm, (base + u"\\Only64").c_str(), KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
         EXPECT_EQ(dword(hklm, base + u"\\Only64", u"", KEY_WOW64_64KEY), kNoKey);
       },
       true},
      {"another process commits after a rolled-back scope", hkcu, 0, plain(hkcu),
       [&](const std::u16string& base) {
         {
           Stand::RegistryTransaction txn;
           HKEY b = key(hkcu, base);
           ASSERT_EQ(SetDw(b, u"v", 2), ERROR_SUCCESS);
           RegCloseKey(b);
         }
         std::string out;
         // The child writes after the rollback, when this process may hold Alpha in memory from
         // before the scope. Its 12 must replace the remembered 10.
         ASSERT_EQ(RunChild("set '" + Stand::ToUtf8(base) + "\\Alpha' a 12", &out), 0);
         EXPECT_EQ(dword(hkcu, base + u"\\Alpha", u"a"), 12u);
         ASSERT_EQ(RunChild("set '" + Stand::ToUtf8(base) + "\\Epsilon' e 13", &out), 0);
         Stand::RegistryTransaction txn;
         EXPECT_EQ(dword(hkcu, base + u"\\Epsilon", u"e"), 13u);
         // The scope above set v to 2 and was rolled back, so the value of the build step must be
         // in force beside the child's new ones.
         EXPECT_EQ(dword(hkcu, base, u"v"), 1u);
       },
       false},
      {"a second process reads the file while a scope is open", hkcu, 0, plain(hkcu),
       [&](const std::u16string& base) {
         Stand::RegistryTransaction txn;
         HKEY b = key(hkcu, base);
         ASSERT_EQ(SetDw(b, u"v", 2), ERROR_SUCCESS);
         RegCloseKey(b);
         std::string out;
         // The child runs while the scope is open and must see the stored 1, whereas this process
         // goes on seeing its own 2.
         ASSERT_EQ(RunChild("get '" + Stand::ToUtf8(base) + "' v", &out), 0);
         EXPECT_EQ(out, "1\n");
         EXPECT_EQ(dword(hkcu, base, u"v"), 2u);
       },
       true},
  };
  // Numbers the base keys, QvCases0, QvCases1 and so on, because the cases that commit leave their
  // trees behind.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string base =
        std::u16string(c.root == hklm ? u"SOFTWARE" : u"Software") + u"\\QvCases" + Stand::ToUtf16(std::to_string(n++));
    // Queried in every described key, present there or not, so that missing names and a second
    // spelling of v are remembered and compared too.
    const std::vector<std::u16string> probes{u"v", u"V", u"missing", u"name", u"a", u"b"};
    c.build(base);
    const std::string before = Describe(c.root, base, c.view, probes);
    // The second description may come from memory and must equal the first; it also leaves
    // everything read before the scopes run.
    EXPECT_EQ(Describe(c.root, base, c.view, probes), before);
    const std::string other = c.view ? Describe(c.root, base, KEY_WOW64_32KEY, probes) : std::string();
    c.scopes(base);
    const std::string after = Describe(c.root, base, c.view, probes);
    const std::string otherAfter = c.view ? Describe(c.root, base, KEY_WOW64_32KEY, probes) : std::string();
    // The build and scope steps close their own handles, but whatever is in open_ must go before
    // the database is closed.
    for (HKEY k : open_) RegCloseKey(k);
    open_.clear();
    Stand::ResetAll();  // the file as a fresh start reads it
    // Compares what this process believed after the scopes with what the reopened file says.
    EXPECT_EQ(after, Describe(c.root, base, c.view, probes));
    if (c.view) EXPECT_EQ(otherAfter, Describe(c.root, base, KEY_WOW64_32KEY, probes));
    if (c.undone) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(otherAfter, other);
    } else {
      // Guards the cases that commit: if their changes had been lost, both descriptions would
      // agree and the comparison with the file would pass unnoticed.
      EXPECT_NE(after, before);
    }
  }
}

// A key made in a scope is gone with its rollback: a handle opened to it
// then answers that, whatever is made after, in the same outer scope or
// outside any.
TEST_F(RegistryTest, AHandleToAKeyOfARolledBackScopeFindsItGone) {
  HKEY base = Create(HKEY_CURRENT_USER, u"Software\\QvGoneHandles");
  ASSERT_EQ(SetDw(base, u"v", 1), ERROR_SUCCESS);
  struct Case {
    const char* what;
    bool inner;  // made in an inner scope that rolls back inside an outer one
  };
  for (const Case c : {Case{"outer scope", false}, Case{"inner scope", true}}) {
    SCOPED_TRACE(c.what);
    HKEY made = nullptr, below = nullptr;
    // Holds the surrounding scope in the inner case alone. It has to outlive the block below, so
    // that the keys made after the rollback are made in the same outer scope.
    std::optional<Stand::RegistryTransaction> outer;
    if (c.inner) outer.emplace();
    {
      Stand::RegistryTransaction txn;
      ASSERT_EQ(txn.Error(), ERROR_SUCCESS);
      made = Make(HKEY_CURRENT_USER, u"Software\\QvGoneHandles\\Made");
      ASSERT_NE(made, nullptr);
      ASSERT_EQ(SetDw(made, u"mine", 5), ERROR_SUCCESS);
      below = Make(made, u"Below");
      ASSERT_NE(below, nullptr);
      EXPECT_EQ(GetDword(made, u"mine"), 5u);
    }  // rolled back
    // New keys, one with a value of the same name, made after the rollback.
    HKEY other = Make(HKEY_CURRENT_USER, u"Software\\QvGoneHandles\\Other");
    ASSERT_NE(other, nullptr);
    // Uses the same value name with 9 instead of 5. If the old handle were taken for this new key,
    // its query below would succeed and return 9.
    ASSERT_EQ(SetDw(other, u"mine", 9), ERROR_SUCCESS);
    HKEY other2 = Make(other, u"Sub");
    ASSERT_NE(other2, nullptr);
    DWORD v = 0, size = sizeof v;
    EXPECT_EQ(RegQueryValueExW(made, u"mine", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(SetDw(made, u"written", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(SetDw(below, u"written", 1), ERROR_KEY_DELETED);
    char16_t name[64];
    DWORD cch = 64;
    EXPECT_EQ(RegEnumKeyExW(made, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    // "Sub" exists below the new key Other, so this open would succeed if the stale handle led
    // there.
    EXPECT_NE(RegOpenKeyExW(made, u"Sub", 0, KEY_READ, &sub), ERROR_SUCCESS);
    EXPECT_NE(RegCreateKeyExW(below, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(other, u"mine"), 9u);
    EXPECT_EQ(ValueNames(other), std::vector<std::u16string>{u"mine"});
    EXPECT_EQ(SubKeys(other), std::vector<std::u16string>{u"Sub"});
    EXPECT_EQ(ValueNames(other2), std::vector<std::u16string>{});
    // A handle has to be closed even when its key is gone, and closing it still succeeds.
    EXPECT_EQ(RegCloseKey(made), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(below), ERROR_SUCCESS);
    RegCloseKey(other2);
    RegCloseKey(other);
    outer.reset();  // in the inner case, takes "Other" back too
    // In the other case nothing rolls Other back, so it is deleted here; either way the next round
    // and the last check start from an empty base.
    if (!c.inner) ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\QvGoneHandles\\Other"), ERROR_SUCCESS);
  }
  EXPECT_EQ(SubKeys(base), std::vector<std::u16string>{});
}

// A key just made holds no values nor subkeys: read at once, then given
// values one by one (set, overwritten, deleted and set again) and a subkey,
// it lists and reads them as the file holds them, alone or in a scope, and
// another process reads them after a commit; a missing path opened before
// the key was made leads to it, and its parent, listed before, lists it in
// its place.
TEST_F(RegistryTest, AKeyJustMadeReadsAndTakesItsValuesAsTheFileHoldsThem) {
  struct Case {
    const char* what;
    int scopes;   // 0: none, 1: one scope, 2: an inner scope in an outer one
    bool commit;  // the scopes commit (else they roll back)
  };
  // The four cases differ in what surrounds the same calls. In the last one the inner scope
  // commits but the outer does not, so commit is false and nothing may remain.
  const Case cases[] = {{"no scope", 0, true},
                        {"a scope committed", 1, true},
                        {"a scope rolled back", 1, false},
                        {"an inner scope committed, the outer rolled back", 2, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string top = u"Software\\QvFresh" + Stand::ToUtf16(std::to_string(n++));
    const std::u16string path = top + u"\\Made\\Deep";
    HKEY parent = Make(HKEY_CURRENT_USER, top);
    ASSERT_NE(parent, nullptr);
    RegCloseKey(Make(parent, u"Zed"));
    // Lists the parent before the key is made, so that the new key has to enter a list that may
    // already be in memory.
    EXPECT_EQ(SubKeys(parent), std::vector<std::u16string>{u"Zed"});
    std::optional<Stand::RegistryTransaction> outer, inner;
    if (c.scopes >= 1) outer.emplace();
    if (c.scopes == 2) inner.emplace();
    HKEY probe = nullptr;
    // The missing path is asked for first, so that making the key must replace a remembered
    // failure.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
    HKEY h = Make(HKEY_CURRENT_USER, path);
    ASSERT_NE(h, nullptr);
    DWORD v = 0, size = sizeof v;
    EXPECT_EQ(RegQueryValueExW(h, u"a", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(SetDw(h, u"a", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDw(h, u"B", 2), ERROR_SUCCESS);
    ASSERT_EQ(SetDw(h, u"c", 3), ERROR_SUCCESS);
    ASSERT_EQ(SetDw(h, u"A", 4), ERROR_SUCCESS);  // overwritten: keeps its place, takes the new name
    ASSERT_EQ(RegDeleteValueW(h, u"b"), ERROR_SUCCESS);
    ASSERT_EQ(SetDw(h, u"b", 5), ERROR_SUCCESS);  // set again: last
    // Made as a, B, c. Writing A renames a in place, deleting b removes B, and setting b again
    // adds it at the end, which gives A, c, b.
    EXPECT_EQ(ValueNames(h), (std::vector<std::u16string>{u"A", u"c", u"b"}));
    EXPECT_EQ(GetDword(h, u"a"), 4u);
    EXPECT_EQ(GetDword(h, u"B"), 5u);
    EXPECT_EQ(GetDword(h, u"c"), 3u);
    EXPECT_EQ(SubKeys(parent), (std::vector<std::u16string>{u"Made", u"Zed"}));
    {
      // A scope inside, rolled back, takes its own changes of the key only.
      Stand::RegistryTransaction nested;
      ASSERT_EQ(nested.Error(), ERROR_SUCCESS);
      ASSERT_EQ(SetDw(h, u"inner", 6), ERROR_SUCCESS);
      ASSERT_EQ(SetDw(h, u"c", 7), ERROR_SUCCESS);
      ASSERT_EQ(RegDeleteValueW(h, u"a"), ERROR_SUCCESS);
      // From A, c, b the inner scope adds inner at the end, overwrites c in place and deletes A,
      // leaving c, b, inner. The checks after the block expect the former list and c = 3.
      EXPECT_EQ(ValueNames(h), (std::vector<std::u16string>{u"c", u"b", u"inner"}));
    }
    EXPECT_EQ(ValueNames(h), (std::vector<std::u16string>{u"A", u"c", u"b"}));
    EXPECT_EQ(GetDword(h, u"c"), 3u);
    EXPECT_EQ(RegQueryValueExW(h, u"inner", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_FILE_NOT_FOUND);
    HKEY sub = nullptr;
    // Asked for through the handle and through the full path, so both ways may remember that Sub
    // is missing before it is made.
    EXPECT_EQ(RegOpenKeyExW(h, u"Sub", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (path + u"\\Sub").c_str(), 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SubKeys(h), std::vector<std::u16string>{});
    RegCloseKey(Make(h, u"Sub"));
    EXPECT_EQ(SubKeys(h), std::vector<std::u16string>{u"Sub"});
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (path + u"\\SUB").c_str(), 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(again), (std::vector<std::u16string>{u"A", u"c", u"b"}));
    RegCloseKey(again);
    RegCloseKey(h);
    // The inner scope ends before the outer one, as nested scopes must; in the case with two
    // scopes its commit passes the changes to the outer scope only.
    if (inner) {
      ASSERT_EQ(inner->Commit(), ERROR_SUCCESS);
      inner.reset();
    }
    if (outer && c.commit) ASSERT_EQ(outer->Commit(), ERROR_SUCCESS);
    // Ends the scope if there is one, and rolls it back unless the line above committed it. The
    // checks that follow need it to be over, the child's above all.
    outer.reset();
    HKEY after = nullptr;
    const LONG open = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &after);
    std::string out;
    const int child = RunChild("get '" + Stand::ToUtf8(path) + "' c", &out);
    // Nothing was committed: neither this process nor the child may find the key, and the parent's
    // list has to be back to Zed.
    if (!c.commit) {
      EXPECT_EQ(open, ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(child, ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(SubKeys(parent), std::vector<std::u16string>{u"Zed"});
      RegCloseKey(parent);
      continue;
    }
    EXPECT_EQ(SubKeys(parent), (std::vector<std::u16string>{u"Made", u"Zed"}));
    RegCloseKey(parent);
    ASSERT_EQ(open, ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(after), (std::vector<std::u16string>{u"A", u"c", u"b"}));
    EXPECT_EQ(GetDword(after, u"b"), 5u);
    RegCloseKey(after);
    EXPECT_EQ(child, 0);
    EXPECT_EQ(out, "3\n");
  }
}

// A scope that is never committed keeps what it changes in memory only: the
// same calls, made once in a plain scope rolled back and once in such a
// scope, give the same answers one by one (values read whole, in part and by
// size, listed, counted, of keys it made and of keys there before; keys
// made, nested, listed among those of the file, deleted (its own and the
// file's, leaves and trees, in either view), made again, opened again, and
// handles left on them; inner scopes rolled back and kept), and after either
// the registry, in this process and in another, holds what it held before.
TEST_F(RegistryTest, ANeverCommittedScopeAnswersAsARolledBackOne) {
  HKEY base = Create(HKEY_CURRENT_USER, u"Software\\QvOverlay");
  // The tree built from here on is in the file before either run. Both runs change it, so the
  // second one can only match the first if the first left it as it was.
  ASSERT_EQ(SetDword(base, u"Old", 1), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(base, u"Second", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"s"), 4), ERROR_SUCCESS);
  HKEY kept = Create(base, u"Kept");
  ASSERT_EQ(SetDword(kept, u"k", 3), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(kept, u"k2", 4), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(kept, u"k3", 6), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(Create(kept, u"Below"), u"b", 5), ERROR_SUCCESS);
  // A tree of the file: keys deleted, emptied and made again by the scope.
  HKEY tree = Create(base, u"Tree");
  ASSERT_EQ(SetDword(tree, u"t", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(Create(tree, u"X\\Y"), u"y", 2), ERROR_SUCCESS);
  // X exists already as the parent of Y, so this opens it and gives it a value of its own.
  ASSERT_EQ(SetDword(Create(tree, u"X"), u"x", 3), ERROR_SUCCESS);
  // The names mix ASCII, an accented letter, a character outside the 16-bit range and a full-width
  // letter, to check that keys made in a scope are sorted among them just as the file's are.
  for (const char16_t* n : {u"Z", u"m\u00e9", u"\U0001F600", u"\uFF21", u"b"}) ASSERT_EQ(SetDword(Create(tree, n), u"v", 4), ERROR_SUCCESS);
  // Both views of HKLM\SOFTWARE.
  HKEY soft64 = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvOverlay", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  HKEY soft32 = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvOverlay", KEY_ALL_ACCESS | KEY_WOW64_32KEY);
  ASSERT_EQ(SetDword(soft64, u"w", 64), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(soft32, u"w", 32), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(Create(soft64, u"Only64"), u"o", 1), ERROR_SUCCESS);

  using Log = std::vector<std::string>;
  auto hex = [](const BYTE* p, DWORD n) {
    std::string out;
    char b[4];
    for (DWORD i = 0; i < n; ++i) {
      snprintf(b, sizeof b, "%02x", p[i]);
      out += b;
    }
    return out;
  };
  auto utf8 = [](const char16_t* p, DWORD n) { return Stand::ToUtf8(std::u16string(p, n)); };
  // Asks for one value in three ways and logs all answers in one line: with ample room, for the
  // size alone, and with a buffer of two bytes. At most 64 bytes of data go into the line; the
  // size covers the rest.
  auto query = [&](Log& log, HKEY h, const char16_t* name) {
    std::vector<BYTE> buf(70000);
    DWORD type = 0, size = DWORD(buf.size());
    LONG e = RegQueryValueExW(h, name, nullptr, &type, buf.data(), &size);
    std::string line = "query " + Stand::ToUtf8(name ? name : u"(null)") + " " + std::to_string(e);
    if (!e) line += " " + std::to_string(type) + " " + std::to_string(size) + " " + hex(buf.data(), std::min<DWORD>(size, 64));
    DWORD sizeOnly = 0;
    line += " | " + std::to_string(RegQueryValueExW(h, name, nullptr, nullptr, nullptr, &sizeOnly)) + " " +
            std::to_string(sizeOnly);
    BYTE small[2];
    DWORD smallSize = sizeof small;
    line += " | " + std::to_string(RegQueryValueExW(h, name, nullptr, nullptr, small, &smallSize)) + " " +
            std::to_string(smallSize);
    log.push_back(line);
  };
  // Logs the whole list of values with the error that ends it, then the result of the ANSI call
  // for the first value, then the counts and longest lengths.
  auto values = [&](Log& log, HKEY h) {
    std::string line = "values";
    for (DWORD i = 0;; ++i) {
      char16_t name[300];
      std::vector<BYTE> data(70000);
      DWORD cch = 300, type = 0, size = DWORD(data.size());
      LONG e = RegEnumValueW(h, i, name, &cch, nullptr, &type, data.data(), &size);
      if (e) {
        line += " end " + std::to_string(e);
        break;
      }
      line += " [" + utf8(name, cch) + " " + std::to_string(type) + " " + std::to_string(size) + " " +
              hex(data.data(), std::min<DWORD>(size, 16)) + "]";
    }
    char name[300];
    DWORD cch = 300, type = 0;
    line += " A0: " + std::to_string(RegEnumValueA(h, 0, name, &cch, nullptr, &type, nullptr, nullptr));
    DWORD subKeys = 0, maxSub = 0, count = 0, maxName = 0, maxData = 0;
    line += " info " + std::to_string(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr,
                                                       &count, &maxName, &maxData, nullptr, nullptr));
    line += " " + std::to_string(subKeys) + " " + std::to_string(maxSub) + " " + std::to_string(count) + " " +
            std::to_string(maxName) + " " + std::to_string(maxData);
    log.push_back(line);
  };
  auto subkeys = [&](Log& log, HKEY h) {
    std::string line = "subkeys";
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      DWORD cch = 256;
      LONG e = RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
      if (e) {
        line += " end " + std::to_string(e);
        break;
      }
      line += " " + utf8(name, cch);
    }
    log.push_back(line);
  };
  // The handles of the run in progress, kept apart from open_ because the run closes them itself
  // at set points. The most recent one is reached through back().
  std::vector<HKEY> handles;
  // Also logs the disposition, so the two kinds of scope must agree on whether a key was made or
  // was there already.
  auto make = [&](Log& log, HKEY from, const char16_t* path) {
    HKEY h = nullptr;
    DWORD disp = 0;
    LONG e = RegCreateKeyExW(from, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, &disp);
    log.push_back("create " + Stand::ToUtf8(path) + " " + std::to_string(e) + " " + std::to_string(disp));
    if (h) handles.push_back(h);
    return h;
  };
  auto open = [&](Log& log, HKEY from, const char16_t* path) {
    HKEY h = nullptr;
    LONG e = RegOpenKeyExW(from, path, 0, KEY_ALL_ACCESS, &h);
    log.push_back("open " + Stand::ToUtf8(path) + " " + std::to_string(e));
    if (h) handles.push_back(h);
    return h;
  };
  auto set = [&](Log& log, HKEY h, const char16_t* name, DWORD type, const std::string& bytes) {
    log.push_back("set " + Stand::ToUtf8(name ? name : u"(null)") + " " +
                  std::to_string(RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                                DWORD(bytes.size()))));
  };
  auto del = [&](Log& log, HKEY h, const char16_t* name) {
    log.push_back("delete " + Stand::ToUtf8(name) + " " + std::to_string(RegDeleteValueW(h, name)));
  };
  auto dword = [](DWORD v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  // Like make and open, but with the rights and view flags chosen by the caller, which are logged
  // as a number too.
  auto openSam = [&](Log& log, HKEY from, const char16_t* path, REGSAM sam, bool create) {
    HKEY h = nullptr;
    DWORD disp = 0;
    LONG e = create ? RegCreateKeyExW(from, path, 0, nullptr, 0, sam, nullptr, &h, &disp)
                    : RegOpenKeyExW(from, path, 0, sam, &h);
    log.push_back((create ? "create " : "open ") + Stand::ToUtf8(path) + " " + std::to_string(sam) + " " +
                  std::to_string(e) + " " + std::to_string(disp));
    if (h) handles.push_back(h);
    return h;
  };
  // The number picks the call: 0 the plain delete, 1 the tree delete, 2 the shell's tree delete, 3
  // the plain delete with the 32-bit view flag. A null path is for the tree delete, which then
  // empties the key itself.
  auto deleteKey = [&](Log& log, HKEY from, const char16_t* path, int how) {
    LONG e = how == 0   ? RegDeleteKeyW(from, path)
             : how == 1 ? RegDeleteTreeW(from, path)
             : how == 2 ? SHDeleteKeyW(from, path)
                        : RegDeleteKeyExW(from, path, KEY_WOW64_32KEY, 0);
    log.push_back("delete key " + Stand::ToUtf8(path ? path : u"(own)") + " " + std::to_string(how) + " " +
                  std::to_string(e));
  };
  auto getValue = [&](Log& log, HKEY from, const char16_t* path, const char16_t* name) {
    DWORD v = 0, size = sizeof v, type = 0;
    LONG e = RegGetValueW(from, path, name, RRF_RT_ANY, &type, &v, &size);
    log.push_back("get " + Stand::ToUtf8(path) + " " + Stand::ToUtf8(name) + " " + std::to_string(e) + " " +
                  std::to_string(type) + " " + std::to_string(v));
  };
  // A key made in a scope rolled back, then one elsewhere, which the file
  // gives the first one's id again: deleted by its own handle, it leaves its
  // own parent's list.
  auto fleeting = [&](Log& log) {
    {
      Stand::RegistryTransaction inner;
      make(log, base, u"Fleeting");
    }
    HKEY heir = make(log, kept, u"Heir");
    subkeys(log, kept);
    subkeys(log, base);
    // An empty path names the handle's own key. Heir must vanish from the list of Kept, its
    // parent, and the list of base must not be changed by it; the listings before and after record
    // both.
    log.push_back("delete own " + std::to_string(RegDeleteKeyW(heir, u"")));
    subkeys(log, kept);
    subkeys(log, base);
  };
  // Calls on the file's own keys: values written over, keys deleted and made
  // again below them, in the order listed.
  auto fileKeys = [&](Log& log) {
    set(log, kept, u"k", REG_DWORD, dword(30));
    values(log, kept);  // in the file's order
    set(log, kept, u"new", REG_SZ, std::string("n\0\0\0", 4));
    del(log, kept, u"k2");
    del(log, kept, u"absent");
    set(log, kept, u"K2", REG_DWORD, dword(40));  // last now
    // Kept began as k, k2, k3. With new added, k2 deleted and K2 set afterwards, the order is k,
    // k3, new, K2.
    values(log, kept);
    query(log, kept, u"K");
    query(log, kept, u"k2");
    getValue(log, base, u"Kept", u"new");
    getValue(log, base, u"Kept\\Below", u"b");
    HKEY t = open(log, base, u"Tree");
    HKEY y = open(log, t, u"X\\Y");
    HKEY x = open(log, t, u"X");
    subkeys(log, t);
    values(log, t);
    // Made among the file's keys, and below them.
    make(log, t, u"A\u00e9");
    make(log, t, u"\uFF41b");  // upper-cased: after U+FF21
    // Makes three levels below a key of the file with one call; the two parents are new as well.
    make(log, t, u"c\\D\\E");
    make(log, x, u"New");
    make(log, t, u"z");  // there already
    subkeys(log, t);
    subkeys(log, x);
    values(log, t);
    deleteKey(log, t, u"Z", 0);
    deleteKey(log, t, u"Z", 0);  // gone already
    open(log, t, u"Z");
    deleteKey(log, t, u"X", 0);  // has subkeys
    deleteKey(log, t, u"c", 0);
    subkeys(log, t);
    {
      Stand::RegistryTransaction inner;  // rolled back: the tree comes back
      deleteKey(log, base, u"Tree", 1);
      open(log, base, u"Tree\\X\\Y");
      // The handle y was opened before the tree was deleted, so its answer in here is that of a
      // deleted key, and after the block it must read its value again.
      query(log, y, u"y");
      subkeys(log, base);
      make(log, base, u"Tree\\X");
      // The key just made by the line above, which shares its path with the deleted X but must
      // have none of its values or subkeys.
      values(log, handles.back());
      subkeys(log, handles.back());
    }
    subkeys(log, base);
    subkeys(log, t);
    query(log, y, u"y");
    values(log, x);
    {
      Stand::RegistryTransaction inner;  // kept
      deleteKey(log, t, u"X", 2);
      set(log, t, u"t", REG_DWORD, dword(11));
      EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
    query(log, y, u"y");  // the file's key deleted: its handle says so
    values(log, x);
    subkeys(log, x);
    open(log, t, u"X\\Y");
    open(log, t, u"X\\New");
    // A new key at the path of the deleted one. The old handle y is queried again afterwards and
    // must not come back to life through it.
    HKEY again = make(log, t, u"X\\Y");
    values(log, again);
    subkeys(log, t);
    query(log, y, u"y");
    values(log, t);
    deleteKey(log, t, nullptr, 1);  // its own values and subkeys
    values(log, t);
    subkeys(log, t);
    query(log, again, u"y");
    make(log, t, u"b");
    set(log, t, u"t", REG_DWORD, dword(12));
    values(log, t);
    subkeys(log, t);
    // A deleted key's name opened and made again from the root, by its path.
    openSam(log, HKEY_CURRENT_USER, u"Software\\QvOverlay\\Tree\\X", KEY_READ, false);
    openSam(log, HKEY_CURRENT_USER, u"software\\qvoverlay\\tree\\m\u00c9", KEY_READ, false);
    // The two views of HKLM\SOFTWARE.
    HKEY s64 = openSam(log, HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvOverlay", KEY_ALL_ACCESS | KEY_WOW64_64KEY, false);
    HKEY s32 = openSam(log, HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvOverlay", KEY_ALL_ACCESS | KEY_WOW64_32KEY, false);
    openSam(log, HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvOverlay\\Made32", KEY_ALL_ACCESS | KEY_WOW64_32KEY, true);
    set(log, s32, u"w", REG_DWORD, dword(33));
    set(log, s64, u"x", REG_DWORD, dword(65));
    values(log, s64);
    values(log, s32);
    subkeys(log, s64);
    subkeys(log, s32);
    openSam(log, HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvOverlay\\Made32", KEY_READ | KEY_WOW64_64KEY, false);
    deleteKey(log, s64, u"Only64", 3);  // asked in the 32-bit view: the key is the 64-bit one's below it
    subkeys(log, s64);
    HKEY hklm = openSam(log, HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_ALL_ACCESS | KEY_WOW64_32KEY, false);
    deleteKey(log, hklm, u"QvOverlay", 3);
    openSam(log, HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvOverlay", KEY_READ | KEY_WOW64_32KEY, false);
    openSam(log, HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvOverlay", KEY_READ | KEY_WOW64_64KEY, false);
    values(log, s32);
    values(log, s64);
    // A key made, deleted and made again: the first handle stays gone.
    HKEY first = make(log, base, u"Twice");
    set(log, first, u"v", REG_DWORD, dword(1));
    deleteKey(log, base, u"Twice", 0);
    values(log, first);
    set(log, first, u"v", REG_DWORD, dword(2));
    HKEY second = make(log, base, u"Twice");
    values(log, second);
    values(log, first);
    subkeys(log, base);
  };

  // The calls, all inside the scope `openScope` makes.
  auto run = [&](auto openScope, bool neverCommitted) {
    Log log;
    {
      auto scope = openScope();
      EXPECT_EQ(scope->Error(), ERROR_SUCCESS);
      // First, while no call of the scope has failed (a failed write
      // forgets what was read, and its rollback then undoes nothing).
      fleeting(log);
      HKEY b = make(log, base, u"New\\A\\B");
      HKEY c = make(log, base, u"New\\C");
      make(log, base, u"Kept");
      set(log, b, u"One", REG_DWORD, dword(1));
      set(log, b, u"two", REG_SZ, std::string("t\0w\0o\0\0\0", 8));
      set(log, b, u"THREE", REG_BINARY, "");
      set(log, b, nullptr, REG_SZ, std::string("d\0\0\0", 4));
      set(log, b, u"ONE", REG_QWORD, dword(7) + dword(8));  // keeps its place, takes the new case
      // Asks in other spellings, for the default value by its empty name, and for a name that does
      // not exist.
      for (const char16_t* n : {u"one", u"TWO", u"three", u"", u"missing"}) query(log, b, n);
      values(log, b);
      del(log, b, u"two");
      del(log, b, u"Two");
      set(log, b, u"Two", REG_DWORD, dword(2));  // last now
      values(log, b);
      // The scope's writes to keys that were there before.
      set(log, base, u"Old", REG_DWORD, dword(5));
      set(log, base, u"Fresh", REG_DWORD, dword(6));
      del(log, base, u"Second");
      values(log, base);
      values(log, kept);
      fileKeys(log);
      HKEY n = open(log, base, u"New");
      subkeys(log, n);
      subkeys(log, base);
      {
        Stand::RegistryTransaction inner;  // rolled back
        HKEY nested = make(log, base, u"New\\Nested");
        set(log, nested, u"x", REG_DWORD, dword(9));
        set(log, b, u"inner", REG_DWORD, dword(10));
        del(log, b, u"One");
        values(log, nested);
        values(log, b);
        subkeys(log, n);
        query(log, nested, u"x");
      }
      values(log, b);
      subkeys(log, n);
      query(log, handles[handles.size() - 1], u"x");  // the rolled-back key: gone
      open(log, base, u"New\\Nested");
      {
        Stand::RegistryTransaction inner;
        set(log, c, u"kept", REG_DWORD, dword(11));
        HKEY d = make(log, c, u"D");
        set(log, d, u"deep", REG_SZ, std::string("x\0\0\0", 4));
        // An inner scope may commit even inside one that is itself never committed; its changes
        // then belong to the outer scope and end with it.
        EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
      }
      values(log, c);
      subkeys(log, c);
      log.push_back("delete key A " + std::to_string(RegDeleteKeyW(n, u"A")));  // has a subkey
      log.push_back("delete tree A " + std::to_string(RegDeleteTreeW(n, u"A")));
      open(log, base, u"New\\A");
      open(log, base, u"New\\A\\B");
      query(log, b, u"One");
      values(log, b);
      set(log, b, u"after", REG_DWORD, dword(1));
      // Made after New\A was deleted as a tree, and spelt in lower case: it must be empty, while
      // the old handle b still stands for the deleted key.
      HKEY again = make(log, base, u"New\\a\\b");
      values(log, again);
      query(log, again, u"One");
      set(log, again, u"One", REG_DWORD, dword(12));
      values(log, again);
      log.push_back("delete tree C's own " + std::to_string(RegDeleteTreeW(c, nullptr)));
      values(log, c);
      subkeys(log, c);
      log.push_back("delete key C " + std::to_string(RegDeleteKeyW(n, u"C")));
      open(log, base, u"New\\C");
      values(log, c);
      subkeys(log, n);
      // Beyond what a key's first read takes whole: many values, and large ones.
      HKEY many = make(log, n, u"Many");
      for (int i = 0; i < 600; ++i) {
        const std::u16string name = u"v" + Stand::ToUtf16(std::to_string(i));
        set(log, many, name.c_str(), REG_DWORD, dword(DWORD(i)));
      }
      // Leaves a gap in the middle of the 600 values, so the listing after it must close up, from
      // v299 to v301.
      del(log, many, u"v300");
      values(log, many);
      query(log, many, u"V599");
      HKEY big = make(log, n, u"Big");
      // Five values of 65000 bytes, 325000 in all, each filled with the digit of its name. One of
      // them just fits the 70000 bytes that query and values offer.
      for (const char16_t* name : {u"b1", u"b2", u"b3", u"b4", u"b5"})
        set(log, big, name, REG_BINARY, std::string(65000, char(name[1])));
      values(log, big);
      query(log, big, u"b5");
      // All handles are closed while the scope is still open, so that what it holds must be found
      // again by path and not through a handle.
      for (HKEY h : handles) RegCloseKey(h);
      handles.clear();
      HKEY reopened = open(log, base, u"New\\Big");
      values(log, reopened);
      RegCloseKey(reopened);
      // The list holds just the handle closed on the line before, so it is emptied without closing
      // again.
      handles.clear();
      // Refused, and the scope goes on.
      if (neverCommitted) EXPECT_EQ(scope->Commit(), ERROR_INVALID_FUNCTION);
      // Big is opened and listed after the refused commit, which shows that the refusal did not
      // end the scope or drop its changes.
      HKEY still = open(log, base, u"New\\Big");
      values(log, still);
    }
    // After the scope.
    values(log, base);
    values(log, kept);
    subkeys(log, base);
    // New was made inside the scope, so in either run this must log a missing key. The lines after
    // the scope are part of the log and are compared as well.
    open(log, base, u"New");
    for (HKEY h : handles) RegCloseKey(h);
    handles.clear();
    return log;
  };
  // The ordinary scope also ends without a commit, so it rolls back; its log is the standard the
  // other one is held to.
  const Log plain = run([] { return std::make_unique<Stand::RegistryTransaction>(); }, false);
  const Log memory = run(
      [] { return std::make_unique<Stand::RegistryTransaction>(Stand::RegistryTransaction::NeverCommitted{}); },
      true);
  // Checked first, since the logs are compared by index and a missing line would shift all that
  // follow.
  ASSERT_EQ(plain.size(), memory.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i], memory[i]) << "call " << i;
  // Nothing of either in the file: another process, and this one with the
  // database opened again.
  std::string out;
  EXPECT_EQ(RunChild("get 'Software\\QvOverlay\\New\\A\\B' One", &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RunChild("get 'Software\\QvOverlay\\Tree\\X\\New' x", &out), ERROR_FILE_NOT_FOUND);
  // Old was set to 5 in both runs, and Kept's k to 30; the child must find the first values, 1 and
  // 3.
  ASSERT_EQ(RunChild("get 'Software\\QvOverlay' Old", &out), 0);
  EXPECT_EQ(out, "1\n");
  ASSERT_EQ(RunChild("get 'Software\\QvOverlay\\Kept' k", &out), 0);
  EXPECT_EQ(out, "3\n");
  ASSERT_EQ(RunChild("get 'Software\\QvOverlay\\Tree\\X\\Y' y", &out), 0);
  EXPECT_EQ(out, "2\n");
  ASSERT_EQ(RunChild("get 'Software\\QvOverlay\\Tree\\Z' v", &out), 0);
  EXPECT_EQ(out, "4\n");
  for (HKEY k : open_) RegCloseKey(k);
  open_.clear();
  // With the database closed, the checks below read the file again and cannot be answered from
  // memory.
  Stand::ResetAll();
  HKEY h;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\QvOverlay", KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(h), (std::vector<std::u16string>{u"Old", u"Second"}));
  EXPECT_EQ(SubKeys(h), (std::vector<std::u16string>{u"Kept", u"Tree"}));
  EXPECT_EQ(GetDword(h, u"Old"), 1u);
  HKEY k;
  ASSERT_EQ(Open(h, u"Kept", KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(k), (std::vector<std::u16string>{u"k", u"k2", u"k3"}));
  EXPECT_EQ(GetDword(k, u"k"), 3u);
  EXPECT_EQ(SubKeys(k), std::vector<std::u16string>{u"Below"});
  ASSERT_EQ(Open(h, u"Tree", KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(k), std::vector<std::u16string>{u"t"});
  EXPECT_EQ(GetDword(k, u"t"), 1u);
  // Sorted by upper-cased 16-bit units: B, M, X and Z come first, then the surrogate 0xD83D that
  // starts U+1F600, then 0xFF21. By code point the last two would change places, because 0x1F600
  // is greater than 0xFF21.
  EXPECT_EQ(SubKeys(k), (std::vector<std::u16string>{u"b", u"m\u00e9", u"X", u"Z", u"\U0001F600", u"\uFF21"}));
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvOverlay", KEY_READ | KEY_WOW64_32KEY, &k), ERROR_SUCCESS);
  // The scopes wrote 33 here and made a subkey Made32; the 32-bit view must be back to 32 and have
  // no subkeys.
  EXPECT_EQ(GetDword(k, u"w"), 32u);
  EXPECT_EQ(SubKeys(k), std::vector<std::u16string>{});
}
