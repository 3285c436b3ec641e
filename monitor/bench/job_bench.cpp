// Sends one job in 64 KB WritePort calls through the monitor's managed USB
// path and the same bytes straight to the fake port monitor, and reports the
// throughput of both. The fake port counts the bytes its device takes
// without keeping them, so that the stand-in's record of the calls does not
// weigh on both sides alike and hide the monitor's own cost. Argument: the
// job's size in MB (default 64).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pjl_device.h"
#include "portio.h"
#include "stand/clock.h"
#include "stand/machine.h"
#include "stand/monitor.h"
#include "stand/spooler.h"
#include "statusmgr/stand.h"
#include "win/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes the device took; the recorded calls are dropped as they come.
uint64_t Drain() {
  uint64_t n = 0;
  for (const auto& c : Stand::TakePortCalls())
    if (c.function == "WritePort") n += c.taken;
  return n;
}

bool WriteAll(MONITOR2* table, HANDLE port, const std::string& chunk, uint64_t total, uint64_t* taken) {
  for (uint64_t sent = 0; sent < total; sent += chunk.size()) {
    std::string data = chunk;
    DWORD done = 0;
    while (done < data.size()) {
      DWORD written = 0;
      if (!table->pfnWritePort(port, reinterpret_cast<LPBYTE>(data.data()) + done,
                               static_cast<DWORD>(data.size()) - done, &written))
        return false;
      done += written;
    }
    *taken += Drain();
  }
  return true;
}

double MegabytesPerSecond(uint64_t bytes, Clock::duration d) {
  double seconds = std::chrono::duration<double>(d).count();
  return seconds > 0 ? bytes / 1048576.0 / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
  if (!megabytes) megabytes = 64;
  uint64_t total = megabytes << 20;
  char folder[] = "/tmp/qv-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  setenv("QV_MACHINE", folder, 1);
  Stand::ResetAll();
  Stand::StatusMgr::Install();
  Stand::SetClockMode(Stand::ClockMode::AutoAdvance);  // the monitor's pauses pass at once
  std::string driver = std::string(folder) + "/driver";
  std::filesystem::create_directories(driver);
  std::ofstream(driver + "/driver.ini")
      << "[Driver]\r\nName=QV R900n for Pellaro T740/748 d PCL 6\r\nDriver=a.dll\r\nConfigFile=b.dll\r\n"
         "Monitor=Tervaline Language Monitor for QV R900n for Pellaro T740/748 d PCL 6\r\n";
  std::ofstream(driver + "/a.dll") << "x";
  std::ofstream(driver + "/b.dll") << "x";
  Stand::PrinterInstall printer;
  printer.name = u"P1";
  printer.port = u"USB001";
  printer.driverFolder = driver;
  if (Stand::InstallPrinter(printer) != 0) return 1;
  {
    // The driver's installation registers its model with the status manager.
    Stand::RegistrySystemScope system;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers\\QV R900n for Pellaro T740/748 d PCL 6\\"
                        u"Status Variables",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return 1;
    RegCloseKey(key);
  }
  {
    Stand::FakeDevice device = StatmonTest::PjlDevice::Attach(std::make_shared<StatmonTest::PjlDevice>());
    device.recordBytes = false;
    Stand::AddFakePort(u"USB001", device);
  }

  Stand::MonitorHost host;
  if (host.Attach(&Statmon::InitializePrintMonitor2, u"VODUVE Monitor") != 0) return 1;
  Statmon::InstallPortParts();
  HANDLE port = nullptr;
  if (!host.OpenPort(u"USB001", u"P1", &port)) return 1;
  MONITOR2* table = host.Table();
  std::string chunk(64 * 1024, '\0');
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('A' + i % 26);

  DWORD job = Stand::QueueSpoolJob(u"P1", u"Bench", u"anna", 0);
  std::u16string name = u"Bench", type = u"RAW";
  DOC_INFO_1W info{name.data(), nullptr, type.data()};
  if (!table->pfnStartDocPort(port, printer.name.data(), job, 1, reinterpret_cast<LPBYTE>(&info))) return 1;
  Drain();
  uint64_t managedBytes = 0;
  auto t0 = Clock::now();
  bool managedOk = WriteAll(table, port, chunk, total, &managedBytes);
  auto managed = Clock::now() - t0;
  bool wrapped = static_cast<Statmon::PortRecord*>(port)->managedJob == 1 && managedOk;
  table->pfnEndDocPort(port);
  Drain();

  MONITOR2* fake = Stand::FakePortMonitor();
  HANDLE direct = nullptr;
  if (!fake->pfnOpenPort(Stand::FakePortMonitorHandle(), const_cast<LPWSTR>(u"USB001"), &direct)) return 1;
  fake->pfnStartDocPort(direct, printer.name.data(), job, 1, reinterpret_cast<LPBYTE>(&info));
  Drain();
  uint64_t directBytes = 0;
  t0 = Clock::now();
  bool directOk = WriteAll(fake, direct, chunk, total, &directBytes);
  auto straight = Clock::now() - t0;
  fake->pfnEndDocPort(direct);
  fake->pfnClosePort(direct);
  host.ClosePort(port);
  host.Unload();
  Stand::ResetAll();
  std::filesystem::remove_all(folder);

  double a = MegabytesPerSecond(managedBytes, managed), b = MegabytesPerSecond(directBytes, straight);
  std::printf("job of %llu MB in 64 KB writes\n", static_cast<unsigned long long>(megabytes));
  std::printf("managed USB path: %.1f MB/s\n", a);
  std::printf("straight to the port: %.1f MB/s\n", b);
  std::printf("managed/direct: %.2f\n", b > 0 ? a / b : 0.0);
  // Every byte of the data reached the device on both paths.
  if (!wrapped || !directOk || managedBytes < total || directBytes != total) {
    std::fprintf(stderr, "bytes lost: managed %llu, direct %llu of %llu\n",
                 static_cast<unsigned long long>(managedBytes), static_cast<unsigned long long>(directBytes),
                 static_cast<unsigned long long>(total));
    return 1;
  }
  return 0;
}
