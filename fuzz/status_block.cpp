// The coded status block: the "STS:" field of a supported device's ID (its
// value ends at the field's ';'), decoded from base64 and applied to the
// port's status, error, supply, memory, tray, option and jam variables.
#include <cstdint>
#include <cstring>
#include <string>

#include "monitor_port.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::MonitorPort::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024 || std::memchr(data, ';', size) || std::memchr(data, 0, size)) return -1;
  const std::string id = "MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;STS:" +
                         std::string(reinterpret_cast<const char*>(data), size) + ";";
  QvFuzz::MonitorPort::Get().Run(id, "", [](Statmon::PortRecord* port) { Statmon::QueryDevice(port); });
  return 0;
}
