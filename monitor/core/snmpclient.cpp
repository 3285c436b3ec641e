// netprobe bound at run time from this build's driver folder; reads and walks
// through its device-query object.
#include "snmpclient.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "netprobe/exports.h"
#include "stand/machine.h"
#include "values/value.h"
#include "win/wincrypt.h"
#include "win/winsock.h"

namespace Statmon {

struct SnmpClient {
  HMODULE library;
  NqsCreatePduListFn createList;
  NqcCreateGetDataFn createGetData;
  char host[2048];
  char community[2048];
  char securityName[64];
  char authPass[128];
  char privPass[128];
  Qvpf::NqcSnmpV3Params v3;
  bool v3Read;  // the administrator's setting read (at the first SNMPv3 request)
  SnmpResult* results;
};

namespace {

// The method the last answered request used, shared by every port: only a
// hint for the next request, so a request that nobody answered leaves it.
std::atomic<int32_t> g_method{-1};
std::atomic<uint16_t> g_port{161};
// The wait for each of a request's two tries.
constexpr uint32_t kRequestTimeout = 3000;
std::atomic<uint32_t> g_timeout{kRequestTimeout};

// Both are process state: the next monitor in this process starts afresh.
struct ResetRegistration {
  ResetRegistration() {
    Stand::RegisterReset("statmon snmp method and port", [] {
      g_method = -1;
      g_port = 161;
      g_timeout = kRequestTimeout;
    });
  }
} g_resetRegistration;

constexpr char16_t kSettingsKey[] = u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers";

// Clears a secret so that it does not linger in freed memory.
void Wipe(void* block, size_t size) {
  volatile char* p = static_cast<volatile char*>(block);
  while (size--) *p++ = 0;
}

bool SameTextNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

void CopyText(char* target, size_t capacity, const char* source) {
  size_t n = source ? strnlen(source, capacity - 1) : 0;
  if (n) memcpy(target, source, n);
  target[n] = 0;
}

// A pass phrase of the SNMPv3 setting: sealed in the registry when an
// administrator set one, else the shipped default.
void ReadSecret(HKEY key, const char16_t* name, char* out, size_t capacity, const char* fallback) {
  CopyText(out, capacity, fallback);
  if (!key) return;
  BYTE sealed[1024];
  DWORD type = 0, size = sizeof sealed;
  if (RegQueryValueExW(key, name, nullptr, &type, sealed, &size) != ERROR_SUCCESS || type != REG_BINARY) return;
  DATA_BLOB in{size, sealed}, plain{0, nullptr};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain)) return;
  if (plain.pbData && plain.cbData && plain.cbData < capacity) {
    memcpy(out, plain.pbData, plain.cbData);
    out[plain.cbData] = 0;
  }
  if (plain.pbData) {
    Wipe(plain.pbData, plain.cbData);
    LocalFree(plain.pbData);
  }
}

void ShippedV3Setting(SnmpClient* c) {
  CopyText(c->securityName, sizeof c->securityName, "qvdrivers");
  CopyText(c->authPass, sizeof c->authPass, "k9VobRelu2WinaQ5pyT7");
  CopyText(c->privPass, sizeof c->privPass, "Hoz8Tiv3ceGam6RupoW1");
  c->v3 = {c->securityName, 2, 1, 1, c->authPass, c->privPass, ""};
}

// The SNMPv3 setting as the registry holds it now. Read when a client first
// makes an SNMPv3 request, not at its creation: most clients (one each
// tracking pass) only make community requests, and unsealing the pass
// phrases costs two registry reads and two decryptions.
void LoadV3Setting(SnmpClient* c) {
  c->v3Read = true;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) key = nullptr;
  CopyText(c->securityName, sizeof c->securityName, "qvdrivers");
  if (key) {
    char name[64] = {};
    DWORD type = 0, size = sizeof name - 1;
    if (RegQueryValueExA(key, "SnmpSecurityName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ && name[0])
      CopyText(c->securityName, 33, name);
  }
  ReadSecret(key, u"SnmpAuthPassphrase", c->authPass, sizeof c->authPass, "k9VobRelu2WinaQ5pyT7");
  ReadSecret(key, u"SnmpPrivPassphrase", c->privPass, sizeof c->privPass, "Hoz8Tiv3ceGam6RupoW1");
  if (key) RegCloseKey(key);
  c->v3 = {c->securityName, 2, 1, 1, c->authPass, c->privPass, ""};
}

// The driver folder of this build's environment, then "\3\" and the file.
bool LibraryPath(const char* file, char* path, size_t capacity) {
#if defined(__i386__)
  static char16_t environment[] = u"Windows NT x86";
#else
  static char16_t environment[] = u"Windows x64";
#endif
  BYTE folder[1024] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, environment, 1, folder, sizeof folder - 2, &needed)) return false;
  char* narrow = WideToAnsi(reinterpret_cast<LPCWSTR>(folder));
  if (!narrow) return false;
  int n = snprintf(path, capacity, "%s\\3\\%s", narrow, file);
  FreeNarrow(narrow);
  return n > 0 && static_cast<size_t>(n) < capacity;
}

// Rewrites the host as the numeric form of its first address; the address
// family of that address (AF_INET when it cannot be resolved).
int NormaliseHost(char* host) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return AF_INET;
  int family = AF_INET;
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOA* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
    family = found->ai_family;
    char numeric[257] = {};
    if (getnameinfo(found->ai_addr, static_cast<socklen_t>(found->ai_addrlen), numeric, 256, nullptr, 0,
                    NI_NUMERICHOST) == 0)
      CopyText(host, 257, numeric);
    freeaddrinfo(found);
  }
  WSACleanup();
  return family;
}

int32_t AddressType(int family) { return family == AF_INET6 ? 4 : 1; }

// The method of an attempt: the remembered one first (a community request
// while none is known), the other one on the retry.
int32_t ChooseMethod(SnmpClient* c, Qvpf::INqcGetData* q, int retry) {
  const int32_t known = g_method.load();
  const int32_t first = known == 2 ? 2 : 0;
  const int32_t method = !retry ? first : (first == 0 ? 2 : 0);
  if (method == 0) q->set_community(c->community);
  return method;
}

// A query object with the method chosen, opened and given the identifier.
Qvpf::INqcGetData* Prepare(SnmpClient* c, const char* oid, int retry, int32_t* method) {
  int32_t result = 0;
  Qvpf::INqcGetData* q = c->createGetData(&result);
  if (!q) return nullptr;
  *method = ChooseMethod(c, q, retry);
  if (*method == 2 && !c->v3Read) LoadV3Setting(c);
  int32_t type = AddressType(NormaliseHost(c->host));
  if (q->open(c->host, type, g_port.load(), *method, &c->v3, static_cast<int32_t>(g_timeout.load()), 1, 0) != 0 || q->add_oid(oid, 0) != 0) {
    q->release();
    return nullptr;
  }
  return q;
}

int GetOnce(SnmpClient* c, char* textOut, int32_t* intOut, const char* oid, int retry) {
  int32_t method = 0;
  Qvpf::INqcGetData* q = Prepare(c, oid, retry, &method);
  if (!q) return 0;
  int32_t r;
  if (textOut) {
    char buffer[Qvpf::NQC_STRING_MAX + 1] = {};
    r = q->get_string(buffer);
    if (r == 0) CopyText(textOut, 256, buffer);
  } else {
    r = q->get_int(intOut);
  }
  if (r != 0 && !retry) {
    q->release();
    return GetOnce(c, textOut, intOut, oid, 1);
  }
  q->release();
  if (r == 0) g_method = method;
  return r == 0 ? 1 : 0;
}

// The text of a value (at most 255 characters), or "" when it has none.
void ValueText(Qvpf::INqsSnmpValue* value, char* out) {
  out[0] = 0;
  if (!value) return;
  int32_t error = 0;
  Qvpf::INqcString* text = value->to_text(&error);
  if (!text) return;
  if (error == 0 && text->get_data()) {
    size_t n = static_cast<size_t>(text->get_length());
    if (n > 255) n = 255;
    memcpy(out, text->get_data(), n);
    out[n] = 0;
  }
  text->release();
}

int WalkOnce(SnmpClient* c, const char* oid, int retry) {
  int32_t method = 0;
  Qvpf::INqcGetData* q = Prepare(c, oid, retry, &method);
  if (!q) return 0;
  int32_t result = 0;
  Qvpf::INqcPtrList<Qvpf::INqsPdu>* list = c->createList(&result);
  if (!list) {
    q->release();
    return 0;
  }
  if (q->walk(list, oid) != 0) {
    list->release();
    q->release();
    return retry ? 0 : WalkOnce(c, oid, 1);
  }
  g_method = method;
  Qvpf::INqcPtrListPosition* at = list->create_position(&result);
  int answer = 1;
  SnmpResult** tail = &c->results;
  while (*tail) tail = &(*tail)->next;
  for (Qvpf::INqsPdu* pdu = at ? list->get_at(at) : nullptr; pdu; list->move_next(at), pdu = list->get_at(at)) {
    Qvpf::INqsVarBindList* bindings = pdu->get_bindings();
    Qvpf::INqsVarBind* first = bindings && bindings->get_count() ? bindings->get_index(0) : nullptr;
    if (!first) continue;
    auto* record = static_cast<SnmpResult*>(Alloc(sizeof(SnmpResult)));
    if (!record) {
      answer = 0;
      break;
    }
    Qvpf::INqsObjectId* id = first->get_object_id();
    ValueText(id, record->oid);
    Qvpf::INqsSnmpValue* value = first->get_value();
    int32_t error = 0;
    record->value = value ? value->get_int32(&error) : 0;
    if (error) record->value = 0;
    ValueText(value, record->text);
    *tail = record;
    tail = &record->next;
  }
  if (at) list->release_position(at);
  list->release();
  q->release();
  return answer;
}

}  // namespace

int32_t SnmpRequestMethod() { return g_method.load(); }
void SetSnmpRequestMethod(int32_t method) { g_method = method; }
void SetSnmpPort(uint16_t port) { g_port = port ? port : 161; }
void SetSnmpTimeout(uint32_t milliseconds) { g_timeout = milliseconds ? milliseconds : kRequestTimeout; }
uint32_t SnmpTimeout() { return g_timeout.load(); }

SnmpClient* SnmpClientCreate(const char* host, const char* community, const char* libraryFileName) {
  if (!libraryFileName || !*libraryFileName || !host || !*host) return nullptr;
  auto* c = static_cast<SnmpClient*>(Alloc(sizeof(SnmpClient)));
  if (!c) return nullptr;
  ShippedV3Setting(c);
  char path[512];
  if (LibraryPath(libraryFileName, path, sizeof path)) c->library = LoadLibraryA(path);
  if (c->library) {
    c->createList = reinterpret_cast<NqsCreatePduListFn>(
        reinterpret_cast<void*>(GetProcAddress(c->library, NQS_CREATE_PDU_LIST_DECORATED)));
    if (!c->createList)
      c->createList = reinterpret_cast<NqsCreatePduListFn>(
          reinterpret_cast<void*>(GetProcAddress(c->library, NQS_CREATE_PDU_LIST_NAME)));
    c->createGetData = reinterpret_cast<NqcCreateGetDataFn>(
        reinterpret_cast<void*>(GetProcAddress(c->library, NQC_CREATE_GET_DATA_DECORATED)));
  }
  if (!c->library || !c->createList || !c->createGetData) {
    SnmpClientDestroy(c);
    return nullptr;
  }
  CopyText(c->host, sizeof c->host, host);
  NormaliseHost(c->host);
  CopyText(c->community, sizeof c->community, community && *community ? community : "public");
  return c;
}

void SnmpClientDestroy(SnmpClient* c) {
  if (!c) return;
  SnmpClearResults(c);
  if (c->library) FreeLibrary(c->library);
  Wipe(c->authPass, sizeof c->authPass);
  Wipe(c->privPass, sizeof c->privPass);
  Free(c);
}

const char* SnmpClientHost(const SnmpClient* c) { return c ? c->host : nullptr; }

int32_t SnmpAddressType(SnmpClient* c) { return c ? AddressType(NormaliseHost(c->host)) : 1; }

int SnmpGet(SnmpClient* c, char* textOut, int32_t* intOut, const char* oid) {
  if (!c || !oid || (textOut == nullptr) == (intOut == nullptr)) return 0;
  return GetOnce(c, textOut, intOut, oid, 0);
}

int SnmpWalk(SnmpClient* c, const char* oid) {
  if (!c || !oid) return 0;
  return WalkOnce(c, oid, 0);
}

int SnmpNextResult(SnmpClient* c, char* textOut, int32_t* intOut, char* oidOut) {
  if (!c || !c->results || (textOut == nullptr) == (intOut == nullptr)) return 0;
  SnmpResult* r = c->results;
  if (textOut) CopyText(textOut, 256, r->text);
  if (intOut) *intOut = r->value;
  if (oidOut) CopyText(oidOut, 256, r->oid);
  c->results = r->next;
  Free(r);
  return 1;
}

int SnmpClearResults(SnmpClient* c) {
  if (!c) return 0;
  while (c->results) {
    SnmpResult* next = c->results->next;
    Free(c->results);
    c->results = next;
  }
  return 1;
}

char* GetDeviceAddress(LPCWSTR portName) {
  if (!portName) return nullptr;
  if (SystemVersion().major >= 6) {
    char16_t name[300] = u",XcvPort ";
    size_t at = WideLength(name), n = WideLength(portName);
    if (at + n >= 300) return nullptr;
    memcpy(name + at, portName, n * sizeof(char16_t));
    HANDLE xcv = nullptr;
    if (!OpenPrinterW(name, &xcv, nullptr)) return nullptr;
    char16_t answer[131] = {};  // 260 bytes and a terminator
    DWORD needed = 0, status = 0;
    BOOL ok = XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<PBYTE>(answer), 260, &needed, &status);
    ClosePrinter(xcv);
    if (!ok || status != ERROR_SUCCESS) answer[0] = 0;
    return WideToAnsi(answer);
  }
  char16_t path[400] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  size_t at = WideLength(path), n = WideLength(portName);
  if (at + n >= 400) return nullptr;
  memcpy(path + at, portName, n * sizeof(char16_t));
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  char* result = nullptr;
  for (const char16_t* value : {u"IPAddress", u"HostName"}) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) continue;
    if (!size) size = 256;
    auto* text = static_cast<char16_t*>(Alloc(size + sizeof(char16_t)));
    if (!text) break;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS) {
      Free(result);
      result = WideToAnsi(text);
    }
    Free(text);
    if (result && *result) break;
  }
  RegCloseKey(key);
  return result;
}

void SnmpPortOpened(PortRecord* p) {
  if (!p) return;
  char* address = GetDeviceAddress(p->portName);
  FreeNarrow(p->snmpHost);
  p->snmpHost = address;
  SnmpClientDestroy(static_cast<SnmpClient*>(p->snmpQuery));
  p->snmpQuery = address && *address ? SnmpClientCreate(address, nullptr, kNetprobeFile) : nullptr;
}

BOOL SnmpDeviceId(PortRecord* p, char** text) {
  if (!p || !text) return FALSE;
  *text = nullptr;
  char* address = GetDeviceAddress(p->portName);
  bool same = address && p->snmpHost && SameTextNoCase(address, p->snmpHost);
  if (!same || !p->snmpQuery) {
    FreeNarrow(p->snmpHost);
    p->snmpHost = address;
    address = nullptr;
    SnmpClientDestroy(static_cast<SnmpClient*>(p->snmpQuery));
    p->snmpQuery = p->snmpHost && *p->snmpHost ? SnmpClientCreate(p->snmpHost, nullptr, kNetprobeFile) : nullptr;
  }
  FreeNarrow(address);
  auto* client = static_cast<SnmpClient*>(p->snmpQuery);
  if (!client) return FALSE;
  char value[256] = {};
  if (!SnmpGet(client, value, nullptr, kDeviceIdOid) || !value[0]) return FALSE;
  *text = CopyNarrow(value);
  return *text != nullptr;
}

void SnmpReleasePort(PortRecord* p) {
  if (!p) return;
  SnmpClientDestroy(static_cast<SnmpClient*>(p->snmpQuery));
  p->snmpQuery = nullptr;
}

void InstallSnmpParts() {
  Seams& s = GetSeams();
  s.networkPortOpened = SnmpPortOpened;
  s.networkDeviceId = SnmpDeviceId;
  s.releaseSnmp = SnmpReleasePort;
}

}  // namespace Statmon
