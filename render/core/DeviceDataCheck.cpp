/*
 * Tries out the first ".ddd" in the list: alone, then with its companion, then its header, then
 * the place of each record its directories list. The first failure sets rc, which makes the later
 * steps pass through, so both files are closed before the sentence is put together.
 */
#include "DeviceDataCheck.h"

#include "DddFile.h"
#include "DddRecords.h"

namespace Rk {

namespace {

// Only the file's extension is lowered, so ext must be given in lower case and with its dot.
bool DeviceDataExtension(const std::string& f, const char* ext) {
  const size_t dot = f.rfind('.');
  if (dot == std::string::npos) return false;
  std::string e = f.substr(dot);
  for (auto& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e == ext;
}

const char* DeviceDataWhy(int rc) { return rc == DDD_NO_MEMORY ? "out of memory" : rc == DDD_NOT_FOUND ? "a part is missing" : "cut short or damaged"; }

}  // namespace

std::string DeviceDataProblem(const std::u16string& folder, const std::vector<std::string>& files, std::string* file) {
  for (const auto& name : files) {
    if (!DeviceDataExtension(name, ".ddd")) continue;
    std::u16string path = folder + u"\\" + std::u16string(name.begin(), name.end());
    // The main file alone first, so that the message names the file at fault.
    DddFile alone{};
    int rc = OpenDddFile(reinterpret_cast<const WCHAR*>(path.c_str()), &alone, nullptr);
    CloseDddFile(&alone);
    if (rc) {
      *file = name;
      return "its device data " + name + " does not read (" + DeviceDataWhy(rc) + ")";
    }
    DddFile main{}, companion{};
    rc = OpenDddPair(reinterpret_cast<const WCHAR*>(path.c_str()), &main, &companion);
    DddHeaderRecord* header = nullptr;
    if (!rc) rc = ReadDddHeaderRecord(&main, &header);
    if (header) {
      // FreeDddRecord clears the pointer it is given, and needs one of the base type.
      DddRecord* r = header;
      FreeDddRecord(&r, 1);
    }
    // Every record the directories list lies inside its file: a file cut
    // short still opens, and fails only when a document reads a record of
    // its lost part.
    for (WORD directory : {DDD_CODE_MAIN, DDD_CODE_COMPANION}) {
      for (WORD kind = 1; !rc && kind < 64; ++kind) {
        // The key is wider than a WORD so that it can pass 0xFFFF and end the loop; a WORD would
        // wrap to 0.
        for (DWORD key = 1; !rc && key <= 0xFFFF; ++key) {
          WORD holder = 0;
          int found = DddLocateRecord(&main, &companion, directory, kind, true, static_cast<WORD>(key), &holder);
          if (found == DDD_NOT_FOUND) break;
          DddFile* f = found ? nullptr : DddFileForCode(&main, &companion, holder);
          // A position equal to the size already leaves no byte to read.
          if (found || !f || f->pos >= f->size) rc = DDD_BAD;
        }
      }
    }
    std::string companionName;
    // If several are listed, the last one is named.
    for (const auto& f : files)
      if (DeviceDataExtension(f, ".cdd")) companionName = f;
    CloseDddFile(&companion);
    CloseDddFile(&main);
    if (rc) {
      *file = companionName.empty() ? name : companionName;
      return "its device data " + name + (companionName.empty() ? "" : " with " + companionName) + " does not read (" +
             DeviceDataWhy(rc) + ")";
    }
    return {};
  }
  return {};
}

}  // namespace Rk
