// Debian's snmpd and the Net-SNMP command-line tools as child processes of a
// test, on the host's own process and socket calls: used by the tests of
// netprobe and of the language monitor alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qvpf {

// A free UDP port of the host's loopback interface (bound and let go).
uint16_t FreeUdpPort();
// Whether the host can bind a UDP socket to ::1.
bool HostHasIpv6Loopback();

// snmpd on 127.0.0.1 and a free port, with a generated configuration and all
// its files in `folder`; stopped (bounded) when the object goes.
class SnmpdAgent {
 public:
  static bool Installed();
  SnmpdAgent() = default;
  ~SnmpdAgent();
  SnmpdAgent(const SnmpdAgent&) = delete;
  SnmpdAgent& operator=(const SnmpdAgent&) = delete;
  // `config` is added to the listening address (127.0.0.1, and ::1 as well
  // with `ipv6`); false (with the agent's log in *why) when it did not come
  // up within 20 seconds.
  bool Start(const std::string& folder, const std::string& config, std::string* why, bool ipv6 = false);
  uint16_t port() const { return port_; }
  // Stops the agent (bounded); it writes its state on the way out, so a
  // fixture stops it before removing the folder.
  void Stop();

 private:
  int pid_ = -1;
  uint16_t port_ = 0;
};

// Runs one of the Net-SNMP command-line tools (bounded) with the same
// environment as the agent's; its standard output, or "" on a failure.
std::string RunSnmpTool(const std::string& folder, const std::vector<std::string>& arguments, int* exit_code = nullptr);

}  // namespace Qvpf
