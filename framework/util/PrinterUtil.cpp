#include "util/PrinterUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Qvpf {

namespace {

const char16_t kDataKey[] = u"PrinterDriverData";
const char16_t kIdValue[] = u"PRNID";
// Every identity ever minted for the printer, named so that the earliest
// sorts first; that one is the printer's identity.
const char16_t kIdClaimsKey[] = u"PRNIDClaims";

std::u16string DataKey(std::u16string_view subkey) {
  std::u16string key = kDataKey;
  if (!subkey.empty()) {
    key += u'\\';
    key += subkey;
  }
  return key;
}

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// A value's type and bytes, followed by `extra` zero bytes; false when it is
// missing or empty. Most values fit the first buffer, so one request answers
// where a sizing request and a read took two.
bool ReadSized(HANDLE printer, const std::u16string& key, std::u16string_view name, size_t extra, DWORD* type,
               std::vector<BYTE>* bytes) {
  std::u16string n(name);
  DWORD size = 256;
  // Another writer may store a larger value between two requests.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (static_cast<DWORD>(size + extra) < size) return false;
    bytes->assign(static_cast<size_t>(size) + extra, 0);
    *type = REG_NONE;
    DWORD needed = 0;
    const DWORD e = GetPrinterDataExW(printer, key.c_str(), n.c_str(), type, bytes->data(), size, &needed);
    if (e == ERROR_MORE_DATA && needed > size) {
      size = needed;
      continue;
    }
    if (e != ERROR_SUCCESS || needed == 0 || needed > size) return false;
    bytes->resize(static_cast<size_t>(needed) + extra);
    return true;
  }
  return false;
}

bool SetValue(HANDLE printer, std::u16string_view subkey, std::u16string_view name, DWORD type, const void* data,
              DWORD size) {
  std::u16string key = DataKey(subkey), n(name);
  return SetPrinterDataExW(printer, key.c_str(), n.c_str(), type,
                           static_cast<LPBYTE>(const_cast<void*>(data)), size) == ERROR_SUCCESS;
}

// The first identity stored among the claims, or empty.
// A claim is named by 16 hex digits of its order stamp, a hyphen and its
// UUID, so that names sort in claim order for every reader whatever order
// the spooler lists them in. Claims named without a stamp sort first.
std::u16string ClaimOrderKey(std::u16string_view name) {
  const bool timed = name.size() > 17 && name[16] == u'-' &&
                     std::all_of(name.begin(), name.begin() + 16, [](char16_t c) {
                       return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
                     });
  return timed ? std::u16string(name) : u"0000000000000000-" + std::u16string(name);
}

uint64_t ClaimStamp(const std::u16string& key) {
  uint64_t t = 0;
  for (size_t i = 0; i < 16; ++i) {
    const char16_t c = key[i];
    t = t << 4 | static_cast<uint64_t>(c <= u'9' ? c - u'0' : c - u'a' + 10);
  }
  return t;
}

// The earliest claim's identity (empty without one) and the latest claim's
// stamp; false when the claims cannot be listed.
bool ReadClaims(HANDLE printer, std::u16string& earliest, uint64_t& latest) {
  std::u16string key = DataKey(kIdClaimsKey);
  DWORD bytes = 0, count = 0;
  std::vector<BYTE> buffer;
  // Other makers may add claims between the size request and the fetch.
  DWORD status = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < 100 && status == ERROR_MORE_DATA; ++attempt) {
    buffer.assign(bytes, 0);
    status = EnumPrinterDataExW(printer, key.c_str(), buffer.empty() ? nullptr : buffer.data(), bytes, &bytes, &count);
  }
  earliest.clear();
  latest = 0;
  if (status == ERROR_FILE_NOT_FOUND) return true;  // no claim yet
  if (status != ERROR_SUCCESS) return false;
  const auto* values = reinterpret_cast<const PRINTER_ENUM_VALUESW*>(buffer.data());
  const PRINTER_ENUM_VALUESW* first = nullptr;
  std::u16string firstKey;
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_ENUM_VALUESW& v = values[i];
    if (v.dwType != REG_SZ || !v.pData || !v.pValueName) continue;
    const std::u16string order = ClaimOrderKey(v.pValueName);
    latest = std::max(latest, ClaimStamp(order));
    if (!first || order < firstKey) {
      first = &v;
      firstKey = order;
    }
  }
  if (!first) return true;
  earliest.assign(reinterpret_cast<const char16_t*>(first->pData), first->cbData / sizeof(char16_t));
  const size_t nul = earliest.find(u'\0');
  if (nul != std::u16string::npos) earliest.resize(nul);
  return true;
}

std::u16string StampText(uint64_t t) {
  std::u16string text(16, u'0');
  for (int i = 15; i >= 0; --i, t >>= 4) text[i] = u"0123456789abcdef"[t & 0xF];
  return text;
}

}  // namespace

// ---- driver information ----

CDriverInfo::~CDriverInfo() { delete[] info_; }

void CDriverInfo::Load(HANDLE printer, DWORD level) {
  delete[] info_;
  info_ = nullptr;
  // Each query reads the spooler's store; a buffer that fits the usual
  // driver saves asking for the size first.
  DWORD size = 4096;
  for (int attempt = 0; attempt < 3; ++attempt) {
    BYTE* buffer = new BYTE[size];
    DWORD needed = 0;
    if (GetPrinterDriverW(printer, nullptr, level, buffer, size, &needed)) {
      info_ = buffer;
      return;
    }
    delete[] buffer;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size) return;
    size = needed;
  }
}

std::u16string GetDriverName(HANDLE printer) {
  CDriverInfo1 info(printer);
  const DRIVER_INFO_1W* i = info.GetInfo();
  if (!i || !i->pName) return {};
  return i->pName;
}

std::u16string GetPrinterName(HANDLE printer) {
  // Asked on most settings read or written: a name of the usual length
  // takes one call, not a sizing call and a second one.
  alignas(PRINTER_INFO_4W) BYTE small[sizeof(PRINTER_INFO_4W) + 2 * 260];
  std::vector<BYTE> large;
  BYTE* info = small;
  DWORD needed = 0;
  if (!GetPrinterW(printer, 4, small, sizeof small, &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(PRINTER_INFO_4W)) return {};
    large.resize(needed);
    info = large.data();
    if (!GetPrinterW(printer, 4, info, needed, &needed)) return {};
  }
  const auto* p = reinterpret_cast<const PRINTER_INFO_4W*>(info);
  return p->pPrinterName ? std::u16string(p->pPrinterName) : std::u16string();
}

bool HasExtension(std::u16string_view path, std::u16string_view extension) {
  size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  return SameNoCase(path.substr(dot), extension);
}

std::u16string GetDependentFileByExtension(HANDLE printer, std::u16string_view extension) {
  CDriverInfo3 info(printer);
  const DRIVER_INFO_3W* i = info.GetInfo();
  if (!i || !i->pDependentFiles) return {};
  for (const WCHAR* p = i->pDependentFiles; *p;) {
    std::u16string_view entry(p);
    if (HasExtension(entry, extension)) return std::u16string(entry);
    p += entry.size() + 1;
  }
  return {};
}

// ---- files and paths ----

bool FileExists(const WCHAR* path, WIN32_FIND_DATAW* found) {
  WIN32_FIND_DATAW data{};
  HANDLE h = FindFirstFileW(path, &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  if (found) *found = data;
  return true;
}

DWORD GetFileSizeByName(const WCHAR* path) {
  if (!path) return 0;
  // A plain file's path is asked for its attributes, which tell the size a
  // search finds without listing its folder; a pattern or a folder is
  // searched for.
  if (std::u16string_view(path).find_first_of(u"*?") == std::u16string_view::npos) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return data.nFileSizeLow;
  }
  WIN32_FIND_DATAW data{};
  if (!FileExists(path, &data)) return 0;
  return data.nFileSizeLow;
}

bool IsRegularFilePath(std::u16string_view path) {
  static constexpr std::u16string_view kPipe = u"\\\\.\\pipe\\";
  if (path.empty()) return false;
  return !(path.size() >= kPipe.size() && SameNoCase(path.substr(0, kPipe.size()), kPipe));
}

// ---- printer data ----

bool GetPrinterDataString(HANDLE printer, std::u16string_view subkey, std::u16string_view name, std::u16string& out) {
  DWORD type = 0;
  std::vector<BYTE> bytes;
  if (!ReadSized(printer, DataKey(subkey), name, 2, &type, &bytes) || type != REG_SZ) return false;
  // Ends at the first NUL or with the data; an odd last byte is no unit.
  size_t units = (bytes.size() - 2) / sizeof(char16_t);
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), bytes.data(), units * sizeof(char16_t));
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  out = std::move(text);
  return true;
}

bool GetPrinterDataStringList(HANDLE printer, std::u16string_view subkey, std::u16string_view name,
                              std::vector<std::u16string>& out) {
  out.clear();
  DWORD type = 0;
  std::vector<BYTE> bytes;
  if (!ReadSized(printer, DataKey(subkey), name, 4, &type, &bytes) || type != REG_MULTI_SZ) return false;
  size_t units = (bytes.size() - 4) / sizeof(char16_t);
  std::u16string all(units, u'\0');
  std::memcpy(all.data(), bytes.data(), units * sizeof(char16_t));
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find(u'\0', pos);
    if (end == std::u16string::npos) end = all.size();
    if (end == pos) break;
    out.emplace_back(all, pos, end - pos);
    pos = end + 1;
  }
  return true;
}

bool GetPrinterDataDword(HANDLE printer, std::u16string_view subkey, std::u16string_view name, DWORD& out) {
  std::u16string key = DataKey(subkey), n(name);
  DWORD value = 0, type = 0, needed = 0;
  if (GetPrinterDataExW(printer, key.c_str(), n.c_str(), &type, reinterpret_cast<LPBYTE>(&value), sizeof value,
                        &needed) != ERROR_SUCCESS)
    return false;
  out = value;
  return true;
}

bool GetPrinterDataBinary(HANDLE printer, std::u16string_view subkey, std::u16string_view name,
                          std::vector<BYTE>& out) {
  out.clear();
  DWORD type = 0;
  std::vector<BYTE> bytes;
  if (!ReadSized(printer, DataKey(subkey), name, 0, &type, &bytes) || type != REG_BINARY) return false;
  out = std::move(bytes);
  return true;
}

BYTE* GetPrinterDataRaw(HANDLE printer, std::u16string_view name, DWORD* size) {
  if (size) *size = 0;
  std::u16string n(name);
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, n.data(), &type, nullptr, 0, &needed) != ERROR_MORE_DATA || needed == 0)
    return nullptr;
  auto* buffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, needed));
  if (!buffer) return nullptr;
  DWORD got = 0;
  if (GetPrinterDataW(printer, n.data(), &type, buffer, needed, &got) != ERROR_SUCCESS || got > needed) {
    HeapFree(GetProcessHeap(), 0, buffer);
    return nullptr;
  }
  if (size) *size = got;
  return buffer;
}

bool SetPrinterDataString(HANDLE printer, std::u16string_view subkey, std::u16string_view name,
                          std::u16string_view text) {
  std::u16string t(text);
  return SetValue(printer, subkey, name, REG_SZ, t.c_str(), static_cast<DWORD>((t.size() + 1) * sizeof(char16_t)));
}

bool SetPrinterDataStringList(HANDLE printer, std::u16string_view subkey, std::u16string_view name,
                              const std::vector<std::u16string>& texts) {
  std::u16string all;
  for (const auto& t : texts) {
    all += t;
    all += u'\0';
  }
  all += u'\0';
  // An empty list is the single NUL alone.
  if (texts.empty()) all.assign(1, u'\0');
  return SetValue(printer, subkey, name, REG_MULTI_SZ, all.data(), static_cast<DWORD>(all.size() * sizeof(char16_t)));
}

bool SetPrinterDataDword(HANDLE printer, std::u16string_view subkey, std::u16string_view name, DWORD value) {
  return SetValue(printer, subkey, name, REG_DWORD, &value, sizeof value);
}

bool SetPrinterDataBinary(HANDLE printer, std::u16string_view subkey, std::u16string_view name,
                          const std::vector<BYTE>& bytes) {
  static const BYTE kNone = 0;
  return SetValue(printer, subkey, name, REG_BINARY, bytes.empty() ? &kNone : bytes.data(),
                  static_cast<DWORD>(bytes.size()));
}

// ---- printer identity ----

bool SetPrinterId(HANDLE printer, std::u16string_view id) { return SetPrinterDataString(printer, u"", kIdValue, id); }

bool GetOrCreatePrinterId(HANDLE printer, std::u16string* id) {
  std::u16string stored;
  if (GetPrinterDataString(printer, u"", kIdValue, stored)) {
    if (id) *id = stored;
    return true;
  }
  UUID uuid{};
  if (UuidCreate(&uuid) != RPC_S_OK) return false;
  RPC_WSTR text = nullptr;
  if (UuidToStringW(&uuid, &text) != RPC_S_OK || !text) return false;
  std::u16string uuidText = text;
  RpcStringFreeW(&text);
  std::u16string mine = GetDriverName(printer) + u":" + uuidText;

  // Another thread or process may be making one right now. Printer data
  // offers no create-if-absent, so each maker records a claim and adopts the
  // earliest one. Stamping and storing run under one named mutex with stamps
  // that only grow, so claims are stamped in the order they are stored and a
  // maker that looks after storing its own sees every earlier one.
  HANDLE lock = CreateMutexW(nullptr, FALSE, u"QvPrinterIdClaims");
  const bool locked = lock && WaitForSingleObject(lock, 10000) == WAIT_OBJECT_0;
  bool ok = false;
  std::u16string winner;
  uint64_t latest = 0;
  if (ReadClaims(printer, winner, latest)) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const uint64_t stamp = std::max(uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime, latest + 1);
    ok = SetPrinterDataString(printer, kIdClaimsKey, StampText(stamp) + u"-" + uuidText, mine) &&
         ReadClaims(printer, winner, latest) && !winner.empty() && SetPrinterId(printer, winner);
  }
  if (locked) ReleaseMutex(lock);
  if (lock) CloseHandle(lock);
  if (!ok) return false;
  if (id) *id = winner;
  return true;
}

// ---- printer and job information ----

PrinterInfoHolder::~PrinterInfoHolder() { delete[] info; }

bool RefreshPrinterInfo(PrinterInfoHolder& holder) {
  delete[] holder.info;
  holder.info = nullptr;
  DWORD needed = 0;
  GetPrinterW(holder.printer, holder.level, nullptr, 0, &needed);
  if (needed == 0) return false;
  BYTE* buffer = new BYTE[needed];
  if (!GetPrinterW(holder.printer, holder.level, buffer, needed, &needed)) {
    delete[] buffer;
    return false;
  }
  holder.info = buffer;
  return true;
}

JobInfoHolder::~JobInfoHolder() { delete[] info; }

bool RefreshJobInfo(JobInfoHolder& holder) {
  delete[] holder.info;
  holder.info = nullptr;
  DWORD needed = 0;
  GetJobW(holder.printer, holder.jobId, holder.level, nullptr, 0, &needed);
  if (needed == 0) return false;
  BYTE* buffer = new BYTE[needed];
  if (!GetJobW(holder.printer, holder.jobId, holder.level, buffer, needed, &needed)) {
    delete[] buffer;
    return false;
  }
  holder.info = buffer;
  return true;
}

bool IsPrinterRawOnly(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return false;
  return (reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->Attributes & PRINTER_ATTRIBUTE_RAW_ONLY) != 0;
}

namespace {
struct ProcessLock {
  CRITICAL_SECTION section;
  ProcessLock() { InitializeCriticalSection(&section); }
  ~ProcessLock() { DeleteCriticalSection(&section); }
};
ProcessLock g_frameworkLock;
}  // namespace

CRITICAL_SECTION* FrameworkLock() { return &g_frameworkLock.section; }

}  // namespace Qvpf
