// The temporary document-property files: INI files in the user's temp folder
// that hold document settings outside the device mode. Each is registered
// under the per-user "TempFile" key with the window that owns it, and
// deleted once that window is gone and the file is old enough.
#pragma once

#include <array>
#include <map>
#include <string>

#include "windows.h"

namespace Qvpf {

// Registration data: owner top-level window (8 bytes) and its instance
// handle (8 bytes), little-endian.
using DocPropRegistration = std::array<BYTE, 16>;

class CDocPropFile {
 public:
  explicit CDocPropFile(HANDLE printer);
  virtual ~CDocPropFile() = default;

  // A new empty "qv*.tmp" file in the temp folder, registered to `owner`;
  // `path` is empty on any failure (an unregistered file is removed again).
  virtual void CreateTempFile(std::u16string& path, HWND owner);
  // Deletes the files whose owner window is gone (or now belongs to another
  // instance) and whose last write is more than about 4.97 days old.
  virtual void RemoveStaleFiles();

  bool RegisterTempFile(const std::u16string& path, HWND window);
  bool UnregisterTempFile(const std::u16string& path);
  // Registrations of files that exist; those of vanished files are deleted.
  // True when at least one entry was found.
  bool LoadRegisteredFiles(std::map<std::u16string, DocPropRegistration>& files);
  // Whether `fullPath` is registered; changes nothing.
  bool IsRegistered(const std::u16string& fullPath) const;

  const std::u16string& GetKeyPath() const { return keyPath_; }

 private:
  std::u16string keyPath_;
};

// Whether the driver may use `name` as a document-property file: a file the
// driver made itself, "qv*.tmp" or "ddm*.tmp" directly in the user's temp folder and
// registered under the printer's "TempFile" key, compared after
// canonicalising the path. `fullPath` gets the canonical path.
bool AcceptDocPropFile(HANDLE printer, const std::u16string& name, std::u16string& fullPath);

}  // namespace Qvpf
