// The ICC profile page: a profile file is taken only when it passes the
// check, on the page's showing and at the browse button, which asks again
// after a refused file.
#pragma once

#include <string>

#include "Button.h"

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

CCtrlBase* CreateProfileControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
