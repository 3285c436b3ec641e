// The favourites of a printer as the per-user registry lists them: one
// subkey of "<printer key>\Favorite" per favourite, named by the favourite's
// name in hexadecimal text.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class CFavoriteRegInfo {
 public:
  // An unreadable key gives an empty list.
  explicit CFavoriteRegInfo(HANDLE printer);
  virtual ~CFavoriteRegInfo() = default;

  // The empty name at or beyond the end.
  virtual std::u16string GetName(DWORD position) const;
  virtual bool FindFavorite(const std::u16string& name, DWORD& index) const;
  virtual DWORD GetCount() const;
  // Deletes the favourite's subkey and reloads the list.
  virtual bool DeleteFavorite(const std::u16string& name);

  // Per-user root + "\" + PRNID + "\Favorite"; empty without an identity.
  void BuildKeyPath(std::u16string& path, HANDLE printer);
  void EnumFavoriteNames(std::vector<std::u16string>& names);

 private:
  std::vector<std::u16string> names_;
  std::u16string keyPath_;
};

}  // namespace Qvpf
