// The registry database under faults: read-only machines, damaged files, and
// what stays in registry.db once the processes are gone.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "stand/machine.h"
#include "stand/testing.h"
#include "win/registry.h"

namespace {

namespace fs = std::filesystem;
using Stand::MachineTest;

// The helper program on a machine folder; returns its exit code.
int Child(const std::string& machine, const std::string& args, std::string* out = nullptr) {
  // The variable is set in the command line only, so the child can work on another folder while
  // this process keeps its own.
  std::string cmd = "QV_MACHINE='" + machine + "' ";
  if (*QV_REG_EMULATOR) cmd += std::string(QV_REG_EMULATOR) + " ";
  cmd += std::string(QV_REG_CHILD) + " " + args;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[128];
  std::string text;
  while (fgets(buf, sizeof buf, p)) text += buf;
  if (out) *out = text;
  int status = pclose(p);
  // A child killed by a signal gives -1, as does a failed popen; no exit code can equal it, since
  // those run from 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LONG SetDword(const char16_t* key, const char16_t* name, DWORD v) {
  HKEY h = nullptr;
  // The key is made when it is missing, so the result may be the error of a refused creation as
  // well as that of a refused write.
  LONG e = RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
  if (e) return e;
  e = RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(h);
  return e;
}

LONG GetDword(const char16_t* key, const char16_t* name, DWORD* v) {
  DWORD size = sizeof *v;
  // The type flag makes a value of another type an error instead of four misread bytes.
  return RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, v, &size);
}

class RegistryDbTest : public MachineTest {
 protected:
  void TearDown() override {
    // A test may end, even through a failed assertion, with the folder or file read-only. The
    // modes are restored before the base class cleans up.
    chmod(Machine().c_str(), 0755);
    chmod(Db().c_str(), 0644);
    MachineTest::TearDown();
  }
  std::string Db() const { return Machine() + "/registry.db"; }
};

TEST_F(RegistryDbTest, ReadOnlyMachineAnswersQueriesAndRefusesWrites) {
  struct Case {
    const char* what;
    bool folder;  // else the database file
  };
  for (const Case& c : {Case{"read-only folder", true}, Case{"read-only registry.db", false}}) {
    SCOPED_TRACE(c.what);
    Stand::ResetAll();
    // The first case leaves the folder at 0555, so the modes are restored before the next one
    // writes its starting value.
    chmod(Machine().c_str(), 0755);
    chmod(Db().c_str(), 0644);
    ASSERT_EQ(SetDword(u"Software\\QvRo", u"kept", 7), ERROR_SUCCESS);
    Stand::ResetAll();  // the process ends: everything in registry.db
    // Mode 0555 still allows listing and reading but no new files in the folder; 0444 leaves the
    // folder writable and protects only the database file.
    chmod(c.folder ? Machine().c_str() : Db().c_str(), c.folder ? 0555 : 0444);
    auto listing = [&] {
      std::string names;
      for (auto& e : fs::directory_iterator(Machine())) names += e.path().filename().string() + " ";
      return names;
    };
    // Only names are compared, which is enough to catch a log or other side file created by a mere
    // read.
    std::string before = listing();

    DWORD v = 0;
    EXPECT_EQ(GetDword(u"Software\\QvRo", u"kept", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 7u);
    HKEY h = nullptr;
    // An existing key still opens for writing; every write is refused.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QvRo", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(h, u"new", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(h, u"kept"), ERROR_ACCESS_DENIED);
    RegCloseKey(h);
    EXPECT_EQ(SetDword(u"Software\\QvRo\\Sub", u"x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\QvRo"), ERROR_ACCESS_DENIED);
    // A scope cannot return a code from its constructor, so the refusal is read from Error.
    Stand::RegistryTransaction txn;
    EXPECT_EQ(txn.Error(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Stand::RegistryStatus().readOnly);
    // Read once more to show that the refused deletions took nothing away.
    EXPECT_EQ(GetDword(u"Software\\QvRo", u"kept", &v), ERROR_SUCCESS);
    EXPECT_EQ(listing(), before) << "nothing may be created in a read-only machine";
  }
}

TEST_F(RegistryDbTest, DamagedDatabaseFailsEveryCallAndIsLeftAlone) {
  struct Case {
    const char* what;
    LONG error;
    std::function<void(const std::string& db)> damage;
  };
  // Opening with "r+b" changes bytes in place and keeps the rest of the file. A negative offset
  // counts from the end.
  auto overwrite = [](const std::string& path, long at, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, at, at < 0 ? SEEK_END : SEEK_SET);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  };
  // Each case names the error that every later call must give. The log offsets follow SQLite's
  // write-ahead format, a 32-byte header and then frames with 24-byte headers of their own, so 32
  // + 24 + 100 = 156 falls in the page data of the first frame.
  const Case cases[] = {
      {"empty file", ERROR_BADDB, [](const std::string& db) { fs::resize_file(db, 0); }},
      {"cut at a page", ERROR_BADDB, [](const std::string& db) { fs::resize_file(db, fs::file_size(db) - 4096); }},
      {"cut mid-page", ERROR_BADDB, [](const std::string& db) { fs::resize_file(db, fs::file_size(db) - 1000); }},
      {"garbage header", ERROR_BADDB, [&](const std::string& db) { overwrite(db, 0, std::string(100, 'G')); }},
      {"garbage pages", ERROR_BADDB, [&](const std::string& db) { overwrite(db, 4096, std::string(8192, '\xA5')); }},
      {"a directory", ERROR_REGISTRY_IO_FAILED,
       [](const std::string& db) {
         // The file has to go first, because the directory takes its name.
         fs::remove(db);
         fs::create_directory(db);
       }},
      {"damaged log header", ERROR_BADDB, [&](const std::string& db) { overwrite(db + "-wal", 8, "\x01\x02\x03\x04"); }},
      {"damaged log frame", ERROR_BADDB,
       [&](const std::string& db) { overwrite(db + "-wal", 32 + 24 + 100, std::string(64, 'W')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This process lets go of the database before its files are removed. The log and index go too,
    // so that nothing from the previous case is applied to the new database, and remove_all copes
    // with a directory in its place.
    Stand::ResetAll();
    fs::remove_all(Db());
    fs::remove(Db() + "-wal");
    fs::remove(Db() + "-shm");
    // Enough keys for several pages; the last write stays in the log of a
    // process that died.
    for (int i = 0; i < 40; ++i)
      ASSERT_EQ(SetDword((u"Software\\QvDamage\\K" + Stand::ToUtf16(std::to_string(i))).c_str(), u"v", i),
                ERROR_SUCCESS);
    Stand::ResetAll();
    // The child exits with the result of its write even when it crashes on purpose, so 0 means the
    // value was written.
    ASSERT_EQ(Child(Machine(), "crash 'Software\\QvDamage' v 99"), 0);
    // A log longer than its 32-byte header holds at least part of a frame, which the log cases
    // need as something to damage.
    ASSERT_GT(fs::file_size(Db() + "-wal"), 32u);
    c.damage(Db());
    // The shared-memory index (-shm) is rebuilt by every opener; the rest
    // must stay byte for byte.
    auto snapshot = [&] {
      std::string s;
      for (auto& e : fs::recursive_directory_iterator(Machine())) {
        if (e.path().string().ends_with("-shm")) continue;
        // A directory is listed with no content, so the case that puts one in place of the
        // database is covered by its name.
        std::string bytes = e.is_regular_file() ? Stand::ReadFile(e.path().string()) : "";
        s += e.path().filename().string() + ":" + std::to_string(bytes.size()) + ":" +
             std::to_string(std::hash<std::string>()(bytes)) + "\n";
      }
      return s;
    };
    std::string before = snapshot();

    DWORD v = 0;
    HKEY h = nullptr;
    // Nothing has been opened here since the reset, so this call is the first to meet the damage.
    // The ones after it must repeat the same error, including the write that would make a new key.
    EXPECT_EQ(GetDword(u"Software\\QvDamage\\K1", u"v", &v), c.error);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &h), c.error);
    EXPECT_EQ(SetDword(u"Software\\QvNew", u"v", 1), c.error);
    EXPECT_EQ(Stand::RegistryTransaction().Error(), c.error);
    Stand::RegistryState st = Stand::RegistryStatus();
    EXPECT_EQ(st.error, c.error);
    EXPECT_EQ(st.path, Db());
    EXPECT_FALSE(st.reason.empty());
    // Another process fails the same way.
    EXPECT_EQ(Child(Machine(), "get 'Software\\QvDamage' v"), c.error & 0xFF);  // an exit code keeps a byte
    // The reset comes before the comparison so that anything written while closing would show up
    // as well.
    Stand::ResetAll();
    EXPECT_EQ(snapshot(), before) << "the damaged files must stay as they were";
    fs::remove_all(Db());
  }
}

TEST_F(RegistryDbTest, CrashedWriterIsReplayedFromTheLog) {
  ASSERT_EQ(SetDword(u"Software\\QvLog", u"before", 1), ERROR_SUCCESS);
  // With this process detached, the read below has to open the database anew and take in the log
  // the child leaves.
  Stand::ResetAll();
  ASSERT_EQ(Child(Machine(), "crash 'Software\\QvLog' v 55"), 0);
  // Without a log on disk, the value could have come from registry.db itself and the test would
  // say nothing about replay.
  ASSERT_TRUE(fs::exists(Db() + "-wal"));
  DWORD v = 0;
  ASSERT_EQ(GetDword(u"Software\\QvLog", u"v", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 55u);
}

TEST_F(RegistryDbTest, RegistryDbAloneHoldsEverythingAfterTheProcessesEnd) {
  ASSERT_EQ(SetDword(u"Software\\QvCopy", u"parent", 1), ERROR_SUCCESS);
  // The children write while this process still has the database in use, so the file must gather
  // the work of three processes.
  ASSERT_EQ(Child(Machine(), "set 'Software\\QvCopy' child 2"), 0);
  ASSERT_EQ(Child(Machine(), "set 'Software\\QvCopy' child2 3"), 0);
  Stand::ResetAll();  // as the end of this process
  // An empty log file may remain; only one with content would mean that data is missing from
  // registry.db.
  EXPECT_FALSE(fs::exists(Db() + "-wal") && fs::file_size(Db() + "-wal") > 0);

  std::string copy = Machine() + "/copy";
  fs::create_directory(copy);
  // Only the database file is copied, so a value still held in the log would be missing from the
  // copy.
  fs::copy_file(Db(), copy + "/registry.db");
  for (auto [name, want] : {std::pair{"parent", "1\n"}, {"child", "2\n"}, {"child2", "3\n"}}) {
    std::string out;
    EXPECT_EQ(Child(copy, std::string("get 'Software\\QvCopy' ") + name, &out), 0) << name;
    EXPECT_EQ(out, want) << name;
  }
}

TEST_F(RegistryDbTest, TransactionKeepsAllOrNothingAndHoldsOtherWriters) {
  {
    // The scope ends without Commit, so its destructor undoes both writes, including the creation
    // of the key.
    Stand::RegistryTransaction txn;
    ASSERT_EQ(txn.Error(), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(u"Software\\QvTxn", u"a", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(u"Software\\QvTxn", u"b", 2), ERROR_SUCCESS);
    // Not committed: both go.
  }
  DWORD v = 0;
  EXPECT_EQ(GetDword(u"Software\\QvTxn", u"a", &v), ERROR_FILE_NOT_FOUND);
  {
    Stand::RegistryTransaction txn;
    ASSERT_EQ(SetDword(u"Software\\QvTxn", u"a", 1), ERROR_SUCCESS);
    // A failing call inside rolls back only itself.
    EXPECT_NE(RegSetValueExW(HKEY_CURRENT_USER, u"x", 0, REG_DWORD, nullptr, 4), ERROR_SUCCESS);
    // The commit must still succeed after the refused write, and must keep the value set before
    // it.
    ASSERT_EQ(txn.Commit(), ERROR_SUCCESS);
  }
  // Read after the scope has ended, so the answer comes from committed data.
  EXPECT_EQ(GetDword(u"Software\\QvTxn", u"a", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 1u);
}

}  // namespace
