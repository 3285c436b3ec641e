// The check of a colour-profile file the user chose before its path is
// stored: the head of the ICC file must describe an RGB display or scanner
// profile.
#pragma once

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

// Status codes of CheckInputFile.
enum : LONG {
  kIccAccepted = 1,        // signature "acsp"
  kIccAcceptedNicc = 2,    // signature "nicc"
  kIccCannotOpen = -2,
  kIccTooShort = -3,       // fewer than 132 bytes
  kIccBadSignature = -5,
  kIccBadClassOrSpace = -6,
  kIccBadConnection = -7,
  kIccBadPath = -10,       // empty or longer than the feature's "*MaxLength:"
};

// The limit of a path when the feature gives no "*MaxLength:".
constexpr int kIccDefaultMaxPath = MAX_PATH;

class CCommCheckICCProFile {
 public:
  // The feature (such as "MonitorICCSetting") and the path are borrowed.
  CCommCheckICCProFile(const char* feature, const WCHAR* path, IDeviceModelMgr* manager)
      : feature_(feature), path_(path), manager_(manager) {}
  virtual ~CCommCheckICCProFile() = default;

  // True when the file is accepted; Status() says why not.
  bool CheckInputFile();
  LONG Status() const { return status_; }

 private:
  int PathLimit();

  const char* feature_;
  const WCHAR* path_;
  IDeviceModelMgr* manager_;
  LONG status_ = 0;
};

}  // namespace Qvpf
