/*
 * Keeps one manager's adapters and routes each item call to the one that serves the id.
 * EnsureAdapters makes the declared items and has the adapters registered; AddAdapter stores each
 * adapter and merges its ids into a sorted table, which FindAdapter searches by halves. The item
 * operations forward to the adapter found, or report failure without touching the caller's data.
 * The table holds plain pointers to adapters owned by the other vector, so both must change
 * together.
 */
#include "devdata/DeviceModelMgrDdm.h"

#include <algorithm>

#include "devdata/DdmCatalogue.h"

namespace Qvpf {

CDdmItemDispatcher::~CDdmItemDispatcher() {
  // The adapters refer to the declared items and the map to the adapters;
  // neither is used while they go.
  declared_.reset();
  ids_.clear();
  for (auto& adapter : adapters_) adapter.reset();
  adapters_.clear();
  adapters_.shrink_to_fit();
}

void CDdmItemDispatcher::EnsureAdapters(DdmAdapterSet set) {
  // A later call returns here even with a different set; the first set stays for the manager's
  // life.
  if (created_) return;
  if (!declared_) declared_ = std::make_unique<CDdmFeature>(*owner_);
  // The declared items must exist by now, because registration receives this dispatcher and can
  // ask it for them.
  CreateDdmAdapters(*this, set);
  // Also when the description let fewer adapters register: once per manager.
  created_ = true;
}

void CDdmItemDispatcher::AddAdapter(std::unique_ptr<CDdmAdapter> adapter) {
  if (!adapter) return;
  // Ownership moves into the vector on the next line, so the plain pointer is taken first.
  CDdmAdapter* raw = adapter.get();
  adapters_.push_back(std::move(adapter));
  std::vector<WORD> ids;
  raw->GetIDs(ids);
  // The merge below walks both lists once and needs them ascending without repeats: {9, 3, 7, 3,
  // 5} becomes {3, 5, 7, 9}.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Merged in order; an id registered before keeps its adapter.
  std::vector<std::pair<WORD, CDdmAdapter*>> merged;
  merged.reserve(ids_.size() + ids.size());
  auto kept = ids_.begin();
  for (WORD id : ids) {
    if (id == 0) continue;
    while (kept != ids_.end() && kept->first < id) merged.push_back(*kept++);
    // The older entry is not copied yet; the next larger id or the final insert carries it over.
    // With 5 and 6 mapped and 6 and 7 arriving, 6 stays with its old adapter and only 7 is new.
    if (kept != ids_.end() && kept->first == id) continue;
    merged.emplace_back(id, raw);
  }
  merged.insert(merged.end(), kept, ids_.end());
  ids_ = std::move(merged);
}

CDdmAdapter* CDdmItemDispatcher::FindAdapter(WORD id) const {
  const auto it = std::lower_bound(ids_.begin(), ids_.end(), id,
                                   [](const std::pair<WORD, CDdmAdapter*>& entry, WORD n) { return entry.first < n; });
  // The search stops at the first entry not below the id, so equality must be checked: with 5 and
  // 7 mapped, asking for 6 lands on 7 and gives null.
  return it != ids_.end() && it->first == id ? it->second : nullptr;
}

HRESULT CDdmItemDispatcher::SetItemInteger(DEVMODEW* devmode, DWORD size, WORD item, LONG value) {
  CDdmAdapter* adapter = FindAdapter(item);
  return adapter ? adapter->SetInt(devmode, size, item, value) : E_FAIL;
}

HRESULT CDdmItemDispatcher::GetItemInteger(const DEVMODEW* devmode, DWORD size, WORD item, LONG* value) {
  CDdmAdapter* adapter = FindAdapter(item);
  return adapter ? adapter->GetInt(devmode, size, item, value) : E_FAIL;
}

HRESULT CDdmItemDispatcher::SetItemText(DEVMODEW* devmode, DWORD size, WORD item, PCSTR text, DWORD length) {
  CDdmAdapter* adapter = FindAdapter(item);
  return adapter ? adapter->SetStringA(devmode, size, item, text, length) : E_FAIL;
}

HRESULT CDdmItemDispatcher::GetItemTextPointer(const DEVMODEW* devmode, DWORD size, WORD item, PCWSTR* text) {
  CDdmAdapter* adapter = FindAdapter(item);
  return adapter ? adapter->GetPooledString(devmode, size, item, text) : E_FAIL;
}

HRESULT CDdmItemDispatcher::GetItemText(const DEVMODEW* devmode, DWORD size, WORD item, char* buffer, DWORD* length) {
  CDdmAdapter* adapter = FindAdapter(item);
  return adapter ? adapter->GetStringA(devmode, size, item, buffer, length) : E_FAIL;
}

HRESULT CDdmItemDispatcher::SetItemFontW(WORD item, const LOGFONTW& font) {
  // The adapter gets a pointer to this local copy, which ends with the call; an adapter that needs
  // the font later must copy it.
  const LOGFONTW copy = font;
  CDdmAdapter* adapter = FindAdapter(item);
  return adapter ? adapter->SetFontW(item, &copy) : E_FAIL;
}

HRESULT CDdmItemDispatcher::SetItemFontA(WORD item, const LOGFONTA& font) {
  const LOGFONTA copy = font;
  CDdmAdapter* adapter = FindAdapter(item);
  return adapter ? adapter->SetFontA(item, &copy) : E_FAIL;
}

HRESULT CDdmItemDispatcher::GetItemFontW(WORD item, LOGFONTW* font) {
  CDdmAdapter* adapter = FindAdapter(item);
  return adapter ? adapter->GetFontW(item, font) : E_FAIL;
}

HRESULT CDdmItemDispatcher::GetItemFontA(WORD item, LOGFONTA* font) {
  CDdmAdapter* adapter = FindAdapter(item);
  return adapter ? adapter->GetFontA(item, font) : E_FAIL;
}

void CDdmItemDispatcher::EnumItemNumbers(std::vector<WORD>& items) {
  // Goes through the adapters rather than the table, so id 0 and ids served by an earlier adapter
  // are listed too.
  for (auto& adapter : adapters_) {
    std::vector<WORD> ids;
    adapter->GetIDs(ids);
    items.insert(items.end(), ids.begin(), ids.end());
  }
}

DWORD CDdmItemDispatcher::GetItemKind(WORD item, DWORD* kind) {
  CDdmAdapter* adapter = FindAdapter(item);
  return adapter ? adapter->GetDataType(item, kind) : 0;
}

bool CDdmItemDispatcher::GetItemValueList(WORD item, std::vector<LONG>& values) {
  values.clear();
  CDdmAdapter* adapter = FindAdapter(item);
  return adapter ? adapter->GetValueList(item, values) : false;
}

}  // namespace Qvpf
