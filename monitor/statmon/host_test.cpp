// statmon.dll loaded by file name and driven as the spooler does.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "pjl_device.h"
#include "statmon.h"
#include "stand/clock.h"
#include "stand/machine.h"
#include "stand/monitor.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "statusmgr/stand.h"
#include "win/registry.h"
#include "windows.h"

namespace {

class StatmonHostTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::StatusMgr::Install();
    Stand::SetClockMode(Stand::ClockMode::AutoAdvance);
    std::string system;
    DWORD error = 0;
    ASSERT_TRUE(Stand::ToHostPath(u"C:\\Windows\\System32", &system, &error)) << error;
    std::filesystem::create_directories(system);
    std::filesystem::copy_file(STATMON_FILE, system + "/statmon.dll",
                               std::filesystem::copy_options::overwrite_existing);
    std::string src = Machine() + "/drv";
    Stand::WriteFile(src + "/driver.ini", "[Driver]\r\nName=QV R900n for Pellaro T740/748 d PCL 6\r\n"
                                          "Driver=a.dll\r\nConfigFile=b.dll\r\n");
    Stand::WriteFile(src + "/a.dll", "x");
    Stand::WriteFile(src + "/b.dll", "x");
    Stand::PrinterInstall p;
    p.name = u"P1";
    p.port = u"LPT1:";
    p.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
  }
  // A printer of the status manager's model on a port, bidirectional.
  void InstallUsbPrinter(const std::u16string& name, const std::u16string& port) {
    const std::u16string driver = u"QV R900n for Pellaro T740/748 d PCL 6";
    std::string src = Machine() + "/ours";
    Stand::WriteFile(src + "/driver.ini", "[Driver]\r\nName=" + Stand::ToUtf8(driver) +
                                              "\r\nDriver=a.dll\r\nConfigFile=b.dll\r\n"
                                              "Monitor=Tervaline Language Monitor for QV R900n\r\n");
    Stand::WriteFile(src + "/a.dll", "x");
    Stand::WriteFile(src + "/b.dll", "x");
    {
      Stand::RegistrySystemScope system;
      const std::u16string key = u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers\\" + driver + u"\\Status Variables";
      HKEY h = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(h);
  }
  Stand::PrinterInstall p;
  p.name = name;
  p.port = port;
  p.attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI;
  p.driverFolder = src;
  ASSERT_EQ(Stand::InstallPrinter(p), 0u);
  }
  Stand::MonitorHost host_;
};

TEST_F(StatmonHostTest, LoadsByFileNameAndPrintsAJobOnAPlainPort) {
  ASSERT_EQ(host_.Load(u"statmon.dll", u"VODUVE Monitor"), 0u);
  ASSERT_NE(host_.Table(), nullptr);
  EXPECT_EQ(host_.Table()->cbSize, sizeof(MONITOR2));
  EXPECT_NE(host_.MonitorHandle(), nullptr);

  int attempt = 0;
  Stand::FakeDevice device;
  device.write = [&](const std::string& bytes) {
    // The device takes nothing at first, then at most 4 bytes a time.
    DWORD taken = attempt++ == 0 ? 0 : static_cast<DWORD>(bytes.size() < 4 ? bytes.size() : 4);
    return Stand::DeviceWrite{taken, 0};
  };
  Stand::AddFakePort(u"LPT1:", device);
  HANDLE port = nullptr;
  ASSERT_TRUE(host_.OpenPort(u"LPT1:", u"P1", &port)) << GetLastError();
  Stand::TakePortCalls();
  Stand::TakeSetJobCalls();
  ASSERT_TRUE(host_.PrintJob(port, u"P1", 7, u"Quarterly report", {"0123456789", "ab"}));

  auto calls = Stand::TakePortCalls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front().function, "StartDocPort");
  EXPECT_EQ(calls.front().level, 1u);
  EXPECT_EQ(calls.front().jobId, 7u);
  EXPECT_EQ(calls.front().document, u"Quarterly report");
  EXPECT_EQ(calls.back().function, "EndDocPort");
  std::string written;
  int zeroAnswers = 0;
  for (const auto& c : calls) {
    if (c.function != "WritePort") continue;
    written += c.bytes;
    zeroAnswers += c.bytes.empty();
  }
  EXPECT_EQ(written, "0123456789ab");
  EXPECT_EQ(zeroAnswers, 1);
  auto jobs = Stand::TakeSetJobCalls();
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs[0].jobId, 7u);
  EXPECT_EQ(jobs[0].command, static_cast<DWORD>(JOB_CONTROL_LAST_PAGE_EJECTED));

  EXPECT_TRUE(host_.ClosePort(port));
  EXPECT_EQ(Stand::TakePortCalls().back().function, "ClosePort");
  host_.Unload();
}

// Waits in real time, bounded: the monitor's threads run beside the test.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 30000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

LONG ValueRequest(Stand::MonitorHost& host, HANDLE port, const char16_t* name) {
  std::u16string n = name;
  LONG answer = 0x7777;
  DWORD returned = 0;
  host.Table()->pfnGetPrinterDataFromPort(port, 0, n.data(), nullptr, 0, reinterpret_cast<LPWSTR>(&answer),
                                          sizeof answer, &returned);
  return answer;
}

size_t Threads() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Whether the port's polling thread runs, read from the record the
// monitor's handle is.
bool Polling(HANDLE port) {
  return (static_cast<const volatile Statmon::PortRecord*>(port)->state & Statmon::kPollRunning) != 0;
}

// The polls since the last look: a poll of a USB port reads the device ID.
size_t Polls() {
  size_t n = 0;
  for (const auto& c : Stand::TakePortCalls()) n += c.function == "GetPrinterDataFromPort";
  return n;
}

// A printer of the status manager's model on a USB port: a change of
// "PrinterExtStatus" in the manager starts polling again at once.
TEST_F(StatmonHostTest, AnExtendedStatusChangeWakesPolling) {
  // The test waits beside the monitor's threads in real time.
  Stand::SetClockMode(Stand::ClockMode::Real);
  InstallUsbPrinter(u"P2", u"USB001");
  ASSERT_EQ(host_.Load(u"statmon.dll", u"VODUVE Monitor"), 0u);
  auto device = StatmonTest::AddPjlPort(u"USB001");
  device->speaksPjl = true;
  HANDLE port = nullptr;
  ASSERT_TRUE(host_.OpenPort(u"USB001", u"P2", &port)) << GetLastError();

  // A client's wake-up brings the printer's link up with its status
  // thread; suspending ends that polling.
  EXPECT_EQ(ValueRequest(host_, port, u"Wake Up"), 0);
  ASSERT_TRUE(WaitUntil([] { return Stand::StatusMgr::Registrations() == 1; }));
  EXPECT_EQ(ValueRequest(host_, port, u"Suspend"), 0);
  ASSERT_TRUE(WaitUntil([&] { return !Polling(port); }));
  Polls();

  // A client's request: another value than the one the monitor published.
  std::string ext = Stand::StatusMgr::GetItem(u"P2", "PrinterExtStatus").value_or(std::string(4, '\0'));
  ext.resize(4);
  ext[1] = static_cast<char>(ext[1] ^ 0x01);
  Stand::StatusMgr::SetItem(u"P2", "PrinterExtStatus", ext);
  EXPECT_TRUE(WaitUntil([] { return Polls() > 0; }));
  // The wake-up stands, as a client's would: a second one is refused.
  EXPECT_EQ(ValueRequest(host_, port, u"Wake Up"), -19);
  EXPECT_EQ(ValueRequest(host_, port, u"Stop Polling"), 0);
  // The printer's deletion, by its named event, ends the link.
  HANDLE deleted = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"QVTRVLPWD:DEL_PRN:P2");
  ASSERT_NE(deleted, nullptr);
  SetEvent(deleted);
  CloseHandle(deleted);
  EXPECT_TRUE(WaitUntil([] { return Stand::StatusMgr::Registrations() == 0; }));
  EXPECT_TRUE(host_.ClosePort(port));
  host_.Unload();
}

// ClosePort while the port's polling thread and the link's status thread
// are busy (the status thread being woken again and again by a client):
// nothing of the port is used after it is freed, and no thread outlives it.
TEST_F(StatmonHostTest, ClosingAPortWhileItsThreadsAreBusy) {
  Stand::SetClockMode(Stand::ClockMode::Real);
  InstallUsbPrinter(u"P2", u"USB001");
  ASSERT_EQ(host_.Load(u"statmon.dll", u"VODUVE Monitor"), 0u);
  const size_t threads = Threads();
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    auto device = StatmonTest::AddPjlPort(u"USB001");
    device->speaksPjl = true;
    HANDLE port = nullptr;
    ASSERT_TRUE(host_.OpenPort(u"USB001", u"P2", &port)) << GetLastError();
    EXPECT_EQ(ValueRequest(host_, port, u"Wake Up"), 0);
    ASSERT_TRUE(WaitUntil([] { return Stand::StatusMgr::Registrations() == 1; }));
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread client([&] {
      for (DWORD n = 0x100; !stop; ++n, ++sent) {
        Stand::StatusMgr::SetItem(u"P2", "PrinterExtStatus", std::string(reinterpret_cast<const char*>(&n), 4));
        std::this_thread::sleep_for(std::chrono::microseconds(200 + round * 50));
      }
    });
    // The port closes after the client has woken the status thread a number
    // of times that grows with the round, so the close meets it at different
    // points of its work.
    EXPECT_TRUE(WaitUntil([&] { return sent > round * 4; }));
    EXPECT_TRUE(host_.ClosePort(port));
    stop = true;
    client.join();
    EXPECT_EQ(Stand::StatusMgr::Registrations(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return Threads() == threads; })) << Threads() << " " << threads;
  }
  host_.Unload();
}

TEST_F(StatmonHostTest, MissingFileIsReported) {
  EXPECT_EQ(host_.Load(u"nostatmon.dll", u"VODUVE Monitor"), 126u);
  EXPECT_EQ(host_.Table(), nullptr);
}

}  // namespace
