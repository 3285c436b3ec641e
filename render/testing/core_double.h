// A table-driven stand-in of the render core's services for tests of the
// page-description output: answers come from tables and switches the test
// sets, and what the output asked of the core is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "render_core.h"

namespace Qvpf::Testing {

class CoreDouble : public IRenderCore {
 public:
  // Answers.
  int32_t pageStartResult = 0;
  bool overlayDrawing = false;
  int32_t watermarkPassMode = 0;
  int32_t spoolResult = 0;
  std::map<uint16_t, int32_t> properties;  // numbers (type 1); absent ids are not available
  std::map<uint16_t, std::u16string> stringProperties;
  std::map<uint16_t, uintptr_t> settings;
  std::map<std::string, std::string> keywords;   // model keyword -> value
  std::map<std::string, std::string> options;    // feature -> current option
  std::map<std::string, bool> duplexablePaperTypes;
  std::map<std::pair<uint16_t, int32_t>, DddItemRecord> dddItems;  // (item, value); absent ones unreadable
  int32_t descriptionFormat = 512;
  bool watermarkDrawing = false, headerFooterDrawing = false;
  bool watermarkLayerMode = false, otherWatermarkMode = false, bookletHeaderFooter = false;

  // Records.
  int pageStarts = 0;
  std::vector<Matrix2x3> spooledTransforms;
  std::vector<std::u16string> traces;
  std::map<uint16_t, int32_t> propertiesSet;

  int32_t EnsurePageStarted() override;
  bool IsOverlayDrawing() override { return overlayDrawing; }
  int32_t GetWatermarkPassMode() override { return watermarkPassMode; }
  int32_t SpoolPageTransform(const Matrix2x3& matrix) override;
  uint32_t GetDeviceProperty(uint16_t id, uint16_t* type, uint32_t* size, void* value) override;
  int32_t GetDevicePropertyInt(uint16_t id) override;
  int16_t GetDevicePropertyShort(uint16_t id) override;
  uint16_t GetDevicePropertyUShort(uint16_t id) override;
  uint64_t GetDevicePropertyTyped(uint16_t id, uint16_t type) override;
  uint32_t SetDeviceProperty(uint16_t id, const int32_t* value) override;
  uintptr_t GetSettingById(uint16_t id, uint16_t type, uint32_t size) override;
  bool ReadGpdKeywordValue(const char* keyword, uint32_t size, char* buffer) override;
  bool ReadSettingString(const char* feature, uint32_t size, char* buffer) override;
  bool IsPaperTypeDuplexable(const char* paperType) override;
  int32_t GetDddItemValue(uint16_t item, int32_t value, DddItemRecord& out) override;
  int32_t GetDescriptionFormat() override { return descriptionFormat; }
  void TraceDdiEntry(const WCHAR* text) override;
  bool IsWatermarkDrawing() override { return watermarkDrawing; }
  bool IsHeaderFooterDrawing() override { return headerFooterDrawing; }
  bool WatermarkLayerMode() override { return watermarkLayerMode; }
  bool OtherWatermarkMode() override { return otherWatermarkMode; }
  bool BookletHeaderFooter() override { return bookletHeaderFooter; }
};

}  // namespace Qvpf::Testing
