#include "FavoriteFile.h"

#include <vector>

#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

constexpr char16_t kHeader[] = u"Header";
constexpr char16_t kCommentSection[] = u"Sel Comment";
// Room for a driver name: longer names than the 41 characters of the
// earliest files compare whole.
constexpr DWORD kModelNameRoom = 260;
constexpr DWORD kCustomizeRoom = 256;
// First room for a section or the list of sections; grown until the text
// fits ("SpecialPagesSummary" alone is 16,566 characters). A file that
// needs more than the ceiling is not read at all.
constexpr DWORD kSectionRoom = 2048;
constexpr DWORD kSectionCeiling = 1u << 24;

// A whole list of null-ended strings (a section or the section names), or
// nothing when it does not fit below the ceiling. The profile functions
// answer size - 2 for a list they had to cut. `buffer` is the caller's,
// kept across its reads (a file's sections are read one after another).
template <class ReadList>
bool ReadWholeList(ReadList read, std::vector<WCHAR>& buffer, std::u16string& text) {
  for (DWORD room = kSectionRoom; room <= kSectionCeiling; room *= 2) {
    if (buffer.size() < room) buffer.resize(room);
    const DWORD got = read(buffer.data(), room);
    if (got + 2 < room) {
      text.assign(buffer.data(), got);
      return true;
    }
  }
  text.clear();
  return false;
}

// Control characters (and the prefix of the store's temporary rename
// names) never come into a favourite's name from a file.
std::u16string WithoutControls(const std::u16string& name) {
  std::u16string out;
  for (char16_t c : name)
    if (c >= 0x20 && c != 0x7F) out += c;
  return out;
}

// A new export file is UTF-16LE with its byte-order mark, so that the
// profile writes that follow keep every character of names, comments and
// values; a file without it would be written in the ANSI code page.
bool CreateUnicodeFile(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  static const BYTE kMark[2] = {0xFF, 0xFE};
  DWORD done = 0;
  const bool ok = WriteFile(h, kMark, sizeof kMark, &done, nullptr) && done == sizeof kMark;
  CloseHandle(h);
  return ok;
}

bool IsEncrypted(IDataMgr* data, const std::string& feature) {
  std::vector<std::string> values;
  return SUCCEEDED(data->GetFeatureAttributeList(feature, "*Security:", values)) && !values.empty() &&
         values[0] == "Encrypt";
}

// The driver-version field of the printer's default device mode.
LONG DefaultDevmodeDriverVersion(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return 0;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return 0;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  return info->pDevMode ? info->pDevMode->dmDriverVersion : 0;
}

}  // namespace

void ParseProfileSection(const std::u16string& text, std::vector<std::pair<std::string, std::u16string>>& pairs) {
  size_t start = 0;
  while (start < text.size() && text[start] != u'\0') {
    size_t end = text.find(u'\0', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) return;
    pairs.emplace_back(WideToUtf8(line.substr(0, eq)), line.substr(eq + 1));
    start = end + 1;
  }
}

bool CFavoriteINIFileInfo::IsCustomized() {
  IDeviceModelMgr* manager = data_ ? data_->GetDeviceModelMgr() : nullptr;
  return manager && manager->IsCustomizedDriver();
}

bool CFavoriteINIFileInfo::Write(const char16_t* section, const char16_t* key, const std::u16string& value) {
  return WritePrivateProfileStringW(section, key, value.c_str(), path_.c_str()) != FALSE;
}

std::u16string CFavoriteINIFileInfo::Read(const char16_t* section, const char16_t* key, DWORD room) {
  std::vector<WCHAR> buffer(room + 1, 0);
  DWORD n = GetPrivateProfileStringW(section, key, u"", buffer.data(), room + 1, path_.c_str());
  return std::u16string(buffer.data(), n);
}

bool CFavoriteINIFileInfo::GetCustomizeID(std::u16string& id) {
  id.clear();
  if (!IsCustomized()) return false;
  std::string value;
  if (SUCCEEDED(data_->GetGlobalAttributeText("*PDCTID:", value)) && !value.empty()) {
    id = Utf8ToWide(value);
    return true;
  }
  return GetOrCreatePrinterId(data_->GetPrinterHandle(), &id) && !id.empty();
}

bool CFavoriteINIFileInfo::WriteFavoriteComment(const std::u16string& comment) {
  size_t start = 0;
  for (int line = 1;; ++line) {
    size_t end = comment.find(u"\r\n", start);
    std::u16string text = comment.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (!Write(kCommentSection, (u"String" + Utf8ToWide(std::to_string(line))).c_str(), text)) return false;
    if (end == std::u16string::npos) return true;
    start = end + 2;
  }
}

bool CFavoriteINIFileInfo::WriteFavoriteFile(const FavoriteEntry& entry) {
  if (!data_) return false;
  DeleteFileW(path_.c_str());
  HANDLE printer = data_->GetPrinterHandle();
  const std::u16string model = GetDriverName(printer);
  if (model.empty()) return false;
  if (!CreateUnicodeFile(path_)) return false;
  if (!Write(kHeader, u"Model Name", model)) return false;
  if (!Write(kHeader, u"DRVVersion", Utf8ToWide(std::to_string(DefaultDevmodeDriverVersion(printer))))) return false;
  if (!Write(kHeader, u"Lang", Utf8ToWide(std::to_string(GetUserDefaultLangID())))) return false;
  if (IsCustomized()) {
    // A file without its customisation would be refused where it belongs
    // and taken where it does not.
    std::u16string id;
    if (!GetCustomizeID(id) || !Write(kHeader, u"CustomizeID", id)) return false;
  }
  if (!Write(kHeader, u"Sel Name", entry.currentName)) return false;
  if (!WriteFavoriteComment(entry.comment)) return false;
  for (const auto& [feature, value] : entry.settings) {
    if (IsEncrypted(data_, feature)) continue;
    if (!Write(Utf8ToWide(feature).c_str(), u"Keyword", value)) return false;
  }
  return true;
}

bool CFavoriteINIFileInfo::CheckFavoriteFileModel() {
  if (!data_) return false;
  const std::u16string fileId = Read(kHeader, u"CustomizeID", kCustomizeRoom - 1);
  if (IsCustomized()) {
    std::u16string id;
    if (!GetCustomizeID(id) || id.empty() || id != fileId) return false;
  } else if (!fileId.empty()) {
    return false;
  }
  const std::u16string model = GetDriverName(data_->GetPrinterHandle());
  if (model.empty()) return false;
  const std::u16string fileModel = Read(kHeader, u"Model Name", kModelNameRoom);
  return !fileModel.empty() && fileModel == model;
}

bool CFavoriteINIFileInfo::NamesAModel() { return !Read(kHeader, u"Model Name", kModelNameRoom).empty(); }

bool CFavoriteINIFileInfo::ReadFavoriteFile(FavoriteEntry& entry) {
  if (!data_) return false;
  std::vector<std::string> limit;
  DWORD maxLength = 0;
  // Without a length limit no name can be checked: the import is refused.
  if (FAILED(data_->GetFeatureAttributeList("FavoriteNameEdit", "*MaxLength:", limit)) || limit.empty() ||
      !ParseUInt(limit[0].c_str(), maxLength) || maxLength == 0)
    return false;
  std::u16string name = WithoutControls(Read(kHeader, u"Sel Name", maxLength));
  if (name.empty()) return false;
  IDeviceModelMgr* manager = data_->GetDeviceModelMgr();
  TruncateToByteLength(name, manager ? GetDeviceCodePage(*manager) : CP_ACP, maxLength);
  entry.name = entry.currentName = name;

  // Sections are read whole: a value cut at a buffer's end would be stored
  // as if it were the favourite's own.
  std::u16string names;
  std::vector<WCHAR> buffer;
  if (!ReadWholeList(
          [this](WCHAR* into, DWORD room) { return GetPrivateProfileSectionNamesW(into, room, path_.c_str()); },
          buffer, names) ||
      names.empty())
    return false;
  std::vector<std::u16string> sections;
  for (size_t start = 0; start < names.size() && names[start];) {
    std::u16string s(names.c_str() + start);
    start += s.size() + 1;
    sections.push_back(std::move(s));
  }
  for (const auto& section : sections) {
    if (section == kHeader) continue;
    std::u16string text;
    if (!ReadWholeList(
            [&](WCHAR* into, DWORD room) {
              return GetPrivateProfileSectionW(section.c_str(), into, room, path_.c_str());
            },
            buffer, text) ||
        text.empty())
      return false;
    std::vector<std::pair<std::string, std::u16string>> pairs;
    ParseProfileSection(text, pairs);
    if (section == kCommentSection) {
      std::u16string comment;
      for (size_t i = 0; i < pairs.size(); ++i) comment += (i ? u"\r\n" : u"") + pairs[i].second;
      entry.comment = comment;
    } else if (!pairs.empty()) {
      // A section without any "key=value" line gives no value at all.
      entry.settings[WideToUtf8(section)] = pairs[0].second;
    }
  }
  return true;
}

}  // namespace Qvpf
