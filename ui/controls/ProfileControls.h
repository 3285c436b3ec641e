// The ICC profile page: a profile file is taken only when it passes the
// check, on the page's showing and at the browse button, which asks again
// after a refused file.
#pragma once

#include <string>

#include "Button.h"
#include "DialogSpecificControls.h"
#include "EditBox.h"

namespace Qvpf {

class CCtrCreator;

// The check of one path setting's file; its status in *status.
bool CheckProfileFile(IDataMgr* data, const char* pathSetting, const std::u16string& path, LONG* status);
// The refusal's message over `owner`: strings 4087/4088 for a file that
// does not open, 4091/4092 for a bad path, else 4093/4094, with the file
// name; none for a path without a folder.
void ShowProfileFailure(IDataMgr* data, HWND owner, const std::u16string& path, LONG status);
// What the page does when it is shown.
void CheckStoredProfiles(IDataMgr* data, HWND page);
// The system directory + "\Spool\Drivers\Color".
std::u16string ColourFolder();

class CButton_BrowseProFile : public CButton_DOT {
 public:
  using CButton_DOT::CButton_DOT;
  int OnCommand(CMsgInfo& message) override;
  virtual void Browse();
};

// The rules of a change that brings a stored profile file into use: a file
// that fails its check makes the change silent, and the change then empties
// its path, tells the user why and falls back to the choice's default.
class CCstHandler_ProFile : public CCstHandler_Override {
 public:
  CCstHandler_ProFile(ICstHandler* inner, IDataMgr* data, HWND window)
      : CCstHandler_Override(inner), data_(data), window_(window) {}
  bool Evaluate(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                CWhyCstInfo& why, bool clear) override;
  bool ChangeSetting(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override;

 protected:
  // 0, or the refusing status of the file the change to `option` brings
  // into use, for the monitor (`monitor` true) or the input image.
  virtual LONG StatusFor(const std::string& feature, const std::string& option, bool monitor) = 0;
  // The check of a kind's stored file: 0 when there is none.
  LONG StoredStatus(bool monitor);

  IDataMgr* data_;
  HWND window_;
};

// Matching by profile files: the files chosen by "FileName" come into use.
class CCstHandler_ProFile_RadioButtons : public CCstHandler_ProFile {
 public:
  using CCstHandler_ProFile::CCstHandler_ProFile;

 protected:
  LONG StatusFor(const std::string& feature, const std::string& option, bool monitor) override;
};

// A profile choice set to "FileName": its own file comes into use.
class CCstHandler_ProFile_ComboBox : public CCstHandler_ProFile {
 public:
  using CCstHandler_ProFile::CCstHandler_ProFile;

 protected:
  LONG StatusFor(const std::string& feature, const std::string& option, bool monitor) override;
};

class CRadioButtons_ProFileSettings : public CHandlerOwningControl<CRadioButtons, CCstHandler_ProFile_RadioButtons> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};

// A profile choice: "FileName", which has no name of its own, is listed as
// the chosen file's name, last.
class CComboBox_ProFile : public CHandlerOwningControl<CComboBox, CCstHandler_ProFile_ComboBox> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
  void Redraw(int flags, bool valueChanged) override;
  void GetCurrentOptionText(std::u16string& text) override;

 private:
  // The part of the choice's path after its last backslash.
  std::u16string FileName();
};

// A profile file's path typed into a box: taken only when its file passes
// the check a browsed file passes (an empty box, no profile, always does);
// a refused path says why and gives way to the last good one.
class CEditBox_ProfilePath : public CEditBox {
 public:
  using CEditBox::CEditBox;
  bool Validate(CMsgInfo& message) override { return ValidateText(message, lastGood_); }
  int OnInit(CMsgInfo& message) override { return InitText(message, lastGood_); }
  int OnKillFocus(CMsgInfo& message) override { return CheckOnKillFocus(message, lastGood_); }
  void KeepShownText() override { KeepText(lastGood_); }
  bool IsTextAllowed(const std::u16string& text) override;
  void ShowMessage() override;

 private:
  std::u16string lastGood_;
  // The last path the check refused, and why.
  std::u16string refused_;
  LONG status_ = 0;
};

CCtrlBase* CreateProfileControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
