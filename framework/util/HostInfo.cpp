/*
 * Answers questions about the process, the machine and the window that hosts the driver's user
 * interface. Names and folders come from the registry, the environment and the command line; the
 * local address comes from Winsock, which is loaded for a single call and released after it.
 * Version checks are cached for the module and steer both the search for the system's printing
 * caption and the classification of the host. That classification combines the sheet's flags with
 * the window title, and CSystemUIInfo keeps its result.
 */
#include "util/HostInfo.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "stand/machine.h"
#include "util/ModuleCaches.h"
#include "util/PrinterUtil.h"
#include "util/Winsock.h"

namespace Qvpf {

namespace {

constexpr DWORD kDmNoPermission = 0x20;   // DM_NOPERMISSION
constexpr DWORD kDmUserDefault = 0x40;    // DM_USER_DEFAULT
constexpr DWORD kDpsNoPermission = 0x01;  // DPS_NOPERMISSION

// Folds a to z alone, so comparisons do not depend on the user's locale.
char16_t HostUpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

bool HostSameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (HostUpperAscii(a[i]) != HostUpperAscii(b[i])) return false;
  return true;
}

std::u16string Hex4(unsigned value) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string s(4, u'0');
  // Filled from the last digit backwards, which keeps the leading zeros: 0x411 gives "0411".
  for (int i = 3; i >= 0; --i, value >>= 4) s[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return s;
}

template <class F>
bool Resolve(HMODULE module, const char* name, F* fn) {
  // A missing export stores null and returns false, so callers can chain several lookups with &&
  // and stop at the first one absent.
  FARPROC p = GetProcAddress(module, name);
  *fn = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
  return p != nullptr;
}

// ---- cached version checks ----

struct CachedCheck {
  // Kept apart from the value so that a negative answer is cached as well.
  bool known = false;
  bool value = false;
};

struct VersionCache {
  CachedCheck xp, vista, win10;
};

VersionCache& Versions() {
  // Made on first use and freed when the module unloads. The initialiser does not run a second
  // time, so nothing may ask for a version after that release. The registered reset empties the
  // cache in place, which keeps the pointer valid.
  static VersionCache* cache = [] {
    auto* c = new VersionCache;
    Stand::RegisterReset("qvfw version checks", [c] { *c = VersionCache{}; });
    ReleaseAtUnload([] {
      delete cache;
      cache = nullptr;
    });
    return c;
  }();
  return *cache;
}

bool Cached(CachedCheck& check, DWORD major, DWORD minor) {
  if (!check.known) {
    check.value = IsWindowsVersionOrLater(major, minor);
    check.known = true;
  }
  return check.value;
}

// ---- Winsock, loaded for one call ----

// Loads "Ws2_32", starts Winsock 2.2 and reads the host name; the
// destructor undoes what was done.
class WinsockSession {
 public:
  WinsockSession() : module_(LoadLibraryW(u"Ws2_32")) {}
  // Cleanup has to run before the library is released, because the function pointer leads into
  // that library.
  ~WinsockSession() {
    if (started_ && cleanup_) cleanup_();
    if (module_) FreeLibrary(module_);
  }
  // A copy would stop Winsock and free the module a second time.
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

  HMODULE Module() const { return module_; }

  // 0, or the status that ends the call.
  WORD Start(char (&host)[260]) {
    // Callable only after ResolveCommon returned true, since the function pointers are null until
    // then. 0x0202 asks for version 2.2.
    Ws::WSADATA data{};
    if (startup_(0x0202, &data) != 0) return kAddrNoWinsock;
    // A start with another version still has to be stopped.
    started_ = true;
    if (data.wVersion != 0x0202) return kAddrNoWinsock;
    // Zeroing the buffer and setting its last byte guarantee a terminated name even if a long one
    // was cut.
    std::memset(host, 0, sizeof host);
    if (gethostname_(host, static_cast<int>(sizeof host)) != 0) return kAddrNoHostName;
    host[sizeof host - 1] = 0;
    return kAddrOk;
  }

  // The three functions both address lookups need; each lookup resolves its own extra ones through
  // Module().
  bool ResolveCommon() {
    return module_ && Resolve(module_, "WSAStartup", &startup_) && Resolve(module_, "WSACleanup", &cleanup_) &&
           Resolve(module_, "gethostname", &gethostname_);
  }

 private:
  HMODULE module_;
  Ws::WSAStartupFn startup_ = nullptr;
  Ws::WSACleanupFn cleanup_ = nullptr;
  Ws::GetHostNameFn gethostname_ = nullptr;
  bool started_ = false;
};

// Clears the text so that no partial address gets out, and returns 0 so that callers can fail in
// one statement.
int Fail(std::string& out, WORD& status, WORD code) {
  out.clear();
  status = code;
  return 0;
}

bool IsLinkLocal6(const UCHAR* b) { return b[0] == 0xFE && b[1] == 0x80; }

// fe80::1 and fe80::ffff:ffff:fffd never serve as the fallback.
bool IsExcludedLinkLocal(const UCHAR* b) {
  static const UCHAR kOne[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const UCHAR kFffd[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD};
  return std::memcmp(b, kOne, 16) == 0 || std::memcmp(b, kFffd, 16) == 0;
}

bool GetRegistryText(HKEY root, const char16_t* path, const char16_t* name, DWORD maxBytes, std::u16string* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  // The first query fetches the size alone, so an empty or oversized value is refused before any
  // memory is taken.
  bool ok = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size >= 1 &&
            size <= maxBytes;
  std::vector<BYTE> bytes;
  if (ok) {
    // Two spare zero bytes are added, but the size passed below still limits the read: a value
    // that grew between the two queries makes the second one fail.
    bytes.assign(static_cast<size_t>(size) + 2, 0);
    ok = RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS && size <= maxBytes;
  }
  RegCloseKey(key);
  if (!ok) return false;
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  // Registry text may or may not include its terminator, so it is cut at the first null character.
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  *out = std::move(text);
  return true;
}

std::u16string FolderOf(UINT (*get)(LPWSTR, UINT)) {
  WCHAR buffer[MAX_PATH] = {};
  UINT n = get(buffer, MAX_PATH);
  // For a buffer that is too small these functions return the length needed, which is why a large
  // result counts as failure.
  if (n == 0 || n >= MAX_PATH) return {};
  return buffer;
}

// The window title just below the top-level window of `window`.
std::u16string TitleBelowTop(HWND window) {
  std::u16string title;
  // Each step up overwrites the title, so the one left belongs to the last window that still had a
  // parent. A window without a parent gives an empty title.
  for (HWND w = window; w;) {
    HWND parent = GetParent(w);
    if (!parent) break;
    WCHAR buffer[261] = {};
    GetWindowTextW(w, buffer, 261);
    title = buffer;
    w = parent;
  }
  return title;
}

// When the driver's name itself holds the caption, the title must hold it
// a second time after the first occurrence.
bool PassesNameCheck(const std::u16string& caption, const std::u16string& title, const std::u16string& name,
                     size_t first) {
  // For a driver named "X Printing Defaults", a title holding that name once proves nothing about
  // the sheet; a second "Printing Defaults" after the first is needed.
  if (name.find(caption) == std::u16string::npos) return true;
  return title.find(caption, first + caption.size()) != std::u16string::npos;
}

}  // namespace

// ---- process and user ----

bool GetCurrentUserName(std::u16string& out) {
  DWORD length = 0;
  // Called without a buffer to learn the length; it fails as expected and sets the length needed.
  GetUserNameW(nullptr, &length);
  if (length == 0) return false;
  std::vector<WCHAR> buffer(length + 1, 0);
  if (!GetUserNameW(buffer.data(), &length)) return false;
  out = buffer.data();
  return true;
}

bool GetWinlogonDefaultUserName(std::u16string& out) {
  return GetRegistryText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\",
                         u"DefaultUserName", 256, &out);
}

namespace {
// Takes the first pattern whose text changes on expansion, since an undefined variable is left as
// it stands: without TMP, "%TMP%\" comes back unchanged and the next pattern is tried. When none
// changes, the result is false but the last unexpanded text is still handed out, so callers must
// check the return value.
bool FirstExpandedFolder(std::initializer_list<const char16_t*> tries, std::u16string& out) {
  bool expanded = false;
  std::u16string last;
  for (const char16_t* pattern : tries) {
    WCHAR buffer[MAX_PATH] = {};
    if (!ExpandEnvironmentStringsForUserW(nullptr, pattern, buffer, MAX_PATH)) continue;
    expanded = true;
    last = buffer;
    if (last != pattern) {
      out = last;
      return true;
    }
  }
  if (expanded) out = last;
  return false;
}
}  // namespace

bool GetTempFolderForUser(std::u16string& out) {
  // The Windows folder is the last resort; GetUserTempFolder does without it.
  return FirstExpandedFolder({u"%TMP%\\", u"%TEMP%\\", u"%windir%\\"}, out);
}

bool GetUserTempFolder(std::u16string& out) { return FirstExpandedFolder({u"%TMP%\\", u"%TEMP%\\"}, out); }

// Uses the program name as it was typed on the command line, cut after the last backslash, so the
// extension may be absent.
bool GetProgramFileName(std::u16string& out) {
  const WCHAR* line = GetCommandLineW();
  if (!line || !*line) return false;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line, &count);
  if (!argv) return false;
  std::u16string program = count > 0 ? argv[0] : u"";
  LocalFree(argv);
  size_t slash = program.rfind(u'\\');
  if (slash != std::u16string::npos) program.erase(0, slash + 1);
  out = program;
  return true;
}

bool IsSplwow64Host() {
  std::u16string name;
  if (!GetProgramFileName(name)) return false;
  // Both spellings are accepted because the command line need not carry the extension.
  return HostSameNoCase(name, u"splwow64") || HostSameNoCase(name, u"splwow64.exe");
}

// ---- local address ----

int GetLocalIPv4Address(std::string& out, WORD& status) {
  WinsockSession ws;
  Ws::GetHostByNameFn byName = nullptr;
  Ws::InetNtoaFn ntoa = nullptr;
  Ws::InetAddrFn addr = nullptr;
  if (!ws.ResolveCommon() || !Resolve(ws.Module(), "gethostbyname", &byName) ||
      !Resolve(ws.Module(), "inet_ntoa", &ntoa) || !Resolve(ws.Module(), "inet_addr", &addr))
    return Fail(out, status, kAddrNoLibrary);
  char host[260];
  if (WORD s = ws.Start(host)) return Fail(out, status, s);
  const Ws::HOSTENT* entry = byName(host);
  // The loop copies four bytes per entry, so any other address family or length is refused here.
  if (!entry || !entry->h_addr_list || entry->h_addrtype != QV_WS_AF_INET || entry->h_length != 4)
    return Fail(out, status, kAddrNoResolve);

  std::string fallback, candidate, last;
  bool haveFallback = false;
  for (char** p = entry->h_addr_list; *p; ++p) {
    Ws::IN_ADDR a{};
    std::memcpy(&a, *p, 4);
    // 169.254.x.x is the self-assigned range. The first such address is set aside as a fallback
    // while the search goes on.
    bool linkLocal = a.S_un.S_un_b.s_b1 == 169 && a.S_un.S_un_b.s_b2 == 254;
    const char* text = ntoa(a);
    // inet_ntoa reuses its buffer, so the text is copied at once.
    std::string dotted = text ? text : "";
    if (linkLocal && !haveFallback) {
      fallback = dotted;
      haveFallback = true;
      continue;
    }
    // Remembered so that a failure can tell a host with nothing but loopback from one without a
    // usable address.
    last = dotted;
    if (!dotted.empty() && dotted != "127.0.0.1") {
      candidate = dotted;
      break;
    }
  }
  if (candidate.empty()) {
    if (haveFallback && !fallback.empty()) candidate = fallback;
    else if (last == "127.0.0.1") return Fail(out, status, kAddrLoopbackOnly);
    else return Fail(out, status, kAddrNoAddress);
  }
  out = candidate;
  status = kAddrOk;
  return 1;
}

// The IPv6 counterpart: yields the 16 address bytes as 32 lowercase hex digits. It prefers an
// address that is neither link-local nor loopback, then the first link-local one that is not
// excluded.
int GetLocalAddressHex(std::string& out, WORD& status) {
  WinsockSession ws;
  Ws::GetAddrInfoFn getAddrInfo = nullptr;
  Ws::GetNameInfoFn getNameInfo = nullptr;
  Ws::FreeAddrInfoFn freeAddrInfo = nullptr;
  if (!ws.ResolveCommon() || !Resolve(ws.Module(), "getaddrinfo", &getAddrInfo) ||
      !Resolve(ws.Module(), "getnameinfo", &getNameInfo) || !Resolve(ws.Module(), "freeaddrinfo", &freeAddrInfo))
    return Fail(out, status, kAddrNoLibrary);
  char host[260];
  if (WORD s = ws.Start(host)) return Fail(out, status, s);

  Ws::ADDRINFOA hints{};
  hints.ai_flags = QV_WS_AI_PASSIVE;
  // Any family is requested; the loop below picks out the IPv6 entries.
  hints.ai_family = QV_WS_AF_UNSPEC;
  Ws::ADDRINFOA* list = nullptr;
  if (getAddrInfo(host, nullptr, &hints, &list) != 0) return Fail(out, status, kAddrResolveFailed);

  // Asks for the numeric form, which avoids a reverse name lookup. On failure the target text
  // stays as it was.
  auto numeric = [&](const Ws::ADDRINFOA* e, std::string* text) {
    char buffer[QV_WS_NI_MAXHOST] = {};
    if (getNameInfo(e->ai_addr, static_cast<int>(e->ai_addrlen), buffer, sizeof buffer, nullptr, 0,
                    QV_WS_NI_NUMERICHOST) != 0)
      return false;
    buffer[sizeof buffer - 1] = 0;
    *text = buffer;
    return true;
  };
  std::string fallback, candidate, last;
  bool haveFallback = false, excludedSeen = false;
  for (const Ws::ADDRINFOA* e = list; e; e = e->ai_next) {
    // The length check has to precede the copy of a whole SOCKADDR_IN6.
    if (e->ai_family != QV_WS_AF_INET6 || !e->ai_addr || e->ai_addrlen < sizeof(Ws::SOCKADDR_IN6)) continue;
    Ws::SOCKADDR_IN6 sa;
    std::memcpy(&sa, e->ai_addr, sizeof sa);
    const UCHAR* b = sa.sin6_addr.Byte;
    if (IsLinkLocal6(b)) {
      if (haveFallback) continue;
      if (IsExcludedLinkLocal(b)) {
        // Noted so that a host with nothing better reports loopback-only rather than no address.
        excludedSeen = true;
        continue;
      }
      // If the conversion fails there is still no fallback, and a later link-local entry can take
      // the place.
      haveFallback = numeric(e, &fallback);
      continue;
    }
    std::string text;
    if (!numeric(e, &text)) continue;
    last = text;
    if (text != "::1") {
      candidate = text;
      break;
    }
  }
  // The chosen address is held as text by now, so the list can go before the results are judged.
  freeAddrInfo(list);
  if (candidate.empty()) {
    if (haveFallback) candidate = fallback;
    else if (last == "::1" || excludedSeen) return Fail(out, status, kAddrLoopbackOnly);
    else return Fail(out, status, kAddrNoAddress);
  }

  // The text is parsed back into bytes. The numeric-host flag keeps this from turning into a name
  // lookup.
  Ws::ADDRINFOA numericHints{};
  numericHints.ai_flags = QV_WS_AI_NUMERICHOST;
  numericHints.ai_family = QV_WS_AF_INET6;
  Ws::ADDRINFOA* parsed = nullptr;
  if (getAddrInfo(candidate.c_str(), nullptr, &numericHints, &parsed) != 0 || !parsed) {
    if (parsed) freeAddrInfo(parsed);
    return Fail(out, status, kAddrResolveFailed);
  }
  bool ok = parsed->ai_family == QV_WS_AF_INET6 && parsed->ai_addr && parsed->ai_addrlen >= sizeof(Ws::SOCKADDR_IN6);
  Ws::SOCKADDR_IN6 sa{};
  // Copied out before the list is freed, because the address lives in the list's memory.
  if (ok) std::memcpy(&sa, parsed->ai_addr, sizeof sa);
  freeAddrInfo(parsed);
  if (!ok) return Fail(out, status, kAddrResolveFailed);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // High half of the byte first: 2001:db8::1 becomes "20010db8000000000000000000000001".
  for (UCHAR byte : sa.sin6_addr.Byte) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  out = hex;
  status = kAddrOk;
  return 1;
}

// ---- operating system ----

bool IsWindowsVersionOrLater(DWORD major, DWORD minor) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  // The minor number counts only when the major ones are equal, so 10.0 passes a test for 6.1.
  DWORDLONG mask = VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), VER_MINORVERSION,
                                       VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
}

bool IsWindowsXPOrLater() { return Cached(Versions().xp, 5, 1); }
bool IsWindowsVistaOrLater() { return Cached(Versions().vista, 6, 0); }
bool IsWindows10OrLater() { return Cached(Versions().win10, 10, 0); }

// Gives 1, 2 and 3 for versions 5.0, 5.1 and 5.2, 4 for any 6.x, 5 for 10 and later, and 0 for a
// failed query or any other version.
DWORD GetWindowsVersionKind() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) return 0;
  if (info.dwMajorVersion <= 4) return 0;
  if (info.dwMajorVersion == 5) return info.dwMinorVersion <= 2 ? info.dwMinorVersion + 1 : 0;
  if (info.dwMajorVersion == 6) return 4;
  return IsWindows10OrLater() ? 5 : 0;
}

// Reads the caption from the system's own printui resources, so that it matches the language
// Windows shows. A language set in the registry picks the fallback folder; otherwise the version
// decides between the system library and the language file of the user's first preferred language.
bool GetPrintUICaption(std::u16string& out) {
  std::u16string folder, file;
  UINT id = 18026;
  std::u16string languageText;
  if (GetRegistryText(HKEY_CURRENT_USER, u"Control Panel\\Desktop", u"MultiUILanguageID", 0xFFFF, &languageText)) {
    unsigned language = 0;
    for (char16_t c : languageText) {
      int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
              : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      // Parsing ends at the first character that is not a hex digit; "00000411" gives 0x411 and
      // the folder "0411".
      if (d < 0) break;
      language = (language << 4) | static_cast<unsigned>(d);
    }
    folder = FolderOf(GetWindowsDirectoryW) + u"\\MUI\\Fallback\\" + Hex4(language & 0xFFFF) + u"\\";
    file = u"printui.dll.mui";
  } else {
    DWORD kind = GetWindowsVersionKind();
    if (kind == 0) return false;
    if (kind <= 3) {
      folder = FolderOf(GetSystemDirectoryW) + u"\\";
      file = u"printui.dll";
    } else {
      // Looked up at run time because the function first came with Vista; a direct import would
      // keep the module from loading on older systems.
      HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
      if (!kernel) return false;
      typedef BOOL (*PreferredFn)(DWORD, PULONG, PZZWSTR, PULONG);
      PreferredFn preferred = nullptr;
      std::u16string first;
      if (Resolve(kernel, "GetUserPreferredUILanguages", &preferred)) {
        ULONG count = 0, chars = 0;
        // Without a buffer the call reports the characters needed.
        if (preferred(MUI_LANGUAGE_NAME, &count, nullptr, &chars) && chars > 0) {
          std::vector<WCHAR> names(chars + 1, 0);
          // The names form a list separated by null characters, so reading it as one string gives
          // the first.
          if (preferred(MUI_LANGUAGE_NAME, &count, names.data(), &chars)) first = names.data();
        }
      }
      FreeLibrary(kernel);
      if (first.empty()) return false;
      folder = FolderOf(GetSystemDirectoryW) + u"\\" + first + u"\\";
      file = u"printui.dll.mui";
      id = 15382;
    }
  }
  std::u16string path = folder + file;
  // Mapped as a data file: its strings can be read but none of its code runs.
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!library) return false;
  WCHAR buffer[260] = {};
  int length = LoadStringW(library, id, buffer, 260);
  FreeLibrary(library);
  if (length <= 0) return false;
  std::u16string text(buffer, static_cast<size_t>(length));
  if (id == 15382) {
    // A template such as "%1 Printing Preferences": drop the insert and the
    // blank next to it.
    if (text.size() < 3) return false;
    // "%1 Printing Preferences" loses its first three characters. With the insert elsewhere the
    // last three go, which suits a language that puts " %1" at the end.
    if (text.rfind(u'%') == 0) text.erase(0, 3);
    else text.erase(text.size() - 3);
    if (text.empty()) return false;
  }
  out = text;
  return true;
}

// ---- host of the user interface ----

CSystemUIInfo::CSystemUIInfo(HANDLE commonSheet, const OEMUIPSPARAM* params, CommonSheetCallback callback,
                             LONG sheetKind)
    : sheetKind_(sheetKind), commonSheet_(commonSheet), params_(params), callback_(callback) {
  // Without parameters the members keep their defaults, and GetHostKind reports a host without a
  // sheet through input 3.
  if (!params) return;
  hasParams_ = true;
  if (params->hPrinter) printer_ = params->hPrinter;
  if (params->pPrinterName) printerName_ = params->pPrinterName;
  // The two sheet kinds carry their no-permission flag in different bits, so the kind has to
  // choose the mask.
  DWORD denied = sheetKind == 1 ? kDmNoPermission : kDpsNoPermission;
  mayChange_ = (params->dwFlags & denied) == 0;
}

bool CSystemUIInfo::GetHelpFilePath(std::u16string& out) {
  std::u16string path = GetDependentFileByExtension(printer_, u".chm");
  if (path.empty()) return false;
  out = path;
  return true;
}

LONG CSystemUIInfo::GetHostKind(HWND window, LONG* detail) {
  // Classified once and then kept, so the window of the first successful call decides; an unknown
  // result is tried again next time.
  if (hostCode_ == kHostUnknown) {
    LONG input = 0;
    if (!hasParams_) input = 3;
    else if (sheetKind_ == 1) input = (params_->dwFlags & kDmUserDefault) ? 1 : 2;
    std::u16string name = printer_ ? GetDriverName(printer_) : std::u16string();
    hostCode_ = ClassifyHost(window, name, input, &hostDetail_);
  }
  if (detail) *detail = hostDetail_;
  return hostCode_;
}

// Serves callers that have a printer but no sheet. The base gets no parameters, so the handle and
// the right to change are set here.
CPrintingUIInfo::CPrintingUIInfo(HANDLE printer) : CSystemUIInfo(nullptr, nullptr, nullptr, 1) {
  if (!printer) return;
  printer_ = printer;
  mayChange_ = true;
  DWORD needed = 0;
  GetPrinterW(printer, 4, nullptr, 0, &needed);
  // The size query is expected to fail; a size below the fixed structure means there is nothing to
  // read, and the name stays unset.
  if (needed < sizeof(PRINTER_INFO_4W)) return;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 4, buffer.data(), needed, &needed)) return;
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  if (info->pPrinterName) printerName_ = info->pPrinterName;
}

LONG ClassifyHost(HWND window, const std::u16string& name, LONG input, LONG* detail) {
  LONG ignored = 0;
  if (!detail) detail = &ignored;
  *detail = 0;
  // Before XP the module behind the top window outranks the flags: a window outside the shell is
  // an application, and a shell window reported as 2 is treated as showing defaults.
  if (!IsWindowsXPOrLater()) {
    if (!IsShell32Window(window)) input = 2;
    else if (input == 2) input = 1;
  }
  switch (input) {
    case 0:
      return kHostDeviceSheets;
    case 1:
      // Defaults are the one input that needs the title, to tell the system's own dialog from
      // another host of the same sheet.
      return MatchSystemCaption(window, name, detail) ? kHostPrintUIDefaults : kHostOtherDefaults;
    case 2:
      return kHostApplication;
    case 3:
      return kHostNoSheet;
    case 4:
      return kHostInput4;
    default:
      return kHostUnknown;
  }
}

bool IsShell32Window(HWND window) {
  if (!window) return false;
  HWND top = window;
  // Climbs to the outermost window, since the sheet itself belongs to the driver's side and says
  // nothing about its host.
  for (HWND parent = GetParent(top); parent; parent = GetParent(top)) top = parent;
  auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(top, GWLP_HINSTANCE));
  if (!instance) return false;
  WCHAR buffer[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(instance, buffer, MAX_PATH);
  // A result that fills the buffer may be a cut path, whose file name could not be relied on.
  if (n == 0 || n >= MAX_PATH) return false;
  std::u16string base(buffer, n);
  size_t slash = base.rfind(u'\\');
  if (slash != std::u16string::npos) base.erase(0, slash + 1);
  size_t dot = base.rfind(u'.');
  if (dot != std::u16string::npos) base.erase(dot);
  return base == u"SHELL32";
}

bool MatchSystemCaption(HWND window, const std::u16string& name, LONG* detail) {
  LONG ignored = 0;
  if (!detail) detail = &ignored;
  std::u16string title = TitleBelowTop(window);
  std::u16string caption;
  // The caption read from the system is tried first and reported as detail 3; the fixed ones below
  // give 2, and no match gives 1.
  if (GetPrintUICaption(caption) && !caption.empty()) {
    size_t at = title.find(caption);
    if (at != std::u16string::npos && PassesNameCheck(caption, title, name, at)) {
      *detail = 3;
      return true;
    }
  }
  // Japanese and English wording, used when the system's caption could not be read or did not
  // match.
  static const char16_t* const kCaptions[] = {u"\u6A19\u6E96\u306E\u8A2D\u5B9A", u"Printing Defaults"};
  for (const char16_t* c : kCaptions) {
    std::u16string text = c;
    size_t at = title.find(text);
    if (at != std::u16string::npos && PassesNameCheck(text, title, name, at)) {
      *detail = 2;
      return true;
    }
  }
  *detail = 1;
  return false;
}

}  // namespace Qvpf
