// The named watermarks of one printer: the description's predefined ones
// followed by the user's own, joined by name. The watermark being edited is
// the data manager's "wm" settings; selecting copies a definition into
// them, saving copies them into a user definition.
#pragma once

#include <string>
#include <vector>

#include "DspInfo.h"
#include "model/IDataMgr.h"
#include "windows.h"

namespace Qvpf {

namespace Watermarks {
class CWaterMarkPreDef;
class CWaterMarkUserDef;
}  // namespace Watermarks

class CWaterMarkList {
 public:
  CWaterMarkList(Watermarks::CWaterMarkPreDef& predefined, Watermarks::CWaterMarkUserDef& user)
      : predefined_(&predefined), user_(&user) {}
  virtual ~CWaterMarkList() = default;

  // The list of the data manager's printer: each printer has its own, over
  // its own stores.
  static CWaterMarkList& GetInstance(IDataMgr* data);

  virtual bool IsPredefined(const std::u16string& name);
  virtual bool IsUserDefined(const std::u16string& name);
  virtual bool Exists(const std::u16string& name);
  // The current user watermark differs from its stored definition.
  virtual bool IsCurrentModified(IDataMgr* data);
  // Loads (revert) or stores the current user watermark.
  virtual HRESULT ApplyCurrent(IDataMgr* data, bool revert);
  // Defaults first; an empty name stops there.
  virtual HRESULT Select(IDataMgr* data, const std::u16string& name);
  virtual HRESULT Delete(IDataMgr* data, const std::u16string& name);
  virtual HRESULT DeleteAll(IDataMgr* data);
  virtual HRESULT Save(IDataMgr* data, const std::u16string& name);
  virtual unsigned GetCapacity(IDataMgr* data);
  virtual unsigned GetMaxUserCount(IDataMgr* data);
  virtual unsigned GetCount();
  // Predefined names in description order, then the user's by "Order". A
  // user store that cannot list its names counts as empty.
  virtual HRESULT GetNames(std::vector<std::u16string>& names);
  // Every setting of the edit-watermark dialog back to its default.
  virtual void ResetToDefaults(IDataMgr* data);

 private:
  std::u16string CurrentName(IDataMgr* data);

  Watermarks::CWaterMarkPreDef* predefined_;
  Watermarks::CWaterMarkUserDef* user_;
};

// The document's paper and orientation become the preview's; the preview
// colour goes back to its default.
void InitWatermarkPreviewSettings(IDataMgr* data);

// The items of a watermark menu or list box: item 0 the no-watermark text
// (the display name of the feature's default option), then every name.
class CDspInfo_WaterMarkList : public CDspInfo_Select {
 public:
  CDspInfo_WaterMarkList(IDataMgr* data, ICstHandler* handler);

  bool SetFeature(const std::string& feature) override;
  bool UpdateOptions() override;
  bool LoadValue() override;
  bool StoreValue() override { return false; }
  bool SelectItem(CCstMessageCreator* messages, unsigned visibleIndex) override;
  virtual void BuildItems();

 private:
  CWaterMarkList* list_;
  std::string nameSetting_ = "wmName";
};

}  // namespace Qvpf
