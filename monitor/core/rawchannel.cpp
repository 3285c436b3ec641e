// The raw channel to TCP port 9100 of a network device.
#include "rawchannel.h"

#include <atomic>
#include <cstring>

#include "snmpclient.h"
#include "win/winsock.h"

namespace Statmon {
namespace {

// Talks to a network printer over TCP in two ways, both built on RawChannel. RawRequest makes a
// blocking channel, connects, sends, reads the reply and destroys the channel within one call.
// RawOpen makes a non-blocking channel that the caller keeps, uses through RawSendOn and
// RawCollect, and ends with RawClose. The port number and the two time-outs are shared by all
// channels, and the port is read at each connect, so a change does not touch a connection already
// made.
uint16_t g_rawPort = 9100;
constexpr DWORD kReceiveTimeout = 10000;
// A connect that never completes is given up after this long.
constexpr DWORD kConnectTimeout = 10000;
// The time-outs in force: the ones above unless a test shortens them.
std::atomic<DWORD> g_receiveTimeout{kReceiveTimeout};
std::atomic<DWORD> g_connectTimeout{kConnectTimeout};
// One PJL job without a query, so it asks for no reply: 9 bytes of exit sequence, 6 of "@PJL" with
// its line end, and 9 again make the 24 checked below.
constexpr char kKeepAlive[] = "\x1b%-12345X@PJL\r\n\x1b%-12345X";
static_assert(sizeof kKeepAlive - 1 == 24);

// Gives the keep-alive period in one-second waits. A missing, zero or wrongly typed value gives 5,
// and 5000 is cut to 1000. The result is never 0, which matters because Receive divides by it.
DWORD ReadConnectTime() {
  HKEY key = nullptr;
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    if (RegQueryValueExW(key, u"ConnectTime", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
      value = 0;
    RegCloseKey(key);
  }
  if (value == 0) return 5;
  return value > 1000 ? 1000 : value;
}

// The number of PJL replies a request asks for: one for each query line
// ("@PJL INFO", "INQUIRE", "DINQUIRE", "ECHO"), each ended by a form feed.
// 0 for a request that is not PJL or asks nothing.
DWORD ExpectedReplies(const char* data, DWORD length) {
  static const char* const kQueries[] = {"@PJL INFO ", "@PJL INQUIRE ", "@PJL DINQUIRE ", "@PJL ECHO"};
  DWORD n = 0;
  for (DWORD at = 0; at < length; ++at) {
    // A query counts only at the start of the data, after a line feed, or after an X, the last
    // character of the exit sequence that may stand right before "@PJL".
    if (data[at] != '@' || (at > 0 && data[at - 1] != '\n' && data[at - 1] != 'X')) continue;
    for (const char* q : kQueries) {
      const size_t k = strlen(q);
      if (length - at >= k && memcmp(data + at, q, k) == 0) {
        ++n;
        break;
      }
    }
  }
  return n;
}

DWORD FormFeeds(const char* data, DWORD length) {
  DWORD n = 0;
  for (DWORD i = 0; i < length; ++i) n += data[i] == '\f';
  return n;
}

}  // namespace

class RawChannel {
 public:
  RawChannel(BOOL blocking, BOOL keepAlive)
      : blocking_(blocking), keepAlivePeriod_(ReadConnectTime()), keepAlive_(keepAlive) {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  // The socket has to be closed before WSACleanup, and the cleanup must match a startup that
  // succeeded.
  virtual ~RawChannel() {
    FreeAddresses();
    CloseSocket();
    if (started_) WSACleanup();
  }

  BOOL Connect(const char* host) {
    if (!host) return FALSE;
    ADDRINFOA hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOA* list = nullptr;
    // No service name is given, so the addresses come back without a port; it is filled in for
    // each one before its connect.
    int r = getaddrinfo(host, nullptr, &hints, &list);
    if (r != 0) {
      error_ = r;
      return FALSE;
    }
    // The old connection is dropped only now, so a failed lookup leaves it in place.
    FreeAddresses();
    CloseSocket();
    addresses_ = list;
    for (ADDRINFOA* a = addresses_; a; a = a->ai_next) {
      socket_ = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
      if (socket_ == INVALID_SOCKET) {
        error_ = WSAGetLastError();
        continue;
      }
      u_long nonBlocking = blocking_ ? 0 : 1;
      bool ready = true;
      if (blocking_) {
        DWORD timeout = g_receiveTimeout.load();
        ready = setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                           sizeof timeout) == 0;
      }
      // The connect itself is always bounded; a blocking channel switches
      // back once connected.
      u_long on = 1;
      ready = ready && ioctlsocket(socket_, FIONBIO, &on) == 0;
      if (!ready) {
        error_ = WSAGetLastError();
        CloseSocket();
        continue;
      }
      if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in))
        reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_port = htons(g_rawPort);
      else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6))
        reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_port = htons(g_rawPort);
      bool connected = connect(socket_, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
      if (!connected) {
        int e = WSAGetLastError();
        connected = e == WSAEWOULDBLOCK && WaitConnected();
        // For a pending connect, WaitConnected has already stored the outcome in error_, which
        // must not be overwritten with the would-block code.
        if (e != WSAEWOULDBLOCK) error_ = e;
      }
      if (connected && ioctlsocket(socket_, FIONBIO, &nonBlocking) == 0) return TRUE;
      CloseSocket();
    }
    return FALSE;
  }

  BOOL Send(const void* data, DWORD length) {
    if (socket_ == INVALID_SOCKET || !data) return FALSE;
    if (send(socket_, static_cast<const char*>(data), static_cast<int>(length), 0) == SOCKET_ERROR) {
      error_ = WSAGetLastError();
      return FALSE;
    }
    return TRUE;
  }

  // A blocking receive ends at the peer's close, a full buffer, the
  // receive time-out, or once `replies` form feeds (the ends of the PJL
  // replies asked for) have arrived.
  BOOL Receive(char* buffer, DWORD size, DWORD* received, DWORD replies = 0) {
    // The count in received is input as well: new bytes are appended after those already counted,
    // so the caller must set it before the first call.
    if (socket_ == INVALID_SOCKET || !buffer || !received) return FALSE;
    BOOL result = FALSE;
    if (blocking_) {
      DWORD ends = replies ? FormFeeds(buffer, *received) : 0;
      for (;;) {
        if (*received >= size || (replies && ends >= replies)) return TRUE;
        int n = recv(socket_, buffer + *received, static_cast<int>(size - *received), 0);
        // A close by the peer is a success even when nothing arrived; callers tell the cases apart
        // by the count.
        if (n == 0) return TRUE;
        if (n == SOCKET_ERROR) {
          error_ = WSAGetLastError();
          // The receive time-out ends here too. The result is FALSE, but the bytes read so far
          // stay in the buffer and in the count.
          return FALSE;
        }
        if (replies) ends += FormFeeds(buffer + *received, static_cast<DWORD>(n));
        *received += static_cast<DWORD>(n);
      }
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
      bool failed = false;
      int n = *received < size ? recv(socket_, buffer + *received, static_cast<int>(size - *received), 0) : 0;
      if (n > 0) {
        *received += static_cast<DWORD>(n);
        result = TRUE;
      } else if (n == SOCKET_ERROR) {
        error_ = WSAGetLastError();
        // Would-block only says that nothing has arrived yet, so it does not end the passes.
        if (error_ != WSAEWOULDBLOCK) {
          failed = true;
          result = FALSE;
        }
      }
      if (!keepAlive_) break;
      // The count runs on across calls. With a period of 5, the keep-alive goes out when waits_ is
      // 5, 10 and so on, not at 0; a silent call makes five waits.
      if (waits_ != 0 && waits_ % keepAlivePeriod_ == 0) Send(kKeepAlive, sizeof kKeepAlive - 1);
      Sleep(1000);
      ++waits_;
      if (failed) break;
    }
    if (error_ == WSAEWOULDBLOCK) error_ = 0;
    return result;
  }

  // The receive time-out of a blocking channel from now on.
  void SetReceiveTimeout(DWORD milliseconds) {
    if (socket_ == INVALID_SOCKET || !blocking_) return;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds);
  }

  int error() const { return error_; }
  DWORD period() const { return keepAlivePeriod_; }
  DWORD waits() const { return waits_; }

 private:
  bool WaitConnected() {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket_, &writable);
    FD_SET(socket_, &failed);
    const DWORD wait = g_connectTimeout.load();
    // 2500 ms becomes 2 seconds and 500000 microseconds.
    timeval limit{static_cast<LONG>(wait / 1000), static_cast<LONG>(wait % 1000 * 1000)};
    int r = select(0, nullptr, &writable, &failed, &limit);
    if (r == 0) {
      error_ = WSAETIMEDOUT;
      return false;
    }
    if (r < 0) {
      error_ = WSAGetLastError();
      return false;
    }
    int e = 0, len = sizeof e;
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &len) != 0) e = WSAGetLastError();
    // Winsock reports a failed connect through the exception set, so a socket found there, or not
    // writable, counts as refused even when SO_ERROR gives no code.
    if (e == 0 && (FD_ISSET(socket_, &failed) || !FD_ISSET(socket_, &writable))) e = WSAECONNREFUSED;
    error_ = e;
    return e == 0;
  }
  void CloseSocket() {
    if (socket_ == INVALID_SOCKET) return;
    u_long off = 0;
    ioctlsocket(socket_, FIONBIO, &off);
    closesocket(socket_);
    // Marks the socket as gone, so that the destructor or a later Connect does not close the same
    // handle again.
    socket_ = INVALID_SOCKET;
  }
  void FreeAddresses() {
    if (addresses_) freeaddrinfo(addresses_);
    addresses_ = nullptr;
  }

  ADDRINFOA* addresses_ = nullptr;
  int error_ = 0;
  BOOL blocking_;
  DWORD keepAlivePeriod_;
  // One-second pauses over the channel's whole life; a new Connect does not reset it.
  DWORD waits_ = 0;
  BOOL keepAlive_;
  SOCKET socket_ = INVALID_SOCKET;
  bool started_ = false;
};

RawChannel* RawChannelCreate(BOOL blocking, BOOL keepAlive) { return new (std::nothrow) RawChannel(blocking, keepAlive); }
void RawChannelDestroy(RawChannel* c) { delete c; }
BOOL RawConnect(RawChannel* c, const char* host) { return c ? c->Connect(host) : FALSE; }
BOOL RawSend(RawChannel* c, const void* data, DWORD length) { return c ? c->Send(data, length) : FALSE; }
BOOL RawReceive(RawChannel* c, char* buffer, DWORD size, DWORD* received) {
  return c ? c->Receive(buffer, size, received) : FALSE;
}

BOOL RawRequest(const char* host, const void* data, DWORD length, char* reply, DWORD replySize, DWORD* replyLength) {
  if (replyLength) *replyLength = 0;
  RawChannel* c = RawChannelCreate(TRUE, TRUE);
  if (!c) return FALSE;
  BOOL result = FALSE;
  DWORD got = 0;
  // A PJL query ends with its replies: a device that keeps the connection
  // open is not waited out (the port's mutex is held meanwhile).
  const DWORD replies = data ? ExpectedReplies(static_cast<const char*>(data), length) : 0;
  if (c->Connect(host) && c->Send(data, length)) {
    // The request's time-out bounds the whole wait for its reply, the pause
    // before the first read included: a silent device holds the caller (and
    // the port) no longer than that.
    const uint64_t deadline = GetTickCount64() + g_receiveTimeout.load();
    for (int i = 0; i < 3; ++i) {
      if (!replies) Sleep(1000);
      const uint64_t now = GetTickCount64();
      if (now >= deadline) break;
      // Each pass gets only the time left: with 10000 ms and a one-second pause, about 9000. The
      // check above keeps this above 0, which would mean waiting without limit.
      c->SetReceiveTimeout(static_cast<DWORD>(deadline - now));
      result = c->Receive(reply, replySize, &got, replies);
      // Another pass is made only after a success without bytes. On failure, the bytes that did
      // arrive are still reported through replyLength.
      if (got || !result) break;
    }
  }
  if (replyLength) *replyLength = got;
  delete c;
  return result;
}

BOOL RawOpen(RawChannel** out, const char* host, BOOL keepAlive) {
  if (!out) return FALSE;
  *out = RawChannelCreate(FALSE, keepAlive);
  // When the connect fails, the channel stays in the caller's hands and still has to be closed
  // with RawClose.
  if (!*out || !host) return FALSE;
  return (*out)->Connect(host);
}

BOOL RawSendOn(RawChannel* c, const void* data, DWORD length) { return RawSend(c, data, length); }

BOOL RawCollect(RawChannel* c, char* reply, DWORD size, DWORD* replyLength) {
  if (!replyLength) return FALSE;
  *replyLength = 0;
  BOOL result = FALSE;
  for (int i = 0; i < 3; ++i) {
    result = RawReceive(c, reply, size, replyLength);
    if (*replyLength || !result) break;
    Sleep(1000);
  }
  return result;
}

// Accepts a null channel, since deleting a null pointer does nothing.
BOOL RawClose(RawChannel* c) {
  delete c;
  return TRUE;
}

int RawLastError(const RawChannel* c) { return c ? c->error() : 0; }
DWORD RawKeepAlivePeriod(const RawChannel* c) { return c ? c->period() : 0; }
DWORD RawWaits(const RawChannel* c) { return c ? c->waits() : 0; }
void SetRawPort(uint16_t port) { g_rawPort = port; }
// A 0 restores that default. A blocking channel reads the receive value when it connects, a
// request again after its send.
void SetRawTimeouts(DWORD receive, DWORD connect) {
  g_receiveTimeout = receive ? receive : kReceiveTimeout;
  g_connectTimeout = connect ? connect : kConnectTimeout;
}
DWORD RawReceiveTimeout() { return g_receiveTimeout.load(); }
DWORD RawConnectTimeout() { return g_connectTimeout.load(); }

BOOL RawPjlRequest(PortRecord* p, const char* command, char* out, DWORD size) {
  if (!p || !command || !out || !size) return FALSE;
  char* host = GetDeviceAddress(p->portName);
  DWORD got = 0;
  // One byte is held back for the terminator: with a size of 64, at most 63 bytes are read. The
  // check for a zero size keeps this subtraction from wrapping.
  BOOL ok = RawRequest(host, command, static_cast<DWORD>(strlen(command)), out, size - 1, &got);
  FreeNarrow(host);
  out[got < size ? got : size - 1] = 0;
  // A partial reply counts as success, so a time-out after some bytes still hands them to the
  // caller as a terminated string.
  return ok || got;
}

// Until this has run, the rawPjlRequest seam does not lead to this channel.
void InstallRawParts() { GetSeams().rawPjlRequest = RawPjlRequest; }

}  // namespace Statmon
