// Two questions the render core asks of the device description before it
// picks a paper source or turns a page: may this source print both sides,
// and must the page be turned for the paper's feed direction.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "render_core.h"

namespace Qvpf {

constexpr uint16_t kDddSourceAttributes = 0x8002;
constexpr uint16_t kDddPaperTypeAttributes = 0x8003;

// One record of a description item: its kind, its duplex byte and, for a
// source, its paper codes with a feed value each.
struct DddItemRecord {
  uint16_t kind = 0;
  uint8_t duplex = 0;
  std::vector<std::pair<uint16_t, uint16_t>> paperCodes;
};

// The device-data description as these checks read it.
class IDddItems {
 public:
  virtual ~IDddItems() = default;
  // 0 with the record of `value` in `item`, other than 0 when unreadable.
  virtual int32_t GetDddItemValue(uint16_t item, int32_t value, DddItemRecord& out) = 0;
  virtual int32_t DescriptionFormat() = 0;
  // The "BypassPaperType" setting's paper type, -1 when it names none.
  virtual int32_t BypassPaperType() = 0;
};

struct TrayInformation {
  int32_t flag = 1;  // 0: the tray cannot take the job's sides
};

struct PagePaperInformation {
  uint16_t feedCode1 = 0, feedCode2 = 0;
  uint16_t paperSize = 0;
  int32_t source = 0;
  int32_t second = 0;       // with source 4: 1 when the sheet enters short edge first
  int32_t orientation = 0;  // 1 landscape
  int32_t mode = 0;         // 0 from orientation, 1 from the class value
  int32_t nupCount = 1;
  int32_t classValue = 1;
};

// Setting id of the job's paper type.
constexpr uint16_t kSettingPaperType = 266;

int32_t IsDuplexAllowedForSource(IRenderCore& core, IDddItems& items, const TrayInformation& tray, int32_t source);
int32_t GetPageRotationForPaper(IDddItems& items, const PagePaperInformation& info);

}  // namespace Qvpf
