// Checks of user-entered texts against the characters the device accepts for
// one field: single- and double-byte code ranges and inhibited codes of the
// device's code page, read from the description.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

class CCheckStringCode {
 public:
  // The lists of a feature ("*MinMaxSb:" and the rest as feature attributes).
  CCheckStringCode(IDeviceModelMgr* manager, const char* feature);
  // The lists of an item inside a description group, such as "PJLInfo"/"CNAM".
  CCheckStringCode(IDeviceModelMgr* manager, const char* group, const char* item);
  virtual ~CCheckStringCode() = default;
  CCheckStringCode(const CCheckStringCode&) = delete;
  CCheckStringCode& operator=(const CCheckStringCode&) = delete;

  // True when the text is acceptable. With `singleByte` set no double-byte
  // character is accepted, and no range list but the single-byte one counts.
  bool CheckString(std::u16string_view text, bool singleByte);
  // A text already in the device's code page; null is accepted.
  bool CheckMultiByte(const char* text);
  // `code` points at a lead byte followed by its trail byte.
  bool IsInDbRange(const BYTE* code) const;

  const std::vector<BYTE>& SingleByteRanges() const { return sbRanges_; }
  const std::vector<BYTE>& SingleByteInhibited() const { return sbInhibited_; }
  const std::vector<BYTE>& DoubleByteRanges() const { return dbRanges_; }
  const std::vector<BYTE>& DoubleByteInhibited() const { return dbInhibited_; }

 protected:
  void ReadCodeList(const char* keyword, std::vector<BYTE>& list, bool item);

 private:
  void ReadAll(bool item);
  // Walks bytes of the device's code page; `singleByte` refuses every lead byte.
  bool WalkBytes(std::string_view bytes, UINT codePage, bool singleByte) const;

  std::vector<BYTE> sbRanges_;
  std::vector<BYTE> sbInhibited_;
  std::vector<BYTE> dbRanges_;
  std::vector<BYTE> dbInhibited_;
  IDeviceModelMgr* manager_;
  std::string name_;
  std::string item_;
};

}  // namespace Qvpf
