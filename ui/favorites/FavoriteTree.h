// The edit-favourites dialog's read-only tree: every setting of the selected
// favourite arranged as the document sheet arranges it (tabs, the dialogs
// and menus they open, the settings), a changed setting starred and every
// node above it expanded. The tree is built with the favourite's values in
// the live settings, so every availability test answers for the favourite;
// the live settings are restored afterwards on every path.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ListControls.h"
#include "windows.h"

namespace Qvpf {

class CFavoriteDataCache;
class CPreConfigInfo;
class CSPElement;

// What one node is made from.
struct FavLayoutItem {
  LONG type = 0;
  std::string control;
  std::string feature;
  std::string target;  // the dialog, menu, page or tab the element opens
};

// What every node of one tree shares: the windows, the working copy, the
// model's features and the pre-configuration (read once per build).
struct FavTreeContext {
  CSystemUIInfo* owner = nullptr;
  IDataMgr* data = nullptr;
  HWND dialog = nullptr;
  HWND tree = nullptr;
  CFavoriteDataCache* cache = nullptr;
  std::set<std::string> modelFeatures;
  std::unique_ptr<CPreConfigInfo> preConfig;
  bool preConfigRead = false;
  CPreConfigInfo* PreConfig();
};

class CNodeItem_Favorite : public CNodeItem {
 public:
  CNodeItem_Favorite(FavTreeContext& context, const std::string& name, const FavLayoutItem& item);

  bool Init(CToolTip* toolTip) override;
  void InsertTreeItem(HTREEITEM parent) override;
  void CreateChildren() override;
  void GetNodeText(std::u16string& text) override;

  virtual bool IsMarked() const { return marked_; }
  virtual void SetMarked(bool marked) { marked_ = marked; }
  virtual void ListChildItems(std::vector<FavLayoutItem>& items);

  bool IsShownFeature(const std::string& feature);
  bool GetFeatureLabel(const std::string& feature, std::u16string& label);
  bool IsEncrypted(const std::string& feature);
  const FavLayoutItem& Item() const { return item_; }

 protected:
  // The layout's or description's text as a line shows it.
  std::u16string Shape(const std::u16string& text, bool removeMnemonic = true);
  // "FavoriteName", else "Name" of the node's element.
  std::u16string GroupText();
  std::u16string OptionText(const std::string& feature, const std::u16string& option);
  // Starts the text with "*" and sets the mark.
  void Mark(std::u16string& text);
  void AddChild(CNodeItem_Favorite* node);

  FavTreeContext& context_;
  FavLayoutItem item_;
  CFavoriteDataCache* cache_;
  bool marked_ = false;
};

class CNodeItem_Favorite_Text : public CNodeItem_Favorite {
 public:
  using CNodeItem_Favorite::CNodeItem_Favorite;
  void GetNodeText(std::u16string& text) override;
};
class CNodeItem_Favorite_PickOne : public CNodeItem_Favorite {
 public:
  using CNodeItem_Favorite::CNodeItem_Favorite;
  void GetNodeText(std::u16string& text) override;
};
class CNodeItem_Favorite_Number : public CNodeItem_Favorite {
 public:
  using CNodeItem_Favorite::CNodeItem_Favorite;
  void GetNodeText(std::u16string& text) override;
};
// Part 0 the whole colour, 1 red, 2 green, 3 blue.
class CNodeItem_Favorite_Color : public CNodeItem_Favorite {
 public:
  CNodeItem_Favorite_Color(FavTreeContext& context, const std::string& name, const FavLayoutItem& item, int part)
      : CNodeItem_Favorite(context, name, item), part_(part) {}
  void CreateChildren() override;
  void GetNodeText(std::u16string& text) override;

 private:
  int part_;
};
// Part 0 the whole font, 1 face, 2 size, 3 style.
class CNodeItem_Favorite_Font : public CNodeItem_Favorite {
 public:
  CNodeItem_Favorite_Font(FavTreeContext& context, const std::string& name, const FavLayoutItem& item, int part)
      : CNodeItem_Favorite(context, name, item), part_(part) {}
  void CreateChildren() override;
  void GetNodeText(std::u16string& text) override;

 private:
  int part_;
};
class CNodeItem_Favorite_SeparatorLocations : public CNodeItem_Favorite {
 public:
  using CNodeItem_Favorite::CNodeItem_Favorite;
  void GetNodeText(std::u16string& text) override;
};
// A group of the favourite's special pages, or one of them.
class CNodeItem_Favorite_SpecialPages : public CNodeItem_Favorite {
 public:
  CNodeItem_Favorite_SpecialPages(FavTreeContext& context, const std::string& name, const FavLayoutItem& item,
                                  const CSPElement* element)
      : CNodeItem_Favorite(context, name, item), group_(element == nullptr), element_(element) {}
  bool Init(CToolTip* toolTip) override;
  void CreateChildren() override;
  void GetNodeText(std::u16string& text) override;
  // The favourite's special pages (list model 1, read from the record).
  std::vector<const CSPElement*> LoadElements();

 private:
  bool group_;
  const CSPElement* element_;
};
class CNodeItem_Favorite_MixPageSize : public CNodeItem_Favorite {
 public:
  using CNodeItem_Favorite::CNodeItem_Favorite;
  void GetNodeText(std::u16string& text) override;
};
class CNodeItem_Favorite_MarginsEntry : public CNodeItem_Favorite {
 public:
  using CNodeItem_Favorite::CNodeItem_Favorite;
  bool Init(CToolTip* toolTip) override;
  void GetNodeText(std::u16string& text) override;
};
class CNodeItem_Favorite_MarginsEntryOtherSize : public CNodeItem_Favorite {
 public:
  using CNodeItem_Favorite::CNodeItem_Favorite;
  bool Init(CToolTip* toolTip) override;
  void GetNodeText(std::u16string& text) override;
};
class CNodeItem_Favorite_DelayedPrintTime : public CNodeItem_Favorite {
 public:
  using CNodeItem_Favorite::CNodeItem_Favorite;
  void GetNodeText(std::u16string& text) override;
};
class CNodeItem_Favorite_ProfileName : public CNodeItem_Favorite_PickOne {
 public:
  using CNodeItem_Favorite_PickOne::CNodeItem_Favorite_PickOne;
  void GetNodeText(std::u16string& text) override;
};
class CNodeItem_Favorite_ImageOrder : public CNodeItem_Favorite_PickOne {
 public:
  using CNodeItem_Favorite_PickOne::CNodeItem_Favorite_PickOne;
  void GetNodeText(std::u16string& text) override;
};
class CNodeItem_Favorite_HFFont : public CNodeItem_Favorite_Text {
 public:
  using CNodeItem_Favorite_Text::CNodeItem_Favorite_Text;
  void GetNodeText(std::u16string& text) override;
};

// Made on the stack by every node that creates children.
class CFavNodeCreator {
 public:
  explicit CFavNodeCreator(FavTreeContext& context) : context_(context) {}
  virtual ~CFavNodeCreator() = default;
  // `part` for the parts of a colour or font, `element` for one special page.
  virtual CNodeItem_Favorite* CreateNode(const FavLayoutItem& item, const int* part = nullptr,
                                         const CSPElement* element = nullptr);
  virtual CNodeItem_Favorite* CreateByFeature(const FavLayoutItem& item, const int* part, const CSPElement* element);
  virtual CNodeItem_Favorite* CreateByInputType(const FavLayoutItem& item);

 private:
  FavTreeContext& context_;
};

class CTreeView_Favorite : public CTreeView {
 public:
  CTreeView_Favorite(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                     CFavoriteDataCache* cache);
  ~CTreeView_Favorite() override;

  bool Init(CToolTip* toolTip) override;
  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  // 1 when the selected favourite is not the one shown.
  int RefreshInfo() override;
  void CreateChildren() override;
  CFavoriteDataCache* GetCache() const { return cache_; }

 private:
  void Build();

  CFavoriteDataCache* cache_;
  std::u16string name_shown_;
  FavTreeContext context_;
};

// The catalogue row that makes "TV_D048_FavoriteTreeView" over the edit
// dialog's working copy.
CCtrlBase* CreateFavoriteTreeView(class CCtrCreator& creator, const std::string& name, HWND dialog,
                                  const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
