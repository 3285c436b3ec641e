// Display information: what a control shows of one feature or interface
// variable (display name, display state, options with their states and the
// current one, or a text or number with its limits), read from the stored
// value and changed through the constraint engine.
#pragma once

#include <string>
#include <vector>

#include "model/IDataMgr.h"

namespace Qvpf {

class ICstHandler;
class CCstMessageCreator;

// Display states of controls, options, menu entries and list rows.
enum : int {
  kStateNormal = 0,
  kStateChecked = 5,
  kStateDimmed = 6,
  kStateHidden = 7,
};

class CDspInfo {
 public:
  struct Item {
    std::string keyword;
    std::u16string displayName;
    int state = kStateNormal;
  };

  // Chooses the class by what the description says of the feature; bound to
  // it by the first SetFeature. The caller owns the result.
  static CDspInfo* Create(IDataMgr* data, const std::string& feature, ICstHandler* handler);

  CDspInfo(IDataMgr* data, ICstHandler* handler) : data_(data), handler_(handler) {}
  CDspInfo(const CDspInfo&) = delete;
  CDspInfo& operator=(const CDspInfo&) = delete;
  virtual ~CDspInfo() = default;

  virtual bool SetFeature(const std::string& feature);
  virtual bool UpdateState();
  virtual bool UpdateOptions() { return false; }
  virtual bool Refresh(const std::string& feature);
  virtual bool LoadValue() { return false; }
  virtual bool StoreValue() { return false; }
  virtual bool ChangeValue(CCstMessageCreator* messages, int value);
  virtual bool SelectItem(CCstMessageCreator* messages, unsigned visibleIndex);
  virtual const std::string& GetFeatureName() const { return feature_; }
  virtual const std::u16string& GetDisplayName() const { return displayName_; }
  virtual int GetState() const { return state_; }
  virtual unsigned GetItemCount() const { return 0; }
  virtual const std::string& GetItemKeyword(unsigned) const { return emptyKeyword_; }
  virtual const std::u16string& GetItemDisplayName(unsigned) const { return emptyText_; }
  virtual int GetItemState(unsigned) const { return kStateNormal; }
  virtual unsigned GetCurrentIndex() const { return 0; }
  virtual void SetCurrentIndex(unsigned) {}
  virtual unsigned ItemToVisibleIndex(unsigned) const { return 0; }
  virtual unsigned VisibleToItemIndex(unsigned) const { return 0; }
  virtual unsigned FindItemByDisplayName(const std::u16string&) const { return 0; }
  virtual unsigned NextSelectableIndex() const { return 0; }
  virtual int GetMaxLength() const { return 0; }
  virtual int GetMinLength() const { return 0; }
  virtual const std::u16string& GetText() const { return emptyText_; }
  virtual void SetText(const std::u16string&) {}
  virtual int GetMaxValue() const { return 0; }
  virtual int GetMinValue() const { return 0; }
  virtual int GetValue() const { return 0; }
  virtual void SetValue(int) {}
  virtual IDataMgr* GetDataMgr() const { return data_; }
  virtual ICstHandler* GetConstraintSource() const;

  // Decimal integer of an attribute value: leading blanks and a sign, up to
  // the first other character; 0 without a digit.
  static int ParseNumber(const std::string& text);
  // The first value of a feature attribute; false when it has none.
  bool FirstAttribute(const std::string& keyword, std::string& value) const;

 protected:
  IDataMgr* data_;
  ICstHandler* handler_;
  std::string feature_;
  std::u16string displayName_;
  int state_ = kStateNormal;
  const std::string emptyKeyword_;
  const std::u16string emptyText_;
};

class CDspInfo_Select : public CDspInfo {
 public:
  using CDspInfo::CDspInfo;

  bool SetFeature(const std::string& feature) override;
  bool UpdateOptions() override;
  bool LoadValue() override;
  bool StoreValue() override;
  bool SelectItem(CCstMessageCreator* messages, unsigned visibleIndex) override;
  unsigned GetItemCount() const override { return static_cast<unsigned>(items_.size()); }
  // An index at or past the count (no options loaded) answers the empty
  // keyword, the empty text and state 7.
  const std::string& GetItemKeyword(unsigned index) const override;
  const std::u16string& GetItemDisplayName(unsigned index) const override;
  int GetItemState(unsigned index) const override;
  unsigned GetCurrentIndex() const override { return current_; }
  void SetCurrentIndex(unsigned index) override { current_ = index; }
  unsigned ItemToVisibleIndex(unsigned index) const override;
  unsigned VisibleToItemIndex(unsigned visible) const override;
  unsigned FindItemByDisplayName(const std::u16string& text) const override;
  unsigned NextSelectableIndex() const override;

  virtual void AddItem(const std::string& keyword, const std::u16string& displayName, int state);
  virtual void ClearItems();
  virtual bool ReloadOptions();
  virtual bool LoadOptions(std::vector<Item>& out) const;
  const std::vector<Item>& Items() const { return items_; }

 protected:
  std::vector<Item> items_;
  unsigned current_ = 0;
};

class CDspInfo_SelectText : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;

  bool SetFeature(const std::string& feature) override;
  bool LoadValue() override;
  bool StoreValue() override;
  int GetMaxLength() const override { return maxLength_; }
  int GetMinLength() const override { return minLength_; }
  const std::u16string& GetText() const override { return text_; }
  void SetText(const std::u16string& text) override { text_ = text; }

 protected:
  int maxLength_ = 0;
  int minLength_ = 0;
  std::u16string text_;
};

class CDspInfo_Value : public CDspInfo {
 public:
  using CDspInfo::CDspInfo;

  bool SetFeature(const std::string& feature) override;
  bool LoadValue() override;
  bool StoreValue() override;
  bool ChangeValue(CCstMessageCreator* messages, int value) override;
  int GetMaxLength() const override { return maxLength_; }
  int GetMinLength() const override { return minLength_; }
  int GetMaxValue() const override { return maxValue_; }
  int GetMinValue() const override { return minValue_; }
  int GetValue() const override { return value_; }
  void SetValue(int value) override { value_ = value; }

 protected:
  int maxLength_ = 0;
  int minLength_ = 0;
  int maxValue_ = 0;
  int minValue_ = 0;
  int value_ = 0;
};

class CDspInfo_Text : public CDspInfo {
 public:
  using CDspInfo::CDspInfo;

  bool SetFeature(const std::string& feature) override;
  bool LoadValue() override;
  bool StoreValue() override;
  int GetMaxLength() const override { return maxLength_; }
  int GetMinLength() const override { return minLength_; }
  const std::u16string& GetText() const override { return text_; }
  void SetText(const std::u16string& text) override { text_ = text; }

 protected:
  int maxLength_ = 0;
  int minLength_ = 0;
  std::u16string text_;
};

}  // namespace Qvpf
