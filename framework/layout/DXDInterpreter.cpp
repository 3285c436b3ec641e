/*
 * Answers questions about a layout element by reading its node in the device description. Single
 * values are looked up on the node first and then through the switch branches that the manager's
 * current settings select, while the collecting path visits the branches whatever the settings
 * are. Resource references are resolved in a second step through the options of the top-level
 * "RESDLL" feature. The root interpreter adds listings that start from the top of the description
 * instead of from an element.
 */
#include "layout/DXDInterpreter.h"

#include <algorithm>
#include <stdexcept>

#include "model/IDeviceModelMgr.h"
#include "util/ResourceHandler.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr LONG kMaxResourceId = 0x7FFFFFFF;

const char* ResourceKeyword(const std::string& attribute) {
  static const struct {
    const char* attribute;
    const char* keyword;
  } kMap[] = {{"Resource", "*Resource:"},
              {"Title", "*Title:"},
              {"Name", "*rcNameID:"},
              {"SubResource", "*SubResource:"},
              {"FavoriteName", "*FavoriteName:"}};
  for (const auto& m : kMap)
    if (attribute == m.attribute) return m.keyword;
  return nullptr;
}

// Digits only; an empty text is 0.
bool ParseResourceId(const std::string& text, LONG& id) {
  LONG n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const LONG digit = c - '0';
    // Tests for overflow before multiplying. With n = 214748364 a next digit 7 gives the limit
    // 214748364 and passes, while 8 gives 214748363 and is refused.
    if (n > (kMaxResourceId - digit) / 10) return false;
    n = n * 10 + digit;
  }
  id = n;
  return true;
}

}  // namespace

// ---- CDXDInterpreter ----

bool CDXDInterpreter::EnumLayout(const CLayoutInfo& info, std::list<std::string>& out, bool documentOrder) {
  return access_->EnumElementNames(&info.GetNode(), 2, out, true, documentOrder);
}

bool CDXDInterpreter::GetResource(const CLayoutInfo& info, const std::string& attribute, std::u16string& library,
                                  LONG& id) {
  const char* keyword = ResourceKeyword(attribute);
  if (!keyword) throw std::invalid_argument("CDXDInterpreter::GetResource");
  std::string value;
  if (!access_->GetNthValue(&info.GetNode(), keyword, 0, value)) return false;

  // For "RESDLL.Main.1" the option starts at 7 and the dot is at 11, so the option is "Main" and
  // the id text is "1". With nothing after the dot the id is 0.
  static const std::string kPrefix = "RESDLL.";
  const size_t start = value.find(kPrefix);
  if (start == std::string::npos) return false;
  const size_t optionStart = start + kPrefix.size();
  const size_t dot = value.find('.', optionStart);
  if (dot == std::string::npos) return false;
  const std::string option = value.substr(optionStart, dot - optionStart);

  DxdNode feature, optionNode;
  if (!access_->FindChildByValue(nullptr, "*Feature:", "RESDLL", feature)) return false;
  if (!access_->FindChildByValue(&feature, "*Option:", option, optionNode)) return false;
  LONG number = 0;
  if (!ParseResourceId(value.substr(dot + 1), number)) return false;

  std::string name;
  if (access_->GetNthValue(&optionNode, "*Name:", 0, name)) library = Utf8ToWide(name);
  id = number;
  return true;
}

bool CDXDInterpreter::GetFeature(const CLayoutInfo& info, std::string& out) {
  return FindValue(info.GetNode(), "*Feature:", out);
}

// Works without a manager, as no setting is consulted. Names already in `out` are sorted and
// merged with the new ones.
bool CDXDInterpreter::GetFeatures(const CLayoutInfo& info, std::vector<std::string>& out) {
  CollectValues(info.GetNode(), "*Feature:", out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

// An attribute present with an empty value looks the same as an absent one.
std::string CDXDInterpreter::GetAttribute(const CLayoutInfo& info, const std::string& keyword) {
  std::string value;
  if (!FindValue(info.GetNode(), keyword, value)) return {};
  return value;
}

bool CDXDInterpreter::IsResponsibleFor(const CLayoutInfo&) const { return false; }

LONG CDXDInterpreter::GetLevel(const CLayoutInfo& info) {
  LONG level = 0;
  for (const CLayoutInfo* p = &info; p; p = p->GetParent()) ++level;
  return level;
}

// A value directly on the node wins over its switches. Otherwise each switch names a feature,
// whose current option picks a "*Case:", or the first "*Default:" if no case matches; the search
// then recurses into that branch. A switch whose feature has no readable setting is passed over,
// default included, and a branch without the keyword lets the next switch try.
bool CDXDInterpreter::FindValue(const DxdNode& node, const std::string& keyword, std::string& out) {
  if (access_->GetNthValue(&node, keyword, 0, out)) return true;
  // Switches are found by value, so of two on one feature the first serves.
  std::vector<DxdNode> switches;
  access_->GetChildHandles(&node, "*Switch:", switches);
  for (const DxdNode& sw : switches) {
    std::string feature, option;
    if (sw.entry == 0 || !manager_ || !access_->GetValue(sw, feature)) continue;
    if (FAILED(manager_->GetValue(feature, option))) continue;
    DxdNode chosen;
    if (!access_->FindChildByValue(&sw, "*Case:", option, chosen) && !access_->FindChild(&sw, "*Default:", 0, chosen))
      continue;
    if (FindValue(chosen, keyword, out)) return true;
  }
  return false;
}

// Direct values end the search at this node, so its switches count only when it has none. Branches
// may repeat a value; duplicates are left for the caller to remove.
void CDXDInterpreter::CollectValues(const DxdNode& node, const std::string& keyword, std::vector<std::string>& out) {
  std::vector<std::string> values;
  if (access_->GetValues(&node, keyword, values) && !values.empty()) {
    out.insert(out.end(), values.begin(), values.end());
    return;
  }
  std::vector<DxdNode> switches;
  access_->GetChildHandles(&node, "*Switch:", switches);
  for (const DxdNode& sw : switches) {
    if (sw.entry == 0) continue;
    for (const char* branch : {"*Case:", "*Default:"}) {
      DxdNode child;
      for (DWORD n = 0; access_->FindChild(&sw, branch, n, child); ++n) CollectValues(child, keyword, out);
    }
  }
}

bool CRootInterpreter::IsResponsibleFor(const CLayoutInfo& info) const { return info.GetElement().typeId == 0; }

bool CRootInterpreter::EnumResourceDlls(std::list<std::string>& out) {
  DxdNode feature;
  if (!access_->FindChildByValue(nullptr, "*Feature:", "RESDLL", feature)) return false;
  DxdNode option;
  for (DWORD n = 0; access_->FindChild(&feature, "*Option:", n, option); ++n) {
    std::string name;
    if (access_->GetNthValue(&option, "*Name:", 0, name)) out.push_back(name);
  }
  out.sort();
  // Drops only adjacent duplicates, so the sort has to come first.
  out.unique();
  return true;
}

bool CRootInterpreter::GetDefaultResourceDll(const std::string& kind, std::u16string& out) {
  CDXDQuery query(access_->GetDescription());
  return GetDefaultResourceDllName(query, kind, out);
}

// An unknown sheet name raises, with `operation` as the exception's text; a known sheet that the
// description lacks only returns false.
bool CRootInterpreter::FindSheet(const std::string& sheet, const char* operation, DxdNode& out) {
  if (sheet != "DOCPROP" && sheet != "DEVPROP") throw std::invalid_argument(operation);
  return access_->FindChildByValue(nullptr, "*LayoutHierarchy:", sheet, out);
}

bool CRootInterpreter::EnumTopLevels(const std::string& sheet, std::list<std::string>& out) {
  DxdNode hierarchy;
  if (!FindSheet(sheet, "CRootInterpreter::EnumTopLevels", hierarchy)) return false;
  std::list<DxdNode> work;
  access_->EnumElementNodes(&hierarchy, 1, work, false);
  // The list grows while it is walked; list iterators stay valid.
  for (auto it = work.begin(); it != work.end(); ++it) {
    // Appending each page's own pages at the end makes the walk breadth-first: with pages A and B,
    // and C inside A, the list becomes A, B, C.
    access_->EnumElementNodes(&*it, 1, work, false);
    std::string name;
    if (it->entry != 0 && access_->GetValue(*it, name)) out.push_back(name);
  }
  out.sort();
  out.unique();
  return true;
}

bool CRootInterpreter::EnumTabs(const std::string& sheet, std::list<std::string>& out) {
  DxdNode hierarchy;
  if (!FindSheet(sheet, "CRootInterpreter::EnumTabs", hierarchy)) return false;
  // The result is not checked, so a sheet without tabs still succeeds and adds nothing.
  access_->GetValues(&hierarchy, "*Tab:", out);
  return true;
}

bool CDlgInterpreter::IsResponsibleFor(const CLayoutInfo& info) const {
  const LONG type = info.GetElement().typeId;
  return type >= 1 && type <= 4;
}

bool CCtrlInterpreter::IsResponsibleFor(const CLayoutInfo& info) const {
  const LayoutElement& e = info.GetElement();
  // The two type ids are accepted at whatever level they stand; other elements need a level of 2
  // or more.
  return e.typeId == 24 || e.typeId == 27 || e.level > 1;
}

}  // namespace Qvpf
