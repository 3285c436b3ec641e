// The controls of the edit-watermark dialog that have classes of their own:
// the name and text boxes that follow the typing, the position buttons that
// start a new position without offset, the colour, font and bitmap choosers,
// and the Defaults button that knows predefined watermarks.
#pragma once

#include <memory>
#include <string>

#include "Button.h"
#include "EditBox.h"
#include "SimpleControls.h"
#include "windows.h"

namespace Qvpf {

class CWaterMarkList;
class CCtrCreator;
class GDIInfo;

// Set when the bitmap chooser closed; the preview drops the next mouse
// message, which belongs to the chooser's closing click.
bool& FileDialogClosedFlag();

// The watermark's name and text: stored at every keystroke so the preview
// follows; any characters are allowed, but not white space alone.
class CEditBox_WmName : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;

  int ApplyEditText(CMsgInfo& message) override;
  int OnKillFocus(CMsgInfo& message) override;
  bool IsInRange(const std::u16string& text) override;
  bool IsTextAllowed(const std::u16string&) override { return true; }
  void ShowMessage() override;
};

class CRadioButtons_WmPosition : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
  int OnCommand(CMsgInfo& message) override;
};

// The three chooser buttons: the chooser, then the dialog refreshes.
class CButton_WmChooser : public CButton {
 public:
  CButton_WmChooser(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                    const std::string& scope)
      : CButton(owner, data, dialog, name, scope, kSuffixOpens) {}
  int OnCommand(CMsgInfo& message) override;
  std::u16string GetLabelText() override;
  // True when the user chose something.
  virtual bool OpenChooser() = 0;
};

class CButton_OpenStampColor : public CButton_WmChooser {
 public:
  using CButton_WmChooser::CButton_WmChooser;
  bool OpenChooser() override;
};

class CButton_OpenStampFont : public CButton_WmChooser {
 public:
  CButton_OpenStampFont(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                        const std::string& scope);
  ~CButton_OpenStampFont() override;
  bool OpenChooser() override;
  // "wmLogfont" keeps its sizes in points; the chooser works in pixels.
  virtual bool LoadLogFont(LOGFONTW& font);
  virtual bool StoreLogFont(const LOGFONTW& font);
  // From "*MinValue:" and "*MaxValue:" of "wmLogfont"; false unless both
  // are there and the minimum is below the maximum.
  virtual bool GetFontSizeLimits(INT& minimum, INT& maximum);
  GDIInfo* GetScreenInfo() const { return resolution_; }

 private:
  GDIInfo* resolution_;
};

class CButton_OpenSelectBitmap : public CButton_WmChooser {
 public:
  using CButton_WmChooser::CButton_WmChooser;
  int OnCommand(CMsgInfo& message) override;
  bool OpenChooser() override;
};

class CButton_DefaultWatermark : public CButton {
 public:
  CButton_DefaultWatermark(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                           const std::string& scope);
  int OnDefault() override;
  CWaterMarkList* GetWaterMarkList() const { return list_; }

 private:
  CWaterMarkList* list_;
};

// String 21091 of the layout's string libraries: the text a new watermark
// starts with.
std::u16string DefaultWatermarkText(IDataMgr* data);

// The catalogue row of the dialog's controls.
CCtrlBase* CreateWatermarkEditControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                      const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
