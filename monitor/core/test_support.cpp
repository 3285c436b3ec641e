/*
 * Builds the surroundings each monitor test runs in and takes them down again. Set-up writes two
 * driver folders, registers one model and attaches the monitor to the host; tests then install
 * printers, open ports and make links through the fixture. Opened ports are remembered in open_,
 * which tear-down closes before unloading the monitor, so a test that closes a port itself must
 * take it out of that list. The free functions read and replace status variables of an open port
 * as raw bytes or DWORDs.
 */
#include "test_support.h"

#include <cstring>

#include "rawchannel.h"
#include "snmpclient.h"
#include "stand/clock.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "win/registry.h"

namespace StatmonTest {

void MonitorTest::SetUp() {
  MachineTest::SetUp();
  Stand::StatusMgr::Install();
  // Pauses of the monitor pass in virtual time.
  Stand::SetClockMode(Stand::ClockMode::AutoAdvance);
  std::string src = Machine() + "/driver-ours";
  // InstallPrinter picks one of these two folders, which differ in driver name and language
  // monitor but name the same two files.
  Stand::WriteFile(src + "/driver.ini", "[Driver]\r\nName=" + Stand::ToUtf8(kDriver) +
                                            "\r\nDriver=qvgr.dll\r\nConfigFile=qvui.dll\r\nMonitor=" +
                                            Stand::ToUtf8(kLanguageMonitor) + "\r\n");
  src = Machine() + "/driver-other";
  Stand::WriteFile(src + "/driver.ini", "[Driver]\r\nName=Other Driver\r\nDriver=qvgr.dll\r\nConfigFile=qvui.dll\r\n"
                                        "Monitor=Other Language Monitor\r\n");
  // The driver's installation registers its model with the status manager.
  RegisterModel(kDriver, true);
  // The files named in both driver.ini files have to exist; their content is a mere "x".
  for (const char* d : {"/driver-ours/", "/driver-other/"})
    for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(Machine() + d + f, "x");
  // Process-wide SNMP state of an earlier case.
  Statmon::SetSnmpRequestMethod(-1);
  Statmon::SetSnmpPort(161);
  Statmon::SetSnmpTimeout(0);
  Statmon::SetRawTimeouts(0, 0);
  ASSERT_EQ(host_.Attach(&Statmon::InitializePrintMonitor2, u"VODUVE Monitor"), 0u);
}

void MonitorTest::TearDown() {
  // Closing goes through the monitor, so it comes before the unload. The seams are reset later
  // still, so a test's replacements stay in force while status threads end.
  for (HANDLE h : open_) host_.ClosePort(h);
  host_.Unload();
  Statmon::ResetSeams();
  MachineTest::TearDown();
}

void MonitorTest::InstallPrinter(const std::u16string& name, const std::u16string& port, bool ourDriver,
                                 DWORD attributes) {
  Stand::PrinterInstall p;
  p.name = name;
  p.port = port;
  p.attributes = attributes;
  p.driverFolder = Machine() + (ourDriver ? "/driver-ours" : "/driver-other");
  ASSERT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
}

void MonitorTest::RegisterModel(const std::u16string& model, bool statusVariables) {
  // RegCreateKeyExW creates missing parent keys too, so the longer path also makes the model key
  // itself.
  std::u16string key = u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers\\" + model;
  if (statusVariables) key += u"\\Status Variables";
  Stand::RegistrySystemScope system;
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);
}

Statmon::PortRecord* MonitorTest::Open(const std::u16string& port, const std::u16string& printer) {
  Stand::AddFakePort(port);
  return OpenAdded(port, printer);
}

Statmon::PortRecord* MonitorTest::OpenAdded(const std::u16string& port, const std::u16string& printer) {
  HANDLE h = nullptr;
  // EXPECT and not ASSERT, as the function returns a value: a failed open yields null and is not
  // remembered for closing.
  EXPECT_TRUE(host_.OpenPort(port, printer, &h)) << GetLastError();
  if (h) open_.push_back(h);
  return static_cast<Statmon::PortRecord*>(h);
}

// Demands a bound link but does not wait for its status thread, which may not have registered yet
// on return.
Statmon::PrinterLink* MonitorTest::Link(Statmon::PortRecord* port, const std::u16string& printer) {
  Statmon::PrinterLink* link = Statmon::AddPrinterLink(printer.c_str(), port, FALSE);
  EXPECT_NE(link, nullptr);
  EXPECT_TRUE(Statmon::LinkBound(link));
  return link;
}

// Returns a copy; an unknown variable and one without a value both give the empty string.
std::string ValueOf(Statmon::PortRecord* port, const char* name) {
  Statmon::StatusVariable* v = Statmon::FindStatusVariable(name, port->variables, port, FALSE);
  if (!v || !v->value) return {};
  return std::string(reinterpret_cast<const char*>(v->value), Statmon::ValueLength(v));
}

std::vector<DWORD> Words(Statmon::PortRecord* port, const char* name) {
  std::string b = ValueOf(port, name);
  // Whole DWORDs only: 10 bytes give 2 words and the last 2 bytes are dropped.
  std::vector<DWORD> w(b.size() / 4);
  if (!w.empty()) memcpy(w.data(), b.data(), w.size() * 4);
  return w;
}

std::string Bytes(const std::vector<DWORD>& words) {
  return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

// The variable must exist already. Its old value is freed and the new one comes from the monitor's
// own allocator, so the monitor can free it in turn. The size is not recorded here, so the caller
// passes as many bytes as readers of that variable expect.
void Put(Statmon::PortRecord* port, const char* name, const std::string& bytes) {
  Statmon::StatusVariable* v = Statmon::FindStatusVariable(name, port->variables, port, FALSE);
  ASSERT_NE(v, nullptr) << name;
  Statmon::Free(v->value);
  v->value = static_cast<BYTE*>(Statmon::Alloc(bytes.size()));
  memcpy(v->value, bytes.data(), bytes.size());
  v->changed = 1;
}

}  // namespace StatmonTest
