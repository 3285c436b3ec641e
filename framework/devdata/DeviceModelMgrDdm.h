// The device-model manager that understands device-data item ids: a full
// manager whose twelve item operations look the id up and forward the call,
// unchanged, to the adapter that serves it. The adapters are made once, the
// first time the manager reads its stored settings (the registration reads
// model values, so the model must be bound and initialised by then).
//
// CDeviceModelMgrDdmOn<Base> adds the item operations to any manager class;
// the product's manager is CDeviceModelMgrDdm (DeviceModelMgrDdmProduct.h).
#pragma once

#include "devdata/DdmCatalogue.h"

#include <memory>
#include <utility>
#include <vector>

#include "devdata/DdmAdapter.h"
#include "devdata/DdmFeature.h"
#include "model/IDeviceModelMgr.h"

namespace Qvpf {

// The adapters of one manager and the map from id to the adapter that serves
// it. An id belongs to the first adapter registered that lists it.
class CDdmItemDispatcher {
 public:
  explicit CDdmItemDispatcher(IDeviceModelMgr& owner) : owner_(&owner) {}
  CDdmItemDispatcher(const CDdmItemDispatcher&) = delete;
  CDdmItemDispatcher& operator=(const CDdmItemDispatcher&) = delete;
  ~CDdmItemDispatcher();

  // Makes the declared items and registers every adapter of the set, once.
  void EnsureAdapters(DdmAdapterSet set = DdmAdapterSet::Device);
  // Takes ownership; ids already served keep their adapter, id 0 is never
  // mapped.
  void AddAdapter(std::unique_ptr<CDdmAdapter> adapter);
  CDdmAdapter* FindAdapter(WORD id) const;
  // Null until the adapters are made.
  CDdmFeature* GetDeclaredItems() const { return declared_.get(); }
  IDeviceModelMgr& GetOwner() const { return *owner_; }
  size_t GetAdapterCount() const { return adapters_.size(); }

  HRESULT SetItemInteger(DEVMODEW* devmode, DWORD size, WORD item, LONG value);
  HRESULT GetItemInteger(const DEVMODEW* devmode, DWORD size, WORD item, LONG* value);
  HRESULT SetItemText(DEVMODEW* devmode, DWORD size, WORD item, PCSTR text, DWORD length);
  HRESULT GetItemTextPointer(const DEVMODEW* devmode, DWORD size, WORD item, PCWSTR* text);
  HRESULT GetItemText(const DEVMODEW* devmode, DWORD size, WORD item, char* buffer, DWORD* length);
  HRESULT SetItemFontW(WORD item, const LOGFONTW& font);
  HRESULT SetItemFontA(WORD item, const LOGFONTA& font);
  HRESULT GetItemFontW(WORD item, LOGFONTW* font);
  HRESULT GetItemFontA(WORD item, LOGFONTA* font);
  // Appends every adapter's ids in registration order, repeats included.
  void EnumItemNumbers(std::vector<WORD>& items);
  // 0 and `kind` untouched for an id without adapter.
  DWORD GetItemKind(WORD item, DWORD* kind);
  // Empties `values` first.
  bool GetItemValueList(WORD item, std::vector<LONG>& values);

 private:
  IDeviceModelMgr* owner_;
  std::unique_ptr<CDdmFeature> declared_;
  std::vector<std::unique_ptr<CDdmAdapter>> adapters_;
  // Each id with the first adapter that registered it, in the ids' order:
  // a few hundred ids a manager, made for every device context.
  std::vector<std::pair<WORD, CDdmAdapter*>> ids_;
  bool created_ = false;
};

template <class Base>
class CDeviceModelMgrDdmOn : public Base {
 public:
  template <class... Args>
  explicit CDeviceModelMgrDdmOn(Args&&... args) : Base(std::forward<Args>(args)...), items_(*this) {}

  void LoadSettings(HANDLE printer, LONG kind, bool mark) override {
    Base::LoadSettings(printer, kind, mark);
    EnsureAdapters();
  }

  HRESULT SetItemInteger(DEVMODEW* devmode, DWORD size, WORD item, LONG value) override {
    return items_.SetItemInteger(devmode, size, item, value);
  }
  HRESULT GetItemInteger(const DEVMODEW* devmode, DWORD size, WORD item, LONG* value) override {
    return items_.GetItemInteger(devmode, size, item, value);
  }
  HRESULT SetItemText(DEVMODEW* devmode, DWORD size, WORD item, PCSTR text, DWORD length) override {
    return items_.SetItemText(devmode, size, item, text, length);
  }
  HRESULT GetItemTextPointer(const DEVMODEW* devmode, DWORD size, WORD item, PCWSTR* text) override {
    return items_.GetItemTextPointer(devmode, size, item, text);
  }
  HRESULT GetItemText(const DEVMODEW* devmode, DWORD size, WORD item, char* buffer, DWORD* length) override {
    return items_.GetItemText(devmode, size, item, buffer, length);
  }
  HRESULT SetItemFontW(WORD item, LOGFONTW font) override { return items_.SetItemFontW(item, font); }
  HRESULT SetItemFontA(WORD item, LOGFONTA font) override { return items_.SetItemFontA(item, font); }
  HRESULT GetItemFontW(WORD item, LOGFONTW* font) override { return items_.GetItemFontW(item, font); }
  HRESULT GetItemFontA(WORD item, LOGFONTA* font) override { return items_.GetItemFontA(item, font); }
  void EnumItemNumbers(std::vector<WORD>& items) override { items_.EnumItemNumbers(items); }
  DWORD GetItemKind(WORD item, DWORD* kind) override { return items_.GetItemKind(item, kind); }
  bool GetItemValueList(WORD item, std::vector<LONG>& values) override { return items_.GetItemValueList(item, values); }

  virtual void EnsureAdapters() { items_.EnsureAdapters(); }

  void AddAdapter(std::unique_ptr<CDdmAdapter> adapter) { items_.AddAdapter(std::move(adapter)); }
  CDdmAdapter* FindAdapter(WORD id) const { return items_.FindAdapter(id); }
  CDdmItemDispatcher& GetItemDispatcher() { return items_; }

 private:
  CDdmItemDispatcher items_;
};

}  // namespace Qvpf
