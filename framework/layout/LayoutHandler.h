// The layout interpreter: indexes every layout element by name when bound,
// records the page structure of the two property sheets, and answers the
// dialog framework from the description.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "layout/DXDInterpreter.h"
#include "layout/DXDLayoutAccess.h"
#include "layout/ILayoutHandler.h"
#include "layout/LayoutInfo.h"

namespace Qvpf {

class CLayoutHandler : public ILayoutHandler {
 public:
  CLayoutHandler();
  CLayoutHandler(const CLayoutHandler&) = delete;
  CLayoutHandler& operator=(const CLayoutHandler&) = delete;
  ~CLayoutHandler() override;

  // A second call rebuilds the index (known names keep their elements) and
  // keeps the sheet structure it already has.
  bool Init(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager) override;
  bool EnumResourceDlls(std::list<std::string>& libraries) override;
  bool GetDefaultResourceDll(const std::string& kind, std::u16string& libraries) override;
  bool EnumTopLevels(const std::string& sheet, std::list<std::string>& names) override;
  bool EnumTabs(const std::string& sheet, std::list<std::string>& names) override;
  bool EnumDescendants(const std::string& element, std::list<std::string>& names, bool sorted) override;
  bool EnumLayout(const std::string& element, std::list<std::string>& names, bool documentOrder) override;
  bool GetResource(const std::string& element, const std::string& attribute, std::u16string& library,
                   LONG& id) override;
  bool GetFeature(const std::string& element, std::string& feature) override;
  bool GetFeatures(const std::string& element, std::vector<std::string>& features) override;
  LONG GetLayoutTypeID(const std::string& element) override;
  std::string GetLayoutAttrID(const std::string& keyword, const std::string& element) override;
  LONG GetLayoutLevel(const std::string& element) override;

  // The pages nested under `element` in either sheet, pre-order. A page
  // nested under a page of its own name raises std::invalid_argument.
  virtual bool CollectDescendants(const std::string& element, std::list<std::string>& names);

 private:
  struct HierarchyRecord {
    std::string name;
    std::string parent;
  };

  void BuildIndex();
  // The index, made first if the last binding has none yet.
  const std::map<std::string, const CLayoutInfo*>& Index();
  void BuildHierarchy();
  void WalkHierarchy(const DxdNode& node, const std::string& parent);
  void Collect(const std::string& element, std::list<std::string>& names, std::set<std::string>& path);
  CDXDInterpreter& GetInterpreter(const std::string& element, const CLayoutInfo*& info);

  std::unique_ptr<CDXDLayoutAccess> access_;
  std::unique_ptr<CRootInterpreter> root_;
  std::unique_ptr<CDlgInterpreter> dialogs_;
  std::unique_ptr<CCtrlInterpreter> controls_;
  // Every element found keeps living, also one whose name an earlier
  // element took: the elements nested in it point to it as their parent.
  std::vector<std::unique_ptr<CLayoutInfo>> elements_;
  std::map<std::string, const CLayoutInfo*> index_;
  bool indexOwed_ = false;  // bound, but the index of that binding not made yet
  std::list<HierarchyRecord> hierarchy_;
  // The children each element lists, by element and order: they depend on
  // the bound description only, and a sheet asks for them again and again
  // (the Advanced tab's tree and its Detail list walk the whole layout).
  // Dropped whenever the binding or the index changes.
  std::map<std::pair<const CLayoutInfo*, bool>, std::list<std::string>> children_;
};

}  // namespace Qvpf
