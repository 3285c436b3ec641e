// The file API: dispositions, sharing, faults, times, find, temp names,
// copy/move, mappings, the CRT calls and the A forms.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "stand/clock.h"
#include "stand/files.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/testing.h"
#include "win/codepage.h"
#include "win/files.h"

namespace {

// Gives the host path behind a guest path, for tests that touch the disk directly. A failed
// conversion marks the test as failed but does not stop it, so the caller goes on with whatever
// host holds.
std::string Host(std::u16string_view path) {
  std::string host;
  DWORD err;
  EXPECT_TRUE(Stand::ToHostPath(path, &host, &err));
  return host;
}

// Passes the flags as plain FILE_ATTRIBUTE_NORMAL. Tests that need other flags, such as delete on
// close or backup semantics, call CreateFileW themselves.
HANDLE Open(const char16_t* path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Put and Get go to the host file without opening a guest handle, so share modes do not stop them
// and a test can look at a file while a handle holds it.
void Put(const char16_t* path, const std::string& bytes) { Stand::WriteFile(Host(path), bytes); }
std::string Get(const char16_t* path) { return Stand::ReadFile(Host(path)); }

// Joins the halves into one count of 100 ns units, so that times can be compared and added to: one
// millisecond is 10000. Ft is the inverse.
uint64_t Ticks(const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
FILETIME Ft(uint64_t t) { return FILETIME{DWORD(t), DWORD(t >> 32)}; }

class FilesTest : public Stand::MachineTest {};

// Runs each disposition against a missing and an existing file and checks three things: whether
// the open succeeds, the last error, and what the file holds afterwards. The cases share one path,
// so each has to set up its own starting state.
TEST_F(FilesTest, Dispositions) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    // The last error is part of the result even when the open succeeds: CREATE_ALWAYS and
    // OPEN_ALWAYS report ERROR_ALREADY_EXISTS along with a valid handle.
    DWORD error;
    std::string after;  // contents afterwards ("-" = no file)
  };
  const Case cases[] = {
      {CREATE_NEW, false, true, 0, ""},        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, 0, ""},     {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, 2, "-"},   {OPEN_EXISTING, true, true, 0, "old"},
      {OPEN_ALWAYS, false, true, 0, ""},       {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, 2, "-"}, {TRUNCATE_EXISTING, true, true, 0, ""},
  };
  for (const auto& c : cases) {
    const char16_t* path = u"C:\\d.bin";
    // Clears what the previous case left. It fails harmlessly when there is no file, so the result
    // is not checked.
    DeleteFileW(path);
    if (c.exists) Put(path, "old");
    // A value that no case expects, so a successful open has to set the error to 0 itself; leaving
    // the old value in place would fail the check.
    SetLastError(12345);
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.disposition << " " << c.exists;
    EXPECT_EQ(GetLastError(), c.error) << c.disposition << " " << c.exists;
    // Closed before the contents are checked, and before the next case deletes the path: the
    // handle shares nothing, so that delete would be refused.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(PathFileExistsW(path) ? Get(path) : "-", c.after) << c.disposition << " " << c.exists;
  }
  // A missing folder must be told apart from a missing file, even for a disposition that would
  // create the file.
  EXPECT_EQ(Open(u"C:\\nodir\\f", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  // A directory is refused here because the open does not ask for FILE_FLAG_BACKUP_SEMANTICS.
  EXPECT_EQ(Open(u"C:\\Windows", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Open(u"\\\\.\\pipe\\p", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // The path is fine; the 9 is outside the five dispositions, so the parameter itself is refused.
  EXPECT_EQ(Open(u"C:\\x", GENERIC_WRITE, 0, 9), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Sharing is checked both ways: what the second open wants must be shared by the first, and what
// the first already has must be shared by the second. So W sharing R refuses a reader that shares
// only R, because that reader does not allow the writer already there, yet accepts one that shares
// R and W.
TEST_F(FilesTest, ShareModes) {
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, D = DELETE;
  const DWORD sR = FILE_SHARE_READ, sW = FILE_SHARE_WRITE, sD = FILE_SHARE_DELETE;
  struct Case {
    DWORD access1, share1, access2, share2;
    bool second;
  };
  const Case cases[] = {
      {R, sR, R, sR, true},           {R, sR, W, sR, false},          {R, sR | sW, W, sR, true},
      {W, sR, R, sR, false},          {W, sR, R, sR | sW, true},      {W, 0, R, sR | sW | sD, false},
      {R, sR | sW, R | W, sR | sW, true}, {R, sR, D, sR | sW | sD, false}, {R, sR | sD, D, sR, true},
      {0, 0, R | W, 0, true},  // an attributes-only open shares everything
  };
  // Written once for the whole table: the opens use OPEN_EXISTING and write nothing, so the file
  // serves each case unchanged.
  Put(u"C:\\s.txt", "x");
  for (const auto& c : cases) {
    HANDLE a = Open(u"C:\\s.txt", c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    // Spelled in another case on purpose: the restriction belongs to the file, not to the text it
    // was opened by.
    HANDLE b = Open(u"c:\\S.TXT", c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second) << c.access1 << "/" << c.share1 << " vs " << c.access2 << "/"
                                                   << c.share2;
    if (b == INVALID_HANDLE_VALUE)
      EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    else
      CloseHandle(b);
    // Both handles must be closed before the next case, or their access and sharing would count
    // against its opens.
    CloseHandle(a);
  }
  // Closing the handle lifts the restriction.
  HANDLE a = Open(u"C:\\s.txt", W, 0, OPEN_EXISTING);
  // The new handle would share both reading and writing, so the refusal comes from the first
  // handle's share mode of 0 alone.
  EXPECT_EQ(Open(u"C:\\s.txt", R, sR | sW, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  CloseHandle(a);
  HANDLE b = Open(u"C:\\s.txt", R, sR | sW, OPEN_EXISTING);
  EXPECT_NE(b, INVALID_HANDLE_VALUE);
  CloseHandle(b);
}

// The same text opened for reading, and its attributes asked, again and
// again while the disk changes between the calls, behind the file layer's
// back and through it: each call answers for what is there then, in any
// case, as a first call would.
TEST_F(FilesTest, OpeningTheSameTextAgainSeesWhatChangedBetween) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  const char16_t* file = u"C:\\Data\\Note.txt";
  const std::string host = Stand::MachinePath("drive_c/Data/Note.txt");
  // Differs from host only in case. On the host these are two names that can exist side by side,
  // while a guest path matches either.
  const std::string other = Stand::MachinePath("drive_c/Data/note.TXT");
  // What an open for reading answers: the bytes and the size, or "#<error>".
  auto read = [&](DWORD flags) {
    // The handle shares reading and is closed before returning, so one call cannot make the next
    // fail; a sharing error must come from holder.
    HANDLE h = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "#" + std::to_string(GetLastError());
    char buf[32] = {};
    DWORD n = 0;
    LARGE_INTEGER size{};
    // Either call failing gives "#read" and the error, which tells an open that worked but cannot
    // be read from an open that was refused. A directory opened with backup semantics ends up
    // here.
    std::string got = GetFileSizeEx(h, &size) && ReadFile(h, buf, sizeof buf, &n, nullptr)
                          ? std::string(buf, n) + "/" + std::to_string(size.QuadPart)
                          : "#read " + std::to_string(GetLastError());
    CloseHandle(h);
    return got;
  };
  // What the attributes answer: "dir", the size, or "#<error>" (both forms
  // agree).
  auto attributes = [&] {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const DWORD plain = GetFileAttributesW(file);
    // Taken at once, since the next call may overwrite the last error and the two are to be
    // compared.
    const DWORD error = GetLastError();
    if (!GetFileAttributesExW(file, GetFileExInfoStandard, &data)) {
      EXPECT_EQ(plain, INVALID_FILE_ATTRIBUTES);
      EXPECT_EQ(GetLastError(), error);
      return "#" + std::to_string(GetLastError());
    }
    EXPECT_EQ(plain, data.dwFileAttributes);
    return plain & FILE_ATTRIBUTE_DIRECTORY ? std::string("dir") : std::to_string(data.nFileSizeLow);
  };
  // Declared outside the table because one step opens it and the following step closes it.
  HANDLE holder = INVALID_HANDLE_VALUE;
  // The steps build on each other and must stay in this order: each starts from the disk the one
  // before left. When both spellings exist, the exact one wins, so "exact!" hides "other". The
  // delete through NOTE.TXT then removes the "exact!" file and "other" shows again. While holder
  // is open both reads are refused, but the attributes still answer, since asking for them needs
  // no access to the data.
  const struct {
    std::function<void()> step;
    std::string plain, backup;  // without and with FILE_FLAG_BACKUP_SEMANTICS
    std::string attributes;
  } cases[] = {
      {[] {}, "#2", "#2", "#2"},
      {[&] { Stand::WriteFile(host, "one"); }, "one/3", "one/3", "3"},
      {[&] { Stand::WriteFile(host, "second"); }, "second/6", "second/6", "6"},
      {[&] { ::unlink(host.c_str()); }, "#2", "#2", "#2"},
      {[&] { ASSERT_EQ(::mkdir(host.c_str(), 0777), 0); }, "#5", "#read 1", "dir"},
      {[&] { ::rmdir(host.c_str()); }, "#2", "#2", "#2"},
      // Another spelling on disk: found as a first open finds it.
      {[&] { Stand::WriteFile(other, "other"); }, "other/5", "other/5", "5"},
      {[&] { Stand::WriteFile(host, "exact!"); }, "exact!/6", "exact!/6", "6"},
      {[&] { ASSERT_TRUE(DeleteFileW(u"C:\\Data\\NOTE.TXT")); }, "other/5", "other/5", "5"},
      {[&] { ASSERT_TRUE(MoveFileW(u"C:\\Data\\note.TXT", u"C:\\Data\\Gone.txt")); }, "#2", "#2", "#2"},
      {[&] { ASSERT_TRUE(MoveFileW(u"C:\\Data\\Gone.txt", u"C:\\Data\\Note.txt")); }, "other/5", "other/5", "5"},
      // A handle that shares no reading refuses the next open, and only
      // while it is open.
      {[&] { holder = CreateFileW(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr); }, "#32", "#32", "5"},
      {[&] { CloseHandle(holder); }, "other/5", "other/5", "5"},
      // The folder, then the file too, in another case.
      {[&] { ASSERT_EQ(::rename(Stand::MachinePath("drive_c/Data").c_str(), Stand::MachinePath("drive_c/DATA").c_str()),
                       0); },
       "other/5", "other/5", "5"},
      {[&] { ASSERT_TRUE(MoveFileW(u"C:\\DATA\\note.TXT", u"C:\\DATA\\NOTE.txt")); }, "other/5", "other/5", "5"},
      {[&] { ASSERT_TRUE(MoveFileW(u"C:\\Data", u"C:\\Moved")); }, "#3", "#3", "#3"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].step();
    // The first round meets the change fresh; the second repeats the calls with nothing changed,
    // so an answer remembered from the first round is checked as well.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(read(0), cases[i].plain) << "step " << i << ", round " << round;
      EXPECT_EQ(read(FILE_FLAG_BACKUP_SEMANTICS), cases[i].backup) << "step " << i << ", round " << round;
      EXPECT_EQ(attributes(), cases[i].attributes) << "step " << i << ", round " << round;
    }
  }
}

// An open refused for sharing leaves the file as it was, even one that would
// have truncated it; the refusal comes before any change.
TEST_F(FilesTest, ARefusedTruncatingOpenKeepsTheContent) {
  Put(u"C:\\keep.txt", "content");
  // Shares reading only, so a later open for writing must be refused whatever its disposition.
  HANDLE held = Open(u"C:\\keep.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Two dispositions that would empty the file and one that would not: the outcome must be the
  // same for the three.
  for (DWORD disposition : {DWORD(CREATE_ALWAYS), DWORD(TRUNCATE_EXISTING), DWORD(OPEN_EXISTING)}) {
    EXPECT_EQ(Open(u"C:\\keep.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition),
              INVALID_HANDLE_VALUE)
        << disposition;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION)) << disposition;
    // Read from the host, so it shows the real bytes on disk while held is still open.
    EXPECT_EQ(Get(u"C:\\keep.txt"), "content") << disposition;
  }
  CloseHandle(held);
  // The counterpart: with held closed, the same kind of open succeeds and does empty the file, so
  // the content above was kept by the refusal and not by a truncation that does nothing.
  HANDLE h = Open(u"C:\\keep.txt", GENERIC_WRITE, 0, TRUNCATE_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(Get(u"C:\\keep.txt"), "");
}

// Deleting counts as an access that each open handle must share. Sharing reading and writing is
// not enough; with FILE_SHARE_DELETE the delete succeeds although the handle is still open, and
// the name is gone once it is closed.
TEST_F(FilesTest, DeleteNeedsShareDelete) {
  Put(u"C:\\del.txt", "x");
  HANDLE h = Open(u"C:\\del.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_FALSE(DeleteFileW(u"C:\\del.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(h);
  h = Open(u"C:\\del.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  EXPECT_TRUE(DeleteFileW(u"C:\\DEL.TXT"));
  CloseHandle(h);
  EXPECT_FALSE(PathFileExistsW(u"C:\\del.txt"));
  // The same delete again now fails for the missing file, while a missing folder gives its own
  // error and a directory is refused as access denied.
  EXPECT_FALSE(DeleteFileW(u"C:\\del.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(u"C:\\nodir\\del.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(u"C:\\Windows"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

// Follows one file through its attributes: the default for a file made outside the API, a set that
// replaces it, the effects of read-only, and the way back to a file that can be deleted.
TEST_F(FilesTest, Attributes) {
  Put(u"C:\\a.txt", "x");
  // Put wrote the file on the host, so no attributes were ever set for it; it reports the archive
  // bit by default.
  EXPECT_EQ(GetFileAttributesW(u"C:\\a.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesW(u"C:\\"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\none\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

  // The call replaces the whole set instead of adding to it: the archive bit seen above is gone
  // afterwards.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\a.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesW(u"c:\\A.txt"), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Read-only holds even for root: no write opens, no delete, reads fine.
  EXPECT_EQ(Open(u"C:\\a.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Only read access is asked for, but CREATE_ALWAYS would empty the file, so read-only refuses it
  // too.
  EXPECT_EQ(Open(u"C:\\a.txt", GENERIC_READ, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileW(u"C:\\a.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  HANDLE h = Open(u"C:\\a.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Clears read-only, which the delete below depends on. The file then reports NORMAL and not the
  // archive default, so a set value is told apart from none.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\a.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"C:\\a.txt"), DWORD(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(u"C:\\a.txt"));

  WIN32_FILE_ATTRIBUTE_DATA data;
  Put(u"C:\\b.txt", "12345");
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\b.txt", GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
}

// One handle goes through writing, seeking, reading and cutting the file; the later parts reopen
// the file for what depends on how it was opened. The expected numbers follow from "hello world"
// being 11 bytes.
TEST_F(FilesTest, ReadWritePointerSize) {
  HANDLE h = Open(u"C:\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  // Offset 6 is the 'w', so the read asks for 32 bytes and gets the 5 that are left.
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char buf[32] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // end of file: TRUE, 0 bytes
  EXPECT_EQ(n, 0u);
  // 11 - 5 = 6. The next call starts from there: 6 - 100 is below zero, so it is refused.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  LARGE_INTEGER d, pos;
  d.QuadPart = 0x100000000LL;  // 4 GiB: past 32 bits, sparse
  // Moving past the end is allowed and does not make the file longer by itself; only a write or
  // SetEndOfFile would.
  ASSERT_TRUE(SetFilePointerEx(h, d, &pos, FILE_BEGIN));
  EXPECT_EQ(pos.QuadPart, 0x100000000LL);
  LONG high = 0;
  // With a high part given, the two halves form one 64-bit offset. Both are set here, so the
  // pointer comes back from 4 GiB to 5, and high receives the upper half of the new position.
  EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 0);
  // Cuts the file at the pointer: 5 bytes remain, "hello".
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 5);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_EQ(Get(u"C:\\rw.bin"), "hello");

  HANDLE ro = Open(u"C:\\rw.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(ro, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(ro);
  // Uses ro after its close on purpose: the value no longer names an open file.
  EXPECT_FALSE(ReadFile(ro, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

  // Append-only access writes at the end whatever the pointer says.
  HANDLE ap = CreateFileW(u"C:\\rw.bin", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(ap, INVALID_HANDLE_VALUE);
  // Moves the pointer to the start so that the "!" would overwrite the 'h' if the pointer were
  // used.
  SetFilePointer(ap, 0, nullptr, FILE_BEGIN);
  ASSERT_TRUE(WriteFile(ap, "!", 1, &n, nullptr));
  CloseHandle(ap);
  EXPECT_EQ(Get(u"C:\\rw.bin"), "hello!");

  OVERLAPPED ov = {};
  // The offset comes from the OVERLAPPED and not from the handle's pointer, which is still 0:
  // three bytes from offset 1 of "hello!" are "ell".
  ov.u.s.Offset = 1;
  HANDLE r = Open(u"C:\\rw.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_TRUE(ReadFile(r, buf, 3, &n, &ov));
  EXPECT_EQ(std::string(buf, n), "ell");
  CloseHandle(r);
}

// A FailOnce fault hits one operation and is then used up, so the same call made again succeeds.
// It is tried for writes by path and for reads by handle.
TEST_F(FilesTest, FaultFailOnce) {
  HANDLE h = Open(u"C:\\f.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  Stand::FileFault f;
  f.kind = Stand::FileFaultKind::FailOnce;
  f.error = ERROR_GEN_FAILURE;
  // Set by path, in another case, after the file was opened: the fault still reaches the existing
  // handle.
  ASSERT_TRUE(Stand::InjectFileFault(u"c:\\F.BIN", f));
  // Starts at 99 so that the 0 checked below must have been written by the failing call.
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
  // The rest of f is reused, so this is again a FailOnce fault, now aimed at reads.
  f.onRead = true;
  f.error = ERROR_LOCK_VIOLATION;
  ASSERT_TRUE(Stand::InjectHandleFault(h, f));
  // The write left the pointer at 3; without this the reads would start at the end of the file.
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  char buf[8];
  EXPECT_FALSE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_LOCK_VIOLATION));
  // Getting the whole "abc" shows that the failed read did not move the pointer.
  EXPECT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "abc");
  CloseHandle(h);
}

// A close fault makes CloseHandle report an error although the handle is released, so a caller
// must not try to close it again.
TEST_F(FilesTest, FaultOnCloseClosesButFails) {
  HANDLE h = Open(u"C:\\c.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  Stand::FileFault f;
  f.onClose = true;
  f.error = ERROR_GEN_FAILURE;
  ASSERT_TRUE(Stand::InjectFileFault(u"C:\\c.bin", f));
  // Reads and writes are not hit by a close fault.
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  // The handle is gone all the same, and the fault was used up.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // A fresh handle to the same path closes without error, which shows that the fault does not stay
  // with the path.
  h = Open(u"C:\\c.bin", GENERIC_READ, 0, OPEN_EXISTING);
  EXPECT_TRUE(CloseHandle(h));
}

// Builds "abcdefghij" from pieces while faults interrupt, the way a caller that retries would. The
// final content is right only if a short write moves the pointer by what was written and a failed
// one does not move it.
TEST_F(FilesTest, FaultShortWriteAndDiskFull) {
  HANDLE h = Open(u"C:\\g.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
  HANDLE other = Open(u"C:\\other.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
  Stand::FileFault sw;
  sw.kind = Stand::FileFaultKind::ShortWrite;
  sw.bytes = 2;
  // Set on the handle, so the write to other.bin in between neither suffers from the fault nor
  // uses it up.
  ASSERT_TRUE(Stand::InjectHandleFault(h, sw));
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(other, "abcdef", 6, &n, nullptr));  // another handle: untouched
  EXPECT_EQ(n, 6u);
  // The call reports TRUE although only "ab" went in; n is the only sign of it. The next write
  // sends the remaining "cdef" and brings the file to 6 bytes.
  EXPECT_TRUE(WriteFile(h, "abcdef", 6, &n, nullptr));
  EXPECT_EQ(n, 2u);
  EXPECT_TRUE(WriteFile(h, "cdef", 4, &n, nullptr));
  EXPECT_EQ(n, 4u);

  Stand::FileFault full;
  full.kind = Stand::FileFaultKind::DiskFull;
  full.sizeLimit = 8;
  ASSERT_TRUE(Stand::InjectFileFault(u"C:\\g.bin", full));
  // 6 + 2 = 8 just reaches the limit and is allowed; "ij" would make 10 and fails with nothing
  // written.
  EXPECT_TRUE(WriteFile(h, "gh", 2, &n, nullptr));  // exactly up to the limit
  for (int i = 0; i < 2; ++i) {                     // stays full until cleared
    EXPECT_FALSE(WriteFile(h, "ij", 2, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(n, 0u);
  }
  Stand::ClearFileFaults();
  EXPECT_TRUE(WriteFile(h, "ij", 2, &n, nullptr));  // the retry lands at the same offset
  CloseHandle(h);
  CloseHandle(other);
  EXPECT_EQ(Get(u"C:\\g.bin"), "abcdefghij");
}

// Times must come back to the exact 100 ns unit, through the handle, by path, from a find and
// after a reset. The odd values used here would be changed by any storage that rounds to a coarser
// unit.
TEST_F(FilesTest, ExactTimes) {
  // From here on time moves only through SetWallTime and AdvanceClock, so exact values can be
  // expected.
  Stand::SetClockMode(Stand::ClockMode::Manual);
  const uint64_t t0 = 0x01D9ABCDEF123457ULL;  // odd 100 ns units
  Stand::SetWallTime(t0);
  HANDLE h = Open(u"C:\\t.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  FILETIME c, a, w;
  ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
  EXPECT_EQ(Ticks(c), t0);
  EXPECT_EQ(Ticks(a), t0);
  EXPECT_EQ(Ticks(w), t0);
  Stand::AdvanceClock(1500);
  DWORD n;
  WriteFile(h, "x", 1, &n, nullptr);
  ASSERT_TRUE(GetFileTime(h, &c, nullptr, &w));
  EXPECT_EQ(Ticks(c), t0);
  // 1500 ms are 15,000,000 units of 100 ns. The creation time stays at t0.
  EXPECT_EQ(Ticks(w), t0 + 15000000);
  const FILETIME set = Ft(0x01C0000000000001ULL), created = Ft(0x01B0000000000003ULL);
  ASSERT_TRUE(SetFileTime(h, &created, nullptr, &set));
  Stand::AdvanceClock(1000);
  WriteFile(h, "y", 1, &n, nullptr);  // a set time is not moved by this handle's writes
  CloseHandle(h);

  WIN32_FILE_ATTRIBUTE_DATA data;
  // Asked by path after the close, so the times must have outlived the handle that set them.
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\t.bin", GetFileExInfoStandard, &data));
  EXPECT_EQ(Ticks(data.ftLastWriteTime), Ticks(set));
  EXPECT_EQ(Ticks(data.ftCreationTime), Ticks(created));
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(u"C:\\t.bin", &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Ticks(fd.ftLastWriteTime), Ticks(set));
  FindClose(find);

  // Rewrite and set the old time back: kept exactly, also for a new process.
  h = Open(u"C:\\t.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
  WriteFile(h, "new contents", 12, &n, nullptr);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &set));
  CloseHandle(h);
  Stand::ResetAll();  // forgets every cache; the sidecar in the machine folder remains
  // The creation time is still the one set before the rewrite, because CREATE_ALWAYS on an
  // existing file keeps it; 12 is the length of "new contents".
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\t.bin", GetFileExInfoStandard, &data));
  EXPECT_EQ(Ticks(data.ftLastWriteTime), Ticks(set));
  EXPECT_EQ(Ticks(data.ftCreationTime), Ticks(created));
  EXPECT_EQ(data.nFileSizeLow, 12u);

  // A change behind our back shows as the host's time, not the stale one.
  Stand::WriteFile(Host(u"C:\\t.bin"), "changed outside");
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\t.bin", GetFileExInfoStandard, &data));
  // Only inequality can be checked, as the time now comes from the host and not from the manual
  // clock.
  EXPECT_NE(Ticks(data.ftLastWriteTime), Ticks(set));
}

// What a handle tells of its file: the same size, attributes and times as
// the path calls; an index and volume that stay with the file while it is
// written in place and differ for a copy; a change time that moves with
// every write, even one whose last-write time is set back at once.
TEST_F(FilesTest, InformationByHandle) {
  Put(u"C:\\i.bin", "twelve bytes");
  // An ASSERT in here leaves only the lambda, not the test, so the structures are zeroed by the
  // caller and the comparisons afterwards still read defined values.
  auto query = [](const char16_t* path, BY_HANDLE_FILE_INFORMATION* id, FILE_BASIC_INFO* basic) {
    // Asks for attributes only and shares everything, so the query can open the file whatever
    // other handles allow.
    HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileInformationByHandle(h, id));
    ASSERT_TRUE(GetFileInformationByHandleEx(h, FileBasicInfo, basic, sizeof *basic));
    FILE_BASIC_INFO small[1];
    // One byte short of the structure is refused for its length; on the next call the size is
    // enough and the class itself is refused.
    EXPECT_FALSE(GetFileInformationByHandleEx(h, FileBasicInfo, small, sizeof *small - 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_LENGTH));
    EXPECT_FALSE(GetFileInformationByHandleEx(h, FileStandardInfo, small, sizeof *small));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(h);
  };
  BY_HANDLE_FILE_INFORMATION id{}, again{}, copy{};
  FILE_BASIC_INFO basic{}, later{}, copyBasic{};
  query(u"C:\\i.bin", &id, &basic);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\i.bin", GetFileExInfoStandard, &data));
  EXPECT_EQ(id.nFileSizeLow, 12u);
  EXPECT_EQ(id.nFileSizeHigh, 0u);
  EXPECT_EQ(id.nNumberOfLinks, 1u);
  EXPECT_EQ(id.dwFileAttributes, data.dwFileAttributes);
  EXPECT_EQ(basic.FileAttributes, data.dwFileAttributes);
  EXPECT_EQ(Ticks(id.ftLastWriteTime), Ticks(data.ftLastWriteTime));
  EXPECT_EQ(uint64_t(basic.LastWriteTime.QuadPart), Ticks(data.ftLastWriteTime));
  EXPECT_EQ(uint64_t(basic.CreationTime.QuadPart), Ticks(data.ftCreationTime));
  EXPECT_NE(basic.ChangeTime.QuadPart, 0);

  // Written in place, the size kept and the old time set back.
  HANDLE h = Open(u"C:\\i.bin", GENERIC_WRITE, 0, OPEN_EXISTING);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "TWELVE", 6, &n, nullptr));
  // Puts the old last-write time back, so that time and size no longer show the write. Only the
  // change time can, which the last check of this part relies on.
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &data.ftLastWriteTime));
  CloseHandle(h);
  query(u"C:\\i.bin", &again, &later);
  EXPECT_EQ(Get(u"C:\\i.bin"), "TWELVE bytes");
  EXPECT_EQ(Ticks(again.ftLastWriteTime), Ticks(data.ftLastWriteTime));
  EXPECT_EQ(again.nFileSizeLow, 12u);
  EXPECT_EQ(again.nFileIndexLow, id.nFileIndexLow);
  EXPECT_EQ(again.nFileIndexHigh, id.nFileIndexHigh);
  EXPECT_EQ(again.dwVolumeSerialNumber, id.dwVolumeSerialNumber);
  // Greater and not merely different: a caller can use the order to see that the file was written
  // since.
  EXPECT_GT(later.ChangeTime.QuadPart, basic.ChangeTime.QuadPart);

  // A copy keeps the bytes and the last-write time, not the file.
  ASSERT_TRUE(CopyFileW(u"C:\\i.bin", u"C:\\j.bin", TRUE));
  query(u"C:\\j.bin", &copy, &copyBasic);
  EXPECT_EQ(Ticks(copy.ftLastWriteTime), Ticks(data.ftLastWriteTime));
  EXPECT_EQ(copy.dwVolumeSerialNumber, id.dwVolumeSerialNumber);
  // The index is one number in two halves, so a difference in either half is enough. The volume is
  // the same, as both files are on C:.
  EXPECT_TRUE(copy.nFileIndexLow != id.nFileIndexLow || copy.nFileIndexHigh != id.nFileIndexHigh);

  // A made-up value that belongs to no open file; both calls must refuse it.
  EXPECT_FALSE(GetFileInformationByHandle(reinterpret_cast<HANDLE>(0x5151), &id));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(0x5151), FileBasicInfo, &basic, sizeof basic));
}

// Writes through a handle reach the file's record when it is next read
// (by path while the handle is open, after the close, in a new process,
// at the name it was moved to), each time as the last write left it.
TEST_F(FilesTest, StreamOfWritesKeepsTheLastWritesTime) {
  Stand::SetClockMode(Stand::ClockMode::Manual);
  const uint64_t t0 = 0x01D9000000000001ULL;
  Stand::SetWallTime(t0);
  // Shares deletion because the file is moved below while this handle is still open, and reading
  // so that it can be looked at.
  HANDLE h = CreateFileW(u"C:\\s.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Without this the archive bit expected below would prove nothing, since a file may have it
  // before the first write.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\s.bin", FILE_ATTRIBUTE_NORMAL));  // no archive bit before the writes
  const std::string block(65536, 'q');
  DWORD n = 0;
  for (int i = 1; i <= 40; ++i) {
    // Each write gets its own time, so a record that kept the time of an earlier write would be
    // off by a multiple of 10 ms.
    Stand::AdvanceClock(10);
    ASSERT_TRUE(WriteFile(h, block.data(), DWORD(block.size()), &n, nullptr));
  }
  // 40 writes, 10 ms apart, 10000 units to the millisecond: 4,000,000 units after t0.
  const uint64_t last = t0 + 40 * 10 * 10000;
  WIN32_FILE_ATTRIBUTE_DATA d;
  // The handle is still open here, so the query by path has to take in writes that no close has
  // settled.
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\s.bin", GetFileExInfoStandard, &d));
  EXPECT_EQ(Ticks(d.ftLastWriteTime), last);
  EXPECT_EQ(Ticks(d.ftLastAccessTime), last);
  EXPECT_EQ(Ticks(d.ftCreationTime), t0);
  EXPECT_EQ(d.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(d.nFileSizeLow, 40u * 65536u);

  // More writes, then the open file moves: its record goes with it.
  Stand::AdvanceClock(500);
  // 500 ms are 5,000,000 units, and 4 bytes are added to the size. Both must be found at the new
  // name, although the move happens before the handle is closed.
  ASSERT_TRUE(WriteFile(h, "tail", 4, &n, nullptr));
  ASSERT_TRUE(MoveFileExW(u"C:\\s.bin", u"C:\\moved.bin", 0));
  CloseHandle(h);
  Stand::ResetAll();  // a new process reads the sidecar
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\moved.bin", GetFileExInfoStandard, &d));
  EXPECT_EQ(Ticks(d.ftLastWriteTime), last + 5000000);
  EXPECT_EQ(Ticks(d.ftCreationTime), t0);
  EXPECT_EQ(d.nFileSizeLow, 40u * 65536u + 4u);

  // A file deleted on close leaves no record behind for a new file of its name.
  Stand::SetClockMode(Stand::ClockMode::Manual);
  Stand::SetWallTime(t0 + 7);
  h = CreateFileW(u"C:\\gone.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Stand::AdvanceClock(100);
  ASSERT_TRUE(WriteFile(h, "x", 1, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesW(u"C:\\gone.bin"), INVALID_FILE_ATTRIBUTES);
  Stand::AdvanceClock(100);
  // Made 200 ms after the first file of this name, so its creation time must be t0 + 7 +
  // 2,000,000. With the old record still in use it would be t0 + 7.
  h = Open(u"C:\\gone.bin", GENERIC_WRITE, 0, CREATE_NEW);
  CloseHandle(h);
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\gone.bin", GetFileExInfoStandard, &d));
  EXPECT_EQ(Ticks(d.ftCreationTime), t0 + 7 + 2000000);
}

// Checks which names a pattern matches, the order they come in, and the errors when there is
// nothing to list. The letter case differs between pattern and disk in several of the calls.
TEST_F(FilesTest, FindWithWildcards) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\f", nullptr));
  // Two bytes each, which the size check on c.dat further down depends on.
  for (const char16_t* n : {u"C:\\f\\a.txt", u"C:\\f\\B.TXT", u"C:\\f\\c.dat", u"C:\\f\\abc"}) Put(n, "12");
  ASSERT_TRUE(CreateDirectoryW(u"C:\\f\\sub", nullptr));
  // Gives the names found, joined by spaces, or "#" and the error when the first call already
  // fails. One string thus checks names, order and count together.
  auto list = [](const char16_t* pattern) {
    std::string out;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) return "#" + std::to_string(GetLastError());
    do {
      out += (out.empty() ? "" : " ") + Stand::ToUtf8(d.cFileName);
    } while (FindNextFileW(h, &d));
    // The loop also ends on a real failure; this makes sure it ended because the names ran out.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return out;
  };
  // The order ignores case, so B.TXT stands between abc and c.dat; a plain byte order would put it
  // before a.txt.
  EXPECT_EQ(list(u"C:\\f\\*"), ". .. a.txt abc B.TXT c.dat sub");
  // "*.*" also matches names without a dot, such as abc and sub. The same goes for "abc.*" below,
  // which finds plain abc.
  EXPECT_EQ(list(u"C:\\F\\*.*"), ". .. a.txt abc B.TXT c.dat sub");
  EXPECT_EQ(list(u"C:\\f\\*.txt"), "a.txt B.TXT");
  EXPECT_EQ(list(u"C:\\f\\?.TXT"), "a.txt B.TXT");
  EXPECT_EQ(list(u"C:\\f\\a*"), "a.txt abc");
  EXPECT_EQ(list(u"C:\\f\\abc.*"), "abc");
  EXPECT_EQ(list(u"c:/F/b.txt"), "B.TXT");
  EXPECT_EQ(list(u"C:\\f\\x*"), "#2");
  // A missing folder gives a different error from a pattern that matches nothing in a folder that
  // exists.
  EXPECT_EQ(list(u"C:\\nodir\\*"), "#3");
  EXPECT_EQ(list(u"C:\\*"), list(u"C:\\*.*"));  // a root has no dot entries
  EXPECT_EQ(list(u"C:\\*").substr(0, 2), "f ");

  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(u"C:\\f\\sub", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
  FindClose(h);
  h = FindFirstFileW(u"C:\\f\\c.dat", &d);
  EXPECT_EQ(d.nFileSizeLow, 2u);
  EXPECT_EQ(d.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(d.cAlternateFileName[0], 0);
  // Passes as long as the two closes do not both succeed; if CloseHandle refuses the handle,
  // FindClose is not called.
  EXPECT_FALSE(CloseHandle(h) && FindClose(h));
}

// With number 0 the call picks a free name and creates the file; with a given number it only
// builds the name. The prefixes cover mixed case, one that is too long and an empty one.
TEST_F(FilesTest, TempFileNames) {
  WCHAR dir[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, dir), 0u);
  const std::u16string d = dir;
  std::vector<std::u16string> seen;
  for (const char16_t* prefix : {u"DXD", u"qv", u"ddm", u"QVP", u"LONGER", u""}) {
    for (int i = 0; i < 3; ++i) {
      WCHAR name[MAX_PATH];
      UINT u = GetTempFileNameW(dir, prefix, 0, name);
      ASSERT_NE(u, 0u);
      std::u16string n = name;
      // Only the first three characters count: "LONGER" gives names that start with LON, and ""
      // gives names made of the number alone.
      std::u16string pre = std::u16string(prefix).substr(0, 3);
      // Expects folder and prefix to follow each other directly, so the path from GetTempPathW
      // must already end in a backslash.
      ASSERT_EQ(n.substr(0, d.size() + pre.size()), d + pre);
      std::string tail = Stand::ToUtf8(n.substr(d.size() + pre.size()));
      EXPECT_TRUE(std::regex_match(tail, std::regex("[0-9A-F]{1,4}\\.TMP"))) << tail;
      EXPECT_EQ(GetFileAttributesW(name), DWORD(FILE_ATTRIBUTE_ARCHIVE));  // made, empty
      EXPECT_EQ(Get(name), "");
      // Compared across prefixes too, so the 18 names must differ from one another and not only
      // within a group of three.
      for (const auto& s : seen) EXPECT_NE(s, n);
      seen.push_back(n);
    }
  }
  WCHAR name[MAX_PATH];
  // The given number is returned unchanged and written in upper-case hex after the prefix.
  EXPECT_EQ(GetTempFileNameW(u"C:\\Windows", u"abc", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::u16string(name), u"C:\\Windows\\abc1A2B.TMP");
  EXPECT_FALSE(PathFileExistsW(name));  // a given number makes no file
  EXPECT_EQ(GetTempFileNameW(u"C:\\nodir", u"x", 0, name), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
}

// CreateDirectoryW makes one level and needs the parent; SHCreateDirectoryExW makes the missing
// levels in between. The latter returns its error directly, so those checks do not ask
// GetLastError.
TEST_F(FilesTest, Directories) {
  EXPECT_TRUE(CreateDirectoryW(u"C:\\d1", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"c:\\D1", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(u"C:\\no\\d2", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"C:\\d1\\a\\b\\c", nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(PathIsDirectoryW(u"C:\\d1\\a\\b\\c"));
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"C:\\d1\\a", nullptr), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"rel\\x", nullptr), 161);
  // Still holds b, and b holds c, so it is not empty; c itself can go, and a second try then finds
  // nothing.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\d1\\a"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\d1\\a\\b\\c"));
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\d1\\a\\b\\c"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  Put(u"C:\\d1\\file", "");
  // The name exists but is a file, which gives a different error from a missing folder.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\d1\\file"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
}

// A copy is a new file that takes over the bytes and the last-write time; a move keeps the file
// with its own times. The 60 seconds put in between make the two easy to tell apart.
TEST_F(FilesTest, CopyAndMove) {
  Stand::SetClockMode(Stand::ClockMode::Manual);
  Stand::SetWallTime(0x01D000000000000FULL);
  HANDLE h = Open(u"C:\\src.txt", GENERIC_WRITE, 0, CREATE_NEW);
  DWORD n;
  WriteFile(h, "data", 4, &n, nullptr);
  CloseHandle(h);
  Stand::AdvanceClock(60000);

  EXPECT_TRUE(CopyFileW(u"C:\\src.txt", u"C:\\copy.txt", TRUE));
  EXPECT_EQ(Get(u"C:\\copy.txt"), "data");
  WIN32_FILE_ATTRIBUTE_DATA s, c;
  GetFileAttributesExW(u"C:\\src.txt", GetFileExInfoStandard, &s);
  GetFileAttributesExW(u"C:\\copy.txt", GetFileExInfoStandard, &c);
  EXPECT_EQ(Ticks(c.ftLastWriteTime), Ticks(s.ftLastWriteTime));
  // 60000 ms are 600,000,000 units, so the copy was created at the time of copying and not at that
  // of its source.
  EXPECT_EQ(Ticks(c.ftCreationTime), Ticks(s.ftCreationTime) + 600000000);
  EXPECT_FALSE(CopyFileW(u"C:\\src.txt", u"C:\\copy.txt", TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  // FALSE for the last argument lets the copy replace an existing target, which TRUE has just
  // refused.
  EXPECT_TRUE(CopyFileW(u"C:\\src.txt", u"C:\\copy.txt", FALSE));
  EXPECT_FALSE(CopyFileW(u"C:\\none.txt", u"C:\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  EXPECT_FALSE(MoveFileExW(u"C:\\src.txt", u"C:\\copy.txt", 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  // Held without FILE_SHARE_DELETE: moving a file takes the same permission from open handles as
  // deleting it, so even with the replace flag the move fails.
  h = Open(u"C:\\src.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(MoveFileExW(u"C:\\src.txt", u"C:\\copy.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(h);
  EXPECT_TRUE(MoveFileExW(u"C:\\src.txt", u"C:\\copy.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(PathFileExistsW(u"C:\\src.txt"));
  GetFileAttributesExW(u"C:\\copy.txt", GetFileExInfoStandard, &c);
  // copy.txt was created 60 seconds after src.txt, so finding the earlier time here shows that the
  // target was replaced and not written over.
  EXPECT_EQ(Ticks(c.ftCreationTime), Ticks(s.ftCreationTime));  // the moved file's own times

  // A rename of the case only changes the name on disk.
  EXPECT_TRUE(MoveFileExW(u"C:\\copy.txt", u"C:\\COPY.TXT", 0));
  WIN32_FIND_DATAW fd;
  // Searched in lower case, while the name in the result is the spelling on disk; this is how the
  // change of case becomes visible.
  HANDLE f = FindFirstFileW(u"C:\\copy.txt", &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(fd.cFileName), u"COPY.TXT");
  FindClose(f);
  EXPECT_TRUE(MoveFileW(u"C:\\COPY.TXT", u"C:\\Windows\\moved.txt"));
  EXPECT_EQ(Get(u"C:\\Windows\\moved.txt"), "data");
}

// Covers the lifetime of a mapping, which outlives the file handle, and the limits on its views:
// access, offset and length.
TEST_F(FilesTest, ReadOnlyMapping) {
  Put(u"C:\\m.bin", "mapped bytes");
  HANDLE h = Open(u"C:\\m.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // A size of 0, 0 means the size of the file, here 12 bytes. This is also why the empty file at
  // the end cannot be mapped.
  HANDLE m = CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  CloseHandle(h);  // the mapping keeps the file
  auto* p = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 12), "mapped bytes");
  // The mapping was made PAGE_READONLY, so it cannot give a view for writing.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // 100 is not a multiple of the allocation granularity, which view offsets must be.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 100, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MAPPED_ALIGNMENT));
  // One byte more than the 12 the file has.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 13), nullptr);
  EXPECT_TRUE(UnmapViewOfFile(p));
  // The first unmap released the address, so it no longer belongs to a view.
  EXPECT_FALSE(UnmapViewOfFile(p));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
  CloseHandle(m);

  Put(u"C:\\empty.bin", "");
  h = Open(u"C:\\empty.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_EQ(CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_INVALID));
  CloseHandle(h);
}

// Goes through the stream layer from both sides: text written by the CRT calls is checked as bytes
// on disk, and bytes on disk are checked as text. After that come sharing between streams and the
// errno values.
TEST_F(FilesTest, CrtTextAndBinary) {
  FILE* f = _wfopen(u"C:\\log.txt", u"w");
  ASSERT_NE(f, nullptr);
  // 14 characters become 16 bytes, as each of the two line ends gains a CR.
  std::fputs("line 1\nline 2\n", f);
  std::fclose(f);
  EXPECT_EQ(Get(u"C:\\log.txt"), "line 1\r\nline 2\r\n");
  f = _wfopen(u"C:\\log.txt", u"a");
  std::fprintf(f, "%d\n", 3);
  std::fclose(f);
  EXPECT_EQ(Get(u"C:\\log.txt"), "line 1\r\nline 2\r\n3\r\n");
  char buf[64] = {};
  f = _wfopen(u"C:\\LOG.txt", u"r");
  size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "line 1\nline 2\n3\n");
  f = _wfopen(u"C:\\log.txt", u"rb");
  n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  // The binary read shows the bytes as they are: 8 + 8 + 3 = 19, against 16 characters in text
  // mode.
  EXPECT_EQ(n, 19u);

  // CR LF split across the stream's reads, and lone CRs kept.
  Put(u"C:\\split.txt", "1234567\r\nabcdefg\rz\r");
  f = _wfopen(u"C:\\split.txt", u"rt");
  char small[8];
  // Must come before the first read. With reads of 8 bytes the chunks are "1234567\r", "\nabcdefg"
  // and "\rz\r": the first pair is split across two reads, and the last CR is only settled at the
  // end of the file. The buffer has to outlive the stream, which is closed below while small is in
  // scope.
  std::setvbuf(f, small, _IOFBF, sizeof small);
  std::string all;
  int c;
  while ((c = std::fgetc(f)) != EOF) all += char(c);
  std::fclose(f);
  EXPECT_EQ(all, "1234567\nabcdefg\rz\r");

  f = _wfopen(u"C:\\bin.dat", u"wb");
  std::fputs("a\nb", f);
  std::fclose(f);
  EXPECT_EQ(Get(u"C:\\bin.dat"), "a\nb");

  // _wfopen shares, _wfopen_s does not let others write.
  FILE* a = _wfopen(u"C:\\bin.dat", u"r");
  FILE* b = _wfopen(u"C:\\bin.dat", u"a");
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  std::fclose(a);
  std::fclose(b);
  FILE* s = nullptr;
  ASSERT_EQ(_wfopen_s(&s, u"C:\\bin.dat", u"r"), 0);
  FILE* w = nullptr;
  // The reader in s shares only reading, so the open for writing is a sharing violation, which
  // ErrnoOf turns into EACCES.
  EXPECT_EQ(_wfopen_s(&w, u"C:\\bin.dat", u"w"), EACCES);
  EXPECT_EQ(w, nullptr);
  std::fclose(s);

  EXPECT_EQ(_wfopen(u"C:\\none\\x.txt", u"r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_wfopen(u"\\\\.\\pipe\\x", u"w"), nullptr);
  EXPECT_EQ(_wrename(u"C:\\bin.dat", u"C:\\bin2.dat"), 0);
  EXPECT_EQ(_waccess(u"C:\\bin2.dat", 0), 0);
  EXPECT_EQ(_wremove(u"C:\\bin2.dat"), 0);
  EXPECT_EQ(_wremove(u"C:\\bin2.dat"), -1);
  EXPECT_EQ(errno, ENOENT);
}

// The name literal is split after \xA5 because a hex escape takes in the hex digits that follow,
// and 'b' is one.
TEST_F(FilesTest, AnsiFormsUseTheCodePage) {
  // 1252: 0xA5 is the yen sign, a letter of the name.
  HANDLE h = CreateFileA("C:\\Windows\\a\xA5" "b.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(PathFileExistsW(u"C:\\Windows\\a\u00A5b.txt"));

  // 932: 0x95 0x5C is one character whose second byte is not a separator.
  Stand::SetAnsiCodePage(932);
  h = CreateFileA("C:\\\x95\x5C.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(PathFileExistsW(u"C:\\\u8868.txt"));
  WIN32_FIND_DATAA fd;
  HANDLE f = FindFirstFileA("C:\\*.txt", &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // The name was stored as U+8868 and comes back as its two bytes, so this checks the conversion
  // in both directions.
  EXPECT_STREQ(fd.cFileName, "\x95\x5C.txt");
  FindClose(f);
  EXPECT_EQ(GetFileAttributesA("C:\\\x95\x5C.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_TRUE(DeleteFileA("C:\\\x95\x5C.txt"));
  // The path ends in the byte 0x5C, but that byte is half of the last character and must not be
  // cut off as a trailing separator.
  EXPECT_TRUE(CreateDirectoryA("C:\\\x95\x5C", nullptr));
  EXPECT_TRUE(PathIsDirectoryW(u"C:\\\u8868"));
}

}  // namespace
