/*
 * Opens an installed printer and joins three things for the life of a session: the spooler handle,
 * a core built from the driver's data file, and the user-interface plug-in loaded on that core.
 * Device modes are read from the spooler, converted by the core, and written back through the same
 * handle. OpenSettings puts a device mode into the core and opens the plug-in's sheets on it
 * without a window, and ValidateDevmode then works on that same buffer. Session errors are thrown
 * as Failure, with texts built by the helpers here.
 */
#include "session.h"

#include "storage/SettingKeeping.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "description/DxdLoader.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "storage/SettingKeeping.h"
#include "util/PrinterUtil.h"
#include "windows.h"

namespace QvHost {

// Shared by all sessions in the process. The next PrinterSession constructor acts on it and clears
// it once the extra load succeeds; after a failed load it stays set, so a later session tries
// again.
static bool g_keepPlugin = false;
void KeepPluginLoaded(bool keep) { g_keepPlugin = keep; }

namespace {

// The two-call sizing of the spooler's Get* calls. Another process may store
// a larger value between the two calls: then it sizes again.
template <class Call>
bool Fetch(std::vector<BYTE>* buf, Call call) {
  DWORD needed = 0;
  // Success with no buffer means there is nothing to fetch. The answer is then true with an empty
  // vector, which callers must handle before they cast the data.
  if (call(nullptr, 0, &needed)) {
    buf->clear();
    return true;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The last error belongs to the sizing call or to the attempt before. If the first call asks
    // for 600 bytes and the value grows to 900, the second fails with needed at 900 and the next
    // pass allocates that. Eight attempts bound the loop.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return false;
    buf->assign(needed, 0);
    if (call(buf->data(), needed, &needed)) return true;
  }
  return false;
}

// Only the text is folded, and only A to Z, so the suffix must be given in lower case: ".ppd"
// matches "X.PPD", but ".PPD" would match nothing.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = s[s.size() - n + i], b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The device mode's bytes, never past the end of the spooler's answer: a
// damaged stored value gives nothing rather than an overread.
std::vector<BYTE> DevmodeBytes(const DEVMODEW* dm, const std::vector<BYTE>& info) {
  const BYTE* p = reinterpret_cast<const BYTE*>(dm);
  const BYTE* end = info.data() + info.size();
  // The pointer must lie inside the answer, with enough bytes behind it to reach dmFields; dmSize
  // and dmDriverExtra come before that field and are read next.
  if (p < info.data() || p >= end || size_t(end - p) < offsetof(DEVMODEW, dmFields)) return {};
  // The driver's private bytes follow the public part. With dmSize 220 and dmDriverExtra 1000,
  // 1220 bytes must remain, or the result is empty.
  size_t size = size_t(dm->dmSize) + dm->dmDriverExtra;
  if (size > size_t(end - p)) return {};
  return std::vector<BYTE>(p, p + size);
}

}  // namespace

// A text the user typed, fit to be echoed: control characters escaped and
// long texts cut.
std::string Echo(const std::string& s) {
  constexpr size_t kMax = 64;
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // UTF-8 continuation bytes are not counted, so the limit is 64 characters, not bytes, and the
    // cut falls between characters. A control character counts as one although it is written as
    // four, such as \x0A.
    if ((c & 0xC0) != 0x80 && ++chars > kMax) return out + "...";
    if (c < 0x20 || c == 0x7F) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string ErrorText(DWORD error) {
  std::string out = "error " + std::to_string(error);
  char16_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the cast pointer, hence the LocalFree below. Inserts are ignored because no arguments
  // are passed. An error without a message leaves just "error" and its number.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (n && text) {
    std::u16string t(text, n);
    while (!t.empty() && (t.back() == u'\r' || t.back() == u'\n' || t.back() == u' ')) t.pop_back();
    out += ": " + Stand::ToUtf8(t);
  }
  if (text) LocalFree(text);
  return out;
}

std::string HrText(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", unsigned(hr));
  return buf;
}

const char* DescribeSource(DevmodeSource source) {
  switch (source) {
    case DevmodeSource::User: return "per-user settings";
    case DevmodeSource::Printer: return "the printer's defaults";
    case DevmodeSource::Core: return "the driver's defaults";
  }
  return "";
}

bool PrinterExists(const std::string& printerName) {
  std::u16string name = Stand::ToUtf16(printerName);
  HANDLE h = nullptr;
  // Any failure to open counts as absent, not just an unknown name.
  if (!OpenPrinterW(name.data(), &h, nullptr)) return false;
  ClosePrinter(h);
  return true;
}

// Acquires the handle, the core and the plug-in in that order. A constructor that throws gets no
// destructor call, so each failure after OpenPrinterW has to close the handle itself.
PrinterSession::PrinterSession(const std::string& printerName, bool administer)
    : name_(printerName), wideName_(Stand::ToUtf16(printerName)) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, ACCESS_MASK(administer ? PRINTER_ALL_ACCESS : PRINTER_ACCESS_USE)};
  if (name_.empty() || !OpenPrinterW(wideName_.data(), &printer_, &defaults)) {
    DWORD e = GetLastError();
    printer_ = nullptr;
    if (e == ERROR_INVALID_PRINTER_NAME)
      throw Failure("printer \"" + Echo(name_) + "\" is not installed (\"qvhost install\" installs it)");
    if (e == ERROR_ACCESS_DENIED && administer)
      throw Failure("changing the defaults of \"" + Echo(name_) + "\" needs administrator access (" + ErrorText(e) + ")");
    throw Failure("cannot open printer \"" + Echo(name_) + "\" (" + ErrorText(e) + ")");
  }
  std::vector<BYTE> info;
  auto driverInfo = [&](BYTE* b, DWORD cb, DWORD* need) {
    return GetPrinterDriverW(printer_, nullptr, 2, b, cb, need);
  };
  if (!Fetch(&info, driverInfo) || info.empty()) {
    DWORD e = GetLastError();
    ClosePrinter(printer_);
    throw Failure("cannot read the driver of printer \"" + Echo(name_) + "\" (" + ErrorText(e) + ")");
  }
  // The record's strings point into info, so they are copied out while that buffer is alive.
  auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  driverName_ = Stand::ToUtf8(driver->pName ? driver->pName : u"");
  std::u16string dataFile = driver->pDataFile ? driver->pDataFile : u"";
  std::string host, error;
  DWORD e = 0;
  if (dataFile.empty() || !Stand::ToHostPath(dataFile, &host, &e)) {
    ClosePrinter(printer_);
    throw Failure("driver \"" + driverName_ + "\" names no usable core description");
  }
  // A PPD-style description is the PostScript core's, anything else the
  // host-based core's.
  Stand::CoreKind kind = EndsWithNoCase(host, ".ppd") ? Stand::CoreKind::PostScript : Stand::CoreKind::HostBased;
  core_ = Stand::PrintCore::FromFile(kind, host, &error);
  if (!core_) {
    ClosePrinter(printer_);
    throw Failure("the core description of \"" + Echo(name_) + "\" does not load: " + error);
  }
  core_->SetPrinter(printer_, nullptr, wideName_);
  if (g_keepPlugin) {
    // The additional reference keeps the module in the process after a session ends, so later
    // sessions need not load it afresh.
    std::u16string module = Stand::FindDriverPluginFile(printer_, u"OEMConfigFile1");
    // Loaded once more and never freed; once is enough.
    if (!module.empty() && LoadLibraryW(module.c_str())) g_keepPlugin = false;
  }
  HRESULT hr = S_OK;
  DWORD loadError = 0;
  plugin_ = Stand::CorePlugin::LoadUserInterface(*core_, printer_, &hr, &loadError);
  if (!plugin_) {
    // The core was given the printer handle, so it goes before the handle is closed, as in the
    // destructor.
    core_.reset();
    ClosePrinter(printer_);
    throw Failure("the user-interface plug-in of \"" + driverName_ + "\" does not load (" + HrText(hr) + ", " +
                  ErrorText(loadError) + ")");
  }
}

// Undoes the set-up backwards. The sheets get their destroy call on the same SheetCall that opened
// them, then the settings interface is released while its plug-in is still loaded, and the core
// and the handle go last.
PrinterSession::~PrinterSession() {
  if (sheet_ && plugin_) {
    sheet_->reason = PROPSHEETUI_REASON_DESTROY;
    sheet_->lParam = 0;
    plugin_->DocumentPropertySheets(*sheet_);
  }
  if (access_) access_->Release();
  plugin_.reset();
  core_.reset();
  if (printer_) ClosePrinter(printer_);
}

Qvpf::IDataMgr& PrinterSession::OpenSettings(std::vector<BYTE> devmode, LONG kind) {
  // As the core opens the sheets on a device mode: merged into its default,
  // so the plug-ins see the merge and a fresh record gets its first-use
  // settings (the site's pre-configured defaults among them).
  std::vector<BYTE> merged;
  // If either core call fails, the caller's device mode is used unmerged; an empty one skips the
  // merge and stays empty.
  if (!devmode.empty() && SUCCEEDED(core_->DefaultDevmode(&merged)) &&
      SUCCEEDED(core_->MergeDevmode(reinterpret_cast<const DEVMODEW*>(devmode.data()), devmode.size(), &merged)))
    devmode = std::move(merged);
  core_->CurrentDevmode() = std::move(devmode);
  // One opening per session: sheet_ stays set until the destructor, even when a later step here
  // throws, so that the sheets still get their destroy call.
  if (sheet_) throw Failure("the settings of \"" + Echo(name_) + "\" are open already");
  sheet_ = std::make_unique<Stand::SheetCall>();
  sheet_->reason = PROPSHEETUI_REASON_INIT;
  // The settings without a window: the tool shows no sheet.
  sheet_->show = false;
  // Printing preferences: the user's own defaults.
  constexpr DWORD kDmUserDefault = 0x40;  // DM_USER_DEFAULT
  sheet_->flags = kind == 2 ? kDmUserDefault : 0;
  plugin_->DocumentPropertySheets(*sheet_);
  void* p = nullptr;
  // The reference gained here is held in access_ and released by the destructor. The returned data
  // manager is reached through it, so callers must not use it beyond the session.
  if (FAILED(plugin_->UI()->QueryInterface(Qvpf::IID_IQvSettingsAccess, &p)) || !p)
    throw Failure("the plug-in of \"" + driverName_ + "\" gives no access to its settings");
  access_ = static_cast<Qvpf::IQvSettingsAccess*>(p);
  Qvpf::IDataMgr* data = access_->SheetDataManager();
  if (!data)
    throw Failure("the plug-in of \"" + driverName_ + "\" opens no settings sheet (its description does not load)");
  data->LoadSettings(printer_, kind, false);
  return *data;
}

// Works in place on the core's current device mode, the one OpenSettings filled, so it belongs
// after that call.
HRESULT PrinterSession::ValidateDevmode() {
  std::vector<BYTE>& current = core_->CurrentDevmode();
  return core_->TakePublicFields(reinterpret_cast<DEVMODEW*>(current.data()), current.size());
}

// An empty result has two meanings that present tells apart: false for nothing stored, true for a
// stored value whose sizes do not fit. It is left untouched when the spooler's answer is empty, so
// callers set it to false first. Levels other than 9 are read as level 2.
std::vector<BYTE> PrinterSession::StoredDevmode(DWORD level, bool* present) {
  std::vector<BYTE> info;
  if (!Fetch(&info, [&](BYTE* b, DWORD cb, DWORD* need) { return GetPrinterW(printer_, level, b, cb, need); }))
    throw Failure("cannot read the settings of \"" + Echo(name_) + "\" (" + ErrorText(GetLastError()) + ")");
  if (info.empty()) return {};
  const DEVMODEW* dm = level == 9 ? reinterpret_cast<const PRINTER_INFO_9W*>(info.data())->pDevMode
                                  : reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
  if (present) *present = dm != nullptr;
  return dm ? DevmodeBytes(dm, info) : std::vector<BYTE>();
}

std::vector<BYTE> PrinterSession::LoadDevmode(DevmodeSource* source, std::string* damaged) {
  return Load(true, source, damaged);
}

std::vector<BYTE> PrinterSession::LoadPrinterDevmode(DevmodeSource* source, std::string* damaged) {
  return Load(false, source, damaged);
}

// Tries the per-user value, then the printer's, then the core's default, and reports in source
// which one was used. If the user's value is unreadable and the printer's is good, the result is
// the printer's, with damaged set to "per-user settings". When both are unreadable, damaged keeps
// the first.
std::vector<BYTE> PrinterSession::Load(bool user, DevmodeSource* source, std::string* damaged) {
  const std::pair<DWORD, DevmodeSource> levels[] = {{9, DevmodeSource::User}, {2, DevmodeSource::Printer}};
  for (auto [level, from] : levels) {
    if (!user && level == 9) continue;
    bool present = false;
    std::vector<BYTE> stored = StoredDevmode(level, &present);
    std::vector<BYTE> out;
    // A missing or cut-off value takes the same path as one the core rejects.
    HRESULT hr = stored.empty() ? E_FAIL
                                : core_->ConvertDevmode(reinterpret_cast<const DEVMODEW*>(stored.data()),
                                                        stored.size(), &out);
    if (FAILED(hr)) {
      // Not a device mode the core can read: the next source, and the
      // caller says so.
      if (present && damaged && damaged->empty()) *damaged = from == DevmodeSource::User ? "per-user settings" : "printer's defaults";
      continue;
    }
    *source = from;
    return out;
  }
  std::vector<BYTE> out;
  HRESULT hr = core_->DefaultDevmode(&out);
  if (FAILED(hr)) throw Failure("the core gives no default settings (" + HrText(hr) + ")");
  *source = DevmodeSource::Core;
  return out;
}

void PrinterSession::StoreUserDevmode(std::vector<BYTE>& devmode) {
  // The record only points at the caller's bytes, so the vector must stay unchanged until
  // SetPrinterW returns.
  PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(devmode.data())};
  if (!SetPrinterW(printer_, 9, reinterpret_cast<BYTE*>(&info), 0))
    throw Failure("cannot store the settings of \"" + Echo(name_) + "\" (" + ErrorText(GetLastError()) + ")");
}

void PrinterSession::StorePrinterDevmode(std::vector<BYTE>& devmode) {
  std::vector<BYTE> info;
  // Level 2 writes the printer's whole record, so the current one is read first and only its
  // device mode is replaced. Its other pointers lead into info, which has to outlive the
  // SetPrinterW call. Writing needs a session opened with administer set.
  if (!Fetch(&info, [&](BYTE* b, DWORD cb, DWORD* need) { return GetPrinterW(printer_, 2, b, cb, need); }) ||
      info.size() < sizeof(PRINTER_INFO_2W))
    throw Failure("cannot read printer \"" + Echo(name_) + "\" (" + ErrorText(GetLastError()) + ")");
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
  p2->pDevMode = reinterpret_cast<DEVMODEW*>(devmode.data());
  if (!SetPrinterW(printer_, 2, info.data(), 0))
    throw Failure("cannot store the defaults of \"" + Echo(name_) + "\" (" + ErrorText(GetLastError()) + ")");
}

bool PrinterSession::DropUserDevmode() {
  bool had = false;
  // Asked before the value is removed, as the answer would be lost afterwards. A damaged value
  // counts as present too, since only the pointer is tested.
  StoredDevmode(9, &had);
  PRINTER_INFO_9W info{nullptr};
  if (!SetPrinterW(printer_, 9, reinterpret_cast<BYTE*>(&info), 0))
    throw Failure("cannot drop the settings of \"" + Echo(name_) + "\" (" + ErrorText(GetLastError()) + ")");
  return had;
}

std::vector<std::string> PrinterSession::UserStoredFeatures(const std::vector<std::string>& features, bool drop,
                                                            bool all) {
  std::string failed;
  std::vector<std::string> found = Qvpf::UserStoredFeatures(printer_, features, drop, all, drop, &failed);
  // The helper reports trouble through the text, so that is checked before the list of found
  // features is handed on.
  if (!failed.empty()) throw Failure("cannot drop " + failed + " of \"" + Echo(name_) + "\"");
  return found;
}

}  // namespace QvHost
