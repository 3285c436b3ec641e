// The document-event handler uikit keeps for one printer handle while an
// application prints: it follows the device mode through the context's life,
// settles the job type and checks the job's input at the start of the
// document, fills the job-information block and hands rendkit the
// render-data container (by escape, by the job's ".fif" file or by a
// separate small job). CDocEventPS and CDocEventPCLKTW add what their core
// needs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CredentialPrompt.h"
#include "FaxHelper.h"
#include "jobinfo/JobInfo.h"
#include "model/DeviceModelMgr.h"
#include "windows.h"

struct IPrintCoreHelper;

namespace Qvpf {

class CDataMgr;
class CDdmIfSession;
class CRenderSendData;
class CDeviceDescription_PlugIn_bin;
class CLayoutHandler;
class CResourceHandler;

// Core kinds the handlers are made for.
inline constexpr int kDocCorePostScript = 1;
inline constexpr int kDocCoreHostBased = 3;

// The escapes to the render plug-in (their four bytes in memory order).
inline constexpr int kEscSendData = 'j' | 'T' << 8 | 'V' << 16 | 'L' << 24;
inline constexpr int kEscBeginSession = 'l' | 'T' << 8 | 'V' << 16 | 'L' << 24;
inline constexpr int kEscQuery = 'm' | 'T' << 8 | 'V' << 16 | 'L' << 24;
inline constexpr int kEscOpenDataFile = 'n' | 'T' << 8 | 'V' << 16 | 'L' << 24;

// Container blocks.
inline constexpr DWORD kBlockJobInfo = 0x1002;
inline constexpr DWORD kBlockDeviceOptions = 0x2001;
inline constexpr DWORD kBlockFaxCover = 0x2003;
inline constexpr DWORD kBlockHeaderFooter = 0x2004;
inline constexpr DWORD kBlockMarkingList = 0x2005;
inline constexpr DWORD kBlockMarkingData = 0x2006;
inline constexpr DWORD kBlockMarkingCount = 0x2007;
inline constexpr DWORD kBlockJobState = 0x2008;
inline constexpr DWORD kBlockReplay = 0x2009;
// The job's secrets, sealed, when the container goes into a file (see
// SealJobSecrets).
inline constexpr DWORD kBlockSealedSecrets = 0x200A;

// Every escape the handlers send goes through this function (ExtEscape
// unless a test records them). Reset with the machine.
using DocEventEscapeFn = int (*)(HDC dc, int code, int inSize, const void* in, int outSize, void* out);
void SetDocEventEscape(DocEventEscapeFn escape);
int DocEventEscape(HDC dc, int code, int inSize, const void* in, int outSize, void* out);

// Called after each binding of a handler's manager (tests set settings a
// job would carry). Reset with the machine.
void SetDocEventBindHook(std::function<void(IDeviceModelMgr*)> hook);

// How long the server-feature query may keep the start of a document
// waiting; past it the job-data file is not used.
inline constexpr DWORD kServerFeatureWaitMs = 10000;

class CDocEvent {
 public:
  CDocEvent(HANDLE printer, int coreKind);
  virtual ~CDocEvent();
  CDocEvent(const CDocEvent&) = delete;
  CDocEvent& operator=(const CDocEvent&) = delete;

  virtual int Dispatch(int event, HDC dc, ULONG inSize, PVOID in, ULONG outSize, PVOID out, IUnknown* core);
  virtual int OnCreateDCPre(ULONG inSize, PVOID in, ULONG outSize, PVOID out);
  virtual int OnCreateDCPost(ULONG inSize, PVOID in, ULONG outSize, PVOID out);
  virtual int OnResetDCPre(ULONG, PVOID, ULONG, PVOID) { return 0; }
  virtual int OnResetDCPost(ULONG inSize, PVOID in, ULONG outSize, PVOID out);
  virtual int OnStartDoc(ULONG inSize, PVOID in, ULONG outSize, PVOID out);
  virtual int OnStartDocPost(ULONG inSize, PVOID in, ULONG outSize, PVOID out);
  virtual int OnStartPage(ULONG, PVOID, ULONG, PVOID) { return 0; }
  virtual int OnEndPage(ULONG inSize, PVOID in, ULONG outSize, PVOID out);
  virtual int OnEscape(ULONG inSize, PVOID in, ULONG outSize, PVOID out);
  virtual int OnAbortDoc(ULONG, PVOID, ULONG, PVOID) { return 0; }
  virtual int OnEndDoc(ULONG, PVOID, ULONG, PVOID) { return 0; }
  virtual int OnEndDocPost(ULONG, PVOID, ULONG, PVOID) { return 0; }
  virtual int OnDeleteDC(ULONG, PVOID, ULONG, PVOID) { return 0; }
  virtual void LocatePrivateSection() = 0;
  virtual DWORD GetPrivateSectionOffset(const DEVMODEW* devmode) = 0;
  virtual int SendJobData();
  virtual DWORD GetDevmodeQueryCode() = 0;
  virtual int AddDeviceOptions(CRenderSendData& container);
  virtual int AddJobInformation(CRenderSendData& container);
  virtual bool BuildDeviceOptions(std::vector<BYTE>& pairs);
  virtual int AddFaxCoverSheet(CRenderSendData& container);
  virtual int DeliverJobData(CRenderSendData& container);
  virtual int RunStartDocPrompts();

  DWORD StoreDevmode(const DEVMODEW* devmode, int keep);
  void FetchDevmode(int keep);
  void ImportRenderSettings();
  int BindDeviceModel();
  bool InPrintHostProcess();

  // Job type and checks.
  bool SetJobType();
  bool ResolveJobType(std::string& jobType);
  bool CheckMailboxStorage(std::string& jobType);
  bool CheckStoredJobStorage(std::string& jobType);
  bool CheckFaxOption(std::string& jobType);
  int CheckJobInput();
  bool IsBillingPasswordShort();
  int GetMinDigits();
  bool CheckFormJob();
  bool IsFormJobOnSharedPrinter();

  // Filling and the job's later steps.
  bool FillJobInformation(int jobId);
  bool SetDestinationText();
  bool SetOutputMethodText();
  bool IsJobwardenJob();
  void RegisterWithJobwarden();
  bool OpenAccountingWebPage();

  // Prompts at the start of the document.
  bool NeedsAccountPopup();
  bool ReadOneTimeFaxFile(JobInfoBlock* block);
  bool StartFaxDialog(CDataMgr& data, HWND owner, JobInfoBlock* block, bool& cancelled);

  // Delivery.
  bool WriteJobDataFile(DWORD size, const BYTE* data);
  bool CanUseJobDataFile();

  // For the handlers and tests.
  IDeviceModelMgr* Model() { return &manager_; }
  JobInfoBlock* Block() { return jobInfo_.get(); }
  const DEVMODEW* HeldDevmode() const { return reinterpret_cast<const DEVMODEW*>(devmode_.get()); }
  void* PrivateSection() const { return private_; }
  BYTE LinkState() const { return linkState_; }
  bool DocumentStarted() const { return documentStarted_ != 0; }
  int JobId() const { return jobId_; }
  HANDLE Printer() const { return printer_; }
  HDC Dc() const { return dc_; }
  int CoreKind() const { return coreKind_; }
  BYTE CredentialResult() const { return credentialResult_; }
  const FaxCoverHolder& FaxCover() const { return faxCover_; }
  // The cover record as the fax library's cover-sheet start returns it.
  void SetFaxCover(const FaxCoverInfo& cover) { FlattenFaxCover(cover, faxCover_); }
  // The description of the printer, or null when it cannot be read.
  CDeviceDescription_PlugIn_bin* Description();

 protected:
  int Escape(int code, int inSize, const void* in, int outSize, void* out) {
    return DocEventEscape(dc_, code, inSize, in, outSize, out);
  }
  // The facade the checks and messages use: the handler's manager over a
  // layout and a resource handler made for one use.
  struct Facade;
  std::unique_ptr<Facade> MakeFacade();
  // The facade made on its first use: the start of a document asks for one
  // only to show a message or a dialog, which most documents never do.
  class LazyFacade {
   public:
    explicit LazyFacade(CDocEvent& owner);
    ~LazyFacade();
    LazyFacade(const LazyFacade&) = delete;
    LazyFacade& operator=(const LazyFacade&) = delete;
    CDataMgr& Data();

   private:
    CDocEvent& owner_;
    std::unique_ptr<Facade> made_;
  };
  bool CheckSecurePrintInput(LazyFacade& facade, HWND owner);
  // The string-module names a message loads its texts from.
  static std::u16string StringLibraries(CDataMgr& data);
  int ReadInt(const char* name);
  bool ReadText(const char* name, std::string& value);
  bool TextIs(const char* name, const char* expected);
  std::u16string ReadWide(const char* name);
  // "_Admin" only when "AccountMode" reads "Administrator".
  std::string AccountSet(const char* base);

  void* private_ = nullptr;
  std::unique_ptr<BYTE[]> devmode_;
  DWORD devmodeSize_ = 0;
  HANDLE printer_ = nullptr;
  HDC dc_ = nullptr;
  CDeviceDescription_PlugIn_bin* description_ = nullptr;
  bool descriptionTried_ = false;
  CDeviceModelMgr manager_;
  IUnknown* core_ = nullptr;
  BYTE documentStarted_ = 0;
  BYTE devmodeRefreshed_ = 0;
  BYTE refreshPending_ = 0;
  BYTE jobTypeFixed_ = 0;
  BYTE linkState_ = 0;
  BYTE printHost_ = 0;
  int coreKind_ = 0;
  CJobInfo jobInfo_;
  CredentialTexts credentials_ = {};
  BYTE credentialResult_ = 0;
  // What the fax library's cover-sheet start returned, for the cover page.
  FaxCoverHolder faxCover_;
  int jobId_ = 0;
  BYTE modelBound_ = 0;
  BYTE settingsImported_ = 0;
  CDdmIfSession* ddm_ = nullptr;
};

// The job's secrets (fields 13 and 19, the four passwords of field 16) moved
// out of a serialised block into sealed block 0x200A (name, NUL, sealed
// value, NUL, pairs ending in one more NUL); the fields are left empty. A
// block without secrets comes back unchanged and `sealed` empty. False
// when the machine cannot seal: nothing may then leave in clear.
// Whether the description keyword "*<name>:" reads "True".
bool IsModelFlagTrue(IDeviceModelMgr* manager, const char* name);
// The user-details popup over `owner`: 1 confirmed (the settings stored
// unless a protected browser process asked), else the dialog's result (2
// when it cannot be made), after the cancel message.
int ShowUserDetailsDialog(CDataMgr& data, HWND owner);
// A one-time fax file is only read from directly inside the user's
// temporary folder, as a regular file.
bool IsOneTimeFaxFileName(const std::u16string& name);
// An absolute "http://" or "https://" address with a valid host and no
// control characters or blanks.
bool IsAcceptableWebAddress(const std::u16string& url);

bool SealJobSecrets(const JobInfoBlock* block, std::vector<BYTE>& serialised, std::vector<BYTE>& sealed);

// The separate "emf" job that carries the container when the render side of
// the printing job cannot take it on its context.
HRESULT SendJobDataBySeparateJob(HANDLE printer, const DEVMODEW* devmode, int coreKind, int jobId, DWORD size,
                                 const BYTE* data);
HDC OpenSeparateJobDC(HANDLE printer, const DEVMODEW* devmode, int coreKind);
HRESULT MarkCreatedJobDevmode(HANDLE printer, DEVMODEW* devmode, int coreKind);
HRESULT SendJobDataFile(HANDLE printer, HDC dc, int jobId, DWORD size, const BYTE* data);
HRESULT GetJobDataFileName(HANDLE printer, int jobId, std::u16string& name);

}  // namespace Qvpf
