/*
 * Finds a job-accounting library through the registry, loads it, binds its exports and registers
 * print jobs with it. OrlibRegisterJob runs the whole path: Begin loads the library, fetches the
 * client and job ids and fills the record, Commit hands the record over, Send transmits it, and
 * Reset unloads. Inside, failures travel as OrlibDll::Error exceptions; the OrlibLoader_ functions
 * catch them, trace them and answer null or FALSE, so these errors do not reach their callers. The
 * OrlibDll object owns the module, and an OrlibJob owns its OrlibDll until Reset.
 */
#include "monitor/OrlibLoader.h"

#include <atomic>
#include <cstring>
#include <string>

#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"
#include "win/crttime.h"

namespace Qvpf {

namespace {

// Atomic, so that the hook can be exchanged while another thread is tracing.
std::atomic<OrlibTraceHook> g_traceHook{nullptr};

constexpr const WCHAR* kRegKey = u"SOFTWARE\\Kestrova\\Jobwarden\\Wardex";
constexpr const WCHAR* kRegValue = u"InstallDir";
constexpr DWORD kPathBytes = MAX_PATH * sizeof(WCHAR);

#if UINTPTR_MAX > 0xFFFFFFFFu
// The registry view of the other bitness. A 64-bit process sees the 64-bit view by default and has
// to ask for the 32-bit one, and the reverse.
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

// A path the library may be loaded from: a drive letter, a backslash, and
// no ".." step; never a share, a device or a relative path, since the
// per-user registry that names it is writable by anyone in the session.
bool IsLocalAbsolutePath(const std::u16string& path) {
  // The shortest accepted path is a drive root such as "C:\"; the test also protects the three
  // index reads below.
  if (path.size() < 3) return false;
  const char16_t d = path[0];
  if (!((d >= u'A' && d <= u'Z') || (d >= u'a' && d <= u'z')) || path[1] != u':' ||
      (path[2] != u'\\' && path[2] != u'/'))
    return false;
  return !Qvpf::HasParentFolderPart(std::u16string_view(path).substr(3));
}

// One of the four places; true with the folder when it names one.
bool TryRegistry(HKEY root, REGSAM view, WCHAR (&folder)[MAX_PATH]) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kRegKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
    OrlibTrace(u"RegKey::Open: RegOpenKeyEx() failed");
    return false;
  }
  // One character longer than the size announced to the query, and zeroed, because a registry
  // string may be stored without its NUL.
  WCHAR buffer[MAX_PATH + 1] = {};
  DWORD type = 0;
  DWORD size = kPathBytes;
  const LSTATUS status = RegQueryValueExW(key, kRegValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  // Every failure after the key was opened goes through here, so the key is closed on each of
  // them. A null text means failing without a trace.
  auto fail = [&](const WCHAR* text) {
    if (text) OrlibTrace(text);
    RegCloseKey(key);
    return false;
  };
  if (status != ERROR_SUCCESS) return fail(u"RegKey::Get: RegQueryValueEx() failed");
  if (type != REG_SZ) return fail(u"RegKey::Get: entry is not REG_SZ");
  if (size == 0 || size >= kPathBytes) return fail(u"RegKey::Get: insufficient buffer");
  // A size below 520 bytes gives an index of at most 259, inside the buffer. A value of 20 bytes
  // is ended at index 10; if it brought its own NUL, the text simply ends there.
  buffer[size / sizeof(WCHAR)] = 0;
  std::u16string path(buffer);
  if (!IsLocalAbsolutePath(path)) return fail(u"OrlibDll::GetInstallDir: not a local absolute path");
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The folder does not exist, perhaps a stale entry; the search goes on quietly with the next
  // place.
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(nullptr);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // The library file itself: its drive and folder.
    const size_t slash = path.find_last_of(u"\\/");
    // "C:\App\x.dll" becomes "C:\App", but "C:\x.dll" keeps its backslash, since "C:" alone would
    // mean the current folder of that drive. A separator is always found, because the path check
    // requires one at index 2.
    path.resize(slash == 2 ? 3 : slash);
  }
  if (RegCloseKey(key) != ERROR_SUCCESS) OrlibTrace(u"RegKey::~RegKey: RegCloseKey() failed");
  path.copy(folder, MAX_PATH - 1);
  // copy writes no NUL, so it is added here.
  folder[std::min(path.size(), size_t(MAX_PATH - 1))] = 0;
  return true;
}

// F is taken from the member passed in, so the member's declared type must match the signature of
// the export. A missing export throws and leaves the unloading to Load.
template <class F>
void Bind(HMODULE module, const char* name, F& out, const WCHAR* failure) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!out) {
    OrlibTrace(failure);
    throw OrlibDll::kInit;
  }
}

// Loads and binds the library into `dll`; raises an error on any failure,
// with what was loaded unloaded again.
void Load(OrlibDll& dll) {
  WCHAR folder[MAX_PATH] = {};
  if (!OrlibFindInstallDir(folder)) throw OrlibDll::kRegistry;
  std::u16string path = folder;
  // A drive root already ends in a separator; other folders usually need one.
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  path += Orlib::kFileName;
  // 260 characters would leave no room for the NUL within MAX_PATH.
  if (path.size() >= MAX_PATH) {
    OrlibTrace(u"OrlibDll::OrlibDll: _tmakepath_s() failed");
    throw OrlibDll::kInit;
  }
  // With this flag the library's own dependencies are searched for in its folder rather than in
  // the program's. It requires an absolute path, which the registry check has ensured.
  dll.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!dll.module) {
    OrlibTrace(u"OrlibDll::OrlibDll: LoadLibrary() failed");
    throw OrlibDll::kInit;
  }
  try {
    Bind(dll.module, "Orlib_SetLogMethodW", dll.setLogMethod, u"OrlibDll::OrlibDll: GetProcAddress(SetLogMethod) failed");
    Bind(dll.module, "Orlib_Init", dll.init, u"OrlibDll::OrlibDll: GetProcAddress(Init) failed");
    Bind(dll.module, "Orlib_Uninit", dll.uninit, u"OrlibDll::OrlibDll: GetProcAddress(Uninit) failed");
    Bind(dll.module, "Orlib_GetClientIdW", dll.getClientId, u"OrlibDll::OrlibDll: GetProcAddress(GetClientId) failed");
    Bind(dll.module, "Orlib_GetJobIdW", dll.getJobId, u"OrlibDll::OrlibDll: GetProcAddress(GetJobId) failed");
    Bind(dll.module, "Orlib_SetW", dll.set, u"OrlibDll::OrlibDll: GetProcAddress(Set) failed");
    Bind(dll.module, "Orlib_Send", dll.send, u"OrlibDll::OrlibDll: GetProcAddress(Send) failed");
  } catch (OrlibDll::Error) {
    FreeLibrary(dll.module);
    // Cleared so that ReleaseOrlibDll, which runs after the rethrown error, does not free the
    // module a second time.
    dll.module = nullptr;
    throw;
  }
  // Done only when every export is bound, and before OrlibLoader_Init calls init.
  dll.setLogMethod(&OrlibTrace);
}

// Only the low byte of an answer counts: 0x100 is false, 0x101 is true.
bool LowByte(BOOL answer) { return (DWORD(answer) & 0xFF) != 0; }

// ANSI text of at most `limit` bytes, never ending inside a double-byte pair.
std::string AnsiCut(const WCHAR* text, size_t limit) {
  std::string ansi = text ? WideToAnsi(text) : std::string();
  if (ansi.size() <= limit) return ansi;
  size_t at = 0;
  while (at < ansi.size()) {
    // A lead byte with a byte after it moves as a pair. For two letters and a pair with limit 3,
    // the walk stops at 2, because the pair would end at 4.
    const size_t step = IsDBCSLeadByte(BYTE(ansi[at])) && at + 1 < ansi.size() ? 2 : 1;
    if (at + step > limit) break;
    at += step;
  }
  ansi.resize(at);
  return ansi;
}

// ANSI text into a wide slot of `capacity` characters, the NUL included.
template <size_t N>
void PutWide(WCHAR (&slot)[N], const char* text) {
  // Zeroing the whole slot supplies the NUL and leaves nothing of an earlier job behind a shorter
  // text.
  std::memset(slot, 0, sizeof slot);
  const std::u16string wide = AnsiToWide(text ? text : "");
  const size_t n = std::min(wide.size(), N - 1);
  wide.copy(slot, n);
}

// Also wipes the loader pointer, so a loaded library must be released first. The sizes and fixed
// values are lost with the rest and have to be written again.
void ClearJob(OrlibJob* job) {
  std::memset(job, 0, sizeof *job);
  job->record.size = kOrlibJobRecordSize;
  job->record.fixed2 = 2;
  job->record.fixed1a = 1;
  job->record.fixed1b = 1;
  job->extension.size = kOrlibJobExtensionSize;
}

}  // namespace

void OrlibTrace(const WCHAR* text) {
  // The hook is loaded once into a local, so that clearing it between the test and the call cannot
  // lead to a null call.
  if (OrlibTraceHook hook = g_traceHook.load()) hook(text);
}

void OrlibSetTraceHook(OrlibTraceHook hook) { g_traceHook.store(hook); }

bool OrlibFindInstallDir(WCHAR (&folder)[MAX_PATH]) {
  // The first place that yields a folder wins: the current user before the machine, and for each
  // the process's own view before the other.
  const struct {
    HKEY root;
    REGSAM view;
  } ways[] = {{HKEY_CURRENT_USER, 0}, {HKEY_CURRENT_USER, kOtherView}, {HKEY_LOCAL_MACHINE, 0},
              {HKEY_LOCAL_MACHINE, kOtherView}};
  for (const auto& way : ways)
    if (TryRegistry(way.root, way.view, folder)) return true;
  OrlibTrace(u"OrlibDll::GetInstallDir: failed");
  return false;
}

// Throws instead of returning null, so it must be called inside a try block, as the wrappers below
// do.
OrlibDll* OrlibDll::Get(OrlibDll* loader) {
  if (!loader || loader->check != kValid || !loader->module) {
    OrlibTrace(u"OrlibDll::Get: Invalid handle");
    throw kInvalid;
  }
  return loader;
}

// Accepts a partly built object as well. It does not call the library's uninit, which is up to
// OrlibLoader_Uninit.
void ReleaseOrlibDll(OrlibDll* loader) {
  if (!loader) return;
  if (loader->module) FreeLibrary(loader->module);
  loader->module = nullptr;
  loader->check = 0;
  delete loader;
}

OrlibDll* OrlibLoader_Init(int monitorKind) {
  OrlibTrace(u"OrlibLoader_Init");
  OrlibDll* dll = new (std::nothrow) OrlibDll;
  if (!dll) return nullptr;
  try {
    dll->monitorKind = monitorKind;
    // The inner try only adds a trace for a failed load; the outer one cleans up for that and for
    // a failed init.
    try {
      Load(*dll);
    } catch (OrlibDll::Error) {
      OrlibTrace(u"OrlibDll::OrlibDll: failed");
      throw;
    }
    dll->handle = dll->init(dll->monitorKind);
    // Without a handle there is nothing to uninitialise, so releasing the object is enough.
    if (!dll->handle) throw OrlibDll::kInit;
    return dll;
  } catch (OrlibDll::Error) {
    OrlibTrace(u"OrlibLoader_Init failed");
    ReleaseOrlibDll(dll);
    return nullptr;
  }
}

BOOL OrlibLoader_Uninit(OrlibDll* loader) {
  OrlibTrace(u"OrlibLoader_Uninit");
  try {
    OrlibDll* dll = OrlibDll::Get(loader);
    // The answer is kept until after the release, so the object is gone even when FALSE is
    // returned for a failed uninit. The caller must not use the pointer again.
    const bool ended = LowByte(dll->uninit(dll->handle));
    dll->handle = 0;
    ReleaseOrlibDll(dll);
    if (!ended) throw OrlibDll::kUninit;
    return TRUE;
  } catch (OrlibDll::Error) {
    OrlibTrace(u"OrlibLoader_Uninit failed");
    return FALSE;
  }
}

const WCHAR* OrlibLoader_GetClientId(OrlibDll* loader) {
  OrlibTrace(u"OrlibLoader_GetClientId");
  try {
    OrlibDll* dll = OrlibDll::Get(loader);
    const WCHAR* id = dll->getClientId(dll->handle);
    if (!id) throw OrlibDll::kClientId;
    return id;
  } catch (OrlibDll::Error) {
    OrlibTrace(u"OrlibLoader_GetClientId failed");
    return nullptr;
  }
}

BOOL OrlibLoader_GetJobId(OrlibDll* loader, WCHAR* buffer) {
  OrlibTrace(u"OrlibLoader_GetJobId");
  try {
    OrlibDll* dll = OrlibDll::Get(loader);
    // The buffer must hold 65 characters, 64 for the id and one for the NUL.
    if (!LowByte(dll->getJobId(dll->handle, buffer, 65))) throw OrlibDll::kJobId;
    return TRUE;
  } catch (OrlibDll::Error) {
    OrlibTrace(u"OrlibLoader_GetJobId failed");
    return FALSE;
  }
}

BOOL OrlibLoader_Set(OrlibDll* loader, OrlibJobRecord* record) {
  OrlibTrace(u"OrlibLoader_Set");
  try {
    OrlibDll* dll = OrlibDll::Get(loader);
    if (!record) {
      OrlibTrace(u"OrlibLoader_Set: info is null");
      throw OrlibDll::kSet;
    }
    if (!LowByte(dll->set(dll->handle, record))) throw OrlibDll::kSet;
    return TRUE;
  } catch (OrlibDll::Error) {
    OrlibTrace(u"OrlibLoader_Set failed");
    return FALSE;
  }
}

BOOL OrlibLoader_Send(OrlibDll* loader) {
  OrlibTrace(u"OrlibLoader_Send");
  try {
    OrlibDll* dll = OrlibDll::Get(loader);
    if (!LowByte(dll->send(dll->handle))) throw OrlibDll::kSend;
    return TRUE;
  } catch (OrlibDll::Error) {
    OrlibTrace(u"OrlibLoader_Send failed");
    return FALSE;
  }
}

// ---- job registration ----

void OrlibJob_Init(OrlibJob* job) {
  if (job) ClearJob(job);
}

void OrlibJob_Reset(OrlibJob* job) {
  if (!job) return;
  // Must come before ClearJob, which would wipe the only pointer to the library.
  if (job->loader) OrlibLoader_Uninit(job->loader);
  ClearJob(job);
}

// Both ids must already be in the job, because they are joined at the end. The job information is
// read and also written here.
void OrlibJob_CopyJobInfo(OrlibJob* job, JobInfoBlock* jobInfo) {
  OrlibJobRecord& r = job->record;
  OrlibJobExtension& e = job->extension;
  PutWide(e.documentName, JobInfo_GetString(jobInfo, kJiDocumentName));
  PutWide(r.printerName, JobInfo_GetString(jobInfo, kJiPrinterName));
  PutWide(r.userName, JobInfo_GetString(jobInfo, kJiUserName));
  PutWide(r.serverName, JobInfo_GetString(jobInfo, kJiPortName));
  PutWide(e.serverName, JobInfo_GetString(jobInfo, kJiPortName));
  PutWide(e.formName, JobInfo_GetString(jobInfo, kJiStorageDestination));

  const std::string type = JobInfo_GetString(jobInfo, kJiJobType);
  // Whole names are compared, case included; an empty or unknown type counts as a normal job.
  e.jobType = type == "SecurePrint"     ? kOrlibSecure
              : type == "SamplePrint"   ? kOrlibSample
              : type == "DelayedPrint"  ? kOrlibDelayed
              : type == "SaveToMailBox" ? kOrlibMailBox
              : type == "Form"          ? kOrlibForm
              : type == "Fax"           ? kOrlibFax
                                        : kOrlibNormal;

  // "client.job" goes to the job information for JCID, only whole.
  const std::string jobId = AnsiCut(e.jobId, 64);
  const std::string clientId = job->clientId;
  // At most 126 bytes, so that the dot and the NUL stay within 128. "c1" and "42" give "c1.42"; a
  // 63-byte client id with a 64-byte job id is left out rather than cut.
  if (!(clientId.empty() && jobId.empty()) && clientId.size() + jobId.size() <= 126)
    JobInfo_SetString(jobInfo, kJiMonitorId, (clientId + "." + jobId).c_str());
}

void OrlibJob_ReadSettings(OrlibJob* job, IDeviceModelMgr* manager) {
  std::string staple;
  const bool read = manager && SUCCEEDED(manager->GetValue(std::string("StapleInMenu"), staple));
  // Only a setting that was read and equals "Off" gives 0; a missing manager or a failed read
  // counts as stapling.
  job->extension.stapling = read && staple == "Off" ? 0 : 1;
  LONG delayed = 0;
  if (!manager || FAILED(manager->GetValue(std::string("DelayedPrintTime"), delayed))) delayed = 0;
  // Keeps the low 16 bits, which OrlibDelayedWait splits into hour and minute: 0x0E1E is 14:30.
  job->delayedTime = WORD(DWORD(delayed) & 0xFFFF);
}

void OrlibJob_CopyFaxInfo(OrlibJob* job, JobInfoBlock* jobInfo) {
  PutWide(job->extension.faxLine1, JobInfo_GetString(jobInfo, kJiMonitorValue1));
  PutWide(job->extension.faxLine2, JobInfo_GetString(jobInfo, kJiMonitorValue2));
  static constexpr char kDestination[] = "@PJL SET JOBATTR=\"@DESE";
  const char* data = JobInfo_GetString(jobInfo, kJiFaxData);
  // Replaces the type chosen by OrlibJob_CopyJobInfo, so this must run after it.
  job->extension.jobType = kOrlibFax;
  for (const char* line = data; line && *line;) {
    // Compared only at the start of a line; the length leaves out the NUL of the literal, so any
    // continuation matches.
    if (std::strncmp(line, kDestination, sizeof kDestination - 1) == 0) {
      job->extension.jobType = kOrlibFaxDestination;
      return;
    }
    line = std::strchr(line, '\n');
    if (line) ++line;
  }
}

bool OrlibJob_Begin(OrlibJob* job, JobInfoBlock* jobInfo, IDeviceModelMgr* manager) {
  if (!job) return false;
  // Reads the loader pointer, so a job has to pass through OrlibJob_Init before its first use.
  if (job->loader) OrlibJob_Reset(job);
  ClearJob(job);
  job->loader = OrlibLoader_Init(1);
  if (!job->loader) return false;
  const WCHAR* clientId = OrlibLoader_GetClientId(job->loader);
  if (!clientId) {
    OrlibJob_Reset(job);
    return false;
  }
  // Cut to 63 bytes, which leaves index 63 for the NUL at the longest.
  const std::string ansi = AnsiCut(clientId, 63);
  ansi.copy(job->clientId, 63);
  job->clientId[ansi.size()] = 0;
  if (!OrlibLoader_GetJobId(job->loader, job->extension.jobId)) {
    OrlibJob_Reset(job);
    return false;
  }
  // Ends the id at its last slot whatever the library wrote there.
  job->extension.jobId[64] = 0;
  OrlibJob_CopyJobInfo(job, jobInfo);
  OrlibJob_ReadSettings(job, manager);
  // Last, since it overrides the job type set two steps earlier.
  if (std::strcmp(JobInfo_GetString(jobInfo, kJiJobType), "Fax") == 0) OrlibJob_CopyFaxInfo(job, jobInfo);
  return true;
}

// Seconds from `now` to the next local occurrence of the given time, or 0 when it cannot be worked
// out. At 14:00:00 a time of 14:30 gives 1800.
LONG OrlibDelayedWait(long long now, WORD delayedTime) {
  const int hour = delayedTime >> 8, minute = delayedTime & 0xFF;
  // An impossible time would be normalised into another day's hour.
  if (hour > 23 || minute > 59) return 0;
  __time64_t t = now;
  std::tm local = {};
  if (_localtime64_s(&local, &t) != 0) return 0;
  // Already past today: at 15:10, 14:30 compares as 870 < 910 minutes, so tomorrow's date is used.
  // Taking it from the local calendar handles the ends of months and years.
  if (hour * 60 + minute < local.tm_hour * 60 + local.tm_min) {
    t = now + 86400;
    if (_localtime64_s(&local, &t) != 0) return 0;
  }
  local.tm_sec = 0;
  local.tm_hour = hour;
  local.tm_min = minute;
  const __time64_t when = _mktime64(&local);
  return when < 0 ? 0 : LONG(when - now);
}

void OrlibJob_Commit(OrlibJob* job) {
  if (!job) return;
  const __time64_t now = _time64(nullptr);
  job->extension.registeredAt = DWORD(uint64_t(now) & 0xFFFFFFFFu);
  if (job->extension.jobType == kOrlibDelayed) job->extension.delayWait = OrlibDelayedWait(now, job->delayedTime);
  // Points into the same job object, so the job must not be copied or moved while the library may
  // use the record.
  job->record.extension = &job->extension;
  // Remembers success, so that OrlibRegisterJob sends only what the library accepted.
  job->committed = OrlibLoader_Set(job->loader, &job->record) == TRUE;
}

// Does a full load and init and undoes both, so each call costs as much as starting a
// registration.
bool OrlibLoader_IsAvailable() {
  OrlibDll* loader = OrlibLoader_Init(1);
  if (!loader) return false;
  OrlibLoader_Uninit(loader);
  return true;
}

bool OrlibRegisterJob(JobInfoBlock* jobInfo, IDeviceModelMgr* manager) {
  OrlibJob job;
  // Needed before Begin, which looks at the loader pointer of a so far uninitialised stack object.
  OrlibJob_Init(&job);
  bool sent = false;
  if (OrlibJob_Begin(&job, jobInfo, manager) && job.loader) {
    OrlibJob_Commit(&job);
    if (job.committed) sent = OrlibLoader_Send(job.loader) == TRUE;
  }
  // Runs on every path; after a failed Begin the loader is already null and only the clearing
  // remains.
  OrlibJob_Reset(&job);
  return sent;
}

}  // namespace Qvpf
