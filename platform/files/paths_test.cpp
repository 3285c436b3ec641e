// The path layer, folders and the shlwapi helpers.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <string>

#include "stand/files.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/testing.h"
#include "win/files.h"

namespace {

// Pins down how Windows path texts become host files below the machine folder, and how the Win32
// calls that take such paths report names, lengths and errors. The mapping tests go through Map,
// which folds success and failure into one string so that a table row can expect either. Disk
// states that the Windows calls would not produce, such as symbolic links or two names differing
// in case, are made on the host side through MachinePath and then looked at through the Windows
// calls. Many expected lengths rest on the starting state: current directory System32 and user
// qvuser.
std::string U8(std::u16string_view s) { return Stand::ToUtf8(s); }

class PathsTest : public Stand::MachineTest {
 protected:
  // The host path below the machine folder, or "#<error>".
  std::string Map(std::u16string_view path) {
    std::string host;
    DWORD error = 0;
    if (!Stand::ToHostPath(path, &host, &error)) return "#" + std::to_string(error);
    // The slash belongs to the prefix, so a sibling folder whose name merely begins like the root
    // counts as outside, and the rest comes back without a leading slash.
    std::string root = Stand::MachineRoot() + "/";
    return host.rfind(root, 0) == 0 ? host.substr(root.size()) : "outside:" + host;
  }
};

// Covers one rule per row: separators, dot segments, trailing dots and blanks, the verbatim
// prefix, network shares, relative forms, then the refusals by error code.
TEST_F(PathsTest, MappingTable) {
  // The share has to be registered first: rows naming another server, another share or no share at
  // all expect 53, the bad network path error.
  Stand::AddNetworkShare(u"srv", u"share");
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {u"C:\\Windows\\System32\\x.dll", "drive_c/Windows/System32/x.dll"},
      {u"c:/windows/SYSTEM32/X.DLL", "drive_c/Windows/System32/X.DLL"},
      {u"C:\\Windows\\\\System32\\", "drive_c/Windows/System32"},
      {u"C:\\nope\\..\\Windows\\.\\New", "drive_c/Windows/New"},
      {u"C:\\..\\..\\Windows", "drive_c/Windows"},
      {u"C:\\Windows\\file.txt. . ", "drive_c/Windows/file.txt"},
      {u"C:\\Windows. \\x", "drive_c/Windows/x"},
      {u"C:\\Windows\\a\u00A5b", "drive_c/Windows/a\u00A5b"},  // yen is a letter here
      {u"\\\\?\\C:\\Windows\\keep.", "drive_c/Windows/keep."},
      {u"\\\\?\\UNC\\srv\\share\\f", "unc/srv/share/f"},
      {u"\\\\SRV\\Share\\dir\\f", "unc/srv/share/dir/f"},
      {u"//srv/share/f", "unc/srv/share/f"},
      {u"\\\\srv\\share", "unc/srv/share"},
      {u"relative.txt", "drive_c/Windows/System32/relative.txt"},
      {u"..\\up.txt", "drive_c/Windows/up.txt"},
      {u"\\rooted.txt", "drive_c/rooted.txt"},
      {u"C:drive-relative", "drive_c/Windows/System32/drive-relative"},
      {u"\\\\.\\pipe\\spool", "#5"},
      {u"\\\\.\\PIPE\\x", "#5"},
      {u"//./pipe/x", "#5"},
      {u"\\\\.\\COM1", "#5"},
      {u"\\\\?\\pipe\\x", "#5"},
      {u"\\\\nosuch\\share\\f", "#53"},
      {u"\\\\srv\\other\\f", "#53"},
      {u"\\\\srv", "#53"},
      {u"D:\\x", "#3"},
      {u"", "#3"},
      {u"C:\\a<b", "#123"},
      {u"C:\\a|b", "#123"},
      {u"C:\\a\\b*", "#123"},
      {u"C:\\stream:name", "#123"},
  };
  // The input is printed with a failure because the loop goes on after a mismatch, and the host
  // path alone would not tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(Map(c.in), c.out) << U8(c.in);
}

// The same path is asked before and after the drive is added, so an earlier refusal must not
// stick. The letter's case does not matter: adding d serves D:.
TEST_F(PathsTest, OtherDrivesExistOnceAdded) {
  EXPECT_EQ(Map(u"d:\\x"), "#3");
  Stand::AddDrive(u'd');
  EXPECT_EQ(Map(u"D:\\x"), "drive_d/x");
  EXPECT_EQ(Map(u"D:y"), "drive_d/y");  // not the current drive: its root
}

// Components found on disk take the disk's case, and the first one not found keeps the caller's:
// data\SUB\New.Txt becomes Data/Sub/New.Txt while New.Txt is still absent.
TEST_F(PathsTest, ExistingNamesMatchWithoutCaseNewOnesKeepTheirs) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"c:\\DATA\\Sub", nullptr));
  EXPECT_EQ(Map(u"c:\\data\\SUB\\New.Txt"), "drive_c/Data/Sub/New.Txt");
  HANDLE h = CreateFileW(u"C:\\DATA\\sub\\New.Txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Now that the file exists its stored name wins over the caller's capitals, where the same
  // lookup before the creation kept the text as given.
  EXPECT_EQ(Map(u"C:\\data\\sub\\NEW.TXT"), "drive_c/Data/Sub/New.Txt");
  // A second spelling is the same file, not a new one.
  EXPECT_EQ(CreateFileW(u"c:\\data\\sub\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
}

// Paths spelt in their disk case, in another case, through a linked folder,
// past a file or a dangling link: each resolves as the walk entry by entry
// finds it, whichever way it is looked up.
TEST_F(PathsTest, ExactAndOtherSpellingsResolveAlike) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data\\Sub", nullptr));
  // Written on the host side, since creating both.txt and BOTH.txt through the Windows calls would
  // find the first one again. The pair needs a host file system that tells case apart.
  Stand::WriteFile(Stand::MachinePath("drive_c/Data/Sub/f.txt"), "x");
  Stand::WriteFile(Stand::MachinePath("drive_c/Data/both.txt"), "1");
  Stand::WriteFile(Stand::MachinePath("drive_c/Data/BOTH.txt"), "2");
  // One link leads to a real folder, the other to a name that does not exist. They separate
  // following a link from merely finding its entry.
  ASSERT_EQ(::symlink(Stand::MachinePath("drive_c/Data/Sub").c_str(), Stand::MachinePath("drive_c/Link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", Stand::MachinePath("drive_c/Data/dangling").c_str()), 0);
  struct Case {
    std::u16string path;
    std::string host;     // Map's answer
    // Holds the directory and archive bits alone. The dangling link therefore expects 0: its entry
    // is found, but it is neither a folder nor a plain file.
    DWORD attributes;     // GetFileAttributesW's
    std::u16string name;  // GetLongPathNameW's (the spelling given), empty when it fails
  } cases[] = {
      {u"C:\\Data\\Sub\\f.txt", "drive_c/Data/Sub/f.txt", FILE_ATTRIBUTE_ARCHIVE, u"C:\\Data\\Sub\\f.txt"},
      {u"c:\\data\\SUB\\F.TXT", "drive_c/Data/Sub/f.txt", FILE_ATTRIBUTE_ARCHIVE, u"c:\\data\\SUB\\F.TXT"},
      {u"C:\\Data\\Sub", "drive_c/Data/Sub", FILE_ATTRIBUTE_DIRECTORY, u"C:\\Data\\Sub"},
      {u"C:\\Link\\f.txt", "drive_c/Link/f.txt", FILE_ATTRIBUTE_ARCHIVE, u"C:\\Link\\f.txt"},
      {u"C:\\link\\F.txt", "drive_c/Link/f.txt", FILE_ATTRIBUTE_ARCHIVE, u"C:\\link\\F.txt"},
      {u"C:\\Data\\both.txt", "drive_c/Data/both.txt", FILE_ATTRIBUTE_ARCHIVE, u"C:\\Data\\both.txt"},
      {u"C:\\Data\\BOTH.txt", "drive_c/Data/BOTH.txt", FILE_ATTRIBUTE_ARCHIVE, u"C:\\Data\\BOTH.txt"},
      {u"C:\\Data\\Both.txt", "drive_c/Data/BOTH.txt", FILE_ATTRIBUTE_ARCHIVE, u"C:\\Data\\Both.txt"},
      {u"C:\\Data\\Sub\\f.txt\\x", "drive_c/Data/Sub/f.txt/x", INVALID_FILE_ATTRIBUTES, u""},
      // The link itself is there; it names no folder.
      {u"C:\\Data\\dangling", "drive_c/Data/dangling", 0, u"C:\\Data\\dangling"},
      {u"C:\\Data\\dangling\\x", "drive_c/Data/dangling/x", INVALID_FILE_ATTRIBUTES, u""},
      {u"C:\\Data\\missing\\x", "drive_c/Data/missing/x", INVALID_FILE_ATTRIBUTES, u""},
  };
  // Three lookups are compared for each path, because a shortcut for exactly spelt paths in one of
  // them could disagree with the case-blind walk. An exact match wins over a case-blind one, as
  // the rows for both.txt and BOTH.txt show, and Both.txt, which matches neither exactly, expects
  // BOTH.txt.
  for (const Case& c : cases) {
    EXPECT_EQ(Map(c.path), c.host) << U8(c.path);
    const DWORD attributes = GetFileAttributesW(c.path.c_str());
    // The failure value has all bits set, so masking it would leave 0x30, which reads as directory
    // plus archive. It is passed through whole instead.
    EXPECT_EQ(attributes == INVALID_FILE_ATTRIBUTES ? attributes : attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE),
              c.attributes)
        << U8(c.path);
    WCHAR buf[MAX_PATH] = {};
    const DWORD n = GetLongPathNameW(c.path.c_str(), buf, MAX_PATH);
    // A return of 0 means failure and stands for the empty name in the table, whatever the buffer
    // holds.
    EXPECT_EQ(n ? std::u16string(buf) : std::u16string(), c.name) << U8(c.path);
  }
}

// MAX_PATH is 260 with the terminator, so 259 characters is the longest plain path: 3 for the
// drive root, 200, a separator and 55.
TEST_F(PathsTest, LengthLimit) {
  std::u16string a(200, u'a');
  std::u16string ok = u"C:\\" + a + u"\\" + std::u16string(55, u'b');  // 259 characters
  std::u16string tooLong = ok + u"b";                                  // 260
  ASSERT_EQ(ok.size(), 259u);
  EXPECT_EQ(Map(ok).substr(0, 8), "drive_c/");
  EXPECT_EQ(Map(tooLong), "#206");
  EXPECT_EQ(Map(u"\\\\?\\" + tooLong + u"\\" + std::u16string(100, u'c')).substr(0, 8), "drive_c/");
  // The limit applies to the full path, after the current directory.
  EXPECT_EQ(Map(std::u16string(240, u'r')), "#206");
  // No host allows a component beyond 255 characters.
  EXPECT_EQ(Map(u"\\\\?\\C:\\" + std::u16string(256, u'n')), "#206");
  // A call that would create the file has to refuse as well, and with the same code, 206, that Map
  // shows as text.
  EXPECT_EQ(CreateFileW(tooLong.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));
}

// The reverse mapping gives an empty string for host files that have no Windows name, both inside
// the machine folder (registry.db) and outside it. A drive's own folder comes back with its
// backslash, since "C:" alone would mean the current directory of that drive.
TEST_F(PathsTest, ToWindowsPathMapsBack) {
  Stand::AddNetworkShare(u"srv", u"share");
  EXPECT_EQ(Stand::ToWindowsPath(Stand::MachinePath("drive_c/Windows/x \u00E9.txt")), u"C:\\Windows\\x \u00E9.txt");
  EXPECT_EQ(Stand::ToWindowsPath(Stand::MachinePath("drive_c")), u"C:\\");
  EXPECT_EQ(Stand::ToWindowsPath(Stand::MachinePath("unc/srv/share/d/f")), u"\\\\srv\\share\\d\\f");
  EXPECT_EQ(Stand::ToWindowsPath(Stand::MachinePath("registry.db")), u"");
  EXPECT_EQ(Stand::ToWindowsPath("/etc/passwd"), u"");
  std::string host;
  DWORD err;
  // Runs the mapping there and back, so the two directions are checked against each other and not
  // just against fixed host names.
  ASSERT_TRUE(Stand::ToHostPath(u"C:\\Users\\Public\\Documents\\f.txt", &host, &err));
  EXPECT_EQ(Stand::ToWindowsPath(host), u"C:\\Users\\Public\\Documents\\f.txt");
}

// These folders must be there without any test creating them. The attributes are compared
// unmasked, so an extra bit such as archive or read-only would fail too.
TEST_F(PathsTest, StandardTreeIsThere) {
  const char16_t* folders[] = {
      u"C:\\Windows\\System32\\spool\\drivers\\x64\\3",    u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3",
      u"C:\\Windows\\System32\\spool\\drivers\\color",      u"C:\\Users\\qvuser\\AppData\\Local\\Temp",
      u"C:\\Users\\qvuser\\AppData\\Roaming",               u"C:\\Users\\qvuser\\Documents",
      u"C:\\Users\\Public\\Documents",                      u"C:\\Program Files",
  };
  for (const char16_t* f : folders) EXPECT_EQ(GetFileAttributesW(f), DWORD(FILE_ATTRIBUTE_DIRECTORY)) << U8(f);
}

// Changing the user name has to move the profile folders and also make them exist, which is why
// the temp folder is checked on disk and not just by its text.
TEST_F(PathsTest, FoldersFollowTheMachineUser) {
  Stand::SetMachineUserName(u"alice");
  WCHAR buf[MAX_PATH];
  // Counts the trailing backslash but not the terminator: 34 for alice, one less than for qvuser
  // because the name is one letter shorter.
  ASSERT_EQ(GetTempPathW(MAX_PATH, buf), 34u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Users\\alice\\AppData\\Local\\Temp\\");
  EXPECT_TRUE(PathIsDirectoryW(buf));
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
  EXPECT_EQ(std::u16string(buf), u"C:\\Users\\alice\\Documents");
}

TEST_F(PathsTest, KnownFolders) {
  struct Case {
    int csidl;
    std::u16string path;
  };
  // The last row adds a flag to the folder number, and the answer must be the same as without it.
  const Case cases[] = {
      {CSIDL_PERSONAL, u"C:\\Users\\qvuser\\Documents"},
      {CSIDL_APPDATA, u"C:\\Users\\qvuser\\AppData\\Roaming"},
      {CSIDL_LOCAL_APPDATA, u"C:\\Users\\qvuser\\AppData\\Local"},
      {CSIDL_COMMON_DOCUMENTS, u"C:\\Users\\Public\\Documents"},
      {CSIDL_WINDOWS, u"C:\\Windows"},
      {CSIDL_SYSTEM, u"C:\\Windows\\System32"},
      {CSIDL_PROGRAM_FILES, u"C:\\Program Files"},
      {CSIDL_PERSONAL | CSIDL_FLAG_CREATE, u"C:\\Users\\qvuser\\Documents"},
  };
  for (const auto& c : cases) {
    WCHAR buf[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, 0, buf), S_OK);
    EXPECT_EQ(std::u16string(buf), c.path);
    EXPECT_TRUE(PathIsDirectoryW(buf));
    WCHAR buf2[MAX_PATH] = {};
    // The older call has no flags in its number, so the mask cuts CSIDL_FLAG_CREATE off and leaves
    // the folder number itself.
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, buf2, c.csidl & 0xFF, FALSE));
    EXPECT_EQ(std::u16string(buf2), c.path);
  }
  WCHAR buf[MAX_PATH];
  // A number that names no folder must be refused with an error and not answered with some default
  // folder.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, 0, buf), E_INVALIDARG);
}

// On success the calls return the length without the terminator, and when the buffer is too small
// the size with it: 19 against 20 for System32, 35 against 36 for the temp path.
TEST_F(PathsTest, SystemFoldersAndBufferSizes) {
  WCHAR buf[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryW(buf, MAX_PATH), 10u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows");
  EXPECT_EQ(GetSystemWindowsDirectoryW(buf, MAX_PATH), 10u);
  EXPECT_EQ(GetSystemDirectoryW(buf, MAX_PATH), 19u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows\\System32");
  char a[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryA(a, MAX_PATH), 19u);
  EXPECT_STREQ(a, "C:\\Windows\\System32");
  // Too small: the size needed, terminator included, and nothing written.
  WCHAR small[5] = {u'x', 0};
  EXPECT_EQ(GetSystemDirectoryW(small, 5), 20u);
  // The x placed there beforehand shows that the failing call left the buffer alone.
  EXPECT_EQ(small[0], u'x');
  EXPECT_EQ(GetTempPathW(0, nullptr), 36u);
  EXPECT_EQ(GetTempPathW(MAX_PATH, buf), 35u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Users\\qvuser\\AppData\\Local\\Temp\\");
}

// The same text asked again after the disk or the current directory changed
// between the two calls: each answer is what the disk holds then.
TEST_F(PathsTest, TheSameTextAskedAgainSeesWhatChangedBetween) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Other", nullptr));
  const std::u16string file = u"C:\\Data\\Note.txt";
  const std::string host = Stand::MachinePath("drive_c/Data/Note.txt");
  // Copies the view into a string first, since a view need not end in a terminator and the Windows
  // call needs one.
  auto attributes = [&](std::u16string_view path) {
    const DWORD a = GetFileAttributesW(std::u16string(path).c_str());
    return a == INVALID_FILE_ATTRIBUTES ? a : a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
  };
  // The order matters: each step starts from the disk the one before left, and expected[i]
  // describes the state after steps[i]. The first step does nothing, so that the path is asked
  // once while it is absent.
  const std::function<void()> steps[] = {
      [] {},
      [&] { Stand::WriteFile(host, "x"); },
      [&] { ::unlink(host.c_str()); },
      [&] { ASSERT_EQ(::mkdir(host.c_str(), 0777), 0); },
      [&] { ::rmdir(host.c_str()); },
      // Another spelling on disk: found by the walk, in the disk's case.
      [&] { Stand::WriteFile(Stand::MachinePath("drive_c/Data/note.TXT"), "y"); },
  };
  const struct {
    DWORD attributes;
    std::string host;
  } expected[] = {
      {INVALID_FILE_ATTRIBUTES, "drive_c/Data/Note.txt"}, {FILE_ATTRIBUTE_ARCHIVE, "drive_c/Data/Note.txt"},
      {INVALID_FILE_ATTRIBUTES, "drive_c/Data/Note.txt"}, {FILE_ATTRIBUTE_DIRECTORY, "drive_c/Data/Note.txt"},
      {INVALID_FILE_ATTRIBUTES, "drive_c/Data/Note.txt"}, {FILE_ATTRIBUTE_ARCHIVE, "drive_c/Data/note.TXT"},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i]();
    EXPECT_EQ(attributes(file), expected[i].attributes) << "step " << i;
    EXPECT_EQ(Map(file), expected[i].host) << "step " << i;
    WCHAR buf[MAX_PATH] = {};
    // The full name is worked out from the text alone, so its length stays the same whether the
    // path is missing, a file or a folder.
    EXPECT_EQ(GetFullPathNameW(file.c_str(), MAX_PATH, buf, nullptr), file.size()) << "step " << i;
  }

  // A relative text follows the current directory.
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Data"));
  for (std::u16string_view path : {u"note.TXT", u"C:note.TXT"}) {
    EXPECT_EQ(Map(path), "drive_c/Data/note.TXT") << U8(path);
    EXPECT_EQ(attributes(path), DWORD(FILE_ATTRIBUTE_ARCHIVE)) << U8(path);
  }
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Other"));
  for (std::u16string_view path : {u"note.TXT", u"C:note.TXT"}) {
    EXPECT_EQ(Map(path), "drive_c/Other/note.TXT") << U8(path);
    EXPECT_EQ(attributes(path), INVALID_FILE_ATTRIBUTES) << U8(path);
  }
}

// Starts in System32. A directory set in another case is reported in the disk's case, and relative
// paths are then resolved against it.
TEST_F(PathsTest, CurrentDirectory) {
  WCHAR buf[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), 19u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows\\System32");
  EXPECT_EQ(GetCurrentDirectoryW(3, buf), 20u);
  ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\users\\PUBLIC"));
  GetCurrentDirectoryW(MAX_PATH, buf);
  EXPECT_EQ(std::u16string(buf), u"C:\\Users\\Public");
  EXPECT_EQ(Map(u"Documents\\x"), "drive_c/Users/Public/Documents/x");
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\missing"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // The target exists but is a file, which has its own error, distinct from that of a missing
  // name.
  HANDLE h = CreateFileW(u"C:\\file", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(h);
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\file"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
}

TEST_F(PathsTest, FullShortAndLongNames) {
  WCHAR buf[MAX_PATH];
  LPWSTR part = nullptr;
  // The dot-dot is removed from the text, and no folder x is needed: 20 characters of current
  // directory with its backslash plus 5 for b.txt make 25. The part pointer leads into the same
  // buffer.
  EXPECT_EQ(GetFullPathNameW(u"x\\..\\b.txt", MAX_PATH, buf, &part), 25u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows\\System32\\b.txt");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(std::u16string(part), u"b.txt");
  EXPECT_EQ(GetFullPathNameW(u"C:/a/b/", MAX_PATH, buf, &part), 7u);
  EXPECT_EQ(std::u16string(buf), u"C:\\a\\b\\");
  // The pointer still held the earlier name, so a null here shows that the call resets it when a
  // path ends in a separator.
  EXPECT_EQ(part, nullptr);
  EXPECT_EQ(GetFullPathNameW(u"x", 4, buf, nullptr), 22u);

  // The short form is the long name itself, with no 8.3 alias. A buffer that is too small again
  // asks for one more than the length, 17 for these 16 characters.
  EXPECT_EQ(GetShortPathNameW(u"C:\\Program Files", buf, MAX_PATH), 16u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Program Files");
  EXPECT_EQ(GetShortPathNameW(u"C:\\Program Files", buf, 5), 17u);
  EXPECT_EQ(GetLongPathNameW(u"C:\\Windows", buf, MAX_PATH), 10u);
  // The parent folder is what is missing here, so the code is path not found; the overlong name
  // below is refused for its length instead.
  EXPECT_EQ(GetShortPathNameW(u"C:\\missing\\x", buf, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetShortPathNameW((u"C:\\" + std::u16string(300, u'a')).c_str(), buf, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(PathsTest, ShlwapiHelpers) {
  WCHAR buf[MAX_PATH];
  // Turns the null result into a visible text, so a refused combination can be compared like the
  // others.
  auto combine = [&](const char16_t* dir, const char16_t* file) {
    return PathCombineW(buf, dir, file) ? std::u16string(buf) : u"<null>";
  };
  EXPECT_EQ(combine(u"C:\\a", u"b.txt"), u"C:\\a\\b.txt");
  EXPECT_EQ(combine(u"C:\\a\\", u"..\\b.txt"), u"C:\\b.txt");
  // A rooted second part keeps just the root of the first, which is the drive here and the server
  // with its share in the network case. A part with its own drive replaces the first altogether.
  EXPECT_EQ(combine(u"C:\\a", u"\\b"), u"C:\\b");
  EXPECT_EQ(combine(u"C:\\a", u"D:\\b"), u"D:\\b");
  EXPECT_EQ(combine(u"\\\\srv\\share\\x", u"\\y"), u"\\\\srv\\share\\y");
  EXPECT_EQ(combine(u"C:\\a", std::u16string(300, u'x').c_str()), u"<null>");

  std::u16string p = u"C:\\dir";
  std::copy(p.begin(), p.end() + 1, buf);
  // Appending drops the leading backslash and stays below C:\dir, unlike the combining call above,
  // which goes back to the root for such a part.
  EXPECT_TRUE(PathAppendW(buf, u"\\sub\\f.ini"));
  EXPECT_EQ(std::u16string(buf), u"C:\\dir\\sub\\f.ini");
  EXPECT_EQ(std::u16string(PathFindFileNameW(buf)), u"f.ini");
  EXPECT_EQ(std::u16string(PathFindExtensionW(buf)), u".ini");
  EXPECT_TRUE(PathRenameExtensionW(buf, u".cfg"));
  EXPECT_EQ(std::u16string(buf), u"C:\\dir\\sub\\f.cfg");
  EXPECT_TRUE(PathRemoveFileSpecW(buf));
  EXPECT_EQ(std::u16string(buf), u"C:\\dir\\sub");
  // The return value points at the new terminator, behind the added backslash.
  EXPECT_EQ(*PathAddBackslashW(buf), 0);
  EXPECT_EQ(std::u16string(buf), u"C:\\dir\\sub\\");
  PathRemoveBackslashW(buf);
  EXPECT_EQ(std::u16string(buf), u"C:\\dir\\sub");
  EXPECT_TRUE(PathRemoveFileSpecW(buf));
  // The second removal reaches the drive root. From there on nothing more can be taken off: the
  // next call reports FALSE, and the root keeps its backslash.
  EXPECT_TRUE(PathRemoveFileSpecW(buf));
  EXPECT_EQ(std::u16string(buf), u"C:\\");
  EXPECT_FALSE(PathRemoveFileSpecW(buf));
  PathRemoveBackslashW(buf);
  EXPECT_EQ(std::u16string(buf), u"C:\\");

  // A trailing backslash stays with the last component. The next two show that a dot in a folder
  // name starts no extension, nor does one followed by a blank.
  EXPECT_EQ(std::u16string(PathFindFileNameW(u"C:\\a\\b\\")), u"b\\");
  EXPECT_EQ(std::u16string(PathFindExtensionW(u"C:\\a.b\\noext")), u"");
  EXPECT_EQ(std::u16string(PathFindExtensionW(u"C:\\a\\x.tar gz")), u"");
  EXPECT_TRUE(PathIsRelativeW(u"a\\b"));
  EXPECT_FALSE(PathIsRelativeW(u"C:\\a"));
  EXPECT_FALSE(PathIsRelativeW(u"\\\\srv\\s"));
  std::u16string q = u"C:\\x\\y\\name.txt";
  std::copy(q.begin(), q.end() + 1, buf);
  PathStripPathW(buf);
  EXPECT_EQ(std::u16string(buf), u"name.txt");

  EXPECT_TRUE(PathFileExistsW(u"C:\\Windows"));
  EXPECT_FALSE(PathFileExistsW(u"C:\\Windows\\none"));
  EXPECT_TRUE(PathIsDirectoryW(u"C:\\Windows"));
  // The mapping refuses pipe names, and the existence check turns that refusal into a plain no.
  EXPECT_FALSE(PathFileExistsW(u"\\\\.\\pipe\\x"));
}

}  // namespace
