// The core's part of the check of a driver folder before it is installed,
// as the core's own install event would make it: its description reads, and
// the plug-ins its ".ini" files name are files of the folder.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "stand/printcore.h"
#include "stand/spooler.h"
#include "win/profile.h"

namespace Stand {

namespace {

bool PackageNameEndsWith(std::string s, const char* ext) {
  for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const std::string e(ext);
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

bool PackageSameName(std::string a, std::string b) {
  auto lower = [](std::string& s) {
    for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  };
  lower(a);
  lower(b);
  return a == b;
}

// The core's text files: empty, not text or stopping inside a line is a
// damaged or cut file, though a tolerant reader would take it.
std::string CoreTextProblem(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return "is empty";
  for (unsigned char c : bytes)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) return "is not text (damaged)";
  if (bytes.back() != '\n') return "stops inside a line (is it cut short?)";
  return {};
}

bool CheckCorePackage(const DriverPackage& p, InstallProblem* problem) {
  for (const auto& f : p.files) {
    const bool description = f == p.dataFile && (PackageNameEndsWith(f, ".gpd") || PackageNameEndsWith(f, ".ppd"));
    if (!description && !PackageNameEndsWith(f, ".ini")) continue;
    std::string what = CoreTextProblem(p.hostFolder + "/" + f);
    if (!what.empty()) {
      *problem = {f, std::string(description ? "its core description " : "its plug-in list ") + f + " " + what};
      return false;
    }
  }
  if (PackageNameEndsWith(p.dataFile, ".gpd") || PackageNameEndsWith(p.dataFile, ".ppd")) {
    const CoreKind kind = PackageNameEndsWith(p.dataFile, ".ppd") ? CoreKind::PostScript : CoreKind::HostBased;
    std::string error;
    if (!PrintCore::FromFile(kind, p.hostFolder + "/" + p.dataFile, &error)) {
      // The reader names the host path of the copy; the file's name says it.
      const size_t at = error.find(p.hostFolder + "/");
      if (at != std::string::npos) error.erase(at, p.hostFolder.size() + 1);
      *problem = {p.dataFile, "its core description " + p.dataFile + " does not read (" + error + ")"};
      return false;
    }
  }
  for (const auto& ini : p.files) {
    if (!PackageNameEndsWith(ini, ".ini")) continue;
    const std::u16string path = p.folder + u"\\" + std::u16string(ini.begin(), ini.end());
    int named = 0;
    for (const char16_t* key : {u"OEMConfigFile1", u"OEMDriverFile1"}) {
      char16_t value[260] = {};
      DWORD n = GetPrivateProfileStringW(u"OEMFiles", key, u"", value, 260, path.c_str());
      if (n == 0) continue;
      ++named;
      std::string name;
      for (DWORD i = 0; i < n; ++i) name += value[i] < 0x80 ? static_cast<char>(value[i]) : '?';
      if (std::none_of(p.files.begin(), p.files.end(), [&](const std::string& f) { return PackageSameName(f, name); })) {
        *problem = {ini, "its plug-in list " + ini + " names " + name + ", which is not a file of the driver"};
        return false;
      }
    }
    // The core loads nothing from a list that names no plug-in.
    if (!named) {
      *problem = {ini, "its plug-in list " + ini + " names no plug-in (no [OEMFiles] entries)"};
      return false;
    }
  }
  return true;
}

// Registered when the core is loaded, as a platform's core registers its
// install event with the spooler.
const bool kCorePackageCheckRegistered = [] {
  SetDriverPackageCheck("core", CheckCorePackage);
  return true;
}();

}  // namespace

}  // namespace Stand
