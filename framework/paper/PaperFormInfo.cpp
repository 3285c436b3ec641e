/*
 * Resets and compares paper records and exchanges the vertical edges of an imageable area; the
 * exchange is its own inverse, so one call serves both directions.
 */
#include "paper/PaperFormInfo.h"

#include <utility>

namespace Qvpf {

void InitPaperFormInfo(PaperFormInfo& record) { record = PaperFormInfo{}; }

// Keyword and Name compare exactly, case included.
bool PaperFormInfoEquals(const PaperFormInfo& a, const PaperFormInfo& b) {
  return a.PaperNumber == b.PaperNumber && a.Width == b.Width && a.Length == b.Length &&
         a.ImageableArea.left == b.ImageableArea.left && a.ImageableArea.top == b.ImageableArea.top &&
         a.ImageableArea.right == b.ImageableArea.right && a.ImageableArea.bottom == b.ImageableArea.bottom &&
         a.Kind == b.Kind && a.Keyword == b.Keyword && a.Name == b.Name && a.Flags == b.Flags;
}

void FlipImageableArea(RECTL& area) { std::swap(area.top, area.bottom); }

}  // namespace Qvpf
