// Two questions the render core asks of the device description before it
// picks a paper source or turns a page: may this source print both sides,
// and must the page be turned for the paper's feed direction.
#pragma once

#include <cstdint>

#include "render_core.h"

namespace Qvpf {

constexpr uint16_t kDddSourceAttributes = 0x8002;
constexpr uint16_t kDddPaperTypeAttributes = 0x8003;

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

// Setting naming the bypass tray's paper type.
constexpr const char* kBypassPaperTypeSetting = "BypassPaperType";

int32_t IsDuplexAllowedForSource(IRenderCore& core, const TrayInformation& tray, int32_t source);
int32_t GetPageRotationForPaper(IRenderCore& core, const PagePaperInformation& info);

}  // namespace Qvpf
