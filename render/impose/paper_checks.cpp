/*
 * Decides from the core's device description and settings whether a tray may feed a two-sided job,
 * and by how many degrees a page is turned to suit its paper's feed. Both answers are worked out
 * afresh on each call, with nothing kept between calls.
 */
#include "paper_checks.h"

namespace Qvpf {
namespace {

// Duplex unless the description says otherwise: an unreadable item, an old
// description or a record of another kind allows it.
bool AttributesAllowDuplex(IRenderCore& core, uint16_t item, int32_t value) {
  DddItemRecord rec;
  if (core.GetDddItemValue(item, value, rec) != 0) return true;
  if (core.GetDescriptionFormat() < 512) return true;
  if (rec.kind != 5 && rec.kind != 6) return true;
  return rec.duplex != 0;
}

// Returns 1 or 2 for a known feed, or 0 for undecided, which sends the caller on to its next
// source; code 0x0606 leaves the choice to the paper size.
int32_t FeedClass(uint16_t code, uint16_t paperSize) {
  switch (code) {
    case 0x0101:
    case 0x0202:
      return 1;
    case 0x0303:
    case 0x0404:
      return 2;
    case 0x0606:
      switch (paperSize) {
        case 1: case 9: case 13: case 258: case 283: return 2;
        case 3: case 8: case 12: case 257: case 282: return 1;
        default: return 0;
      }
    default:
      return 0;
  }
}

}  // namespace

int32_t IsDuplexAllowedForSource(IRenderCore& core, const TrayInformation& tray, int32_t t) {
  if (t == 7) {
    if (tray.flag == 0) return 0;
  } else {
    if (t != 0 && !AttributesAllowDuplex(core, kDddSourceAttributes, t)) return 0;
    if (t == 4) {
      if (tray.flag == 0) return 0;
      char bypass[128];
      // An empty text names no paper type.
      if (core.ReadSettingString(kBypassPaperTypeSetting, sizeof bypass, bypass) && bypass[0] &&
          !core.IsPaperTypeDuplexable(bypass))
        return 0;
    }
  }
  // Reached for tray 7 too, so the paper type can still forbid duplex; an absent setting forbids
  // nothing.
  uintptr_t type = core.GetSettingById(kSettingPaperType, 1, 4);
  if (type != IRenderCore::kSettingAbsent &&
      !AttributesAllowDuplex(core, kDddPaperTypeAttributes, static_cast<int32_t>(type)))
    return 0;
  return 1;
}

int32_t GetPageRotationForPaper(IRenderCore& core, const PagePaperInformation& info) {
  int32_t e = FeedClass(info.feedCode1, info.paperSize);
  if (e == 0) e = FeedClass(info.feedCode2, info.paperSize);
  if (e == 0) {
    DddItemRecord rec;
    if (core.GetDddItemValue(kDddSourceAttributes, info.source, rec) != 0) return 0;
    // Stays -1 when the paper isn't listed, which ends in no rotation.
    int32_t d = -1;
    for (const auto& [code, value] : rec.paperCodes)
      if (code == info.paperSize) {
        d = value;
        break;
      }
    if (d == 1)
      e = 1;
    else if (d == 2)
      e = 2;
    else if (d == 3)
      e = info.source == 4 ? (info.second == 1 ? 2 : 1) : 2;
    else
      return 0;
  }
  // Orientation 1 wants class 2, but 2-up or 8-up in mode 0 swaps it to 1: a feed of class 2 then
  // gives 90 instead of 0.
  int32_t h = info.orientation == 1 ? 2 : 1;
  if (info.mode == 0 && (info.nupCount == 2 || info.nupCount == 8))
    h = h == 1 ? 2 : 1;
  else if (info.mode == 1)
    h = info.classValue;
  if (e == h) return 0;
  return e == 2 ? 90 : 270;
}

}  // namespace Qvpf
