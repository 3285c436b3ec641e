// The favourites box of the Paper/Output and basic tabs: the stored
// favourites by name, the current one marked while hand-made changes depart
// from it, and the choice of one applying its settings through the opening
// rules, asking where those rules change what the favourite holds.
#pragma once

#include <string>

#include "ComboBoxes.h"
#include "DspInfo.h"
#include "FavoriteStore.h"

namespace Qvpf {

// The settings whose change never makes a favourite look changed.
extern const char* const kFavoriteChangeSkipList[19];

class CDspInfo_SelectFavoriteName : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;
  ~CDspInfo_SelectFavoriteName() override = default;

  bool UpdateOptions() override;
  bool LoadValue() override;
  virtual void PrependFavorites();
};

// One stored favourite's own values.
class CFavoriteFromReg : public IFavoriteInterfaceForCstMsg {
 public:
  CFavoriteFromReg(const std::u16string& name, IDataMgr* data) : name_(name), data_(data) {}
  bool GetValue(const std::string& feature, std::u16string& value) override;
  virtual bool DeleteValue(const std::string& feature);

 private:
  std::u16string name_;
  IDataMgr* data_;
};

class CComboBox_SelectFavoriteName : public CComboBox {
 public:
  CComboBox_SelectFavoriteName(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CComboBox(owner, data, dialog, name), store_(data) {}

  bool Init(CToolTip* toolTip) override;
  int Update(CMsgInfo& message) override;
  int OnSelChange(CMsgInfo& message) override;
  void DrawItemIcons(DRAWITEMSTRUCT& item) override;
  void DrawItemText(DRAWITEMSTRUCT& item) override;
  void UpdateToolTipText() override;
  virtual void RegisterToolTipText();

  void ApplyFavorite(const std::u16string& name);
  void UpdateChangedMarker();
  void LimitToMaxLength(std::u16string& text);
  // The text the closed box shows for the current favourite.
  std::u16string GetEditText();
  // The icon id an entry draws.
  WORD GetIconId(const std::u16string& name);
  const CUICmd_Favorite& GetFavoriteStore() const { return store_; }

 private:
  CUICmd_Favorite store_;
};

}  // namespace Qvpf
