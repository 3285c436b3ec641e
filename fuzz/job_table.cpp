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
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor_port.h"
#include "netjobs.h"
#include "snmpclient.h"
#include "stand/modules.h"
#include "stand/paths.h"
#include "win/wincrypt.h"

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

class Agent {
 public:
  Agent() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      std::abort();
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  uint16_t port() const { return port_; }
  void Script(std::vector<Bytes> replies) {
    std::lock_guard<std::mutex> g(lock_);
    replies_ = std::move(replies);
    next_ = 0;
  }
  // Waits until the answer to the last request is out: every request of an
  // input has been received when its walk returns, and what the agent
  // allocates for an input is freed within it (else every input would look
  // like a leak to the fuzzer, which then checks the whole heap).
  void Settle() {
    while (busy_.load()) std::this_thread::yield();
  }

 private:
  void Serve() {
    for (;;) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 1000) <= 0) continue;
      busy_ = true;
      Answer();
      busy_ = false;
    }
  }
  void Answer() {
    {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) return;
      const Bytes request(buffer_.data(), size_t(n));
      Frame asked;
      // Only community requests are answered: an SNMPv3 one has no frame.
      if (!ReadFrame(request, &asked)) return;
      Bytes reply;
      bool scripted = false;
      {
        std::lock_guard<std::mutex> g(lock_);
        if (next_ < replies_.size()) {
          reply = Answering(replies_[next_++], request, asked);
          scripted = true;
        }
      }
      if (scripted) Send(reply, from);
      Send(EndOfTable(request, asked), from);
    }
  }
  void Send(const Bytes& b, const sockaddr_in& to) {
    ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<char> buffer_ = std::vector<char>(65536);
  std::atomic<bool> busy_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<Bytes> replies_;
  size_t next_ = 0;
};

Agent* g_agent = nullptr;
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
  g_agent = new Agent();
  Statmon::SetSnmpPort(g_agent->port());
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
  g_agent->Script(std::move(replies));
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
  g_agent->Settle();
  g_agent->Script({});
  return 0;
}
