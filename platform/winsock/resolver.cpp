// The scripted resolver: the machine folder's hosts file, numeric texts,
// "localhost" and the machine's own name. The host's resolver is never
// asked. Also the address text functions of ws2_32.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "stand/kernel.h"
#include "stand/machine.h"
#include "wsinternal.h"

namespace Stand::Ws {
namespace {

// Answers name, address and service lookups from the hosts file, the machine's own name and
// interfaces, and a fixed service table. Names go through ResolveName and addresses through
// ReverseName, and in both the hosts file is consulted first. The gethostby* calls, getservbyname
// and inet_ntoa return pointers into per-thread storage that the next call using the same storage
// overwrites, whereas getaddrinfo builds a heap list that freeaddrinfo must release. The calls
// other than the address text functions and freeaddrinfo first check Started and then Fault,
// before they look at their arguments.
struct HostLine {
  Addr addr;
  std::vector<std::string> names;
};

// Folds ASCII letters only, so the result does not depend on the locale and UTF-8 bytes pass
// unchanged.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// The file is read afresh for every lookup, so lines added by AddHost take effect at once. A file
// that cannot be opened gives an empty list.
std::vector<HostLine> ReadHostsFile() {
  std::vector<HostLine> lines;
  std::ifstream in(HostsFilePath());
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string address, name;
    if (!(words >> address)) continue;
    HostLine h;
    // A line whose first word is not a numeric address is skipped without an error.
    if (!ParseNumeric(address, &h.addr)) continue;
    while (words >> name) h.names.push_back(name);
    // Only lines with at least one name are kept; ResolveName and ReverseName rely on this when
    // they take names[0].
    if (!h.names.empty()) lines.push_back(std::move(h));
  }
  return lines;
}

Addr Loopback(int family) {
  Addr a;
  a.family = family;
  if (family == 4) {
    a.bytes[0] = 127;
    a.bytes[3] = 1;
  } else {
    a.bytes[15] = 1;
  }
  return a;
}

bool IsLoopback(const Addr& a) {
  if (a.family == 4) return a.bytes[0] == 127;
  static const uint8_t kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(a.bytes, kOne, 16) == 0;
}

// Addresses of the machine's interfaces other than loopback.
std::vector<Addr> OwnAddresses() {
  std::vector<Addr> out;
  for (const auto& itf : CurrentInterfaces()) {
    if (itf.type == IF_TYPE_SOFTWARE_LOOPBACK || !itf.up) continue;
    for (const auto& ia : itf.addresses) {
      Addr a;
      if (!ParseNumeric(ia.address, &a)) continue;
      // Matches fe80::/10: the mask keeps the top two bits of the second byte, so fe80 to febf
      // pass and fec0 does not. Such addresses are ambiguous without an interface, hence the index
      // as scope.
      if (a.family == 6 && a.bytes[0] == 0xfe && (a.bytes[1] & 0xc0) == 0x80) a.scope = itf.index;
      out.push_back(a);
    }
  }
  return out;
}

std::string ComputerName() { return ToUtf8(MachineComputerName()); }

// The addresses a name stands for and its canonical name; empty when the
// name is unknown.
std::vector<Addr> ResolveName(const std::string& name, std::string* canonical) {
  std::vector<Addr> out;
  std::string key = Lower(name);
  for (const auto& line : ReadHostsFile()) {
    for (const auto& n : line.names) {
      if (Lower(n) != key) continue;
      // The first name on the first matching line is canonical; later matching lines add only
      // their address.
      if (out.empty()) *canonical = line.names[0];
      out.push_back(line.addr);
      // Stops at the first match so that a name repeated on one line does not add the address
      // twice.
      break;
    }
  }
  // A hosts entry wins over the built-in names below, so the file can redefine "localhost" or the
  // machine's own name.
  if (!out.empty()) return out;
  *canonical = name;
  if (key == "localhost") return {Loopback(6), Loopback(4)};
  if (key == Lower(ComputerName())) {
    *canonical = ComputerName();
    out = OwnAddresses();
    // With no usable interface the machine still resolves its own name, to loopback.
    if (out.empty()) out = {Loopback(6), Loopback(4)};
  }
  return out;
}

std::string ReverseName(const Addr& a) {
  for (const auto& line : ReadHostsFile())
    if (SameAddress(line.addr, a)) return line.names[0];
  if (IsLoopback(a)) return ComputerName();
  for (const auto& own : OwnAddresses())
    if (SameAddress(own, a)) return ComputerName();
  return "";
}

struct Service {
  const char* name;
  int port;
  const char* proto;  // "tcp", "udp"
};
// Names and protocols must be lower case here, since the lookups compare against them as written.
// Order matters too: a search without a protocol takes the first entry, so "domain" gives tcp.
const Service kServices[] = {
    {"echo", 7, "tcp"},       {"echo", 7, "udp"},       {"ftp", 21, "tcp"},     {"ssh", 22, "tcp"},
    {"telnet", 23, "tcp"},    {"smtp", 25, "tcp"},      {"domain", 53, "tcp"},  {"domain", 53, "udp"},
    {"http", 80, "tcp"},      {"ntp", 123, "udp"},      {"snmp", 161, "udp"},   {"snmptrap", 162, "udp"},
    {"https", 443, "tcp"},    {"printer", 515, "tcp"},  {"ipp", 631, "tcp"},
};

// A null proto matches any protocol. Both texts are compared without regard to case.
const Service* ServiceByName(const char* name, const char* proto) {
  std::string key = Lower(name);
  for (const auto& s : kServices)
    if (key == s.name && (!proto || Lower(proto) == s.proto)) return &s;
  return nullptr;
}

// Here proto must be non-null and already lower case.
const Service* ServiceByPort(int port, const char* proto) {
  for (const auto& s : kServices)
    if (s.port == port && std::strcmp(proto, s.proto) == 0) return &s;
  return nullptr;
}

// A decimal port text, or -1.
int NumericPort(const char* text) {
  if (!*text) return -1;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
    // Testing after every digit keeps v below 655360 however long the text is, so it cannot
    // overflow. Leading zeros are accepted: "0080" is 80.
    if (v > 65535) return -1;
  }
  return static_cast<int>(v);
}

// Per-thread answers of the gethostby* / getservbyname / inet_ntoa calls.
struct HostRecord {
  // Points into the other members, so they must live and stay unmoved for as long as the caller
  // uses the answer.
  HOSTENT h{};
  std::string name;
  std::vector<std::array<char, 16>> addresses;
  std::vector<char*> addressList;
  // An alias list holding only its terminator: callers can walk it, and no aliases are reported.
  char* aliases[1] = {nullptr};
};
thread_local HostRecord t_host;
struct ServRecord {
  SERVENT s{};
  std::string name, proto;
  char* aliases[1] = {nullptr};
};
thread_local ServRecord t_serv;
thread_local char t_ntoa[16];

// Rebuilds this thread's record and returns a pointer into it, which ends the validity of the
// previous answer. All addresses must be of the given family, because one h_length covers the
// whole list.
HOSTENT* FillHost(const std::string& name, const std::vector<Addr>& addrs, int family) {
  HostRecord& r = t_host;
  r.name = name;
  r.addresses.clear();
  r.addressList.clear();
  for (const auto& a : addrs) {
    std::array<char, 16> bytes{};
    std::memcpy(bytes.data(), a.bytes, 16);
    r.addresses.push_back(bytes);
  }
  // Pointers are taken only once every address is stored; growing the vector earlier would have
  // moved the arrays and left them dangling.
  for (auto& b : r.addresses) r.addressList.push_back(b.data());
  r.addressList.push_back(nullptr);
  r.h.h_name = r.name.data();
  r.h.h_aliases = r.aliases;
  r.h.h_addrtype = static_cast<short>(family == 6 ? AF_INET6 : AF_INET);
  r.h.h_length = static_cast<short>(family == 6 ? 16 : 4);
  r.h.h_addr_list = r.addressList.data();
  return &r.h;
}

// Writes either the whole text with its terminator or nothing: a 15-character name needs 16 bytes.
// The error is returned, not set, so the caller can report it in its own way.
int CopyOut(const std::string& text, char* buf, DWORD size) {
  if (text.size() + 1 > size) return WSAEFAULT;
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace

// Reads the classic address forms of one to four parts, each decimal, octal or hexadecimal. The
// last part fills all bytes that remain, so "127.1" is 127.0.0.1. out is written only on success.
bool ParseInetAddr(const char* text, uint8_t out[4]) {
  if (!text || !*text) return false;
  unsigned long parts[4];
  int n = 0;
  const char* p = text;
  for (;;) {
    if (*p < '0' || *p > '9') return false;
    int base = 10;
    // A leading zero selects octal, so "010" is 8 and "09" fails on its 9. A lone "0" passes
    // through the same path and gives 0.
    if (*p == '0') {
      base = 8;
      if (p[1] == 'x' || p[1] == 'X') {
        base = 16;
        p += 2;
        // Without this test "0x" with no digit after it would pass as zero.
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
      }
    }
    unsigned long v = 0;
    for (;; ++p) {
      int d;
      if (*p >= '0' && *p <= '9') d = *p - '0';
      else if (base == 16 && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
      else if (base == 16 && *p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
      else break;
      if (d >= base) return false;
      v = v * base + d;
      if (v > 0xFFFFFFFFul) return false;
    }
    // Must precede the store, as a fifth part would run past the array.
    if (n == 4) return false;
    parts[n++] = v;
    if (*p == '.') {
      ++p;
      continue;
    }
    // A space ends the address and whatever follows is ignored. ParseNumeric rejects spaces itself
    // because of this.
    if (*p != '\0' && *p != ' ') return false;
    break;
  }
  unsigned long value;
  switch (n) {
    case 1: value = parts[0]; break;
    case 2:
      if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return false;
      value = parts[0] << 24 | parts[1];
      break;
    case 3:
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return false;
      value = parts[0] << 24 | parts[1] << 16 | parts[2];
      break;
    default:
      for (int i = 0; i < 4; ++i)
        if (parts[i] > 0xFF) return false;
      value = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
  }
  // Highest byte first, which is network order whatever the host's byte order.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  return true;
}

// A colon decides between the two families. *a is reset first, so port and scope never carry over
// from earlier use.
bool ParseNumeric(const std::string& text, Addr* a) {
  *a = Addr{};
  if (text.find(':') == std::string::npos) {
    if (text.find(' ') != std::string::npos || !ParseInetAddr(text.c_str(), a->bytes)) return false;
    a->family = 4;
    return true;
  }
  std::string body = text;
  uint32_t scope = 0;
  if (auto pct = text.find('%'); pct != std::string::npos) {
    body = text.substr(0, pct);
    std::string s = text.substr(pct + 1);
    // Only numeric scopes are taken, not interface names. Nine digits at most keep the value
    // within 32 bits; "fe80::1%3" gives scope 3.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    scope = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10));
  }
  if (!HostParseIpv6(body, a->bytes)) return false;
  a->family = 6;
  a->scope = scope;
  return true;
}

std::string FormatNumeric(const Addr& a) {
  if (a.family == 4) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]);
    return buf;
  }
  std::string text = HostFormatIpv6(a.bytes);
  // Scope 0 means none and is left out, so the text can be read back by ParseNumeric.
  if (a.scope) text += "%" + std::to_string(a.scope);
  return text;
}

// Port and scope are ignored, so a hosts line without a scope still matches a scoped address. For
// IPv4 only the first four bytes count.
bool SameAddress(const Addr& a, const Addr& b) {
  return a.family == b.family && std::memcmp(a.bytes, b.bytes, a.family == 6 ? 16 : 4) == 0;
}

}  // namespace Stand::Ws

namespace Stand {

std::string HostsFilePath() { return MachinePath("hosts"); }

// Appends one line per address, so a name with several addresses resolves to all of them in this
// order.
void AddHost(std::string_view name, const std::vector<std::string>& addresses) {
  std::ofstream out(HostsFilePath(), std::ios::app);
  for (const auto& a : addresses) out << a << ' ' << name << '\n';
}

}  // namespace Stand

using namespace Stand;
using namespace Stand::Ws;

extern "C" {

u_long inet_addr(const char* cp) {
  uint8_t b[4];
  if (!ParseInetAddr(cp, b)) return INADDR_NONE;
  u_long v;
  // Copying the bytes keeps network order in memory, which is how callers store the value in an
  // in_addr.
  std::memcpy(&v, b, 4);
  return v;
}

char* inet_ntoa(struct in_addr in) {
  // Written digit by digit: a socket layer names every datagram's sender
  // this way, and a formatted print cost more than the rest of the receive.
  const auto* b = reinterpret_cast<const unsigned char*>(&in);
  char* p = t_ntoa;
  for (int i = 0; i < 4; ++i) {
    const unsigned v = b[i];
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    // The remainder drops the hundreds digit: 105 writes 1, then 10 % 10 = 0, then 5. Testing v
    // and not the digit keeps that inner zero.
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
    *p++ = i < 3 ? '.' : '\0';
  }
  return t_ntoa;
}

// Returns 1 on success, 0 for malformed text, and goes through Fail for a null pointer or an
// unknown family. The caller's buffer is written only on success.
INT inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf) {
  if (!pszAddrString || !pAddrBuf) return Fail(WSAEFAULT);
  if (Family == AF_INET) {
    // Strict: four decimal parts.
    int parts = 0, digits = 0, value = 0;
    uint8_t b[4];
    for (const char* p = pszAddrString;; ++p) {
      if (*p >= '0' && *p <= '9') {
        // Always decimal, unlike inet_addr: "010" is 10 here and 8 there.
        value = value * 10 + (*p - '0');
        if (++digits > 3 || value > 255) return 0;
      } else if ((*p == '.' || *p == '\0') && digits > 0 && parts < 4) {
        b[parts++] = static_cast<uint8_t>(value);
        value = digits = 0;
        if (*p == '\0') break;
      } else {
        return 0;
      }
    }
    if (parts != 4) return 0;
    std::memcpy(pAddrBuf, b, 4);
    return 1;
  }
  if (Family == AF_INET6) {
    uint8_t b[16];
    if (!HostParseIpv6(pszAddrString, b)) return 0;
    std::memcpy(pAddrBuf, b, 16);
    return 1;
  }
  return Fail(WSAEAFNOSUPPORT);
}

PCSTR inet_ntop(INT Family, const VOID* pAddr, PSTR pStringBuf, size_t StringBufSize) {
  // The comma sets the error first and then yields the null result; the same form is used by the
  // other calls here that return pointers.
  if (!pAddr || !pStringBuf) return Fail(WSAEFAULT), nullptr;
  if (Family != AF_INET && Family != AF_INET6) return Fail(WSAEAFNOSUPPORT), nullptr;
  Addr a;
  a.family = Family == AF_INET6 ? 6 : 4;
  std::memcpy(a.bytes, pAddr, a.family == 6 ? 16 : 4);
  std::string text = FormatNumeric(a);
  if (text.size() + 1 > StringBufSize) return Fail(WSAEINVAL), nullptr;
  std::memcpy(pStringBuf, text.c_str(), text.size() + 1);
  return pStringBuf;
}

int gethostname(char* name, int namelen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (int f = Fault("gethostname")) return Fail(f);
  // A negative length has to be refused before the cast below, which would turn it into a huge
  // size.
  if (!name || namelen <= 0) return Fail(WSAEFAULT);
  std::string n = ToUtf8(Stand::MachineComputerName());
  if (int e = CopyOut(n, name, static_cast<DWORD>(namelen))) return Fail(e);
  return 0;
}

struct hostent* gethostbyname(const char* name) {
  if (!Started()) return Fail(WSANOTINITIALISED), nullptr;
  if (int f = Fault("gethostbyname")) return Fail(f), nullptr;
  // A null or empty name asks for this machine.
  std::string text = name && *name ? name : ToUtf8(Stand::MachineComputerName());
  Addr numeric;
  // A numeric address is answered without a lookup, with the text itself as the name. Text with a
  // colon is kept out because this call returns IPv4 only.
  if (text.find(':') == std::string::npos && ParseNumeric(text, &numeric)) return FillHost(text, {numeric}, 4);
  std::string canonical;
  std::vector<Addr> all = ResolveName(text, &canonical), v4;
  for (const auto& a : all)
    if (a.family == 4) v4.push_back(a);
  // Must come before the next test, since v4 is empty in both cases: here the name is unknown,
  // there it exists but has only IPv6 addresses.
  if (all.empty()) return Fail(WSAHOST_NOT_FOUND), nullptr;
  if (v4.empty()) return Fail(WSANO_DATA), nullptr;
  return FillHost(canonical, v4, 4);
}

struct hostent* gethostbyaddr(const char* addr, int len, int type) {
  if (!Started()) return Fail(WSANOTINITIALISED), nullptr;
  if (int f = Fault("gethostbyaddr")) return Fail(f), nullptr;
  if (type != AF_INET && type != AF_INET6) return Fail(WSAEAFNOSUPPORT), nullptr;
  Addr a;
  a.family = type == AF_INET6 ? 6 : 4;
  // Checked once the family is known, because the required length is 4 or 16 bytes; a longer
  // buffer is accepted.
  if (!addr || len < (a.family == 6 ? 16 : 4)) return Fail(WSAEFAULT), nullptr;
  std::memcpy(a.bytes, addr, a.family == 6 ? 16 : 4);
  std::string name = ReverseName(a);
  if (name.empty()) return Fail(WSAHOST_NOT_FOUND), nullptr;
  return FillHost(name, {a}, a.family);
}

struct servent* getservbyname(const char* name, const char* proto) {
  if (!Started()) return Fail(WSANOTINITIALISED), nullptr;
  if (int f = Fault("getservbyname")) return Fail(f), nullptr;
  if (!name) return Fail(WSAEFAULT), nullptr;
  const Service* s = ServiceByName(name, proto);
  if (!s) return Fail(WSANO_DATA), nullptr;
  ServRecord& r = t_serv;
  r.name = s->name;
  r.proto = s->proto;
  r.s.s_name = r.name.data();
  r.s.s_aliases = r.aliases;
  // The port is handed out in network order: 443 is 0x01BB and lies in memory as 01 BB.
  r.s.s_port = static_cast<short>(htons(static_cast<u_short>(s->port)));
  r.s.s_proto = r.proto.data();
  return &r.s;
}

INT getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints, PADDRINFOA* ppResult) {
  // This call returns its error code as well as setting it, so both are done in one place.
  auto fail = [](int e) { Fail(e); return e; };
  if (!Started()) return fail(WSANOTINITIALISED);
  if (int f = Fault("getaddrinfo")) return fail(f);
  if (!ppResult) return fail(WSAEINVAL);
  *ppResult = nullptr;
  if (!pNodeName && !pServiceName) return fail(EAI_NONAME);
  ADDRINFOA hints{};
  if (pHints) {
    hints = *pHints;
    // These hint fields must be zero; a caller that did not clear its structure is caught here.
    if (hints.ai_addrlen || hints.ai_canonname || hints.ai_addr || hints.ai_next) return fail(EAI_FAIL);
  }
  const int known = AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST | AI_NUMERICSERV | AI_ALL | AI_ADDRCONFIG | AI_V4MAPPED;
  // A canonical name can be asked for only together with a node name.
  if ((hints.ai_flags & ~known) || ((hints.ai_flags & AI_CANONNAME) && !pNodeName)) return fail(EAI_BADFLAGS);
  if (hints.ai_family != AF_UNSPEC && hints.ai_family != AF_INET && hints.ai_family != AF_INET6)
    return fail(EAI_FAMILY);
  if (hints.ai_socktype < 0 || hints.ai_socktype > SOCK_RAW) return fail(EAI_SOCKTYPE);

  int port = 0;
  if (pServiceName) {
    port = NumericPort(pServiceName);
    if (port < 0) {
      if (hints.ai_flags & AI_NUMERICSERV) return fail(EAI_NONAME);
      // The datagram test comes first, so a conflicting stream protocol does not override it. With
      // neither hint the first table entry of that name decides.
      const char* proto = hints.ai_socktype == SOCK_DGRAM || hints.ai_protocol == IPPROTO_UDP   ? "udp"
                          : hints.ai_socktype == SOCK_STREAM || hints.ai_protocol == IPPROTO_TCP ? "tcp"
                                                                                                 : nullptr;
      const Service* s = ServiceByName(pServiceName, proto);
      if (!s) return fail(EAI_SERVICE);
      port = s->port;
    }
  }

  std::vector<Addr> addrs;
  std::string canonical;
  if (!pNodeName) {
    Addr any6, any4;
    any6.family = 6;
    any4.family = 4;
    // Without a node name, a passive caller gets the wildcard addresses to bind to and any other
    // gets loopback, IPv6 first in both cases.
    addrs = (hints.ai_flags & AI_PASSIVE) ? std::vector<Addr>{any6, any4} : std::vector<Addr>{Loopback(6), Loopback(4)};
  } else {
    Addr numeric;
    if (ParseNumeric(pNodeName, &numeric)) {
      addrs = {numeric};
      canonical = pNodeName;
    } else if (hints.ai_flags & AI_NUMERICHOST) {
      // Fails before the hosts file is read, as the caller allowed only numeric text.
      return fail(EAI_NONAME);
    } else {
      addrs = ResolveName(pNodeName, &canonical);
    }
  }
  if (addrs.empty()) return fail(EAI_NONAME);
  // Keeps the addresses of the wanted family in their resolved order; a name that has only the
  // other family ends as EAI_NONAME.
  std::vector<Addr> chosen;
  for (const auto& a : addrs)
    if (hints.ai_family == AF_UNSPEC || (hints.ai_family == AF_INET6) == (a.family == 6)) chosen.push_back(a);
  if (chosen.empty()) return fail(EAI_NONAME);

  // One block per entry: the record, its socket address, then the
  // canonical name of the first entry.
  ADDRINFOA* head = nullptr;
  // Always points at the link to fill next, so entries are appended in order without a special
  // case for the first.
  ADDRINFOA** tail = &head;
  for (size_t i = 0; i < chosen.size(); ++i) {
    bool withName = i == 0 && (hints.ai_flags & AI_CANONNAME);
    size_t size = sizeof(ADDRINFOA) + sizeof(SOCKADDR_STORAGE) + (withName ? canonical.size() + 1 : 0);
    // Zeroed memory leaves ai_next null, so the list is properly ended after every append, and
    // ai_canonname null on entries without a name.
    auto* block = static_cast<BYTE*>(std::calloc(1, size));
    if (!block) {
      // Frees the entries built so far; *ppResult is still null, so the caller has nothing to
      // release.
      freeaddrinfo(head);
      return fail(EAI_MEMORY);
    }
    auto* ai = reinterpret_cast<ADDRINFOA*>(block);
    auto* sa = reinterpret_cast<sockaddr*>(block + sizeof(ADDRINFOA));
    Addr a = chosen[i];
    a.port = static_cast<uint16_t>(port);
    // Passed in as the space available and read back below as the address length.
    int len = sizeof(SOCKADDR_STORAGE);
    WriteSockaddr(a, sa, &len);
    ai->ai_flags = hints.ai_flags;
    ai->ai_family = a.family == 6 ? AF_INET6 : AF_INET;
    ai->ai_socktype = hints.ai_socktype;
    ai->ai_protocol = hints.ai_protocol;
    ai->ai_addrlen = static_cast<size_t>(len);
    ai->ai_addr = sa;
    if (withName) {
      ai->ai_canonname = reinterpret_cast<char*>(block + sizeof(ADDRINFOA) + sizeof(SOCKADDR_STORAGE));
      std::memcpy(ai->ai_canonname, canonical.c_str(), canonical.size() + 1);
    }
    *tail = ai;
    tail = &ai->ai_next;
  }
  *ppResult = head;
  SetLastError(0);
  return 0;
}

// One free per entry is enough because its socket address and name lie in the same block. The link
// is read before the block is released, and null is accepted.
VOID freeaddrinfo(PADDRINFOA pAddrInfo) {
  while (pAddrInfo) {
    PADDRINFOA next = pAddrInfo->ai_next;
    std::free(pAddrInfo);
    pAddrInfo = next;
  }
}

INT getnameinfo(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PCHAR pNodeBuffer, DWORD NodeBufferSize,
                PCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags) {
  auto fail = [](int e) { Fail(e); return e; };
  if (!Started()) return fail(WSANOTINITIALISED);
  if (int f = Fault("getnameinfo")) return fail(f);
  Addr a;
  if (int e = ReadSockaddr(pSockaddr, SockaddrLength, &a)) return fail(e);
  if (Flags & ~(NI_NOFQDN | NI_NUMERICHOST | NI_NAMEREQD | NI_NUMERICSERV | NI_DGRAM)) return fail(EAI_BADFLAGS);
  bool wantHost = pNodeBuffer && NodeBufferSize > 0;
  bool wantServ = pServiceBuffer && ServiceBufferSize > 0;
  // Either buffer may be left out, but not both.
  if (!wantHost && !wantServ) return fail(EAI_NONAME);
  if (wantHost) {
    std::string host;
    if (!(Flags & NI_NUMERICHOST)) {
      host = ReverseName(a);
      // Keeps the part before the first dot: "box.example" gives "box". Without a dot the whole
      // name stays.
      if (!host.empty() && (Flags & NI_NOFQDN)) host = host.substr(0, host.find('.'));
    }
    if (host.empty()) {
      // Reached when no name was found or a numeric host was asked for, so NI_NAMEREQD together
      // with NI_NUMERICHOST fails here.
      if (Flags & NI_NAMEREQD) return fail(EAI_NONAME);
      host = FormatNumeric(a);
    }
    if (int e = CopyOut(host, pNodeBuffer, NodeBufferSize)) return fail(e);
  }
  if (wantServ) {
    std::string serv;
    // A port missing from the table for the chosen protocol falls back to digits: 443 gives
    // "https", while 123 gives "ntp" only with NI_DGRAM and "123" otherwise.
    if (!(Flags & NI_NUMERICSERV))
      if (const Service* s = ServiceByPort(a.port, (Flags & NI_DGRAM) ? "udp" : "tcp")) serv = s->name;
    if (serv.empty()) serv = std::to_string(a.port);
    if (int e = CopyOut(serv, pServiceBuffer, ServiceBufferSize)) return fail(e);
  }
  SetLastError(0);
  return 0;
}

}  // extern "C"
