// The name of the job-information file that hands a job's settings from the
// user interface to the render side. Both plug-ins compile this one class and
// compute the name from the same spooler job, so the two must agree byte for
// byte: the name is the 83-byte record below written in hexadecimal.
#pragma once

#include <cstdint>
#include <string>

#include "windows.h"

namespace Qvpf {

// Record layout; its bytes are the name, so it is fixed.
constexpr size_t kJobNameRecordSize = 83;
constexpr size_t kJobNameUserOffset = 9;
constexpr size_t kJobNameMachineOffset = 51;
// Characters kept of each name (the record keeps a NUL after them).
constexpr size_t kJobNameUserChars = 20;
constexpr size_t kJobNameMachineChars = 15;
// 166 digits and ".fif".
constexpr size_t kJobInfoFileNameLength = 2 * kJobNameRecordSize + 4;

class CJobInfoFileName {
 public:
  CJobInfoFileName() = default;
  virtual ~CJobInfoFileName() = default;

  // E_FAIL (name untouched) until SetJobData has run, else S_OK.
  virtual HRESULT GetFileName(std::u16string& name) const;
  // Takes the submission time, the last 20 characters of the user name and
  // the first 15 of the machine name. Always 0.
  virtual HRESULT SetJobData(const JOB_INFO_1W& job);

 private:
  uint8_t record_[kJobNameRecordSize] = {};
  uint8_t valid_ = 0;
};

}  // namespace Qvpf
