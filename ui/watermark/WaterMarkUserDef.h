// The user's own watermarks: one registry key per watermark under
// "<printer's per-user key>\WaterMark", named by the watermark name in
// hexadecimal, listed in the order their "Order" values give.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {
class IDataMgr;
}

namespace Qvpf::Watermarks {

class CWaterMarkUserDef {
 public:
  CWaterMarkUserDef(IDataMgr* data, const WCHAR* subKeyName);
  virtual ~CWaterMarkUserDef();

  // The store of the data manager's printer ("WaterMark"), made on its first
  // use; each printer has its own.
  static CWaterMarkUserDef& GetInstance(IDataMgr* data);
  static void ResetInstances();

  virtual bool Contains(const std::u16string& name);
  virtual bool IsModified(IDataMgr* data);
  virtual HRESULT SyncCurrent(IDataMgr* data, bool load);
  virtual HRESULT RemoveAll();
  virtual HRESULT Delete(const std::u16string& name);
  virtual HRESULT Store(IDataMgr* data, const std::u16string& name);
  virtual HRESULT Load(IDataMgr* data, const std::u16string& name);
  virtual unsigned GetCount();
  virtual unsigned GetMaxCount(IDataMgr* data);
  virtual HRESULT GetNames(std::vector<std::u16string>& names);
  virtual HRESULT DeleteEntryKey(const std::u16string& name);

  const std::u16string& GetKeyPath() const { return keyPath_; }

  // Longest name: four key characters per unit within the registry's 255.
  static constexpr size_t kMaxNameLength = 63;

 private:
  std::u16string EntryPath(const std::u16string& name) const;

  std::u16string keyPath_;
};

}  // namespace Qvpf::Watermarks
