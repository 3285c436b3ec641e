// The language monitor as the spooler runs it, for the targets of what a
// device sends: the status manager, a printer of this driver on a USB port
// whose scripted device answers with the fuzz input, and the monitor
// initialised through the monitor host. The port is opened once (opening
// one per input would be most of the time); the port's reply state and
// unfinished reply are cleared before and after each input, and the job
// events and record its replies published after it, so that what one input
// left does not meet the next.
#pragma once

#include <memory>
#include <string>

#include "pjl_device.h"
#include "portio.h"
#include "replies.h"
#include "stand/clock.h"
#include "stand/monitor.h"
#include "stand/spooler.h"
#include "statmon.h"
#include "statusblock.h"
#include "statusmgr/stand.h"
#include "win/registry.h"
#include "fuzz_support.h"

namespace QvFuzz {

inline constexpr const char16_t* kMonitorDriver = u"QV R900n for Pellaro T740/748 d PCL 6";
inline constexpr const char16_t* kLanguageMonitor =
    u"Tervaline Language Monitor for QV R900n for Pellaro T740/748 d PCL 6";

class MonitorPort {
 public:
  // Once per process.
  static MonitorPort& Get() {
    static MonitorPort* port = new MonitorPort();
    return *port;
  }

  // Runs `body` on the port with the device answering `deviceId` and
  // sending `output`.
  template <class Body>
  void Run(const std::string& deviceId, const std::string& output, Body body) {
    {
      std::lock_guard<std::recursive_mutex> guard(device_->lock);
      device_->deviceId = deviceId;
      device_->output = output;
      device_->sent = 0;
      device_->replies.clear();
      device_->controls.clear();
      device_->offered.clear();
      device_->controlTimes.clear();
      device_->lines.clear();
    }
    Statmon::ResetReplyState(port_, Statmon::ReplyStateOf(port_), TRUE);
    Statmon::FreeNarrow(port_->partialReply);
    port_->partialReply = nullptr;
    port_->modelMask = 0x400ull << 32;
    body(port_);
    // And again after it, with the job starts and ends the replies
    // published: what the input left would otherwise be held into the next
    // input, and an input after which the process holds more makes libFuzzer
    // scan the whole heap for a leak.
    Statmon::ResetReplyState(port_, Statmon::ReplyStateOf(port_), TRUE);
    Statmon::FreeNarrow(port_->partialReply);
    port_->partialReply = nullptr;
    Statmon::ClearReplyEvents(port_);
    if (Statmon::StatusVariable* v = Statmon::FindStatusVariable("PrintingJobInfo2", port_->variables, port_, FALSE)) {
      Statmon::Free(v->value);
      v->value = nullptr;
      v->publishFlags = 0;
      v->changed = 0;
    }
    // The stand-ins record every call for tests to read: dropped here, or
    // the records of a long run would fill the memory.
    Stand::TakePortCalls();
    Stand::TakeSetPortCalls();
    Stand::TakeSetJobCalls();
    Stand::StatusMgr::TakeUpdates();
    Stand::StatusMgr::TakeOpens();
  }

 private:
  MonitorPort() {
    UseMachineFolder();
    Stand::StatusMgr::Install();
    // Pauses of the monitor pass in virtual time.
    Stand::SetClockMode(Stand::ClockMode::AutoAdvance);
    const std::string folder = Stand::MachineRoot() + "/driver-ours";
    const std::string ini = "[Driver]\r\nName=" + Stand::ToUtf8(kMonitorDriver) +
                            "\r\nDriver=qvgr.dll\r\nConfigFile=qvui.dll\r\nMonitor=" +
                            Stand::ToUtf8(kLanguageMonitor) + "\r\n";
    PutFile("driver-ours/driver.ini", reinterpret_cast<const uint8_t*>(ini.data()), ini.size());
    PutFile("driver-ours/qvgr.dll", reinterpret_cast<const uint8_t*>("x"), 1);
    PutFile("driver-ours/qvui.dll", reinterpret_cast<const uint8_t*>("x"), 1);
    {
      // The driver's installation registers its model with the status manager.
      Stand::RegistrySystemScope system;
      HKEY key = nullptr;
      const std::u16string name =
          std::u16string(u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers\\") + kMonitorDriver + u"\\Status Variables";
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        std::abort();
      RegCloseKey(key);
    }
    if (host_.Attach(&Statmon::InitializePrintMonitor2, u"VODUVE Monitor") != 0) std::abort();
    Statmon::InstallPortParts();
    Statmon::InstallReplyParts();
    Stand::PrinterInstall p;
    p.name = u"P1";
    p.port = u"USB001";
    p.attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI;
    p.driverFolder = folder;
    if (Stand::InstallPrinter(p) != ERROR_SUCCESS) std::abort();
    device_ = StatmonTest::AddPjlPort(u"USB001");
    HANDLE h = nullptr;
    if (!host_.OpenPort(u"USB001", u"P1", &h) || !h) std::abort();
    port_ = static_cast<Statmon::PortRecord*>(h);
  }

  Stand::MonitorHost host_;
  Statmon::PortRecord* port_ = nullptr;
  std::shared_ptr<StatmonTest::PjlDevice> device_;
};

}  // namespace QvFuzz
