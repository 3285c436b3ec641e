// The constraint engine's only door to the device model. It adds pending
// options: values an evaluation pretends are set without touching the model.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

// Which switch values the macros of one evaluation consulted.
class CMacroSwitchMap {
 public:
  // A name consulted twice keeps the value recorded last.
  virtual void SetEntry(const std::string& name, const std::string& value) { entries_[name] = value; }
  virtual const std::map<std::string, std::string>& GetEntries() const { return entries_; }
  virtual void ClearEntries() { entries_.clear(); }

 private:
  std::map<std::string, std::string> entries_;
};

// Holds the manager and the switch map as borrowed pointers and deletes neither, so each must
// outlive its use here. A null manager is allowed: pending options still work, and the reads that
// need the model return E_FAIL.
class CCstDMM {
 public:
  explicit CCstDMM(IDeviceModelMgr* manager) : manager_(manager) {}
  CCstDMM(const CCstDMM&) = delete;
  CCstDMM& operator=(const CCstDMM&) = delete;
  virtual ~CCstDMM() = default;

  virtual bool IsKnownFeature(const std::string& feature);
  virtual HRESULT GetFeatureList(std::vector<std::string>& names);
  virtual HRESULT GetOptionList(const std::string& feature, std::list<std::string>& options, DWORD flags);
  virtual HRESULT GetOptionVector(const std::string& feature, std::vector<std::string>& options, DWORD flags);
  virtual HRESULT GetModelString(const std::string& keyword, std::string& value);
  virtual HRESULT GetFeatureAttribute(const std::string& feature, const std::string& keyword,
                                      std::vector<std::string>& values);
  virtual HRESULT GetOptionAttribute(const std::string& feature, const std::string& option,
                                     const std::string& keyword, std::vector<std::string>& values);
  virtual HRESULT GetCurrentOptionW(const std::string& feature, std::u16string& value);
  // Pending options first.
  virtual HRESULT GetCurrentOption(const std::string& feature, std::string& option);
  // The model's value, pending options ignored.
  virtual HRESULT GetCommittedOption(const std::string& feature, std::string& option);
  // Returns E_FAIL, with the pending map unchanged, when the text has no form in the process's
  // LC_CTYPE locale.
  virtual HRESULT SetPendingW(const std::string& feature, const std::u16string& value);
  virtual HRESULT SetPendingInt(const std::string& feature, LONG number);
  virtual HRESULT SetPending(const std::string& feature, const std::string& option);
  virtual void ErasePending(const std::string& feature);
  virtual void ClearPending();
  // A reference to the live map, not a snapshot: later pending calls show through it, and erasing
  // an entry while iterating can invalidate the iterator.
  virtual const std::map<std::string, std::string>& GetPendingMap() const { return pending_; }
  virtual IDeviceModelMgr* GetDeviceModelMgr() { return manager_; }
  // Whoever sets a map with a shorter life than this object must set null again before the map
  // goes away.
  virtual void SetSwitchMap(CMacroSwitchMap* map) { switchMap_ = map; }
  virtual CMacroSwitchMap* GetSwitchMap() { return switchMap_; }

 private:
  IDeviceModelMgr* manager_;
  // One value per feature, iterated in the sorted order of the feature names.
  std::map<std::string, std::string> pending_;
  CMacroSwitchMap* switchMap_ = nullptr;
};

}  // namespace Qvpf
