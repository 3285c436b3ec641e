// A device ID as a USB device answers the identity request (control code
// 0x16000C, at most the identifier buffer): checked, matched against the
// models, and parsed (manufacturer, model, command sets and the coded
// status block of "STS:", which sets the error, supply, tray and option
// variables).
#include <cstdint>
#include <string>

#include "monitor_port.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::MonitorPort::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  const std::string id(reinterpret_cast<const char*>(data), size);
  QvFuzz::MonitorPort::Get().Run(id, "", [](Statmon::PortRecord* port) {
    Statmon::QueryDevice(port);
    Statmon::QueryDevice(port);
  });
  return 0;
}
