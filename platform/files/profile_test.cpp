// INI profile functions in both file encodings and both call forms.
#include <string>
#include <vector>

#include "stand/files.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/testing.h"
#include "win/codepage.h"
#include "win/files.h"
#include "win/profile.h"

namespace {

// Tests write an INI file's exact bytes on the host side, call the profile functions on the
// matching Windows path, and compare the returned text, count, last error or resulting bytes. The
// first fixture runs its tests once per encoding and shares one path through two helpers, one that
// writes the file and one that looks up a string. The second fixture writes raw bytes itself,
// because its tests depend on code pages, injected faults or exact sizes. Within a test the order
// of calls matters, since later checks read what earlier writes left in the file.
constexpr const char16_t* kIni = u"C:\\cfg\\t.ini";

// Maps a Windows path to its host path, so that a test can plant or inspect bytes without going
// through the functions under test. A failed mapping is a non-fatal failure: the test goes on with
// whatever the string then holds.
std::string HostOf(std::u16string_view path) {
  std::string host;
  DWORD err;
  EXPECT_TRUE(Stand::ToHostPath(path, &host, &err));
  return host;
}

// Starts with the little-endian byte order mark, then puts the low byte of each unit first, so
// U+00E9 becomes E9 00. Units are copied one by one, with no special handling of surrogate pairs.
std::string Utf16File(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  return out;
}

// The strings of a double-NUL list, up to `n` units.
std::vector<std::u16string> Split(const WCHAR* buf, DWORD n) {
  // A string is stored only when its NUL is reached, so text without one at the end is dropped.
  // Callers pass the returned count plus one to take in the list's final NUL, which shows up as a
  // last empty string.
  std::vector<std::u16string> out;
  std::u16string cur;
  for (DWORD i = 0; i < n; ++i) {
    if (buf[i]) {
      cur += buf[i];
    } else {
      out.push_back(cur);
      cur.clear();
    }
  }
  return out;
}

enum class Enc { Ansi, Utf16 };

// The base setup has to run first, because creating the directory already uses the file functions.
// The directory must exist before a test writes to kIni, and a failed assertion here keeps the
// test body from running.
class ProfileTest : public Stand::MachineTest, public ::testing::WithParamInterface<Enc> {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    ASSERT_TRUE(CreateDirectoryW(u"C:\\cfg", nullptr));
  }
  // Writes the INI text (CR LF lines) in the parameter's encoding.
  void Write(std::u16string_view text) {
    // The non-UTF-16 branch emits UTF-8, which equals the ANSI bytes only for ASCII. The texts
    // passed here are ASCII; other characters would be read back through the code page as
    // something else.
    Stand::WriteFile(HostOf(kIni), GetParam() == Enc::Utf16 ? Utf16File(text) : Stand::ToUtf8(text));
  }
  std::u16string Str(const char16_t* sec, const char16_t* key, const char16_t* def = u"", DWORD size = 256,
                     DWORD* ret = nullptr) {
    // The '#' fill keeps leftover zeros from passing for a terminator the call wrote. The spare
    // unit lies beyond the size the call is told.
    std::vector<WCHAR> buf(size + 1, u'#');
    DWORD n = GetPrivateProfileStringW(sec, key, def, buf.data(), size, kIni);
    if (ret) *ret = n;
    // Stops at the first NUL, so when the key is null and a list comes back, only its first string
    // is returned.
    return std::u16string(buf.data());
  }
};

// Each line feeds a particular check: blanks around names and values, both quote styles, a key
// repeated in another case, a commented key, a line without '=', a repeated section and a section
// with an empty name. Changing a line also changes the lists and counts expected below.
const char16_t kSample[] =
    u"; leading comment\r\n"
    u"[Header]\r\n"
    u"  Key1 =  Value One  \r\n"
    u"key2=\"  quoted  \"\r\n"
    u"KEY1=second\r\n"
    u"single='x'\r\n"
    u";key3=commented\r\n"
    u"inner=a;b\r\n"
    u"bare\r\n"
    u"empty=\r\n"
    u"\r\n"
    u"[header]\r\n"
    u"Dup=from the second section\r\n"
    u"[ Numbers ]\r\n"
    u"n=  42abc\r\n"
    u"neg=-7\r\n"
    u"bad=abc\r\n"
    u"[]\r\n"
    u"hidden=in the nameless section\r\n";

TEST_P(ProfileTest, ReadRules) {
  Write(kSample);
  EXPECT_EQ(Str(u"Header", u"Key1"), u"Value One");
  EXPECT_EQ(Str(u"HEADER", u"kEy1"), u"Value One");  // first match wins
  // One pair of quotes is removed after the outer blanks are trimmed, so the blanks inside the
  // quotes survive.
  EXPECT_EQ(Str(u"header", u"key2"), u"  quoted  ");
  EXPECT_EQ(Str(u"Header", u"single"), u"x");
  EXPECT_EQ(Str(u"Header", u"key3", u"def"), u"def");
  EXPECT_EQ(Str(u"Header", u"inner"), u"a;b");
  // A key with an empty value counts as found, so the default is not used.
  EXPECT_EQ(Str(u"Header", u"empty", u"def"), u"");
  EXPECT_EQ(Str(u"Header", u"Dup", u"no  "), u"no");  // the duplicate section is never read
  EXPECT_EQ(Str(u"numbers", u"n"), u"42abc");
  EXPECT_EQ(Str(u"", u"hidden"), u"in the nameless section");
  EXPECT_EQ(Str(u"Missing", u"x", u"dflt \t "), u"dflt");
  // A null default acts as an empty string.
  EXPECT_EQ(Str(u"Missing", u"x", nullptr), u"");

  // Parsing stops at the first non-digit, so "42abc" gives 42.
  EXPECT_EQ(GetPrivateProfileIntW(u"Numbers", u"n", 5, kIni), 42u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Numbers", u"neg", 5, kIni), UINT(-7));
  // Text without leading digits gives 0, whereas an empty value, like a missing key, gives the
  // default.
  EXPECT_EQ(GetPrivateProfileIntW(u"Numbers", u"bad", 5, kIni), 0u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Numbers", u"none", 5, kIni), 5u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Header", u"empty", 9, kIni), 9u);

  WCHAR buf[512];
  // A null key asks for the section's key names. Both spellings of Key1 are listed, although a
  // lookup finds just the first, and "bare" is listed despite having no '='.
  DWORD n = GetPrivateProfileStringW(u"Header", nullptr, u"", buf, 512, kIni);
  EXPECT_EQ(Split(buf, n + 1), (std::vector<std::u16string>{u"Key1", u"key2", u"KEY1", u"single", u"inner", u"bare",
                                                              u"empty", u""}));
  // A null section asks for the section names. The nameless section adds an empty string of its
  // own before the one that ends the list, hence two at the end.
  n = GetPrivateProfileStringW(nullptr, nullptr, u"", buf, 512, kIni);
  EXPECT_EQ(Split(buf, n + 1), (std::vector<std::u16string>{u"Header", u"header", u"Numbers", u"", u""}));
  n = GetPrivateProfileSectionNamesW(buf, 512, kIni);
  // The units are 7 + 7 + 8 for the three names with their NULs, plus 1 for the nameless section.
  EXPECT_EQ(n, 23u);  // "Header\0header\0Numbers\0\0" without the last NUL
  n = GetPrivateProfileSectionW(u"NUMBERS", buf, 512, kIni);
  // Lines come back trimmed: "n=  42abc" in the file is listed as "n=42abc".
  EXPECT_EQ(Split(buf, n + 1), (std::vector<std::u16string>{u"n=42abc", u"neg=-7", u"bad=abc", u""}));
  EXPECT_EQ(buf[n], 0);
  EXPECT_EQ(buf[n - 1], 0);
}

TEST_P(ProfileTest, Truncation) {
  Write(kSample);
  DWORD ret;
  EXPECT_EQ(Str(u"Header", u"Key1", u"", 5, &ret), u"Valu");
  EXPECT_EQ(ret, 4u);  // size - 1
  EXPECT_EQ(Str(u"Missing", u"k", u"default", 4, &ret), u"def");
  EXPECT_EQ(ret, 3u);
  // Nine characters and the NUL fill the ten units exactly.
  EXPECT_EQ(Str(u"Header", u"Key1", u"", 10, &ret), u"Value One");
  EXPECT_EQ(ret, 9u);  // just fits

  // Lists: the last string is cut, the list ends in two NULs, size - 2.
  WCHAR buf[12];
  std::fill(std::begin(buf), std::end(buf), u'#');
  DWORD n = GetPrivateProfileSectionNamesW(buf, 10, kIni);
  EXPECT_EQ(n, 8u);
  // The explicit length is needed because the literal contains NULs. Of the ten units, "Header",
  // its NUL and "h" make up the 8 counted, and two NULs close the list.
  EXPECT_EQ(std::u16string(buf, 10), std::u16string(u"Header\0h\0\0", 10));
  // The unit just past the stated size must stay untouched.
  EXPECT_EQ(buf[10], u'#');
  n = GetPrivateProfileSectionW(u"Numbers", buf, 6, kIni);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"n=42\0\0", 6));
  n = GetPrivateProfileStringW(u"Numbers", nullptr, u"", buf, 12, kIni);
  EXPECT_EQ(n, 10u);  // "n\0neg\0bad\0" fits with its final NUL? 10 + 1 = 11 <= 12
  // The count of 10 also equals size - 2, what a cut list would return, so this comparison is what
  // shows that the list is whole.
  EXPECT_EQ(std::u16string(buf, 11), std::u16string(u"n\0neg\0bad\0\0", 11));
}

TEST_P(ProfileTest, MissingFile) {
  // Clears the last error so that the code checked below must come from the call.
  SetLastError(0);
  WCHAR buf[16];
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"def  ", buf, 16, u"C:\\cfg\\none.ini"), 3u);
  EXPECT_EQ(std::u16string(buf), u"def");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetPrivateProfileSectionW(u"S", buf, 16, u"C:\\cfg\\none.ini"), 0u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"k", 77, u"C:\\cfg\\none.ini"), 77u);
}

TEST_P(ProfileTest, WritesKeepEncodingAndOrder) {
  Write(u"[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"z", u"3", kIni));         // new key: end of its section
  ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"X", u"one", kIni));       // existing key keeps its spelling
  ASSERT_TRUE(WritePrivateProfileStringW(u"C", u"k", u"v \u00E9", kIni));  // new section: at the end
  ASSERT_TRUE(WritePrivateProfileStringW(u"B", u"y", nullptr, kIni));      // delete a key
  // z lands directly after x, ahead of the blank line that separates the sections, and [B] keeps
  // its header although its only key is gone.
  std::u16string expect = u"[A]\r\nx=one\r\nz=3\r\n\r\n[B]\r\n[C]\r\nk=v \u00E9\r\n";
  std::string bytes = Stand::ReadFile(HostOf(kIni));
  if (GetParam() == Enc::Utf16)
    EXPECT_EQ(bytes, Utf16File(expect));
  else
    EXPECT_EQ(bytes, "[A]\r\nx=one\r\nz=3\r\n\r\n[B]\r\n[C]\r\nk=v \xE9\r\n");  // 1252, no BOM
  // A null key removes the header along with the keys.
  ASSERT_TRUE(WritePrivateProfileStringW(u"b", nullptr, nullptr, kIni));  // delete a section
  EXPECT_EQ(Str(u"B", nullptr), u"");
  EXPECT_EQ(Str(u"C", u"k"), u"v \u00E9");
  WCHAR buf[64];
  DWORD n = GetPrivateProfileSectionNamesW(buf, 64, kIni);
  EXPECT_EQ(std::u16string(buf, n), std::u16string(u"A\0C\0", 4));
}

// Runs every ProfileTest case twice. The returned names become test name suffixes, so they must be
// unique and made of characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(Encodings, ProfileTest, ::testing::Values(Enc::Ansi, Enc::Utf16),
                         [](const ::testing::TestParamInfo<Enc>& i) {
                           return i.param == Enc::Ansi ? "Ansi" : "Utf16";
                         });

class ProfileFileTest : public Stand::MachineTest {};

TEST_F(ProfileFileTest, NewFileIsAcpWithoutBom) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\new.ini"));
  // U+8868 has no 1252 form and is stored as '?', yet the write still succeeds.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"lost", u"\u8868", u"C:\\new.ini"));  // not in 1252
  ASSERT_TRUE(WritePrivateProfileStringW(u"T", u"a", u"b", u"C:\\new.ini"));
  EXPECT_EQ(Stand::ReadFile(HostOf(u"C:\\new.ini")), "[S]\r\nk=v\r\nlost=?\r\n[T]\r\na=b\r\n");
  // A bare name lives in the Windows directory.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"bare.ini"));
  EXPECT_TRUE(PathFileExistsW(u"C:\\Windows\\bare.ini"));
  WCHAR buf[8];
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", buf, 8, u"bare.ini"), 1u);
  // Deleting from a missing file makes no file.
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", nullptr, u"C:\\absent.ini"));
  EXPECT_FALSE(PathFileExistsW(u"C:\\absent.ini"));
  // A missing directory is not created; the write fails instead.
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\nodir\\x.ini"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(ProfileFileTest, UnreadableFileIsNeverRewritten) {
  const std::string before = "[A]\r\nkeep=1\r\n";
  Stand::WriteFile(HostOf(u"C:\\u.ini"), before);
  Stand::FileFault f;
  // Adding a key requires the present contents, so a failed read must fail the whole write and
  // pass on its error. Treating the file as empty would lose keep=1.
  f.onRead = true;
  f.error = ERROR_LOCK_VIOLATION;
  ASSERT_TRUE(Stand::InjectFileFault(u"C:\\u.ini", f));
  EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"new", u"2", u"C:\\u.ini"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_LOCK_VIOLATION));
  // A share mode of 0 bars other opens while the handle lives, so the section write below fails at
  // opening the file.
  HANDLE h = CreateFileW(u"C:\\u.ini", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(WritePrivateProfileSectionW(u"A", u"x=y\0", u"C:\\u.ini"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(h);
  EXPECT_EQ(Stand::ReadFile(HostOf(u"C:\\u.ini")), before);
  // A short write is finished, not left half done.
  Stand::FileFault sw;
  sw.kind = Stand::FileFaultKind::ShortWrite;
  sw.bytes = 3;
  ASSERT_TRUE(Stand::InjectFileFault(u"C:\\u.ini", sw));
  EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"new", u"2", u"C:\\u.ini"));
  EXPECT_EQ(Stand::ReadFile(HostOf(u"C:\\u.ini")), before + "new=2\r\n");
}

TEST_F(ProfileFileTest, WriteSection) {
  Stand::WriteFile(HostOf(u"C:\\s.ini"), "[A]\r\nold=1\r\n[B]\r\nb=2\r\n");
  // Replaces the whole body of the section: old=1 goes, the header keeps its spelling "[A]", and
  // [B] is untouched. The literal's implicit terminator supplies the second NUL that ends the
  // list.
  ASSERT_TRUE(WritePrivateProfileSectionW(u"a", u"n1=x\0n2=y\0", u"C:\\s.ini"));
  ASSERT_TRUE(WritePrivateProfileSectionW(u"New", u"k=v\0", u"C:\\s.ini"));
  EXPECT_EQ(Stand::ReadFile(HostOf(u"C:\\s.ini")), "[A]\r\nn1=x\r\nn2=y\r\n[B]\r\nb=2\r\n[New]\r\nk=v\r\n");
}

TEST_F(ProfileFileTest, StructChecksum) {
  const uint8_t data[3] = {0x01, 0x02, 0xAB};
  ASSERT_TRUE(WritePrivateProfileStructW(u"", u"blob", (void*)data, 3, u"C:\\st.ini"));
  WCHAR buf[32];
  GetPrivateProfileStringW(u"", u"blob", u"", buf, 32, u"C:\\st.ini");
  // Two hex digits per byte, then the checksum: 01 + 02 + AB = AE.
  EXPECT_EQ(std::u16string(buf), u"0102ABAE");  // checksum 0x01 + 0x02 + 0xAB
  uint8_t back[3] = {};
  ASSERT_TRUE(GetPrivateProfileStructW(u"", u"blob", back, 3, u"C:\\st.ini"));
  EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(data, data + 3));
  uint8_t wrongSize[4];
  // Four bytes plus a checksum would need ten digits, but eight are stored.
  EXPECT_FALSE(GetPrivateProfileStructW(u"", u"blob", wrongSize, 4, u"C:\\st.ini"));
  // Only the checksum digits differ, AF instead of AE, so the data is refused. The later rewrites
  // show that lower-case digits are accepted and that a non-hex 'G' is not.
  WritePrivateProfileStringW(u"", u"blob", u"0102ABAF", u"C:\\st.ini");
  EXPECT_FALSE(GetPrivateProfileStructW(u"", u"blob", back, 3, u"C:\\st.ini"));
  WritePrivateProfileStringW(u"", u"blob", u"0102abae", u"C:\\st.ini");
  EXPECT_TRUE(GetPrivateProfileStructW(u"", u"blob", back, 3, u"C:\\st.ini"));
  WritePrivateProfileStringW(u"", u"blob", u"01G2ABAE", u"C:\\st.ini");
  EXPECT_FALSE(GetPrivateProfileStructW(u"", u"blob", back, 3, u"C:\\st.ini"));
  EXPECT_FALSE(GetPrivateProfileStructW(u"", u"none", back, 3, u"C:\\st.ini"));
}

// Another writer's change is seen by the next call, even one of the same
// size within the same second, and so is a change of the code page the
// bytes are read in.
TEST_F(ProfileFileTest, EveryReadSeesTheFileAsItIsNow) {
  // The rows run in order on one file, each testing the step from the row before. Row three
  // changes a digit at equal size. Rows four and five hold the same bytes, 95 5C, which are two
  // characters in 1252 and one in 932. The last row removes the section, so the default appears.
  struct Case {
    const char* bytes;
    UINT acp;
    const char16_t* value;
  } cases[] = {
      {"[S]\r\nk=1\r\n", 1252, u"1"},
      {"[S]\r\nk=1\r\n", 1252, u"1"},
      {"[S]\r\nk=2\r\n", 1252, u"2"},
      {"[S]\r\nk=\x95\x5C\r\n", 1252, u"\u2022\\"},
      {"[S]\r\nk=\x95\x5C\r\n", 932, u"\u8868"},
      {"[T]\r\nk=2\r\n", 932, u"none"},
  };
  for (const Case& c : cases) {
    Stand::SetAnsiCodePage(c.acp);
    Stand::WriteFile(HostOf(u"C:\\w.ini"), c.bytes);
    WCHAR value[8];
    GetPrivateProfileStringW(u"S", u"k", u"none", value, 8, u"C:\\w.ini");
    EXPECT_EQ(std::u16string(value), c.value) << c.bytes << " in " << c.acp;
  }
}

// A file is read whole whatever its size beside the reader's 64 KB pieces:
// the last key lies in the last bytes of files that end just before, at and
// after one and two whole pieces.
TEST_F(ProfileFileTest, TheLastKeyOfAFileOfAnySizeIsRead) {
  // The tail is 15 bytes, and the comment's ';' and line end take 3 more. For 65536 bytes the
  // filler is therefore 65518 characters.
  const std::string tail = "[Last]\r\nk=end\r\n";
  for (size_t size : {size_t(1000), size_t(65535), size_t(65536), size_t(65537), size_t(131072), size_t(131073)}) {
    // A comment line fills the file up to the section at its end.
    std::string bytes = ";" + std::string(size - tail.size() - 3, 'x') + "\r\n" + tail;
    ASSERT_EQ(bytes.size(), size);
    Stand::WriteFile(HostOf(u"C:\\big.ini"), bytes);
    WCHAR value[8] = {};
    GetPrivateProfileStringW(u"Last", u"k", u"none", value, 8, u"C:\\big.ini");
    EXPECT_EQ(std::u16string(value), u"end") << size << " bytes";
  }
}

// Each read form answers from the file as it is now, when the same bytes
// were read just before by another form and after the file changed under
// it or by a write of this process.
TEST_F(ProfileFileTest, EveryReadFormSeesTheSameFileChangedBetweenReads) {
  // Joins five answers with '/': the value of k, the keys of S, the section names, the lines of S,
  // and n from T. NULs inside lists become '|', so one string comparison covers all forms.
  auto read = [] {
    WCHAR buffer[64] = {};
    std::u16string out;
    auto list = [&](DWORD n) {
      for (DWORD i = 0; i < n; ++i) out += buffer[i] ? buffer[i] : u'|';
      out += u'/';
    };
    GetPrivateProfileStringW(u"S", u"k", u"none", buffer, 64, u"C:\\forms.ini");
    out += buffer;
    out += u'/';
    list(GetPrivateProfileStringW(u"S", nullptr, u"", buffer, 64, u"C:\\forms.ini"));
    list(GetPrivateProfileStringW(nullptr, nullptr, u"", buffer, 64, u"C:\\forms.ini"));
    list(GetPrivateProfileSectionW(u"S", buffer, 64, u"C:\\forms.ini"));
    // Makes a single digit, so n and its default must stay within 0 to 9.
    out += std::u16string(1, char16_t(u'0' + GetPrivateProfileIntW(u"T", u"n", 7, u"C:\\forms.ini")));
    return out;
  };
  Stand::WriteFile(HostOf(u"C:\\forms.ini"), "[S]\r\nk=1\r\nj\r\n[T]\r\nn=3\r\n");
  const std::u16string first = u"1/k|j|/S|T|/k=1|j|/3";
  EXPECT_EQ(read(), first);
  EXPECT_EQ(read(), first);
  Stand::WriteFile(HostOf(u"C:\\forms.ini"), "[S]\r\nk=2\r\n[U]\r\n");
  // T has gone with its n, so the integer form falls back to 7.
  EXPECT_EQ(read(), u"2/k|/S|U|/k=2|/7");
  EXPECT_TRUE(WritePrivateProfileStringW(u"T", u"n", u"5", u"C:\\forms.ini"));
  EXPECT_EQ(read(), u"2/k|/S|U|T|/k=2|/5");
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", nullptr, u"C:\\forms.ini"));
  // Without k, the section S is still listed but has no keys or lines, which leaves the two empty
  // fields between slashes.
  EXPECT_EQ(read(), u"none//S|U|T|//5");
}

TEST_F(ProfileFileTest, AnsiForms) {
  Stand::SetAnsiCodePage(932);
  // "表示" in 932, then ASCII: a cut must not split a double-byte character.
  Stand::WriteFile(HostOf(u"C:\\a.ini"), "[Sec]\r\nName=\x95\x5C\x8E\xA6\r\nAscii=abc\r\n");
  char buf[16];
  std::fill(std::begin(buf), std::end(buf), '#');
  EXPECT_EQ(GetPrivateProfileStringA("sec", "name", "", buf, 16, "C:\\a.ini"), 4u);
  EXPECT_STREQ(buf, "\x95\x5C\x8E\xA6");
  // Three bytes are free beside the NUL, but the second character needs two and only one remains,
  // so 2 is returned rather than 3.
  EXPECT_EQ(GetPrivateProfileStringA("Sec", "Name", "", buf, 4, "C:\\a.ini"), 2u);
  EXPECT_STREQ(buf, "\x95\x5C");
  char big[32];
  DWORD n = GetPrivateProfileSectionA("SEC", big, 32, "C:\\a.ini");
  // Counts are in bytes here: each of the two lines takes 9 plus its NUL.
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(std::string(big, 21), std::string("Name=\x95\x5C\x8E\xA6\0Ascii=abc\0\0", 21));
  // Two bytes are kept for the closing NULs, which leaves 7: "Name=" and one whole double-byte
  // character.
  n = GetPrivateProfileSectionA("Sec", buf, 9, "C:\\a.ini");
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(std::string(buf, 9), std::string("Name=\x95\x5C\0\0", 9));
  EXPECT_EQ(GetPrivateProfileIntA("Sec", "Ascii", 3, "C:\\a.ini"), 0u);
  ASSERT_TRUE(WritePrivateProfileStringA("Sec", "Added", "\x95\x5C", "C:\\a.ini"));
  // Reading through the wide form shows that the ANSI write was decoded as 932, and the byte
  // comparison below shows it was stored in 932 again.
  WCHAR w[8];
  GetPrivateProfileStringW(u"Sec", u"Added", u"", w, 8, u"C:\\a.ini");
  EXPECT_EQ(std::u16string(w), u"\u8868");
  EXPECT_EQ(Stand::ReadFile(HostOf(u"C:\\a.ini")),
            "[Sec]\r\nName=\x95\x5C\x8E\xA6\r\nAscii=abc\r\nAdded=\x95\x5C\r\n");
}

}  // namespace
