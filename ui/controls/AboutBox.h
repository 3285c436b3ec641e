// The About box: model name, version, a customised driver's comment and the
// copyright beside the maker's logo, which widens the box to fit; a button
// opens the maker's web site.
#pragma once

#include <string>

#include "BitmapCtrl.h"
#include "Button.h"
#include "SimpleControls.h"

namespace Qvpf {

class CCtrCreator;

// Product version halves and "LegalCopyRight" of the module's version
// resource; true when the copyright was found.
bool ReadVersionResource(HMODULE module, DWORD& mostSignificant, DWORD& leastSignificant, std::u16string& copyright);
// String 8307, then string 8303 filled with the four version numbers,
// string 8308 and the host detail, string 8305 and, for a customised driver,
// string 26305. String 8303 comes from outside: only its inserts are filled.
bool BuildVersionText(IDataMgr* data, CSystemUIInfo* owner, std::u16string& text, HWND dialog, HMODULE module);
bool BuildModelNameText(std::u16string& text, IDataMgr* data);
bool GetAboutCommentText(IDataMgr* data, std::u16string& text);
bool BuildCopyrightText(IDataMgr* data, std::u16string& text, HMODULE module);
bool ReadCoreDriverVersionText(IDataMgr* data, std::u16string& text);
std::string EscapeAmpersands(const std::string& text);
COLORREF GetLogoTextColor();
// Opens string 8311 only when it is an absolute http or https address with
// a valid host. 1.
int OpenWebSite(IDataMgr* data);

class CStaticText_VersionInfo : public CStaticText {
 public:
  CStaticText_VersionInfo(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                          const std::string& dialogName);
  ~CStaticText_VersionInfo() override;
  int Update(CMsgInfo& message) override;
  INT_PTR OnCtlColorStatic(CMsgInfo& message) override;
  int GetDisplayState();
  const std::u16string& GetText() const { return text_; }
  const LOGFONTW& GetFontDescription() const { return font_; }
  HFONT GetFont() const { return fontHandle_; }

 private:
  std::u16string text_;
  LOGFONTW font_{};
  HFONT fontHandle_ = nullptr;
};

class CButton_ExecuteWebSite : public CButton {
 public:
  using CButton::CButton;
  int OnCommand(CMsgInfo& message) override;
  int AdjustStateForDataType(int state) override { return state; }
};

class CBitmapCtrl_CorporationLogo : public CBitmapCtrl {
 public:
  CBitmapCtrl_CorporationLogo(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  int OnInit(CMsgInfo& message) override;
  // The picture, then the comment in item 3807's place and font.
  bool OnPaint() override;
  virtual bool GetChildRect(HWND window, RECT& rect);
  virtual bool OffsetItem(int id, int dx, int dy);
  virtual bool ScaleItem(int id, float xs, float ys);
  // The picture copied onto the control's client area.
  virtual void DrawPicture(HDC dc);
  const std::u16string& GetComment() const { return comment_; }
  // The box sized to the logo: its right edge against the client width,
  // its bottom against item 30081's.
  void FitDialogToLogo();

 private:
  std::u16string comment_;
};

// Hides the older look's item 30081 in the newer look.
void PrepareAboutDialog(IDataMgr* data, HWND dialog);

CCtrlBase* CreateAboutControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                              const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
