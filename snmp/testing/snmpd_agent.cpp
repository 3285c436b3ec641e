// snmpd and the Net-SNMP tools as child processes of the session tests, on
// the host's own process and socket calls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/snmpd_agent.h"

extern char** environ;

namespace Qvpf {

namespace {

const char* const kSnmpd = "/usr/sbin/snmpd";

// A file that does not exist yet reads as empty text, which lets Start poll the log before the
// agent has made it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// No system or user configuration, no MIB files, state in the folder.
std::vector<std::string> Environment(const std::string& folder) {
  ::mkdir((folder + "/state").c_str(), 0700);
  ::mkdir((folder + "/client").c_str(), 0700);
  std::vector<std::string> env = {"MIBS=", "MIBDIRS=" + folder + "/client", "SNMP_PERSISTENT_DIR=" + folder + "/state",
                                  "SNMPCONFPATH=" + folder + "/client", "HOME=" + folder};
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("PATH=", 0) == 0 || entry.rfind("QEMU", 0) == 0) env.push_back(entry);
  }
  return env;
}

int Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& env, const std::string& out) {
  std::vector<char*> argv;
  // The arrays point into the caller's strings, which outlive the call. The first argument must be
  // the program's path, since posix_spawn does not search PATH.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Waits for the child at most `milliseconds`; true when it ended.
bool Reap(int pid, int milliseconds, int* status) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  do {
    // 0 (still running) and -1 (an error) both count as not ended. The loop asks at least once,
    // even for a wait of 0. After true the pid is used up and must not be signalled again.
    if (::waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

}  // namespace

bool HostHasIpv6Loopback() {
  int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  // An IPv6 socket can be had on a host without the loopback address, so only the bind shows that
  // it is there. The port is 0, so no port in use can make it fail.
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

uint16_t FreeUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The bind asked for port 0, so the system picked the number and getsockname reads it back. The
  // port is given up on return and another process may take it.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool SnmpdAgent::Installed() { return ::access(kSnmpd, X_OK) == 0; }

bool SnmpdAgent::Start(const std::string& folder, const std::string& config, std::string* why, bool ipv6) {
  // A port that was free a moment ago may be taken by now: a few tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreeUdpPort();
    std::string conf = folder + "/agent.conf";
    std::string log = folder + "/agent.log";
    std::ofstream out(conf);
    out << "agentaddress udp:127.0.0.1:" << port_;
    if (ipv6) out << ",udp6:[::1]:" << port_;
    out << "\n" << config;
    out.close();
    // A log left by an earlier try could hold the version line and make the new agent look ready
    // too soon.
    std::remove(log.c_str());
    // With -f snmpd stays in the foreground, so the pid is the agent's own and Stop can signal it.
    pid_ = Spawn({kSnmpd, "-f", "-Lf", log, "-C", "-c", conf}, Environment(folder), folder + "/agent.out");
    if (pid_ < 0) break;
    // The version line is written once the agent listens.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (ReadAll(log).find("NET-SNMP version") != std::string::npos) return true;
      // The agent ended by itself, for instance because the port was taken. It has been reaped, so
      // the pid is cleared to keep the kill below from hitting an unrelated process.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (why) *why = ReadAll(log) + ReadAll(folder + "/agent.out.err");
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Reap(pid_, 5000, &status);
      pid_ = -1;
    }
  }
  return false;
}

SnmpdAgent::~SnmpdAgent() { Stop(); }

void SnmpdAgent::Stop() {
  // kill with 0 or a negative pid can reach many processes, so this test has to come first. It
  // also makes a second Stop, such as the destructor's, do nothing.
  if (pid_ <= 0) return;
  int status = 0;
  ::kill(pid_, SIGTERM);
  if (!Reap(pid_, 5000, &status)) {
    ::kill(pid_, SIGKILL);
    Reap(pid_, 5000, &status);
  }
  pid_ = -1;
}

std::string RunSnmpTool(const std::string& folder, const std::vector<std::string>& arguments, int* exit_code) {
  // Each run in a folder writes this same file, so two tools must not run there at once.
  std::string out = folder + "/tool.out";
  int pid = Spawn(arguments, Environment(folder), out);
  // Stays -1 when the tool could not be started, ran past 20 seconds or died of a signal; only a
  // normal exit replaces it.
  if (exit_code) *exit_code = -1;
  if (pid < 0) return "";
  int status = 0;
  if (!Reap(pid, 20000, &status)) {
    ::kill(pid, SIGKILL);
    Reap(pid, 5000, &status);
    return "";
  }
  if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ReadAll(out);
}

}  // namespace Qvpf
