#include "shared/JobInfoFileName.h"

#include <cstring>

namespace Qvpf {
namespace {

size_t Length(const WCHAR* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

void PutU16(uint8_t* at, WORD value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Code units little-endian at a byte position: the arrays start at odd
// offsets, so they are written as bytes.
void PutText(uint8_t* at, const WCHAR* text, size_t count) {
  for (size_t i = 0; i < count; ++i) PutU16(at + 2 * i, static_cast<WORD>(text[i]));
}

}  // namespace

HRESULT CJobInfoFileName::SetJobData(const JOB_INFO_1W& job) {
  std::memset(record_, 0, sizeof record_);
  const SYSTEMTIME& t = job.Submitted;
  PutU16(record_ + 0, t.wYear);
  record_[2] = static_cast<uint8_t>(t.wMonth);
  record_[3] = static_cast<uint8_t>(t.wDay);
  record_[4] = static_cast<uint8_t>(t.wHour);
  record_[5] = static_cast<uint8_t>(t.wMinute);
  record_[6] = static_cast<uint8_t>(t.wSecond);
  PutU16(record_ + 7, t.wMilliseconds);

  size_t user = Length(job.pUserName);
  size_t keep = user < kJobNameUserChars ? user : kJobNameUserChars;
  if (keep) PutText(record_ + kJobNameUserOffset, job.pUserName + (user - keep), keep);

  size_t machine = Length(job.pMachineName);
  keep = machine < kJobNameMachineChars ? machine : kJobNameMachineChars;
  if (keep) PutText(record_ + kJobNameMachineOffset, job.pMachineName, keep);

  valid_ = 1;
  return 0;
}

HRESULT CJobInfoFileName::GetFileName(std::u16string& name) const {
  if (!valid_) return E_FAIL;
  // Standard hexadecimal: a table that gave two values one digit would give
  // two jobs one file.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::u16string text;
  text.reserve(kJobInfoFileNameLength);
  for (uint8_t byte : record_) {
    text.push_back(static_cast<char16_t>(kDigits[byte >> 4]));
    text.push_back(static_cast<char16_t>(kDigits[byte & 0x0F]));
  }
  text += u".fif";
  name = std::move(text);
  return S_OK;
}

}  // namespace Qvpf
