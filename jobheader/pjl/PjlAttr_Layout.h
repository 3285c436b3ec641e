// Items of the sheet layout and image: pages per sheet and posters (NLPP),
// the tray-choice flag (TRCH), the booklet (BKLT, BKDN, BKSG), folding
// (FOLD), complementary colour conversion (FCMS), fast monochrome (BSPM),
// letterhead duplex (DDPM) and sharpness (TDFT, GDFT, IDFT).
#pragma once

#include "pjl/PjlAttribute.h"

namespace Qvpf {

// Shared tests of the layout items.
class CPjlLayoutItem : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;

 protected:
  bool IsFaxOrForm();
  // "pfsst_DevicePF" cannot be read or reads "Pelquin".
  bool PassesPlatformTest();
  enum class Booklet { None, NotFinished, Finished };
  Booklet BookletKind();
};

#define QV_LAYOUT_ITEM(name)                    \
  class name : public CPjlLayoutItem {          \
   public:                                      \
    using CPjlLayoutItem::CPjlLayoutItem;       \
    void Generate(std::string& out) override;   \
  };

QV_LAYOUT_ITEM(CPjlAttr_PagesPerSheet)
QV_LAYOUT_ITEM(CPjlAttr_TrayChoice)
QV_LAYOUT_ITEM(CPjlAttr_Booklet)
QV_LAYOUT_ITEM(CPjlAttr_BookletDivision)
QV_LAYOUT_ITEM(CPjlAttr_BookletBinding)
QV_LAYOUT_ITEM(CPjlAttr_Folding)
QV_LAYOUT_ITEM(CPjlAttr_ColorConversion)
QV_LAYOUT_ITEM(CPjlAttr_MonochromeFaster)
QV_LAYOUT_ITEM(CPjlAttr_LetterheadDuplex)
QV_LAYOUT_ITEM(CPjlAttr_Sharpness)

#undef QV_LAYOUT_ITEM

}  // namespace Qvpf
