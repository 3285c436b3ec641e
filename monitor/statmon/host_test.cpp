// statmon.dll loaded by file name and driven as the spooler does.
#include <filesystem>

#include "stand/clock.h"
#include "stand/monitor.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "statusmgr/stand.h"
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
    Stand::WriteFile(src + "/driver.ini", "[Driver]\r\nName=KQ R900n for Pellaro T740/748 d PCL 6\r\n"
                                          "Driver=a.dll\r\nConfigFile=b.dll\r\n");
    Stand::WriteFile(src + "/a.dll", "x");
    Stand::WriteFile(src + "/b.dll", "x");
    Stand::PrinterInstall p;
    p.name = u"P1";
    p.port = u"LPT1:";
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

TEST_F(StatmonHostTest, MissingFileIsReported) {
  EXPECT_EQ(host_.Load(u"nostatmon.dll", u"VODUVE Monitor"), 126u);
  EXPECT_EQ(host_.Table(), nullptr);
}

}  // namespace
