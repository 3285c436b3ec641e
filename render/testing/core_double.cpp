/*
 * Answers the page-description output's questions to the render core from tables and switches that
 * a test fills beforehand, and keeps what the output asked or set for the test to check
 * afterwards. Lookups by id or name fall back to a fixed "absent" answer when the table has no
 * entry. A property the output sets goes into the same table its later reads use, so it reads back
 * what it wrote.
 */
#include "core_double.h"

#include <cstring>

namespace Qvpf::Testing {
namespace {

// Cuts text that does not fit and still ends it with a zero: "Letter" into 4 bytes gives "Let". A
// null or zero-sized buffer is refused, since there is no room even for the terminator.
bool CopyText(const std::string& text, uint32_t size, char* buffer) {
  if (!buffer || size == 0) return false;
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return true;
}

}  // namespace

int32_t CoreDouble::EnsurePageStarted() {
  // Counted before the answer, so a test that sets a failing result still sees the attempt.
  ++pageStarts;
  return pageStartResult;
}

int32_t CoreDouble::SpoolPageTransform(const Matrix2x3& matrix) {
  spooledTransforms.push_back(matrix);
  return spoolResult;
}

uint32_t CoreDouble::GetDeviceProperty(uint16_t id, uint16_t* type, uint32_t* size, void* value) {
  // String entries win over a number under the same id. The caller gets a pointer into the table,
  // valid until that entry changes, and a size in bytes without the terminator.
  if (auto s = stringProperties.find(id); s != stringProperties.end()) {
    if (value) *static_cast<const char16_t**>(value) = s->second.c_str();
    if (type) *type = 6;
    if (size) *size = uint32_t(s->second.size() * 2);
    return 0;
  }
  auto it = properties.find(id);
  if (it == properties.end()) return 16;
  // A caller's size of 1 to 4 bytes is honoured; any other, or none, means the full 4.
  uint32_t width = size && *size >= 1 && *size <= 4 ? *size : 4;
  if (value) std::memcpy(value, &it->second, width);
  if (size) *size = width;
  return 0;
}

int32_t CoreDouble::GetDevicePropertyInt(uint16_t id) {
  auto it = properties.find(id);
  return it == properties.end() ? 0 : it->second;
}

int16_t CoreDouble::GetDevicePropertyShort(uint16_t id) { return int16_t(GetDevicePropertyInt(id)); }
uint16_t CoreDouble::GetDevicePropertyUShort(uint16_t id) { return uint16_t(GetDevicePropertyInt(id)); }

uint64_t CoreDouble::GetDevicePropertyTyped(uint16_t id, uint16_t type) {
  if (type == 6) {
    auto s = stringProperties.find(id);
    return s == stringProperties.end() ? 0 : uint64_t(reinterpret_cast<uintptr_t>(s->second.c_str()));
  }
  auto it = properties.find(id);
  if (it == properties.end()) return 0;
  switch (type) {
    // The type decides how the stored number widens: -1 comes back with all 64 bits set as type 2,
    // but as 65535 for type 3 and 255 for type 8.
    case 2: return uint64_t(int64_t(int16_t(it->second)));
    case 3: return uint16_t(it->second);
    case 8: return uint8_t(it->second);
    default: return uint64_t(int64_t(it->second));
  }
}

uint32_t CoreDouble::SetDeviceProperty(uint16_t id, const int32_t* value) {
  if (!value) return 16;
  properties[id] = *value;
  // Kept apart from the answers, so a test can tell what the output set from what the test put
  // there.
  propertiesSet[id] = *value;
  return 0;
}

uintptr_t CoreDouble::GetSettingById(uint16_t id, uint16_t, uint32_t) {
  auto it = settings.find(id);
  return it == settings.end() ? kSettingAbsent : it->second;
}

bool CoreDouble::ReadGpdKeywordValue(const char* keyword, uint32_t size, char* buffer) {
  // A null name must not reach find, which would build a std::string from it.
  auto it = keyword ? keywords.find(keyword) : keywords.end();
  return it != keywords.end() && CopyText(it->second, size, buffer);
}

bool CoreDouble::ReadSettingString(const char* feature, uint32_t size, char* buffer) {
  auto it = feature ? options.find(feature) : options.end();
  return it != options.end() && CopyText(it->second, size, buffer);
}

bool CoreDouble::IsPaperTypeDuplexable(const char* paperType) {
  auto it = paperType ? duplexablePaperTypes.find(paperType) : duplexablePaperTypes.end();
  return it != duplexablePaperTypes.end() && it->second;
}

int32_t CoreDouble::GetDddItemValue(uint16_t item, int32_t value, DddItemRecord& out) {
  auto it = dddItems.find({item, value});
  if (it == dddItems.end()) return 1;
  out = it->second;
  return 0;
}

void CoreDouble::TraceDdiEntry(const WCHAR* text) { traces.push_back(text ? text : u""); }

}  // namespace Qvpf::Testing
