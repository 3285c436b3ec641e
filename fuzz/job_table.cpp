// The device's job table as the monitor walks it for the jobs it sent to a
// network printer (TrackDeviceJobs): netprobe's walk of the identifier
// column and its reads of a row's state, over UDP to an agent of this
// process that answers each request with the input's next reply, then the
// monitor's reading of the rows (the column of each row identifier, the
// client identifiers matched to its tracked jobs, the states read) and the
// starts and ends it reports. Each input meets the same three tracked jobs
// on the monitor's one port (fuzz/monitor_port.h), whose name is that of a
// Standard TCP/IP port while the walk runs; netprobe is loaded once.
//
// Input: the replies, each a 16-bit length and the datagram. The agent puts
// the request's identifier into a reply whose frame it finds (sequence,
// version, community, PDU, identifier), so that the reply is taken as the
// answer, and sends it as it is otherwise; after each reply, and for every
// request once the input's replies are used up, it answers as a device
// whose table ends there (a GETNEXT with noSuchName, a GET with 0), so that
// no request waits for its time-out. Two passes of the walk take the
// replies.
//
// The datagrams do not leave the process: the target puts its own UDP
// sockets in place of the stand-in's in "ws2_32.dll", whose exports netprobe
// binds, and a request sent to the agent's port is answered at once into the
// sending socket's queue, which select and recvfrom read. netprobe's own
// code runs as over the loopback; what goes is an agent thread woken for
// each request and the kernel's sockets, which took more of an input's time
// than the walk (system time about as much as the process's own).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "monitor_port.h"
#include "netjobs.h"
#include "snmpclient.h"
#include "stand/modules.h"
#include "stand/paths.h"
#include "win/wincrypt.h"
#include "win/winsock.h"

namespace {

using Bytes = std::string;

// One BER element: where its tag starts, where its contents start and end.
struct Element {
  size_t at = 0, body = 0, end = 0;
  uint8_t tag = 0;
};

bool ReadElement(const Bytes& b, size_t at, size_t limit, Element* e) {
  if (at + 2 > limit) return false;
  e->at = at;
  e->tag = uint8_t(b[at]);
  size_t length = uint8_t(b[at + 1]);
  size_t p = at + 2;
  if (length & 0x80) {
    const size_t n = length & 0x7F;
    if (n == 0 || n > 3 || p + n > limit) return false;
    length = 0;
    for (size_t i = 0; i < n; ++i) length = length << 8 | uint8_t(b[p + i]);
    p += n;
  }
  if (length > limit - p) return false;
  e->body = p;
  e->end = p + length;
  return true;
}

Bytes Encode(uint8_t tag, const Bytes& body) {
  Bytes out(1, char(tag));
  const size_t n = body.size();
  if (n < 0x80) {
    out += char(n);
  } else if (n < 0x100) {
    out += "\x81";
    out += char(n);
  } else {
    out += "\x82";
    out += char(n >> 8);
    out += char(n & 0xFF);
  }
  return out + body;
}

Bytes Slice(const Bytes& b, const Element& e) { return b.substr(e.at, e.end - e.at); }

// The frame of a community message: version, community, the PDU and its
// first element (the request identifier).
struct Frame {
  Element version, community, pdu, id;
};

bool ReadFrame(const Bytes& b, Frame* f) {
  Element top;
  return ReadElement(b, 0, b.size(), &top) && top.tag == 0x30 &&
         ReadElement(b, top.body, top.end, &f->version) && f->version.tag == 0x02 &&
         ReadElement(b, f->version.end, top.end, &f->community) && f->community.tag == 0x04 &&
         ReadElement(b, f->community.end, top.end, &f->pdu) &&
         ReadElement(b, f->pdu.body, f->pdu.end, &f->id) && f->id.tag == 0x02;
}

// The reply with the request's identifier in place of its own.
Bytes Answering(const Bytes& reply, const Bytes& request, const Frame& asked) {
  Frame f;
  if (!ReadFrame(reply, &f)) return reply;
  const Bytes pdu = Slice(request, asked.id) + reply.substr(f.id.end, f.pdu.end - f.id.end);
  return Encode(0x30, Slice(reply, f.version) + Slice(reply, f.community) + Encode(uint8_t(reply[f.pdu.at]), pdu));
}

// A device whose table ends here: a GET is answered 0, anything else with
// noSuchName at its first binding.
Bytes EndOfTable(const Bytes& request, const Frame& asked) {
  Element status, index, bindings, binding, oid;
  Bytes varbinds;
  const bool get = uint8_t(request[asked.pdu.at]) == 0xA0;
  if (ReadElement(request, asked.id.end, asked.pdu.end, &status) &&
      ReadElement(request, status.end, asked.pdu.end, &index) &&
      ReadElement(request, index.end, asked.pdu.end, &bindings)) {
    varbinds = request.substr(bindings.body, bindings.end - bindings.body);
    if (get && ReadElement(request, bindings.body, bindings.end, &binding) &&
        ReadElement(request, binding.body, binding.end, &oid))
      varbinds = Encode(0x30, Slice(request, oid) + Bytes("\x02\x01\x00", 3));
  }
  const Bytes error = get ? Bytes("\x02\x01\x00\x02\x01\x00", 6) : Bytes("\x02\x01\x02\x02\x01\x01", 6);
  const Bytes pdu = Slice(request, asked.id) + error + Encode(0x30, varbinds);
  return Encode(0x30, Slice(request, asked.version) + Slice(request, asked.community) + Encode(0xA2, pdu));
}

// The device: each request to its port is answered with the input's next
// reply, then as a table that ends there.
class Agent {
 public:
  void Script(std::vector<Bytes> replies) {
    replies_ = std::move(replies);
    next_ = 0;
  }
  // The datagrams that answer a request (none for an SNMPv3 one, which has
  // no community frame).
  std::vector<Bytes> Answer(const Bytes& request) {
    Frame asked;
    if (!ReadFrame(request, &asked)) return {};
    std::vector<Bytes> out;
    if (next_ < replies_.size()) out.push_back(Answering(replies_[next_++], request, asked));
    out.push_back(EndOfTable(request, asked));
    return out;
  }

 private:
  std::vector<Bytes> replies_;
  size_t next_ = 0;
};

Agent g_agent;
constexpr USHORT kAgentPort = 16161;

// UDP sockets of the process: a datagram sent to the agent's port on the
// loopback is answered into the sender's queue; any other goes nowhere.
// Sockets of another kind are the stand-in's.
struct Datagram {
  Bytes bytes;
  SOCKADDR_IN from;
};
struct OwnSocket {
  USHORT port = 0;  // network order; 0 until bound
  std::deque<Datagram> queue;
};
std::mutex g_socketsLock;
std::map<SOCKET, OwnSocket> g_sockets;
SOCKET g_nextSocket = 0x40000000;
USHORT g_nextPort = 49152;

struct StandIn {
  decltype(&::socket) socket;
  decltype(&::closesocket) closesocket;
  decltype(&::bind) bind;
  decltype(&::getsockname) getsockname;
  decltype(&::sendto) sendto;
  decltype(&::recvfrom) recvfrom;
  decltype(&::select) select;
  decltype(&::setsockopt) setsockopt;
  decltype(&::getsockopt) getsockopt;
  decltype(&::ioctlsocket) ioctlsocket;
} g_standIn;

OwnSocket* Own(SOCKET s) {
  auto it = g_sockets.find(s);
  return it == g_sockets.end() ? nullptr : &it->second;
}

int Refuse(int error) {
  WSASetLastError(error);
  return SOCKET_ERROR;
}

SOCKET OwnSocketOpen(int af, int type, int protocol) {
  if (af != AF_INET || type != SOCK_DGRAM) return g_standIn.socket(af, type, protocol);
  std::lock_guard<std::mutex> g(g_socketsLock);
  const SOCKET s = g_nextSocket++;
  g_sockets[s];
  return s;
}

int OwnClose(SOCKET s) {
  std::lock_guard<std::mutex> g(g_socketsLock);
  if (!g_sockets.erase(s)) return g_standIn.closesocket(s);
  return 0;
}

int OwnBind(SOCKET s, const struct sockaddr* name, int length) {
  std::lock_guard<std::mutex> g(g_socketsLock);
  OwnSocket* own = Own(s);
  if (!own) return g_standIn.bind(s, name, length);
  if (!name || length < int(sizeof(SOCKADDR_IN)) || name->sa_family != AF_INET) return Refuse(WSAEFAULT);
  const USHORT asked = reinterpret_cast<const SOCKADDR_IN*>(name)->sin_port;
  own->port = asked ? asked : htons(g_nextPort++);
  if (g_nextPort == 0) g_nextPort = 49152;
  return 0;
}

int OwnName(SOCKET s, struct sockaddr* name, int* length) {
  std::lock_guard<std::mutex> g(g_socketsLock);
  OwnSocket* own = Own(s);
  if (!own) return g_standIn.getsockname(s, name, length);
  if (!name || !length || *length < int(sizeof(SOCKADDR_IN))) return Refuse(WSAEFAULT);
  if (!own->port) return Refuse(WSAEINVAL);
  SOCKADDR_IN a{};
  a.sin_family = AF_INET;
  a.sin_port = own->port;
  std::memcpy(name, &a, sizeof a);
  *length = sizeof a;
  return 0;
}

int OwnSend(SOCKET s, const char* buffer, int length, int flags, const struct sockaddr* to, int toLength) {
  std::lock_guard<std::mutex> g(g_socketsLock);
  OwnSocket* own = Own(s);
  if (!own) return g_standIn.sendto(s, buffer, length, flags, to, toLength);
  if (!to || toLength < int(sizeof(SOCKADDR_IN)) || length < 0 || (length && !buffer)) return Refuse(WSAEFAULT);
  if (!own->port) own->port = htons(g_nextPort++);
  const auto* where = reinterpret_cast<const SOCKADDR_IN*>(to);
  if (where->sin_family == AF_INET && where->sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
      where->sin_port == htons(kAgentPort)) {
    for (Bytes& reply : g_agent.Answer(Bytes(buffer, size_t(length)))) own->queue.push_back({std::move(reply), *where});
  }
  return length;
}

int OwnReceive(SOCKET s, char* buffer, int length, int flags, struct sockaddr* from, int* fromLength) {
  std::lock_guard<std::mutex> g(g_socketsLock);
  OwnSocket* own = Own(s);
  if (!own) return g_standIn.recvfrom(s, buffer, length, flags, from, fromLength);
  if (own->queue.empty()) return Refuse(WSAEWOULDBLOCK);
  Datagram d = std::move(own->queue.front());
  own->queue.pop_front();
  if (from && fromLength) {
    if (*fromLength < int(sizeof(SOCKADDR_IN))) return Refuse(WSAEFAULT);
    std::memcpy(from, &d.from, sizeof d.from);
    *fromLength = sizeof d.from;
  }
  const size_t n = std::min(d.bytes.size(), size_t(length < 0 ? 0 : length));
  if (n) std::memcpy(buffer, d.bytes.data(), n);
  // As Winsock: a datagram larger than the buffer is cut and its rest lost.
  if (n < d.bytes.size()) return Refuse(WSAEMSGSIZE);
  return int(n);
}

// Own sockets are ready to read when their queue holds a datagram, always
// ready to write; one that is not is not waited for: no request of the walk
// goes unanswered but an SNMPv3 one, which would only time out.
int OwnSelect(int count, fd_set* read, fd_set* write, fd_set* except, const struct timeval* timeout) {
  std::lock_guard<std::mutex> g(g_socketsLock);
  bool own = false;
  for (fd_set* set : {read, write, except})
    for (u_int i = 0; set && i < set->fd_count; ++i) own |= Own(set->fd_array[i]) != nullptr;
  if (!own) return g_standIn.select(count, read, write, except, timeout);
  int ready = 0;
  auto keep = [&](fd_set* set, auto&& isReady) {
    if (!set) return;
    u_int kept = 0;
    for (u_int i = 0; i < set->fd_count; ++i) {
      OwnSocket* socket = Own(set->fd_array[i]);
      if (socket && isReady(*socket)) set->fd_array[kept++] = set->fd_array[i];
    }
    set->fd_count = kept;
    ready += int(kept);
  };
  keep(read, [](const OwnSocket& socket) { return !socket.queue.empty(); });
  keep(write, [](const OwnSocket&) { return true; });
  keep(except, [](const OwnSocket&) { return false; });
  return ready;
}

int OwnSetOption(SOCKET s, int level, int name, const char* value, int length) {
  {
    std::lock_guard<std::mutex> g(g_socketsLock);
    if (Own(s)) return 0;
  }
  return g_standIn.setsockopt(s, level, name, value, length);
}

int OwnGetOption(SOCKET s, int level, int name, char* value, int* length) {
  {
    std::lock_guard<std::mutex> g(g_socketsLock);
    if (Own(s)) {
      if (!value || !length || *length < 4) return Refuse(WSAEFAULT);
      std::memset(value, 0, size_t(*length));
      *length = 4;
      return 0;
    }
  }
  return g_standIn.getsockopt(s, level, name, value, length);
}

int OwnControl(SOCKET s, LONG command, u_long* argument) {
  {
    std::lock_guard<std::mutex> g(g_socketsLock);
    if (OwnSocket* own = Own(s)) {
      if (command == LONG(FIONREAD) && argument)
        *argument = own->queue.empty() ? 0 : u_long(own->queue.front().bytes.size());
      return 0;
    }
  }
  return g_standIn.ioctlsocket(s, command, argument);
}

// Puts the sockets above in place of the stand-in's in both Winsock
// modules, before netprobe binds them.
void KeepDatagramsInProcess() {
  HMODULE ws = LoadLibraryW(u"ws2_32.dll");
  if (!ws) std::abort();
  auto take = [&](auto& slot, const char* name) {
    FARPROC proc = GetProcAddress(ws, name);
    if (!proc) std::abort();
    std::memcpy(&slot, &proc, sizeof proc);
  };
  take(g_standIn.socket, "socket");
  take(g_standIn.closesocket, "closesocket");
  take(g_standIn.bind, "bind");
  take(g_standIn.getsockname, "getsockname");
  take(g_standIn.sendto, "sendto");
  take(g_standIn.recvfrom, "recvfrom");
  take(g_standIn.select, "select");
  take(g_standIn.setsockopt, "setsockopt");
  take(g_standIn.getsockopt, "getsockopt");
  take(g_standIn.ioctlsocket, "ioctlsocket");
  const std::vector<Stand::PseudoExport> own = {
      {"socket", Stand::ExportOf(&OwnSocketOpen), 0},    {"closesocket", Stand::ExportOf(&OwnClose), 0},
      {"bind", Stand::ExportOf(&OwnBind), 0},            {"getsockname", Stand::ExportOf(&OwnName), 0},
      {"sendto", Stand::ExportOf(&OwnSend), 0},          {"recvfrom", Stand::ExportOf(&OwnReceive), 0},
      {"select", Stand::ExportOf(&OwnSelect), 0},        {"setsockopt", Stand::ExportOf(&OwnSetOption), 0},
      {"getsockopt", Stand::ExportOf(&OwnGetOption), 0}, {"ioctlsocket", Stand::ExportOf(&OwnControl), 0},
  };
  Stand::RegisterPseudoModule(u"ws2_32.dll", own);
  Stand::RegisterPseudoModule(u"wsock32.dll", own);
  FreeLibrary(ws);
}


DWORD g_jobs[3];
constexpr char16_t kNetworkPort[] = u"IP_127.0.0.1";
const char* const kClientIds[] = {"AAAAAAAAAAAA0001", "BBBBBBBBBBBB0002", "CCCCCCCCCCCC0003"};

// An administrator's pass phrase too short for a key: the SNMPv3 attempt the
// client makes after a failed community request fails at once instead of
// waiting for an answer this agent never gives.
void RefuseSnmpV3() {
  Stand::RegistrySystemScope system;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    std::abort();
  char phrase[] = "short";
  DATA_BLOB plain{DWORD(sizeof phrase - 1), reinterpret_cast<BYTE*>(phrase)}, sealed{0, nullptr};
  if (!CryptProtectData(&plain, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
    std::abort();
  for (const char16_t* name : {u"SnmpAuthPassphrase", u"SnmpPrivPassphrase"})
    RegSetValueExW(key, name, 0, REG_BINARY, sealed.pbData, sealed.cbData);
  LocalFree(sealed.pbData);
  RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::MonitorPort::Get();
  // netprobe from this build's driver folder, as the monitor finds it; kept
  // loaded, as the spooler's process keeps it between the monitor's calls.
  std::string folder;
  DWORD error = 0;
#if defined(__i386__)
  const char16_t* drivers = u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3";
#else
  const char16_t* drivers = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
#endif
  if (!Stand::ToHostPath(drivers, &folder, &error)) std::abort();
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(NETPROBE_FILE, folder + "/netprobe.dll",
                             std::filesystem::copy_options::overwrite_existing);
  Stand::KeepModulesLoaded(true);
  Stand::SetPorts({{kNetworkPort, u"TCPMON.DLL", u"", u"127.0.0.1"}});
  RefuseSnmpV3();
  KeepDatagramsInProcess();
  Statmon::SetSnmpPort(kAgentPort);
  // Loaded before the first input, so that its coverage counts from the
  // start.
  Statmon::SnmpClientDestroy(Statmon::SnmpClientCreate("127.0.0.1", nullptr, Statmon::kNetprobeFile));
  // The spooler's jobs the monitor tracks.
  for (DWORD& job : g_jobs) job = Stand::QueueSpoolJob(u"P1", u"Doc", u"anna", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return -1;
  std::vector<Bytes> replies;
  for (size_t at = 0; at + 2 <= size && replies.size() < 64;) {
    size_t n = data[at] | data[at + 1] << 8;
    at += 2;
    if (n > size - at) n = size - at;
    replies.emplace_back(reinterpret_cast<const char*>(data + at), n);
    at += n;
  }
  g_agent.Script(std::move(replies));
  QvFuzz::MonitorPort::Get().Run("MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;", "",
                                 [&](Statmon::PortRecord* port) {
                                   Statmon::FreeTrackedJobs(port);
                                   for (int i = 0; i < 3; ++i) {
                                     Statmon::QueueJob(g_jobs[i], port);
                                     Statmon::SetJobNames(kClientIds[i], 0x3, port);
                                   }
                                   LPWSTR own = port->portName;
                                   std::u16string network = kNetworkPort;
                                   port->portName = network.data();
                                   Statmon::SetSnmpRequestMethod(0);
                                   for (int pass = 0; pass < 2; ++pass) Statmon::TrackDeviceJobs(port);
                                   Statmon::SnmpReleasePort(port);
                                   port->portName = own;
                                   Statmon::FreeTrackedJobs(port);
                                   // What the passes published and queued for
                                   // the client goes with this input: the next
                                   // starts from no job reported.
                                   Statmon::ResetReplyState(port, Statmon::ReplyStateOf(port), TRUE);
                                   Statmon::ClearReplyEvents(port);
                                   if (Statmon::StatusVariable* v =
                                           Statmon::FindStatusVariable("PrintingJobInfo2", port->variables, port, FALSE)) {
                                     Statmon::Free(v->value);
                                     v->value = nullptr;
                                     v->publishFlags = 0;
                                     v->changed = 0;
                                   }
                                 });
  g_agent.Script({});
  // What an input's walk left unread goes with it.
  {
    std::lock_guard<std::mutex> g(g_socketsLock);
    for (auto& [socket, own] : g_sockets) own.queue.clear();
  }
  return 0;
}
