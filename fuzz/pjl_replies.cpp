// What a device sends back on the status channel, as the port's reply
// reader takes it: reads of at most 1024 bytes, each joined with the
// unfinished reply before it and cut into PJL replies (head line to form
// feed) by the reply step, whose handlers set the port's status variables.
#include <cstdint>
#include <string>

#include "monitor_port.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::MonitorPort::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // ReadReplies stops after 64 KiB a call; more is the next call's.
  if (size > 70000) return -1;
  const std::string output(reinterpret_cast<const char*>(data), size);
  QvFuzz::MonitorPort::Get().Run("MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;", output,
                                 [](Statmon::PortRecord* port) {
                                   Statmon::ReadReplies(port, FALSE);
                                   Statmon::ReadReplies(port, TRUE);
                                 });
  return 0;
}
