// Installing and removing printers and drivers: all or nothing, across a
// killed process too, and Windows' rules for deleting drivers in use.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/registry.h"
#include "win/devmode.h"
#include "win/spool.h"

extern char** environ;

namespace install_test {
namespace {

namespace fs = std::filesystem;

#if defined(__i386__)
const std::u16string kDriverDir = u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3";
#else
const std::u16string kDriverDir = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
#endif
const char* const kFiles[] = {"qvgr.dll", "qvui.dll", "qvtest.gpd", "qvres.dll"};

class InstallTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    MakePackage(Source(), "QV Test Driver", "v1", 1000);
    DWORD e = 0;
    ASSERT_TRUE(Stand::ToHostPath(kDriverDir, &driverDir_, &e));
  }
  std::string Source() const { return Machine() + "/source"; }
  // A driver package whose files hold `tag` repeated to `size` bytes.
  static void MakePackage(const std::string& dir, const std::string& driver, const std::string& tag, size_t size) {
    Stand::WriteFile(dir + "/driver.ini", "[Driver]\nName=" + driver +
                                              "\nDriver=qvgr.dll\nConfigFile=qvui.dll\nDataFile=qvtest.gpd\n"
                                              "DependentFiles=qvres.dll\n");
    for (const char* f : kFiles) Stand::WriteFile(dir + "/" + f, Content(f, tag, size));
  }
  // `file:tag;` repeated to at least `size` bytes. The text doubles (it stays
  // whole units): 2 MB unit by unit took seconds unoptimised under the emulator.
  static std::string Content(const std::string& file, const std::string& tag, size_t size) {
    const std::string unit = file + ":" + tag + ";";
    if (size == 0) return "";
    const size_t want = (size + unit.size() - 1) / unit.size() * unit.size();
    std::string out = unit;
    out.reserve(want);
    while (out.size() < want) out.append(out, 0, std::min(out.size(), want - out.size()));
    return out;
  }
  static DWORD Install(const std::string& name, const std::string& folder) {
    Stand::PrinterInstall p;
    p.name = Stand::ToUtf16(name);
    p.driverFolder = folder;
    return Stand::InstallPrinter(p);
  }
  // Every entry of the printer key and the driver it names, as text.
  static std::string PrinterState(const std::u16string& name) {
    std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + name;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return "(none)";
    std::string out;
    for (DWORD i = 0;; ++i) {
      char16_t value[256];
      DWORD cch = 256, type = 0, size = 0;
      BYTE data[4096];
      size = sizeof data;
      if (RegEnumValueW(h, i, value, &cch, nullptr, &type, data, &size)) break;
      out += Stand::ToUtf8(std::u16string(value, cch)) + "=" + std::string(reinterpret_cast<char*>(data), size) + ";";
    }
    RegCloseKey(h);
    return out;
  }
  static bool Opens(const std::u16string& name) {
    HANDLE h = nullptr;
    std::u16string n = name;
    if (!OpenPrinterW(n.data(), &h, nullptr)) return false;
    ClosePrinter(h);
    return true;
  }
  // The helper program on this machine folder, once it reports ready.
  static pid_t Spawn(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words;
    if (*QV_SPOOL_EMULATOR) words.push_back(QV_SPOOL_EMULATOR);
    words.push_back(QV_SPOOL_CHILD);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char ready[6] = {};
    bool ok = rc == 0 && read(out[0], ready, 6) == 6;
    close(out[0]);
    if (!ok && rc == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return ok ? pid : -1;
  }
  // The "Cached" printer-data value as this process reads it, or 1000000 plus
  // the error.
  static DWORD ReadCached(HANDLE h) {
    DWORD type = 0, needed = 0, value = 0;
    const DWORD e =
        GetPrinterDataExW(h, u"PrinterDriverData", u"Cached", &type, reinterpret_cast<BYTE*>(&value), 4, &needed);
    return e ? 1000000 + e : value;
  }
  // Another process sets "Cached" of printer "Shared" to v and exits.
  static void SetCachedElsewhere(DWORD v) {
    pid_t pid = Spawn({"set-data", "Shared", std::to_string(v)});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::string driverDir_;
};

TEST_F(InstallTest, AFailingInstallWritesNothing) {
  ASSERT_EQ(Install("Kept", Source()), ERROR_SUCCESS);
  std::string before = PrinterState(u"Kept");
  struct Case {
    const char* what;
    void (*spoil)(const std::string& dir);
    DWORD error;
  };
  const Case cases[] = {
      {"a listed file is missing", [](const std::string& d) { fs::remove(d + "/qvres.dll"); }, ERROR_FILE_NOT_FOUND},
      {"a listed file is a dangling link",
       [](const std::string& d) {
         fs::remove(d + "/qvres.dll");
         fs::create_symlink(d + "/gone", d + "/qvres.dll");
       },
       ERROR_FILE_NOT_FOUND},
      {"a name leaves the folder",
       [](const std::string& d) {
         Stand::WriteFile(d + "/driver.ini", "[Driver]\nName=QV Test Driver\nDriver=qvgr.dll\nConfigFile=../x.dll\n");
       },
       ERROR_INVALID_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string v2 = Machine() + "/v2-" + std::to_string(&c - cases);
    MakePackage(v2, "QV Test Driver", "v2", 1000);
    c.spoil(v2);
    EXPECT_EQ(Install("Kept", v2), c.error);
    EXPECT_EQ(Install("New", v2), c.error);
    EXPECT_FALSE(Opens(u"New"));
    EXPECT_EQ(PrinterState(u"Kept"), before);
    for (const char* f : kFiles) EXPECT_EQ(Stand::ReadFile(driverDir_ + "/" + f), Content(f, "v1", 1000)) << f;
  }
  // Nothing is left behind in the driver folder either.
  size_t files = 0;
  for (auto& e : fs::directory_iterator(driverDir_)) files += e.is_regular_file();
  EXPECT_EQ(files, std::size(kFiles));
}

TEST_F(InstallTest, AKilledInstallLeavesTheOldStateOrTheNew) {
  // Files large enough that a kill lands in the middle of copying.
  MakePackage(Source(), "QV Test Driver", "v1", 2 << 20);
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t pid = Spawn({"install-loop", Source()});
    ASSERT_GT(pid, 0) << "the child did not install";
    usleep(std::uniform_int_distribution<int>(0, 40000)(random));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    Stand::ResetAll();

    // Every printer is whole, with its driver and whole driver files.
    for (int i = 0; i < 4; ++i) {
      std::u16string name = Stand::ToUtf16("Loop " + std::to_string(i));
      std::string state = PrinterState(name);
      if (state == "(none)") continue;
      for (const char* value : {"Name=", "Printer Driver=", "Port=", "Attributes=", "txTimeout="})
        EXPECT_NE(state.find(value), std::string::npos) << Stand::ToUtf8(name) << " lacks " << value;
      HANDLE h = nullptr;
      ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
      DWORD needed = 0;
      EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      ClosePrinter(h);
    }
    for (const char* f : kFiles)
      EXPECT_EQ(fs::file_size(driverDir_ + "/" + f), Content(f, "v1", 2 << 20).size()) << f;
  }
  // The copies the killed installs were checking are removed by the next one.
  ASSERT_EQ(Install("After", Source()), ERROR_SUCCESS);
  for (auto& e : fs::directory_iterator(fs::path(driverDir_).parent_path()))
    EXPECT_NE(e.path().filename().string().rfind(".install-", 0), 0u) << e.path();
}

TEST_F(InstallTest, DeletePrinterNeedsDeleteAccessAndEndsThePrinter) {
  ASSERT_EQ(Install("Gone", Source()), ERROR_SUCCESS);
  std::u16string name = u"Gone";
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE}, all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &use));
  EXPECT_FALSE(DeletePrinter(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ClosePrinter(h);
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &all));
  ASSERT_TRUE(DeletePrinter(h));
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(ClosePrinter(h));
  EXPECT_FALSE(Opens(u"Gone"));
  EXPECT_EQ(PrinterState(u"Gone"), "(none)");
  EXPECT_FALSE(DeletePrinter(nullptr));
}

TEST_F(InstallTest, DriversInUseStayAndSharedFilesSurvive) {
  // A second driver sharing one file of the first.
  std::string other = Machine() + "/other";
  Stand::WriteFile(other + "/driver.ini", "[Driver]\nName=QV Other Driver\nDriver=qvother.dll\nConfigFile=qvui2.dll\n"
                                          "DependentFiles=qvres.dll\n");
  for (const char* f : {"qvother.dll", "qvui2.dll", "qvres.dll"}) Stand::WriteFile(other + "/" + f, f);
  ASSERT_EQ(Install("First", Source()), ERROR_SUCCESS);
  ASSERT_EQ(Install("Second", other), ERROR_SUCCESS);

  std::u16string first = u"QV Test Driver", bogusEnv = u"Windows 3.1", unknown = u"No Such Driver";
  struct Case {
    LPWSTR env;
    LPWSTR driver;
    DWORD flags;
    DWORD error;
  };
  for (const Case& c : {Case{nullptr, first.data(), 0, ERROR_PRINTER_DRIVER_IN_USE},
                        Case{bogusEnv.data(), first.data(), 0, ERROR_INVALID_ENVIRONMENT},
                        Case{nullptr, unknown.data(), 0, ERROR_UNKNOWN_PRINTER_DRIVER},
                        Case{nullptr, first.data(), DPD_DELETE_SPECIFIC_VERSION, ERROR_UNKNOWN_PRINTER_DRIVER}}) {
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, c.env, c.driver, c.flags, 2));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Windows refuses the deletion by its driver too, not only by the printer.
  std::u16string name = u"First";
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &all));
  ASSERT_TRUE(DeletePrinter(h));
  ClosePrinter(h);

  // All files: one is shared with the other driver, so nothing goes.
  EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, first.data(), DPD_DELETE_ALL_FILES, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
  // Unused files: the driver and its own files go, the shared one stays.
  ASSERT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, first.data(), DPD_DELETE_UNUSED_FILES, 0));
  for (const char* f : {"qvgr.dll", "qvui.dll", "qvtest.gpd"}) EXPECT_FALSE(fs::exists(driverDir_ + "/" + f)) << f;
  EXPECT_TRUE(fs::exists(driverDir_ + "/qvres.dll"));
  EXPECT_FALSE(DeletePrinterDriverW(nullptr, nullptr, first.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
  // The other printer still prints with its driver.
  name = u"Second";
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ClosePrinter(h);
}

TEST_F(InstallTest, PerUserSettingsNeverVanishWhileTheyGrow) {
  ASSERT_EQ(Install("Busy", Source()), ERROR_SUCCESS);
  // Another process stores device modes of two sizes in turn while this one
  // reads: every read finds one of them, never none.
  pid_t pid = Spawn({"store-loop", "Busy"});
  ASSERT_GT(pid, 0);
  std::u16string name = u"Busy";
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  std::vector<BYTE> buf(1 << 16);
  int missing = 0;
  for (int i = 0; i < 400; ++i) {
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterW(h, 9, buf.data(), DWORD(buf.size()), &needed));
    missing += reinterpret_cast<PRINTER_INFO_9W*>(buf.data())->pDevMode == nullptr;
  }
  ClosePrinter(h);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(missing, 0);
}

// A process that printed reads its printer's data again after another
// process wrote it: the value it read before is not what it gets.
TEST_F(InstallTest, PrinterDataWrittenByAnotherProcessIsSeenByTheNextRead) {
  ASSERT_EQ(Install("Shared", Source()), ERROR_SUCCESS);
  std::u16string name = u"Shared";
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  auto read = [&] { return ReadCached(h); };
  EXPECT_EQ(read(), 1000000u + ERROR_FILE_NOT_FOUND);
  for (DWORD v : {7u, 8u}) {
    SCOPED_TRACE(v);
    EXPECT_NE(read(), v);
    ASSERT_NO_FATAL_FAILURE(SetCachedElsewhere(v));
    EXPECT_EQ(read(), v);
    EXPECT_EQ(read(), v);
  }
  ClosePrinter(h);
}

// A handle whose printer another process deleted is refused at its next
// call, however many of its own printer-data writes came before (each of
// which the handle's next call no longer follows with a lookup of the name).
TEST_F(InstallTest, APrinterDeletedElsewhereAfterOwnDataWritesIsRefused) {
  ASSERT_EQ(Install("Shared", Source()), ERROR_SUCCESS);
  std::u16string name = u"Shared";
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &all));
  for (DWORD v : {1u, 2u, 3u}) {
    EXPECT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"Cached", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(ReadCached(h), v);
  }
  pid_t pid = Spawn({"delete", "Shared"});
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadCached(h), 1000000u + ERROR_INVALID_HANDLE);
  DWORD v = 4;
  EXPECT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"Cached", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
            DWORD(ERROR_INVALID_HANDLE));
  ClosePrinter(h);
  EXPECT_FALSE(Opens(name));
}

// This process's own writes elsewhere (the per-user key a driver keeps its
// counters in) keep what it read before, but never hide another process's
// write made before them.
TEST_F(InstallTest, AnotherProcessWriteBeforeOwnWritesIsStillSeen) {
  ASSERT_EQ(Install("Shared", Source()), ERROR_SUCCESS);
  std::u16string name = u"Shared";
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  auto read = [&] { return ReadCached(h); };
  for (DWORD v : {7u, 8u}) {
    SCOPED_TRACE(v);
    EXPECT_NE(read(), v);
    ASSERT_NO_FATAL_FAILURE(SetCachedElsewhere(v));
    // Made on first use, then opened again as it is; one value set.
    HKEY own = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QvOwnCounter", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &own, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(own, u"ReferenceCounter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
              ERROR_SUCCESS);
    RegCloseKey(own);
    EXPECT_EQ(read(), v);
  }
  ClosePrinter(h);
}

}  // namespace

}  // namespace install_test
