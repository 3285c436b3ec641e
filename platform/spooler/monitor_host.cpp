// The fake port monitor and the monitor host of the tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <memory>

#include "spool_internal.h"
#include "stand/machine.h"
#include "stand/monitor.h"
#include "win/kernel.h"
#include "win/modules.h"

namespace Stand::Spool {
namespace {

// Shared by the port table and by every open handle on the port. The socket is either -1 or owned
// here, and the last owner to let go closes it.
struct FakePort {
  std::u16string name;
  FakeDevice device;
  bool docOpen = false;
  COMMTIMEOUTS timeouts{};
  int socket = -1;  // the connection of a TCP port's open document
  ~FakePort() {
    if (socket >= 0) ::close(socket);
  }
};

// Windows numbers are used because the monitor reads these errors through GetLastError, where the
// host's own errno values would mean something else.
constexpr DWORD kConnectionRefused = 10061;  // WSAECONNREFUSED
constexpr DWORD kConnectionReset = 10054;    // WSAECONNRESET

// Takes the port in host byte order and returns a connected socket that the caller must close, or
// -1. A socket that could not connect is closed here.
int ConnectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What a port handle points to. Its share of the port keeps the port alive after a reset or after
// a new port of the same name has taken its place in the table.
struct OpenFakePort {
  std::shared_ptr<FakePort> port;
};

// Everything the fake monitor shares between calls; MLock must be held to read or change it.
struct MonitorState {
  std::map<std::u16string, std::shared_ptr<FakePort>> ports;  // by upper-case name
  std::vector<PortCall> calls;
  // By function name, such as "WritePort". A missing entry and an error of 0 both mean no failure.
  // The transparent comparison allows a lookup by string_view without making a string.
  std::map<std::string, DWORD, std::less<>> failures;
  std::map<std::string, bool, std::less<>> hidden;
};

// Not recursive: Record and Injected take it themselves, so their callers must have let go of it.
std::mutex& MLock() {
  static std::mutex m;
  return m;
}

// Made at first use and not destroyed, so the pointer held by the reset callback stays valid. A
// reset puts a fresh state in the same place. Callers hold MLock themselves.
MonitorState& M() {
  static MonitorState* s = [] {
    auto* st = new MonitorState;
    Stand::RegisterReset("fake port monitor", [st] {
      std::lock_guard<std::mutex> g(MLock());
      *st = MonitorState{};
    });
    return st;
  }();
  return *s;
}

// Makes port names match without regard to case, for ASCII letters alone: "lpt1:" becomes "LPT1:",
// and other characters stay as they are.
std::u16string UpperPortKey(std::u16string_view s) {
  std::u16string u(s);
  for (auto& c : u)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
  return u;
}

std::u16string MonitorStr(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

int g_monitorTag;  // its address is the fake monitor's handle

// Records the call; answers the injected failure for it, if any.
BOOL Record(PortCall call, BOOL result, DWORD error) {
  {
    std::lock_guard<std::mutex> g(MLock());
    auto it = M().failures.find(call.function);
    // The injected error replaces even a good result, and by then the function's work may be done.
    // A failed WritePort, for instance, may already have passed its bytes on and set its count.
    // Functions that must not act at all ask Injected first.
    if (it != M().failures.end() && it->second) {
      result = FALSE;
      error = it->second;
    }
    call.result = result;
    call.error = result ? 0 : error;
    M().calls.push_back(call);
  }
  // Set last and outside the lock, so nothing in between can change what the caller reads. Success
  // sets it to 0.
  SetLastError(result ? 0 : error);
  return result;
}

// Lets a function fail before it has any effect. The error is written only when the answer is
// true.
bool Injected(std::string_view function, DWORD* error) {
  std::lock_guard<std::mutex> g(MLock());
  auto it = M().failures.find(function);
  if (it == M().failures.end() || !it->second) return false;
  *error = it->second;
  return true;
}

// Null gives no port. Any other handle must come from FakeOpenPort and not be closed yet, because
// it is cast without a check.
std::shared_ptr<FakePort> PortOf(HANDLE h) {
  if (!h) return nullptr;
  return static_cast<OpenFakePort*>(h)->port;
}

BOOL FakeOpenPort(HANDLE, LPWSTR pName, PHANDLE pHandle) {
  PortCall c{"OpenPort", MonitorStr(pName)};
  DWORD error = 0;
  // Asked before the lookup, so an injected error is also the answer for a port that does not
  // exist.
  if (Injected("OpenPort", &error)) return Record(c, FALSE, error);
  std::shared_ptr<FakePort> port;
  {
    // This scope must end before Record, which takes the same lock.
    std::lock_guard<std::mutex> g(MLock());
    auto it = M().ports.find(UpperPortKey(c.port));
    if (it != M().ports.end()) port = it->second;
  }
  // An unknown port is reported first, even when the place for the handle is missing as well.
  if (!port || !pHandle) return Record(c, FALSE, port ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
  *pHandle = new OpenFakePort{port};
  return Record(c, TRUE, 0);
}

BOOL FakeStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  auto port = PortOf(hPort);
  PortCall c{"StartDocPort", port ? port->name : u""};
  c.printer = MonitorStr(pPrinterName);
  c.jobId = JobId;
  c.level = Level;
  // The document name is the first field at levels 1 to 3, so one cast serves them all. Other
  // levels are recorded without a name.
  if (pDocInfo && Level >= 1 && Level <= 3) c.document = MonitorStr(reinterpret_cast<DOC_INFO_1W*>(pDocInfo)->pDocName);
  if (!port) return Record(c, FALSE, ERROR_INVALID_HANDLE);
  DWORD error = 0;
  if (Injected("StartDocPort", &error)) return Record(c, FALSE, error);
  if (port->device.tcpPort) {
    // A document started again without an end would otherwise leak its old connection.
    if (port->socket >= 0) ::close(port->socket);
    port->socket = ConnectLoopback(port->device.tcpPort);
    // The port is left with no connection, and docOpen is not set by this call.
    if (port->socket < 0) return Record(c, FALSE, kConnectionRefused);
  }
  port->docOpen = true;
  return Record(c, TRUE, 0);
}

BOOL FakeWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  auto port = PortOf(hPort);
  PortCall c{"WritePort", port ? port->name : u""};
  // Cleared first, so a call refused on the next line reports no bytes.
  if (pcbWritten) *pcbWritten = 0;
  if (!port || !pcbWritten || (!pBuffer && cbBuf)) return Record(c, FALSE, ERROR_INVALID_PARAMETER);
  // The bytes are copied when something will use them, the record or the device's own function.
  // Otherwise their count is enough.
  const bool keep = port->device.recordBytes || port->device.write;
  std::string bytes = keep ? std::string(reinterpret_cast<const char*>(pBuffer), cbBuf) : std::string();
  // A port without a connection or a write function takes everything it is given.
  DeviceWrite w{cbBuf, 0};
  // The connection comes before a write function if a port has both.
  if (port->device.tcpPort) {
    // MSG_NOSIGNAL turns a closed connection into an error, where a plain send could end the
    // process with SIGPIPE. An empty write skips the send and succeeds while the connection is
    // open. A partial send is passed on as a short write.
    ssize_t sent = port->socket >= 0 && cbBuf ? ::send(port->socket, pBuffer, cbBuf, MSG_NOSIGNAL) : 0;
    if (port->socket < 0 || sent < 0)
      w = {0, kConnectionReset};
    else
      w = {static_cast<DWORD>(sent), 0};
  } else if (port->device.write) {
    w = port->device.write(bytes);
  }
  // A device function may claim more than it was offered. Without the limit, the resize below
  // would add zero bytes that were never sent.
  if (w.taken > cbBuf) w.taken = cbBuf;
  if (port->device.recordBytes) {
    // Keeps the part that was taken: of 10 bytes offered with 4 taken, the record has the first 4.
    bytes.resize(w.taken);
    c.bytes = std::move(bytes);
  }
  c.taken = w.taken;
  *pcbWritten = w.taken;
  // A device can take some bytes and still report an error. The count is then set although the
  // call returns FALSE.
  return Record(c, w.error == 0, w.error);
}

BOOL FakeReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  auto port = PortOf(hPort);
  PortCall c{"ReadPort", port ? port->name : u""};
  if (pcbRead) *pcbRead = 0;
  if (!port || !pcbRead || (!pBuffer && cbBuffer)) return Record(c, FALSE, ERROR_INVALID_PARAMETER);
  DeviceRead r;
  if (port->device.read) r = port->device.read(cbBuffer);
  // Bytes past the end of the caller's buffer are dropped here and not held for the next read.
  if (r.bytes.size() > cbBuffer) r.bytes.resize(cbBuffer);
  // An empty answer skips the copy, since the buffer may be null when its size is 0.
  if (!r.bytes.empty()) memcpy(pBuffer, r.bytes.data(), r.bytes.size());
  *pcbRead = static_cast<DWORD>(r.bytes.size());
  c.bytes = r.bytes;
  return Record(c, r.error == 0, r.error);
}

BOOL FakeEndDocPort(HANDLE hPort) {
  auto port = PortOf(hPort);
  PortCall c{"EndDocPort", port ? port->name : u""};
  if (!port) return Record(c, FALSE, ERROR_INVALID_HANDLE);
  port->docOpen = false;
  // Closing the connection is how the receiver learns that the job has ended. The call also
  // succeeds when no document is open.
  if (port->socket >= 0) ::close(port->socket);
  port->socket = -1;
  return Record(c, TRUE, 0);
}

BOOL FakeClosePort(HANDLE hPort) {
  auto port = PortOf(hPort);
  PortCall c{"ClosePort", port ? port->name : u""};
  if (!port) return Record(c, FALSE, ERROR_INVALID_HANDLE);
  // The record took its copy of the name beforehand, so it can still be logged. The port itself
  // lives on in the table, along with a connection whose document was not ended.
  delete static_cast<OpenFakePort*>(hPort);
  return Record(c, TRUE, 0);
}

BOOL FakeGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR, LPWSTR lpInBuffer, DWORD cbInBuffer,
                                LPWSTR lpOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbReturned) {
  auto port = PortOf(hPort);
  PortCall c{"GetPrinterDataFromPort", port ? port->name : u""};
  c.control = ControlID;
  c.level = cbOutBuffer;  // the size offered
  if (lpcbReturned) *lpcbReturned = 0;
  if (!port) return Record(c, FALSE, ERROR_INVALID_HANDLE);
  if (!port->device.control) return Record(c, FALSE, ERROR_NOT_SUPPORTED);
  // The input is a count of bytes, not characters, despite the wide pointer. A null pointer gives
  // an empty input whatever the count says.
  std::string in(lpInBuffer ? reinterpret_cast<const char*>(lpInBuffer) : "", lpInBuffer ? cbInBuffer : 0);
  DeviceRead r = port->device.control(ControlID, in, cbOutBuffer);
  // An answer that is too long is cut without an error of its own, and the returned size is the
  // size after the cut.
  if (r.bytes.size() > cbOutBuffer) r.bytes.resize(cbOutBuffer);
  if (lpOutBuffer && !r.bytes.empty()) memcpy(lpOutBuffer, r.bytes.data(), r.bytes.size());
  if (lpcbReturned) *lpcbReturned = static_cast<DWORD>(r.bytes.size());
  c.bytes = r.bytes;
  return Record(c, r.error == 0, r.error);
}

BOOL FakeSetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD) {
  auto port = PortOf(hPort);
  PortCall c{"SetPortTimeOuts", port ? port->name : u""};
  if (!port || !lpCTO) return Record(c, FALSE, ERROR_INVALID_PARAMETER);
  c.timeouts = *lpCTO;
  port->timeouts = *lpCTO;
  return Record(c, TRUE, 0);
}

// Filled anew in the same storage on each call. A change of the hidden entries therefore shows
// after the next call, also through a pointer handed out earlier.
MONITOR2& Table() {
  static MONITOR2 t;
  t = MONITOR2{};
  t.cbSize = sizeof(MONITOR2);
  // Locks for each name separately. A name without an entry counts as shown.
  auto shown = [](const char* name) {
    std::lock_guard<std::mutex> g(MLock());
    auto it = M().hidden.find(name);
    return it == M().hidden.end() || !it->second;
  };
  if (shown("OpenPort")) t.pfnOpenPort = FakeOpenPort;
  if (shown("StartDocPort")) t.pfnStartDocPort = FakeStartDocPort;
  if (shown("WritePort")) t.pfnWritePort = FakeWritePort;
  if (shown("ReadPort")) t.pfnReadPort = FakeReadPort;
  if (shown("EndDocPort")) t.pfnEndDocPort = FakeEndDocPort;
  if (shown("ClosePort")) t.pfnClosePort = FakeClosePort;
  if (shown("GetPrinterDataFromPort")) t.pfnGetPrinterDataFromPort = FakeGetPrinterDataFromPort;
  if (shown("SetPortTimeOuts")) t.pfnSetPortTimeOuts = FakeSetPortTimeOuts;
  return t;
}

// MONITORREG over the registry; the spooler handle is not used.
HKEY K(HANDLE h) { return reinterpret_cast<HKEY>(h); }
// This and the functions below fit the registry calls to the signatures of MONITORREG: keys travel
// as plain handles, the last argument is dropped, and the registry's own error code is returned.
LONG RegCreate(HANDLE hcKey, LPCWSTR sub, DWORD options, DWORD sam, PVOID sa, PHANDLE out, PDWORD disp, HANDLE) {
  return RegCreateKeyExW(K(hcKey), sub, 0, nullptr, options, sam, static_cast<struct _SECURITY_ATTRIBUTES*>(sa),
                         reinterpret_cast<PHKEY>(out), disp);
}
LONG RegOpen(HANDLE hcKey, LPCWSTR sub, DWORD sam, PHANDLE out, HANDLE) {
  return RegOpenKeyExW(K(hcKey), sub, 0, sam, reinterpret_cast<PHKEY>(out));
}
LONG RegClose(HANDLE hcKey, HANDLE) { return RegCloseKey(K(hcKey)); }
LONG RegDelete(HANDLE hcKey, LPCWSTR sub, HANDLE) { return RegDeleteKeyW(K(hcKey), sub); }
LONG RegEnum(HANDLE hcKey, DWORD i, LPWSTR name, PDWORD cch, PFILETIME ft, HANDLE) {
  return RegEnumKeyExW(K(hcKey), i, name, cch, nullptr, nullptr, nullptr, ft);
}
LONG RegInfo(HANDLE hcKey, PDWORD subKeys, PDWORD cbKey, PDWORD values, PDWORD cbValue, PDWORD cbData, PDWORD cbSd,
             PFILETIME ft, HANDLE) {
  // The class name and its lengths have no place in the MONITORREG call, so they are not asked
  // for.
  return RegQueryInfoKeyW(K(hcKey), nullptr, nullptr, nullptr, subKeys, cbKey, nullptr, values, cbValue, cbData, cbSd,
                          ft);
}
LONG RegSet(HANDLE hcKey, LPCWSTR name, DWORD type, const BYTE* data, DWORD cb, HANDLE) {
  return RegSetValueExW(K(hcKey), name, 0, type, data, cb);
}
LONG RegDelValue(HANDLE hcKey, LPCWSTR name, HANDLE) { return RegDeleteValueW(K(hcKey), name); }
LONG RegEnumVal(HANDLE hcKey, DWORD i, LPWSTR name, PDWORD cch, PDWORD type, PBYTE data, PDWORD cb, HANDLE) {
  return RegEnumValueW(K(hcKey), i, name, cch, nullptr, type, data, cb);
}
LONG RegQuery(HANDLE hcKey, LPCWSTR name, PDWORD type, PBYTE data, PDWORD cb, HANDLE) {
  return RegQueryValueExW(K(hcKey), name, nullptr, type, data, cb);
}

int g_spoolerTag;  // its address is the spooler handle given to monitors

}  // namespace
}  // namespace Stand::Spool

namespace Stand {

using namespace Spool;

// A name that differs only in case replaces the earlier port. Handles already open keep using the
// old one, and the next OpenPort finds the new one.
void AddFakePort(std::u16string_view name, FakeDevice device) {
  std::lock_guard<std::mutex> g(MLock());
  auto port = std::make_shared<FakePort>();
  port->name = name;
  port->device = std::move(device);
  M().ports[UpperPortKey(name)] = port;
}

std::vector<PortCall> TakePortCalls() {
  std::lock_guard<std::mutex> g(MLock());
  std::vector<PortCall> out;
  // The swap hands over the log and empties it in one step under the lock, so no call is lost or
  // reported twice.
  out.swap(M().calls);
  return out;
}

// The failure holds for every later call of that function until it is set to 0 or the state is
// reset.
void FailPortCall(std::string_view function, DWORD error) {
  std::lock_guard<std::mutex> g(MLock());
  M().failures[std::string(function)] = error;
}

// The entry becomes null in the table at the next FakePortMonitor call, which lets a monitor meet
// a port monitor that lacks it.
void HidePortEntry(std::string_view function, bool hidden) {
  std::lock_guard<std::mutex> g(MLock());
  M().hidden[std::string(function)] = hidden;
}

MONITOR2* FakePortMonitor() { return &Table(); }
HANDLE FakePortMonitorHandle() { return &g_monitorTag; }

MonitorHost::~MonitorHost() { Unload(); }

DWORD MonitorHost::Load(std::u16string_view file, std::u16string_view monitorName) {
  std::u16string f(file);
  module_ = LoadLibraryW(f.c_str());
  if (!module_) return GetLastError();
  auto init = reinterpret_cast<PFN_InitializePrintMonitor2>(
      reinterpret_cast<void*>(GetProcAddress(module_, "InitializePrintMonitor2")));
  if (!init) {
    // Read before FreeLibrary, which may change it.
    DWORD e = GetLastError();
    FreeLibrary(module_);
    module_ = nullptr;
    return e;
  }
  // If this fails, the module stays loaded until Unload.
  return Attach(init, monitorName);
}

DWORD MonitorHost::Attach(PFN_InitializePrintMonitor2 initialize, std::u16string_view monitorName) {
  std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\" + std::u16string(monitorName);
  HKEY root = nullptr;
  {
    // The scope covers just the making of the key, so the monitor's own start below runs outside
    // it.
    RegistrySystemScope system;
    LONG e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr);
    if (e != ERROR_SUCCESS) return static_cast<DWORD>(e);
  }
  // The old key is closed after the new one is open, so a failed creation leaves the earlier
  // attachment as it was.
  if (root_) RegCloseKey(reinterpret_cast<HKEY>(root_));
  root_ = root;
  // Filled by position, so the order must follow the fields of MONITORREG.
  reg_ = MONITORREG{sizeof(MONITORREG), RegCreate, RegOpen,  RegClose,    RegDelete, RegEnum,
                    RegInfo,            RegSet,    RegDelValue, RegEnumVal, RegQuery};
  // Both structures are members because a monitor may keep the pointers it gets here beyond the
  // call. TRUE and the null name stand for the local machine.
  init_ = MONITORINIT{sizeof(MONITORINIT), &g_spoolerTag, root_, &reg_, TRUE, nullptr};
  table_ = initialize(&init_, &monitor_);
  return table_ ? ERROR_SUCCESS : GetLastError();
}

namespace {
// The ports the hosted monitors hold open, for the spooler's printer-data path.
struct OpenMonitorPort {
  // In upper case, as UpperPort makes it, so lookups must fold their name the same way.
  std::u16string port;
  LPMONITOR2 table;
  HANDLE handle;
};
// Separate from MLock and not held while a monitor is called, so a monitor can call back into the
// fake port functions freely.
std::mutex g_openPortsLock;
std::vector<OpenMonitorPort>& OpenPorts() {
  static std::vector<OpenMonitorPort> ports;
  return ports;
}
std::u16string UpperPort(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}
}  // namespace

// False means that no hosted monitor holds the port open or that its table lacks the function; the
// error is then left alone. True means the monitor was asked, and its error tells whether it could
// answer.
bool Spool::AskPortMonitor(const std::u16string& port, const char16_t* valueName, BYTE* data, DWORD size, DWORD* needed,
                    DWORD* error) {
  LPMONITOR2 table = nullptr;
  HANDLE handle = nullptr;
  {
    std::lock_guard<std::mutex> g(g_openPortsLock);
    // The search does not stop at a match, so the handle opened last is used when a port is open
    // more than once.
    for (const auto& o : OpenPorts())
      if (o.port == UpperPort(port)) table = o.table, handle = o.handle;
  }
  if (!table || !table->pfnGetPrinterDataFromPort) return false;
  std::u16string name = valueName ? valueName : u"";
  // The monitor's return value is not looked at, so the last error carries the result. It must
  // start at 0 because a function that succeeds need not set it.
  SetLastError(0);
  table->pfnGetPrinterDataFromPort(handle, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(data), size, needed);
  *error = GetLastError();
  return true;
}

BOOL MonitorHost::OpenPort(std::u16string_view port, std::u16string_view printer, HANDLE* handle) {
  // Needs a monitor with OpenPortEx, the entry that receives another monitor to stand on. The fake
  // one is passed in for that.
  if (!table_ || !table_->pfnOpenPortEx) return Fail(ERROR_INVALID_FUNCTION);
  std::u16string p(port), n(printer);
  // The strings are copied because the call takes writable, zero-terminated text. An empty printer
  // name goes in as null.
  BOOL ok = table_->pfnOpenPortEx(monitor_, FakePortMonitorHandle(), p.data(), n.empty() ? nullptr : n.data(), handle,
                                  FakePortMonitor());
  // Listed only when the monitor gave a real handle, so AskPortMonitor is not led to a port that
  // failed to open.
  if (ok && handle && *handle) {
    std::lock_guard<std::mutex> g(g_openPortsLock);
    OpenPorts().push_back({UpperPort(p), table_, *handle});
  }
  return ok;
}

BOOL MonitorHost::ClosePort(HANDLE handle) {
  if (!table_ || !table_->pfnClosePort) return Fail(ERROR_INVALID_FUNCTION);
  {
    // The entry goes before the port is closed, so AskPortMonitor cannot newly pick up a handle
    // that is about to die. It stays gone even if the monitor then fails to close.
    std::lock_guard<std::mutex> g(g_openPortsLock);
    auto& ports = OpenPorts();
    for (auto it = ports.begin(); it != ports.end();)
      it = it->handle == handle ? ports.erase(it) : it + 1;
  }
  return table_->pfnClosePort(handle);
}

BOOL MonitorHost::PrintJob(HANDLE port, std::u16string_view printer, DWORD jobId, std::u16string_view document,
                           const std::vector<std::string>& chunks, unsigned maxRetries) {
  // All three entries are checked before the document starts, so a job is not begun that could not
  // be ended.
  if (!table_ || !table_->pfnStartDocPort || !table_->pfnWritePort || !table_->pfnEndDocPort)
    return Fail(ERROR_INVALID_FUNCTION);
  std::u16string p(printer), d(document), type = u"RAW";
  DOC_INFO_1W info{d.data(), nullptr, type.data()};
  // A document that did not start is not ended either.
  if (!table_->pfnStartDocPort(port, p.data(), jobId, 1, reinterpret_cast<LPBYTE>(&info))) return FALSE;
  for (const std::string& chunk : chunks) {
    size_t done = 0;
    // Counts the empty answers for this chunk, and progress in between does not clear it. With
    // maxRetries at 2 the third empty answer gives up; with 0 the first one does.
    unsigned zeroAnswers = 0;
    while (done < chunk.size()) {
      DWORD written = 0;
      // Offers what is left after a short write: of a 10-byte chunk with 4 taken, the next call
      // gets the last 6. The copy also gives the monitor a writable buffer.
      std::string rest = chunk.substr(done);
      if (!table_->pfnWritePort(port, reinterpret_cast<LPBYTE>(rest.data()), static_cast<DWORD>(rest.size()),
                                &written)) {
        // Kept over EndDocPort, which may set an error of its own and hide the one that stopped
        // the job.
        DWORD e = GetLastError();
        table_->pfnEndDocPort(port);
        SetLastError(e);
        return FALSE;
      }
      if (written == 0 && ++zeroAnswers > maxRetries) {
        table_->pfnEndDocPort(port);
        return Fail(ERROR_TIMEOUT);
      }
      done += written;
    }
  }
  // The whole job counts as printed only if its end succeeds too.
  return table_->pfnEndDocPort(port);
}

// Can be called again, and the destructor does so, because each member is cleared once it is
// released. Open ports are taken off the list but not closed through the monitor.
void MonitorHost::Unload() {
  {
    std::lock_guard<std::mutex> g(g_openPortsLock);
    auto& ports = OpenPorts();
    for (auto it = ports.begin(); it != ports.end();)
      it = it->table == table_ ? ports.erase(it) : it + 1;
  }
  // Runs while the registry key is still open, since the monitor may use it during its shutdown.
  if (table_ && table_->pfnShutdown) table_->pfnShutdown(monitor_);
  table_ = nullptr;
  monitor_ = nullptr;
  if (root_) RegCloseKey(reinterpret_cast<HKEY>(root_));
  root_ = nullptr;
  // Comes last, because the table and the shutdown function may lie inside this module.
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

}  // namespace Stand
