// Print margins of the user's own: six entries that bind a paper size to
// four margins, and a seventh for every other paper size. Margins are held
// in tenths of a millimetre against the paper in portrait position.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "DspInfo.h"
#include "ComboBoxes.h"
#include "DialogSpecificControls.h"
#include "ListControls.h"
#include "NumberBoxes.h"
#include "constraints/CstHandler.h"
#include "windows.h"

namespace Qvpf {

class IDataMgr;
class CPaperInfo;
class CCtrCreator;

// A snapshot of the seven entries, taken at construction.
class CMargins {
 public:
  static constexpr int kOtherSize = 7;

  explicit CMargins(IDataMgr* data);
  virtual ~CMargins() = default;

  // `entry` 1 to 7; false for any other.
  bool GetMargins(int entry, RECT& out) const;
  // "NotDefined" for an entry without paper, "dummy" for the other sizes.
  bool GetPaperSize(std::string& out, int entry) const;
  // Writes the defaults of the entry's four margins; above 6 the other
  // sizes'. The snapshot is left as it was.
  void ResetEntry(int entry);

  // "MarginsEntry" and the number, or "Margins" for the other sizes.
  static std::string EntryName(int entry);

 private:
  struct Entry {
    std::string paper;
    RECT margins{};
  };
  IDataMgr* data_;
  std::map<int, Entry> entries_;
};

// Binds a margin box to the stored side that the page's orientation puts
// under it, while its label keeps naming its own side.
class CDspInfo_Margins : public CDspInfo_Value {
 public:
  explicit CDspInfo_Margins(IDataMgr* data) : CDspInfo_Value(data, nullptr) {}

  bool Refresh(const std::string& feature) override;
  const std::u16string& GetDisplayName() const override;
  const std::string& GetLayoutFeatureName() const { return layoutFeature_; }

  // The setting a side's feature stands for under the orientation.
  static std::string TurnedFeature(const std::string& feature, const std::string& orientation);

 private:
  std::string layoutFeature_;
  mutable std::u16string layoutDisplayName_;
};

// Keeps the entries' paper sizes apart and puts an entry's margins back to
// their defaults when its paper size changes.
class CCstHandler_PrintMarginsPaperSize : public CCstHandler_Override {
 public:
  CCstHandler_PrintMarginsPaperSize(ICstHandler* inner, IDataMgr* data) : CCstHandler_Override(inner), data_(data) {}

  bool GetConstrainedOptions(const void* context, DWORD contextSize, const std::string& feature,
                             CCstOptionsInfo& options) override;
  bool Evaluate(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                CWhyCstInfo& why, bool clear) override;
  bool ChangeSetting(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override;

 private:
  IDataMgr* data_;
};

// A margin box of the margins dialog: one decimal place of a millimetre,
// in the unit the user chose, turned to the page's orientation. Two margins
// of one axis that reach the paper's extent are refused.
class CSpinEditBox_PrintMargins : public CSpinEditBox_Decimal {
 public:
  enum Side { kLeft, kRight, kTop, kBottom };

  CSpinEditBox_PrintMargins(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, Side side);

  bool Init(CToolTip* toolTip) override;
  void ApplyState() override;
  bool Validate(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  int OnDeltaPos(CMsgInfo& message) override;
  int OnKillFocus(CMsgInfo& message) override;
  // With margins off: 0 under "Margins" "None", else the paper's own.
  void SetValueText(int value) override;

  // The paper of the selected entry, or null; the caller deletes it.
  virtual CPaperInfo* GetEntryPaperInfo();
  // In the shown unit.
  virtual LONG GetPaperSideMargin();
  // The opposite side's stored value plus this box's, in tenths of a
  // millimetre.
  virtual LONG GetAxisTotal();
  virtual LONG GetStoredSideValue();
  virtual LONG GetPaperExtent(const std::string& paper);
  // Equality counts as exceeding; never for the other sizes or an entry
  // without paper.
  virtual bool ExceedsPaper();

  Side GetSide() const { return side_; }
  // The orientation in which the box edits its own side.
  const std::string& GetOrientationWord() const { return orientationWord_; }
  void SetOrientationWord(const std::string& word) { orientationWord_ = word; }
  // Whether the warning of a focus loss is on screen (one for all boxes).
  static bool IsMarginsWarningShown();

 protected:
  bool IsMarginsOn();
  // The side stored under this box, or its opposite, in the orientation.
  Side EditedSide(bool opposite);
  LONG StoredValueOf(Side side);
  void ShowTooLarge();

  Side side_;
  std::string orientationWord_;
};

class CSpinEditBox_MarginLeft : public CSpinEditBox_PrintMargins {
 public:
  CSpinEditBox_MarginLeft(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CSpinEditBox_PrintMargins(owner, data, dialog, name, kLeft) {}
};
class CSpinEditBox_MarginRight : public CSpinEditBox_PrintMargins {
 public:
  CSpinEditBox_MarginRight(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CSpinEditBox_PrintMargins(owner, data, dialog, name, kRight) {}
};
class CSpinEditBox_MarginTop : public CSpinEditBox_PrintMargins {
 public:
  CSpinEditBox_MarginTop(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CSpinEditBox_PrintMargins(owner, data, dialog, name, kTop) {}
};
class CSpinEditBox_MarginBottom : public CSpinEditBox_PrintMargins {
 public:
  CSpinEditBox_MarginBottom(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CSpinEditBox_PrintMargins(owner, data, dialog, name, kBottom) {}
};

// The paper size of the selected margins entry: papers of the other entries
// are hidden, and a change from a paper resets the entry's margins.
class CComboBox_MarginsPaperSize : public CHandlerOwningControl<CComboBox, CCstHandler_PrintMarginsPaperSize> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;

  int OnSelChange(CMsgInfo& message) override;
};

// The entries of the margins dialog, each named by its paper.
class CListBox_MarginsEntry : public CListBox {
 public:
  using CListBox::CListBox;

  int Update(CMsgInfo& message) override;
  void DrawItemText(DRAWITEMSTRUCT& item) override;
  // The text of the entry whose setting is `keyword`.
  virtual std::u16string GetEntryText(const std::string& keyword);
};

// Catalogue row of the control creator for the margins dialog's controls.
CCtrlBase* CreateMarginsControl(CCtrCreator& creator, const std::string& name, HWND dialog, const std::string& kind,
                                void* extra);

}  // namespace Qvpf
