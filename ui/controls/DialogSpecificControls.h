// The common frame of the dialog-specific controls: a control that needs
// rules of its own owns one constraint handler, made in Init over the data
// manager's handler and handed to its display information, and deleted by
// the control exactly once. The controls of this file are those whose
// dialogs have no rules of their own yet: their handlers answer as the
// wrapped engine does until those dialogs give them their rules.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "Button.h"
#include "ComboBoxes.h"
#include "DspInfo.h"
#include "LayoutQuery.h"
#include "ListControls.h"
#include "NumberBoxes.h"
#include "SimpleControls.h"
#include "constraints/CstHandler.h"

namespace Qvpf {

// Init over a base control class: nothing when display information is
// bound already; the base's own initialisation, then the handler and the
// display information over it. The handler classes take the engine's
// handler, most also the data manager, the poster handler also the
// control's window.
template <class Base, class Handler>
class CHandlerOwningControl : public Base {
 public:
  using Base::Base;
  using HandlerType = Handler;
  ~CHandlerOwningControl() override {
    // The display information may ask the handler while it goes.
    this->SetDspInfo(nullptr);
    delete handler_;
    handler_ = nullptr;
  }

  bool Init(CToolTip* toolTip) override {
    if (this->HasDspInfo()) return true;
    if (!Base::Init(toolTip)) return false;
    ICstHandler* inner = this->data_ ? this->data_->GetCstHandler() : nullptr;
    if (!inner || handler_) return true;
    handler_ = MakeHandler(inner);
    if (!handler_) return true;
    std::string feature;
    LayoutFeature(this->data_, this->name_, feature);
    this->SetDspInfo(CDspInfo::Create(this->data_, feature, handler_));
    return true;
  }

  Handler* GetHandler() const { return handler_; }
  ICstHandler* GetOwnHandler() const { return handler_; }

 protected:
  virtual Handler* MakeHandler(ICstHandler* inner) { return NewHandler<Handler>(inner); }

  template <class H>
  H* NewHandler(ICstHandler* inner) {
    if constexpr (std::is_constructible_v<H, ICstHandler*, IDataMgr*, HWND>)
      return new H(inner, this->data_, this->window_);
    else if constexpr (std::is_constructible_v<H, ICstHandler*, IDataMgr*>)
      return new H(inner, this->data_);
    else
      return new H(inner);
  }

  Handler* handler_ = nullptr;
};

// A header-and-footer style box shown in its own style: bold, or italic for
// "HFFontItalic", in the face of string 20555 at 10 points of the dialog's
// resolution. The font is made once, at OnInit, and deleted once.
class CCheckBox_HFFontBoldItalic : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  ~CCheckBox_HFFontBoldItalic() override;
  int OnInit(CMsgInfo& message) override;
  HFONT GetFont() const { return font_; }

 private:
  HFONT font_ = nullptr;
};

}  // namespace Qvpf
