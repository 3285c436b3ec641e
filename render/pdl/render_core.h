// The services of the render core that page-description output uses,
// named and shaped as the core gives them, for the one render device they
// belong to. The core implements this over its device record; tests use
// the table-driven double in render/testing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "win/types.h"

namespace Qvpf {

// 2 x 3 matrix: x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy.
struct Matrix2x3 {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// A device-description item's record as the output reads it: its kind, its
// duplex byte and, for a paper source, its paper codes with a feed value each.
struct DddItemRecord {
  uint16_t kind = 0;
  uint8_t duplex = 0;
  std::vector<std::pair<uint16_t, uint16_t>> paperCodes;
};

class IRenderCore {
 public:
  virtual ~IRenderCore() = default;

  // Begins the page in the stream at the first drawing call; -1 after
  // marking the job aborted.
  virtual int32_t EnsurePageStarted() = 0;
  // True while the watermark or the header and footer of the user-interface
  // plug-in is being drawn.
  virtual bool IsOverlayDrawing() = 0;
  // Other than 0 while every drawing call of a watermark is drawn twice.
  virtual int32_t GetWatermarkPassMode() = 0;
  // Makes the matrix the current page transform, or records it in the page
  // spool; 0 or -1.
  virtual int32_t SpoolPageTransform(const Matrix2x3& matrix) = 0;

  // Device properties: status 0 found, 16 not available.
  virtual uint32_t GetDeviceProperty(uint16_t id, uint16_t* type, uint32_t* size, void* value) = 0;
  virtual int32_t GetDevicePropertyInt(uint16_t id) = 0;
  virtual int16_t GetDevicePropertyShort(uint16_t id) = 0;
  virtual uint16_t GetDevicePropertyUShort(uint16_t id) = 0;
  // The value (or a string's pointer) as one 64-bit number; 0 when not
  // available or of another type.
  virtual uint64_t GetDevicePropertyTyped(uint16_t id, uint16_t type) = 0;
  virtual uint32_t SetDeviceProperty(uint16_t id, const int32_t* value) = 0;
  // The job setting (numbers in the low bits, strings as the pointer), or
  // kSettingAbsent.
  static constexpr uintptr_t kSettingAbsent = 0xFFFFFFFFu;
  virtual uintptr_t GetSettingById(uint16_t id, uint16_t type, uint32_t size) = 0;

  // Model keyword and feature option text; true when found.
  virtual bool ReadGpdKeywordValue(const char* keyword, uint32_t size, char* buffer) = 0;
  virtual bool ReadSettingString(const char* feature, uint32_t size, char* buffer) = 0;
  // The paper type by its option name (as "BypassPaperType" holds it).
  virtual bool IsPaperTypeDuplexable(const char* paperType) = 0;

  // Device-description item `item` for the record id `value` (0x8002 a
  // paper source's attributes, 0x8003 a paper type's): 0 with the record,
  // other than 0 when it cannot be read.
  virtual int32_t GetDddItemValue(uint16_t item, int32_t value, DddItemRecord& out) = 0;
  // The description's format version; 0 without a description.
  virtual int32_t GetDescriptionFormat() = 0;

  // Writes "IN <<" and the text to the trace log when tracing is on.
  virtual void TraceDdiEntry(const WCHAR* text) = 0;

  // Fields of the device record read by the overlay rules: the overlay
  // being drawn, and the job's watermark and booklet switches.
  virtual bool IsWatermarkDrawing() = 0;
  virtual bool IsHeaderFooterDrawing() = 0;
  virtual bool WatermarkLayerMode() = 0;     // setting 1288
  virtual bool OtherWatermarkMode() = 0;
  virtual bool BookletHeaderFooter() = 0;
};

}  // namespace Qvpf
