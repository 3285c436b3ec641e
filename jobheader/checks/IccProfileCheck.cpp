/*
 * Judges a profile by its path length and its first 132 bytes alone, in a fixed order where the
 * first failed check decides the status; the tag count is read but not examined.
 */
#include "checks/IccProfileCheck.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr DWORD kHeadSize = 132;  // the 128-byte profile header and the tag count

bool Is(const BYTE* at, const char* signature) { return std::memcmp(at, signature, 4) == 0; }

}  // namespace

int CCommCheckICCProFile::PathLimit() {
  std::vector<std::string> values;
  if (!manager_ || !feature_ || manager_->GetFeatureAttribute(feature_, "*MaxLength:", values) != S_OK ||
      values.empty())
    return kIccDefaultMaxPath;
  // Text that does not start with a number gives 0, and then every path is refused.
  return std::atoi(values.front().c_str());
}

bool CCommCheckICCProFile::CheckInputFile() {
  const int limit = PathLimit();
  const std::u16string path = path_ ? std::u16string(path_) : std::u16string();
  const std::string utf8 = WideToUtf8(path);
  // The limit counts UTF-8 bytes, so "é" uses two; a null path arrives here as empty.
  if (utf8.empty() || long(utf8.size()) > limit) {
    status_ = kIccBadPath;
    return false;
  }
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    status_ = kIccCannotOpen;
    return false;
  }
  BYTE head[kHeadSize] = {};
  DWORD read = 0;
  // Every refusal after the open goes through here, so the handle is closed once.
  auto refuse = [&](LONG status) {
    status_ = status;
    CloseHandle(file);
    return false;
  };
  // ReadFile also succeeds at the end of a shorter file, hence the count check.
  if (!ReadFile(file, head, kHeadSize, &read, nullptr) || read < kHeadSize) return refuse(kIccTooShort);
  // The accepted status is provisional: a later refusal overwrites it.
  if (Is(head + 36, "acsp"))
    status_ = kIccAccepted;
  else if (Is(head + 36, "nicc"))
    status_ = kIccAcceptedNicc;
  else
    return refuse(kIccBadSignature);
  if (!Is(head + 16, "RGB ")) return refuse(kIccBadClassOrSpace);
  if (!Is(head + 20, "XYZ ") && !Is(head + 20, "Lab ")) return refuse(kIccBadConnection);
  if (!Is(head + 12, "mntr") && !Is(head + 12, "scnr")) return refuse(kIccBadClassOrSpace);
  CloseHandle(file);
  return true;
}

}  // namespace Qvpf
