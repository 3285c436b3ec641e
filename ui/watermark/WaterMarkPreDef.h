// The predefined watermarks: the entries of the description list
// "WaterMarkDefaultList", read once per printer, and the copy of one entry
// into the "wm" settings.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {
class IDataMgr;
}

namespace Qvpf::Watermarks {

class CWaterMarkPreDef {
 public:
  explicit CWaterMarkPreDef(IDataMgr* data);
  virtual ~CWaterMarkPreDef();

  // The instance of the data manager's printer, made on its first use; each
  // printer has its own, so a second printer never lists the first one's.
  static CWaterMarkPreDef& GetInstance(IDataMgr* data);
  // Drops every instance (tests).
  static void ResetInstances();

  virtual bool Contains(const std::u16string& name);
  // E_FAIL for a name that is not predefined (exact case). Every setting
  // is written; when one of them refuses its value the result is
  // HRESULT_FROM_WIN32(ERROR_INVALID_DATA) and `refused` (when given) names
  // them, so that no value of the watermark before goes on unnoticed.
  // Else S_OK.
  virtual HRESULT Load(IDataMgr* data, const std::u16string& name, std::vector<std::string>* refused = nullptr);
  virtual unsigned GetCount();
  virtual unsigned GetCapacity();
  virtual const std::vector<std::u16string>& GetNames();
  virtual void ReadLogFont(IDataMgr* data, const std::string& entry, LOGFONTW* out);
  virtual int ParseFlags(const std::string& text);
  virtual int NameToValue(const std::string& text);
  virtual std::string GetEntryValue(IDataMgr* data, const std::string& entry, const std::string& keyword);
  virtual bool GetEntryBool(IDataMgr* data, const std::string& entry, const std::string& keyword);
  virtual std::u16string GetEntryText(IDataMgr* data, const std::string& entry, const std::string& keyword);
  virtual int GetEntryInt(IDataMgr* data, const std::string& entry, const std::string& keyword);

  // The name table, in its order (tests compare it whole).
  static const std::vector<std::pair<const char*, int>>& NameTable();

 private:
  std::string listName_;
  std::vector<std::u16string> names_;
  std::map<std::u16string, std::string> entries_;
  std::map<std::string, std::string> keyMap_;
};

}  // namespace Qvpf::Watermarks
