// The small classes of the control catalogue that have no file of their
// own: they add little or nothing to their bases.
#pragma once

#include <string>

#include "Button.h"
#include "NumberBoxes.h"
#include "SimpleControls.h"

namespace Qvpf {

// The information texts of the configuration tab.
class CStaticText_Info : public CStaticText {
 public:
  using CStaticText::CStaticText;
};

// The application zoom of tab T005 as a plain integer box.
class CEditBox_AppZoomValue : public CEditBox_Value {
 public:
  CEditBox_AppZoomValue(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CEditBox_Value(owner, data, dialog, name) {}
};

// The output colour of the general tab: bound once, however often the
// tab asks it to initialise.
class CRadioButtons_OutputColor : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
  bool Init(CToolTip* toolTip) override;
};

// Tab defaults that the print core's own defaults serve for "PS" and
// "PCL", and the layout's defaults otherwise.
class CButton_DefaultGraphics : public CButton {
 public:
  using CButton::CButton;
  int OnDefault() override;
};

class CButton_DefaultLayoutWatermark : public CButton {
 public:
  using CButton::CButton;
  int OnDefault() override;
};

}  // namespace Qvpf
