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
// control's window; a class whose handler needs other values hides
// `NewHandler` with its own and overrides `MakeHandler` to call it. A
// control that keeps its handler for its own use (`HandlerUse::OwnUse`) makes it
// before the base's initialisation and hands it to no display information.
enum class HandlerUse { DisplayInfo, OwnUse };

template <class Base, class Handler, HandlerUse Use = HandlerUse::DisplayInfo>
class CHandlerOwningControl : public Base {
 public:
  using Base::Base;
  using HandlerType = Handler;
  static constexpr bool kHandlerInDspInfo = Use == HandlerUse::DisplayInfo;
  ~CHandlerOwningControl() override { ReleaseHandler(); }

  bool Init(CToolTip* toolTip) override {
    if (this->HasDspInfo()) return true;
    if constexpr (Use == HandlerUse::OwnUse) {
      MakeOwnHandler();
      return Base::Init(toolTip);
    } else {
      if (!Base::Init(toolTip)) return false;
      // Without an engine there is no handler; the class's own display
      // information still comes.
      MakeOwnHandler();
      std::string feature;
      LayoutFeature(this->data_, this->name_, feature);
      this->SetDspInfo(MakeDspInfo(feature, handler_));
      return true;
    }
  }

  Handler* GetHandler() const { return handler_; }
  ICstHandler* GetOwnHandler() const { return handler_; }
  // A handler a test hands in before Init, in place of the one Init makes.
  void SetHandler(std::unique_ptr<Handler> handler) {
    if (handler_ && this->HasDspInfo()) this->SetDspInfo(nullptr);
    delete handler_;
    handler_ = handler.release();
  }

 protected:
  virtual Handler* MakeHandler(ICstHandler* inner) { return NewHandler<Handler>(inner); }
  // The display information over the handler; some classes have their own.
  virtual CDspInfo* MakeDspInfo(const std::string& feature, ICstHandler* handler) {
    return CDspInfo::Create(this->data_, feature, handler);
  }

  template <class H>
  H* NewHandler(ICstHandler* inner) {
    if constexpr (std::is_constructible_v<H, ICstHandler*, IDataMgr*, HWND>)
      return new H(inner, this->data_, this->window_);
    else if constexpr (std::is_constructible_v<H, ICstHandler*, IDataMgr*>)
      return new H(inner, this->data_);
    else if constexpr (std::is_constructible_v<H, ICstHandler*>)
      return new H(inner);
    else
      return nullptr;  // the class makes it with values of its own
  }

  // Deletes the handler once and empties the pointer; the display
  // information, which may ask the handler while it goes, goes first.
  void ReleaseHandler() {
    if (this->HasDspInfo() && kHandlerInDspInfo) this->SetDspInfo(nullptr);
    delete handler_;
    handler_ = nullptr;
  }

  Handler* handler_ = nullptr;

 private:
  // A handler over the engine's, unless one is there or there is no engine.
  bool MakeOwnHandler() {
    if (handler_) return true;
    ICstHandler* inner = this->data_ ? this->data_->GetCstHandler() : nullptr;
    if (inner) handler_ = MakeHandler(inner);
    return handler_ != nullptr;
  }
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
