// The shared description of a printer's driver: its description file set,
// the identity hash of that set, the compiled cache ".dxdc" in the driver
// folder or the user's temp folder, and the per-user registry root.
//
// The cache is accepted only when its header holds the identity hash and
// its top-level entry "*DxdDigest:" holds the two-lane SHA-256 (lower-case
// hex, CTwoLaneSha256) of the driver name and the contents of every description file and the
// ".cfg" file, then of every file the description includes (listed in the
// top-level entry "*DxdIncludes:"), so a cache planted or left behind with
// matching names, sizes and times is not taken for the description. The
// cache written here also records the files' stamps ("*DxdStamp:"): while
// they are unchanged, the digest is not read again.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "description/DxdAccess.h"
#include "windows.h"

namespace Qvpf {

class CDxdImage;

class CDxdFileInfo {
 public:
  // Raises std::runtime_error("CDxdFileInfo") without driver information.
  explicit CDxdFileInfo(HANDLE printer);
  virtual ~CDxdFileInfo() = default;

  // Description files in load order: ".dxdb"/".dxd", then ".dxdt", then
  // ".dxds", each group in the order of the driver's file list.
  virtual DWORD GetCount() const;
  virtual std::u16string GetFile(DWORD i) const;
  // 0 the driver folder, 1 the user's temp folder.
  virtual DWORD GetCacheCandidateCount() const { return 2; }
  virtual std::u16string GetCacheFilePath(DWORD i) const;

  const std::u16string& GetFolder() const { return folder_; }
  HANDLE GetPrinter() const { return printer_; }
  const std::u16string& GetDriverName() const { return driverName_; }
  // The first dependent file with that extension (with its dot), as listed;
  // empty without one.
  std::u16string GetDependentFile(std::u16string_view extension) const;

 private:
  std::u16string getCacheFileName() const;

  // The driver information is read once: every query costs the spooler a
  // walk of its store.
  HANDLE printer_;
  std::u16string driverName_;
  std::vector<std::u16string> all_;
  std::vector<std::u16string> files_;
  std::u16string folder_;
};

class CMyHash {
 public:
  virtual ~CMyHash() = default;
  virtual DWORD GetValue() const { return value_; }
  virtual void AddByte(BYTE b) { value_ = value_ * 137u + b; }
  virtual void AddWord(WORD w);
  virtual void AddDword(DWORD d);
  virtual void AddString(const std::u16string& text);

 private:
  DWORD value_ = 0;
};

// While one lives on a thread (one driver entry, say EnablePDEV or a
// document event), each printer handle's description is checked against its
// files once: a call asks for it again with every per-user setting, and each
// check looks at every file of the set. A change on disk is seen by the
// first call after the outermost scope ends, as one made just after it.
class CDescriptionCheckScope {
 public:
  CDescriptionCheckScope();
  ~CDescriptionCheckScope();
  CDescriptionCheckScope(const CDescriptionCheckScope&) = delete;
  CDescriptionCheckScope& operator=(const CDescriptionCheckScope&) = delete;

  // The printer's per-user key path, found once in the thread's open scopes
  // (from the description's root and the printer's identity, neither of
  // which changes within one call): false outside a scope or before it was
  // remembered.
  static bool FindUserKey(HANDLE printer, std::u16string& path);
  static void RememberUserKey(HANDLE printer, const std::u16string& path);
};

class CDXDSingleton {
 public:
  static CDXDSingleton* GetInstance();
  virtual ~CDXDSingleton();

  // The shared description of the printer's driver file set, loaded once per
  // set and kept to the end of the process. Parse and file-set errors
  // propagate; nothing is kept then.
  virtual CDeviceDescription_PlugIn_bin* GetDescription(HANDLE printer);
  virtual DWORD ComputeHash(const CDxdFileInfo& files, const std::u16string& cfgPath);

  // Lower-case hex two-lane SHA-256 of the driver name, the set's contents and the
  // contents of the included files `includes` (full paths). `allRead` is
  // cleared when an included file is missing or unreadable.
  static std::string ComputeDigest(const CDxdFileInfo& files, const std::u16string& cfgPath,
                                   const std::vector<std::u16string>& includes = {}, bool* allRead = nullptr);
  static constexpr const char* kDigestKeyword = "*DxdDigest:";
  // What the digest's files look like from outside, with the driver name: for
  // each description file, the ".cfg" file and each included file, its
  // attributes, size, last-write and change times, volume and file index, or
  // "-" when it cannot be opened. Every write moves the change time, which no
  // tool sets back, and a copy or a file put in its place has another index:
  // a cache whose top-level "*DxdStamp:" equals the files' stamp now is
  // trusted without reading them. `allKnown` is cleared when a description
  // or included file cannot be opened.
  static std::string ComputeStamp(const CDxdFileInfo& files, const std::u16string& cfgPath,
                                  const std::vector<std::u16string>& includes = {}, bool* allKnown = nullptr);
  static constexpr const char* kStampKeyword = "*DxdStamp:";
  // The included files, '|'-separated, relative to the driver folder when
  // inside it ('|' cannot occur in a path).
  static constexpr const char* kIncludesKeyword = "*DxdIncludes:";
  static std::string JoinIncludes(const std::u16string& folder, const std::vector<std::u16string>& includes);
  static std::vector<std::u16string> SplitIncludes(const std::u16string& folder, const std::string& list);

  std::unique_ptr<CDeviceDescription_PlugIn_bin> LoadDescription();
  bool SaveImage(CDxdImage& image, DWORD hash);
  // The identity a loaded description answers with GetHash: the file-set
  // hash, mixed with the digest when the set has included files.
  static DWORD IdentityWithIncludes(CDeviceDescription_PlugIn_bin& description, DWORD hash);
  // The included files' attributes, times and sizes (0 without includes):
  // the file-set hash does not see them.
  static DWORD IncludeStamp(CDeviceDescription_PlugIn_bin& description, const std::u16string& folder);
  // The same of the included files' full paths (0 for none).
  static DWORD IncludeStamp(const std::vector<std::u16string>& includes);

  // Drops every description (tests).
  void Reset();

 private:
  CDXDSingleton() = default;

  // Every description loaded stays until Reset: callers keep the pointers.
  std::vector<std::unique_ptr<CDeviceDescription_PlugIn_bin>> descriptions_;
  // One per file set (the hash, then the paths, so that two drivers never
  // share one on a hash collision): the newest description of the set and
  // the stamp of its included files when it was loaded.
  struct Latest {
    CDeviceDescription_PlugIn_bin* description = nullptr;
    DWORD includes = 0;
    // The included files' full paths, split once: the stamp is taken again
    // on every call, and a call comes with every per-user setting.
    std::vector<std::u16string> includePaths;
  };
  std::map<std::u16string, Latest> latest_;
  // The file sets of the printer handles asked for last: the driver
  // information costs the spooler a walk of its store, and the
  // user-registry root asks again for every per-user setting. Only the
  // files' attributes, times and sizes are looked at again on each call.
  // The printer's name guards against a closed handle's value coming back
  // for another printer.
  struct Recent {
    HANDLE printer = nullptr;
    std::u16string name;
    std::unique_ptr<CDxdFileInfo> files;
    std::u16string cfg;
    DWORD hash = 0;
    Latest loaded;
  };
  static constexpr size_t kRecent = 8;
  std::vector<Recent> recent_;  // the newest last
  HANDLE printer_ = nullptr;
  const CDxdFileInfo* files_ = nullptr;  // the set being loaded
};

// "Software\" + the description's "*RegSubKey:", or
// "Software\Undefined\Print Driver Data" without one (or without a
// description).
std::u16string GetUserRegistryRoot(HANDLE printer);

// The printer-data value `valueName` (HeapFree it) when "FeatureDataCache_ID"
// equals `identity`; null otherwise.
BYTE* IsFeatureDataCacheCurrent(HANDLE printer, const WCHAR* valueName, DWORD* size, DWORD identity);

// The label under which the forms database shows a form, from the string
// library of the printer's description; empty without a description or a
// template. Width and height in micrometres.
std::u16string LoadMessageText(HANDLE printer, std::u16string_view formName, std::u16string_view decimalSeparator,
                               DWORD width, DWORD height);

}  // namespace Qvpf
