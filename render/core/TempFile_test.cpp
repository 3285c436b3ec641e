/*
 * Checks the temporary files, their registry bookkeeping, the disk-full prompt and the folder
 * creation against a simulated machine from the Stand helpers. A test sets up faults and message
 * box answers first, calls the code, then looks at return values, file contents, registry keys and
 * the boxes shown. The fixture holds one context that is initialised before each test and deleted
 * afterwards if it still has a name. Tests that need several files or a string module build their
 * own names or contexts.
 */
#include "TempFile.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "stand/files.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/testing.h"

namespace Rk {
namespace {

// The fixed path the code uses while no printer has replaced it, so Registered finds entries only
// as long as a test leaves SetTempRegistryPrinter alone.
const char16_t kBookkeeping[] = u"Software\\Dalmor Quorin\\QV KTW Printer Driver\\TempFile\\";

class TempFileTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    InitTempFile(&context_, false, nullptr);
  }
  // A context made unusable by Cancel still has its name, so its file is removed here too. This
  // runs before the base class takes the machine down, because the deletion needs the files and
  // registry.
  void TearDown() override {
    if (context_.name[0]) DeleteTempFile(&context_);
    Stand::MachineTest::TearDown();
  }
  // Reads the file behind the context's back, so it sees only bytes that have left the gather
  // buffer. A missing path gives "(no path)", which matches no expected content.
  std::string Content(const WCHAR* name) {
    std::string host;
    DWORD error = 0;
    if (!Stand::ToHostPath(name, &host, &error)) return "(no path)";
    return Stand::ReadFile(host);
  }
  // True once the key opens, even if it has no value; `stamp` is filled only from a readable
  // REG_SZ value and is otherwise left alone.
  static bool Registered(const std::u16string& path, std::u16string* stamp = nullptr) {
    std::u16string key = kBookkeeping + path;
    // Half the array's bytes less one is the prefix length without its null, so the loop starts at
    // the file path. The prefix keeps its backslashes as real key levels, while those of the path
    // become slashes.
    for (size_t i = sizeof kBookkeeping / 2 - 1; i < key.size(); ++i)
      if (key[i] == u'\\') key[i] = u'/';
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    WCHAR value[64] = {};
    DWORD size = sizeof value;
    DWORD type = 0;
    const LSTATUS rc = RegQueryValueExW(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(h);
    if (stamp && rc == ERROR_SUCCESS && type == REG_SZ) *stamp = value;
    return true;
  }
  bool Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  TempFileContext context_{};
};

TEST_F(TempFileTest, CreatedFilesAreRegisteredWhileTheyExist) {
  ASSERT_EQ(CreateTempFile(&context_), 0);
  // Copied because DeleteTempFile clears the context's name, and the checks after the deletion
  // still need it.
  const std::u16string name = context_.name;
  EXPECT_TRUE(IsOwnTempFileName(name.c_str())) << std::string(name.begin(), name.end());
  std::u16string stamp;
  ASSERT_TRUE(Registered(name, &stamp));
  EXPECT_TRUE(std::regex_match(std::string(stamp.begin(), stamp.end()),
                               std::regex(R"(\[\d{4},\d{2}/\d{2},\d{2}:\d{2}:\d{2}\])")));
  EXPECT_EQ(WriteTempFile(&context_, "abc", 3), 3);
  EXPECT_EQ(GetTempFileSize(&context_), 3);
  EXPECT_EQ(FlushTempFile(&context_), 0);
  ASSERT_EQ(DeleteTempFile(&context_), 0);
  EXPECT_FALSE(Exists(name));
  EXPECT_FALSE(Registered(name));
  EXPECT_EQ(context_.name[0], 0);
  // The deleted context has no file, so the write is refused instead of reaching a closed handle.
  EXPECT_EQ(WriteTempFile(&context_, "abc", 3), -1);
}

// The write at position 3 fails, OK is answered, and the retry is placed at 3 again. A wrong
// position would show as a size other than 8 or as a gap or repeat in "abchello".
TEST_F(TempFileTest, AFailedWriteRetriedAfterOkLeavesOneCopy) {
  ASSERT_EQ(CreateTempFile(&context_), 0);
  ASSERT_EQ(WriteTempFile(&context_, "abc", 3), 3);
  Stand::FileFault fault;
  fault.kind = Stand::FileFaultKind::FailOnce;
  ASSERT_TRUE(Stand::InjectFileFault(context_.name, fault));
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(WriteTempFile(&context_, "hello", 5), 5);
  EXPECT_EQ(GetTempFileSize(&context_), 8);
  // One box means one failure was asked about and the retry went through.
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  ASSERT_EQ(SeekTempFile(&context_, 0), 0);
  char back[9] = {};
  EXPECT_EQ(ReadTempFile(&context_, back, 8), 8);
  EXPECT_STREQ(back, "abchello");
}

TEST_F(TempFileTest, AShortWriteGoesOnWithTheRest) {
  ASSERT_EQ(CreateTempFile(&context_), 0);
  Stand::FileFault fault;
  fault.kind = Stand::FileFaultKind::ShortWrite;
  // The first write takes 2 of the 5 bytes, leaving "llo" for later ones. Progress of any size is
  // no failure, so no box may appear.
  fault.bytes = 2;
  ASSERT_TRUE(Stand::InjectFileFault(context_.name, fault));
  EXPECT_EQ(WriteTempFile(&context_, "hello", 5), 5);
  EXPECT_EQ(GetTempFileSize(&context_), 5);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  ASSERT_EQ(SeekTempFile(&context_, 0), 0);
  char back[6] = {};
  EXPECT_EQ(ReadTempFile(&context_, back, 5), 5);
  EXPECT_STREQ(back, "hello");
}

TEST_F(TempFileTest, CancelMakesTheContextUnusableUntilDeleted) {
  ASSERT_EQ(CreateTempFile(&context_), 0);
  ASSERT_EQ(WriteTempFile(&context_, "abc", 3), 3);
  Stand::FileFault full;
  full.kind = Stand::FileFaultKind::DiskFull;
  // The file already has 3 bytes, so the next byte is the first one that does not fit.
  full.sizeLimit = 3;
  ASSERT_TRUE(Stand::InjectFileFault(context_.name, full));
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(WriteTempFile(&context_, "x", 1), -1);
  char b[4];
  EXPECT_EQ(WriteTempFile(&context_, "x", 1), -1);
  // Even a read of no bytes fails, because the usable check comes before the zero-length one.
  EXPECT_EQ(ReadTempFile(&context_, b, 0), -1);
  EXPECT_EQ(SeekTempFile(&context_, 0), -1);
  EXPECT_EQ(SeekTempFileEnd(&context_), -1);
  EXPECT_EQ(GetTempFileSize(&context_), -1);
  EXPECT_EQ(FlushTempFile(&context_), -1);
  // DeleteTempFile works on a cancelled context, and the new file made after it starts usable
  // again.
  Stand::ClearFileFaults();
  EXPECT_EQ(DeleteTempFile(&context_), 0);
  ASSERT_EQ(CreateTempFile(&context_), 0);
  EXPECT_EQ(WriteTempFile(&context_, "x", 1), 1);
}

TEST_F(TempFileTest, ReadsAndSeeksStayWithinTheSize) {
  ASSERT_EQ(CreateTempFile(&context_), 0);
  ASSERT_EQ(WriteTempFile(&context_, "0123456789", 10), 10);
  ASSERT_EQ(SeekTempFile(&context_, 4), 4);
  char b[16] = {};
  // 4 + 7 is past 10, so the read fails as a whole, and the untouched buffer shows that no partial
  // data was copied.
  EXPECT_EQ(ReadTempFile(&context_, b, 7), -1);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(ReadTempFile(&context_, b, 0), 0);
  // The refused and the empty read left the position at 4, so these 6 bytes end exactly at the
  // size.
  EXPECT_EQ(ReadTempFile(&context_, b, 6), 6);
  EXPECT_STREQ(b, "456789");
  EXPECT_EQ(SeekTempFile(&context_, 11), -1);
  EXPECT_EQ(SeekTempFile(&context_, -1), -1);
  // The end itself is a valid position, since appending starts there; 11 is already past it.
  EXPECT_EQ(SeekTempFile(&context_, 10), 10);
  EXPECT_EQ(SeekTempFile(&context_, 2), 2);
  EXPECT_EQ(SeekTempFileEnd(&context_), 10);
  EXPECT_EQ(ReadTempFile(nullptr, b, 1), -1);
}

// A gathering file against a copy in memory: appends of odd sizes around
// and across its pieces, writes over bytes held and bytes already in the
// file, reads in between; the file holds the same bytes after the flush.
TEST_F(TempFileTest, AGatheringFileHoldsWhatWasWrittenWhereverItWasWritten) {
  // Owned by the test and alive for all of it, since the context keeps only a pointer. TearDown
  // deletes the file after this vector is gone, which works because the deletion does not touch
  // the gathered bytes.
  std::vector<BYTE> gather(kTempFileGather);
  ASSERT_EQ(CreateTempFile(&context_, gather.data()), 0);
  std::string model;
  char next = 0;
  const DWORD piece = kTempFileGather;
  enum Op { kAppend, kWriteAt, kReadAt };
  // `at` counts only for kWriteAt and kReadAt; an append seeks to the end. The order matters, as
  // each step depends on how many bytes the earlier ones left held.
  const struct {
    Op op;
    DWORD at;  // for writes and reads
    DWORD length;
  } steps[] = {
      {kAppend, 0, piece},              // a whole piece, none held
      {kAppend, 0, 1},                  // held
      {kAppend, 0, 7},
      {kAppend, 0, piece - 9},          // one short of the piece's end
      {kAppend, 0, 2},                  // across it
      {kAppend, 0, 3 * piece + 5},      // across three
      {kWriteAt, 10, 20},               // in the file
      {kWriteAt, 5 * piece + 1, 3},     // held
      {kWriteAt, 5 * piece - 2, 6},     // across the held piece's start
      {kReadAt, 5 * piece - 8, 14},     // the held bytes go to the file first
      {kWriteAt, 5 * piece + 2, 1},     // over a byte just written out
      {kReadAt, 5 * piece, 6},
      {kAppend, 0, piece - 6},          // up to the piece's end: it goes
      {kAppend, 0, 2 * piece},          // whole pieces again, none held
      {kAppend, 0, 4093},
      {kWriteAt, 8 * piece + 4093, 5},  // at the end: an append
      {kReadAt, 0, 8 * piece + 4098},
  };
  for (const auto& step : steps) {
    std::string bytes;
    // The values run on from step to step instead of starting over, so a step does not simply
    // repeat the bytes of the one before.
    for (DWORD i = 0; i < step.length; ++i) bytes += ++next;
    switch (step.op) {
      case kAppend:
        ASSERT_EQ(SeekTempFileEnd(&context_), int(model.size()));
        ASSERT_EQ(WriteTempFile(&context_, bytes.data(), step.length), int(step.length));
        model += bytes;
        break;
      case kWriteAt:
        ASSERT_EQ(SeekTempFile(&context_, LONG(step.at)), int(step.at));
        ASSERT_EQ(WriteTempFile(&context_, bytes.data(), step.length), int(step.length));
        // The model grows first, because replace on a std::string cannot cover positions past its
        // end. Only the write at the very end needs this.
        if (step.at + step.length > model.size()) model.resize(step.at + step.length);
        model.replace(step.at, step.length, bytes);
        break;
      case kReadAt: {
        std::string back(step.length, '\0');
        ASSERT_EQ(SeekTempFile(&context_, LONG(step.at)), int(step.at));
        ASSERT_EQ(ReadTempFile(&context_, back.data(), step.length), int(step.length));
        EXPECT_EQ(back, model.substr(step.at, step.length)) << "read at " << step.at;
        break;
      }
    }
    // The size must include held bytes after every step, not just those in the file.
    ASSERT_EQ(GetTempFileSize(&context_), int(model.size()));
  }
  ASSERT_EQ(FlushTempFile(&context_), 0);
  // EXPECT_TRUE on the comparison keeps a failure from printing more than half a megabyte of
  // bytes.
  EXPECT_TRUE(Content(context_.name) == model);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

// The question about a full disk comes when gathered bytes go to the file.
TEST_F(TempFileTest, AGatheringFileAsksAboutAFullDiskWhenItsBytesGo) {
  std::vector<BYTE> gather(kTempFileGather);
  ASSERT_EQ(CreateTempFile(&context_, gather.data()), 0);
  Stand::FileFault fault;
  fault.kind = Stand::FileFaultKind::FailOnce;
  ASSERT_TRUE(Stand::InjectFileFault(context_.name, fault));
  ASSERT_EQ(WriteTempFile(&context_, "abc", 3), 3);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());  // held
  Stand::ScriptMessageBoxAnswer(IDOK);
  // The first try fails and asks, OK is answered, and the second try succeeds, so the held bytes
  // reach the file once.
  EXPECT_EQ(FlushTempFile(&context_), 0);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  EXPECT_EQ(Content(context_.name), "abc");
  // Cancelled at a whole piece's write, the file is unusable.
  Stand::FileFault full;
  full.kind = Stand::FileFaultKind::DiskFull;
  full.sizeLimit = 3;
  ASSERT_TRUE(Stand::InjectFileFault(context_.name, full));
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  const std::string rest(kTempFileGather, 'x');
  // Three bytes are already in the piece, so 65533 of the 65536 fill it. Writing them out meets
  // the 3-byte limit, and Cancel makes the whole call fail.
  EXPECT_EQ(WriteTempFile(&context_, rest.data(), DWORD(rest.size())), -1);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  // Refused by the usable check, although bytes are still held.
  EXPECT_EQ(FlushTempFile(&context_), -1);
  char b[3];
  EXPECT_EQ(ReadTempFile(&context_, b, 3), -1);
  // Lifts the fault before TearDown deletes the file.
  Stand::ClearFileFaults();
}

TEST_F(TempFileTest, ThePromptShowsTheDriveLetter) {
  const struct {
    const char16_t* name;
    const char16_t* module;
    const char16_t* text;
    const char16_t* caption;
  } cases[] = {
      {u"d:\\spool\\QVP1.tmp", nullptr,
       u"Unable to write to print file. \nCheck that you have sufficient disk space on D drive. \n\n"
       u"Click \"OK\" to try again or \n\"Cancel\" to stop printing.",
       u""},
      {u"QVP1.tmp", nullptr,
       u"Unable to write to print file. \nCheck that you have sufficient disk space on   drive. \n\n"
       u"Click \"OK\" to try again or \n\"Cancel\" to stop printing.",
       u""},
      {u"e:\\QVP1.tmp", u"C:\\drv\\STRINGS.DLL", u"Drive E is full.", u"Disk full"},
      // A text that is no format of one letter: the built-in text.
      {u"e:\\QVP1.tmp", u"C:\\drv\\BAD.DLL",
       u"Unable to write to print file. \nCheck that you have sufficient disk space on E drive. \n\n"
       u"Click \"OK\" to try again or \n\"Cancel\" to stop printing.",
       u"Disk full"},
  };
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/STRINGS.DLL"), Stand::ReadFile(QVRK_RENDER_STRINGS));
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/BAD.DLL"), Stand::ReadFile(QVRK_RENDER_STRINGS_BAD));
  for (const auto& c : cases) {
    TempFileContext ctx{};
    HMODULE module = c.module ? LoadLibraryExW(c.module, nullptr, LOAD_LIBRARY_AS_DATAFILE) : nullptr;
    if (c.module) {
      ASSERT_NE(module, nullptr);
    }
    InitTempFile(&ctx, false, module);
    // Has to follow InitTempFile, which empties the name. No file is opened, since the prompt
    // looks only at the name and the module.
    std::copy(c.name, c.name + std::char_traits<char16_t>::length(c.name) + 1, ctx.name);
    Stand::ScriptMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(PromptDiskFull(&ctx), IDCANCEL);
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].type, UINT(MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND));
    if (module) FreeLibrary(module);
  }
  EXPECT_EQ(PromptDiskFull(nullptr), IDCANCEL);
}

TEST_F(TempFileTest, NamesComeFromTheFirstFolderThatWorks) {
  WCHAR name[MAX_PATH];
  WCHAR temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // GetTempFileNameW makes a file for each name, but the folder removals below take these with
  // them.
  ASSERT_EQ(MakeTempFileName(name), 1);
  EXPECT_EQ(std::u16string(name).rfind(temp, 0), 0u);
  // Without the temporary folder: the Windows folder.
  std::string host;
  DWORD error = 0;
  ASSERT_TRUE(Stand::ToHostPath(temp, &host, &error));
  // GetTempPathW reports the folder without checking that it exists, so it stays first in the list
  // and has to fail when a name is asked for there.
  ASSERT_EQ(std::system(("rm -rf '" + host + "'").c_str()), 0);
  ASSERT_EQ(MakeTempFileName(name), 1);
  const std::u16string inWindows(name);
  EXPECT_EQ(inWindows.rfind(u"C:\\Windows\\QVP", 0), 0u);
  EXPECT_TRUE(IsOwnTempFileName(name));
  // No folder at all: no name, and no file is made.
  ASSERT_TRUE(Stand::ToHostPath(u"C:\\Windows", &host, &error));
  ASSERT_EQ(std::system(("rm -rf '" + host + "'").c_str()), 0);
  EXPECT_EQ(MakeTempFileName(name), 0);
  // An empty name goes with the 0 result, so no leftover from an earlier folder can be taken for a
  // usable path.
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(CreateTempFile(&context_), -1);
  EXPECT_EQ(context_.name[0], 0);
  EXPECT_FALSE(Exists(u"c:\\qvktw.tmp"));
}

TEST_F(TempFileTest, TheSweepDeletesOnlyOwnStaleFiles) {
  WCHAR stale[MAX_PATH], held[MAX_PATH], gone[MAX_PATH];
  ASSERT_EQ(MakeTempFileName(stale), 1);
  ASSERT_EQ(MakeTempFileName(held), 1);
  ASSERT_EQ(MakeTempFileName(gone), 1);
  for (const WCHAR* p : {stale, held, gone}) ASSERT_EQ(RegisterTempFile(p), 0);
  // Leaves a registration without a file, as when something else has removed the file.
  DeleteFileW(gone);
  Stand::WriteFile(Stand::MachinePath("drive_c/keep.txt"), "precious");
  // Registration takes any path; it is the sweep that decides whether a file may be deleted.
  ASSERT_EQ(RegisterTempFile(u"C:\\keep.txt"), 0);
  // Read and write sharing lets the sweep open the file, but without delete sharing its delete
  // fails, which is how it knows the file is in use.
  HANDLE h = CreateFileW(held, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  TempFileContext ctx{};
  EXPECT_EQ(InitTempFile(&ctx, true, nullptr), 0);  // runs the sweep
  EXPECT_FALSE(Exists(stale));
  EXPECT_FALSE(Registered(stale));
  EXPECT_TRUE(Exists(held));
  EXPECT_TRUE(Registered(held));
  // The entry goes although there was nothing to delete, or it would be looked at in every later
  // sweep.
  EXPECT_FALSE(Registered(gone));
  EXPECT_TRUE(Exists(u"C:\\keep.txt"));
  // The entry is dropped because the name is not of the generated form, while the file itself
  // stays.
  EXPECT_FALSE(Registered(u"C:\\keep.txt"));
  CloseHandle(h);
  // With the handle closed the same entry now succeeds, so a kept registration is a later chance,
  // not a lost one.
  EXPECT_EQ(DeleteStaleTempFiles(), 0);
  EXPECT_FALSE(Exists(held));
  EXPECT_FALSE(Registered(held));
}

// Here the handle is the one CreateTempFile opened, so the test depends on its share mode. Without
// read sharing the sweep could not open the file and would drop its entry. The last write shows
// the context still works.
TEST_F(TempFileTest, AnotherJobsSweepKeepsAFileInUse) {
  ASSERT_EQ(CreateTempFile(&context_), 0);
  ASSERT_EQ(WriteTempFile(&context_, "abc", 3), 3);
  EXPECT_EQ(DeleteStaleTempFiles(), 0);
  EXPECT_TRUE(Exists(context_.name));
  EXPECT_TRUE(Registered(context_.name));
  EXPECT_EQ(WriteTempFile(&context_, "d", 1), 1);
}

TEST_F(TempFileTest, ANormalUserPrintsWithoutBookkeeping) {
  Stand::SetRegistryNormalUser(true);
  EXPECT_EQ(RegisterTempFile(u"C:\\Windows\\QVP1.tmp"), -1);
  // The file is created although its registration fails, because CreateTempFile ignores that
  // result.
  ASSERT_EQ(CreateTempFile(&context_), 0);
  EXPECT_FALSE(Registered(context_.name));
  EXPECT_EQ(WriteTempFile(&context_, "abc", 3), 3);
  EXPECT_EQ(DeleteStaleTempFiles(), -1);  // no bookkeeping key
  WCHAR key[] = u"C:\\a\\b.tmp";
  PathToKeyName(key);
  EXPECT_EQ(std::u16string(key), u"C:/a/b.tmp");
}

TEST_F(TempFileTest, FoldersAreMadeLevelByLevel) {
  Stand::AddNetworkShare(u"srv", u"share");
  // Server and share are the root and are not created; `a` and `b` are, one after the other.
  ASSERT_EQ(CreateFolderPath(nullptr, u"\\\\srv\\share\\a\\b"), 0);
  EXPECT_TRUE(Exists(u"\\\\srv\\share\\a"));
  EXPECT_TRUE(Exists(u"\\\\srv\\share\\a\\b"));
  ASSERT_EQ(CreateFolderPath(nullptr, u"C:\\out/x\u00A5y\\"), 0);
  EXPECT_TRUE(Exists(u"C:\\out\\x\\y"));
  EXPECT_EQ(CreateFolderPath(nullptr, u"C:\\out\\x\\y"), 0);  // existing folders are fine
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

TEST_F(TempFileTest, AFolderThatCannotBeMadeShowsTheWarning) {
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/STRINGS.DLL"), Stand::ReadFile(QVRK_RENDER_STRINGS));
  HMODULE module = LoadLibraryExW(u"C:\\drv\\STRINGS.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  Stand::WriteFile(Stand::MachinePath("drive_c/file"), "x");  // a file where a folder should be
  Stand::ScriptMessageBoxAnswer(IDOK);
  // C:\file exists but is no directory, so the first level fails. The call stops there with a
  // single box and does not try the deeper ones.
  EXPECT_EQ(CreateFolderPath(module, u"C:\\file\\sub\\deeper"), -1);
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The folder cannot be created.");
  EXPECT_EQ(boxes[0].caption, u"Folder");
  EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONWARNING | MB_SETFOREGROUND));
  // MessageBoxW returns 0 when it fails, which sets -2 apart from a warning the user has
  // confirmed.
  Stand::ScriptMessageBoxAnswer(0);  // the box could not be shown
  EXPECT_EQ(CreateFolderPath(module, u"C:\\file\\sub"), -2);
  FreeLibrary(module);
}

}  // namespace
}  // namespace Rk
