// The paper-size combo box with its custom-size item, the zoom text beside
// the paper sizes, the basic tab's application zoom and the poster handler
// its paper and poster boxes carry, and the edge-erase page's open flag.
#pragma once

#include <memory>
#include <string>

#include "ComboBoxes.h"
#include "DialogSpecificControls.h"
#include "DspInfo.h"
#include "NumberBoxes.h"
#include "PosterCheck.h"
#include "SimpleControls.h"

namespace Qvpf {

class CCtrCreator;

// True when the setting reads through the control's data manager and
// equals `text`.
bool IsCtrlSettingEqual(const CCtrlBase& control, const std::string& setting, const std::string& text);

// "SpecifySize" names the custom size: its display name's two "%s" get the
// width and the length in whole millimetres.
class CDspInfo_PaperSize : public CDspInfo_Select {
 public:
  explicit CDspInfo_PaperSize(IDataMgr* data) : CDspInfo_Select(data, nullptr) {}
  const std::u16string& GetItemDisplayName(unsigned index) const override;

 private:
  mutable std::u16string composed_;
};

// A custom size the engine allows opens its size dialog instead of being
// stored; the size dialog decides.
int ChoosePaperSize(CComboBox& box, CMsgInfo& message);

class CComboBox_PaperSize : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
  int OnSelChange(CMsgInfo& message) override { return ChoosePaperSize(*this, message); }
};

// Every choice in the basic tab's paper and poster boxes runs the poster
// check after the change.
class CComboBox_PaperSizeKTW : public CHandlerOwningControl<CComboBox, CCstHandler_Poster> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
  int OnSelChange(CMsgInfo& message) override { return ChoosePaperSize(*this, message); }
};

class CIconicComboBox_PosterMode : public CHandlerOwningControl<CIconicComboBox, CCstHandler_Poster> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};

// The paper sizes and the zoom percentage in one line.
class CStaticText_ZoomInfo_AdvancePaperSelection : public CStaticText {
 public:
  using CStaticText::CStaticText;
  int Update(CMsgInfo& message) override;
  int OnToolTipText(CMsgInfo& message) override;
  bool IsToolTipEnabled() override;

  std::u16string BuildZoomText();
  std::u16string BuildZoomTextKTW();
  // Cut at the first "(", trailing blanks removed.
  static std::u16string ShortenPaperName(const std::u16string& name);
  const std::u16string& GetZoomText() const { return zoom_; }

 private:
  bool NoZoom();
  std::u16string zoom_;
};

class CEditBox_ApplicationZoom : public CEditBox_Value {
 public:
  CEditBox_ApplicationZoom(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CEditBox_Value(owner, data, dialog, name, kSuffixLabel, 1) {}
  void Redraw(int flags, bool valueChanged) override;
  int OnKillFocus(CMsgInfo& message) override;
  bool IsInvalidInput(std::u16string& text) override;
  bool IsReadOnly();
};

class CCheckBox_ApplicationZoom : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  int OnCommand(CMsgInfo& message) override;
};

CCtrlBase* CreateZoomControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                             const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
