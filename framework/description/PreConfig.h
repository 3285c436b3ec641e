// Site pre-configuration of an installed driver: a section of the driver's
// ".cfg" file fixes features to one option ("enforced"), changes defaults
// ("default") or hides, dims or shows controls ("display"). The entries are
// translated into description feature and option names and written out as
// description text, which the loader parses after the driver's own files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class CPreConfigInfo {
 public:
  // Without a path, the driver's dependent file ending in ".cfg" is read.
  CPreConfigInfo(HANDLE printer, const WCHAR* cfgPath = nullptr);
  CPreConfigInfo(const CPreConfigInfo&) = delete;
  CPreConfigInfo& operator=(const CPreConfigInfo&) = delete;
  virtual ~CPreConfigInfo();

  // Writes the description text to a new "DXD" file in the user's temp
  // folder; the caller parses and deletes it. False (and no file) when there
  // is nothing to write or the file could not be made and fully written.
  virtual bool GenerateDxd(std::u16string& path);
  virtual bool GetEnforcedOption(const std::string& feature, std::string& option) const;
  virtual bool GetDefaultOption(const std::string& feature, std::string& option) const;
  // Every pre-configured default: description feature -> option.
  const std::map<std::string, std::string>& GetDefaultOptions() const { return default_; }

  // "HIDE", "DIMOUT" or "SHOW" for a feature with a display entry.
  bool GetDisplay(const std::string& feature, std::string& display) const;
  bool IsPreConfigShown(const std::string& feature) const;

  // The text GenerateDxd writes (LF line ends); empty when nothing is set.
  std::string BuildDxdText() const;
  // The name the text is parsed under when it is handed to the tree without
  // a file (CDxdTree::LoadText): one in the user's temp folder, where the
  // file would be, so an include in it is looked for in the same place.
  static std::u16string GeneratedDxdName();

  // The section read for a driver: its name with every space, "/" and "-"
  // made "_".
  static std::u16string SectionNameForDriver(std::u16string driverName);

 protected:
  std::vector<std::string> ReadSection(const std::u16string& cfgPath) const;
  static std::vector<std::string> ReadSwitches(const std::vector<std::string>& lines);
  void ParseEntries(const std::vector<std::string>& lines);
  // True with the description feature, the map kind (0 display, 1 default,
  // 2 enforced) and the translated option when the line is usable.
  static bool ParseEntry(const std::string& line, std::string& feature, int& kind, std::string& option);

 private:
  HANDLE printer_ = nullptr;
  std::map<std::string, std::string> display_;
  std::map<std::string, std::string> default_;
  std::map<std::string, std::string> enforced_;
};

// True when the data manager reads the feature's current value, it equals
// `option`, and `option` is the pre-configured default (or, for the second,
// the enforced option). Any data manager with
// `HRESULT GetValue(const std::string&, std::string&)` serves.
template <class DataMgr>
bool IsPreConfigDefaultSelected(const CPreConfigInfo& preConfig, const std::string& feature, const std::string& option,
                                DataMgr& dataMgr) {
  std::string current, preset;
  if (FAILED(dataMgr.GetValue(feature, current)) || current != option) return false;
  return preConfig.GetDefaultOption(feature, preset) && preset == option;
}

template <class DataMgr>
bool IsPreConfigEnforcedSelected(const CPreConfigInfo& preConfig, const std::string& feature, const std::string& option,
                                 DataMgr& dataMgr) {
  std::string current, preset;
  if (FAILED(dataMgr.GetValue(feature, current)) || current != option) return false;
  return preConfig.GetEnforcedOption(feature, preset) && preset == option;
}

}  // namespace Qvpf
