// A scripted PJL device behind a fake port of the port-monitor stand-in: it
// answers the device-ID requests, takes writes as scripted, hands out
// queued replies, and its documents can be read back from the port calls.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "stand/monitor.h"

namespace StatmonTest {

struct PjlDevice {
  enum class Writes {
    All,          // takes every byte
    Silent,       // takes nothing, no error
    PerWrite,     // at most `perWrite` bytes a call
    FailAfterPart // takes `perWrite` bytes, then fails with `error`
  };
  std::string deviceId = "MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;";
  bool silent = false;  // the device-ID requests get no answer
  Writes writes = Writes::All;
  DWORD perWrite = 0;
  DWORD error = ERROR_GEN_FAILURE;
  std::deque<std::string> replies;  // one per ReadPort
  DWORD readError = 0;              // a read with no reply queued fails so
  std::vector<DWORD> controls;      // control codes asked
  std::vector<DWORD> offered;       // sizes offered with them

  // The fake port's callbacks over this state (kept alive by the port).
  static Stand::FakeDevice Attach(const std::shared_ptr<PjlDevice>& device);
};

// Adds a fake port with a scripted device; the device is returned.
std::shared_ptr<PjlDevice> AddPjlPort(std::u16string_view port);

// Each document the fake monitor saw (StartDocPort to EndDocPort): its
// name and the bytes the device took.
struct Document {
  std::u16string name;
  DWORD jobId = 0;
  std::string bytes;
  bool ended = false;
};
std::vector<Document> Documents(const std::vector<Stand::PortCall>& calls);
// Every byte the device took, in order.
std::string Written(const std::vector<Stand::PortCall>& calls);

inline const std::string kUel = "\x1b%-12345X";

}  // namespace StatmonTest
