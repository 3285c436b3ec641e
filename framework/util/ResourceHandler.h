// Resource libraries named by the description: found by file name in the
// driver's folder, loaded at most once per process for their resources
// only, searched in the order of a comma-separated list.
#pragma once

#include <string>
#include <string_view>

#include "util/DescriptionQuery.h"
#include "windows.h"

namespace Qvpf {

class CResourceAccess;

class IResourceHandler {
 public:
  virtual ~IResourceHandler() = default;
  // The first library of the list that loads and, for a number other than
  // 0, holds that resource.
  virtual HMODULE GetModule(std::u16string_view libraries, WORD number, LPCWSTR type, LONG_PTR unused) = 0;
  virtual void SetResourceFolder(std::u16string_view folder) = 0;
  // From the handler's library list, the description's default string
  // libraries when it has none yet.
  virtual bool LoadString(const IDescriptionQuery& description, UINT number, std::u16string& out) = 0;
  // The first non-empty string of that number in the listed libraries.
  virtual bool LoadStringFromDlls(std::u16string_view libraries, UINT number, std::u16string& out) = 0;
};

class CResourceHandler : public IResourceHandler {
 public:
  // `folder`: the driver's folder; the handler made last sets it for every
  // handler of the process.
  explicit CResourceHandler(std::u16string_view folder);
  ~CResourceHandler() override = default;

  HMODULE GetModule(std::u16string_view libraries, WORD number, LPCWSTR type, LONG_PTR unused) override;
  void SetResourceFolder(std::u16string_view folder) override;
  bool LoadString(const IDescriptionQuery& description, UINT number, std::u16string& out) override;
  bool LoadStringFromDlls(std::u16string_view libraries, UINT number, std::u16string& out) override;

 private:
  CResourceAccess* access_;
  std::u16string libraries_;
};

// kind "String" or "Layout": the library list of the description's
// "*DefaultStringDLL:" or "*DefaultLayoutDLL:" option of the "RESDLL"
// feature; the first answer of each kind is kept for the process.
bool GetDefaultResourceDllName(const IDescriptionQuery& description, std::string_view kind, std::u16string& out);

// Loads a library inside the activation context of the plug-in's own
// manifest; a context that cannot be activated fails the load.
HMODULE LoadInPluginContext(const std::u16string& path, DWORD flags);
// The folder of the plug-in's own file with its final "\", empty when unknown.
std::u16string PluginFolder();

}  // namespace Qvpf
