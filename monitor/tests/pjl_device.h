// A scripted PJL device behind a fake port of the port-monitor stand-in: it
// answers the device-ID requests, takes writes as scripted, hands out
// queued replies, and its documents can be read back from the port calls.
// With unsolicited status on it reports jobs as a real device does, it
// answers PJL queries, and it can misbehave (garbage, cut replies, endless
// replies, a disconnect).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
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
  // Guards everything below; the callbacks run on the monitor's threads.
  std::recursive_mutex lock;
  std::string deviceId = "MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;";
  bool silent = false;  // the device-ID requests get no answer
  Writes writes = Writes::All;
  DWORD perWrite = 0;
  DWORD error = ERROR_GEN_FAILURE;
  std::deque<std::string> replies;  // one per ReadPort
  DWORD readError = 0;              // a read with no reply queued fails so
  std::vector<DWORD> controls;      // control codes asked
  std::vector<DWORD> offered;       // sizes offered with them
  std::vector<uint64_t> controlTimes;  // virtual ticks of each device-ID request

  // ---- The device's own replies ---------------------------------------------
  // What the device has still to send; reads take from it once `replies` is
  // empty, as many bytes as the read asks.
  std::string output;
  // Unsolicited status: JOB START and NAME on the job's "@PJL JOB", PAGE n
  // for each page, JOB END and NAME after "@PJL EOJ". The header's
  // "@PJL USTATUS JOB=ON" switches it on, "@PJL USTATUSOFF" off.
  bool ustatus = false;
  int pagesPerJob = 2;
  // Whether it reads PJL at all (a device that only hands out `replies`
  // otherwise).
  bool speaksPjl = false;
  // Answers to queries, by the query's line ("@PJL INFO STATUS", ...).
  std::map<std::string, std::string> answers = DefaultAnswers();
  std::vector<std::string> lines;  // every PJL line the device got

  // ---- Fault modes ------------------------------------------------------------
  std::string garbage;           // sent before the job's END reply
  size_t cutAt = SIZE_MAX;       // what it sends stops for good at this byte of `output`
  bool endless = false;          // once `output` is sent: a head, then bytes without end
  size_t disconnectAt = SIZE_MAX;  // from this byte of what it sends on it is gone
  bool disconnected = false;
  size_t sent = 0;               // bytes of `output` sent so far

  // Comes back after a disconnect; what was left unsent is lost.
  void Reconnect();
  // Queues a reply of the device's own (under the lock).
  void Send(const std::string& text);
  static std::map<std::string, std::string> DefaultAnswers();

  // The fake port's callbacks over this state (kept alive by the port).
  static Stand::FakeDevice Attach(const std::shared_ptr<PjlDevice>& device);

 private:
  std::string pendingLine_;
  std::string currentJob_;
  void TakeLine(const std::string& line);
  Stand::DeviceRead Read(DWORD size);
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
