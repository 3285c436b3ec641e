// A device on a TCP port of the host's loopback for tests: it accepts one
// connection after another and keeps what each one sent until it closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Stand {

class TcpListener {
 public:
  TcpListener();  // listens on 127.0.0.1 at a free port
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  uint16_t port() const;
  // The device's answers: after each receive the responder gets everything
  // the connection has received so far and returns what to send now, and
  // whether to close the connection after sending it.
  struct Reply {
    std::string bytes;
    bool close = false;
  };
  void SetResponder(std::function<Reply(const std::string& received)> responder);
  // The bytes of every connection that has closed, in order.
  std::vector<std::string> Connections();
  // Waits (real time, bounded) until `count` connections have closed.
  bool WaitConnections(size_t count, int milliseconds = 5000);
  // Waits (real time, bounded) until the device has sent `count` non-empty
  // replies, counted over all connections: on the loopback they are then in
  // the receiving socket.
  bool WaitReplies(size_t count, int milliseconds = 5000);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Stand
