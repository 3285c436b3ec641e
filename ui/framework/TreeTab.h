// The tree tabs: a sheet page that is the common UI's own tree page. The tab
// builds the common UI's option items from the layout's "*Tree:" element,
// keeps their selections, flags and icons in step with the settings and the
// constraint handler, and turns the common UI's callbacks into setting
// changes, dialogs, defaults and help. The common UI works on the tab's item
// array and copies nothing, so the array lives as long as the tab.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Button.h"
#include "DspBasic.h"
#include "ToolTip.h"
#include "constraints/CstHandler.h"
#include "windows.h"

namespace Qvpf {

class CContextMenu;
class CFontSubstitute;

// The common UI's ids this side names.
inline constexpr ULONG_PTR kTreeTabIcon = 64062;      // COMPROPSHEETUI.IconID
inline constexpr LONG kTreeHeadingIcon = 64077;           // a heading without feature
inline constexpr LONG kTreeDocumentOptionIcon = 64066;    // the document-options heading
inline constexpr ULONG_PTR kTreeOptionIcon = 64072;       // an option without constraint
inline constexpr ULONG_PTR kTreeNotAllowedIcon = 64002;   // an option action 5 refuses
inline constexpr UINT kTreeSeparatorString = 64710;       // EXTCHKBOX.pSeparator
inline constexpr WORD kTreeWarningIcon = 7018;            // from the layout libraries
inline constexpr WORD kTreeWarningIconBeforeVista = 7019;
inline constexpr BYTE kTreeFontRowId = 0x66;              // OPTITEM.UserItemID of a font row
inline constexpr LONG kTreePsnSetActive = -200;

// What a tab knows of one item; OPTITEM.UserData points to it.
struct CTreeItemInfo {
  std::string feature;
  std::u16string displayName;
  std::vector<std::string> options;
  std::string checkBoxFeature;
  std::u16string checkBoxName;
};

// The context menu in the tree, and no help or right-button press there.
class CTreeViewSubClass : public CSubClassBase {
 public:
  ~CTreeViewSubClass() override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // Takes the menu; the previous one is deleted.
  void SetMenu(CContextMenu* menu, const std::u16string& helpPath);
  CContextMenu* GetMenu() const { return menu_; }
  const std::u16string& GetHelpPath() const { return helpPath_; }

 private:
  CContextMenu* menu_ = nullptr;
  std::u16string helpPath_;
};

// The common UI's in-place push buttons show the tab's caption, and grow
// to fit it as they appear.
class CButtonSubClass : public CSubClassBase {
 public:
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void SetCaption(const std::u16string& caption) { caption_ = caption; }
  const std::u16string& GetCaption() const { return caption_; }

 private:
  std::u16string caption_;
};

class CTreeTabSubClass : public CSubClassBase {
 public:
  CTreeTabSubClass(CSystemUIInfo* owner, IDataMgr* data, const std::string& tabName, HWND page)
      : owner_(owner), data_(data), tabName_(tabName), page_(page) {}
  ~CTreeTabSubClass() override = default;
  virtual bool IsOwnButton(HWND) { return false; }
  HWND GetPage() const { return page_; }

 protected:
  CSystemUIInfo* owner_;
  IDataMgr* data_;
  std::string tabName_;
  HWND page_;
};

class CDspTreeTab : public CDspBase {
 public:
  CDspTreeTab(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission);
  ~CDspTreeTab() override;

  INT_PTR CreatePage() override;

  virtual CButtonSubClass& GetButtonSubClass() { return buttonSubClass_; }
  virtual CTreeTabSubClass* GetTabSubClass() { return tabSubClass_.get(); }
  virtual LONG OnCallback(CPSUICBPARAM& param);
  virtual LONG OnApplyNow(CPSUICBPARAM& param);
  virtual LONG OnSelChanged(CPSUICBPARAM& param);
  virtual LONG OnExtCheckChanged(CPSUICBPARAM& param);
  virtual LONG OnExtPush(CPSUICBPARAM& param);
  virtual LONG OnPushButton(CPSUICBPARAM& param);
  virtual LONG OnSetActive(CPSUICBPARAM& param);
  virtual LONG OnItemFocus(CPSUICBPARAM& param);
  virtual bool BuildPage();
  virtual void BuildItems();
  virtual POPTTYPE MakeOptType(const std::string& feature);
  virtual POPTTYPE MakeListOptType(const std::string& feature);
  virtual POPTTYPE MakeSpinOptType(const std::string& feature);
  virtual POPTTYPE MakePushOptType(const std::string& feature);
  virtual void FindTreeElement();
  virtual bool AddNode(const std::string& element, bool anyType);
  void AddChildNodes(const std::string& element, bool anyType);
  virtual void CollectUnplacedFeatures(std::vector<std::string>& out);
  virtual void CollectPlacedFeatures(const std::string& element, std::vector<std::string>& out, int depth = 0);
  virtual void AddDetailItems(const std::vector<std::string>& features);
  virtual bool RefreshItems();
  virtual bool ResetToDefaults();
  virtual bool UpdateItemState(OPTITEM& item);
  virtual bool UpdateExtState(OPTITEM& item);
  virtual bool UpdateOptionStates(OPTITEM& item);
  bool WarningsShown() const;
  virtual void SetWarningIcon(OPTPARAM& param);
  virtual const std::string& GetTreeElement() const { return treeElement_; }
  virtual void SetTreeElement(const std::string& element) { treeElement_ = element; }
  // Appends a copy of the record; the tab owns what it points to.
  virtual void AddItem(const OPTITEM& item);
  virtual std::vector<OPTITEM>& GetItems() { return items_; }
  virtual CTreeItemInfo* MakeItemInfo(const std::string& element);
  virtual PEXTCHKBOX MakeExtCheckBox(CTreeItemInfo& info);
  virtual PEXTPUSH MakeExtPush(CTreeItemInfo& info);
  virtual void SetItemsTitle(const std::u16string& title) { itemsTitle_ = title; }
  // 1 when the dialog's command accepted it; 0 when no dialog was made.
  virtual int OpenDialog(const std::string& dialogName, HWND parent);
  // Not owned.
  virtual void SetConstraintHandler(ICstHandler* handler) { cst_ = handler; }
  virtual CTreeViewSubClass& GetTreeViewSubClass() { return treeViewSubClass_; }
  virtual void SetupContextMenu(HWND treeView);
  virtual DWORD GetReadOnlyFlags(const std::string& feature, LONG action, BYTE type);
  virtual bool ReadItemValue(OPTITEM& item);
  virtual void SetTabSubClass(CTreeTabSubClass* subClass) { tabSubClass_.reset(subClass); }
  virtual CTreeTabSubClass* CreateTabSubClass(HWND page) = 0;

  const std::u16string& GetTabTitle() const { return tabTitle_; }
  const std::u16string& GetItemsTitle() const { return itemsTitle_; }
  ICstHandler* GetConstraintHandler() const { return cst_; }
  // The record CreatePage handed the host (valid while the tab lives).
  const COMPROPSHEETUI& GetPageRecord() const { return sheet_; }

  static CTreeItemInfo* InfoOf(const OPTITEM& item) { return reinterpret_cast<CTreeItemInfo*>(item.UserData); }
  static LONG APIENTRY Callback(PCPSUICBPARAM param);

 protected:
  // The record parts an item points to, owned per item.
  struct ItemParts {
    OPTTYPE type{};
    std::vector<OPTPARAM> params;
    std::unique_ptr<CTreeItemInfo> info;
    EXTCHKBOX checkBox{};
    EXTPUSH push{};
  };
  ItemParts& PartsFor(const void* part);
  ItemParts& NewParts();
  // The "Name" string of a layout element.
  std::u16string ElementName(const std::string& element);
  // The page gets its own procedure back, then the tab subclass goes.
  void ReleaseTabSubClass();
  std::u16string UIString(UINT id);
  // Every "Button" child of the page, except those the tab subclass owns.
  void SubclassPageButtons(HWND page);
  std::string SheetHierarchy() const;
  LONG LevelOf(const std::string& element, LONG less);

  std::vector<OPTITEM> items_;
  // The model's features, read once per build.
  std::vector<std::string> modelFeatures_;
  std::vector<std::unique_ptr<ItemParts>> parts_;
  std::string treeElement_;
  // The dialogs and menus the placed features open, each walked once.
  std::set<std::string> openedElements_;
  std::set<std::string> examinedFeatures_;
  // What the walk's list of placed features holds, for its look-ups.
  std::set<std::string> placedFeatures_;
  // While the Detail list walks the whole sheet: the elements walked so far.
  bool sheetWalk_ = false;
  std::set<std::string> walkedElements_;
  std::u16string tabTitle_, callerName_, itemsTitle_;
  ICstHandler* cst_;
  CButtonSubClass buttonSubClass_;
  CTreeViewSubClass treeViewSubClass_;
  std::unique_ptr<CTreeTabSubClass> tabSubClass_;
  std::optional<bool> passWarnings_;  // while RefreshItems runs
  COMPROPSHEETUI sheet_{};
  DLGPAGE page_{};
};

// ---- the Advanced tab ----

// Hides the job-monitor option without its library, and the two features
// the tree never shows.
class CCstHandler_Morvanta : public CCstHandler_Override {
 public:
  explicit CCstHandler_Morvanta(ICstHandler* inner) : CCstHandler_Override(inner) {}
  ~CCstHandler_Morvanta() override = default;
  LONG GetFeatureAction(const std::string& feature) override;
  void SetJobMonitorAvailable(bool available) { jobMonitor_ = available; }
  bool IsJobMonitorAvailable() const { return jobMonitor_; }

 private:
  bool jobMonitor_ = false;
};

// A real button the tab adds below its tree.
class CButton_Advanced : public CButton {
 public:
  CButton_Advanced(CSystemUIInfo* owner, IDataMgr* data, HWND page, const std::string& name, const std::string& scope,
                   int itemId, HWND window);
  ~CButton_Advanced() override = default;
  HWND GetWindow() const override { return button_; }
  HWND GetLabelWindow() const override { return button_; }
  int OnDefault() override;

 private:
  HWND button_;
};

class CAdvancedTabSubClass : public CTreeTabSubClass {
 public:
  using CTreeTabSubClass::CTreeTabSubClass;
  ~CAdvancedTabSubClass() override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  bool IsOwnButton(HWND window) override { return buttons_.count(window) != 0; }
  void CreateButtons();
  CButton_Advanced* CreateButton(const std::string& name, int x, int y, int width, int height, int id);
  const std::map<HWND, CButton_Advanced*>& Buttons() const { return buttons_; }
  // The ids the three buttons take: above the page's highest child id, or
  // the first free ones below it when that leaves no room under 0xFFFF.
  static std::vector<int> PickButtonIds(std::vector<int> childIds);

 private:
  std::map<HWND, CButton_Advanced*> buttons_;
};

class CDspAdvanced : public CDspTreeTab {
 public:
  using CDspTreeTab::CDspTreeTab;
  ~CDspAdvanced() override;

  LONG OnSelChanged(CPSUICBPARAM& param) override;
  LONG OnExtPush(CPSUICBPARAM& param) override;
  LONG OnSetActive(CPSUICBPARAM& param) override;
  LONG OnItemFocus(CPSUICBPARAM& param) override;
  bool BuildPage() override;
  POPTTYPE MakeSpinOptType(const std::string& feature) override;
  bool AddNode(const std::string& element, bool anyType) override;
  CTreeTabSubClass* CreateTabSubClass(HWND page) override;

  CCstHandler_Morvanta* GetOwnHandler() const { return handler_; }

 private:
  std::u16string copiesUnits_;
  CCstHandler_Morvanta* handler_ = nullptr;
};

// ---- the Advanced configuration tab ----

class CAdvancedConfigurationTabSubClass : public CTreeTabSubClass {
 public:
  using CTreeTabSubClass::CTreeTabSubClass;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CDspAdvancedConfiguration : public CDspTreeTab {
 public:
  using CDspTreeTab::CDspTreeTab;
  ~CDspAdvancedConfiguration() override;

  LONG OnApplyNow(CPSUICBPARAM& param) override;
  LONG OnSelChanged(CPSUICBPARAM& param) override;
  LONG OnItemFocus(CPSUICBPARAM& param) override;
  bool BuildPage() override;
  POPTTYPE MakeSpinOptType(const std::string& feature) override;
  bool AddNode(const std::string& element, bool anyType) override;
  bool ResetToDefaults() override;
  DWORD GetReadOnlyFlags(const std::string& feature, LONG action, BYTE type) override;
  CTreeTabSubClass* CreateTabSubClass(HWND page) override;
  virtual void AddFontTableItems();
  virtual POPTTYPE MakeFontOptType();

  LONG FindSubstituteIndex(const std::u16string& trueTypeFont);
  CFontSubstitute* GetFontTable() const { return fonts_; }

 private:
  std::map<std::string, std::u16string> units_;
  CFontSubstitute* fonts_ = nullptr;
  std::vector<std::u16string> trueTypeFonts_;
  std::vector<std::u16string> deviceFonts_;
};

}  // namespace Qvpf
