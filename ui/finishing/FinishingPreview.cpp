/*
 * Composes a miniature picture of the current finishing settings and the tool tips shown over its
 * icons. CFinishingBitmap reads the settings into a FinishingPreviewState; the composer turns that
 * state into mixed-radix indexes into a table of pictures, and BuildLayers passes the chosen
 * entries on as bitmap layers. Painting starts from a magenta canvas, and BlitToScreen treats what
 * is still magenta as see-through. CFinishingBitmapTT fills one text record per icon cell and must
 * have its tools registered before Refresh does anything. A separate static text settles the
 * output bin before it updates, and a factory function creates both kinds of control by name.
 */
#include "FinishingPreview.h"

#include <algorithm>

#include "LayoutQuery.h"
#include "ToolTip.h"
#include "constraints/CstHandler_OutputBin.h"
#include "constraints/CstResults.h"
#include "model/FinishingRules.h"
#include "util/StringUtil.h"
#include "win/gdi.h"

namespace Qvpf {

// Indexed by sheetOrientation - 1. BuildNormalLayout takes its sheet from here instead of going
// through Add and the large part table.
const std::array<FinishingPartEntry, 2> kFinishingSheetTable = {{{23301, 95, 15, 1}, {23302, 87, 27, 1}}};
// Shift of a booklet's subset copy, indexed by SubsetOffset's k = 2 * sheet digit + bind edge
// digit. With sheet 1 and bind edge 1, k is 3 and the copy moves by (29, -35). Both arrays must
// keep this order, which the Subsets and SubsetStaples sections share.
const std::array<int, 4> kSubsetOffsetX = {35, -35, 29, 29};
const std::array<int, 4> kSubsetOffsetY = {29, 29, 35, -35};

namespace {

// CopyBackground fills the canvas with this colour and BlitToScreen masks it out, so a picture
// pixel of exactly this value turns transparent as well.
constexpr COLORREF kKeyColour = RGB(255, 0, 255);
constexpr LONG kBackgroundPicture = 24257;
// This and the next three ids are string resources loaded through UiString.
constexpr UINT kNameValueSeparator = 26300;
constexpr UINT kEntrySeparator = 26301;
constexpr UINT kSwitchedOnText = 26302;
constexpr UINT kHeaderFooterLabel = 20510;

// k = k × radix + digit.
bool Digit(int& k, int radix, int digit) {
  k = k * radix + digit;
  return true;
}

}  // namespace

// Gives the inclusive index range a step may use in the part table; Add checks against it. A
// range's size is the product of the step's radixes: Poster has 2 * 2 * 4 * 2 = 32 entries, 1102
// to 1133. A new digit or option therefore means moving the ranges and the bases passed to Add
// together. Sheet's range overlaps Pages because the sheet has its own two-entry table.
FinishingSection SectionOf(FinishingStep step) {
  switch (step) {
    case FinishingStep::Sheet: return {0, 1};
    case FinishingStep::Pages: return {0, 155};
    case FinishingStep::ColourPages: return {156, 207};
    case FinishingStep::Pages32: return {208, 239};
    case FinishingStep::DuplexMarks: return {240, 559};
    case FinishingStep::ColourDuplexMarks: return {560, 879};
    case FinishingStep::BindEdge: return {880, 887};
    case FinishingStep::Staples: return {888, 913};
    case FinishingStep::Punch: return {914, 937};
    case FinishingStep::Subsets: return {938, 941};
    case FinishingStep::SubsetStaples: return {942, 945};
    case FinishingStep::BookletSheet: return {946, 953};
    case FinishingStep::BookletPages: return {954, 985};
    case FinishingStep::BookletPageOrder: return {986, 1065};
    case FinishingStep::BookletColourPages: return {1066, 1097};
    case FinishingStep::BookletStaples: return {1098, 1101};
    case FinishingStep::Poster: return {1102, 1133};
    case FinishingStep::StripPoster: return {1134, 1137};
    case FinishingStep::CropMarks: return {1138, 1145};
    case FinishingStep::OrientationIcon: return {1146, 1153};
    case FinishingStep::CollateIcon: return {1154, 1155};
    case FinishingStep::CoversIcon: return {1174, 1245};
    case FinishingStep::OverlayIcon: return {1246, 1253};
    case FinishingStep::MixedSizeIcon: return {1254, 1255};
    case FinishingStep::FoldingIcon: return {1256, 1264};
  }
  // An empty range, so that Add refuses every index for an unlisted step.
  return {0, -1};
}

// ---- digits ----

bool CFinishingComposer::AppendOrientationDigit(int& k) const {
  if (s_.orientation != 1 && s_.orientation != 2) return false;
  return Digit(k, 2, s_.orientation - 1);
}

// Works out whether the sheet lies landscape, which depends on how the pages are tiled. For 4, 9
// and 16 pages the sheet follows the page direction; for 2, 8 and 32 it is turned against it. A
// portrait page (1) with automatic tiling (0) thus gives 0 for 4-up and 1 for 2-up.
bool CFinishingComposer::AppendSheetDigit(int& k) const {
  int landscape = 0;
  switch (s_.multipleUp) {
    case 1: landscape = s_.orientation != 1; break;
    case 4:
    case 9:
    case 16: landscape = s_.orientation == 1 ? s_.nupOrientation == 2 : s_.nupOrientation != 1; break;
    case 2:
    case 8:
    case 32: landscape = s_.orientation == 1 ? s_.nupOrientation != 2 : s_.nupOrientation == 1; break;
    default: return false;
  }
  return Digit(k, 2, landscape);
}

bool CFinishingComposer::AppendBookletSheetDigit(int& k) const {
  int sheet = 0;
  // Built in a local first, because the digit may have to be flipped before it is folded into k.
  if (!AppendSheetDigit(sheet)) return false;
  // With ktw_ set, 2-up and 8-up use the opposite sheet direction; 4-up keeps it. Only the page
  // steps take this flipped digit, while BookletSheetStep and SubsetOffset use the plain one.
  if (ktw_ && (s_.multipleUp == 2 || s_.multipleUp == 8)) sheet = 1 - sheet;
  return Digit(k, 2, sheet);
}

bool CFinishingComposer::AppendBindEdgeDigit(int& k) const {
  if (s_.bindEdge != 0 && s_.bindEdge != 1) return false;
  return Digit(k, 2, s_.bindEdge);
}

// Orders 1 and 2 belong to 2-up and 3 to 6 to the other counts, so the radix changes with
// multipleUp. Steps that use this digit therefore give 2-up its own base. The 0 that
// ReadPreviewState stores for an unknown 2-up order is refused here.
bool CFinishingComposer::AppendImageOrderDigit(int& k) const {
  if (s_.multipleUp == 2) {
    if (s_.imageOrder != 1 && s_.imageOrder != 2) return false;
    return Digit(k, 2, s_.imageOrder - 1);
  }
  if (s_.imageOrder < 3 || s_.imageOrder > 6) return false;
  return Digit(k, 4, s_.imageOrder - 3);
}

// The digit is 1 when the tiling direction is set explicitly and differs from the page
// orientation; automatic (0) counts as not turned.
bool CFinishingComposer::AppendNupTurnDigit(int& k) const {
  switch (s_.nupOrientation) {
    case 0: return Digit(k, 2, 0);
    case 1: return Digit(k, 2, s_.orientation == 2);
    case 2: return Digit(k, 2, s_.orientation == 1);
    default: return false;
  }
}

// The direction the tiled pages face: the explicit tiling direction if there is one, otherwise the
// page orientation.
int16_t CFinishingComposer::E() const {
  return s_.nupOrientation == 1 || s_.nupOrientation == 2 ? s_.nupOrientation : s_.orientation;
}

// Rotation 0 is off and 3 is on regardless of direction. Values 1 and 2 rotate just landscape or
// just portrait pages, so the digit depends on the page direction: rotation 1 gives 1 when the
// reference is 2 (landscape) and 0 when it is 1. For more than one page per sheet the reference is
// E(), not the document's orientation.
bool CFinishingComposer::AppendRotationDigit(int& k) const {
  const int16_t reference = s_.multipleUp == 1 ? s_.orientation : E();
  switch (s_.imageRotation) {
    case 0: return Digit(k, 2, 0);
    case 3: return Digit(k, 2, 1);
    case 1: return Digit(k, 2, reference == 2);
    case 2: return Digit(k, 2, reference == 1);
    default: return false;
  }
}

// Chooses between the two edges a duplex sheet can turn on, according to where the staples or
// punch holes are. Long edge on a portrait sheet and short edge on a landscape one form one pair
// and test one set of positions; the two other combinations test the second set. Staple code 6 is
// in both sets. Simplex (1) is refused, so callers handle it first.
bool CFinishingComposer::AppendDuplexEdgeDigit(int& k) const {
  const int16_t d = s_.duplex, w = s_.sheetOrientation;
  const int16_t staple = s_.staplePosition, punch = s_.punchPosition;
  if ((d == 2 && w == 1) || (d == 3 && w == 2))
    return Digit(k, 2, staple == 4 || staple == 5 || staple == 6 || staple == 14 || punch == 3);
  if ((d == 2 && w == 2) || (d == 3 && w == 1))
    return Digit(k, 2, staple == 6 || staple == 7 || staple == 8 || staple == 15 || punch == 4);
  return false;
}

bool CFinishingComposer::AppendSheetOrientationDigit(int& k) const {
  if (s_.sheetOrientation != 1 && s_.sheetOrientation != 2) return false;
  return Digit(k, 2, s_.sheetOrientation - 1);
}

bool CFinishingComposer::AppendDuplexDigit(int& k) const {
  if (s_.duplex != 2 && s_.duplex != 3) return false;
  return Digit(k, 2, s_.duplex - 2);
}

// ---- parts ----

bool CFinishingComposer::Add(FinishingStep step, int base, int k) {
  const FinishingSection section = SectionOf(step);
  const int index = base + k;
  if (k < 0 || index < section.first || index > section.last || index >= static_cast<int>(kFinishingPartCount))
    return false;
  const FinishingPartEntry& entry = kFinishingPartTable[static_cast<size_t>(index)];
  // The entry goes into the list as a copy, which is why MovedCopy can shift it without touching
  // the table.
  if (entry.id != 0 && parts_) parts_->push_back(FinishingPart{index, step, entry});
  return true;
}

// Appends to the caller's vector without clearing it. On false the vector still holds the parts
// laid before the failure, and the status icons are missing if the layout itself failed.
bool CFinishingComposer::BuildParts(std::vector<FinishingPart>& parts) {
  parts_ = &parts;
  bool layout = false;
  switch (s_.pageLayout) {
    case 0: layout = BuildNormalLayout(); break;
    case 1: layout = BuildPosterLayout(); break;
    case 2: layout = BuildBookletLayout(); break;
    default: layout = false; break;
  }
  const bool result = layout && BuildStatusIcons();
  // The pointer refers to the caller's vector and is valid just for this call; the steps check it
  // for null before they append.
  parts_ = nullptr;
  return result;
}

// Each page count has its own block in 0 to 155, sized by its digits: 1-up at 0 (4 entries), 2-up
// at 4 (16), 4-, 8- and 16-up at 20 (96), 9-up at 116 (32) and 32-up at 148 (8).
bool CFinishingComposer::PagesStep() {
  int k = 0;
  switch (s_.multipleUp) {
    case 1:
      return AppendOrientationDigit(k) && AppendRotationDigit(k) && Add(FinishingStep::Pages, 0, k);
    case 2:
      return AppendOrientationDigit(k) && AppendImageOrderDigit(k) && AppendNupTurnDigit(k) &&
             AppendRotationDigit(k) && Add(FinishingStep::Pages, 4, k);
    case 4:
    case 8:
    case 16:
      // The leading digit selects a run of 32 entries. For 8-up, portrait, order 3, automatic
      // tiling and no rotation, k goes 1, 2, 8, 16, 32, which gives index 20 + 32 = 52.
      k = s_.multipleUp == 4 ? 0 : s_.multipleUp == 8 ? 1 : 2;
      return AppendOrientationDigit(k) && AppendImageOrderDigit(k) && AppendNupTurnDigit(k) &&
             AppendRotationDigit(k) && Add(FinishingStep::Pages, 20, k);
    case 9:
      return AppendOrientationDigit(k) && AppendImageOrderDigit(k) && AppendNupTurnDigit(k) &&
             AppendRotationDigit(k) && Add(FinishingStep::Pages, 116, k);
    case 32:
      // Image order is left out here; Pages32Step draws it from a section of its own.
      return AppendOrientationDigit(k) && AppendNupTurnDigit(k) && AppendRotationDigit(k) &&
             Add(FinishingStep::Pages, 148, k);
    default: return false;
  }
}

// Monochrome needs no colour part and counts as success. Image order plays no role in the colour
// parts, so each count above 1-up takes 8 entries after the four 1-up ones.
bool CFinishingComposer::ColourPagesStep() {
  if (s_.monochrome == 1) return true;
  int k = 0;
  if (s_.multipleUp == 1)
    return AppendOrientationDigit(k) && AppendRotationDigit(k) && Add(FinishingStep::ColourPages, 156, k);
  switch (s_.multipleUp) {
    case 2: k = 0; break;
    case 4: k = 1; break;
    case 8: k = 2; break;
    case 16: k = 3; break;
    case 32: k = 4; break;
    case 9: k = 5; break;
    default: return false;
  }
  return AppendOrientationDigit(k) && AppendNupTurnDigit(k) && AppendRotationDigit(k) &&
         Add(FinishingStep::ColourPages, 160, k);
}

bool CFinishingComposer::Pages32Step() {
  if (s_.multipleUp != 32) return true;
  int k = 0;
  return AppendOrientationDigit(k) && AppendImageOrderDigit(k) && AppendNupTurnDigit(k) && AppendRotationDigit(k) &&
         Add(FinishingStep::Pages32, 208, k);
}

// Serves both the black and the colour marks; the caller passes the bases of the section it wants.
// Since the method doesn't look at the monochrome setting, BuildNormalLayout has to do so before
// the colour call.
bool CFinishingComposer::DuplexStep(FinishingStep step, int oneUp, int nUp, int nineUp) {
  if (s_.duplex == 1) return true;
  if (s_.duplex != 2 && s_.duplex != 3) return false;
  int k = 0;
  if (s_.multipleUp == 1)
    return AppendDuplexDigit(k) && AppendOrientationDigit(k) && AppendDuplexEdgeDigit(k) && AppendRotationDigit(k) &&
           Add(step, oneUp, k);
  int count = 0;
  switch (s_.multipleUp) {
    case 2: count = 0; break;
    case 4: count = 1; break;
    case 8: count = 2; break;
    // 16-up and 9-up share count 3 and would collide, so 9-up is sent to a base of its own below.
    case 16:
    case 9: count = 3; break;
    case 32: count = 4; break;
    default: return false;
  }
  // Ten leading values, five counts for each duplex mode, each followed by 16 combinations. Short
  // edge (3) with 4-up gives 1 * 5 + 1 = 6, so its marks start at 256 + 6 * 16 = 352 when nUp is
  // 256.
  k = (s_.duplex - 2) * 5 + count;
  return AppendOrientationDigit(k) && AppendDuplexEdgeDigit(k) && AppendNupTurnDigit(k) && AppendRotationDigit(k) &&
         Add(step, s_.multipleUp == 9 ? nineUp : nUp, k);
}

bool CFinishingComposer::BindEdgeStep() {
  if (s_.duplex == 1) return true;
  int k = 0;
  return AppendDuplexDigit(k) && AppendSheetOrientationDigit(k) && AppendDuplexEdgeDigit(k) &&
         Add(FinishingStep::BindEdge, 880, k);
}

// Folds the position codes into 13 pictures: 1 and 10 share one, as do 2 and 9, and the rest close
// up behind them. Position 12 on a landscape sheet gives a = 9, k = 9 * 2 + 1 = 19 and index 907.
// No staples counts as success.
bool CFinishingComposer::StaplesStep() {
  const int p = s_.staplePosition;
  if (p == 0) return true;
  int a = 0;
  if (p == 1 || p == 10)
    a = 0;
  else if (p == 2 || p == 9)
    a = 1;
  else if (p >= 3 && p <= 8)
    a = p - 1;
  else if (p >= 11 && p <= 15)
    a = p - 3;
  else
    return false;
  int k = a;
  return AppendSheetOrientationDigit(k) && Add(FinishingStep::Staples, 888, k);
}

// Digits are position, hole count (radix 3) and sheet direction; position 5 shares the picture of
// 1. Position 3 with hole code 1 on a landscape sheet gives 2, then 7, then 15, so index 929.
bool CFinishingComposer::PunchStep() {
  const int p = s_.punchPosition;
  if (p == 0) return true;
  int a = 0;
  if (p == 1 || p == 5)
    a = 0;
  else if (p >= 2 && p <= 4)
    a = p - 1;
  else
    return false;
  if (s_.punchHoles > 2) return false;
  int k = a;
  Digit(k, 3, s_.punchHoles);
  return AppendSheetOrientationDigit(k) && Add(FinishingStep::Punch, 914, k);
}

bool CFinishingComposer::BuildNormalLayout() {
  // Every step runs; the last one's answer is the layout's.
  if (s_.sheetOrientation == 1 || s_.sheetOrientation == 2) {
    const FinishingPartEntry& sheet = kFinishingSheetTable[static_cast<size_t>(s_.sheetOrientation - 1)];
    // Index -1 marks a part that doesn't come from the large table.
    if (parts_) parts_->push_back(FinishingPart{-1, FinishingStep::Sheet, sheet});
  }
  PagesStep();
  ColourPagesStep();
  Pages32Step();
  DuplexStep(FinishingStep::DuplexMarks, 240, 256, 416);
  if (s_.monochrome != 1) DuplexStep(FinishingStep::ColourDuplexMarks, 560, 576, 736);
  BindEdgeStep();
  StaplesStep();
  return PunchStep();
}

// The mode holds rows and columns as two hex digits pairs, so 0x0103 is 1x3. 1x3 and 1x4 are
// strips: they take the whole normal layout plus a strip part. The other modes have one finished
// picture and optional crop marks. All parts are tried before the results are combined, so one
// failure doesn't suppress the others.
bool CFinishingComposer::BuildPosterLayout() {
  const bool strip = s_.posterMode == 0x0103 || s_.posterMode == 0x0104;
  // Stays -1 for a mode without a poster picture, which the m >= 0 tests turn into a failure
  // instead of a wrong index.
  int m = -1;
  switch (s_.posterMode) {
    case 0x0102: m = 0; break;
    case 0x0202: m = 1; break;
    case 0x0303: m = 2; break;
    case 0x0404: m = 3; break;
    default: break;
  }
  bool picture = false;
  if (strip) {
    picture = BuildNormalLayout();
  } else {
    // The colour flag is the leading digit. A colour 2x2 poster, portrait and not rotated, runs 1,
    // 2, 9, 18 and lands on 1102 + 18 = 1120.
    int k = s_.monochrome == 1 ? 0 : 1;
    picture = AppendOrientationDigit(k) && m >= 0 && Digit(k, 4, m) && AppendRotationDigit(k) &&
              Add(FinishingStep::Poster, 1102, k);
  }
  bool crop = true;
  if (!strip && s_.posterCropMarks == 1) {
    int k = 0;
    crop = AppendOrientationDigit(k) && m >= 0 && Digit(k, 4, m) && Add(FinishingStep::CropMarks, 1138, k);
  }
  bool strips = true;
  if (strip) {
    int k = 0;
    strips = AppendOrientationDigit(k) && Digit(k, 2, s_.posterMode == 0x0104) && Add(FinishingStep::StripPoster, 1134, k);
  }
  return picture && crop && strips;
}

bool CFinishingComposer::IsKtwNup() const {
  return ktw_ && (s_.multipleUp == 2 || s_.multipleUp == 4 || s_.multipleUp == 8);
}

// Resets k before building it, so callers may reuse a variable. The result, 0 to 3, serves both as
// index into the offset arrays and as k for the Subsets and SubsetStaples parts.
bool CFinishingComposer::SubsetOffset(int& k) const {
  k = 0;
  return AppendSheetDigit(k) && AppendBindEdgeDigit(k);
}

bool CFinishingComposer::BookletSheetStep() {
  int k = IsKtwNup() ? 1 : 0;
  return AppendSheetDigit(k) && AppendBindEdgeDigit(k) && Add(FinishingStep::BookletSheet, 946, k);
}

// Shared by the black and the colour pages, whose sections must therefore be laid out alike. The
// leading digit is 0 without ktw_, else 1, 2 or 3 for 2-, 4- or 8-up. With ktw_, 4-up, sheet 1,
// bind edge 0 and rotation on, k goes 2, 5, 10, 21, which is entry 975 for the black pages.
bool CFinishingComposer::BookletPagesIndex(int& k) const {
  k = 0;
  if (ktw_) k = s_.multipleUp == 2 ? 1 : s_.multipleUp == 4 ? 2 : s_.multipleUp == 8 ? 3 : 0;
  return AppendBookletSheetDigit(k) && AppendBindEdgeDigit(k) && AppendRotationDigit(k);
}

bool CFinishingComposer::BookletPagesStep() {
  int k = 0;
  return BookletPagesIndex(k) && Add(FinishingStep::BookletPages, 954, k);
}

bool CFinishingComposer::BookletColourPagesStep() {
  if (s_.monochrome == 1) return true;
  int k = 0;
  return BookletPagesIndex(k) && Add(FinishingStep::BookletColourPages, 1066, k);
}

// Runs a step and shifts the part it laid. This relies on the step appending at most one part,
// since just the last one is moved, and on offset being a SubsetOffset result from 0 to 3. If the
// step met an entry without a picture, the list hasn't grown and nothing moves.
bool CFinishingComposer::MovedCopy(bool (CFinishingComposer::*step)(), int offset) {
  const size_t before = parts_ ? parts_->size() : 0;
  const bool result = (this->*step)();
  // Only a part this step appended moves, never one laid before it.
  if (parts_ && parts_->size() > before) {
    parts_->back().part.x += kSubsetOffsetX[static_cast<size_t>(offset)];
    parts_->back().part.y += kSubsetOffsetY[static_cast<size_t>(offset)];
  }
  return result;
}

// Lays the subset's parts before those of the booklet itself. The steps are called on the left of
// "&& result", so each one still runs after an earlier failure and the answer is false if any of
// them failed.
bool CFinishingComposer::BuildBookletLayout() {
  const bool kn = IsKtwNup();
  const bool subsets = s_.divide != 0;
  bool result = true;
  int k = 0;
  // 1. Subsets.
  if (subsets) {
    if (!SubsetOffset(k))
      result = false;
    else if (ktw_ && kn)
      result = MovedCopy(&CFinishingComposer::BookletSheetStep, k) && result;
    else if (ktw_)
      result = Add(FinishingStep::Subsets, 938, k) && result;
  }
  // 2. and 3. The subset's pages, in colour too.
  if (kn && subsets) {
    // k is worked out again before each use, so no step depends on what an earlier one left in it.
    if (SubsetOffset(k))
      result = MovedCopy(&CFinishingComposer::BookletPagesStep, k) && result;
    else
      result = false;
    if (s_.monochrome == 0) {
      if (SubsetOffset(k))
        result = MovedCopy(&CFinishingComposer::BookletColourPagesStep, k) && result;
      else
        result = false;
    }
  }
  // 4. Subset staples.
  if (subsets && s_.foldAndStaple == 1) result = (SubsetOffset(k) && Add(FinishingStep::SubsetStaples, 942, k)) && result;
  // 5. to 7. The booklet.
  result = BookletSheetStep() && result;
  result = BookletPagesStep() && result;
  result = BookletColourPagesStep() && result;
  // 8. Page order.
  if (kn) {
    k = 0;
    // 2-up has two image orders and needs 16 entries, 4-up and 8-up have four and need 32, hence
    // the uneven bases. IsKtwNup has already limited the counts to these three.
    const int base = s_.multipleUp == 2 ? 986 : s_.multipleUp == 4 ? 1002 : 1034;
    result = (AppendBookletSheetDigit(k) && AppendBindEdgeDigit(k) && AppendImageOrderDigit(k) &&
              AppendRotationDigit(k) && Add(FinishingStep::BookletPageOrder, base, k)) &&
             result;
  }
  // 9. Staples.
  if (s_.foldAndStaple == 1) {
    k = 0;
    result = (AppendSheetDigit(k) && AppendBindEdgeDigit(k) && Add(FinishingStep::BookletStaples, 1098, k)) && result;
  }
  return result;
}

// Lays the icons for the settings. An icon that can't be chosen is left out without affecting the
// result, up to the folding icon, whose answer is returned.
bool CFinishingComposer::BuildStatusIcons() {
  // 1. Orientation and rotation.
  int k = 0;
  if (AppendOrientationDigit(k) && s_.imageRotation <= 3) {
    Digit(k, 4, s_.imageRotation);
    Add(FinishingStep::OrientationIcon, 1146, k);
  }
  // 2. Collating.
  Add(FinishingStep::CollateIcon, 1154, s_.collate);
  // 3. Covers and separators.
  [&] {
    // Inside a lambda so that an unsupported value can give up this icon with a return and the
    // later icons still follow. Its result is dropped.
    int c = 0;
    if (s_.transparencySeparators != 0) {
      if (s_.transparencyPrint == 1)
        c = 2;
      else if (s_.transparencyPrint == 0)
        c = 1;
      else
        return false;
    }
    if (s_.separators < 0 || s_.separators > 1 || s_.backCover < 0 || s_.backCover > 1) return false;
    // The digits are transparency (3 states), separators, back cover, front cover (3) and banner,
    // 72 in all. Blank transparencies, no separators, a back cover, a printed front cover and no
    // banner run 1, 2, 5, 16, 32, so the part is 1206.
    Digit(c, 2, s_.separators);
    Digit(c, 2, s_.backCover);
    int front = 0;
    if (s_.frontCover == 1) {
      // ReadPreviewState fills just one of these two fields, depending on the PDL kind, so the
      // test has to follow the same split.
      const bool printed = ps_ ? s_.frontCoverPrinted != 0 : s_.frontCoverSides != 0;
      front = printed ? 1 : 2;
    } else if (s_.frontCover != 0) {
      return false;
    }
    Digit(c, 3, front);
    if (s_.bannerSheet > 2) return false;
    // Code 1 is a banner on the start page; 0 and 2 both show none.
    Digit(c, 2, s_.bannerSheet == 1);
    return Add(FinishingStep::CoversIcon, 1174, c);
  }();
  // 4. Watermark and overlays.
  Add(FinishingStep::OverlayIcon, 1246, 4 * s_.headerFooter + 2 * s_.watermark + s_.formOverlay);
  // 5. Mixed sizes.
  if (s_.mixedSize == 1 || s_.staplePosition == 9 || s_.staplePosition == 10 || s_.punchPosition == 5 ||
      s_.foldType == 6) {
    // Staple codes 9 and 10, punch code 5 and fold type 6 share their picture with another code,
    // and this icon marks them even when mixedSize is off.
    k = 0;
    if (AppendOrientationDigit(k)) Add(FinishingStep::MixedSizeIcon, 1254, k);
  }
  // 6. Folding: its answer is the icons'.
  if (s_.foldType == 0) return true;
  int f = 0;
  switch (s_.foldType) {
    case 1:
    case 6: f = 0; break;
    case 2:
    case 3:
    case 4:
    case 5: f = s_.foldType - 1; break;
    default: return false;
  }
  // Two entries per fold type, the second digit being the binding side for types 1 and 6 and the
  // outside flag for 2 to 4. Type 5 has no variant and takes the section's last entry: 4 * 2 = 8,
  // index 1264. Type 4 with the outside flag gives 7, index 1263.
  k = f * 2;
  if (s_.foldType == 1 || s_.foldType == 6) {
    if (s_.zFoldBinding > 1) return false;
    k += s_.zFoldBinding;
  } else if (s_.foldType != 5) {
    if (s_.foldOutside > 1) return false;
    k += s_.foldOutside;
  }
  return Add(FinishingStep::FoldingIcon, 1256, k);
}

// ---- the control ----

CFinishingBitmap::CFinishingBitmap(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
    : CBitmapCtrl(owner, data, dialog, name) {
  // Read once, when the control is created; ReadPreviewState and the composer both rely on this
  // copy.
  pdlKind_ = Value("PDLKind");
  RECT client{};
  // The factors convert window pixels to design pixels, so a client area 406 wide gives 0.5. A
  // zero width or height is skipped, which avoids a division by zero and leaves the factor at its
  // initial value.
  if (window_ && GetClientRect(window_, &client)) {
    // The picture is designed for 203 x 132 pixels.
    if (client.right > 0) scaleX_ = 203.0 / client.right;
    if (client.bottom > 0) scaleY_ = 132.0 / client.bottom;
  }
}

CFinishingBitmap::~CFinishingBitmap() = default;

// A failed read gives an empty string, even if the call had already written something. In
// ReadPreviewState's chains of comparisons this falls through to the last alternative.
std::string CFinishingBitmap::Value(const char* feature) {
  std::string value;
  if (!data_ || FAILED(data_->GetValue(feature, value))) value.clear();
  return value;
}

// A failed read is false. Fields written as !Is(..., "Off") therefore come out as on when the
// setting can't be read.
bool CFinishingBitmap::Is(const char* feature, const char* value) {
  std::string v;
  return data_ && SUCCEEDED(data_->GetValue(feature, v)) && v == value;
}

// An existing info_ marks a finished call, so a later call does nothing and ignores its tool tip
// argument. The tool tips are created here, before OnInit registers them.
bool CFinishingBitmap::Init(CToolTip* toolTip) {
  if (info_) return true;
  std::string feature;
  LayoutFeature(data_, name_, feature);
  info_ = CDspInfo::Create(data_, feature, nullptr);
  if (toolTip) toolTips_ = std::make_unique<CFinishingBitmapTT>(toolTip, data_, this, scaleX_, scaleY_);
  if (!IsAvailable()) {
    ApplyState();
    return false;
  }
  return true;
}

int CFinishingBitmap::OnInit(CMsgInfo& message) {
  // Has to come before Update, which refreshes the tool tips; Refresh gives up while there are no
  // tool records.
  if (toolTips_) toolTips_->RegisterTools();
  PrepareWindow();
  return Update(message);
}

void CFinishingBitmap::PrepareWindow() {
  if (!window_) return;
  SetWindowLongW(window_, GWL_EXSTYLE, GetWindowLongW(window_, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
  // Windows caches the frame, so SWP_FRAMECHANGED is needed for the new edge style to take effect;
  // size, position and z-order stay as they are.
  SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  UpdateWindow(window_);
}

// Grey output in colour mode also counts as monochrome, so it drops the colour parts just as mono
// mode does.
bool CFinishingBitmap::IsColorPreview() {
  if (Is("ColorMode", "Mono")) return false;
  return !(Is("OutputColor", "Gray") && Is("ColorMode", "Color"));
}

// Translates the setting strings into the small codes the composer's digits expect; the two must
// change together. The state is reset first, so a field not set below, such as the unused one of
// the two front cover fields, has its default and doesn't disturb the comparison in Update.
bool CFinishingBitmap::ReadPreviewState(FinishingPreviewState* state) {
  if (!state) return false;
  FinishingPreviewState& s = *state;
  s = FinishingPreviewState{};
  IDeviceModelMgr* manager = data_ ? data_->GetDeviceModelMgr() : nullptr;
  const std::string nup = Value("NupOrientation");
  s.nupOrientation = nup == "Auto" ? 0 : nup == "Portrait" ? 1 : 2;
  s.orientation = Is("Orientation", "Portrait") ? 1 : 2;
  // The sheet direction comes from the effective orientation rather than the Orientation setting,
  // so the two fields can differ. Staples, punch holes and bind edge use this one.
  s.sheetOrientation = GetEffectiveOrientation(manager) == "Portrait" ? 1 : 2;
  s.collate = Is("Collate", "On");
  const std::string duplex = Value("Duplex");
  s.duplex = duplex == "None" ? 1 : duplex == "DuplexLongEdge" ? 2 : 3;
  s.monochrome = !IsColorPreview();
  s.transparencySeparators = !Is("OHPInsertEnabled", "Off");
  const std::string up = Value("MultipleUp");
  s.multipleUp = up == "None" ? 1 : up == "2Up" ? 2 : up == "4Up" ? 4 : up == "8Up" ? 8 : up == "9Up" ? 9 : up == "16Up" ? 16 : 32;
  const std::string order = Value("ImageOrder");
  // 2-up has its own codes 1 and 2 because its image order digit has two values instead of four.
  if (up == "2Up")
    s.imageOrder = order == "Regular_Horz" ? 1 : order == "Converse_Horz" ? 2 : 0;
  else
    s.imageOrder = order == "Regular_Horz" ? 3 : order == "Regular_Vert" ? 4 : order == "Converse_Horz" ? 5 : 6;
  s.drawOutlines = Is("DrawOutlines", "On");
  const std::string layout = Value("PageLayout");
  s.pageLayout = layout == "None" ? 0 : layout == "Poster" ? 1 : 2;
  const std::string poster = Value("PosterMode");
  s.posterMode = poster == "1x2" ? 0x0102 : poster == "1x3" ? 0x0103 : poster == "1x4" ? 0x0104 : poster == "2x2" ? 0x0202
               : poster == "3x3" ? 0x0303 : 0x0404;
  s.posterCropMarks = !Is("PosterCropMarks", "Off");
  std::u16string watermark;
  s.watermark = data_ && SUCCEEDED(data_->GetSettingW("wmName", watermark)) && !watermark.empty();
  s.staplePosition = static_cast<int16_t>(GetStaplePositionCode(manager));
  s.punchPosition = static_cast<int16_t>(GetPunchPositionCode(manager));
  s.bindEdge = Is("BindEdge", "LeftTop") ? 0 : 1;
  const std::string divide = Value("Divide");
  s.divide = divide == "NoSubsets" ? 0 : divide == "AutoSubsets" ? 1 : 2;
  const std::string rotation = Value("ImageRotation");
  s.imageRotation = rotation == "Off" ? 0 : rotation == "Landscape" ? 1 : rotation == "Portrait" ? 2 : 3;
  s.transparencyPrint = Is("OHPInsertPrint", "Blank") ? 0 : 1;
  const std::string holes = Value("PunchHoleInMenu");
  s.punchHoles = holes == "3Hole" ? 2 : holes == "4Hole" ? 1 : 0;
  s.foldAndStaple = Is("BookletFinishing", "FoldAndStaple");
  const std::string banner = Value("BannerSheet");
  s.bannerSheet = banner == "None" ? 2 : banner == "StartPage" ? 1 : 0;
  s.frontCover = Is("AddFrontCover", "On");
  if (pdlKind_ == "PS") {
    s.frontCoverPrinted = Is("PrintOnFrontCover", "On");
  } else {
    const std::string sides = Value("PrintOnFrontCover");
    s.frontCoverSides = sides == "1Sided" ? 3 : sides == "2Sided" ? 1 : 0;
  }
  s.backCover = Is("AddBackCover", "On");
  s.separators = !Is("InsertSeparators", "Off");
  s.formOverlay = Is("FormOverlay", "On");
  s.mixedSize = !Is("EnableMixSizePrint", "False");
  s.foldType = static_cast<uint8_t>(GetFoldTypeCode(manager));
  s.zFoldBinding = Is("ZFoldHalfSheetOrientation", "LeftBind") ? 0 : 1;
  const std::string folding = Value("FoldingType");
  s.foldOutside = folding == "CTriFoldSingleOutside" || folding == "ZTriFoldSingleOutside" || folding == "BiFoldSingleOutside";
  s.headerFooter = 0;
  // One header or footer item that is on is enough, since the icon doesn't tell the items apart.
  for (const char* item : {"HFUserNameToPrint", "HFUserIDToPrint", "HFDocNameToPrint", "HFPageNumberToPrint",
                           "HFDateToPrint", "HFTimeToPrint"})
    if (Is(item, "On")) s.headerFooter = 1;
  return true;
}

// The state is read before anything else, because BuildLayers can't work without it. On later
// calls the settings are read afresh and compared with the stored state, so an unchanged state
// asks for no repaint. The comparison must cover every field that affects the picture, or a change
// to that field would not show.
int CFinishingBitmap::Update(CMsgInfo&) {
  RefreshInfo();
  if (!state_) {
    auto first = std::make_unique<FinishingPreviewState>();
    if (!ReadPreviewState(first.get())) return 0;
    state_ = std::move(first);
  }
  // What the window painted before it was taken over is painted again by
  // the picture.
  const bool takenOver = !IsSubclassed();
  Subclass();
  ApplyState();
  if (takenOver && IsSubclassed())
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_FRAME);
  FinishingPreviewState fresh{};
  ReadPreviewState(&fresh);
  if (!(fresh == *state_)) {
    *state_ = fresh;
    if (window_) RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_FRAME);
  }
  if (toolTips_) toolTips_->Refresh(dialog_, itemId_);
  return 1;
}

// Clears composed_ but only appends to layers_, which must therefore be empty beforehand or the
// pictures would double. The parts become layers in the order they were laid, even when the result
// is false.
bool CFinishingBitmap::BuildLayers() {
  composed_.clear();
  if (!state_) return false;
  CFinishingComposer composer(*state_, pdlKind_);
  const bool result = composer.BuildParts(composed_);
  for (const FinishingPart& p : composed_) {
    auto layer = std::make_unique<CBitmapLayer>();
    layer->id = p.part.id;
    layer->x = p.part.x;
    layer->y = p.part.y;
    layer->shown = p.part.layer;
    layers_.push_back(std::move(layer));
  }
  return result;
}

bool CFinishingBitmap::CopyBackground(HDC memory, int width, int height) {
  HBRUSH brush = CreateSolidBrush(kKeyColour);
  if (!brush) return false;
  RECT rect{0, 0, width, height};
  FillRect(memory, &rect, brush);
  DeleteObject(brush);
  return true;
}

// Puts the keyed composition over a patterned background and copies the finished result to the
// target in one step, so no half-drawn stage is seen. It alters the pixels in memory: the magenta
// is gone afterwards, so the canvas needs refilling before it can be used as a keyed picture
// again.
void CFinishingBitmap::BlitToScreen(HDC target, int targetWidth, int targetHeight, HDC memory, int sourceWidth,
                                    int sourceHeight) {
  HDC result = CreateCompatibleDC(target);
  HBITMAP resultBitmap = result ? CreateCompatibleBitmap(target, targetWidth, targetHeight) : nullptr;
  if (!result || !resultBitmap) {
    if (resultBitmap) DeleteObject(resultBitmap);
    if (result) DeleteDC(result);
    return;
  }
  HGDIOBJ resultOld = SelectObject(result, resultBitmap);
  const RECT whole{0, 0, targetWidth, targetHeight};
  // The patterned background; without it the picture goes over what is there.
  if (HBITMAP pattern = LoadBitmapResource(FindBitmapModule(kBackgroundPicture), kBackgroundPicture)) {
    if (HBRUSH brush = CreatePatternBrush(pattern)) {
      FillRect(result, &whole, brush);
      DeleteObject(brush);
    }
    DeleteObject(pattern);
  }
  // 1 where the composition is magenta.
  HBITMAP mask = CreateBitmap(sourceWidth, sourceHeight, 1, 1, nullptr);
  HDC maskDc = mask ? CreateCompatibleDC(target) : nullptr;
  if (maskDc) {
    HGDIOBJ maskOld = SelectObject(maskDc, mask);
    // Copying colour to a monochrome bitmap sets the pixels that match the source's background
    // colour to 1 and the others to 0, which produces the mask.
    const COLORREF background = SetBkColor(memory, kKeyColour);
    BitBlt(maskDc, 0, 0, sourceWidth, sourceHeight, memory, 0, 0, SRCCOPY);
    // The composition's transparent pixels turn black.
    SetBkColor(memory, RGB(0, 0, 0));
    // Going from monochrome to colour, 1 takes the background colour and 0 the text colour. ANDing
    // with black and white therefore blanks the magenta pixels and leaves the picture's own
    // colours alone.
    const COLORREF text = SetTextColor(memory, RGB(255, 255, 255));
    BitBlt(memory, 0, 0, sourceWidth, sourceHeight, maskDc, 0, 0, SRCAND);
    // The picture's shape is cut out of the background.
    SetBkColor(result, RGB(255, 255, 255));
    SetTextColor(result, RGB(0, 0, 0));
    StretchBlt(result, 0, 0, targetWidth, targetHeight, maskDc, 0, 0, sourceWidth, sourceHeight, SRCAND);
    // The picture is black outside its shape and the background is black inside it, so OR joins
    // them without mixing colours. Both stretches use the same rectangles, so that the hole and
    // the picture line up.
    StretchBlt(result, 0, 0, targetWidth, targetHeight, memory, 0, 0, sourceWidth, sourceHeight, SRCPAINT);
    SetBkColor(memory, background);
    SetTextColor(memory, text);
    // The old bitmap goes back in first, because GDI won't properly delete a bitmap that is still
    // selected into a device context. The same holds for result below.
    SelectObject(maskDc, maskOld);
  }
  if (maskDc) DeleteDC(maskDc);
  if (mask) DeleteObject(mask);
  BitBlt(target, 0, 0, targetWidth, targetHeight, result, 0, 0, SRCCOPY);
  SelectObject(result, resultOld);
  DeleteObject(resultBitmap);
  DeleteDC(result);
}

// ---- tool tips ----

RECT CFinishingBitmapTT::CellOf(int tool) {
  const LONG left = 2 + 34 * (tool / 4), top = 32 * (tool % 4);
  return RECT{left, top, left + 32, top + 32};
}

// The records are allocated once and reused by later calls. Tools start with an empty rectangle;
// Refresh gives them their place and text.
bool CFinishingBitmapTT::RegisterTools() {
  if (!tools_) {
    tools_.reset(new (std::nothrow) Tool[kTools]);
    if (!tools_) return false;
    for (int i = 0; i < kTools; ++i) tools_[i] = Tool{};
  }
  if (toolTip_)
    for (int i = 0; i < kTools; ++i)
      toolTip_->AddToolRect(kFirstToolId + i, RECT{}, reinterpret_cast<LPCWSTR>(tools_[i].text));
  return true;
}

// Rebuilds the texts, then places each tool relative to the dialog. It has no effect until
// RegisterTools has allocated the records.
bool CFinishingBitmapTT::Refresh(HWND dialog, int) {
  if (!dialog || !tools_) return false;
  FillTexts();
  RECT control{};
  if (owner_ && owner_->GetWindow()) {
    GetWindowRect(owner_->GetWindow(), &control);
    // Passing two points converts both corners of the rectangle from screen to dialog coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&control), 2);
  }
  for (int i = 0; i < kTools; ++i) {
    // A hidden tool keeps this empty rectangle, so the pointer can't hit it.
    RECT rect{};
    if (tools_[i].shown) {
      rect = CellOf(i);
      OffsetRect(&rect, control.left, control.top);
    }
    if (toolTip_) {
      toolTip_->SetToolRect(kFirstToolId + i, rect);
      toolTip_->UpdateRectToolText(kFirstToolId + i, reinterpret_cast<LPCWSTR>(tools_[i].text));
    }
  }
  return true;
}

bool CFinishingBitmapTT::Is(const char* feature, const char* value) {
  std::string v;
  return data_ && SUCCEEDED(data_->GetValue(feature, v)) && v == value;
}

// Adds a piece as it should be displayed, cut so that the whole text fits a record. The min keeps
// the subtraction from wrapping below zero: a full text gets a room of 0 and stays unchanged.
void CFinishingBitmapTT::Append(std::u16string& text, const std::u16string& piece) {
  std::u16string shown = owner_ ? owner_->MakeDisplayText(piece) : piece;
  shown = RemoveMnemonic(shown);
  // What does not fit is cut; the record keeps its terminating 0.
  const size_t room = kTextSize - 1 - std::min(text.size(), kTextSize - 1);
  text += shown.substr(0, room);
}

bool CFinishingBitmapTT::UiString(UINT id, std::u16string& text) {
  text.clear();
  return data_ && data_->LoadString(id, text);
}

// Appends name, separator and displayed option. Everything that can fail is looked up before the
// first Append, so a failure leaves the text as it was.
bool CFinishingBitmapTT::Entry(std::u16string& text, const char* feature) {
  std::u16string name, option, separator;
  std::string value;
  if (!data_ || !data_->GetFeatureDisplayName(feature, name) || FAILED(data_->GetValue(feature, value)) ||
      !data_->GetOptionDisplayName(feature, value, option))
    return false;
  UiString(kNameValueSeparator, separator);
  Append(text, name);
  Append(text, separator);
  Append(text, option);
  return true;
}

// The separator is added before Entry can fail, so a failure may leave it dangling at the end.
// Callers then store the record as hidden, which discards the text.
bool CFinishingBitmapTT::AppendEntry(std::u16string& text, const char* feature) {
  std::u16string between;
  if (!text.empty()) {
    UiString(kEntrySeparator, between);
    Append(text, between);
  }
  return Entry(text, feature);
}

// The record is reset first, so hiding a tool also clears its old text.
void CFinishingBitmapTT::Store(int tool, bool shown, const std::u16string& text) {
  Tool& record = tools_[tool];
  record = Tool{};
  if (!shown) return;
  const size_t n = std::min(text.size(), kTextSize - 1);
  std::copy_n(text.begin(), n, record.text);
  record.text[n] = 0;
  record.shown = 1;
}

bool CFinishingBitmapTT::BuildOrientation() {
  std::u16string text;
  bool ok = Entry(text, "Orientation");
  if (ok && !Is("ImageRotation", "Off")) ok = AppendEntry(text, "ImageRotation");
  Store(0, ok, text);
  return ok;
}

bool CFinishingBitmapTT::BuildCollate() {
  std::u16string text;
  const bool ok = Entry(text, "Collate");
  Store(1, ok, text);
  return ok;
}

// With none of these options in use the record is hidden but the answer is still true, because
// false would keep FillTexts from reaching the later records.
bool CFinishingBitmapTT::BuildCovers() {
  std::u16string text;
  bool any = false;
  for (const char* feature : {"OHPInsertEnabled", "AddFrontCover", "AddBackCover", "InsertSeparators", "BannerSheet"}) {
    // The banner has no "On" value; just a start page counts, as in the icon.
    const bool wanted = std::string(feature) == "BannerSheet" ? Is(feature, "StartPage") : Is(feature, "On");
    if (!wanted) continue;
    if (!AppendEntry(text, feature)) {
      Store(2, false, text);
      return false;
    }
    any = true;
  }
  Store(2, any, text);
  return true;
}

bool CFinishingBitmapTT::BuildOverlays() {
  std::u16string text, separator;
  UiString(kNameValueSeparator, separator);
  std::u16string watermark;
  if (data_ && SUCCEEDED(data_->GetSettingW("wmName", watermark)) && !watermark.empty()) {
    std::u16string name;
    if (data_->GetFeatureDisplayName("Watermark", name)) Append(text, name);
    Append(text, separator);
    // The watermark's name is added directly, not through Append, so it isn't changed by
    // MakeDisplayText or RemoveMnemonic. It is cut to the same length.
    text += watermark.substr(0, kTextSize - 1 - std::min(text.size(), kTextSize - 1));
  }
  std::vector<std::string> items;
  if (data_) data_->EnumOptions("HFPrintedItems", items, 0);
  for (const std::string& item : items) {
    // Builds the feature name from the item: "Date" becomes "HFDateToPrint".
    if (!Is(("HF" + item + "ToPrint").c_str(), "On")) continue;
    std::u16string label, on, between;
    if (!UiString(kHeaderFooterLabel, label)) {
      Store(3, false, text);
      return false;
    }
    if (!text.empty()) {
      UiString(kEntrySeparator, between);
      Append(text, between);
    }
    UiString(kSwitchedOnText, on);
    Append(text, label);
    Append(text, separator);
    Append(text, on);
    // One shared line stands for all header and footer items, so the first one that is on ends the
    // search.
    break;
  }
  if (Is("FormOverlay", "On") && !AppendEntry(text, "FormOverlay")) {
    Store(3, false, text);
    return false;
  }
  Store(3, !text.empty(), text);
  return true;
}

// The staple and punch texts are gathered first but shown only together with mixed sizes. If those
// are off, the record is hidden and the gathered text dropped, with true returned so that folding
// still gets its turn.
bool CFinishingBitmapTT::BuildMixedSizes() {
  std::u16string text;
  if (!Is("StapleInMenu", "Off") && !AppendEntry(text, "StapleInMenu")) {
    Store(4, false, text);
    return false;
  }
  if (!Is("PunchHoleInMenu", "None") && !AppendEntry(text, "PunchHoleInMenu")) {
    Store(4, false, text);
    return false;
  }
  if (!Is("EnableMixSizePrint", "True")) {
    Store(4, false, text);
    return true;
  }
  std::u16string name, separator, on, between;
  if (!data_ || !data_->GetFeatureDisplayName("EnableMixSizePrint", name)) {
    Store(4, false, text);
    return false;
  }
  if (!text.empty()) {
    UiString(kEntrySeparator, between);
    Append(text, between);
  }
  UiString(kNameValueSeparator, separator);
  UiString(kSwitchedOnText, on);
  Append(text, name);
  Append(text, separator);
  Append(text, on);
  Store(4, true, text);
  return true;
}

// Returns true even when nothing is folded or a lookup fails; the record is then simply hidden.
// The half-sheet Z-fold is considered only when FoldingType is off.
bool CFinishingBitmapTT::BuildFolding() {
  std::u16string text;
  bool ok = false;
  if (!Is("FoldingType", "Off"))
    ok = Entry(text, "FoldingType");
  else if (Is("ZFoldHalfSheet", "On"))
    ok = Entry(text, "ZFoldHalfSheet");
  Store(5, ok, text);
  return true;
}

void CFinishingBitmapTT::FillTexts() {
  if (!tools_) return;
  // The first builder that fails stops; later records keep what they had.
  if (!BuildOrientation() || !BuildCollate() || !BuildCovers() || !BuildOverlays() || !BuildMixedSizes()) return;
  BuildFolding();
}

// ---- the output-bin text ----

CStaticText_OutputBin::CStaticText_OutputBin(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                             const std::string& name, const std::string& dialogName)
    : CHandlerOwningControl(owner, data, dialog, name, dialogName) {}

// Asks the handler for solutions with an empty request and applies the answer if there is exactly
// one. None or several leave the setting alone. This happens before the base class updates, so
// that the text is refreshed after the setting has changed.
int CStaticText_OutputBin::Update(CMsgInfo& message) {
  if (handler_ && data_) {
    CFinalSolutionsInfo solutions;
    handler_->ChangeSetting(nullptr, 0, "", "", solutions);
    if (solutions.GetSolutions().size() == 1) {
      const auto& only = solutions.GetSolutions().front();
      data_->SetValue(only.feature, only.option);
    }
  }
  return CStaticText::Update(message);
}

// ---- catalogue ----

CCtrlBase* CreateFinishingPreviewControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                         const std::string& dialogName, void*) {
  if (name == "BMP_T013_FinishingBitmap" || name == "BMP_T016_FinishingBitmap" || name == "BMP_D060_FinishingBitmap" ||
      name == "BMP_D061_FinishingBitmap")
    return new CFinishingBitmap(creator.GetOwner(), creator.GetDataMgr(), dialog, name);
  if (name == "TXT_T016_OutputBin")
    return new CStaticText_OutputBin(creator.GetOwner(), creator.GetDataMgr(), dialog, name, dialogName);
  return nullptr;
}

}  // namespace Qvpf
