/*
 * Runs a small TCP server on the loopback address, with one background thread that accepts clients
 * one after another and collects what each sends. A responder, if set, sees the bytes received so
 * far after each read and can answer or close the connection. The thread and the callers share one
 * State object, where a mutex guards the results and a condition variable wakes the waiting calls.
 * The destructor stops and joins the thread before it closes the listening socket.
 */
#include "stand/tcp_listener.h"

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

namespace Stand {

struct TcpListener::State {
  int fd = -1;
  uint16_t port = 0;
  std::atomic<bool> stop{false};
  // Guards done, replies and responder. fd and port need no lock because they are set before the
  // thread starts.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> done;
  size_t replies = 0;
  std::thread thread;
  std::function<Reply(const std::string&)> responder;

  void Serve() {
    while (!stop) {
      pollfd entry{fd, POLLIN, 0};
      // The short timeout lets the loop look at stop about every 20 ms; a blocking accept would
      // hold up the destructor's join.
      if (::poll(&entry, 1, 20) <= 0) continue;
      int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) continue;
      std::string bytes;
      char buffer[65536];
      while (!stop) {
        pollfd in{client, POLLIN, 0};
        if (::poll(&in, 1, 20) <= 0) continue;
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        std::function<Reply(const std::string&)> answer;
        {
          std::lock_guard<std::mutex> lock(mutex);
          // The responder is copied under the lock and called outside it, so it may itself use the
          // listener's locking methods. A replacement takes effect at the next read.
          answer = responder;
        }
        if (!answer) continue;
        // The responder gets everything since the connection opened, not just the latest piece, so
        // a request split over several reads can be recognised once complete. An empty answer
        // sends nothing.
        Reply r = answer(bytes);
        size_t sent = 0;
        while (sent < r.bytes.size()) {
          // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
          // client into an error instead of a SIGPIPE that would end the process.
          ssize_t m = ::send(client, r.bytes.data() + sent, r.bytes.size() - sent, MSG_NOSIGNAL);
          if (m <= 0) break;
          sent += static_cast<size_t>(m);
        }
        if (!r.bytes.empty()) {
          std::lock_guard<std::mutex> lock(mutex);
          ++replies;
          changed.notify_all();
        }
        if (r.close) break;
      }
      ::close(client);
      std::lock_guard<std::mutex> lock(mutex);
      // A connection is recorded once it has ended, so Connections and WaitConnections do not see
      // one that is still open.
      done.push_back(bytes);
      changed.notify_all();
    }
  }
};

TcpListener::TcpListener() : state_(std::make_unique<State>()) {
  state_->fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the system choose a free one; getsockname reads the choice back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(state_->fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(state_->fd, 8);
  socklen_t length = sizeof address;
  ::getsockname(state_->fd, reinterpret_cast<sockaddr*>(&address), &length);
  state_->port = ntohs(address.sin_port);
  // The thread starts last, when the socket and port are ready. It holds a plain pointer to the
  // State, which stays valid because the destructor joins first.
  state_->thread = std::thread([s = state_.get()] { s->Serve(); });
}

TcpListener::~TcpListener() {
  state_->stop = true;
  state_->thread.join();
  ::close(state_->fd);
}

uint16_t TcpListener::port() const { return state_->port; }

void TcpListener::SetResponder(std::function<Reply(const std::string& received)> responder) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->responder = std::move(responder);
}

std::vector<std::string> TcpListener::Connections() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->done;
}

bool TcpListener::WaitConnections(size_t count, int milliseconds) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The condition is tested before waiting, so a count already reached returns at once. The count
  // covers the listener's whole life, and false means the time ran out.
  return state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [&] { return state_->done.size() >= count; });
}

bool TcpListener::WaitReplies(size_t count, int milliseconds) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [&] { return state_->replies >= count; });
}

}  // namespace Stand
