// What the custom forms dialog shows of the form being edited: the allowed
// size range in the current unit, the stored size text of the selected
// form, and the sheet drawn to scale.
#pragma once

#include <initializer_list>
#include <string>

#include "BitmapCtrl.h"
#include "SimpleControls.h"
#include "windows.h"

namespace Qvpf {

class IDataMgr;

// `format`, a FormatMessage text from outside, filled with `inserts` as
// strings; empty when it names an insert beyond them or gives one a format
// of its own ("%1!x!").
std::u16string FillMessageTemplate(const std::u16string& format, std::initializer_list<std::u16string> inserts);

// `a` / `b` through the number template 50128 (its first "." made the
// decimal separator), the fraction in two digits for b = 100; `b` 0 gives
// `a` whole. Empty without a template or when it names other inserts.
std::u16string FormatDecimalNumber(IDataMgr* data, const std::u16string& libraries,
                                   const std::u16string& separator, DWORD a, DWORD b);

class CStaticText_FormInfo : public CStaticText {
 public:
  enum Unit : LONG { kMillimetres = 0, kInches = 1, kPoints = 2 };

  using CStaticText::CStaticText;

  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;

  // The four range fields in tenths of a millimetre; E_FAIL when unreadable.
  HRESULT LoadSizeRange();
  std::u16string FormatFormInfo(LONG unit);
  std::u16string FormatValue(LONG tenths, LONG unit, std::u16string& unitName);

  const std::u16string& GetShownText() const { return text_; }
  LONG GetUnit() const { return unit_; }

 private:
  std::u16string text_;
  LONG unit_ = kMillimetres;
  LONG lengthMin_ = 0, lengthMax_ = 0, widthMin_ = 0, widthMax_ = 0;
};

class CStaticText_FormSizeInfo : public CStaticText {
 public:
  using CStaticText::CStaticText;
  int Update(CMsgInfo& message) override;
};

// The sheet drawn to the scale of the largest allowed form.
class CBitmapCtrl_CustomFormPreview : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;

  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  bool OnPaint() override;
  void DrawPaper(HDC dc);

  // The sheet's rectangle in a client area; false when there is nothing to
  // draw. Limits of 0 or less scale to the form itself.
  static bool ComputeSheet(LONG width, LONG length, double maxWidth, double maxLength, const RECT& client,
                           RECT& sheet);

  void SetMaximum(double width, double length) { maxWidth_ = width, maxLength_ = length; }

 private:
  HBRUSH background_ = nullptr;
  double maxWidth_ = 0;
  double maxLength_ = 0;
};

}  // namespace Qvpf
