// The scripted agent of the session tests, on the host's own sockets (kept
// apart from the library's socket declarations).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "session/test_support.h"

namespace Qvpf {

namespace {

// A UDP socket of the host on 127.0.0.1 and a free port.
class HostSocket {
 public:
  // Binds to port 0, which lets the system pick a free port, and then reads the chosen one back
  // with getsockname.
  HostSocket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~HostSocket() { ::close(fd_); }
  HostSocket(const HostSocket&) = delete;
  HostSocket& operator=(const HostSocket&) = delete;
  int fd() const { return fd_; }
  uint16_t port() const { return port_; }
  // The receiver sees this socket's port as the source, which is what sets reply apart from other.
  void send_to(const Bytes& bytes, const sockaddr_in& to) const {
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace

// Shared by the test's thread and the agent's: the mutex guards `seen`, and `stop` is atomic.
struct ScriptedAgent::State {
  explicit State(Script s) : script(std::move(s)) {}
  void serve() {
    // Larger than any UDP payload, so no datagram is cut short.
    Bytes buffer(65536);
    while (!stop) {
      pollfd entry{socket.fd(), POLLIN, 0};
      // Waking every 20 ms bounds how long the destructor waits for `stop` to be noticed.
      if (::poll(&entry, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t n = ::recvfrom(socket.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) continue;
      Bytes raw(buffer.begin(), buffer.begin() + n);
      Request request;
      if (!DecodeRequest(raw, &request)) continue;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded before the script can answer, so a test that has its answer already finds the
        // request counted.
        seen.push_back(request);
      }
      changed.notify_all();
      // Both senders refer to this round's `from`, so a script must not keep them after it
      // returns.
      Exchange exchange{request, raw, [&](const Bytes& bytes) { socket.send_to(bytes, from); },
                        [&](const Bytes& bytes) { other.send_to(bytes, from); }};
      // Runs without the lock, so tests can read the counts while a script sleeps; later requests
      // wait in the socket.
      script(exchange);
    }
  }

  Script script;
  HostSocket socket;
  HostSocket other;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Request> seen;
  std::thread thread;
};

ScriptedAgent::ScriptedAgent(Script script) : state_(new State(std::move(script))) {
  state_->thread = std::thread([this] { state_->serve(); });
}

ScriptedAgent::~ScriptedAgent() {
  // The thread uses the state until it is joined, so deletion comes last.
  state_->stop = true;
  state_->thread.join();
  delete state_;
}

uint16_t ScriptedAgent::port() const { return state_->socket.port(); }

int ScriptedAgent::requests() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<int>(state_->seen.size());
}

std::vector<Request> ScriptedAgent::seen() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->seen;
}

bool ScriptedAgent::wait_requests(int count, int milliseconds) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Returns at once if enough requests are already recorded, and false if the time runs out first.
  return state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [&] { return static_cast<int>(state_->seen.size()) >= count; });
}

}  // namespace Qvpf
