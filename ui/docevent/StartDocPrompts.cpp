// The prompts at the start of a document (fax destinations, secure-print
// input, credentials, user details) and what the handler adds once the
// spooler has numbered the job: the accounting record's credentials, the
// destination texts, the job monitor's registration and the accounting web
// page.
#include <cstring>
#include <memory>
#include <string>

#include "CredentialPrompt.h"
#include "DataMgr.h"
#include "DocEvent.h"
#include "DocEventFacade.h"
#include "DspCreator.h"
#include "DspDialogs.h"
#include "FaxHelper.h"
#include "JobInfoFill.h"
#include "UICommand.h"
#include "constraints/CstHandler.h"
#include "constraints/CstMessages.h"
#include "description/DxdLoader.h"
#include "devmode/PrivateDevmode.h"
#include "layout/LayoutHandler.h"
#include "model/CoreKind.h"
#include "model/Feature_Special.h"
#include "monitor/OrlibLoader.h"
#include "util/HostInfo.h"
#include "util/PrinterUtil.h"
#include "util/ResourceHandler.h"
#include "util/StringUtil.h"
#include "win/shellapi.h"

namespace Qvpf {

namespace {

// Carries a job from its first prompt to the point where it can be tracked: RunStartDocPrompts
// collects what the user must supply and returns 1 to go on or -1 to stop. Answers land in the
// shared job record jobInfo_ and in credentials_, and the later steps build destination texts and
// the accounting address from that record, so the prompts have to come first. Job settings and
// model flags choose the path at each step. The free functions at the top vet file names and web
// addresses before a member function opens, deletes or launches anything.
constexpr DWORD kOneTimeFaxMax = 25711;
constexpr UINT kMailboxSeparatorString = 26100;

// Works on copies, folding only ASCII letters and dropping trailing separators, so "C:\Temp\"
// equals "c:\temp". Two empty names do not match, which keeps a path that could not be resolved
// from passing as the temporary folder.
bool SameFolder(std::u16string a, std::u16string b) {
  auto lower = [](std::u16string& s) {
    for (auto& c : s)
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    while (!s.empty() && (s.back() == u'\\' || s.back() == u'/')) s.pop_back();
  };
  lower(a);
  lower(b);
  return !a.empty() && a == b;
}

std::u16string FullPath(const std::u16string& path) {
  WCHAR full[MAX_PATH] = {};
  // On success the call returns the length without the terminator; when the buffer is too small it
  // returns the size needed. A value of MAX_PATH or more therefore means the buffer holds no
  // usable path, and the result is empty.
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::u16string(full, n);
}

// An unset, empty or overlong variable gives an empty string, which callers treat as absent.
std::u16string Environment(const char16_t* name) {
  WCHAR value[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n && n < MAX_PATH ? std::u16string(value, n) : std::u16string();
}

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

}  // namespace

// Accepts only an existing file lying directly in the TMP or TEMP folder, because
// ReadOneTimeFaxFile deletes the file after taking its contents. With TMP at C:\Temp,
// C:\Temp\a.txt can pass but C:\Temp\x\a.txt can't, since its folder is C:\Temp\x.
bool IsOneTimeFaxFileName(const std::u16string& name) {
  if (!IsRegularFilePath(name) || name.size() >= MAX_PATH) return false;
  // Device, pipe and raw names, and any step up, are never ours.
  if (name.rfind(u"\\\\.\\", 0) == 0 || name.rfind(u"\\\\?\\", 0) == 0 || name.find(u"..") != std::u16string::npos)
    return false;
  for (char16_t c : name)
    if (c < 0x20) return false;
  // The name is made absolute before it is split, so a relative name is judged by where it really
  // points. A name ending in a separator has no file part and is refused.
  const std::u16string full = FullPath(name);
  const size_t slash = full.find_last_of(u"\\/");
  if (full.empty() || slash == std::u16string::npos || slash + 1 >= full.size()) return false;
  const std::u16string folder = full.substr(0, slash);
  bool inTemp = false;
  // The two variables may name different folders, and a match with either is enough.
  for (const char16_t* variable : {u"TMP", u"TEMP"}) {
    const std::u16string temp = Environment(variable);
    if (!temp.empty() && SameFolder(FullPath(temp), folder)) inTemp = true;
  }
  if (!inTemp) return false;
  const DWORD attributes = GetFileAttributesW(full.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool IsAcceptableWebAddress(const std::u16string& url) {
  size_t hostStart = 0;
  if (url.rfind(u"https://", 0) == 0)
    hostStart = 8;
  else if (url.rfind(u"http://", 0) == 0)
    hostStart = 7;
  else
    return false;
  for (char16_t c : url)
    if (c < 0x21 || c == 0x7F) return false;  // control characters and blanks
  // The host part ends at the first slash, question mark or hash, so an @ further on, in a path or
  // query, does not cause a refusal.
  size_t hostEnd = url.find_first_of(u"/?#", hostStart);
  if (hostEnd == std::u16string::npos) hostEnd = url.size();
  std::u16string host = url.substr(hostStart, hostEnd - hostStart);
  if (host.find(u'@') != std::u16string::npos) return false;  // no user part to hide the real host
  // A port after the last colon of a name (an IPv6 literal keeps its brackets).
  if (!host.empty() && host.front() == u'[') {
    const size_t close = host.find(u']');
    // At least two characters must stand between the brackets: "[::]" has its closing bracket at
    // index 3 and just passes. The loop below checks the characters, not the grammar of the
    // address.
    if (close == std::u16string::npos || close < 3) return false;
    for (size_t i = 1; i < close; ++i)
      if (!IsHexDigit(host[i]) && host[i] != u':' && host[i] != u'.') return false;
    host = host.substr(close + 1);
    if (!host.empty() && host.front() != u':') return false;
    host = host.empty() ? u"" : host.substr(1);
    for (char16_t c : host)
      if (c < u'0' || c > u'9') return false;
    return true;
  }
  // The split is at the first colon, so a second one falls into the port and fails the digit test;
  // an IPv6 address without brackets is refused that way. Five digits at most keep the number
  // within 99999, which can't overflow a long, and the range test then turns away 0 and 65536.
  const size_t colon = host.find(u':');
  if (colon != std::u16string::npos) {
    const std::u16string port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    long number = 0;
    for (char16_t c : port) {
      if (c < u'0' || c > u'9') return false;
      number = number * 10 + (c - u'0');
    }
    if (number < 1 || number > 65535) return false;
    host.resize(colon);
  }
  // 253 characters is the longest a DNS name can be in text form.
  if (host.empty() || host.size() > 253 || host.front() == u'.' || host.front() == u'-') return false;
  // Only ASCII letters, digits, hyphens and dots pass, so an international name has to be given in
  // its encoded ASCII form.
  for (char16_t c : host)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'))
      return false;
  return host.find(u"..") == std::u16string::npos;
}

// "CapSupport_AIO" is looked up as "*CapSupport_AIO:". A failed lookup, or a value other than
// exactly "True", counts as false.
bool IsModelFlagTrue(IDeviceModelMgr* manager, const char* name) {
  if (!manager || !name) return false;
  std::string value;
  return manager->GetGlobalAttribute(std::string("*") + name + ":", value) == S_OK && value == "True";
}

// Returns 1 when the user confirmed; otherwise a message is shown and the dialog's own result is
// returned. A dialog that could not be created gives 2, the same value RunStartDocPrompts takes as
// a cancel. The constraint handler is set on the data by the caller before this runs.
int ShowUserDetailsDialog(CDataMgr& data, HWND owner) {
  CPrintingUIInfo host(data.GetPrinterHandle());
  INT_PTR result = 2;
  if (CDspDlg* dialog = CDspCreator::CreateDialog(&host, &data, true, "DLG_D030_EnterUserDetails")) {
    dialog->SetParentWindow(owner);
    result = CUICmd_OpenDlg(dialog, &data).Execute();
    delete dialog;
  } else {
    result = 2;
  }
  if (result == 1) {
    bool isProtected = false;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // Protected mode exists from Windows major version 6 on. The query is looked up at run time,
    // and if the library or the function is absent the process counts as unprotected and the
    // settings are stored.
    if (GetVersionExW(&version) && version.dwMajorVersion >= 6) {
      if (HMODULE ieframe = LoadLibraryExW(u"ieframe.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
        using QueryFn = HRESULT (*)(BOOL*);
        if (auto query = reinterpret_cast<QueryFn>(GetProcAddress(ieframe, "IEIsProtectedModeProcess"))) {
          BOOL on = FALSE;
          isProtected = SUCCEEDED(query(&on)) && on;
        }
        FreeLibrary(ieframe);
      }
    }
    // A protected browser process may not write the user's settings; the
    // job still carries what was entered.
    if (!isProtected) data.StoreSettings(data.GetPrinterHandle(), 4);
    return 1;
  }
  std::u16string libraries;
  // A failed read of the layout attribute must not stop the message, so it is shown with an empty
  // text instead.
  try {
    data.GetLayoutAttribute("String", libraries);
  } catch (...) {
    libraries.clear();
  }
  CCstMessage_76(&data, libraries, owner).Show();
  return int(result);
}

bool CDocEvent::NeedsAccountPopup() {
  return CheckAccountPopup(&manager_, JobInfo_GetString(jobInfo_.get(), kJiJobType));
}

// Returns true only when the complete file has been stored in the block. On false the file is left
// in place and RunStartDocPrompts falls back to the fax dialog.
bool CDocEvent::ReadOneTimeFaxFile(JobInfoBlock* block) {
  const std::u16string name = ReadWide("FileNameOneTime");
  if (!IsOneTimeFaxFileName(name)) return false;
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool stored = false;
  LARGE_INTEGER size{};
  // Besides refusing empty and oversized files, this range makes the narrowing casts of the size
  // below lossless.
  if (GetFileSizeEx(file, &size) && size.QuadPart >= 1 && size.QuadPart <= kOneTimeFaxMax) {
    // The extra byte is zeroed with the rest, so the file's bytes end as a C string for
    // JobInfo_SetString. A failed allocation gives null, which the next test catches.
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(size.QuadPart) + 1]());
    DWORD got = 0;
    if (text && ReadFile(file, text.get(), DWORD(size.QuadPart), &got, nullptr) && got == DWORD(size.QuadPart))
      stored = JobInfo_SetString(block, kJiFaxData, text.get());
  }
  // The handle was opened without delete sharing, so DeleteFileW would fail if it were still open.
  CloseHandle(file);
  if (stored) DeleteFileW(name.c_str());
  return stored;
}

bool CDocEvent::StartFaxDialog(CDataMgr& data, HWND owner, JobInfoBlock* block, bool& cancelled) {
  CPrintingUIInfo host(manager_.GetPrinter());
  CDFaxHandlerProxy fax(&host, &data);
  fax.RegisterAddressCallback();
  std::string text;
  LONG rc = 0;
  // The order of the tests matters: a model with both flags gets the AIO dialog, not the cover
  // sheet one. Only the cover sheet variant is handed faxCover_.
  if (IsModelFlagTrue(&manager_, "CapSupport_AIO"))
    rc = fax.StartDocFaxAio(owner, text, cancelled);
  else if (IsModelFlagTrue(&manager_, "CapSupport_ENABLE_FAX_COVER_SHEET"))
    rc = fax.StartDocFaxEx(owner, text, faxCover_, cancelled);
  else
    rc = fax.StartDocFax(owner, text, cancelled);
  if (rc != 1) return false;
  if (IsModelFlagTrue(&manager_, "CapSupport_WARDEX")) {
    // The first two lines are peeled off into the monitor fields and the remainder becomes the fax
    // data: "a\nb\nrest" gives "a", "b" and "rest".
    for (int field : {kJiMonitorValue1, kJiMonitorValue2}) {
      const size_t feed = text.find('\n');
      JobInfo_SetString(block, field, text.substr(0, feed).c_str());
      if (feed != std::string::npos) text.erase(0, feed + 1);
    }
  }
  JobInfo_SetString(block, kJiFaxData, text.c_str());
  return true;
}

// Runs the fax step, then the secure-print check, then accounting. The secure-print check runs
// even after a fax failure, while the accounting prompts are skipped once the result is -1.
int CDocEvent::RunStartDocPrompts() {
  LazyFacade facade(*this);
  HWND owner = GetActiveWindow();
  JobInfoBlock* block = jobInfo_.get();
  int result = 1;
  // The one-time file is tried only for a fax job, and success there skips the dialog altogether.
  if (std::strcmp(JobInfo_GetString(block, kJiJobType), "Fax") == 0 && !ReadOneTimeFaxFile(block)) {
    bool cancelled = false;
    if (!StartFaxDialog(facade.Data(), owner, block, cancelled)) {
      // Only the user's cancel says so; a library that failed does not.
      SetLastError(cancelled ? ERROR_PRINT_CANCELLED : ERROR_GEN_FAILURE);
      result = -1;
    }
  }
  if (!CheckSecurePrintInput(facade, owner)) result = -1;
  std::string system;
  if (result == 1 && ReadText("AccountingSystem", system)) {
    if (system == "UseTool") {
      // When the probe fails, no prompt appears and the result stays 1.
      if (ProbeCredentialComponent()) {
        CredentialPromptState state;
        state.scramble = 1;
        // The prompt works on the member credentials_ through this pointer, so what is entered
        // outlives the local state.
        state.texts = &credentials_;
        BYTE cancel = 0;
        credentialResult_ = RunCredentialPromptThread(&state, &cancel);
        if (!credentialResult_) {
          SetLastError(cancel ? ERROR_PRINT_CANCELLED : ERROR_GEN_FAILURE);
          result = -1;
        }
      }
    } else if (system == "Standard" && NeedsAccountPopup()) {
      CDeviceDescription_PlugIn_bin* description = Description();
      // The handler is owned here and the data object is given only a raw pointer. That pointer is
      // cleared before this scope ends because the facade's data lives on until the function
      // returns. Without a description or a handler the dialog is not shown and the job goes on.
      std::unique_ptr<CCstHandler> rules(description ? CCstHandler::Create(description, &manager_) : nullptr);
      if (rules) {
        CDataMgr& data = facade.Data();
        data.SetCstHandler(rules.get());
        if (ShowUserDetailsDialog(data, owner) == 2) {
          SetLastError(ERROR_PRINT_CANCELLED);
          result = -1;
        }
        data.SetCstHandler(nullptr);
      }
    }
  }
  return result;
}

// The text is optional: every path returns true, and a step that fails just leaves the field
// unset.
bool CDocEvent::SetOutputMethodText() {
  PrinterInfoHolder info;
  info.printer = printer_;
  // Level 9 asks for the per-user default device mode.
  info.level = 9;
  if (!RefreshPrinterInfo(info) || !info.info) return true;
  const DEVMODEW* devmode = reinterpret_cast<const PRINTER_INFO_9W*>(info.info)->pDevMode;
  // No per-user default, or one whose private part does not check: no text.
  if (!devmode || devmode->dmSize < sizeof(DEVMODEW)) return true;
  // The driver's private part follows the public one, so both sizes count: 220 public and 1000
  // private bytes make a copy of 1220. The lookups below work on this copy and its full size.
  const DWORD size = DWORD(devmode->dmSize) + DWORD(devmode->dmDriverExtra);
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[size]);
  if (!copy) return true;
  std::memcpy(copy.get(), devmode, size);
  const auto* held = reinterpret_cast<const DEVMODEW*>(copy.get());
  // The section is found by the print core's kind, not the event handler's.
  const LONG section = coreKind_ == kDocCorePostScript                 ? kCoreKindPostScript
                       : coreKind_ >= 2 && coreKind_ <= 4 ? kCoreKindHostBased
                                                                       : -1;
  if (section < 0 || !LocatePrivateDevmode(held, section)) return true;
  PCSTR value = nullptr;
  if (SUCCEEDED(manager_.GetValueFromDevmode(held, size, "OutputMethod", &value)) && value) {
    const std::u16string wide = Utf8ToWide(value);
    JobInfo_SetStringW(jobInfo_.get(), kJiOutputMethod, wide.c_str());
  }
  return true;
}

// The job type is tested before the core kind, so a mailbox or form job is described the same way
// on each core. The field is written even when no name was found, and then holds an empty text.
bool CDocEvent::SetDestinationText() {
  JobInfoBlock* block = jobInfo_.get();
  const std::string jobType = JobInfo_GetString(block, kJiJobType);
  std::u16string text;
  // Takes two steps, from the feature to its chosen option and from that to the display name; if
  // either fails the name is empty.
  auto optionName = [&](const char* feature) {
    std::string option;
    std::u16string name;
    if (ReadText(feature, option) && manager_.GetOptionDisplayName(feature, option, name)) return name;
    return std::u16string();
  };
  if (jobType == "SaveToMailBox") {
    std::u16string name;
    // Joins the feature's display name without its mnemonic, the separator if that string loads,
    // and the mailbox number. Without a display name the number is left out too.
    if (manager_.GetFeatureDisplayName(std::string("MailboxNumber"), name)) {
      text = RemoveMnemonic(name);
      auto facade = MakeFacade();
      std::u16string separator;
      if (facade->data.LoadString(kMailboxSeparatorString, separator)) text += separator;
      text += ReadWide("MailboxNumber");
    }
  } else if (jobType == "Form") {
    text = ReadWide("FormName");
  } else if (coreKind_ == kDocCorePostScript) {
    text = optionName("OutputMethod");
  } else {
    // This fills a separate field, kJiOutputMethod; the destination itself still comes from the
    // output bin.
    if (TextIs("MailboxTray", "True")) SetOutputMethodText();
    text = optionName("OutputBin");
  }
  JobInfo_SetStringW(block, kJiStorageDestination, text.c_str());
  return true;
}

// False only for a form job whose PDLKind is PCL.
bool CDocEvent::IsJobwardenJob() {
  return !(TextIs("PDLKind", "PCL") && std::strcmp(JobInfo_GetString(jobInfo_.get(), kJiJobType), "Form") == 0);
}

// Registration needs the model flag, the library, a suitable job and the user's setting; if one is
// missing the function returns silently.
void CDocEvent::RegisterWithJobwarden() {
  if (!IsModelFlagTrue(&manager_, "CapSupport_WARDEX")) return;
  if (!OrlibLoader_IsAvailable() || !IsJobwardenJob()) return;
  if (!TextIs("UseJobwarden", "On")) return;
  OrlibRegisterJob(jobInfo_.get(), &manager_);
}

// Returns true only when the shell reports that the page was started. Once the document has
// started it does nothing.
bool CDocEvent::OpenAccountingWebPage() {
  if (documentStarted_) return false;
  std::string system, selection;
  if (!ReadText("AccountingSystem", system) || system == "None") return false;
  if (!ReadText("AccountIDSelection", selection) || selection == "BillingID") return false;
  std::u16string base;
  if (FAILED(manager_.GetValue(std::string("SpecifyURL"), base))) return false;
  std::u16string user;
  BYTE record[kJobAccountRecordSize] = {};
  JobInfo_GetAccountRecord(jobInfo_.get(), record);
  DWORD flags = 0;
  std::memcpy(&flags, record, 4);
  // Reads little-endian UTF-16 from a byte offset, up to a zero unit or 33 units (66 bytes), so a
  // field that is completely full needs no terminator. The bytes 41 00 give "A".
  auto recordText = [&](DWORD at) {
    std::u16string s;
    for (DWORD i = at; i + 1 < at + 66 && (record[i] || record[i + 1]); i += 2)
      s.push_back(char16_t(record[i] | record[i + 1] << 8));
    return s;
  };
  // The popup's owner name takes precedence over the record's owner name, and the job's user name
  // is used when none of these flags is set.
  if (flags & kAcctFlagPopup)
    user = recordText(kAcctPopupOwnerName);
  else if ((flags & kAcctFlagCredentialPrompt) || (flags & 1))
    user = recordText(kAcctOwnerName);
  else
    user = Utf8ToWide(JobInfo_GetString(jobInfo_.get(), kJiUserName));
  if (user.empty() || user == u"UnknownUser") return false;
  const std::string bytes = WideToUtf8(user);
  // Hex digits need no escaping in a query, whatever characters the name has: "Jo" becomes 4A6F
  // and the address ends in "?qvid=4A6F".
  const std::string hex = BytesToHexUpper(reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
  const std::u16string address = base + u"?qvid=" + std::u16string(hex.begin(), hex.end());
  // The setting names the page; nothing but a web address is started.
  if (!IsAcceptableWebAddress(address)) return false;
  const HINSTANCE started = ShellExecuteW(nullptr, u"open", address.c_str(), nullptr, nullptr, SW_SHOW);
  // ShellExecuteW returns a number dressed as a handle; values up to 32 are errors.
  return reinterpret_cast<INT_PTR>(started) > 32;
}

}  // namespace Qvpf
