/*
 * Sends a chosen print file to the printer as a form job and, if the user confirms, selects it as
 * the form overlay. The register button picks the file and passes it to RegisterChosenForm, whose
 * command scans it, opens the printer, asks for an account, fills the job information and then
 * writes header, body and trailer. The account step must precede the filling, which copies its
 * answers from account_ when accountPrompt_ is set. Both must precede the job's start, so that a
 * refusal leaves no job behind. A second button opens the document marking settings.
 */
#include "RegisterForm.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CtrCreator.h"
#include "DataMgr.h"
#include "DocEvent.h"
#include "FormControls.h"
#include "JobInfoFill.h"
#include "LayoutQuery.h"
#include "TextFormat.h"
#include "constraints/Message.h"
#include "marking/SglHandler.h"
#include "model/Feature_Special.h"
#include "model/IDeviceModelMgr.h"
#include "monitor/OrlibLoader.h"
#include "pjl/PjlJobHeader.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"
#include "win/spool.h"

namespace Qvpf {

namespace {

constexpr UINT kOpenButtonString = 23083;
constexpr UINT kCompletedCaption = 23084;
constexpr UINT kCompletedText = 23085;
// The most bytes read and written at a time: a body of 1,300 bytes goes out as 512, 512 and 276.
constexpr DWORD kBodyChunk = 512;

std::u16string DisplayNameOf(IDataMgr* data, const char* feature) {
  std::u16string name;
  if (data) data->GetFeatureDisplayName(feature, name);
  return name;
}

}  // namespace

// Cuts at the last dot only: "A.B.prn" gives "A.B", and a title without a dot comes back whole.
std::u16string CutLastExtension(const std::u16string& title) {
  const size_t dot = title.rfind(u'.');
  return dot == std::u16string::npos ? title : title.substr(0, dot);
}

// ---- the open dialog ----

bool CCommOpenFileDlg_SubmitForm::PrepareOpenFileName(Block& block) {
  if (!CCommOpenFileDlg::PrepareOpenFileName(block)) return false;
  // With OFN_EXPLORER the hook gets a child dialog and WM_NOTIFY messages. A hook without that
  // flag brings up the old-style dialog, which sends no CDN_INITDONE.
  block.ofn.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
  // The hook finds this object again through lCustData, so the object has to live as long as the
  // dialog is open.
  block.ofn.lCustData = reinterpret_cast<LPARAM>(this);
  block.ofn.lpfnHook = &SubmitFormHookProc;
  return true;
}

// Renames the open dialog's OK button. The object's address arrives with WM_INITDIALOG and is kept
// in DWLP_USER for the later notification. The text is set at CDN_INITDONE, when the system has
// finished arranging the controls. The hook's window is a child of the real dialog, so the button
// is looked up in the parent.
UINT_PTR CALLBACK SubmitFormHookProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, ofn ? ofn->lCustData : 0);
  } else if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    auto* self = reinterpret_cast<CCommOpenFileDlg_SubmitForm*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (header && header->code == CDN_INITDONE && self && self->GetDataMgr()) {
      std::u16string text;
      if (self->GetDataMgr()->LoadString(kOpenButtonString, text) && !text.empty())
        SetDlgItemTextW(GetParent(dialog), IDOK, text.c_str());
    }
  }
  // Zero leaves the message to the dialog's default handling.
  return 0;
}

// ---- printer, message, job monitor ----

CFormPrinter::~CFormPrinter() {
  if (!handle) return;
  // A job still open here was not finished. Aborting deletes its spool file, where closing alone
  // could let part of a form print.
  if (jobOpen) AbortPrinter(handle);
  ClosePrinter(handle);
  handle = nullptr;
}

int CCstMessage_Completed::ShowWithArgs(const std::u16string& fileTitle) {
  CMessage box(GetDataMgr(), GetStringLibraries(), GetOwnerWindow(), MB_OKCANCEL | MB_ICONINFORMATION);
  box.LoadCaption(kCompletedCaption);
  // Insert %1 only: the text comes from outside and is never a printf format.
  box.AddString(kCompletedText, {fileTitle});
  return box.Show();
}

// Needs the model's support flag, a "UseJobwarden" value other than "Off" and a library that
// loads. The loader is only a probe and is released at once; the job session in SendFormFile has a
// loader of its own.
bool IsJobwardenUsable(IDeviceModelMgr* manager) {
  if (!manager || !IsModelFlagTrue(manager, "CapSupport_WARDEX")) return false;
  std::string use;
  if (manager->GetValue("UseJobwarden", use) != S_OK || use == "Off") return false;
  OrlibDll* loader = OrlibLoader_Init(1);
  if (!loader) return false;
  OrlibLoader_Uninit(loader);
  return true;
}

// ---- the command ----

CUICmd_RegisterForm::CUICmd_RegisterForm(IDataMgr* data, HWND owner, std::u16string path)
    : data_(data), owner_(owner), path_(std::move(path)) {
  JobInfo_Create(&jobInfo_);
}

CUICmd_RegisterForm::~CUICmd_RegisterForm() {
  JobInfo_Destroy(&jobInfo_);
  // The account texts include a password. Writing through a volatile pointer keeps the compiler
  // from dropping stores to an object that is about to end.
  volatile BYTE* wipe = reinterpret_cast<volatile BYTE*>(&account_);
  for (size_t i = 0; i < sizeof account_; ++i) wipe[i] = 0;
}

// Returns 1 when the form was sent and 0 for any failure.
int CUICmd_RegisterForm::Execute() {
  IDeviceModelMgr* manager = data_ ? data_->GetDeviceModelMgr() : nullptr;
  if (!manager) return 0;
  std::u16string pattern;
  manager->GetFeatureDisplayName("FormBrowseFilter", pattern);
  // Drops the pattern's leading star: "*.prn" becomes ".prn", the text that is cut from the
  // document name. The empty case is handled apart because substr(1) throws on an empty string.
  const std::u16string extension = pattern.empty() ? std::u16string() : pattern.substr(1);
  CQvFormFile file;
  // A file that does not open is refused by the send before any job starts.
  file.Open(path_.c_str(), 0, extension);
  return SendFormFile(manager, file) == 0 ? 1 : 0;
}

// Returns 0 on success and -1 on failure. The steps run from those without outside effect to those
// that are hard to take back, and a failure after the job has started leaves the abort to the
// printer object's destructor.
int CUICmd_RegisterForm::SendFormFile(IDeviceModelMgr* manager, CQvFormFile& file) {
  // The file is read and checked before the spooler shows a job for it.
  if (!manager || !ScanFormFile(file)) return -1;

  CFormPrinter printer;
  {
    PrinterInfoHolder info;
    info.printer = manager->GetPrinter();
    info.level = 2;
    if (!info.printer || !RefreshPrinterInfo(info)) return -1;
    auto* level2 = reinterpret_cast<PRINTER_INFO_2W*>(info.info);
    if (!level2->pPrinterName || !OpenPrinterW(level2->pPrinterName, &printer.handle, nullptr)) {
      // Makes sure the destructor does not close a handle that was never opened.
      printer.handle = nullptr;
      return -1;
    }
  }
  // Runs before FillJobInfo, which needs the answers, and before the job starts, so a cancelled
  // prompt leaves nothing in the queue.
  if (!CheckAccounting(owner_)) return -1;
  const std::u16string documentName = file.GetDocumentName();
  // Without the block's names and job type the device would take the form
  // for an ordinary job.
  if (!FillJobInfo(documentName)) return -1;

  // DOC_INFO_1W takes a pointer to writable text, hence the copy.
  std::u16string document = documentName;
  DOC_INFO_1W doc{};
  doc.pDocName = document.data();
  if (StartDocPrinterW(printer.handle, 1, reinterpret_cast<BYTE*>(&doc)) == 0) return -1;
  // From here until the flag is cleared, each early return aborts the job.
  printer.jobOpen = true;
  if (!StartPagePrinter(printer.handle)) return -1;

  // The monitor session is optional: if it is unavailable or cannot be allocated, the form is
  // still sent. It starts from jobInfo_, so that has to be filled by now.
  std::unique_ptr<OrlibJob> session;
  if (IsJobwardenUsable(manager)) {
    session.reset(new (std::nothrow) OrlibJob);
    if (session) {
      OrlibJob_Init(session.get());
      OrlibJob_Begin(session.get(), &jobInfo_, manager);
      if (session->loader) OrlibJob_Commit(session.get());
    }
  }
  // The reset comes before the delete because the smart pointer only frees the structure and does
  // not call OrlibJob_Reset.
  auto dropSession = [&session] {
    if (session) OrlibJob_Reset(session.get());
    session.reset();
  };

  CPjlJobHeader header(manager, &jobInfo_, nullptr);
  // The order of the tests is the order of the bytes sent. A file of kind kWithJobInfo gets no
  // trailer, because its body runs to the end of the file and already brings its own exit and
  // comments.
  if (!WriteHeader(printer.handle, header) || !WriteBody(printer.handle, file) ||
      (file.kind != CQvFormFile::kWithJobInfo && !WriteTrailer(printer.handle, header))) {
    dropSession();
    return -1;
  }
  // A job the spooler did not close is no registered form: abort it.
  if (!EndPagePrinter(printer.handle) || !EndDocPrinter(printer.handle)) {
    dropSession();
    return -1;
  }
  // The spooler has accepted the whole job, so the destructor must no longer abort it.
  printer.jobOpen = false;
  if (ClosePrinter(printer.handle)) printer.handle = nullptr;

  if (session) {
    // Sent only now, after the document has ended, so a form that failed on the way is not passed
    // on.
    if (session->committed && session->loader) OrlibLoader_Send(session->loader);
    dropSession();
  }
  return 0;
}

// Returns true when the send may go on, which includes the cases where no account is needed: no
// accounting value, another system, a missing credential component or no popup required.
bool CUICmd_RegisterForm::CheckAccounting(HWND owner) {
  std::string system;
  if (!data_ || data_->GetValue("AccountingSystem", system) != S_OK) return true;
  if (system == "UseTool") {
    if (!ProbeCredentialComponent()) return true;
    CredentialPromptState state;
    state.scramble = 1;
    // The prompt works on account_, which FillJobInfo later copies into the account record.
    state.texts = &account_;
    BYTE cancel = 0;
    accountPrompt_ = RunCredentialPromptThread(&state, &cancel);
    // A zero result stops the send. Any other value is kept and tells FillJobInfo to use the
    // prompted account.
    return accountPrompt_ != 0;
  }
  if (system == "Standard") {
    if (!CheckAccountPopup(data_->GetDeviceModelMgr(), "Form")) return true;
    auto* real = dynamic_cast<CDataMgr*>(data_);
    // Without the sheet's own data manager the prompt cannot be shown: the
    // form is not sent without the account it asks for.
    if (!real) return false;
    // Only a result of 2 stops the send.
    return ShowUserDetailsDialog(*real, owner) != 2;
  }
  return true;
}

// Fills jobInfo_ for a form job and returns false as soon as a required field cannot be set. The
// order matters: the settings' fill rewrites the account record, so the prompted texts go in last.
bool CUICmd_RegisterForm::FillJobInfo(const std::u16string& documentName) {
  IDeviceModelMgr* manager = data_ ? data_->GetDeviceModelMgr() : nullptr;
  if (!manager || !jobInfo_.buffer) return false;
  jobInfo_.owner = manager;
  BYTE record[kJobAccountRecordSize];
  // The tool's answers are this job's account: the device's popup slots,
  // which the popup switch would have the header read, stay out of it.
  auto markPrompted = [&record] {
    // The flags are the record's first four bytes. They are copied out and back because a byte
    // array need not be aligned for a DWORD.
    DWORD flags = 0;
    std::memcpy(&flags, record, sizeof flags);
    flags |= kAcctFlagCredentialPrompt;
    flags &= ~kAcctFlagPopup;
    std::memcpy(record, &flags, sizeof flags);
  };
  if (accountPrompt_ && JobInfo_GetAccountRecord(&jobInfo_, record)) {
    markPrompted();
    JobInfo_SetField(&jobInfo_, kJiAccountRecord, record, kJobAccountRecordSize);
  }
  {
    PrinterInfoHolder info;
    info.printer = manager->GetPrinter();
    // Level 5 supplies the port name along with the printer name. A null name is stored as an
    // empty string.
    info.level = 5;
    if (!info.printer || !RefreshPrinterInfo(info)) return false;
    const auto* level5 = reinterpret_cast<const PRINTER_INFO_5W*>(info.info);
    if (!JobInfo_SetStringW(&jobInfo_, kJiPortName, level5->pPortName ? level5->pPortName : u"") ||
        !JobInfo_SetStringW(&jobInfo_, kJiPrinterName, level5->pPrinterName ? level5->pPrinterName : u""))
      return false;
  }
  // The form is stored on the device under its document name, so the same text fills both fields.
  if (!JobInfo_SetStringW(&jobInfo_, kJiStorageDestination, documentName.c_str()) ||
      !JobInfo_SetStringW(&jobInfo_, kJiDocumentName, documentName.c_str()))
    return false;
  JobInfo_SetJobSettings(&jobInfo_);
  JobInfo_SetJobOwnerStrings(&jobInfo_);
  if (!JobInfo_SetString(&jobInfo_, kJiJobType, "Form")) return false;
  const WORD pages = 1;
  if (!JobInfo_SetField(&jobInfo_, kJiPagesPerSheet, &pages, sizeof pages)) return false;
  if (accountPrompt_) {
    if (!JobInfo_GetAccountRecord(&jobInfo_, record)) return false;
    // The settings' fill above wrote the record anew: mark it again.
    markPrompted();
    // Writes one fixed-size text field. It is cleared in full first, so nothing of an older,
    // longer text remains, and at most characters - 1 units are copied to keep a closing zero: 32
    // for a size of 33, 16 for 17. A null text just clears the field.
    auto slot = [&record](DWORD offset, const WCHAR* text, size_t characters) {
      std::memset(record + offset, 0, characters * sizeof(WCHAR));
      size_t n = 0;
      while (text && n + 1 < characters && text[n]) ++n;
      if (n) std::memcpy(record + offset, text, n * sizeof(WCHAR));
    };
    slot(kAcctOwnerName, account_.user, 33);
    slot(kAcctAccountId, account_.account, 33);
    slot(kAcctOwnerPassword, account_.password, 17);
    // The prompt supplies no billing texts, so whatever the settings' fill left in these two
    // fields is cleared.
    slot(kAcctBillingId, nullptr, 33);
    slot(kAcctBillingPassword, nullptr, 17);
    if (!JobInfo_SetField(&jobInfo_, kJiAccountRecord, record, kJobAccountRecordSize)) return false;
  }
  return true;
}

// Succeeds only when the spooler takes every byte; a short write counts as a failure. A size of 0
// fails too, so an empty header or trailer stops the send.
bool CUICmd_RegisterForm::WriteAll(HANDLE printer, const void* data, DWORD size) {
  DWORD written = 0;
  return size != 0 && WritePrinter(printer, const_cast<void*>(data), size, &written) && written == size;
}

bool CUICmd_RegisterForm::WriteHeader(HANDLE printer, CPjlJobHeader& header) {
  std::string text;
  return header.Build(text) && WriteAll(printer, text.data(), DWORD(text.size()));
}

bool CUICmd_RegisterForm::WriteTrailer(HANDLE printer, CPjlJobHeader& header) {
  std::string text;
  return header.BuildTrailer(text) && WriteAll(printer, text.data(), DWORD(text.size()));
}

bool CUICmd_RegisterForm::WriteBody(HANDLE printer, CQvFormFile& file) {
  if (file.kind == CQvFormFile::kNotScanned && !ScanFormFile(file)) return false;
  // The scan leaves the file position in the tail, so the body's start has to be sought again.
  if (!file.Seek(file.bodyStart)) return false;
  DWORD remaining = FormBodyLength(file);
  if (remaining == 0) return false;
  char chunk[kBodyChunk];
  while (remaining) {
    // Reading no more than what remains keeps the bytes after the body out of the job. A file that
    // ends early gives 0 and fails the send.
    const DWORD got = file.Read(chunk, std::min(remaining, kBodyChunk));
    if (got == 0 || !WriteAll(printer, chunk, got)) return false;
    remaining -= got;
  }
  return true;
}

// ---- the click ----

bool RegisterChosenForm(IDataMgr* data, HWND dialog, const std::u16string& path, const std::u16string& title,
                        CMsgInfo* message) {
  // Returns true once the form is sent, whatever the user then answers, and false without showing
  // a message here when the send fails.
  std::unique_ptr<CUICmd_RegisterForm> command(new (std::nothrow) CUICmd_RegisterForm(data, dialog, path));
  if (!command || command->Execute() != 1) return false;
  CCstMessage_Completed completed(data, StringLibraries(data), dialog);
  if (completed.ShowWithArgs(title) == IDOK) {
    // The message shows the full file name while the setting takes it without the extension:
    // "Invoice.prn" is stored as "Invoice".
    data->SetSettingW("FormOverlayName", CutLastExtension(title));
    // Without a message object to post through, the dialog itself is told to update.
    if (message)
      message->PostUpdateRequest();
    else
      PostMessageW(dialog, kMsgUpdateAll, 0, 0);
  }
  return true;
}

// Returns false on a cancel and then leaves path and title as they were.
bool CButton_OpenRegisterForm::BrowseFormFile(std::u16string& path, std::u16string& title) {
  CCommOpenFileDlg_SubmitForm dialog(GetWindow(), data_);
  const std::u16string pattern = DisplayNameOf(data_, "FormBrowseFilter");
  dialog.AddFilter(FormFilterDescription(data_, pattern), pattern);
  std::u16string folder;
  data_->GetSettingW("FormFolder", folder);
  dialog.SetInitialDir(folder);
  dialog.createMissingDir = true;
  dialog.SetTitle(DisplayNameOf(data_, "FormBrowseTitle"));
  // The file must exist because its content is about to be sent.
  dialog.SetFlags(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | (IsBeforeVista() ? OFN_HIDEREADONLY : 0));
  std::u16string chosenFolder, name;
  if (!dialog.DoModal(chosenFolder, name)) return false;
  // No separator is added here, so the folder has to arrive with its closing backslash.
  path = chosenFolder + name;
  title = name;
  return true;
}

int CButton_OpenRegisterForm::OnCommand(CMsgInfo& message) {
  std::u16string path, title;
  if (!BrowseFormFile(path, title)) return 0;
  RegisterChosenForm(data_, dialog_, path, title, &message);
  return 0;
}

// ---- document marking ----

CButton_OpenQuillonSettings::CButton_OpenQuillonSettings(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                         const std::string& name, const std::string& scope)
    : CButton(owner, data, dialog, name, scope, 0) {
  // The sheet's own printer, which the product is asked about.
  IDeviceModelMgr* manager = data ? data->GetDeviceModelMgr() : nullptr;
  // The owner's printer comes first, then the data manager's; with neither, the handler gets a
  // null handle.
  HANDLE printer = owner ? owner->Printer() : data ? data->GetPrinterHandle() : nullptr;
  // If the allocation fails, marking_ stays null, which SetState and OnCommand both check for.
  marking_.reset(new (std::nothrow) CSglHandler(printer, manager));
}

CButton_OpenQuillonSettings::~CButton_OpenQuillonSettings() = default;

void CButton_OpenQuillonSettings::SetState(int state, HWND window) {
  // Any requested state turns into 7 while marking is missing or not enabled; otherwise the
  // request passes unchanged.
  if (state != 7 && (!marking_ || !marking_->IsEnabled())) state = 7;
  CButton::SetState(state, window);
}

int CButton_OpenQuillonSettings::OnCommand(CMsgInfo& message) {
  // Only a result of 1 from the settings dialog asks for an update.
  if (marking_ && marking_->EditSettings(dialog_) == 1) message.PostUpdateRequest();
  return 1;
}

std::u16string CButton_OpenQuillonSettings::GetLabelText() {
  // Set before the base class builds the label, so that the suffix is part of it.
  SetLabelSuffixId(kSuffixOpens);
  return CCtrlBase::GetLabelText();
}

// The caller takes over the new control; a name not listed here gives null.
CCtrlBase* CreateRegisterFormControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void*) {
  if (name == "BTN_T014_RegisterForm")
    return new CButton_OpenRegisterForm(creator.GetOwner(), creator.GetDataMgr(), dialog, name, dialogName, 0);
  if (name == "BTN_T014_OpenQuillonSettings")
    return new CButton_OpenQuillonSettings(creator.GetOwner(), creator.GetDataMgr(), dialog, name, dialogName);
  return nullptr;
}

}  // namespace Qvpf
