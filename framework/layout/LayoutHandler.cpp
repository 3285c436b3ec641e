#include "layout/LayoutHandler.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Qvpf {

CLayoutHandler::CLayoutHandler() = default;
CLayoutHandler::~CLayoutHandler() = default;

bool CLayoutHandler::Init(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager) {
  // The index of an earlier binding comes first (its names keep their
  // elements), so one still owed is made over the description it was for.
  if (indexOwed_) BuildIndex();
  children_.clear();
  access_ = std::make_unique<CDXDLayoutAccess>(description);
  root_ = std::make_unique<CRootInterpreter>(access_.get(), manager);
  dialogs_ = std::make_unique<CDlgInterpreter>(access_.get(), manager);
  controls_ = std::make_unique<CCtrlInterpreter>(access_.get(), manager);
  // Made when an element is first looked up: a document's events bind a
  // handler for the sheet's strings and libraries, which need no index.
  indexOwed_ = true;
  if (hierarchy_.empty()) BuildHierarchy();
  return true;
}

const std::map<std::string, const CLayoutInfo*>& CLayoutHandler::Index() {
  if (indexOwed_) BuildIndex();
  return index_;
}

namespace {

// The elements an index is made of, as found in a description: the entry,
// the element it lies in (its place in the list; none at the top), its row
// of the table and its name.
struct FoundElement {
  DxdNode node;
  size_t parent;
  const LayoutElement* row;
  std::string name;
};
constexpr size_t kAtTop = static_cast<size_t>(-1);
using FoundElements = std::vector<FoundElement>;

// What each description lately indexed gave, by its serial and hash: every
// settings session binds a handler to the shared description and indexes it
// again, and the search (each element asked for each kind of child) was a
// third of a short session's time; then it built its sheet's tree and Detail
// list over the whole layout again, each element's children asked for each
// row of the table (a third of the rest). Both depend on the description
// alone. The children are kept by element entry and order.
struct DescriptionMemo {
  std::shared_ptr<const FoundElements> found;
  std::map<std::pair<DWORD, bool>, std::list<std::string>> children;
};

struct IndexMemo {
  static constexpr size_t kMax = 8;
  std::mutex lock;
  std::map<std::pair<uint64_t, DWORD>, DescriptionMemo> descriptions;

  // The description's entry, made (room made first) when it has none.
  DescriptionMemo& Of(const std::pair<uint64_t, DWORD>& key) {
    if (!descriptions.count(key) && descriptions.size() >= kMax) descriptions.clear();
    return descriptions[key];
  }
};

IndexMemo& Memo() {
  static IndexMemo memo;
  return memo;
}

// Level-1 elements at the top, then level-2 elements inside level-1 and
// level-2 ones, then level-3 elements inside any; the first of a name wins.
FoundElements FindElements(CDXDLayoutAccess& access) {
  FoundElements found;
  // A node reached twice (two same-named siblings answer the first one's
  // handle) would add its whole subtree again.
  std::set<DWORD> listed;
  std::vector<LayoutChild> children;
  auto append = [&](const DxdNode* parent, size_t at, LONG level) {
    children.clear();
    access.EnumElementRows(parent, level, children, false);
    for (const LayoutChild& child : children) {
      std::string name;
      if (child.node.entry == 0 || !listed.insert(child.node.entry).second || !access.GetValue(child.node, name))
        continue;
      found.push_back(FoundElement{child.node, at, child.row, std::move(name)});
    }
  };
  append(nullptr, kAtTop, 1);
  for (LONG level : {2, 3})
    for (size_t i = 0; i < found.size(); ++i) {
      const DxdNode parent = found[i].node;
      append(&parent, i, level);
    }
  return found;
}

}  // namespace

void CLayoutHandler::BuildIndex() {
  indexOwed_ = false;
  children_.clear();
  std::shared_ptr<const FoundElements> found;
  const CDeviceDescription_PlugIn* description = access_->GetDescription();
  const std::pair<uint64_t, DWORD> key{description ? description->GetSerial() : 0,
                                       description ? description->GetHash() : 0};
  IndexMemo& memo = Memo();
  if (description) {
    std::lock_guard<std::mutex> g(memo.lock);
    const auto it = memo.descriptions.find(key);
    if (it != memo.descriptions.end()) found = it->second.found;
  }
  if (!found) {
    found = std::make_shared<const FoundElements>(FindElements(*access_));
    if (description) {
      std::lock_guard<std::mutex> g(memo.lock);
      memo.Of(key).found = found;
    }
  }
  std::vector<std::unique_ptr<CLayoutInfo>> work;
  work.reserve(found->size());
  for (const FoundElement& e : *found)
    work.push_back(std::make_unique<CLayoutInfo>(e.node, e.parent == kAtTop ? nullptr : work[e.parent].get(), *e.row,
                                                 e.name));
  for (auto& info : work) {
    index_.emplace(info->GetName(), info.get());  // keeps an earlier element of the name
    elements_.push_back(std::move(info));
  }
}

void CLayoutHandler::BuildHierarchy() {
  for (const char* sheet : {"DOCPROP", "DEVPROP"}) {
    DxdNode node;
    if (access_->FindChildByValue(nullptr, "*LayoutHierarchy:", sheet, node)) WalkHierarchy(node, "Root");
  }
}

void CLayoutHandler::WalkHierarchy(const DxdNode& node, const std::string& parent) {
  std::list<DxdNode> pages;
  access_->EnumElementNodes(&node, 1, pages, false);
  for (const DxdNode& page : pages) {
    std::string name;
    if (page.entry == 0 || !access_->GetValue(page, name)) continue;
    hierarchy_.push_back({name, parent});
    WalkHierarchy(page, name);
  }
}

bool CLayoutHandler::EnumResourceDlls(std::list<std::string>& libraries) {
  return root_ && root_->EnumResourceDlls(libraries);
}

bool CLayoutHandler::GetDefaultResourceDll(const std::string& kind, std::u16string& libraries) {
  return root_ && root_->GetDefaultResourceDll(kind, libraries);
}

bool CLayoutHandler::EnumTopLevels(const std::string& sheet, std::list<std::string>& names) {
  if (!root_) {
    if (sheet != "DOCPROP" && sheet != "DEVPROP") throw std::invalid_argument("CRootInterpreter::EnumTopLevels");
    return false;
  }
  return root_->EnumTopLevels(sheet, names);
}

bool CLayoutHandler::EnumTabs(const std::string& sheet, std::list<std::string>& names) {
  if (!root_) {
    if (sheet != "DOCPROP" && sheet != "DEVPROP") throw std::invalid_argument("CRootInterpreter::EnumTabs");
    return false;
  }
  return root_->EnumTabs(sheet, names);
}

bool CLayoutHandler::CollectDescendants(const std::string& element, std::list<std::string>& names) {
  std::list<std::string> found;
  std::set<std::string> path;
  Collect(element, found, path);  // on a raise the caller's list stays as it was
  names.splice(names.end(), found);
  return true;
}

void CLayoutHandler::Collect(const std::string& element, std::list<std::string>& names,
                             std::set<std::string>& path) {
  // Pages are linked by name, so a page under a page of its own name would
  // be walked without end.
  if (!path.insert(element).second) throw std::invalid_argument("CLayoutHandler::CollectDescendants()");
  for (const HierarchyRecord& record : hierarchy_) {
    if (record.parent != element) continue;
    names.push_back(record.name);
    Collect(record.name, names, path);
  }
  path.erase(element);
}

bool CLayoutHandler::EnumDescendants(const std::string& element, std::list<std::string>& names, bool sorted) {
  CollectDescendants(element, names);
  if (sorted) {
    names.sort();
    names.unique();
  }
  return true;
}

CDXDInterpreter& CLayoutHandler::GetInterpreter(const std::string& element, const CLayoutInfo*& info) {
  const auto& index = Index();
  auto it = index.find(element);
  if (it == index.end()) throw std::invalid_argument("CLayoutHandler::GetInterpreter()");
  info = it->second;
  for (CDXDInterpreter* interpreter : {static_cast<CDXDInterpreter*>(root_.get()),
                                       static_cast<CDXDInterpreter*>(dialogs_.get()),
                                       static_cast<CDXDInterpreter*>(controls_.get())})
    if (interpreter->IsResponsibleFor(*info)) return *interpreter;
  // Every indexed element has a level of 1 to 3, which one of them takes.
  throw std::invalid_argument("CLayoutHandler::GetInterpreter()");
}

bool CLayoutHandler::EnumLayout(const std::string& element, std::list<std::string>& names, bool documentOrder) {
  const CLayoutInfo* info;
  CDXDInterpreter& interpreter = GetInterpreter(element, info);
  const auto key = std::make_pair(info, documentOrder);
  auto known = children_.find(key);
  if (known == children_.end()) {
    const CDeviceDescription_PlugIn* description = access_->GetDescription();
    const std::pair<uint64_t, DWORD> which{description ? description->GetSerial() : 0,
                                           description ? description->GetHash() : 0};
    const std::pair<DWORD, bool> element{info->GetNode().entry, documentOrder};
    IndexMemo& memo = Memo();
    std::list<std::string> children;
    bool kept = false;
    if (description) {
      std::lock_guard<std::mutex> g(memo.lock);
      const auto d = memo.descriptions.find(which);
      if (d != memo.descriptions.end()) {
        const auto it = d->second.children.find(element);
        if (it != d->second.children.end()) {
          children = it->second;
          kept = true;
        }
      }
    }
    if (!kept) {
      if (!interpreter.EnumLayout(*info, children, documentOrder)) return false;
      if (description) {
        std::lock_guard<std::mutex> g(memo.lock);
        memo.Of(which).children.emplace(element, children);
      }
    }
    known = children_.emplace(key, std::move(children)).first;
  }
  names.insert(names.end(), known->second.begin(), known->second.end());
  return true;
}

bool CLayoutHandler::GetResource(const std::string& element, const std::string& attribute, std::u16string& library,
                                 LONG& id) {
  const CLayoutInfo* info;
  return GetInterpreter(element, info).GetResource(*info, attribute, library, id);
}

bool CLayoutHandler::GetFeature(const std::string& element, std::string& feature) {
  const CLayoutInfo* info;
  return GetInterpreter(element, info).GetFeature(*info, feature);
}

bool CLayoutHandler::GetFeatures(const std::string& element, std::vector<std::string>& features) {
  const CLayoutInfo* info;
  return GetInterpreter(element, info).GetFeatures(*info, features);
}

LONG CLayoutHandler::GetLayoutTypeID(const std::string& element) {
  const auto& index = Index();
  auto it = index.find(element);
  if (it == index.end()) throw std::invalid_argument("CLayoutHandler::GetLayoutTypeID()");
  return it->second->GetElement().typeId;
}

std::string CLayoutHandler::GetLayoutAttrID(const std::string& keyword, const std::string& element) {
  const CLayoutInfo* info;
  return GetInterpreter(element, info).GetAttribute(*info, keyword);
}

LONG CLayoutHandler::GetLayoutLevel(const std::string& element) {
  const CLayoutInfo* info;
  return GetInterpreter(element, info).GetLevel(*info);
}

}  // namespace Qvpf
