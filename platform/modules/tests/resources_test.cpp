/*
 * Exercises the resource and version functions on an installed library, on blobs built in memory
 * and on a file rewritten between loads. The fixture loads RES.DLL as a data file, and its tests
 * fetch payloads through find, load, lock and size, then compare them with the source data files
 * or with bytes built by hand. Tests that need a directory the compiler would not write build one
 * with MakeBlob and serve it as a pseudo module or write it to disk. The last group reads version
 * blocks by file name and queries them by path.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "helpers.h"

namespace {

class ResourcesTest : public ModulesTest {
 protected:
  void SetUp() override {
    ModulesTest::SetUp();
    // The install path is relative to drive C:, so the file is loaded below as C:\Drivers\RES.DLL.
    Install(QVMOD_RES, "Drivers/RES.DLL");
    res_ = LoadLibraryExW(u"C:\\Drivers\\RES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(res_, nullptr);
  }
  // Returns the payload as raw bytes, or "<missing>" when the lookup fails, so that a failure
  // can't pass for an empty payload. A lang of 0 means that no language is asked and takes
  // FindResourceW, which has name and type in the other order from FindResourceExW.
  std::string Bytes(LPCWSTR type, LPCWSTR name, WORD lang = 0) {
    HRSRC r = lang ? FindResourceExW(res_, type, name, lang) : FindResourceW(res_, name, type);
    if (!r) return "<missing>";
    const void* p = LockResource(LoadResource(res_, r));
    return std::string(static_cast<const char*>(p), SizeofResource(res_, r));
  }
  static std::string DataFile(const char* name) { return Stand::ReadFile(std::string(QVMOD_DATA) + "/" + name); }
  // Gives the host's own bytes of the text, which equal the stored ones on a little-endian
  // machine.
  static std::string U16(std::u16string_view s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
  }
  HMODULE res_ = nullptr;
};

TEST_F(ResourcesTest, LoadStringCopiesTruncatesAndTerminates) {
  // String id n lives in block n / 16 + 1, slot n % 16: 17 is slot 1 of block 2, and 50 falls in
  // block 4. 0x10001 lies past the 16-bit ids and must not wrap round to string 1.
  struct Case {
    UINT id;
    // Room in characters with the NUL, while the result leaves the NUL out: "One" into 3 gives
    // "On" and a result of 2.
    int cch;
    int result;
    std::u16string text;
  } cases[] = {
      {1, 16, 3, u"One"},
      {1, 4, 3, u"One"},
      {1, 3, 2, u"On"},
      {1, 1, 0, u""},
      {17, 64, 18, u"Seventeen\twith tab"},
      {17, 5, 4, u"Seve"},
      {100, 64, 20, u"Line\nBreak \"q\" \\ \u00e9 \u00fc"},
      {0xFFFF, 16, 4, u"last"},
      {2, 16, 0, u""},        // empty
      {3, 16, 0, u""},        // missing in a present block
      {50, 16, 0, u""},       // missing block
      {0x10001, 16, 0, u""},  // cannot exist
  };
  for (const auto& c : cases) {
    // One element more than the largest cch of 64, so that buf[cch] exists in each case and its
    // '#' shows whether the call wrote too far.
    WCHAR buf[65];
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(LoadStringW(res_, c.id, buf, c.cch), c.result) << c.id << "/" << c.cch;
    EXPECT_EQ(W(buf), c.text) << c.id << "/" << c.cch;
    EXPECT_EQ(buf[c.cch], u'#') << "wrote past the buffer";
  }
}

TEST_F(ResourcesTest, LoadStringWithZeroSizeAnswersAPointer) {
  const WCHAR* p = nullptr;
  // With a size of 0 the buffer argument is taken as the place for a pointer into the resource
  // itself. The stored text has no NUL, so the returned 18 is the only length to read it by.
  EXPECT_EQ(LoadStringW(res_, 17, reinterpret_cast<LPWSTR>(&p), 0), 18);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::u16string(p, 18), u"Seventeen\twith tab");
  // Cleared so that the pointer to string 17 can't be mistaken for an answer to the next call.
  p = nullptr;
  EXPECT_EQ(LoadStringW(res_, 3, reinterpret_cast<LPWSTR>(&p), 0), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(LoadStringW(res_, 1, nullptr, 10), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ResourcesTest, LoadStringANarrowsAndTruncates) {
  char buf[16];
  // Room for 16 is 15 characters and the NUL, so the 18 characters of the string lose their last
  // three.
  EXPECT_EQ(LoadStringA(res_, 17, buf, 16), 15);
  EXPECT_STREQ(buf, "Seventeen\twith ");
  EXPECT_EQ(LoadStringA(res_, 1, buf, 16), 3);
  EXPECT_STREQ(buf, "One");
  EXPECT_EQ(LoadStringA(res_, 9, buf, 16), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(ResourcesTest, StringsAreStoredInWindowsBundles) {
  // Block 1 holds ids 0..15: a WORD length + UTF-16 each, no NUL.
  std::string block;
  for (int i = 0; i < 16; ++i) {
    std::u16string s = i == 1 ? u"One" : u"";
    // The lengths here fit in the low byte, so the high byte of the WORD is a plain zero.
    block += static_cast<char>(s.size());
    block += '\0';
    block += U16(s);
  }
  EXPECT_EQ(Bytes(RT_STRING, MAKEINTRESOURCEW(1)), block);
  // 0xFFFF / 16 + 1 is block 4096, where id 0xFFFF is slot 15. The fifteen empty slots before it
  // take 30 bytes, so its length word is at 30; sixteen length words and four characters make 40
  // bytes.
  std::string last = Bytes(RT_STRING, MAKEINTRESOURCEW(0xFFFF / 16 + 1));
  ASSERT_EQ(last.size(), 16u * 2 + 8);
  EXPECT_EQ(last.substr(30), std::string("\x04\x00", 2) + U16(u"last"));
}

TEST_F(ResourcesTest, LanguagesFallBackAsWindows) {
  // The block exists in Japanese and in U.S. English. In both, string 1 starts at byte 4, after
  // the empty slot 0 and its own length word.
  std::string ichi = Bytes(RT_STRING, MAKEINTRESOURCEW(1), 0x0411);
  ASSERT_EQ(ichi.size(), 32u + 8);
  EXPECT_EQ(ichi.substr(4, 8), U16(u"Ichi"));
  EXPECT_EQ(Bytes(RT_STRING, MAKEINTRESOURCEW(1), 0x0409).substr(4, 6), U16(u"One"));
  WCHAR buf[8];
  EXPECT_EQ(LoadStringW(res_, 1, buf, 8), 3);  // U.S. English before the rest
  // A language asked for by number has to exist: there is no fallback here, and the code differs
  // from those for a missing type or name.
  EXPECT_EQ(FindResourceExW(res_, RT_STRING, MAKEINTRESOURCEW(1), 0x0407), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
}

TEST_F(ResourcesTest, BitmapIsTheFileWithoutItsFileHeader) {
  std::string bmp = DataFile("tiny.bmp");
  // The first 14 bytes of a .bmp are its file header; the resource starts with the bitmap info
  // header that follows.
  EXPECT_EQ(Bytes(RT_BITMAP, MAKEINTRESOURCEW(200)), bmp.substr(14));
  EXPECT_EQ(Bytes(RT_BITMAP, u"#200"), bmp.substr(14));
  EXPECT_EQ(Bytes(RT_BITMAP, u"logo"), bmp.substr(14));
  // RT_BITMAP is 2. Equal handles show that the narrow and the wide lookup end at one entry,
  // whatever the case of the name.
  EXPECT_EQ(FindResourceA(res_, "LOGO", MAKEINTRESOURCEA(2)), FindResourceW(res_, u"Logo", RT_BITMAP));
}

TEST_F(ResourcesTest, IconBecomesGroupAndImages) {
  std::string ico = DataFile("two.ico");
  std::string group = Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(300));
  // The group has a 6-byte header and 14 bytes an image, where the file has 16: the 4-byte file
  // offset at the end of an entry gives way to the 2-byte id of an RT_ICON resource. The first 12
  // bytes, the image size among them, stay as they are.
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  EXPECT_EQ(group.substr(0, 6), ico.substr(0, 6));
  for (int i = 0; i < 2; ++i) {
    std::string entry = group.substr(6 + 14 * i, 14);
    EXPECT_EQ(entry.substr(0, 12), ico.substr(6 + 16 * i, 12));
    WORD id = static_cast<WORD>(static_cast<uint8_t>(entry[12]) | (static_cast<uint8_t>(entry[13]) << 8));
    // Images are numbered from 1 in the order of the file.
    EXPECT_EQ(id, i + 1);
    uint32_t size, offset;
    // In the file's own 16-byte entry the image size is at 8 and the image offset at 12; with them
    // the image is cut from the file and compared with the RT_ICON payload.
    std::memcpy(&size, ico.data() + 6 + 16 * i + 8, 4);
    std::memcpy(&offset, ico.data() + 6 + 16 * i + 12, 4);
    EXPECT_EQ(Bytes(RT_ICON, MAKEINTRESOURCEW(id)), ico.substr(offset, size));
  }
}

TEST_F(ResourcesTest, ManifestAndRawAreKeptAsTheyAre) {
  // These payloads equal the data files from the first byte to the last: no header is cut off, as
  // it is for a bitmap, and no padding is counted in the size.
  EXPECT_EQ(Bytes(RT_MANIFEST, MAKEINTRESOURCEW(2)), DataFile("app.manifest"));
  EXPECT_EQ(Bytes(MAKEINTRESOURCEW(260), MAKEINTRESOURCEW(6)), DataFile("glyphs.bin"));
  EXPECT_EQ(Bytes(u"mytype", u"MYNAME"), DataFile("glyphs.bin"));
}

TEST_F(ResourcesTest, DialogTemplateLayout) {
  std::string t = Bytes(RT_DIALOG, MAKEINTRESOURCEW(400));
  ASSERT_GE(t.size(), sizeof(Stand::QV_DIALOG_TEMPLATE));
  Stand::QV_DIALOG_TEMPLATE h;
  std::memcpy(&h, t.data(), sizeof h);
  EXPECT_EQ(h.signature, QV_DIALOG_SIGNATURE);
  EXPECT_EQ(h.style, 0x80C80880u);
  EXPECT_EQ(h.cx, 200);
  EXPECT_EQ(h.cy, 100);
  EXPECT_EQ(h.pointSize, 8);
  ASSERT_EQ(h.itemCount, 2);
  // A cursor over the variable part behind the fixed header. Each text() call moves it on, so the
  // calls below have to follow the order of the layout: title, font, then class and text for each
  // item.
  size_t at = sizeof h;
  // Reads a WORD count and that many UTF-16 units; there is no NUL to skip.
  auto text = [&] {
    WORD n;
    std::memcpy(&n, t.data() + at, 2);
    std::u16string s(n, u'\0');
    std::memcpy(s.data(), t.data() + at + 2, n * 2u);
    at += 2 + n * 2u;
    return s;
  };
  EXPECT_EQ(text(), u"Setup");
  EXPECT_EQ(text(), u"MS Shell Dlg");
  struct Want {
    DWORD id, style;
    SHORT y;
    std::u16string cls, text;
  } want[] = {{1, 0x50010001, 70, u"BUTTON", u"OK"}, {0xFFFFFFFF, 0x50000000, 10, u"STATIC", u"Text"}};
  for (const auto& w : want) {
    // Items start on a multiple of 4, but a counted text can end on any even offset: from 42 this
    // goes on to 44, and from 44 it stays.
    at = (at + 3) & ~size_t{3};
    Stand::QV_DIALOG_ITEM item;
    ASSERT_LE(at + sizeof item, t.size());
    std::memcpy(&item, t.data() + at, sizeof item);
    at += sizeof item;
    EXPECT_EQ(item.id, w.id);
    EXPECT_EQ(item.style, w.style);
    EXPECT_EQ(item.y, w.y);
    EXPECT_EQ(text(), w.cls);
    EXPECT_EQ(text(), w.text);
  }
  // Nothing may follow the text of the last item, not even padding.
  EXPECT_EQ(at, t.size());
}

TEST_F(ResourcesTest, FindResourceErrors) {
  Install(QVMOD_PLAIN, "Windows/System32/PLAIN.DLL");
  HMODULE plain = LoadLibraryW(u"plain");
  ASSERT_NE(plain, nullptr);
  // The error names the first step that fails: the module handle, then a module with no resources
  // at all (plain), then the type, then the name. 0x4321 is a handle that belongs to no module.
  struct Case {
    HMODULE module;
    LPCWSTR type;
    LPCWSTR name;
    DWORD error;
  } cases[] = {
      {res_, MAKEINTRESOURCEW(99), MAKEINTRESOURCEW(1), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {res_, RT_BITMAP, MAKEINTRESOURCEW(201), ERROR_RESOURCE_NAME_NOT_FOUND},
      {res_, RT_BITMAP, u"NOPE", ERROR_RESOURCE_NAME_NOT_FOUND},
      {plain, RT_STRING, MAKEINTRESOURCEW(1), ERROR_RESOURCE_DATA_NOT_FOUND},
      {reinterpret_cast<HMODULE>(0x4321), RT_STRING, MAKEINTRESOURCEW(1), ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    // Cleared so that a code left by the case before can't pass for this one.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Filled beforehand, so that the check on buf[0] proves a failed LoadStringW still writes an
  // empty string.
  WCHAR buf[4] = u"xyz";
  EXPECT_EQ(LoadStringW(plain, 1, buf, 4), 0);
  EXPECT_EQ(buf[0], 0);
  // A resource handle that doesn't come from the module is answered with null, and a null one with
  // size 0.
  EXPECT_EQ(LoadResource(res_, reinterpret_cast<HRSRC>(buf)), nullptr);
  EXPECT_EQ(SizeofResource(res_, nullptr), 0u);
  EXPECT_TRUE(FreeLibrary(plain));
}

// Every spelling of a type or name finds the one resource: ids as numbers
// or "#n" text, names in any case.
TEST_F(ResourcesTest, EverySpellingFindsTheSameResource) {
  // RT_BITMAP is 2 and RT_STRING is 6, which is why "#2" and "#6" stand for them.
  struct Case {
    LPCWSTR type, name;
    LPCWSTR otherType, otherName;
  } cases[] = {
      {MAKEINTRESOURCEW(260), MAKEINTRESOURCEW(6), u"#260", u"#6"},
      {u"MYTYPE", u"MYNAME", u"mytype", u"MyName"},
      {RT_BITMAP, u"LOGO", MAKEINTRESOURCEW(2), u"logo"},
      {RT_BITMAP, MAKEINTRESOURCEW(200), u"#2", u"#200"},
      {RT_STRING, MAKEINTRESOURCEW(1), u"#6", u"#1"},
  };
  for (const auto& c : cases) {
    // Handles are compared and not payloads, because 260/6 and MYTYPE/MYNAME hold the same bytes
    // and a mix-up between them would go unseen.
    HRSRC a = FindResourceW(res_, c.name, c.type), b = FindResourceW(res_, c.otherName, c.otherType);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
  }
  // A type that exists with a name that does not, and the reverse.
  SetLastError(0);
  EXPECT_EQ(FindResourceW(res_, u"MYNAME", u"OTHERTYPE"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(FindResourceW(res_, u"LOGO", u"MYTYPE"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(ResourcesTest, MainProgramResources) {
  WCHAR buf[64];
  // A null module means the main program, and so does the handle that GetModuleHandleW gives for
  // null. String 5 is in block 1, the one looked up below.
  EXPECT_EQ(LoadStringW(nullptr, 5, buf, 64), 18);
  EXPECT_EQ(W(buf), u"main module string");
  EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 5, buf, 64), 18);
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_STRING);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(LoadResource(nullptr, r), nullptr);
}

TEST_F(ResourcesTest, EnumResourceNamesListsIdsThenNames) {
  std::vector<std::u16string> seen;
  // The callback is a plain function pointer, so the lambda can't capture; the vector travels
  // through the LONG_PTR parameter.
  auto collect = [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
    auto* out = reinterpret_cast<std::vector<std::u16string>*>(param);
    // An id arrives as a small number in the pointer itself and must not be read as text, so it is
    // tested first and written as "#n".
    out->push_back(IS_INTRESOURCE(name) ? u"#" + Stand::ToUtf16(std::to_string(reinterpret_cast<uintptr_t>(name)))
                                        : std::u16string(name));
    return TRUE;
  };
  EXPECT_TRUE(EnumResourceNamesW(res_, RT_BITMAP, collect, reinterpret_cast<LONG_PTR>(&seen)));
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"#200", u"LOGO"}));
  EXPECT_FALSE(EnumResourceNamesW(res_, MAKEINTRESOURCEW(99), collect, reinterpret_cast<LONG_PTR>(&seen)));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST_F(ResourcesTest, PseudoModuleResources) {
  // The contents are given to the name qvres directly, so the load below works although this test
  // installs no file of that name.
  Stand::SetPseudoModuleResources(u"qvres", Stand::ReadFile(QVMOD_RES));
  HMODULE h = LoadLibraryW(u"qvres.dll");
  ASSERT_NE(h, nullptr);
  WCHAR buf[8];
  EXPECT_EQ(LoadStringW(h, 1, buf, 8), 3);
  EXPECT_TRUE(FreeLibrary(h));
}

// A resource blob of the given entries in the given order; a type or name
// of kNamed is the one name "ZED", kept after the directory.
constexpr DWORD kNamed = 0xFFFFFFFF;
struct BlobEntry {
  DWORD type, name, language;
  std::string payload;
};
// Lays out header, entries, the name, then the payloads, each payload on a multiple of 8. Offsets
// must be known before an entry can be written, so the payloads are built first and the parts
// joined at the end. With one entry the name ends at 16 + 20 + 8 = 44 and the payload starts at
// 48.
std::string MakeBlob(const std::vector<BlobEntry>& entries) {
  const std::u16string kName = u"ZED";
  // The name comes right behind the directory, so its offset is the size of header and entries;
  // the flag marks the field as an offset and not an id.
  const DWORD named = QVRS_NAME_FLAG | DWORD(sizeof(Stand::QVRS_HEADER) + entries.size() * sizeof(Stand::QVRS_ENTRY));
  std::string names;
  // A WORD length, 3 for ZED, then the characters as little-endian UTF-16 with no NUL.
  names.push_back(char(kName.size()));
  names.push_back(0);
  for (char16_t c : kName) names += std::string{char(c & 0xFF), char(c >> 8)};
  std::string payloads;
  std::vector<DWORD> offsets;
  const size_t start = sizeof(Stand::QVRS_HEADER) + entries.size() * sizeof(Stand::QVRS_ENTRY) + names.size();
  // Padding goes in before a payload and not after the last one, so totalSize ends with the last
  // payload's final byte.
  for (const BlobEntry& e : entries) {
    while ((start + payloads.size()) % 8) payloads.push_back(0);
    offsets.push_back(DWORD(start + payloads.size()));
    payloads += e.payload;
  }
  const Stand::QVRS_HEADER header{QVRS_MAGIC, QVRS_VERSION, DWORD(entries.size()), DWORD(start + payloads.size())};
  std::string blob(reinterpret_cast<const char*>(&header), sizeof header);
  // Entries keep the caller's order and are not sorted; the test of unordered directories depends
  // on it.
  for (size_t i = 0; i < entries.size(); ++i) {
    const Stand::QVRS_ENTRY e{entries[i].type == kNamed ? named : entries[i].type,
                              entries[i].name == kNamed ? named : entries[i].name, entries[i].language, offsets[i],
                              DWORD(entries[i].payload.size())};
    blob.append(reinterpret_cast<const char*>(&e), sizeof e);
  }
  return blob + names + payloads;
}

// Does what the fixture's Bytes does, but for a module the test has loaded itself.
std::string ResourceBytes(HMODULE h, LPCWSTR type, LPCWSTR name, WORD language = 0) {
  HRSRC r = language ? FindResourceExW(h, type, name, language) : FindResourceW(h, name, type);
  if (!r) return "<missing>";
  return std::string(static_cast<const char*>(LockResource(LoadResource(h, r))), SizeofResource(h, r));
}

// A blob that lists its entries out of order (made by another tool, or
// damaged) still finds each one, its languages in the order listed, and
// tells a missing name from a missing type.
TEST_F(ResourcesTest, EntriesListedOutOfOrderAreFound) {
  // The named type stands before the numbered ones, type 6 lies among the entries of type 10, and
  // name 2 comes after name 9, so a search that trusts the order would miss some of them.
  const std::string blob = MakeBlob({
      {kNamed, 7, 0, "named type"},    {10, 9, 0x0409, "ten nine us"}, {10, 9, 0, "ten nine neutral"},
      {10, kNamed, 0, "ten named"},    {6, 3, 0, "six three"},         {10, 2, 0, "ten two"},
  });
  Stand::SetPseudoModuleResources(u"qvunordered", blob);
  HMODULE h = LoadLibraryW(u"qvunordered.dll");
  ASSERT_NE(h, nullptr);
  struct Case {
    LPCWSTR type, name;
    WORD language;
    const char* expected;
    DWORD error;
  } cases[] = {
      {u"zed", MAKEINTRESOURCEW(7), 0, "named type", 0},
      {MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(9), 0, "ten nine neutral", 0},
      {MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(9), 0x0409, "ten nine us", 0},
      {MAKEINTRESOURCEW(10), u"Zed", 0, "ten named", 0},
      {MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(3), 0, "six three", 0},
      {MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(2), 0, "ten two", 0},
      {MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(5), 0, "<missing>", ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(10), u"ZEE", 0, "<missing>", ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"ZED", MAKEINTRESOURCEW(8), 0, "<missing>", ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(8), MAKEINTRESOURCEW(3), 0, "<missing>", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"ZEE", MAKEINTRESOURCEW(7), 0, "<missing>", ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(ResourceBytes(h, c.type, c.name, c.language), c.expected) << c.expected;
    // An error of 0 marks a case that succeeds, and the last error is not looked at then.
    if (c.error) EXPECT_EQ(GetLastError(), c.error) << c.expected;
  }
  // No language asked: the neutral one comes first whatever the listing order.
  EXPECT_EQ(ResourceBytes(h, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(9)), "ten nine neutral");
  EXPECT_TRUE(FreeLibrary(h));
}

// A resource library freed to nothing and loaded again answers what its
// file holds then: the same resources while the file is unchanged, the new
// ones once it has been written again (in place or replaced, at any size).
TEST_F(ResourcesTest, AFreedLibraryLoadedAgainReadsItsFileAsItIsThen) {
  // One file under two names: the host path it is written by and the Windows path it is loaded by.
  const std::string path = Stand::MachinePath("drive_c/Drivers/STR.DLL");
  const std::u16string name = u"C:\\Drivers\\STR.DLL";
  // The steps build on each other: one that writes nothing must find the payload of the last step
  // that wrote, so their order matters.
  struct Step {
    const char* write;  // the payload written to the file before the load, or null
    bool replace;       // a new file (another inode) rather than the same one written again
    bool old;           // its modification time then set an hour back (a file installed long ago)
    // Varied so that a load of one kind follows a load of another kind over the same file.
    DWORD flags;
    const char* expected;
  } steps[] = {
      {"first", false, true, LOAD_LIBRARY_AS_DATAFILE, "first"},
      {nullptr, false, false, LOAD_LIBRARY_AS_DATAFILE, "first"},
      {nullptr, false, false, DONT_RESOLVE_DLL_REFERENCES, "first"},
      {"other", false, false, LOAD_LIBRARY_AS_DATAFILE, "other"},  // the same size, in place
      {"fresh", false, true, LOAD_LIBRARY_AS_DATAFILE, "fresh"},
      {"right", false, false, LOAD_LIBRARY_AS_DATAFILE, "right"},  // written just after the load before
      {nullptr, false, false, LOAD_LIBRARY_AS_DATAFILE, "right"},
      {"longer text", false, true, DONT_RESOLVE_DLL_REFERENCES, "longer text"},
      {"again", true, true, LOAD_LIBRARY_AS_DATAFILE, "again"},
      {nullptr, false, false, 0, "again"},
  };
  int at = 0;
  for (const Step& step : steps) {
    ++at;
    if (step.write) {
      // The five-letter payloads give files of equal size, so a change between them can't be seen
      // from the size.
      const std::string blob = MakeBlob({{10, 1, 0, step.write}});
      if (step.replace) {
        // With the old file gone, the write below has to create a new one.
        ASSERT_EQ(std::remove(path.c_str()), 0);
      }
      Stand::WriteFile(path, blob);
      if (step.old) {
        // UTIME_OMIT leaves the access time alone; the modification time goes back 3600 seconds,
        // so a rewritten file can look older than the one loaded before it.
        timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      }
    }
    HMODULE h = LoadLibraryExW(name.c_str(), nullptr, step.flags);
    ASSERT_NE(h, nullptr) << "step " << at;
    EXPECT_EQ(ResourceBytes(h, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(1)), step.expected) << "step " << at;
    // A second user of the loaded library sees the same; the last free unloads it.
    HMODULE again = LoadLibraryExW(name.c_str(), nullptr, step.flags);
    EXPECT_EQ(again, h) << "step " << at;
    // Both references are given back, so that the next step loads the library afresh.
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(h));
  }
}

// ---- version information ----

std::string VersionOf(LPCWSTR file) {
  // Starts at something other than 0, so the check below proves that the call has written it.
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeW(file, &handle);
  EXPECT_EQ(handle, 0u);
  // No size means no version block; callers get an empty string and have to test for it before
  // they query.
  if (!size) return {};
  std::string block(size, '\0');
  EXPECT_TRUE(GetFileVersionInfoW(file, 0, size, block.data()));
  return block;
}

TEST_F(ResourcesTest, VersionQueries) {
  // The path differs in case from the installed one and must still find the file.
  std::string block = VersionOf(u"c:\\DRIVERS\\res.dll");
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(block, Bytes(RT_VERSION, MAKEINTRESOURCEW(1)));

  void* p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &p, &len));
  ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, p, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed.dwStrucVersion, 0x00010000u);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00070008u);
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_DLL));
  // The 6-byte header and the 32-byte key end at 38, which is aligned to 40. The answer points
  // into the caller's block, so it is good only as long as the block is.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(block.data()), 40u);

  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &p, &len));
  ASSERT_EQ(len, 4u);
  // A language and a code page: 1200 is 0x04b0, so this pair spells the table name 040904b0 used
  // below.
  WORD pair[2];
  std::memcpy(pair, p, 4);
  EXPECT_EQ(pair[0], 0x0409);
  EXPECT_EQ(pair[1], 1200);

  // Table and string names match in any letter case, as the second path shows.
  struct Case {
    const char16_t* path;
    const char16_t* value;
  } cases[] = {
      {u"\\StringFileInfo\\040904b0\\ProductVersion", u"5.6.7.8"},
      {u"\\StringFileInfo\\040904B0\\productversion", u"5.6.7.8"},
      {u"\\StringFileInfo\\040904b0\\LegalCopyright", u"(c) Quill"},
      {u"\\StringFileInfo\\040904b0\\CompanyName", u"Quill"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(VerQueryValueW(block.data(), c.path, &p, &len)) << Stand::ToUtf8(c.path);
    EXPECT_EQ(len, Stand::WLen(c.value) + 1);
    EXPECT_EQ(W(static_cast<const WCHAR*>(p)), c.value);
  }
  for (const char16_t* missing : {u"\\StringFileInfo\\040904e4\\ProductVersion", u"\\StringFileInfo\\040904b0\\Nope",
                                  u"\\Nope"}) {
    EXPECT_FALSE(VerQueryValueW(block.data(), missing, &p, &len)) << Stand::ToUtf8(missing);
    // Before the first miss len still holds the length of the last string found, so this proves
    // that a failed query resets it.
    EXPECT_EQ(len, 0u);
  }
}

TEST_F(ResourcesTest, ShortVersionBufferStaysInside) {
  std::string block = VersionOf(u"C:\\Drivers\\RES.DLL");
  ASSERT_GT(block.size(), 100u);
  std::vector<char> part(100);  // exactly 100 bytes, so ASan sees any overread
  ASSERT_TRUE(GetFileVersionInfoW(u"C:\\Drivers\\RES.DLL", 0, 100, part.data()));
  void* p;
  UINT len;
  // The fixed part ends at 40 + 52 = 92 and fits in the 100 bytes. The strings lie beyond them, so
  // the query below must fail rather than follow the lengths stored in the block.
  EXPECT_TRUE(VerQueryValueW(part.data(), u"\\", &p, &len));
  EXPECT_FALSE(VerQueryValueW(part.data(), u"\\StringFileInfo\\040904b0\\ProductVersion", &p, &len));
}

TEST_F(ResourcesTest, VersionOfCodeModuleRunsNoCode) {
  Install(QVMOD_PLUGIN, "Windows/System32/PLUGIN.DLL");
  std::string block = VersionOf(u"C:\\Windows\\System32\\plugin.dll");
  void* p;
  UINT len;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\ProductVersion", &p, &len));
  EXPECT_EQ(W(static_cast<const WCHAR*>(p)), u"2.0.0.1");
  // Test modules report their DllMain calls to the probe, so an empty log shows that the version
  // was read without starting the module.
  EXPECT_EQ(qvprobe_count(), 0);
}

TEST_F(ResourcesTest, VersionErrors) {
  Install(QVMOD_PLAIN, "Windows/System32/PLAIN.DLL");
  DWORD handle;
  // A file that isn't there and a file without a version resource both give size 0; only the error
  // code tells them apart.
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\nowhere.dll", &handle), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Windows\\System32\\plain.dll", &handle), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  char buf[8];
  EXPECT_FALSE(GetFileVersionInfoW(u"C:\\Windows\\System32\\plain.dll", 0, 8, buf));
  EXPECT_FALSE(GetFileVersionInfoW(u"C:\\Drivers\\RES.DLL", 0, 8, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
