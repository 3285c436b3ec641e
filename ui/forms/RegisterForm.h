// The watermark tab's register-form button: a print file that holds a form
// goes to the device as a raw job of job type "Form" behind our own job
// header and, once the user confirms, becomes the overlay.
#pragma once

#include <memory>
#include <string>

#include "Button.h"
#include "FileDialogs.h"
#include "FormFile.h"
#include "UICommand.h"
#include "constraints/CstMessage.h"
#include "CredentialPrompt.h"
#include "jobinfo/JobInfo.h"

namespace Qvpf {

class CCtrCreator;
class CPjlJobHeader;
class CSglHandler;
class IDeviceModelMgr;

// The open dialog of the register button: its OK button says string 23083.
class CCommOpenFileDlg_SubmitForm : public CCommOpenFileDlg {
 public:
  using CCommOpenFileDlg::CCommOpenFileDlg;
  bool PrepareOpenFileName(Block& block) override;
  IDataMgr* GetDataMgr() const { return data_; }
};
UINT_PTR CALLBACK SubmitFormHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The printer of one send: a job still open when it goes is aborted.
class CFormPrinter {
 public:
  CFormPrinter() = default;
  CFormPrinter(const CFormPrinter&) = delete;
  CFormPrinter& operator=(const CFormPrinter&) = delete;
  virtual ~CFormPrinter();
  HANDLE handle = nullptr;
  bool jobOpen = false;
};

// "Registered": OK or Cancel, the file title as insert 1.
class CCstMessage_Completed : public CCstMessage {
 public:
  using CCstMessage::CCstMessage;
  virtual int ShowWithArgs(const std::u16string& fileTitle);
};

// The device takes jobs to the job monitor, the user wants it, and its
// client library loads.
bool IsJobwardenUsable(IDeviceModelMgr* manager);

class CUICmd_RegisterForm : public CUICommand {
 public:
  CUICmd_RegisterForm(IDataMgr* data, HWND owner, std::u16string path);
  ~CUICmd_RegisterForm() override;
  CUICmd_RegisterForm(const CUICmd_RegisterForm&) = delete;
  CUICmd_RegisterForm& operator=(const CUICmd_RegisterForm&) = delete;

  // 1 when the form reached the spooler whole, else 0.
  int Execute() override;
  // 0 sent, -1 not (any job started is aborted).
  virtual int SendFormFile(IDeviceModelMgr* manager, CQvFormFile& file);
  virtual bool CheckAccounting(HWND owner);
  virtual bool FillJobInfo(const std::u16string& documentName);
  virtual bool WriteHeader(HANDLE printer, CPjlJobHeader& header);
  virtual bool WriteBody(HANDLE printer, CQvFormFile& file);
  virtual bool WriteTrailer(HANDLE printer, CPjlJobHeader& header);

  const JobInfoBlock& JobInfo() const { return jobInfo_; }

 private:
  bool WriteAll(HANDLE printer, const void* data, DWORD size);

  IDataMgr* data_;
  HWND owner_;
  std::u16string path_;
  BYTE accountPrompt_ = 0;
  JobInfoBlock jobInfo_{};
  CredentialTexts account_{};
};

// The click after the choice: the send, the completion message and, on
// its OK, "FormOverlayName" = the title without its last extension. True
// when the form was sent.
bool RegisterChosenForm(IDataMgr* data, HWND dialog, const std::u16string& path, const std::u16string& title,
                        CMsgInfo* message);

class CButton_OpenRegisterForm : public CButton_DOT {
 public:
  using CButton_DOT::CButton_DOT;
  int OnCommand(CMsgInfo& message) override;
  // The full path and the file title (with its extension) of the choice.
  virtual bool BrowseFormFile(std::u16string& path, std::u16string& title);
};

// The document-marking product's settings; hidden where the product is not
// enabled (always in the 64-bit build).
class CButton_OpenQuillonSettings : public CButton {
 public:
  CButton_OpenQuillonSettings(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                              const std::string& scope);
  ~CButton_OpenQuillonSettings() override;
  void SetState(int state, HWND window) override;
  int OnCommand(CMsgInfo& message) override;
  std::u16string GetLabelText() override;
  CSglHandler* GetMarkingHandler() const { return marking_.get(); }

 private:
  std::unique_ptr<CSglHandler> marking_;
};

// The name without its last "." and what follows.
std::u16string CutLastExtension(const std::u16string& title);

CCtrlBase* CreateRegisterFormControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
