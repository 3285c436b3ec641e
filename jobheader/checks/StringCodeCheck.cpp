/*
 * Tests a text against the code ranges and inhibited codes that the device model describes for a
 * field. The constructors read the four lists once, and every check works on those copies.
 * CheckString first converts UTF-16 to the device's code page, while CheckMultiByte takes bytes
 * already in it; both then leave the verdict to WalkBytes. The code page is asked for again at
 * each check.
 */
#include "checks/StringCodeCheck.h"

#include <cstdlib>
#include <cstring>

#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "81,40,9F,FC": each non-zero number's low byte, in order.
void AppendCodes(const std::string& value, std::vector<BYTE>& list) {
  const char* at = value.c_str();
  for (;;) {
    while (IsBlank(*at)) ++at;
    char* end = nullptr;
    const unsigned long number = std::strtoul(at, &end, 16);
    // Without a hex digit `end` stays at `at`, so "zz" adds nothing. A zero is dropped, not
    // stored, and the codes after it move up one place: "0,41" gives the single byte 41.
    if (end != at && number != 0) list.push_back(BYTE(number & 0xFF));
    if (*end == '\0') return;
    // Anything between the number and the next comma is skipped, so "20 x,7E" gives 20 and 7E.
    const char* comma = std::strchr(end, ',');
    if (!comma) return;
    at = comma + 1;
  }
}

}  // namespace

CCheckStringCode::CCheckStringCode(IDeviceModelMgr* manager, const char* feature)
    : manager_(manager), name_(feature ? feature : "") {
  ReadAll(false);
}

CCheckStringCode::CCheckStringCode(IDeviceModelMgr* manager, const char* group, const char* item)
    : manager_(manager), name_(group ? group : ""), item_(item ? item : "") {
  ReadAll(true);
}

void CCheckStringCode::ReadAll(bool item) {
  ReadCodeList("*MinMaxSb:", sbRanges_, item);
  ReadCodeList("*MinMaxDb:", dbRanges_, item);
  ReadCodeList("*InhibitCharsSb:", sbInhibited_, item);
  ReadCodeList("*InhibitCharsDb:", dbInhibited_, item);
}

void CCheckStringCode::ReadCodeList(const char* keyword, std::vector<BYTE>& list, bool item) {
  // Cleared before the early returns, so a missing manager or attribute leaves an empty list,
  // which the checks take as not described.
  list.clear();
  if (!manager_) return;
  std::vector<std::string> values;
  const HRESULT hr = item ? manager_->GetOptionAttribute(name_, item_, keyword, values)
                          : manager_->GetFeatureAttribute(name_, keyword, values);
  if (hr != S_OK) return;
  // All values go into one list, so a range may begin in one value and end in the next.
  for (const std::string& value : values) AppendCodes(value, list);
}

bool CCheckStringCode::IsInDbRange(const BYTE* code) const {
  // An incomplete quadruple makes the whole list unusable, not just its tail.
  if (!code || dbRanges_.size() % 4 != 0) return false;
  // Lead and trail are compared as one 16-bit number, so 81,40,9F,FC takes every pair from 8140 to
  // 9FFC, 8230 included; the trail byte has no range of its own.
  const unsigned c = unsigned(code[0]) << 8 | code[1];
  for (size_t i = 0; i + 3 < dbRanges_.size(); i += 4) {
    const unsigned low = unsigned(dbRanges_[i]) << 8 | dbRanges_[i + 1];
    const unsigned high = unsigned(dbRanges_[i + 2]) << 8 | dbRanges_[i + 3];
    if (low <= c && c <= high) return true;
  }
  return false;
}

bool CCheckStringCode::WalkBytes(std::string_view bytes, UINT codePage, bool singleByte) const {
  for (size_t i = 0; i < bytes.size();) {
    const BYTE c = BYTE(bytes[i]);
    // False for every byte of a page without double-byte characters, which sends the whole text
    // through the single-byte lists.
    if (IsDBCSLeadByteEx(codePage, c)) {
      // A lead byte without its trail byte is no character of the page.
      if (singleByte || i + 1 >= bytes.size()) return false;
      const BYTE pair[2] = {c, BYTE(bytes[i + 1])};
      if (!IsInDbRange(pair)) return false;
      for (size_t k = 0; k + 1 < dbInhibited_.size(); k += 2)
        if (dbInhibited_[k] == pair[0] && dbInhibited_[k + 1] == pair[1]) return false;
      i += 2;
      continue;
    }
    bool inRange = false;
    for (size_t k = 0; k + 1 < sbRanges_.size(); k += 2) {
      if (sbRanges_[k] <= c && c <= sbRanges_[k + 1]) {
        inRange = true;
        break;
      }
    }
    // With no single-byte range described, every single-byte character ends here, even if
    // double-byte ranges exist.
    if (!inRange) return false;
    for (BYTE inhibited : sbInhibited_)
      if (inhibited == c) return false;
    ++i;
  }
  return true;
}

bool CCheckStringCode::CheckString(std::u16string_view text, bool singleByte) {
  // Only the empty text has no length; a failed measure is no pass.
  if (text.empty()) return true;
  const UINT codePage = manager_ ? GetDeviceCodePage(*manager_) : GetACP();
  const int length =
      WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  // Comes after the measure, so an unusable code page refuses the text even when nothing is
  // described. Inhibited codes take effect only if a range list counts.
  if (sbRanges_.empty() && (dbRanges_.empty() || singleByte)) return true;
  std::string bytes(size_t(length), '\0');
  BOOL usedDefault = FALSE;
  // A character the page lacks turns into the default character, which may itself be in range ('?'
  // is 3F, inside 20..7E); `usedDefault` exposes that. WC_NO_BEST_FIT_CHARS keeps look-alikes from
  // being substituted unnoticed.
  if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()), bytes.data(), length,
                          nullptr, &usedDefault) != length ||
      usedDefault)
    return false;
  return WalkBytes(bytes, codePage, singleByte);
}

bool CCheckStringCode::CheckMultiByte(const char* text) {
  if (!text || (sbRanges_.empty() && dbRanges_.empty())) return true;
  const UINT codePage = manager_ ? GetDeviceCodePage(*manager_) : GetACP();
  return WalkBytes(text, codePage, false);
}

}  // namespace Qvpf
