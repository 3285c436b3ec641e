/*
 * Turns one field of a settings block into option text and back. Callers pass the block with each
 * call; the typed setters and getters check the entry's type and count, then go through SetBytes
 * and GetBytes, which apply the field's offset and size. A pick-one field translates its stored
 * number through a map of option names read from the description, while the other kind formats and
 * parses the value itself. Pick-one maps are shared between objects through a memo under a lock,
 * but the objects' own cached members have no lock.
 */
#include "model/FeatureOnDevmode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "description/DescriptionMemo.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr DWORD kCharBuffer = 1024;

// The format must match the type of the value passed, since nothing checks it here. snprintf cuts
// the result at 255 characters and always terminates it.
std::string Print(const char* format, auto value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

LONG CFeatureOnDevmode::GetFieldSize() const {
  if (entry_.count < 0 || entry_.elementSize < 0) return 0;
  // The product is taken in 64 bits so that it cannot wrap: a count of 65536 with elements of
  // 65536 bytes gives 4294967296, which exceeds INT32_MAX and yields 0.
  const int64_t size = int64_t{entry_.count} * entry_.elementSize;
  return size > INT32_MAX ? 0 : static_cast<LONG>(size);
}

// The length is that of the data, not of the field. The block must reach at least to offset plus
// field size, because its own length is not known here.
bool CFeatureOnDevmode::SetBytes(BYTE* block, const void* data, DWORD length) {
  if (length == 0 || !block || !data || entry_.offset < 0) return false;
  const DWORD size = static_cast<DWORD>(GetFieldSize());
  BYTE* field = block + entry_.offset;
  // Clearing first keeps the tail of a longer old value from surviving behind a shorter new one.
  // With a field of 8 bytes and 3 bytes of data, the last 5 become zero.
  std::memset(field, 0, size);
  std::memcpy(field, data, length < size ? length : size);
  return true;
}

// The caller's buffer may be wider than the field; the zeroed remainder is what lets GetUnsigned
// and GetSigned read 1-byte and 2-byte fields into four bytes.
bool CFeatureOnDevmode::GetBytes(const BYTE* block, void* buffer, DWORD length) {
  if (length == 0 || !block || !buffer || entry_.offset < 0) return false;
  const DWORD size = static_cast<DWORD>(GetFieldSize());
  std::memset(buffer, 0, length);
  std::memcpy(buffer, block + entry_.offset, length < size ? length : size);
  return true;
}

// The size is in bytes, not characters, and has to include the terminator if one is to be stored.
bool CFeatureOnDevmode::SetWideText(BYTE* block, const WCHAR* text, DWORD bytes) {
  return entry_.dataType == kDataStr && SetBytes(block, text, bytes);
}

bool CFeatureOnDevmode::GetWideText(const BYTE* block, WCHAR* buffer, DWORD length) {
  return entry_.dataType == kDataStr && GetBytes(block, buffer, length);
}

bool CFeatureOnDevmode::SetReal(BYTE* block, double value) {
  if (entry_.count != 1) return false;
  if (entry_.dataType == kDataFloat) {
    // Converted before copying, because the raw bytes of a double are not those of a float.
    const float f = static_cast<float>(value);
    return SetBytes(block, &f, sizeof f);
  }
  return entry_.dataType == kDataDouble && SetBytes(block, &value, sizeof value);
}

bool CFeatureOnDevmode::GetReal(const BYTE* block, double& value) {
  if (entry_.count != 1) return false;
  if (entry_.dataType == kDataFloat) {
    float f = 0;
    if (!GetBytes(block, &f, sizeof f)) return false;
    value = f;
    return true;
  }
  return entry_.dataType == kDataDouble && GetBytes(block, &value, sizeof value);
}

// Little-endian like the device mode itself, so a narrower field keeps the
// low bytes.
bool CFeatureOnDevmode::SetUnsigned(BYTE* block, DWORD value) {
  if (entry_.count != 1 || !IsUnsignedType()) return false;
  const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
  return SetBytes(block, bytes, 4);
}

// Negative values keep their two's complement low bytes: -2 in a two-byte field is stored as FE
// FF, which GetSigned widens again.
bool CFeatureOnDevmode::SetSigned(BYTE* block, LONG value) {
  if (entry_.count != 1 || !IsSignedType()) return false;
  const DWORD u = static_cast<DWORD>(value);
  const BYTE bytes[4] = {BYTE(u), BYTE(u >> 8), BYTE(u >> 16), BYTE(u >> 24)};
  return SetBytes(block, bytes, 4);
}

bool CFeatureOnDevmode::GetUnsigned(const BYTE* block, DWORD& value) {
  if (entry_.count != 1 || !IsUnsignedType()) return false;
  BYTE b[4];
  if (!GetBytes(block, b, 4)) return false;
  value = DWORD{b[0]} | DWORD{b[1]} << 8 | DWORD{b[2]} << 16 | DWORD{b[3]} << 24;
  return true;
}

bool CFeatureOnDevmode::GetSigned(const BYTE* block, LONG& value) {
  if (entry_.count != 1 || !IsSignedType()) return false;
  BYTE b[4];
  if (!GetBytes(block, b, 4)) return false;
  const DWORD u = DWORD{b[0]} | DWORD{b[1]} << 8 | DWORD{b[2]} << 16 | DWORD{b[3]} << 24;
  // GetBytes fills the missing high bytes with zeros, so a narrow negative has to be
  // sign-extended: FE FF in a short field arrives as 0x0000FFFE and becomes -2.
  switch (entry_.dataType) {
    case kDataChar: value = static_cast<int8_t>(u & 0xFF); break;
    case kDataShort: value = static_cast<int16_t>(u & 0xFFFF); break;
    default: value = static_cast<LONG>(u); break;
  }
  return true;
}

void CFeatureOnDevmode::GetDefaultOptionText(std::string& text) {
  // The description is asked only while no text is held, so a text given to SetDefaultOptionText
  // takes precedence. An empty result is not remembered and is looked up again on the next call.
  if (defaultText_.empty() && description_.GetDescription()) {
    if (const char* value = description_.GetDescription()->GetValueByEntry(entry_.defaultEntry)) defaultText_ = value;
  }
  text = defaultText_;
}

// ---- pick-one ----

namespace {

// The value maps of one description's pick-one features, by feature entry,
// made as fields ask for them. Every settings store of every manager makes
// its own field objects, and each walked the feature's options again.
struct PickOneMaps {
  // Guards byFeature only. The maps it points to are const once inserted, so they are read without
  // the lock.
  mutable std::mutex lock;
  mutable std::unordered_map<DWORD, std::shared_ptr<const PickOneValueMap>> byFeature;
};

// On a failed search the result is an empty map, not null. The names are kept as the description's
// own pointers, so the map must not be used after that text is gone.
std::shared_ptr<const PickOneValueMap> ReadValueMap(CDeviceDescription_PlugIn& d, DWORD featureEntry) {
  auto values = std::make_shared<PickOneValueMap>();
  const DxdNode feature{nullptr, featureEntry};
  std::vector<DxdNode> options;
  if (FAILED(d.FindAll(&feature, "*Option:", options))) return values;
  values->reserve(options.size());
  LONG number = 0;
  for (const DxdNode& option : options) {
    const char* name = d.GetValue(&option);
    if (!name) continue;
    DxdNode valueNode;
    LONG value = 0;
    const char* text = SUCCEEDED(d.FindChild(&option, &valueNode, "*Value:", 0)) ? d.GetValue(&valueNode) : nullptr;
    // An option without a readable number takes the previous one plus 1, as an enum does, but
    // counting starts at 1. Values "5", none, none give 5, 6, 7; a first option without a value
    // gets 1.
    number = text && *text && ParseInt(text, value) ? value : number + 1;
    values->emplace_back(number, name);
  }
  // One block, not a tree node an option: sorted by number (nearly always
  // so already), of a number taken twice the first option kept.
  const auto byNumber = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The sort must be stable, because unique keeps the first of equal neighbours. Options A=2, B=1,
  // C=2 become B, A, C, and C is then dropped.
  if (!std::is_sorted(values->begin(), values->end(), byNumber))
    std::stable_sort(values->begin(), values->end(), byNumber);
  const auto sameNumber = [](const auto& a, const auto& b) { return a.first == b.first; };
  values->erase(std::unique(values->begin(), values->end(), sameNumber), values->end());
  return values;
}

}  // namespace

void CFeatureOnDevmode_pickOne::BuildValueMap() {
  if (mapBuilt_) return;
  // Set before any work, so a missing description is not retried: values_ stays null and both text
  // conversions return false.
  mapBuilt_ = true;
  CDeviceDescription_PlugIn* d = description_.GetDescription();
  if (!d) return;
  // Only a compiled image answers the same for its whole life.
  if (typeid(*d) != typeid(CDeviceDescription_PlugIn_bin)) {
    values_ = ReadValueMap(*d, entry_.featureEntry);
    return;
  }
  static CDescriptionMemo<PickOneMaps> memo("qvfw pick-one value maps");
  std::shared_ptr<const PickOneMaps> maps = memo.Find(*d);
  // After Keep the memo is asked again, so that this object works with the instance the memo
  // holds. If there is still none, the map is read for this object alone.
  if (!maps) {
    memo.Keep(*d, std::make_shared<PickOneMaps>());
    maps = memo.Find(*d);
  }
  if (maps) {
    std::lock_guard<std::mutex> g(maps->lock);
    const auto it = maps->byFeature.find(entry_.featureEntry);
    if (it != maps->byFeature.end()) {
      values_ = it->second;
      return;
    }
  }
  // Read outside the lock so that other features need not wait. Two threads may read the same
  // feature at once; emplace then keeps the first map, and the later thread goes on with its own
  // copy.
  values_ = ReadValueMap(*d, entry_.featureEntry);
  if (maps) {
    std::lock_guard<std::mutex> g(maps->lock);
    maps->byFeature.emplace(entry_.featureEntry, values_);
  }
}

bool CFeatureOnDevmode_pickOne::GetValueText(const BYTE* block, const char** text) {
  if (!text) return false;
  LONG number = 0;
  if (IsSignedType()) {
    if (!GetSigned(block, number)) return false;
  } else if (IsUnsignedType()) {
    DWORD u = 0;
    if (!GetUnsigned(block, u)) return false;
    // The map's keys are signed, so a large DWORD is matched by its bit pattern: 0xFFFFFFFF finds
    // the option numbered -1.
    number = static_cast<LONG>(u);
  } else {
    return false;
  }
  BuildValueMap();
  if (!values_) return false;
  // Binary search relies on the order ReadValueMap leaves. lower_bound yields the next larger
  // number when there is no exact match, hence the comparison after it.
  const auto it = std::lower_bound(values_->begin(), values_->end(), number,
                                   [](const auto& entry, LONG n) { return entry.first < n; });
  if (it == values_->end() || it->first != number) return false;
  *text = it->second;
  return true;
}

bool CFeatureOnDevmode_pickOne::SetValueText(BYTE* block, const char* text) {
  if (!text) return false;
  BuildValueMap();
  if (!values_) return false;
  // Searched linearly, since the map is ordered by number, not name. The comparison is
  // case-sensitive, and a name that appears twice gives its lowest number.
  for (const auto& [number, name] : *values_) {
    if (std::strcmp(name, text) != 0) continue;
    if (IsSignedType()) return SetSigned(block, number);
    if (IsUnsignedType()) return SetUnsigned(block, static_cast<DWORD>(number));
    return false;
  }
  return false;
}

// ---- any ----

const char* CFeatureOnDevmode_any::Keep(const std::string& text) { return texts_.insert(text).first->c_str(); }

// Most texts go into texts_, a set whose nodes never move, so earlier pointers survive later reads
// and equal texts share one entry. The set grows with each distinct value read. A multi-byte BYTE
// field reuses hex_ instead, which the next read overwrites.
bool CFeatureOnDevmode_any::GetValueText(const BYTE* block, const char** text) {
  if (!block || !text) return false;
  switch (entry_.dataType) {
    case kDataChar: {
      if (entry_.count < 1) return false;
      char buffer[kCharBuffer];
      if (!GetBytes(block, buffer, sizeof buffer)) return false;
      // A field longer than the buffer gives its first 1023 bytes.
      const DWORD end = static_cast<DWORD>(entry_.count) < kCharBuffer ? entry_.count - 1 : kCharBuffer - 1;
      buffer[end] = '\0';
      *text = Keep(buffer);
      return true;
    }
    case kDataShort:
    case kDataLong: {
      LONG value = 0;
      if (!GetSigned(block, value)) return false;
      *text = Keep(Print("%ld", static_cast<long>(value)));
      return true;
    }
    case kDataFloat:
    case kDataDouble: {
      double value = 0;
      if (!GetReal(block, value)) return false;
      *text = Keep(Print("%lf", value));
      return true;
    }
    case kDataBool: {
      DWORD value = 0;
      if (!GetUnsigned(block, value)) return false;
      *text = value ? "True" : "False";
      return true;
    }
    case kDataByte:
      if (entry_.count > 1) {
        const LONG size = GetFieldSize();
        if (size <= 0) return false;
        std::vector<BYTE> bytes(size);
        if (!GetBytes(block, bytes.data(), size)) return false;
        hex_ = BytesToHexString(bytes.data(), size);
        *text = hex_.c_str();
        return true;
      }
      [[fallthrough]];
    case kDataWord:
    case kDataDword: {
      DWORD value = 0;
      if (!GetUnsigned(block, value)) return false;
      *text = Keep(Print("%lu", static_cast<unsigned long>(value)));
      return true;
    }
    case kDataStr: {
      if (entry_.count < 1) return false;
      // The extra unit stays zero, so the length search ends even when the field is full and has
      // no terminator of its own.
      std::u16string wide(static_cast<size_t>(entry_.count) + 1, u'\0');
      if (!GetWideText(block, wide.data(), static_cast<DWORD>(entry_.count) * 2)) return false;
      wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
      *text = Keep(WideToUtf8(wide));
      return true;
    }
    default:
      return false;
  }
}

bool CFeatureOnDevmode_any::SetValueText(BYTE* block, const char* text) {
  if (!block || !text) return false;
  switch (entry_.dataType) {
    case kDataChar: {
      if (entry_.count < 1) return false;
      const size_t length = std::strlen(text);
      // n counts the terminator and is capped at the field: with a count of 8, "AB" gives 3, while
      // a text of 10 characters gives 8, that is 7 characters and the terminator. Empty text gives
      // 1, so SetBytes still clears the field.
      const size_t n = length + 1 < static_cast<size_t>(entry_.count) ? length + 1 : entry_.count;
      std::string bytes(text, n - 1);
      bytes.push_back('\0');
      return SetBytes(block, bytes.data(), static_cast<DWORD>(n));
    }
    case kDataShort:
    case kDataLong: {
      LONG value = 0;
      return ParseInt(text, value) && SetSigned(block, value);
    }
    case kDataFloat:
    case kDataDouble: {
      double value = 0;
      // Text that does not start with a number is stored as 0, unlike the integer types, where a
      // failed parse leaves the field unchanged.
      if (std::sscanf(text, "%lf", &value) != 1) value = 0;
      return SetReal(block, value);
    }
    case kDataBool:
      // Only the exact text "False" stores 0; any other text, even an empty one, stores 1.
      return SetUnsigned(block, std::strcmp(text, "False") == 0 ? 0 : 1);
    case kDataByte:
      if (entry_.count > 1) {
        const LONG size = GetFieldSize();
        const size_t length = std::strlen(text);
        // An odd digit count is a broken value, not a short one.
        if (size <= 0 || length % 2 != 0) return false;
        // The vector starts zeroed and is written at full field size, so fewer digits than the
        // field holds leave zeros at its end.
        std::vector<BYTE> bytes(size);
        DWORD capacity = static_cast<DWORD>(size);
        if (HexToBytes(text, bytes.data(), capacity) != S_OK) return false;
        return SetBytes(block, bytes.data(), static_cast<DWORD>(size));
      }
      [[fallthrough]];
    case kDataWord:
    case kDataDword: {
      DWORD value = 0;
      return ParseUInt(text, value) && SetUnsigned(block, value);
    }
    case kDataStr: {
      if (entry_.count < 1) return false;
      std::u16string wide = Utf8ToWide(text);
      // One unit is reserved for the terminator, which the + 2 below adds in bytes: with a count
      // of 4, "ABCDE" is cut to "ABC" and 8 bytes are written.
      if (wide.size() > static_cast<size_t>(entry_.count) - 1) wide.resize(entry_.count - 1);
      return SetWideText(block, wide.c_str(), static_cast<DWORD>(wide.size()) * 2 + 2);
    }
    default:
      return false;
  }
}

}  // namespace Qvpf
