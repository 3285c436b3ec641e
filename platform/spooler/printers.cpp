// Printers, drivers and printer data. A printer is its registry key below
// HKLM "...\Control\Print\Printers"; its data lives in the subkey
// "PrinterDriverData" and further keys of the Ex calls below the printer key.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include "spool_internal.h"
#include "stand/elf_image.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "win/codepage.h"
#include "win/modules.h"

namespace Stand::Spool {
namespace {

#if defined(__i386__)
// The environment InstallPrinter installs for, and the one the driver calls fall back to when the
// caller passes none. The text has to be one that EnvFolder knows.
constexpr const char16_t* kNativeEnv = u"Windows NT x86";
#else
constexpr const char16_t* kNativeEnv = u"Windows x64";
#endif
constexpr const char16_t* kPerUserKey = u"Printers\\DevModePerUser";
// Milliseconds, written by InstallPrinter and used again by ReadPrinter when the stored value is
// absent or not four bytes long.
constexpr DWORD kDnsTimeout = 15000;
constexpr DWORD kTxTimeout = 45000;

// Faults and quirks a test turns on. adminDenied is looked at when a handle is opened with
// administer rights and when a driver is deleted, dataReadOnly at each data write, and
// enumReversed in EnumPrinterDataExW. They live in State, so the reset clears them too.
struct Switches {
  bool adminDenied = false;
  bool dataReadOnly = false;
  bool enumReversed = false;
  std::map<std::u16string, DWORD> openFailures;  // by upper-cased name
};

// One printer as read from its key. ReadPrinter fills just the fields of the level asked, so a
// record loaded for one level must not be used for another; the rest keep the defaults below.
// devMode without a value means none is stored, which callers see as a null pointer.
struct PrinterRec {
  std::u16string name, share, port, driver, comment, location, sepFile, printProcessor, datatype, parameters;
  DWORD attributes = 0, priority = 1, defaultPriority = 0, startTime = 0, untilTime = 0, status = 0;
  DWORD dnsTimeout = kDnsTimeout, txTimeout = kTxTimeout;
  std::optional<std::string> devMode;
};

// What GetPrinterDriverW returns for one printer, environment and level.
struct DriverRec {
  std::u16string driver, driverPath, dataFile, configFile, help, monitor, datatype;
  std::vector<std::u16string> deps;
};

// What the spooler keeps in memory, guarded by Lock. Handles and switches are true state; the two
// maps are copies of registry content and can be dropped at will.
struct State {
  std::map<uintptr_t, PrinterHandle> handles;
  // Handle values start here and go up by 4 per open, so 0x30000 is followed by 0x30004. A closed
  // value is not given out again before a reset.
  uintptr_t next = 0x30000;
  Switches sw;
  // GetPrinterDriverW's answers (by level, environment and printer name),
  // while the registry's generation stays: the driver asks for its files
  // many times a document.
  std::map<std::u16string, DriverRec> drivers;
  // LoadPrinter's records by level and name, under the same rule.
  std::map<std::u16string, PrinterRec> printers;
  uint64_t driversAt = 0;
};


// The object is made on first use. The reset callback goes through S() again when it runs, by
// which time the static is set; it assigns a fresh State, so handles from before are unknown and
// their numbering starts over.
State& S() {
  static State* s = [] {
    auto* st = new State;
    RegisterReset("spooler", [] {
      std::lock_guard<std::recursive_mutex> g(Lock());
      S() = State{};
    });
    return st;
  }();
  return *s;
}

// Drops what was kept when the registry may have changed since.
void SyncKept(uint64_t generation) {
  // Both maps share one stamp, so they have to be emptied together. A lookup in them has to call
  // this first, or it could find an answer from before a registry change.
  if (S().driversAt != generation) {
    S().drivers.clear();
    S().printers.clear();
    S().driversAt = generation;
  }
}

std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c -= 0x20;
  return out;
}

bool SameText(std::u16string_view a, std::u16string_view b) { return Upper(a) == Upper(b); }

// Environment -> folder below "spool\drivers".
const char16_t* EnvFolder(std::u16string_view env) {
  if (SameText(env, u"Windows x64")) return u"x64";
  if (SameText(env, u"Windows NT x86")) return u"W32X86";
  return nullptr;
}

// The environment has to be one EnvFolder knows, since its result is appended without a test for
// null. The driver calls check that first, and InstallPrinter passes kNativeEnv.
std::u16string DriverDirectory(std::u16string_view env) {
  return std::u16string(u"C:\\Windows\\System32\\spool\\drivers\\") + EnvFolder(env);
}

std::u16string DriverKey(std::u16string_view env, std::u16string_view driver) {
  return std::u16string(kPrintKey) + u"\\Environments\\" + std::u16string(env) + u"\\Drivers\\Version-3\\" +
         std::u16string(driver);
}

std::u16string PrinterKey(std::u16string_view name) { return std::u16string(kPrintersKey) + u"\\" + std::u16string(name); }

// Turns a registry string into text. Bytes are copied instead of cast, as the byte string gives no
// promise of 16-bit alignment; an odd last byte falls off and trailing zeros are cut, so RAW
// stored as 8 bytes comes back with 3 characters.
std::u16string Str(const Value& v) {
  std::u16string s(v.bytes.size() / 2, u'\0');
  if (!s.empty()) memcpy(s.data(), v.bytes.data(), s.size() * 2);
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

std::u16string ReadStr(const std::u16string& key, const char16_t* name) { return KeyValues(key).Str(name); }

// Stores the text with its terminating zero, as registry strings are kept: RAW takes (3 + 1) * 2 =
// 8 bytes. The copy is needed because a view need not end in a zero.
LONG WriteStr(const std::u16string& key, const char16_t* name, std::u16string_view s, DWORD type = REG_SZ) {
  std::u16string z(s);
  return WriteValue(key, name, type, z.c_str(), static_cast<DWORD>((z.size() + 1) * 2));
}

LONG WriteDword(const std::u16string& key, const char16_t* name, DWORD d) {
  return WriteValue(key, name, REG_DWORD, &d, 4);
}

// Takes a list of zero-terminated strings apart. An empty entry ends it, so what follows is
// ignored; when the final zeros are lacking, the end of the data closes the last entry.
std::vector<std::u16string> SplitMultiSz(const Value& v) {
  std::u16string all(v.bytes.size() / 2, u'\0');
  if (!all.empty()) memcpy(all.data(), v.bytes.data(), all.size() * 2);
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(u'\0', start);
    if (end == std::u16string::npos) end = all.size();
    if (end == start) break;
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The stored name of a printer (lookups ignore case), or nullopt.
std::optional<std::u16string> StoredName(std::u16string_view name) {
  // An empty name would not lead PrinterKey to a printer. The handle of a port has an empty name
  // too, which is how PrinterOf comes to refuse it.
  if (name.empty()) return std::nullopt;
  Value v;
  if (ReadValue(PrinterKey(name), u"Name", &v) != ERROR_SUCCESS) return std::nullopt;
  return Str(v);
}

// Only what `level` returns is read (2: everything): the driver asks for
// the name alone (level 4) on most settings it reads or writes.
bool ReadPrinter(const std::u16string& name, PrinterRec* r, DWORD level) {
  const KeyValues key(PrinterKey(name));
  Value v;
  if (key.Read(u"Name", &v) != ERROR_SUCCESS) return false;
  r->name = Str(v);
  const bool all = level == 2;
  if (all || level == 4 || level == 5) r->attributes = key.Dword(u"Attributes");
  if (all || level == 5) r->port = key.Str(u"Port");
  if (level == 5) {
    r->dnsTimeout = key.Dword(u"dnsTimeout", kDnsTimeout);
    r->txTimeout = key.Dword(u"txTimeout", kTxTimeout);
  }
  if (all || level == 1) {
    r->driver = key.Str(u"Printer Driver");
    r->comment = key.Str(u"Description");
    r->location = key.Str(u"Location");
  }
  if (all || level == 8) {
    if (key.Read(u"Default DevMode", &v) == ERROR_SUCCESS) r->devMode = v.bytes;
  }
  if (!all) return true;
  r->share = key.Str(u"Share Name");
  r->sepFile = key.Str(u"Separator File");
  r->printProcessor = key.Str(u"Print Processor");
  r->datatype = key.Str(u"Datatype");
  r->parameters = key.Str(u"Parameters");
  r->priority = key.Dword(u"Priority", 1);
  r->defaultPriority = key.Dword(u"Default Priority");
  r->startTime = key.Dword(u"StartTime");
  r->untilTime = key.Dword(u"UntilTime");
  r->status = key.Dword(u"Status");
  r->dnsTimeout = key.Dword(u"dnsTimeout", kDnsTimeout);
  r->txTimeout = key.Dword(u"txTimeout", kTxTimeout);
  return true;
}

// ReadPrinter's answer, kept while the registry is unchanged: the driver
// asks for the same record many times a document.
bool LoadPrinter(const std::u16string& name, PrinterRec* r, DWORD level = 2) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // Name cannot contain a NUL.
  std::u16string key = std::u16string(1, char16_t(level)) + u'\0' + name;
  // A generation of 0 gives nothing to compare with, so the maps are then neither consulted nor
  // filled. The level is part of the key because a record of one level lacks the fields of
  // another.
  const uint64_t generation = Stand::RegistryMachineGeneration();
  SyncKept(generation);
  if (auto it = S().printers.find(key); generation != 0 && it != S().printers.end()) {
    *r = it->second;
    return true;
  }
  if (!ReadPrinter(name, r, level)) return false;
  // Kept only when nothing changed while it was read.
  if (generation != 0 && Stand::RegistryMachineGeneration() == generation) S().printers.emplace(std::move(key), *r);
  return true;
}

// Reads the current user's device mode for a printer, or nothing where the key or value is
// missing. The size is asked first, then the value; when it has grown from, say, 200 to 300 bytes
// meanwhile, the read reports ERROR_MORE_DATA with the new size and the next turn uses it. At most
// eight turns are made, so a value that keeps growing can't hold the caller.
std::optional<std::string> PerUserDevMode(const std::u16string& name) {
  Value v;
  HKEY h;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kPerUserKey, 0, KEY_READ, &h)) return std::nullopt;
  DWORD size = 0, type = 0;
  std::optional<std::string> out;
  // Another process may store a larger one between sizing and reading.
  LONG e = RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &size);
  for (int attempt = 0; e == ERROR_SUCCESS && attempt < 8; ++attempt) {
    std::string bytes(size, '\0');
    e = RegQueryValueExW(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(bytes.data()), &size);
    if (e == ERROR_SUCCESS) {
      bytes.resize(size);
      out = bytes;
      break;
    }
    if (e == ERROR_MORE_DATA) e = ERROR_SUCCESS;
  }
  RegCloseKey(h);
  return out;
}

// A device mode's bytes as the caller's header describes them; nullopt when
// the header is not a device mode.
// dmSize is the WORD at 68, dmDriverExtra the WORD at 70; the header must
// reach past dmFields (72).
std::optional<std::string> DevModeBytes(const _devicemodeW* dm) {
  if (!dm) return std::nullopt;
  auto* p = reinterpret_cast<const char*>(dm);
  WORD dmSize, dmDriverExtra;
  memcpy(&dmSize, p + 68, 2);
  memcpy(&dmDriverExtra, p + 70, 2);
  // dmFields ends at byte 76, so a smaller dmSize can't hold it. A dmSize of 220 with 100 extra
  // bytes yields 320 bytes; the caller's block has to be as long as the two sizes say.
  if (dmSize < 76) return std::nullopt;
  return std::string(p, size_t(dmSize) + dmDriverExtra);
}

LPDEVMODEW PackDevMode(Packer& p, const std::optional<std::string>& dm) {
  return dm ? reinterpret_cast<LPDEVMODEW>(p.Blob(*dm)) : nullptr;
}

// Adds the specific rights that generic ones stand for, and keeps the generic bits. GENERIC_ALL
// and MAXIMUM_ALLOWED bring full access, administration included; read, write and execute bring
// plain use alone, so GENERIC_WRITE does not allow SetPrinterW at level 2.
DWORD NormalizeAccess(DWORD a, bool server) {
  if (a & (GENERIC_ALL | MAXIMUM_ALLOWED)) a |= server ? SERVER_ALL_ACCESS : PRINTER_ALL_ACCESS;
  if (a & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE)) a |= server ? SERVER_ACCESS_ENUMERATE : PRINTER_ACCESS_USE;
  return a;
}

// Fills one level-1/2/4/5 record of a printer.
void FillPrinter(Packer& p, size_t index, DWORD level, const PrinterRec& r) {
  // Packing runs twice, once to measure and once to write, so both runs have to ask for the same
  // strings and r must not change in between. Levels 8 and 9 are packed by GetPrinterW itself.
  switch (level) {
    case 1: {
      PRINTER_INFO_1W i{};
      i.Flags = PRINTER_ENUM_ICON8;
      // Name, driver and location joined by commas: P1 with driver D and no location gives
      // "P1,D,".
      i.pDescription = p.Str(r.name + u"," + r.driver + u"," + r.location);
      i.pName = p.Str(r.name);
      i.pComment = p.Str(r.comment);
      p.Put(index, i);
      break;
    }
    case 2: {
      PRINTER_INFO_2W i{};
      i.pDevMode = PackDevMode(p, r.devMode);
      i.pPrinterName = p.Str(r.name);
      i.pShareName = p.Str(r.share);
      i.pPortName = p.Str(r.port);
      i.pDriverName = p.Str(r.driver);
      i.pComment = p.Str(r.comment);
      i.pLocation = p.Str(r.location);
      i.pSepFile = p.Str(r.sepFile);
      i.pPrintProcessor = p.Str(r.printProcessor);
      i.pDatatype = p.Str(r.datatype);
      i.pParameters = p.Str(r.parameters);
      i.Attributes = r.attributes;
      i.Priority = r.priority;
      i.DefaultPriority = r.defaultPriority;
      i.StartTime = r.startTime;
      i.UntilTime = r.untilTime;
      i.Status = r.status;
      p.Put(index, i);
      break;
    }
    case 4: {
      PRINTER_INFO_4W i{};
      i.pPrinterName = p.Str(r.name);
      i.Attributes = r.attributes;
      p.Put(index, i);
      break;
    }
    case 5: {
      PRINTER_INFO_5W i{};
      i.pPrinterName = p.Str(r.name);
      i.pPortName = p.Str(r.port);
      i.Attributes = r.attributes;
      i.DeviceNotSelectedTimeout = r.dnsTimeout;
      i.TransmissionRetryTimeout = r.txTimeout;
      p.Put(index, i);
      break;
    }
  }
}

// Tells the size of a level's fixed record, and with 0 also that the level is unknown: GetPrinterW
// relies on that for its level check. EnumPrintersW tests its own, shorter list first, as it does
// not list levels 8 and 9.
size_t PrinterRecordSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(PRINTER_INFO_1W);
    case 2: return sizeof(PRINTER_INFO_2W);
    case 4: return sizeof(PRINTER_INFO_4W);
    case 5: return sizeof(PRINTER_INFO_5W);
    case 8: return sizeof(PRINTER_INFO_8W);
    case 9: return sizeof(PRINTER_INFO_9W);
  }
  return 0;
}

// The open printer behind a handle (not the server), with last error set.
// Each call on a handle asks the registry for the printer's name, unless
// the registry is as it was when the name was last found there (the
// generation is taken before the read, so a change during it shows).
std::optional<PrinterHandle> PrinterOf(HANDLE h) {
  auto ph = FindHandle(h);
  if (!ph) return std::nullopt;
  // Server handles have no printer behind them. Port handles pass here but fail the name lookup
  // below, since their name is empty.
  if (ph->server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  const uint64_t generation = RegistryMachineGeneration();
  if (generation == 0 || ph->foundAt != generation) {
    if (!StoredName(ph->name)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return std::nullopt;
    }
    // ph is a copy, so the stamp goes into the table's own entry for the next call to see. The
    // copy returned keeps the old one.
    std::lock_guard<std::recursive_mutex> g(Lock());
    auto it = S().handles.find(reinterpret_cast<uintptr_t>(h));
    if (it != S().handles.end()) it->second.foundAt = generation;
  }
  return ph;
}

// The registry key of printer data: "" = the printer key itself.
LONG DataKey(const PrinterHandle& ph, const char16_t* keyName, std::u16string* out) {
  // Refuses a key name that is null, empty or starts with a backslash, so data calls stay below
  // the printer's key and do not touch its own values such as Port.
  if (!keyName || !*keyName || keyName[0] == u'\\') return ERROR_INVALID_PARAMETER;
  // One allocation: the driver asks for printer data hundreds of times a document.
  const std::u16string_view printers(kPrintersKey), name(keyName);
  out->clear();
  out->reserve(printers.size() + ph.name.size() + name.size() + 2);
  out->append(printers).append(1, u'\\').append(ph.name).append(1, u'\\').append(name);
  return ERROR_SUCCESS;
}

// Serves GetPrinterDataW, GetPrinterDataA and GetPrinterDataExW. The handle is checked, the value
// is looked up through the read cache, a missing one is asked of the port monitor, and then size
// and bytes are handed out. The outcome is returned as an error code and not through a BOOL.
DWORD GetData(HANDLE h, const char16_t* keyName, const char16_t* valueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
              LPDWORD pcbNeeded, bool ansi) {
  std::unique_lock<std::recursive_mutex> g(Lock());
  if (!pcbNeeded) return ERROR_INVALID_PARAMETER;
  auto ph = PrinterOf(h);
  if (!ph) return ERROR_INVALID_HANDLE;
  std::u16string key;
  if (LONG e = DataKey(*ph, keyName, &key)) return e;
  std::shared_ptr<const Value> kept;
  if (LONG e = KeyValues(key).Share(valueName ? valueName : u"", &kept)) {
    // A value the printer lacks is asked of its port's language monitor,
    // outside the spooler's lock (the monitor calls back into the spooler).
    PrinterRec r;
    // Level 5 is enough, as it brings the port name without reading the whole record.
    if (e == ERROR_FILE_NOT_FOUND && !ph->server && LoadPrinter(ph->name, &r, 5)) {
      g.unlock();
      DWORD error = 0;
      if (AskPortMonitor(r.port, valueName, pData, nSize, pcbNeeded, &error)) return error;
    }
    return static_cast<DWORD>(e);
  }
  const Value& v = *kept;
  std::string a;
  const std::string* bytes = &v.bytes;
  // Text is converted as a whole, including its zeros, so the ANSI size is what counts from here
  // on: "ab" takes 6 bytes as stored and 3 in a single-byte code page. Other types go out as they
  // are.
  if (ansi && (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) && v.bytes.size() >= 2) {
    std::u16string w(v.bytes.size() / 2, u'\0');
    memcpy(w.data(), v.bytes.data(), w.size() * 2);
    int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    a.assign(static_cast<size_t>(n), '\0');
    if (n) WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), a.data(), n, nullptr, nullptr);
    bytes = &a;
  }
  if (pType) *pType = v.type;
  *pcbNeeded = static_cast<DWORD>(bytes->size());
  if (nSize < bytes->size() || (!pData && !bytes->empty())) return ERROR_MORE_DATA;
  if (!bytes->empty()) memcpy(pData, bytes->data(), bytes->size());
  return ERROR_SUCCESS;
}

// The common gate of SetData and DeleteData: a live printer handle, opened with administer rights,
// while the read-only switch is off. The switch is looked at on each write, so it also affects
// handles opened earlier. out is filled on success alone.
DWORD CheckDataWrite(HANDLE h, PrinterHandle* out) {
  auto ph = PrinterOf(h);
  if (!ph) return ERROR_INVALID_HANDLE;
  if (!(ph->access & PRINTER_ACCESS_ADMINISTER) || S().sw.dataReadOnly) return ERROR_ACCESS_DENIED;
  *out = *ph;
  return ERROR_SUCCESS;
}

DWORD SetData(HANDLE h, const char16_t* keyName, const char16_t* valueName, DWORD type, const BYTE* data, DWORD cb) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  PrinterHandle ph;
  if (DWORD e = CheckDataWrite(h, &ph)) return e;
  if (!data && cb) return ERROR_INVALID_PARAMETER;
  std::u16string key;
  if (LONG e = DataKey(ph, keyName, &key)) return e;
  const uint64_t before = RegistryMachineGeneration();
  const LONG e = WriteValue(key, valueName ? valueName : u"", type, data, cb);
  // A value below the printer's key leaves its name as it was: when this
  // write alone moved the generation, the handle found its printer at the
  // one before and keeps it (else the next call on it looked the name up
  // again after every write).
  if (e == ERROR_SUCCESS && before != 0 && RegistryMachineGeneration() == before + 1) {
    // Example: the handle was checked at generation 41, the write makes it 42, and the stamp moves
    // to 42. Had another process written as well, the generation would be 43 and the stamp would
    // stay at 41, so the next call looks the name up.
    auto it = S().handles.find(reinterpret_cast<uintptr_t>(h));
    if (it != S().handles.end() && it->second.foundAt == before) it->second.foundAt = before + 1;
  }
  return static_cast<DWORD>(e);
}

DWORD DeleteData(HANDLE h, const char16_t* keyName, const char16_t* valueName) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  PrinterHandle ph;
  if (DWORD e = CheckDataWrite(h, &ph)) return e;
  std::u16string key;
  if (LONG e = DataKey(ph, keyName, &key)) return e;
  return static_cast<DWORD>(DeleteValue(key, valueName ? valueName : u""));
}

// ---- installation ----

std::string Trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  size_t b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// [Driver] entries of the manifest, keys lower-cased.
bool ReadManifest(const std::string& path, std::map<std::string, std::string>* out) {
  // Binary mode leaves the carriage return of a CRLF line in place; Trim takes it off. A file that
  // can't be opened gives false, while lines that mean nothing are skipped, so the caller has to
  // check that the entries it needs are there.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line, section;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      section = Lower(Trim(line.substr(1, line.find(']') - 1)));
      continue;
    }
    // The first equals sign divides key and value, so a value may contain more of them. A key
    // given twice keeps its last value.
    size_t eq = line.find('=');
    if (section != "driver" || eq == std::string::npos) continue;
    (*out)[Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
  }
  return true;
}

// The host file of a manifest name in the folder (exact, else ignoring case).
std::optional<std::string> FindInFolder(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_regular_file(folder + "/" + name, ec)) return folder + "/" + name;
  for (auto& e : fs::directory_iterator(folder, ec))
    if (Lower(e.path().filename().string()) == Lower(name) && e.is_regular_file(ec)) return e.path().string();
  return std::nullopt;
}

// The name gets appended to host folders for reading and writing. Separators, a colon and the two
// dot names are refused, so that it names a file directly in them.
bool ValidFileName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find_first_of("/\\:") == std::string::npos;
}

}  // namespace

// The one lock for handles, switches, ports and the kept records. It is recursive because the
// calls nest: GetPrinterW holds it while PrinterOf, FindHandle and LoadPrinter take it again.
std::recursive_mutex& Lock() {
  static std::recursive_mutex m;
  return m;
}

// Returns a copy of the handle's entry, so changes to it do not reach the table. An unknown handle
// sets ERROR_INVALID_HANDLE as last error. Kinds of handle are not told apart here; PrinterOf does
// that.
std::optional<PrinterHandle> FindHandle(HANDLE h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = S().handles.find(reinterpret_cast<uintptr_t>(h));
  if (it == S().handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  return it->second;
}

// Looked up by views of the caller's key and name, so that a read answered
// from here builds no string.
struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
};
template <class T>
using ByText = std::unordered_map<std::u16string, T, ViewHash, std::equal_to<>>;

// The values the spooler read, by key and name as asked: a driver asks for
// the same printer data and printer record many times a document, and each
// read otherwise opens the printer's key again (after the printer's own
// "Name", which every call on a handle checks). They hold while the
// registry's generation of the machine's keys stays (RegistryMachineGeneration),
// which no per-user write moves; its own lock is never
// taken while this one is held.
struct ReadCache {
  std::mutex lock;
  uint64_t generation = 0;
  // By key, then by name (none and "" are the same value).
  // Shared, so that a caller copying a value out needs no copy of its own.
  ByText<ByText<std::pair<LONG, std::shared_ptr<const Value>>>> values;
  size_t count = 0;

  void Clear() {
    values.clear();
    count = 0;
  }
  ByText<std::pair<LONG, std::shared_ptr<const Value>>>* Find(const std::u16string& path) {
    const auto it = values.find(std::u16string_view(path));
    return it == values.end() ? nullptr : &it->second;
  }
};

ReadCache& Cache() {
  static ReadCache* c = [] {
    auto* cache = new ReadCache;
    Stand::RegisterReset("spooler read cache", [] {
      std::lock_guard<std::mutex> g(Cache().lock);
      Cache().Clear();
      Cache().generation = 0;
    });
    return cache;
  }();
  return *c;
}

// Just notes the path. The key is opened by the first read that the cache can't answer, so an
// object whose reads are all cached opens no key.
KeyValues::KeyValues(const std::u16string& key) : path_(key) {}

KeyValues::~KeyValues() {
  if (key_) RegCloseKey(key_);
}

// Opens the key once and remembers the outcome, also a failure: a missing key is reported for each
// further read without trying again. An object kept for long would therefore not notice a key
// created later.
LONG KeyValues::Open() const {
  if (!opened_) {
    opened_ = true;
    error_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_READ, &key_);
    if (error_) key_ = nullptr;
  }
  return error_;
}

// Answers from the cache where it can, else from the registry, and keeps the result. A missing
// value is kept too, as an error without a value, so asking again for something absent is cheap.
// out is meaningful on ERROR_SUCCESS alone: a failed registry read may leave filler bytes in it,
// and a cached miss leaves it untouched.
LONG KeyValues::Read(const char16_t* name, Value* out) const {
  ReadCache& cache = Cache();
  const std::u16string_view valueName = name ? std::u16string_view(name) : std::u16string_view();
  const uint64_t generation = RegistryMachineGeneration();
  {
    std::lock_guard<std::mutex> g(cache.lock);
    if (cache.generation != generation) {
      cache.Clear();
      cache.generation = generation;
    }
    if (auto* key = cache.Find(path_)) {
      if (auto it = key->find(valueName); it != key->end()) {
        if (it->second.first == ERROR_SUCCESS) *out = *it->second.second;
        return it->second.first;
      }
    }
  }
  LONG e = Open();
  if (!e) {
    // Most values fit a small buffer: one call reads them, and only a larger
    // one (or one that grows meanwhile) takes the call again at its size.
    DWORD size = 256;
    e = ERROR_MORE_DATA;
    for (int attempt = 0; e == ERROR_MORE_DATA && attempt < 8; ++attempt) {
      // A value of 300 bytes fails the first turn, which sets size to 300, and the second turn
      // reads it. Eight turns bound the work when a value keeps growing.
      out->bytes.assign(size, '\0');
      e = RegQueryValueExW(key_, name, nullptr, &out->type, reinterpret_cast<BYTE*>(out->bytes.data()), &size);
    }
    if (e == ERROR_SUCCESS) out->bytes.resize(size);
  }
  // Kept only when nothing changed while it was read; an answer other than
  // found or missing (a damaged database, a busy one) is never kept.
  if ((e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND) && RegistryMachineGeneration() == generation) {
    std::lock_guard<std::mutex> g(cache.lock);
    // Another thread may have moved the cache to a newer generation meanwhile; an older answer
    // must not get in.
    if (cache.generation == generation) {
      // At the limit the cache is emptied whole instead of dropping single entries, which needs no
      // record of their use; it fills again with what is asked.
      if (cache.count >= 4096) cache.Clear();
      if (cache.values[path_]
              .emplace(std::u16string(valueName),
                       std::make_pair(e, e == ERROR_SUCCESS ? std::make_shared<const Value>(*out) : nullptr))
              .second)
        ++cache.count;
    }
  }
  return e;
}

// Like Read, but on a cached value hands out a pointer that shares it. The holder may keep it
// after the lock is released and even after the cache is cleared, since the pointer keeps the
// value alive. For a missing value the pointer is null and the error tells why.
LONG KeyValues::Share(const char16_t* name, std::shared_ptr<const Value>* out) const {
  ReadCache& cache = Cache();
  const std::u16string_view valueName = name ? std::u16string_view(name) : std::u16string_view();
  const uint64_t generation = RegistryMachineGeneration();
  {
    std::lock_guard<std::mutex> g(cache.lock);
    if (cache.generation == generation) {
      if (auto* key = cache.Find(path_)) {
        if (auto it = key->find(valueName); it != key->end()) {
          *out = it->second.second;
          return it->second.first;
        }
      }
    }
  }
  auto v = std::make_shared<Value>();
  const LONG e = Read(name, v.get());
  *out = e == ERROR_SUCCESS ? std::move(v) : nullptr;
  return e;
}

std::u16string KeyValues::Str(const char16_t* name) const {
  Value v;
  return Read(name, &v) == ERROR_SUCCESS ? Spool::Str(v) : std::u16string();
}

// Just the length is checked, not the type: a value of four bytes counts as a number, and anything
// else gives the fallback.
DWORD KeyValues::Dword(const char16_t* name, DWORD fallback) const {
  Value v;
  if (Read(name, &v) != ERROR_SUCCESS || v.bytes.size() != 4) return fallback;
  DWORD d;
  memcpy(&d, v.bytes.data(), 4);
  return d;
}

LONG ReadValue(const std::u16string& key, const char16_t* name, Value* out) {
  return KeyValues(key).Read(name, out);
}

// Writes one value and makes the key if it is missing. The read cache is not touched here, as it
// goes by the registry's generation.
LONG WriteValue(const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD size) {
  RegistrySystemScope system;
  HKEY h;
  if (LONG e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr))
    return e;
  LONG e = RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(h);
  return e;
}

LONG DeleteValue(const std::u16string& key, const char16_t* name) {
  RegistrySystemScope system;
  HKEY h;
  if (LONG e = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &h)) return e;
  LONG e = RegDeleteValueW(h, name);
  RegCloseKey(h);
  return e;
}

LONG ValueNames(const std::u16string& key, std::vector<std::u16string>* out) {
  RegistrySystemScope system;
  HKEY h;
  if (LONG e = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return e;
  // A value name has at most 16383 characters, which with the zero fits.
  std::vector<char16_t> buf(16384);
  for (DWORD i = 0;; ++i) {
    // Has to be set anew each turn: the call reads it as the room available and overwrites it with
    // the length found.
    DWORD cch = static_cast<DWORD>(buf.size());
    if (RegEnumValueW(h, i, buf.data(), &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out->emplace_back(buf.data(), cch);
  }
  RegCloseKey(h);
  return ERROR_SUCCESS;
}

// Lists the direct subkeys, by which EnumPrintersW finds printers and DeletePrinterDriverExW finds
// drivers. A missing key returns its error and adds nothing, which those callers take as an empty
// list.
LONG SubKeyNames(const std::u16string& key, std::vector<std::u16string>* out) {
  RegistrySystemScope system;
  HKEY h;
  if (LONG e = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return e;
  char16_t buf[256];
  for (DWORD i = 0;; ++i) {
    DWORD cch = 256;
    if (RegEnumKeyExW(h, i, buf, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out->emplace_back(buf, cch);
  }
  RegCloseKey(h);
  return ERROR_SUCCESS;
}

}  // namespace Stand::Spool

// ---- Stand hooks ----

namespace Stand {

using namespace Spool;

// Installs a driver package and a printer that uses it. The stages are: check the name and the
// manifest, copy the files to a staging folder and test them there, write the registry entries
// inside a transaction, move the files into place, commit. When moving or committing fails, the
// old files are put back and the new entries are not committed. For a printer that exists already
// the values below are overwritten, while others under its key, such as its device mode, are left
// alone.
DWORD InstallPrinter(const PrinterInstall& printer) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  ClearInstallProblem();
  const std::u16string& name = printer.name;
  // The name becomes a registry key, in which a backslash would start another level. A leading
  // comma is how OpenPrinterW tells port requests, and commas divide the level 1 description.
  if (name.empty() || name.size() > 220 || name.find_first_of(u",\\") != std::u16string::npos ||
      std::any_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; }))
    return ERROR_INVALID_PRINTER_NAME;
  std::map<std::string, std::string> m;
  if (!ReadManifest(printer.driverFolder + "/driver.ini", &m))
    return Refuse(ERROR_FILE_NOT_FOUND, "driver.ini", "driver.ini is missing");
  // Reading an entry with [] adds it empty when it is absent, so a missing and an empty entry are
  // treated alike here and below.
  if (m["name"].empty() || m["driver"].empty() || m["configfile"].empty())
    return Refuse(ERROR_INVALID_DATA, "driver.ini", "driver.ini lacks Name, Driver or ConfigFile");

  // The whole package is checked before anything is written.
  std::vector<std::string> deps;
  std::stringstream list(m["dependentfiles"]);
  for (std::string item; std::getline(list, item, ',');)
    if (!Trim(item).empty()) deps.push_back(Trim(item));
  std::vector<std::string> files = deps;
  for (const char* k : {"driver", "configfile", "datafile", "helpfile"})
    if (!m[k].empty()) files.push_back(m[k]);
  std::vector<std::pair<std::string, std::string>> copies;  // host source, manifest name
  for (auto& f : files) {
    if (!ValidFileName(f)) return Refuse(ERROR_INVALID_DATA, "driver.ini", "driver.ini names a bad file \"" + f + "\"");
    auto src = FindInFolder(printer.driverFolder, f);
    if (!src) return Refuse(ERROR_FILE_NOT_FOUND, f, f + " is missing");
    copies.emplace_back(*src, f);
  }

  std::string dir;
  DWORD err = 0;
  if (!ToHostPath(DriverDirectory(kNativeEnv) + u"\\3", &dir, &err)) return err;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The folder is copied aside first, beside the driver directory: the
  // modules are loaded and the driver's checks run on the copy, and only a
  // copy that passed is moved in. Copies of killed processes go first.
  const std::string parent = fs::path(dir).parent_path().string();
  RemoveStaleStaging(parent);
  // Beside the driver directory and so normally on its file system, which the renames below need.
  // The process id keeps apart two processes that install at once.
  const std::string stage = parent + "/.install-" + std::to_string(getpid());
  fs::remove_all(stage, ec);
  fs::create_directories(stage + "/old", ec);
  // Removes the staging folder on every return from here on, success included, and with it the
  // replaced files kept under old. putBack needs those files, so it has to run while this object
  // is alive.
  struct Staging {
    std::string dir;
    ~Staging() {
      std::error_code e;
      std::filesystem::remove_all(dir, e);
    }
  } staging{stage};
  for (auto& [src, f] : copies) {
    fs::copy_file(src, stage + "/" + f, fs::copy_options::overwrite_existing, ec);
    if (ec) return Refuse(ERROR_ACCESS_DENIED, f, f + " cannot be read (" + ec.message() + ")");
  }
  const std::u16string stageWin = ToWindowsPath(stage);
  for (auto& [src, f] : copies) {
    const std::string host = stage + "/" + f;
    if (printer.checkWhole) {
      if (!IsModuleFile(f, host)) continue;
      if (DWORD e = CheckModule(f, host, stageWin + u"\\" + ToUtf16(f))) return e;
    } else {
      // A module that would not load replaces nothing of an installed driver.
      std::ifstream probe(host, std::ios::binary);
      char head[4] = {};
      probe.read(head, 4);
      // Files that do not start with the ELF mark, or are shorter than it, count as plain data and
      // pass.
      if (probe.gcount() == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0 && !ElfImageComplete(host))
        return Refuse(ERROR_BAD_EXE_FORMAT, f, "the module " + f + " does not load (cut short or damaged)");
    }
  }
  if (printer.checkWhole) {
    DriverPackage package;
    package.name = m["name"];
    package.dataFile = m["datafile"];
    package.files = files;
    package.folder = stageWin;
    package.hostFolder = stage;
    if (DWORD e = RunPackageChecks(package)) return e;
  }

  // The registry entries in one transaction: a failure or a kill keeps the
  // old printer or makes the whole new one.
  RegistryTransaction txn;
  if (LONG e = txn.Error()) return static_cast<DWORD>(e);

  std::u16string driver = ToUtf16(m["name"]);
  std::u16string dk = DriverKey(kNativeEnv, driver);
  std::vector<std::u16string> wdeps;
  for (auto& d : deps) wdeps.push_back(ToUtf16(d));
  std::u16string multi;
  // Each name is followed by a zero and the list by one more: a.dll and b.dll give 6 + 6 + 1 = 13
  // characters or 26 bytes. Without dependent files a lone zero remains, which SplitMultiSz reads
  // as an empty list.
  for (auto& d : wdeps) multi += d + u'\0';
  multi += u'\0';
  // From here on e keeps the first error, and each later step runs only while it is 0.
  LONG e = WriteStr(dk, u"Driver", ToUtf16(m["driver"]));
  if (!e) e = WriteStr(dk, u"Configuration File", ToUtf16(m["configfile"]));
  if (!e) e = WriteStr(dk, u"Data File", ToUtf16(m["datafile"]));
  if (!e) e = WriteStr(dk, u"Help File", ToUtf16(m["helpfile"]));
  if (!e) e = WriteValue(dk, u"Dependent Files", REG_MULTI_SZ, multi.data(), static_cast<DWORD>(multi.size() * 2));
  if (!e) e = WriteStr(dk, u"Monitor", ToUtf16(m["monitor"]));
  if (!e) e = WriteStr(dk, u"Datatype", ToUtf16(m["defaultdatatype"]));
  if (!e) e = WriteDword(dk, u"Version", 3);

  std::u16string pk = PrinterKey(name);
  if (!e) e = WriteStr(pk, u"Name", name);
  if (!e) e = WriteStr(pk, u"Printer Driver", driver);
  if (!e) e = WriteStr(pk, u"Port", printer.port);
  if (!e) e = WriteStr(pk, u"Share Name", printer.shareName);
  if (!e) e = WriteStr(pk, u"Description", printer.comment);
  if (!e) e = WriteStr(pk, u"Location", printer.location);
  if (!e) e = WriteStr(pk, u"Separator File", u"");
  if (!e) e = WriteStr(pk, u"Print Processor", u"winprint");
  if (!e) e = WriteStr(pk, u"Datatype", u"RAW");
  if (!e) e = WriteStr(pk, u"Parameters", u"");
  if (!e) e = WriteDword(pk, u"Attributes", printer.attributes);
  if (!e) e = WriteDword(pk, u"Priority", 1);
  if (!e) e = WriteDword(pk, u"Default Priority", 0);
  if (!e) e = WriteDword(pk, u"StartTime", 0);
  if (!e) e = WriteDword(pk, u"UntilTime", 0);
  if (!e) e = WriteDword(pk, u"Status", 0);
  if (!e) e = WriteDword(pk, u"dnsTimeout", kDnsTimeout);
  if (!e) e = WriteDword(pk, u"txTimeout", kTxTimeout);
  if (!e) {
    RegistrySystemScope system;
    HKEY h;
    // The data key is made empty, so that listing the data of a new printer finds a key without
    // values instead of failing on a missing one.
    e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (pk + u"\\PrinterDriverData").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &h, nullptr);
    if (!e) RegCloseKey(h);
  }
  // The driver is replaced whole: each old file is kept aside (a second
  // link) before its new one is renamed over it, and a failure on the way
  // puts every old file back, so a printer of the driver keeps the set it
  // had. Each rename replaces a file at once: a process killed meanwhile
  // leaves every file whole.
  std::vector<std::pair<std::string, std::string>> moved;  // final, backup ("" when there was none)
  auto putBack = [&] {
    // Undone in reverse order. A file that had no predecessor is removed, the others get their
    // backup renamed over them.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      std::error_code e2;
      if (it->second.empty())
        fs::remove(it->first, e2);
      else
        fs::rename(it->second, it->first, e2);
    }
  };
  for (auto& [src, f] : copies) {
    if (e) break;
    const std::string final = dir + "/" + f, backup = stage + "/old/" + f;
    const bool had = fs::exists(final, ec);
    if (had) {
      // The link keeps the old content reachable under old when the rename takes its name away.
      // Where a link can't be made, a copy does the same.
      fs::create_hard_link(final, backup, ec);
      if (ec) fs::copy_file(final, backup, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        e = ERROR_ACCESS_DENIED;
        break;
      }
    }
    // Noted before the rename, so that a rename that fails is undone as well; at that point the
    // backup still has the content of the file in place, or there is no file yet, and undoing
    // changes no content.
    moved.emplace_back(final, had ? backup : std::string());
    fs::rename(stage + "/" + f, final, ec);
    if (ec) e = ERROR_ACCESS_DENIED;
  }
  // Last, as the files can be put back but a commit can't be taken back.
  if (!e) e = txn.Commit();
  if (e) putBack();
  return static_cast<DWORD>(e);
}

void SetPrinterAdminDenied(bool denied) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  S().sw.adminDenied = denied;
}

// The failure stays until it is lifted with error 0, unlike that of FailNextEnumPorts, and ignores
// the case of the name.
void FailPrinterOpen(std::u16string_view printerName, DWORD error) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  if (error)
    S().sw.openFailures[Upper(printerName)] = error;
  else
    S().sw.openFailures.erase(Upper(printerName));
}

void SetPrinterDataReadOnly(bool readOnly) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  S().sw.dataReadOnly = readOnly;
}

void SetPrinterDataEnumReversed(bool reversed) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  S().sw.enumReversed = reversed;
}

}  // namespace Stand

// ---- the calls ----

using namespace Stand::Spool;

extern "C" {

// An empty name opens the server, the prefix ",XcvPort " a port, and another name a printer. The
// handle's entry records the kind, the rights and the stored name, which later calls go by.
// Nothing is added to the table until all checks have passed.
BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!phPrinter) return Fail(ERROR_INVALID_PARAMETER);
  *phPrinter = nullptr;
  PrinterHandle ph;
  ph.server = !pPrinterName || !*pPrinterName;
  DWORD want = pDefault ? pDefault->DesiredAccess : 0;
  if (!want) want = ph.server ? SERVER_ACCESS_ENUMERATE : PRINTER_ACCESS_USE;
  ph.access = NormalizeAccess(want, ph.server);
  static constexpr char16_t kXcvPort[] = u",XcvPort ";
  if (!ph.server && std::u16string_view(pPrinterName).substr(0, 9) == kXcvPort) {
    ph.xcvPort = std::u16string(pPrinterName + 9);
    if (!FindListedPort(ph.xcvPort, nullptr)) return Fail(ERROR_INVALID_PRINTER_NAME);
    ph.server = false;
  } else if (!ph.server) {
    std::u16string name(pPrinterName);
    // Looked at before the registry, so a test can choose the error even for a printer that does
    // not exist.
    auto fail = S().sw.openFailures.find(Upper(name));
    if (fail != S().sw.openFailures.end()) return Fail(fail->second);
    auto stored = StoredName(name);
    if (!stored) return Fail(ERROR_INVALID_PRINTER_NAME);
    ph.name = *stored;
    if (pDefault && pDefault->pDevMode && !DevModeBytes(pDefault->pDevMode)) return Fail(ERROR_INVALID_PARAMETER);
  }
  DWORD admin = ph.server ? SERVER_ACCESS_ADMINISTER : PRINTER_ACCESS_ADMINISTER;
  if ((ph.access & admin) && S().sw.adminDenied) return Fail(ERROR_ACCESS_DENIED);
  uintptr_t v = S().next;
  S().next += 4;
  S().handles[v] = ph;
  *phPrinter = reinterpret_cast<HANDLE>(v);
  return TRUE;
}

BOOL ClosePrinter(HANDLE hPrinter) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!S().handles.count(reinterpret_cast<uintptr_t>(hPrinter))) return Fail(ERROR_INVALID_HANDLE);
  // Has to come before the erase, while the handle can still be looked up.
  EndDocOfClosingHandle(hPrinter);
  S().handles.erase(reinterpret_cast<uintptr_t>(hPrinter));
  return TRUE;
}

BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  size_t recordSize = PrinterRecordSize(Level);
  if (!recordSize) return Fail(ERROR_INVALID_LEVEL);
  PrinterRec r;
  if (!LoadPrinter(ph->name, &r, Level)) return Fail(ERROR_INVALID_HANDLE);
  std::optional<std::string> perUser;
  // Read here and not in the lambda, which runs twice and has to find the same value both times.
  if (Level == 9) perUser = PerUserDevMode(r.name);
  return PackInto(pPrinter, cbBuf, pcbNeeded, recordSize, [&](Packer& p) {
    if (Level == 8 || Level == 9) {
      // Levels 8 and 9 have the same layout of a single pointer, so one type serves both. The
      // pointer is null when no device mode is stored.
      PRINTER_INFO_8W i{PackDevMode(p, Level == 8 ? r.devMode : perUser)};
      p.Put(0, i);
    } else {
      FillPrinter(p, 0, Level, r);
    }
  });
}

// Level 2 replaces the printer's settings, level 8 its default device mode and level 9 the current
// user's. At level 2 the device mode and the driver are checked before the first write; after that
// the first error stops the rest, and what was written before it stays.
BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  if (Level != 2 && Level != 8 && Level != 9) return Fail(ERROR_INVALID_LEVEL);
  if (!pPrinter) return Fail(ERROR_INVALID_PARAMETER);
  // The per-user device mode is the user's own; the rest needs administration.
  if (Level != 9 && !(ph->access & PRINTER_ACCESS_ADMINISTER)) return Fail(ERROR_ACCESS_DENIED);
  std::u16string key = PrinterKey(ph->name);
  LONG e = ERROR_SUCCESS;
  if (Level == 9) {
    auto* i = reinterpret_cast<PRINTER_INFO_9W*>(pPrinter);
    Stand::RegistrySystemScope system;
    HKEY h;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kPerUserKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr))
      return Fail(ERROR_ACCESS_DENIED);
    if (!i->pDevMode) {
      e = RegDeleteValueW(h, ph->name.c_str());
      if (e == ERROR_FILE_NOT_FOUND) e = ERROR_SUCCESS;
    } else if (auto dm = DevModeBytes(i->pDevMode)) {
      e = RegSetValueExW(h, ph->name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(dm->data()),
                         static_cast<DWORD>(dm->size()));
    } else {
      e = ERROR_INVALID_PARAMETER;
    }
    RegCloseKey(h);
  } else if (Level == 8) {
    auto* i = reinterpret_cast<PRINTER_INFO_8W*>(pPrinter);
    auto dm = DevModeBytes(i->pDevMode);
    if (!dm) return Fail(ERROR_INVALID_PARAMETER);
    e = WriteValue(key, u"Default DevMode", REG_BINARY, dm->data(), static_cast<DWORD>(dm->size()));
  } else {
    auto* i = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
    std::optional<std::string> dm;
    if (i->pDevMode && !(dm = DevModeBytes(i->pDevMode))) return Fail(ERROR_INVALID_PARAMETER);
    if (i->pDriverName) {
      Stand::Spool::Value v;
      // A printer may be switched only to a driver that is installed for the native environment,
      // or GetPrinterDriverW would find no entry for it.
      if (ReadValue(DriverKey(kNativeEnv, i->pDriverName), u"Driver", &v)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    }
    // NULL strings keep what is stored; the printer keeps its name.
    const std::pair<const char16_t*, LPWSTR> strings[] = {
        {u"Share Name", i->pShareName}, {u"Port", i->pPortName},           {u"Printer Driver", i->pDriverName},
        {u"Description", i->pComment},  {u"Location", i->pLocation},       {u"Separator File", i->pSepFile},
        {u"Print Processor", i->pPrintProcessor}, {u"Datatype", i->pDatatype}, {u"Parameters", i->pParameters}};
    for (auto& [name, value] : strings)
      if (value && !e) e = WriteStr(key, name, value);
    // Numbers have no way to say "keep", so a caller has to pass the present ones for what it does
    // not want changed; a 0 is stored as 0.
    const std::pair<const char16_t*, DWORD> numbers[] = {{u"Attributes", i->Attributes},
                                                         {u"Priority", i->Priority},
                                                         {u"Default Priority", i->DefaultPriority},
                                                         {u"StartTime", i->StartTime},
                                                         {u"UntilTime", i->UntilTime}};
    for (auto& [name, value] : numbers)
      if (!e) e = WriteDword(key, name, value);
    if (dm && !e) e = WriteValue(key, u"Default DevMode", REG_BINARY, dm->data(), static_cast<DWORD>(dm->size()));
  }
  if (e) return Fail(static_cast<DWORD>(e));
  return TRUE;
}

BOOL DeletePrinter(HANDLE hPrinter) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  if (!(ph->access & DELETE)) return Fail(ERROR_ACCESS_DENIED);
  // The handle stays open until ClosePrinter, as on Windows; every call on
  // it fails from now on. Per-user settings in HKCU stay, as Windows leaves
  // them too.
  Stand::RegistrySystemScope system;
  LONG e = RegDeleteTreeW(HKEY_LOCAL_MACHINE, PrinterKey(ph->name).c_str());
  if (e) return Fail(static_cast<DWORD>(e));
  return TRUE;
}

BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!pcReturned || !pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  if (Level != 1 && Level != 2 && Level != 4 && Level != 5) return Fail(ERROR_INVALID_LEVEL);
  std::vector<PrinterRec> list;
  // PRINTER_ENUM_NAME without a name means this machine as well. Flags that name neither leave the
  // list empty.
  bool local = (Flags & PRINTER_ENUM_LOCAL) || ((Flags & PRINTER_ENUM_NAME) && (!Name || !*Name));
  if (local) {
    std::vector<std::u16string> names;
    SubKeyNames(kPrintersKey, &names);
    for (auto& n : names) {
      PrinterRec r;
      if (LoadPrinter(n, &r, Level)) list.push_back(std::move(r));
    }
  }
  size_t recordSize = PrinterRecordSize(Level);
  BOOL ok = PackInto(pPrinterEnum, cbBuf, pcbNeeded, recordSize * list.size(), [&](Packer& p) {
    for (size_t i = 0; i < list.size(); ++i) FillPrinter(p, i, Level, list[i]);
  });
  if (ok) *pcReturned = static_cast<DWORD>(list.size());
  return ok;
}

// Tells about the driver of a printer in three steps: settle environment and level, get a
// DriverRec from the kept ones or the registry, and pack it for the level. File names are turned
// into full Windows paths in the version 3 folder.
BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                       LPDWORD pcbNeeded) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  std::u16string env = pEnvironment && *pEnvironment ? pEnvironment : kNativeEnv;
  if (!EnvFolder(env)) return Fail(ERROR_INVALID_ENVIRONMENT);
  env = SameText(env, u"Windows x64") ? u"Windows x64" : u"Windows NT x86";
  if (Level < 1 || Level > 3) return Fail(ERROR_INVALID_LEVEL);
  // Level, environment and name cannot contain a NUL.
  std::u16string cacheKey = std::u16string(1, char16_t(u'0' + Level)) + env + u'\0' + ph->name;
  const uint64_t generation = Stand::RegistryMachineGeneration();
  SyncKept(generation);
  DriverRec rec;
  const DriverRec* r = &rec;
  if (auto it = S().drivers.find(cacheKey); generation != 0 && it != S().drivers.end()) {
    // Points into the map. That holds because the lock is kept until the packing is done and
    // nothing empties the map in between.
    r = &it->second;
  } else {
    rec.driver = ReadStr(PrinterKey(ph->name), u"Printer Driver");
    const KeyValues dk(DriverKey(env, rec.driver));
    Value v;
    // Also the answer for an environment the driver was not installed for, since the entries lie
    // apart by environment.
    if (rec.driver.empty() || dk.Read(u"Driver", &v)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    std::u16string dir = DriverDirectory(env) + u"\\3\\";
    auto path = [&](const char16_t* value) {
      std::u16string f = dk.Str(value);
      return f.empty() ? f : dir + f;
    };
    // Read once, outside the packing, which runs twice (measure, then write).
    if (Level >= 2) {
      rec.driverPath = path(u"Driver");
      rec.dataFile = path(u"Data File");
      rec.configFile = path(u"Configuration File");
    }
    if (Level == 3) {
      rec.help = path(u"Help File");
      if (!dk.Read(u"Dependent Files", &v))
        for (auto& d : SplitMultiSz(v)) rec.deps.push_back(dir + d);
      rec.monitor = dk.Str(u"Monitor");
      rec.datatype = dk.Str(u"Datatype");
    }
    // Kept only when nothing changed while it was read.
    if (generation != 0 && Stand::RegistryMachineGeneration() == generation)
      S().drivers.emplace(std::move(cacheKey), rec);
  }
  const std::u16string &driver = r->driver, &driverPath = r->driverPath, &dataFile = r->dataFile,
                       &configFile = r->configFile, &help = r->help, &monitor = r->monitor, &datatype = r->datatype;
  const std::vector<std::u16string>& deps = r->deps;
  size_t recordSize = Level == 1 ? sizeof(DRIVER_INFO_1W) : Level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W);
  return PackInto(pDriverInfo, cbBuf, pcbNeeded, recordSize, [&](Packer& p) {
    DRIVER_INFO_3W i{};
    i.pName = p.Str(driver);
    if (Level == 1) {
      p.Put(0, DRIVER_INFO_1W{i.pName});
      return;
    }
    i.cVersion = 3;
    i.pEnvironment = p.Str(env);
    i.pDriverPath = p.Str(driverPath);
    i.pDataFile = p.Str(dataFile);
    i.pConfigFile = p.Str(configFile);
    if (Level == 2) {
      DRIVER_INFO_2W i2{i.cVersion, i.pName, i.pEnvironment, i.pDriverPath, i.pDataFile, i.pConfigFile};
      p.Put(0, i2);
      return;
    }
    i.pHelpFile = help.empty() ? nullptr : p.Str(help);
    i.pDependentFiles = p.MultiSz(deps);
    i.pMonitorName = monitor.empty() ? nullptr : p.Str(monitor);
    i.pDefaultDataType = datatype.empty() ? nullptr : p.Str(datatype);
    p.Put(0, i);
  });
}

// Removes a driver's registry entries and, by the flags, its files. These refusals come before the
// first change: an unknown driver, one in use by a printer, and files shared with another driver
// when all of them are to go.
BOOL DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                            DWORD dwVersionFlag) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (pName && *pName) return Fail(ERROR_INVALID_NAME);
  if (!pDriverName || !*pDriverName) return Fail(ERROR_INVALID_PARAMETER);
  if (S().sw.adminDenied) return Fail(ERROR_ACCESS_DENIED);
  std::u16string env = pEnvironment && *pEnvironment ? pEnvironment : kNativeEnv;
  if (!EnvFolder(env)) return Fail(ERROR_INVALID_ENVIRONMENT);
  env = SameText(env, u"Windows x64") ? u"Windows x64" : u"Windows NT x86";
  // Only version 3 drivers are kept.
  if ((dwDeleteFlag & DPD_DELETE_SPECIFIC_VERSION) && dwVersionFlag != 3) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  std::u16string driversKey = std::u16string(kPrintKey) + u"\\Environments\\" + env + u"\\Drivers\\Version-3";
  std::vector<std::u16string> drivers;
  SubKeyNames(driversKey, &drivers);
  auto stored = std::find_if(drivers.begin(), drivers.end(), [&](auto& d) { return SameText(d, pDriverName); });
  if (stored == drivers.end()) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  std::u16string driver = *stored;
  // A driver that a printer uses stays.
  std::vector<std::u16string> printers;
  SubKeyNames(kPrintersKey, &printers);
  // InstallPrinter ties printers to drivers of the native environment, so it is just there that a
  // printer can stand in the way.
  if (SameText(env, kNativeEnv))
    for (auto& p : printers)
      if (SameText(ReadStr(PrinterKey(p), u"Printer Driver"), driver)) return Fail(ERROR_PRINTER_DRIVER_IN_USE);

  auto filesOf = [&](const std::u16string& d) {
    std::vector<std::u16string> out;
    std::u16string key = DriverKey(env, d);
    for (const char16_t* v : {u"Driver", u"Configuration File", u"Data File", u"Help File"})
      if (auto f = ReadStr(key, v); !f.empty()) out.push_back(Upper(f));
    Value deps;
    if (!ReadValue(key, u"Dependent Files", &deps))
      for (auto& f : SplitMultiSz(deps)) out.push_back(Upper(f));
    return out;
  };
  std::vector<std::u16string> mine = filesOf(driver), shared;
  for (auto& other : drivers)
    if (!SameText(other, driver))
      for (auto& f : filesOf(other)) shared.push_back(f);
  auto isShared = [&](const std::u16string& f) { return std::find(shared.begin(), shared.end(), f) != shared.end(); };
  bool deleteFiles = dwDeleteFlag & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES);
  // The two flags differ here: DPD_DELETE_ALL_FILES refuses when a file is shared, while
  // DPD_DELETE_UNUSED_FILES goes on and leaves the shared ones.
  if ((dwDeleteFlag & DPD_DELETE_ALL_FILES) && std::any_of(mine.begin(), mine.end(), isShared))
    return Fail(ERROR_PRINTER_DRIVER_IN_USE);

  {
    Stand::RegistrySystemScope system;
    // First the entries, then the files: should the work stop in between, no entry is left that
    // names a missing file.
    if (LONG e = RegDeleteTreeW(HKEY_LOCAL_MACHINE, DriverKey(env, driver).c_str())) return Fail(static_cast<DWORD>(e));
  }
  if (deleteFiles) {
    std::string dir;
    DWORD err = 0;
    if (Stand::ToHostPath(DriverDirectory(env) + u"\\3", &dir, &err)) {
      namespace fs = std::filesystem;
      std::error_code ec;
      // What the driver made beside its files is named after it ("<driver>.dxdc",
      // its description cache) and goes with it.
      const std::u16string made = Upper(driver) + u".";
      for (auto& entry : fs::directory_iterator(dir, ec)) {
        std::u16string f = Upper(Stand::ToUtf16(entry.path().filename().string()));
        // For driver D, D.DXDC goes, while D.X.TMP has a second dot after the prefix and stays
        // unless the driver lists it.
        const bool own = std::find(mine.begin(), mine.end(), f) != mine.end() ||
                         (f.compare(0, made.size(), made) == 0 && f.find(u'.', made.size()) == std::u16string::npos);
        if (own && !isShared(f)) fs::remove(entry.path(), ec);
      }
    }
  }
  return TRUE;
}

BOOL DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName) {
  return DeletePrinterDriverExW(pName, pEnvironment, pDriverName, 0, 0);
}

// The path is made from constants, so the spooler lock is not needed. There is no fixed record,
// hence the size 0: the string alone is the answer.
BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory, DWORD cbBuf,
                                LPDWORD pcbNeeded) {
  if (pName && *pName) return Fail(ERROR_INVALID_NAME);
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  std::u16string env = pEnvironment && *pEnvironment ? pEnvironment : kNativeEnv;
  if (!EnvFolder(env)) return Fail(ERROR_INVALID_ENVIRONMENT);
  std::u16string dir = DriverDirectory(env);
  return PackInto(pDriverDirectory, cbBuf, pcbNeeded, 0, [&](Packer& p) { p.Str(dir); });
}

DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                      LPDWORD pcbNeeded) {
  return GetData(hPrinter, u"PrinterDriverData", pValueName, pType, pData, nSize, pcbNeeded, false);
}

DWORD GetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
  std::u16string name;
  if (pValueName && *pValueName) {
    int n = MultiByteToWideChar(CP_ACP, 0, pValueName, -1, nullptr, 0);
    // n counts the terminating zero: Foo gives 4, and cutting one character leaves 3. When the
    // conversion fails, n is 0 and the name ends up empty.
    name.resize(static_cast<size_t>(n > 0 ? n : 1));
    MultiByteToWideChar(CP_ACP, 0, pValueName, -1, name.data(), n);
    name.resize(name.size() - 1);
  }
  return GetData(hPrinter, u"PrinterDriverData", name.c_str(), pType, pData, nSize, pcbNeeded, true);
}

DWORD SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  return SetData(hPrinter, u"PrinterDriverData", pValueName, Type, pData, cbData);
}

DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                        DWORD nSize, LPDWORD pcbNeeded) {
  return GetData(hPrinter, pKeyName, pValueName, pType, pData, nSize, pcbNeeded, false);
}

DWORD SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                        DWORD cbData) {
  return SetData(hPrinter, pKeyName, pValueName, Type, pData, cbData);
}

DWORD DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) {
  return DeleteData(hPrinter, u"PrinterDriverData", pValueName);
}

DWORD DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName) {
  return DeleteData(hPrinter, pKeyName, pValueName);
}

// Lists a data key's names and values in one buffer, with one record for each value. It reports by
// error code, so it measures and writes with Packer itself instead of through PackInto, which
// serves the calls that return BOOL.
DWORD EnumPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPBYTE pEnumValues, DWORD cbEnumValues,
                         LPDWORD pcbEnumValues, LPDWORD pnEnumValues) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!pcbEnumValues || !pnEnumValues) return ERROR_INVALID_PARAMETER;
  *pnEnumValues = 0;
  auto ph = PrinterOf(hPrinter);
  if (!ph) return ERROR_INVALID_HANDLE;
  std::u16string key;
  if (LONG e = DataKey(*ph, pKeyName, &key)) return e;
  std::vector<std::u16string> names;
  if (LONG e = ValueNames(key, &names)) return e;
  if (S().sw.enumReversed) std::reverse(names.begin(), names.end());
  std::vector<Value> values(names.size());
  // Read once before packing, so that both runs of fill see the same bytes.
  for (size_t i = 0; i < names.size(); ++i) ReadValue(key, names[i].c_str(), &values[i]);
  auto fill = [&](Packer& p) {
    for (size_t i = 0; i < names.size(); ++i) {
      PRINTER_ENUM_VALUESW v{};
      v.pValueName = p.Str(names[i]);
      v.cbValueName = static_cast<DWORD>((names[i].size() + 1) * 2);
      v.dwType = values[i].type;
      v.pData = p.Blob(values[i].bytes);
      v.cbData = static_cast<DWORD>(values[i].bytes.size());
      p.Put(i, v);
    }
  };
  Packer measure(nullptr, sizeof(PRINTER_ENUM_VALUESW) * names.size());
  fill(measure);
  *pcbEnumValues = static_cast<DWORD>(measure.size());
  // pcbEnumValues is already set, so the caller can come back with enough room. When nothing needs
  // to be packed, the call succeeds without a buffer.
  if (cbEnumValues < measure.size() || (!pEnumValues && measure.size())) return ERROR_MORE_DATA;
  if (pEnumValues) {
    Packer write(pEnumValues, sizeof(PRINTER_ENUM_VALUESW) * names.size());
    fill(write);
  }
  *pnEnumValues = static_cast<DWORD>(names.size());
  return ERROR_SUCCESS;
}

}  // extern "C"
