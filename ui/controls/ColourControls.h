// The image-quality tabs' preview of the chosen colour treatment, the
// colour-correction lists that give way in the "General" graphics mode, and
// the Defaults buttons that also forget the chosen ICC profiles.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "BitmapCtrl.h"
#include "Button.h"
#include "ComboBoxes.h"
#include "DialogSpecificControls.h"
#include "ListControls.h"
#include "constraints/CstHandler.h"

namespace Qvpf {

class CCtrCreator;

class CBitmapCtrl_ImageTypePreview : public CBitmapCtrl {
 public:
  CBitmapCtrl_ImageTypePreview(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  bool HasChanged(bool, bool) override { return true; }
  LONG GetBitmapId() override;
  // The code of the current options; -1 for a page-description language
  // without pictures.
  int GetPreviewCode();

 private:
  std::map<std::string, int> codes_;
  std::map<int, unsigned> pictures_;
};

// Hides what it is asked about while "GraphicsMode" is "General".
class CCstHandler_GraphicsMode : public CCstHandler_Override {
 public:
  CCstHandler_GraphicsMode(ICstHandler* inner, IDataMgr* data) : CCstHandler_Override(inner), data_(data) {}
  LONG GetFeatureAction(const std::string& feature) override;

 private:
  IDataMgr* data_;
};

class CListBox_GraphicsMode : public CHandlerOwningControl<CListBox, CCstHandler_GraphicsMode> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};

class CComboBox_RGBColorCorrection : public CComboBox {
 public:
  using CComboBox::CComboBox;
  void ApplyState() override;
  void Redraw(int flags, bool valueChanged) override;
};

// Both ICC profile paths emptied, then the scope's defaults.
class CButton_DefaultColor : public CButton {
 public:
  using CButton::CButton;
  int OnDefault() override;
};
class CButton_DefaultProFile : public CButton_DefaultColor {
 public:
  using CButton_DefaultColor::CButton_DefaultColor;
};

CCtrlBase* CreateColourControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                               const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
