/*
 * Handles the print system's document events for one printer, with a device model bound to a
 * private copy of the device mode. Dispatch rebinds the model when the core object changes, then
 * routes the event. The device mode comes from the driver behind the device context through
 * escapes: FetchDevmode asks, StoreDevmode keeps the copy, BindDeviceModel hands it to manager_.
 * Starting a document resolves the job type and checks the user's input; the event after it fills
 * the job block and sends it. Flags such as linkState_, devmodeRefreshed_ and documentStarted_
 * carry the progress from one event to the next.
 */
#include "DocEvent.h"
#include "DocEventFacade.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "DataMgr.h"
#include "JobInfoFill.h"
#include "DdmIf.h"
#include "constraints/CstMessages.h"
#include "description/DxdLoader.h"
#include "description/PreConfig.h"
#include "devmode/Customize.h"
#include "devmode/PrivateDevmode.h"
#include "layout/LayoutHandler.h"
#include "model/CoreKind.h"
#include "model/Feature_Special.h"
#include "model/SettingTests.h"
#include "stand/machine.h"
#include "storage/DocPropFile.h"
#include "storage/SglInfo.h"
#include "util/HostInfo.h"
#include "util/PrinterUtil.h"
#include "util/ResourceHandler.h"
#include "win/printoem.h"
#include "win/winddiui.h"

namespace Qvpf {

namespace {

// Null sends escapes to ExtEscape; a function set here takes them all instead.
DocEventEscapeFn g_escape = nullptr;
std::function<void(IDeviceModelMgr*)> g_bindHook;

void RegisterSeamReset() {
  // The static initializer runs once, so the reset is registered a single time however often the
  // setters are called.
  static const bool registered = [] {
    Stand::RegisterReset("uikit document-event seams", [] {
      g_escape = nullptr;
      g_bindHook = nullptr;
    });
    return true;
  }();
  (void)registered;
}

DWORD ReadWord32(const void* p) {
  DWORD v;
  // Copied bytewise, as event data need not be aligned for a DWORD.
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void SetDocEventEscape(DocEventEscapeFn escape) {
  RegisterSeamReset();
  g_escape = escape;
}

void SetDocEventBindHook(std::function<void(IDeviceModelMgr*)> hook) {
  RegisterSeamReset();
  g_bindHook = std::move(hook);
}

int DocEventEscape(HDC dc, int code, int inSize, const void* in, int outSize, void* out) {
  if (g_escape) return g_escape(dc, code, inSize, in, outSize, out);
  return ExtEscape(dc, code, inSize, static_cast<LPCSTR>(in), outSize, static_cast<LPSTR>(out));
}

CDocEvent::CDocEvent(HANDLE printer, int coreKind) : printer_(printer), coreKind_(coreKind) {}

CDocEvent::~CDocEvent() {
  // The session is closed first, while it still exists, and freed after that.
  if (ddm_) {
    DdmIf_Close(ddm_);
    DdmIf_Free(ddm_);
  }
}

CDeviceDescription_PlugIn_bin* CDocEvent::Description() {
  // One attempt per object: a failed or throwing load is remembered, and later calls return null
  // without trying again.
  if (!description_ && !descriptionTried_) {
    descriptionTried_ = true;
    try {
      description_ = CDXDSingleton::GetInstance()->GetDescription(printer_);
    } catch (...) {
      description_ = nullptr;
    }
  }
  return description_;
}

// A missing description or a throwing layout still yields a facade, so messages can be shown. Its
// data object points at the layout and resources beside it, so the facade must outlive each use of
// data.
std::unique_ptr<CDocEvent::Facade> CDocEvent::MakeFacade() {
  auto facade = std::make_unique<Facade>();
  CDeviceDescription_PlugIn_bin* description = Description();
  if (description) {
    try {
      facade->layout.Init(description, &manager_);
    } catch (...) {
    }
    facade->resources = std::make_unique<CResourceHandler>(description->GetFolder());
  }
  facade->data.SetDeviceModelMgr(&manager_);
  facade->data.SetLayoutHandler(&facade->layout);
  facade->data.SetResourceHandler(facade->resources.get());
  return facade;
}

CDocEvent::LazyFacade::LazyFacade(CDocEvent& owner) : owner_(owner) {}
CDocEvent::LazyFacade::~LazyFacade() = default;

CDataMgr& CDocEvent::LazyFacade::Data() {
  // Built on first use, so checks that pass without a message don't pay for loading the layout.
  if (!made_) made_ = owner_.MakeFacade();
  return made_->data;
}

std::u16string CDocEvent::StringLibraries(CDataMgr& data) {
  std::u16string libraries;
  try {
    data.GetLayoutAttribute("String", libraries);
  } catch (...) {
    libraries.clear();
  }
  return libraries;
}

int CDocEvent::ReadInt(const char* name) {
  LONG value = 0;
  // A failed read looks like 0. OnStartDoc relies on this for DocEventCreateJobType, while
  // OnResetDCPost and OnStartDocPost read it themselves to tell a failure apart.
  if (FAILED(manager_.GetValue(std::string(name), value))) return 0;
  return int(value);
}

bool CDocEvent::ReadText(const char* name, std::string& value) {
  value.clear();
  // Just S_OK counts as read here; ReadInt accepts any success code.
  return manager_.GetValue(std::string(name), value) == S_OK;
}

bool CDocEvent::TextIs(const char* name, const char* expected) {
  std::string value;
  // An unreadable setting equals nothing, so a negated test such as the one for PCL in
  // OnResetDCPost holds for it as well.
  return ReadText(name, value) && value == expected;
}

std::u16string CDocEvent::ReadWide(const char* name) {
  std::u16string value;
  if (manager_.GetValue(std::string(name), value) != S_OK) value.clear();
  return value;
}

std::string CDocEvent::AccountSet(const char* base) {
  // "BillingID" becomes "BillingID_Admin" in Administrator mode and "BillingID_User" otherwise,
  // also when AccountMode can't be read.
  return std::string(base) + (TextIs("AccountMode", "Administrator") ? "_Admin" : "_User");
}

// ---- events ----

int CDocEvent::Dispatch(int event, HDC dc, ULONG inSize, PVOID in, ULONG outSize, PVOID out, IUnknown* core) {
  dc_ = dc;
  // The rebind comes before the event, so its handler already works with the new core.
  if (core != core_) {
    core_ = core;
    BindDeviceModel();
  }
  switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE: return OnCreateDCPre(inSize, in, outSize, out);
    case DOCUMENTEVENT_CREATEDCPOST: return OnCreateDCPost(inSize, in, outSize, out);
    case DOCUMENTEVENT_RESETDCPRE: return OnResetDCPre(inSize, in, outSize, out);
    case DOCUMENTEVENT_RESETDCPOST: return OnResetDCPost(inSize, in, outSize, out);
    case DOCUMENTEVENT_STARTDOC: return OnStartDoc(inSize, in, outSize, out);
    case DOCUMENTEVENT_STARTPAGE: return OnStartPage(inSize, in, outSize, out);
    case DOCUMENTEVENT_ENDPAGE: return OnEndPage(inSize, in, outSize, out);
    case DOCUMENTEVENT_ENDDOC: return OnEndDoc(inSize, in, outSize, out);
    case DOCUMENTEVENT_ABORTDOC: return OnAbortDoc(inSize, in, outSize, out);
    case DOCUMENTEVENT_DELETEDC: return OnDeleteDC(inSize, in, outSize, out);
    case DOCUMENTEVENT_ESCAPE: return OnEscape(inSize, in, outSize, out);
    case DOCUMENTEVENT_ENDDOCPOST: return OnEndDocPost(inSize, in, outSize, out);
    case DOCUMENTEVENT_STARTDOCPOST: return OnStartDocPost(inSize, in, outSize, out);
    default: return 0;
  }
}

int CDocEvent::OnCreateDCPre(ULONG inSize, PVOID in, ULONG, PVOID) {
  if (in && inSize >= sizeof(DOCEVENT_CREATEDCPRE)) {
    const auto* pre = static_cast<const DOCEVENT_CREATEDCPRE*>(in);
    // A device mode without driver extra bytes has no private part and is not taken.
    if (pre->pdm && pre->pdm->dmDriverExtra != 0) StoreDevmode(pre->pdm, 1);
  }
  return 1;
}

int CDocEvent::OnCreateDCPost(ULONG, PVOID, ULONG, PVOID) {
  // With keep 1 and no private part located yet, the new copy stays unlocated until a later store
  // with 0.
  FetchDevmode(1);
  return 1;
}

int CDocEvent::OnResetDCPost(ULONG, PVOID, ULONG, PVOID) {
  // OnStartDoc sets devmodeRefreshed_, so a reset inside a document only leaves a mark here, and
  // OnEndPage fetches the new device mode.
  if (devmodeRefreshed_) {
    refreshPending_ = 1;
  } else {
    DWORD query[2] = {6, 0}, answer[2] = {0, 0};
    Escape(kEscQuery, sizeof query, query, sizeof answer, answer);
    // The answer starts as zeros, so a failed escape takes the other branch, which keeps the
    // private part held so far.
    if (answer[0] == 1) {
      devmodeRefreshed_ = 1;
      linkState_ = 3;
      FetchDevmode(0);
    } else {
      FetchDevmode(1);
    }
    BindDeviceModel();
  }
  if (!documentStarted_) return 1;
  int result = 1;
  // A failed read marks the event as failed but lets the form step run; a failed send ends the
  // event at once.
  if (linkState_ == 3 && !InPrintHostProcess()) {
    LONG kind = 0;
    if (FAILED(manager_.GetValue(std::string("DocEventCreateJobType"), kind))) {
      result = -1;
    } else if (kind == 0 && SendJobData() == -1) {
      return -1;
    }
  }
  // Success here doesn't clear a -1 from above.
  if (!TextIs("PDLKind", "PCL") && IsFormJobOnSharedPrinter()) {
    DWORD one = 1;
    if (Escape(0x502B, sizeof one, &one, 0, nullptr) <= 0) result = -1;
  }
  return result;
}

// Resets the per-document flags, begins the session and only then fetches the device mode and
// binds it, so prompts and checks see the settings of this document. A nonzero
// DocEventCreateJobType skips them and returns the result of the bind.
int CDocEvent::OnStartDoc(ULONG, PVOID, ULONG, PVOID) {
  documentStarted_ = 0;
  settingsImported_ = 0;
  refreshPending_ = 0;
  devmodeRefreshed_ = 1;
  CDocPropFile(printer_).RemoveStaleFiles();
  DWORD open[2] = {1, 0};
  Escape(kEscBeginSession, sizeof open, open, 0, nullptr);
  linkState_ = 1;
  FetchDevmode(0);
  int result = BindDeviceModel();
  jobInfo_.get()->owner = &manager_;
  if (ReadInt("DocEventCreateJobType") == 0) {
    SetJobType();
    // Cleared so that a code set by the prompts or checks can be told from an old one; a refusal
    // that sets none becomes ERROR_PRINT_CANCELLED.
    SetLastError(0);
    const int prompts = RunStartDocPrompts();
    // Input is checked only after prompts answered 1; another answer is returned as it is.
    result = prompts == 1 ? CheckJobInput() : prompts;
    // A refused job tells why it did not start.
    if (result == -1 && GetLastError() == 0) SetLastError(ERROR_PRINT_CANCELLED);
  }
  return result;
}

int CDocEvent::OnStartDocPost(ULONG inSize, PVOID in, ULONG, PVOID) {
  DWORD query[2] = {2, 0}, answer[2] = {0, 0};
  Escape(kEscQuery, sizeof query, query, sizeof answer, answer);
  // Must be set before CheckFormJob, which treats a job as a shared form job only in state 3. A
  // failed query leaves answer at 0 and gives state 2.
  linkState_ = answer[0] == 2 ? 3 : 2;
  if (inSize >= 4 && in) jobId_ = int(ReadWord32(in));
  LONG kind = 0;
  if (SUCCEEDED(manager_.GetValue(std::string("DocEventCreateJobType"), kind)) && kind == 0) {
    // The check comes first, so a refused form job is neither filled in, registered nor sent.
    if (!CheckFormJob()) return -1;
    FillJobInformation(jobId_);
    RegisterWithJobwarden();
    if (SendJobData() == -1) return -1;
    if (TextIs("LaunchWebBrowser", "On")) OpenAccountingWebPage();
  }
  // Not reached after a failure above, so later resets skip their job data and form steps.
  documentStarted_ = 1;
  return 1;
}

int CDocEvent::OnEndPage(ULONG, PVOID, ULONG, PVOID) {
  // Carries out the fetch that a reset inside the document put off.
  if (refreshPending_) {
    FetchDevmode(0);
    BindDeviceModel();
    refreshPending_ = 0;
  }
  return 1;
}

int CDocEvent::OnEscape(ULONG inSize, PVOID in, ULONG, PVOID) {
  if (!in || inSize < sizeof(DOCEVENT_ESCAPE)) return 0;
  const auto* escape = static_cast<const DOCEVENT_ESCAPE*>(in);
  auto* helper = reinterpret_cast<IPrintCoreHelper*>(core_);
  // Once a session exists it gets each escape. Before that, an escape DdmIf_Open turns down is
  // answered with 0, and the next one tries again.
  if (ddm_) return DdmIf_Dispatch(ddm_, helper, escape, coreKind_ == kDocCorePostScript) ? 1 : 0;
  ddm_ = DdmIf_Open(printer_, helper, escape);
  return ddm_ ? 1 : 0;
}

// ---- the device mode ----

DWORD CDocEvent::StoreDevmode(const DEVMODEW* devmode, int keep) {
  // Returns the size stored, or 0 when the device mode is refused; a refusal leaves the held copy
  // as it was.
  if (!devmode) return 0;
  // Sizes in 32 bits: two 16-bit fields may add up past 65535.
  const DWORD size = DWORD(devmode->dmSize) + DWORD(devmode->dmDriverExtra);
  // The rest of the class reads the copy as a full DEVMODEW, so a shorter public part is refused.
  if (devmode->dmSize < sizeof(DEVMODEW)) return 0;
  // Allocated before the old copy is dropped, so running out of memory loses nothing.
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[size]);
  if (!copy) return 0;
  std::memcpy(copy.get(), devmode, size);
  if (devmode_) {
    auto* held = reinterpret_cast<DEVMODEW*>(devmode_.get());
    auto* fresh = reinterpret_cast<DEVMODEW*>(copy.get());
    // With keep 1 the public part is new but the private bytes already held win, provided both
    // extra sizes are equal; 500 held against 600 new bytes leaves the new ones in place. Setting
    // keep to 0 then makes the code below locate the private part in the new buffer.
    if (private_ && keep == 1) {
      if (held->dmDriverExtra == fresh->dmDriverExtra)
        std::memcpy(copy.get() + fresh->dmSize, devmode_.get() + held->dmSize, fresh->dmDriverExtra);
      keep = 0;
    }
    devmode_.reset();
    // The old private part went with its buffer, so the pointer must not outlive it.
    private_ = nullptr;
  }
  devmode_ = std::move(copy);
  devmodeSize_ = size;
  // Still 1 only when no private part was held: private_ stays null, and BindDeviceModel skips
  // Init.
  if (keep == 1) return size;
  const auto* held = reinterpret_cast<const DEVMODEW*>(devmode_.get());
  // An offset at or beyond dmDriverExtra means there is no private part to locate.
  if (GetPrivateSectionOffset(held) < held->dmDriverExtra) LocatePrivateSection();
  return size;
}

void CDocEvent::FetchDevmode(int keep) {
  DWORD query[2] = {GetDevmodeQueryCode(), 0};
  // Asked twice, first for the size without a buffer, then for the data. If either call fails or
  // the sizes differ, the held device mode stays.
  const int size = Escape(kEscQuery, sizeof query, query, 0, nullptr);
  if (size < int(sizeof(DEVMODEW))) return;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size_t(size)]());
  if (!buffer) return;
  if (Escape(kEscQuery, sizeof query, query, size, buffer.get()) != size) return;
  const auto* dm = reinterpret_cast<const DEVMODEW*>(buffer.get());
  // The answer must hold what its own header claims.
  if (DWORD(dm->dmSize) + DWORD(dm->dmDriverExtra) > DWORD(size)) return;
  StoreDevmode(dm, keep);
}

void CDocEvent::ImportRenderSettings() {
  // The current device mode is bound first, so that the imported pairs are applied on top of it.
  if (!devmodeRefreshed_) {
    FetchDevmode(0);
    BindDeviceModel();
    devmodeRefreshed_ = 1;
  }
  if (settingsImported_) return;
  DWORD query[2] = {5, 0};
  const int size = Escape(kEscQuery, sizeof query, query, 0, nullptr);
  if (size >= 1) {
    // Two extra zero bytes end the block even when the answer fills all of it.
    std::vector<BYTE> block(size_t(size) + 2, 0);
    const int got = Escape(kEscQuery, sizeof query, query, size, block.data());
    if (got > 0 && got <= size) ApplySettingPairs(&manager_, DWORD(got), block.data());
  }
  // Set after a failed query too, so the import is tried once until OnStartDoc clears the flag.
  settingsImported_ = 1;
}

int CDocEvent::BindDeviceModel() {
  // Description and printer are handed over on the first bind only; core and device mode may
  // change and are passed each time.
  if (!modelBound_) {
    CDeviceDescription_PlugIn_bin* description = Description();
    if (description) manager_.SetDeviceDescription(description);
    manager_.SetPrinter(printer_);
  }
  if (core_) {
    // The user-interface object hands over the helper its core published.
    auto* helper = static_cast<IPrintCoreHelper*>(core_);
    // coreKind_ decides which interface the helper is taken for; a kind outside these cases gets
    // no core.
    if (coreKind_ == kDocCorePostScript)
      manager_.SetPostScriptCore(static_cast<IPrintCoreHelperPS*>(helper));
    else if (coreKind_ >= 2 && coreKind_ <= 4)
      manager_.SetHostBasedCore(static_cast<IPrintCoreHelperUni*>(helper));
  }
  HRESULT hr = S_OK;
  // Passed on every bind, as StoreDevmode may have replaced the buffer since the last one.
  if (devmode_) manager_.SetPublicDevmode(reinterpret_cast<DEVMODEW*>(devmode_.get()));
  if (private_) manager_.SetPrivateDevmode(private_);
  // Init needs the public part, the private part and the description. Without one of them the bind
  // still returns 1, with the model not initialized.
  if (devmode_ && private_ && Description()) {
    hr = manager_.Init(1);
    // Settings and document marking load until the manager reports them loaded; later binds keep
    // what it holds.
    if (!manager_.IsSettingsLoaded()) {
      manager_.LoadSettings(printer_, 4, true);
      if (CSglInfo* store = manager_.GetDocumentMarkingInfo()) store->Load(printer_, 4);
    }
  }
  modelBound_ = 1;
  if (g_bindHook) g_bindHook(&manager_);
  return FAILED(hr) ? -1 : 1;
}

bool CDocEvent::InPrintHostProcess() {
  // 0 is not asked yet, 1 no, 2 yes; the process doesn't change, so one test is enough.
  if (printHost_ == 0) printHost_ = IsSplwow64Host() ? 2 : 1;
  return printHost_ == 2;
}

// ---- job type and checks ----

bool CDocEvent::SetJobType() {
  std::string jobType;
  // An unreadable job type prints as a normal job instead of failing the document.
  if (!ResolveJobType(jobType)) jobType = "NormalPrint";
  JobInfo_SetString(jobInfo_.get(), kJiJobType, jobType.c_str());
  return true;
}

// An enforced option wins over the user's setting. Both it and a setting marked as not to be
// changed set jobTypeFixed_ and skip the checks of installed options; any other type may fall back
// to NormalPrint there.
bool CDocEvent::ResolveJobType(std::string& jobType) {
  jobTypeFixed_ = 0;
  {
    CPreConfigInfo preConfig(printer_);
    std::string enforced;
    if (preConfig.GetEnforcedOption("JobType", enforced)) {
      jobType = enforced;
      jobTypeFixed_ = 1;
      return true;
    }
  }
  if (!ReadText("JobType", jobType)) return false;
  CDriverCustomizeInfo customize(&manager_, nullptr, printer_);
  if (customize.IsNotChange("JobType")) {
    jobTypeFixed_ = 1;
    return true;
  }
  if (jobType == "SaveToMailBox") {
    CheckMailboxStorage(jobType);
  } else if (jobType == "PrivateMailBox" || jobType == "PublicMailBox" || jobType == "DelayedPrint" ||
             jobType == "SamplePrint" || jobType == "SecurePrint") {
    CheckStoredJobStorage(jobType);
  } else if (jobType == "Fax") {
    CheckFaxOption(jobType);
  }
  return true;
}

bool CDocEvent::CheckMailboxStorage(std::string& jobType) {
  // A RAM disk is not enough here, unlike in CheckStoredJobStorage; an unreadable HardDisk counts
  // as absent.
  if (!TextIs("HardDisk", "True")) jobType = "NormalPrint";
  return true;
}

bool CDocEvent::CheckStoredJobStorage(std::string& jobType) {
  // Any one of the three keeps the type, so SecurePrint on a device with just a RAM disk stays
  // SecurePrint.
  if (TextIs("HardDisk", "True") || TextIs("CheckNotRamDiskJobType", "True") || TextIs("RamDisk", "True")) return true;
  jobType = "NormalPrint";
  return true;
}

bool CDocEvent::CheckFaxOption(std::string& jobType) {
  // Either FaxModule or FaxKit2 keeps the Fax type.
  if (TextIs("FaxModule", "True")) return true;
  if (!TextIs("FaxKit2", "True")) jobType = "NormalPrint";
  return true;
}

// True lets the job start. SecurePrint and the two mailbox types need a user ID and a passcode,
// SamplePrint just the user ID, and other types pass at once.
bool CDocEvent::CheckSecurePrintInput(LazyFacade& facade, HWND owner) {
  const std::string jobType = JobInfo_GetString(jobInfo_.get(), kJiJobType);
  const bool held = jobType == "SecurePrint" || jobType == "PrivateMailBox" || jobType == "PublicMailBox";
  if (!held && jobType != "SamplePrint") return true;
  CDataMgr& data = facade.Data();
  std::u16string user;
  if (data.GetSettingW("SecurePrintUserID", user) != S_OK) return false;
  if (user.empty()) {
    CCstMessage_107(&data, StringLibraries(data), owner).Show();
    return false;
  }
  if (!held) return true;
  std::u16string passcode;
  if (data.GetSettingW("SecurePrintPasscode", passcode) != S_OK) return false;
  // With a minimum of 4, a passcode of 3 characters is short. A fixed job type is then refused,
  // while a free one may go on as NormalPrint if the user agrees.
  if (passcode.size() < size_t(GetMinDigitPasscode(&data))) {
    if (jobTypeFixed_) {
      CCstMessage_79(&data, StringLibraries(data), owner).Show();
      return false;
    }
    if (CCstMessage_78(&data, StringLibraries(data), owner).Show() != IDOK) return false;
    JobInfo_SetString(jobInfo_.get(), kJiJobType, "NormalPrint");
    return true;
  }
  // A held job without any PIN would be held for anyone: it does not start.
  std::u16string pin = passcode;
  // The passcode can be empty here only when the minimum is 0; SecurePassword is then the second
  // source for a PIN.
  if (pin.empty()) data.GetSettingW("SecurePassword", pin);
  if (pin.empty()) {
    OutputDebugStringA("uikit: a held job without its passcode is refused.\n");
    SetLastError(ERROR_INVALID_PASSWORD);
    return false;
  }
  return true;
}

// Returns 1 to go on or -1 after showing why not. The facade is built only if a message is needed.
int CDocEvent::CheckJobInput() {
  LazyFacade facade(*this);
  HWND owner = GetActiveWindow();
  const std::string jobType = JobInfo_GetString(jobInfo_.get(), kJiJobType);
  if (jobType == "SaveToMailBox") {
    if (ReadWide("MailboxNumber") == u"0") {
      CCstMessage_108(&facade.Data(), StringLibraries(facade.Data()), owner).Show();
      return -1;
    }
    if (TextIs("RetrieveDocType", "Manual") && ReadWide("RetrieveDocName").empty()) {
      CCstMessage_109(&facade.Data(), StringLibraries(facade.Data()), owner).Show();
      return -1;
    }
  } else if (jobType == "Form" && jobTypeFixed_) {
    // Only a fixed Form type needs its name here; a freely chosen one is not stopped.
    if (ReadWide("FormName").empty()) {
      CCstMessage_110(&facade.Data(), StringLibraries(facade.Data()), owner).Show();
      return -1;
    }
  }
  std::string popup;
  ReadText(AccountSet("AccountPopup").c_str(), popup);
  // The accounting checks below apply only when the popup setting reads exactly "Off".
  if (popup != "Off") return 1;
  // The name comes from the entered owner setting in EnterName mode, otherwise from the login
  // name.
  const std::string ownerSetting =
      TextIs(AccountSet("SpecifyJobOwnerName").c_str(), "EnterName") ? AccountSet("JobOwnerName") : "JobOwnerName_LoginName";
  const bool ownerEmpty = ReadWide(ownerSetting.c_str()).empty();
  const bool billing = TextIs("AccountIDSelection", "BillingID");
  std::string select;
  ReadText("SelectAccountingID", select);
  const bool accountOrNone = select == "AccountID" || select == "None";
  // An empty owner name passes if jobs are billed by BillingID or if SelectAccountingID is
  // AccountID or None.
  if (ownerEmpty && !billing && !accountOrNone) {
    CCstMessage_75(&facade.Data(), StringLibraries(facade.Data()), owner).Show();
    return -1;
  }
  const bool billingEmpty = ReadWide(AccountSet("BillingID").c_str()).empty();
  std::string minDigits;
  ReadText("MinDigitPasscode", minDigits);
  // With a minimum of 4, a filled billing ID and a password of 3 characters stop the job. The text
  // " 0" reads as 0, and no length is below that.
  if (!TextIs("AccountIDSelection", "UserID_AccountID") && !billingEmpty && IsBillingPasswordShort() &&
      minDigits != " 0") {
    CDataMgr& data = facade.Data();
    CCstMessage_55(&data, StringLibraries(data), owner).ShowWithArgs(AccountSet("BillingIDPassword"), GetMinDigits());
    return -1;
  }
  return 1;
}

bool CDocEvent::IsBillingPasswordShort() {
  return LONG(ReadWide(AccountSet("BillingIDPassword").c_str()).size()) < GetMinDigits();
}

int CDocEvent::GetMinDigits() {
  std::string text;
  ReadText("MinDigitPasscode", text);
  // Leading spaces are skipped, so " 4" gives 4; missing or non-numeric text gives 0, meaning no
  // minimum.
  return std::atoi(text.c_str());
}

bool CDocEvent::IsFormJobOnSharedPrinter() {
  // The job type and link state are tested first, so other jobs don't cost a query to the printer.
  if (std::strcmp(JobInfo_GetString(jobInfo_.get(), kJiJobType), "Form") != 0 || linkState_ != 3) return false;
  PrinterInfoHolder info;
  info.printer = printer_;
  info.level = 5;
  if (!RefreshPrinterInfo(info) || !info.info) return false;
  // The cast matches level 5 set above; both must change together. Shared and network must both be
  // set.
  const DWORD attributes = reinterpret_cast<const PRINTER_INFO_5W*>(info.info)->Attributes;
  return (attributes & PRINTER_ATTRIBUTE_SHARED) && (attributes & PRINTER_ATTRIBUTE_NETWORK);
}

// True lets the job go on, as it does for anything but a form job on a shared network printer.
// Outside PCL the user may continue, provided the escape then succeeds; with PCL the job is
// refused after a message.
bool CDocEvent::CheckFormJob() {
  if (!IsFormJobOnSharedPrinter()) return true;
  auto facade = MakeFacade();
  CDataMgr& data = facade->data;
  std::string pdl;
  // An unreadable PDLKind refuses the job here, though OnResetDCPost counts it as not PCL.
  if (data.GetValue("PDLKind", pdl) != S_OK) return false;
  HWND owner = GetActiveWindow();
  if (pdl != "PCL") {
    if (CCstMessage_44(&data, StringLibraries(data), owner).Show() == IDCANCEL) return false;
    DWORD one = 1;
    return Escape(0x502B, sizeof one, &one, 0, nullptr) > 0;
  }
  CCstMessage_104(&data, StringLibraries(data), owner).Show();
  return false;
}

// ---- filling ----

bool CDocEvent::FillJobInformation(int jobId) {
  JobInfoBlock* block = jobInfo_.get();
  block->owner = &manager_;
  // The flag is set before JobInfo_FillForDocument, so that the fill already finds it in the
  // record. The record is a copy and must be written back with JobInfo_SetField.
  if (credentialResult_) {
    BYTE record[kJobAccountRecordSize] = {};
    JobInfo_GetAccountRecord(block, record);
    DWORD flags = ReadWord32(record) | kAcctFlagCredentialPrompt;
    std::memcpy(record, &flags, 4);
    JobInfo_SetField(block, kJiAccountRecord, record, kJobAccountRecordSize);
  }
  SetDestinationText();
  const LONG id = jobId;
  JobInfo_SetField(block, kJiJobId, &id, sizeof id);
  JobInfo_FillForDocument(block, printer_);
  if (credentialResult_) {
    // Read afresh, since the fill may have changed the record; the prompted texts go in afterwards
    // so that they are what the block ends up with.
    BYTE record[kJobAccountRecordSize] = {};
    JobInfo_GetAccountRecord(block, record);
    std::memcpy(record + kAcctOwnerName, credentials_.user, sizeof credentials_.user);
    std::memcpy(record + kAcctAccountId, credentials_.account, sizeof credentials_.account);
    std::memcpy(record + kAcctOwnerPassword, credentials_.password, sizeof credentials_.password);
    // 66 and 34 bytes are 33 and 17 wide characters; clearing them keeps billing data from going
    // out beside the prompted account.
    std::memset(record + kAcctBillingId, 0, 66);
    std::memset(record + kAcctBillingPassword, 0, 34);
    // The tool's answers win over the device's popup for this job.
    const DWORD flags = ReadWord32(record) & ~kAcctFlagPopup;
    std::memcpy(record, &flags, 4);
    JobInfo_SetField(block, kJiAccountRecord, record, kJobAccountRecordSize);
  }
  return true;
}

}  // namespace Qvpf
