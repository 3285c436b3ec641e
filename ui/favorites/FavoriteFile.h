// One favourite as a file to carry to another printer of the same model: a
// private-profile file with a "Header" (model, driver version, language,
// customisation, name), the comment as "Sel Comment" lines and one section
// per setting holding its value under "Keyword".
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/IDataMgr.h"
#include "windows.h"

namespace Qvpf {

// One favourite of the edit dialog's list.
struct FavoriteEntry {
  std::u16string name;         // as the store (or the file) knows it
  std::u16string currentName;  // as the user has edited it
  std::u16string comment;      // lines joined by "\r\n"
  std::map<std::string, std::u16string> settings;  // a file's own values
  bool stored = false;         // stands for a favourite of the store
};

class CFavoriteINIFileInfo {
 public:
  CFavoriteINIFileInfo(const std::u16string& path, IDataMgr* data) : path_(path), data_(data) {}
  virtual ~CFavoriteINIFileInfo() = default;

  // The file is written anew; false at the first failed write. Settings
  // kept sealed ("*Security:" "Encrypt") never go into the file.
  bool WriteFavoriteFile(const FavoriteEntry& entry);
  bool WriteFavoriteComment(const std::u16string& comment);
  // The file belongs to this printer's model and customisation.
  bool CheckFavoriteFileModel();
  // The file's header names a printer model (of any kind): the file is a
  // favourites file, whether of this model or not.
  bool NamesAModel();
  // Name, comment and settings of the file; false for a file without a
  // name, without sections or with an empty setting section. Sections are
  // read whole; control characters are dropped from the name.
  bool ReadFavoriteFile(FavoriteEntry& entry);
  bool GetCustomizeID(std::u16string& id);

 private:
  bool IsCustomized();
  bool Write(const char16_t* section, const char16_t* key, const std::u16string& value);
  std::u16string Read(const char16_t* section, const char16_t* key, DWORD room);

  const std::u16string& path_;
  IDataMgr* data_;
};

// (key, value) pairs of a section's text: strings ended by NUL, the whole
// by an empty one; the first string without "=" ends the list.
void ParseProfileSection(const std::u16string& text, std::vector<std::pair<std::string, std::u16string>>& pairs);

}  // namespace Qvpf
