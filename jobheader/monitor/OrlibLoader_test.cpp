/*
 * Runs the loader and the job registration against a test library, registry, file system and
 * clock, and checks both what they return and what the library received. A test installs the
 * library file, names its folder in the registry and fills the job-information block, then calls
 * the loader or registration functions. The evidence comes from three sides: the library's call
 * list, the raw bytes of the record and extension it was given, and the trace texts collected
 * through the hook. The fixture holds the job block, the model settings and the traces. Faults set
 * on the test library stay until they are switched off, so the tests clear them between steps.
 */
#include "monitor/OrlibLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "orlib/stand.h"
#include "pjl/PjlJobHeader.h"
#include "pjl/PjlTestSupport.h"
#include "util/StringUtil.h"
#include "win/crttime.h"
#include "stand/clock.h"
#include "stand/files.h"
#include "stand/paths.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using PjlTest::FakeModel;
using PjlTest::StopClockAt;

constexpr const WCHAR* kKey = u"SOFTWARE\\Kestrova\\Jobwarden\\Wardex";
constexpr const WCHAR* kFolder = u"C:\\Program Files\\Kestrova\\Jobwarden";

#if UINTPTR_MAX > 0xFFFFFFFFu
// The registry view that is not the build's own: a 64-bit build looks at the 32-bit view and the
// other way round. With the user and machine roots, this makes the four places of the search.
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

// The hook is a plain function pointer with no context argument, so the running fixture passes its
// trace list through this global. It is null outside a test.
std::vector<std::u16string>* g_traces = nullptr;
void CollectTrace(const WCHAR* text) {
  if (g_traces) g_traces->push_back(text);
}

class OrlibTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    // The list is set before the hook is installed, and TearDown removes the hook before clearing
    // the list, so the hook is never installed without a list behind it.
    g_traces = &traces;
    OrlibSetTraceHook(&CollectTrace);
  }
  void TearDown() override {
    OrlibSetTraceHook(nullptr);
    g_traces = nullptr;
    Stand::MachineTest::TearDown();
  }
  std::string Host(const std::u16string& path) {
    std::string host;
    DWORD error = 0;
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and cannot
    // stand in a function that returns one.
    EXPECT_TRUE(Stand::ToHostPath(path, &host, &error)) << error;
    return host;
  }
  // The stand-in library in a folder of the machine.
  void InstallLibrary(const std::u16string& folder = kFolder) {
    const std::string host = Host(folder);
    std::filesystem::create_directories(host);
    std::filesystem::copy_file(ORLIB_FILE, host + "/" + WideToUtf8Name(Orlib::kFileName),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Each UTF-16 unit is cut to one char, so this gives the right name only for ASCII text.
  static std::string WideToUtf8Name(const WCHAR* name) {
    std::string out;
    for (; *name; ++name) out += char(*name);
    return out;
  }
  // Writes the folder to one of the four places, creating the key if needed. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  void SetInstallDir(HKEY root, REGSAM view, const std::u16string& value) {
    Stand::RegistrySystemScope system;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, kKey, 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD((value.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Removes the whole key, not just the value. The result is ignored on purpose of use: callers
  // clear all four places without knowing which of them exist.
  void DeleteInstallDir(HKEY root, REGSAM view) {
    Stand::RegistrySystemScope system;
    RegDeleteKeyExW(root, kKey, view, 0);
  }
  // Sets six fields and leaves the others as they were, so a test that calls this in a loop must
  // set fields such as the fax data or the monitor id itself on each turn.
  void FillJob(const char* type) {
    JobInfo_SetString(info.get(), kJiDocumentName, "Quarterly report");
    JobInfo_SetString(info.get(), kJiPrinterName, "Office Printer");
    JobInfo_SetString(info.get(), kJiUserName, "mia");
    JobInfo_SetString(info.get(), kJiPortName, "IP_10.0.0.7");
    JobInfo_SetString(info.get(), kJiStorageDestination, "Box 12");
    JobInfo_SetString(info.get(), kJiJobType, type);
  }
  // Matches a whole trace text, not a part of one.
  bool Traced(std::u16string_view text) const {
    return std::find(traces.begin(), traces.end(), text) != traces.end();
  }
  // Reads little-endian UTF-16 from the raw bytes up to a zero unit or the end of the data. It
  // knows no field length, so the text is bounded by its terminator alone.
  static std::u16string WideAt(const std::vector<BYTE>& bytes, size_t offset) {
    std::u16string s;
    for (size_t at = offset; at + 1 < bytes.size(); at += 2) {
      const char16_t c = char16_t(bytes[at] | bytes[at + 1] << 8);
      if (!c) break;
      s += c;
    }
    return s;
  }
  // Copies the four bytes instead of casting the pointer, which avoids any alignment demand. The
  // caller must keep offset + 4 within the data; nothing here checks it.
  static int32_t IntAt(const std::vector<BYTE>& bytes, size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  }

  // gtest builds a new fixture for each test, so these three start fresh every time, but they are
  // shared by all loop turns within one test.
  std::vector<std::u16string> traces;
  FakeModel model;
  CJobInfo info;
};

TEST_F(OrlibTest, RegistersAJobInOrderWithTheRecordBytes) {
  InstallLibrary();
  SetInstallDir(HKEY_CURRENT_USER, 0, kFolder);
  ASSERT_TRUE(StopClockAt(2026, 5, 4, 14, 30, 20));
  FillJob("DelayedPrint");
  model.settings = {{"StapleInMenu", "Staple1"}};
  // Hour in the high byte, minute in the low byte: 14 << 8 | 45 is 0x0E2D, meaning 14:45.
  model.integers = {{"DelayedPrintTime", 14 << 8 | 45}};

  OrlibJob job;
  OrlibJob_Init(&job);
  ASSERT_TRUE(OrlibJob_Begin(&job, info.get(), model.get()));
  ASSERT_NE(job.loader, nullptr);
  EXPECT_STREQ(job.clientId, "CLIENT01");
  EXPECT_STREQ(JobInfo_GetString(info.get(), kJiMonitorId), "CLIENT01.JOB0001");
  OrlibJob_Commit(&job);
  EXPECT_EQ(job.committed, 1);
  // The record points into the job object itself, so the job has to stay at the same address until
  // the library is done with it. A copy of the job would still point at the extension of the first
  // one.
  const void* extensionAddress = &job.extension;
  EXPECT_EQ(OrlibLoader_Send(job.loader), TRUE);
  OrlibJob_Reset(&job);
  EXPECT_EQ(job.loader, nullptr);

  // The trace routine is handed over before Init, and the client id is asked for before the job
  // id. The 65 is the size of the job id buffer in characters. Uninit and detach come from the
  // Reset.
  EXPECT_EQ(Stand::Orlib::Calls(), (std::vector<std::string>{"attach", "SetLogMethodW", "Init(1)", "GetClientIdW",
                                                            "GetJobIdW(65)", "SetW", "Send", "Uninit", "detach"}));
  EXPECT_EQ(Stand::Orlib::Loaded(), 0);
  EXPECT_EQ(Stand::Orlib::LogMethod(), reinterpret_cast<void*>(&OrlibTrace));

  const std::vector<BYTE> record = Stand::Orlib::LastRecord();
  // The pointer at offset 1184 is the last member, so its size makes the difference: 1184 + 8 =
  // 1192 or 1184 + 4 = 1188.
  ASSERT_EQ(record.size(), size_t(sizeof(void*) == 8 ? 1192 : 1188));
  EXPECT_EQ(IntAt(record, 0), int32_t(record.size()));
  EXPECT_EQ(WideAt(record, 4), u"Office Printer");
  EXPECT_EQ(WideAt(record, 518), u"IP_10.0.0.7");
  EXPECT_EQ(WideAt(record, 1040), u"mia");
  // The reserved word follows the user name directly: 1040 + 65 * 2 = 1170.
  EXPECT_EQ(record[1170] | record[1171], 0);
  EXPECT_EQ(IntAt(record, 1172), 2);
  EXPECT_EQ(IntAt(record, 1176), 1);
  EXPECT_EQ(IntAt(record, 1180), 1);
  const void* address = nullptr;
  std::memcpy(&address, record.data() + 1184, sizeof address);
  EXPECT_EQ(address, extensionAddress);

  const std::vector<BYTE> extension = Stand::Orlib::LastExtension();
  ASSERT_EQ(extension.size(), 1620u);
  EXPECT_EQ(IntAt(extension, 0), 1620);
  EXPECT_EQ(WideAt(extension, 4), u"JOB0001");
  EXPECT_EQ(WideAt(extension, 134), u"Quarterly report");
  EXPECT_EQ(WideAt(extension, 656), u"Box 12");
  // The fax lines stay empty because this is not a fax job.
  EXPECT_EQ(WideAt(extension, 818), u"");
  EXPECT_EQ(IntAt(extension, 952), 4);
  EXPECT_EQ(uint32_t(IntAt(extension, 956)), 1777905020u);  // 2026-05-04 14:30:20 UTC
  // From 14:30:20 to 14:45:00 is 14 minutes 40 seconds, 14 * 60 + 40 = 880.
  EXPECT_EQ(IntAt(extension, 960), 880);
  EXPECT_EQ(IntAt(extension, 964), 1);
  EXPECT_EQ(WideAt(extension, 968), u"IP_10.0.0.7");
  // The server name ends at 968 + 261 * 2 = 1490, and the 130 reserved bytes after it fill the
  // extension up to 1620.
  for (size_t at = 1490; at < 1620; ++at) ASSERT_EQ(extension[at], 0) << at;
}

TEST_F(OrlibTest, DelayedWaitAndStapling) {
  ASSERT_TRUE(StopClockAt(2026, 5, 4, 14, 30, 20));
  const long long now = _time64(nullptr);
  struct Case {
    WORD time;
    LONG wait;
  };
  // At 14:30:20, the time 14:30 is still the current minute, so it counts as today and gives -20.
  // 14:29 has passed and moves to tomorrow, 80 seconds short of a full day. 9:00 is 18 h 29 min 40
  // s away, 66580 seconds. Hour 25 and minute 60 do not exist and give 0.
  for (const Case& c : {Case{14 << 8 | 45, 880}, Case{14 << 8 | 30, -20}, Case{9 << 8 | 0, 66580},
                        Case{14 << 8 | 29, 86400 - 80}, Case{25 << 8 | 0, 0}, Case{12 << 8 | 60, 0}})
    EXPECT_EQ(OrlibDelayedWait(now, c.time), c.wait) << (c.time >> 8) << ":" << (c.time & 0xFF);
  // Local time in the machine's zone: 14:30:20 UTC is 16:30:20 two hours east.
  Stand::SetTimeZoneBias(120);
  EXPECT_EQ(OrlibDelayedWait(now, 16 << 8 | 45), 880);

  OrlibJob job;
  OrlibJob_Init(&job);
  // Only "Off" turns stapling off here; a setting that cannot be read counts as on, like "On"
  // itself.
  for (const auto& [staple, value] : std::vector<std::pair<const char*, DWORD>>{{"Off", 0}, {"On", 1}, {nullptr, 1}}) {
    model.settings.clear();
    if (staple) model.settings["StapleInMenu"] = staple;
    OrlibJob_ReadSettings(&job, model.get());
    EXPECT_EQ(job.extension.stapling, value) << (staple ? staple : "unreadable");
  }
  // The setting is a 32-bit number but the field is a WORD, so only the low 16 bits of 0x12345 are
  // kept.
  model.integers = {{"DelayedPrintTime", 0x12345 }};
  OrlibJob_ReadSettings(&job, model.get());
  EXPECT_EQ(job.delayedTime, 0x2345);
}

TEST_F(OrlibTest, JobTypeCodes) {
  InstallLibrary();
  SetInstallDir(HKEY_CURRENT_USER, 0, kFolder);
  struct Case {
    const char* type;
    const char* faxData;
    LONG code;
  };
  // A fax job gets code 5 when the @DESE line starts at the beginning of the data or right after a
  // line break, with or without a line break at its end. One leading space is enough to make it 1.
  // An unknown job type counts as normal, 0.
  const Case cases[] = {
      {"NormalPrint", "", 0},
      {"Other", "", 0},
      {"SecurePrint", "", 2},
      {"SamplePrint", "", 3},
      {"DelayedPrint", "", 4},
      {"SaveToMailBox", "", 8},
      {"Form", "", 7},
      {"Fax", "@PJL SET JOBATTR=\"@FANU=1\"\n", 1},
      {"Fax", "@PJL SET JOBATTR=\"@FANU=1\"\n@PJL SET JOBATTR=\"@DESE=2\"\n", 5},
      {"Fax", "@PJL SET JOBATTR=\"@DESE=2\"", 5},
      {"Fax", " @PJL SET JOBATTR=\"@DESE=2\"\n", 1},
      {"SecurePrint", "@PJL SET JOBATTR=\"@DESE=2\"\n", 2},  // only a fax job looks
  };
  for (const Case& c : cases) {
    FillJob(c.type);
    // Written on every turn, even when empty, because the job block is shared and would otherwise
    // carry the fax data of the turn before.
    JobInfo_SetString(info.get(), kJiFaxData, c.faxData);
    JobInfo_SetString(info.get(), kJiMonitorValue1, "+49 30 1234");
    JobInfo_SetString(info.get(), kJiMonitorValue2, "Front desk");
    OrlibJob job;
    OrlibJob_Init(&job);
    ASSERT_TRUE(OrlibJob_Begin(&job, info.get(), model.get())) << c.type;
    EXPECT_EQ(job.extension.jobType, c.code) << c.type << " " << c.faxData;
    const bool fax = std::strcmp(c.type, "Fax") == 0;
    // Both monitor values are set for every job type, so an empty line here shows that they are
    // copied for fax jobs only.
    EXPECT_EQ(std::u16string(job.extension.faxLine1), fax ? u"+49 30 1234" : u"") << c.type;
    EXPECT_EQ(std::u16string(job.extension.faxLine2), fax ? u"Front desk" : u"") << c.type;
    OrlibJob_Reset(&job);
  }
}

// "client.job" goes into field 10 only whole: 126 bytes at most.
TEST_F(OrlibTest, MonitorIdFitsOrIsLeftAlone) {
  InstallLibrary();
  SetInstallDir(HKEY_CURRENT_USER, 0, kFolder);
  struct Case {
    size_t client, job;
    bool written;
  };
  // The dot counts too: 63 + 1 + 64 = 128 bytes is refused and leaves "before" in place, while 63
  // + 1 + 63 = 127 is written whole. An empty job id is still joined and gives "c.".
  for (const Case& c : {Case{63, 64, false}, Case{63, 63, true}, Case{1, 0, true}}) {
    FillJob("NormalPrint");
    JobInfo_SetString(info.get(), kJiMonitorId, "before");
    const std::u16string client(c.client, u'c'), jobId(c.job, u'j');
    Stand::Orlib::SetClientId(client);
    Stand::Orlib::SetJobId(jobId);
    OrlibJob job;
    OrlibJob_Init(&job);
    ASSERT_TRUE(OrlibJob_Begin(&job, info.get(), model.get()));
    const std::string expected = std::string(c.client, 'c') + "." + std::string(c.job, 'j');
    EXPECT_EQ(JobInfo_GetString(info.get(), kJiMonitorId), c.written ? expected : std::string("before"))
        << c.client << "+" << c.job;
    OrlibJob_Reset(&job);
  }
  // A client id over 63 bytes is kept cut.
  Stand::Orlib::SetClientId(std::u16string(70, u'c'));
  Stand::Orlib::SetJobId(u"J");
  OrlibJob job;
  OrlibJob_Init(&job);
  ASSERT_TRUE(OrlibJob_Begin(&job, info.get(), model.get()));
  // The field has 64 bytes, which leaves 63 for the text and one for the closing zero.
  EXPECT_EQ(std::string(job.clientId), std::string(63, 'c'));
  OrlibJob_Reset(&job);
}

TEST_F(OrlibTest, FindsTheLibraryInTheFourPlacesInOrder) {
  InstallLibrary();
  // Listed in search order: the user's key before the machine's, and within each the build's own
  // view before the other.
  const struct {
    HKEY root;
    REGSAM view;
  } ways[] = {{HKEY_CURRENT_USER, 0}, {HKEY_CURRENT_USER, kOtherView}, {HKEY_LOCAL_MACHINE, 0},
              {HKEY_LOCAL_MACHINE, kOtherView}};
  for (const auto& way : ways) {
    // All four places are emptied first, so the folder found can only come from the one set next.
    // This loop shows that each place is read; the steps after it show which one wins.
    for (const auto& other : ways) DeleteInstallDir(other.root, other.view);
    SetInstallDir(way.root, way.view, kFolder);
    WCHAR folder[MAX_PATH] = {};
    ASSERT_TRUE(OrlibFindInstallDir(folder));
    EXPECT_EQ(std::u16string(folder), kFolder);
    OrlibDll* loader = OrlibLoader_Init(1);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(OrlibLoader_Uninit(loader), TRUE);
  }

  // The first way that names an existing path ends the search: a path that
  // does not exist passes it on, and one naming the library file itself
  // gives its folder.
  for (const auto& way : ways) DeleteInstallDir(way.root, way.view);
  InstallLibrary(u"C:\\Tools\\Warden");
  Stand::WriteFile(Host(u"C:\\Tools\\Warden") + "/Orlib.dll", "x");
  SetInstallDir(HKEY_CURRENT_USER, 0, u"C:\\Missing\\Folder");
  SetInstallDir(HKEY_LOCAL_MACHINE, 0, u"C:\\Tools\\Warden\\Orlib.dll");
  // A valid folder in the last place, which must lose: the search has already ended at the third
  // place, where the path names an existing file.
  SetInstallDir(HKEY_LOCAL_MACHINE, kOtherView, kFolder);
  WCHAR folder[MAX_PATH] = {};
  ASSERT_TRUE(OrlibFindInstallDir(folder));
  EXPECT_EQ(std::u16string(folder), u"C:\\Tools\\Warden");
  SetInstallDir(HKEY_CURRENT_USER, 0, kFolder);
  ASSERT_TRUE(OrlibFindInstallDir(folder));
  EXPECT_EQ(std::u16string(folder), kFolder);
  Stand::Orlib::ClearCalls();
  OrlibDll* loader = OrlibLoader_Init(1);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(OrlibLoader_Uninit(loader), TRUE);
  // A loader without a job asks for no ids and sends nothing; it only starts and ends the library.
  EXPECT_EQ(Stand::Orlib::Calls(),
            (std::vector<std::string>{"attach", "SetLogMethodW", "Init(1)", "Uninit", "detach"}));

  // Nothing anywhere: no loader, and the job goes on without registration.
  for (const auto& way : ways) DeleteInstallDir(way.root, way.view);
  traces.clear();
  Stand::Orlib::ClearCalls();
  EXPECT_EQ(OrlibLoader_Init(1), nullptr);
  EXPECT_TRUE(Traced(u"RegKey::Open: RegOpenKeyEx() failed"));
  EXPECT_TRUE(Traced(u"OrlibDll::GetInstallDir: failed"));
  EXPECT_TRUE(Traced(u"OrlibLoader_Init failed"));
  FillJob("NormalPrint");
  JobInfo_SetString(info.get(), kJiMonitorId, "");
  OrlibJob job;
  OrlibJob_Init(&job);
  EXPECT_FALSE(OrlibJob_Begin(&job, info.get(), model.get()));
  EXPECT_EQ(job.loader, nullptr);
  EXPECT_STREQ(JobInfo_GetString(info.get(), kJiMonitorId), "");
  EXPECT_FALSE(OrlibRegisterJob(info.get(), model.get()));
  EXPECT_FALSE(OrlibLoader_IsAvailable());
  // Without "attach" in the list, the library was not even loaded by any of the four attempts
  // above.
  EXPECT_TRUE(Stand::Orlib::Calls().empty());
}

// The per-user registry may name any path: only an absolute local folder is
// taken, and a value that does not fit or is not text is passed over.
TEST_F(OrlibTest, RefusesPathsThatAreNotLocalAndAbsolute) {
  InstallLibrary();
  // The share exists and holds the library, so the refusal below is due to the form of the path
  // and not to a missing file.
  Stand::AddNetworkShare(u"server", u"share");
  InstallLibrary(u"\\\\server\\share\\Jobwarden");
  for (const std::u16string bad :
       {std::u16string(u"\\\\server\\share\\Jobwarden"), std::u16string(u"C:\\Program Files\\Kestrova\\..\\Kestrova\\Jobwarden"),
        std::u16string(u"Program Files\\Kestrova\\Jobwarden"), std::u16string(u"\\\\?\\C:\\Program Files\\Kestrova\\Jobwarden"),
        std::u16string(u"C:Program Files")}) {
    SetInstallDir(HKEY_CURRENT_USER, 0, bad);
    WCHAR folder[MAX_PATH] = {};
    EXPECT_FALSE(OrlibFindInstallDir(folder)) << std::string(bad.begin(), bad.end());
    EXPECT_EQ(OrlibLoader_Init(1), nullptr);
  }
  EXPECT_EQ(Stand::Orlib::Loaded(), 0);

  // A bad value in the first place passes the search on to the next.
  SetInstallDir(HKEY_LOCAL_MACHINE, 0, kFolder);
  WCHAR folder[MAX_PATH] = {};
  EXPECT_TRUE(OrlibFindInstallDir(folder));
  {
    // Written by hand because SetInstallDir stores text only. The block ends the scope object
    // before the search runs again.
    Stand::RegistrySystemScope system;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
    const DWORD number = 7;
    RegSetValueExW(key, u"InstallDir", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    RegCloseKey(key);
  }
  traces.clear();
  EXPECT_TRUE(OrlibFindInstallDir(folder));
  EXPECT_TRUE(Traced(u"RegKey::Get: entry is not REG_SZ"));
  // 3 + 300 characters and the closing zero need 304 places, more than the 260 of MAX_PATH.
  SetInstallDir(HKEY_CURRENT_USER, 0, u"C:\\" + std::u16string(300, u'a'));
  traces.clear();
  EXPECT_TRUE(OrlibFindInstallDir(folder));
  // Either text will do: the value may be turned down by the registry call or by the size check
  // after it. The folder must then come from the machine's key.
  EXPECT_TRUE(Traced(u"RegKey::Get: RegQueryValueEx() failed") || Traced(u"RegKey::Get: insufficient buffer"));
  EXPECT_EQ(std::u16string(folder), kFolder);
}

TEST_F(OrlibTest, LibraryFailures) {
  InstallLibrary();
  SetInstallDir(HKEY_CURRENT_USER, 0, kFolder);
  FillJob("NormalPrint");

  // A missing export: no loader, library unloaded.
  for (const char* name : Orlib::kExportNames) {
    Stand::Orlib::HideExport(name, true);
    traces.clear();
    EXPECT_EQ(OrlibLoader_Init(1), nullptr) << name;
    EXPECT_EQ(Stand::Orlib::Loaded(), 0) << name;
    EXPECT_TRUE(Traced(u"OrlibDll::OrlibDll: failed")) << name;
    Stand::Orlib::HideExport(name, false);
  }
  // The traces are cleared on each turn, so only those of the last name are left here, which means
  // Send has to stay last in the export list.
  EXPECT_TRUE(Traced(u"OrlibDll::OrlibDll: GetProcAddress(Send) failed"));

  // Init refused.
  Stand::Orlib::FailCall("Orlib_Init", true);
  EXPECT_EQ(OrlibLoader_Init(1), nullptr);
  EXPECT_EQ(Stand::Orlib::Loaded(), 0);
  Stand::Orlib::FailCall("Orlib_Init", false);

  // No client id or job id: no registration, the library released.
  for (const char* name : {"Orlib_GetClientIdW", "Orlib_GetJobIdW"}) {
    Stand::Orlib::FailCall(name, true);
    JobInfo_SetString(info.get(), kJiMonitorId, "");
    OrlibJob job;
    OrlibJob_Init(&job);
    EXPECT_FALSE(OrlibJob_Begin(&job, info.get(), model.get())) << name;
    EXPECT_EQ(job.loader, nullptr);
    EXPECT_EQ(Stand::Orlib::Loaded(), 0) << name;
    EXPECT_STREQ(JobInfo_GetString(info.get(), kJiMonitorId), "");
    Stand::Orlib::FailCall(name, false);
  }

  // A refused record is not sent.
  Stand::Orlib::FailCall("Orlib_SetW", true);
  Stand::Orlib::ClearCalls();
  EXPECT_FALSE(OrlibRegisterJob(info.get(), model.get()));
  auto calls = Stand::Orlib::Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Send"), 0);
  // The library is still ended exactly once although its record was refused.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Uninit"), 1);
  Stand::Orlib::FailCall("Orlib_SetW", false);

  // A null record never reaches the library.
  OrlibDll* loader = OrlibLoader_Init(1);
  ASSERT_NE(loader, nullptr);
  Stand::Orlib::ClearCalls();
  traces.clear();
  EXPECT_EQ(OrlibLoader_Set(loader, nullptr), FALSE);
  EXPECT_TRUE(Stand::Orlib::Calls().empty());
  EXPECT_TRUE(Traced(u"OrlibLoader_Set: info is null"));

  // Uninit refused: still unloaded and freed, and reported.
  Stand::Orlib::FailCall("Orlib_Uninit", true);
  EXPECT_EQ(OrlibLoader_Uninit(loader), FALSE);
  EXPECT_EQ(Stand::Orlib::Loaded(), 0);
  Stand::Orlib::FailCall("Orlib_Uninit", false);

  // A released or never-loaded record is refused by every operation.
  OrlibDll released;
  released.check = 0;
  OrlibDll unloaded;
  WCHAR buffer[65] = {};
  OrlibJobRecord record = {};
  for (OrlibDll* bad : {&released, &unloaded, static_cast<OrlibDll*>(nullptr)}) {
    traces.clear();
    EXPECT_EQ(OrlibLoader_Send(bad), FALSE);
    EXPECT_EQ(OrlibLoader_GetClientId(bad), nullptr);
    EXPECT_EQ(OrlibLoader_GetJobId(bad, buffer), FALSE);
    EXPECT_EQ(OrlibLoader_Set(bad, &record), FALSE);
    EXPECT_EQ(OrlibLoader_Uninit(bad), FALSE);
    // Five operations, five texts: each one reports the bad loader exactly once.
    EXPECT_EQ(std::count(traces.begin(), traces.end(), u"OrlibDll::Get: Invalid handle"), 5);
  }
  // Both objects live on the stack, so the refused Uninit must neither free nor change them.
  EXPECT_EQ(released.check, 0);
  EXPECT_EQ(unloaded.check, OrlibDll::kValid);
}

// From the caller's side: the job registered at the start of the document,
// its monitor id in the job header as JCID.
TEST_F(OrlibTest, RegisteredJobCarriesItsIdIntoTheHeader) {
  InstallLibrary();
  // The folder is set only in the last of the four places, so the whole search runs before the
  // library is found.
  SetInstallDir(HKEY_LOCAL_MACHINE, kOtherView, kFolder);
  FillJob("SecurePrint");
  model.keywords = {{"*CapSupport_WARDEX:", "True"}};
  // A job id is also given as a setting, to show that the id from the library takes its place in
  // the header.
  model.settings = {{"PDLKind", "PCL"}, {"UseJobwarden", "On"}, {"JobID", "SETTING"}};
  ASSERT_TRUE(OrlibLoader_IsAvailable());
  EXPECT_TRUE(OrlibRegisterJob(info.get(), model.get()));
  // The library is already gone when the header is built; the id reaches it through the job block
  // alone.
  EXPECT_EQ(Stand::Orlib::Loaded(), 0);
  const auto calls = Stand::Orlib::Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Send"), 1);
  EXPECT_EQ(IntAt(Stand::Orlib::LastExtension(), 952), 2);

  CPjlJobHeader header(model.get(), info.get(), nullptr);
  std::string out;
  ASSERT_TRUE(header.Build(out));
  // The line breaks at both ends make this match a whole header line, not part of a longer one.
  EXPECT_NE(out.find("\n@PJL SET JOBATTR=\"@JCID=CLIENT01.JOB0001\"\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("SETTING"), std::string::npos);
}

}  // namespace
}  // namespace Qvpf
