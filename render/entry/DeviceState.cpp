/*
 * Builds, hands over and tears down the render record behind a print device. EnablePdev binds an
 * object to the printer's settings, and RenderEnablePDEV then creates the record, works out its
 * papers and fonts and fills the engine's GDIINFO and DEVINFO from them, so that order matters.
 * Two papers are kept: the selected one, which the page is laid out on and which may be turned for
 * landscape, and the physical one, which is fed. RenderResetPDEV moves a running job from an old
 * record to a fresh one and marks the old as superseded, so that disabling it leaves the output
 * channel open.
 */
#include "DeviceState.h"
#include "DescriptionFonts.h"
#include "DocumentFlow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Customization.h"
#include "DddItems.h"
#include "DddRecords.h"
#include "DeviceDescription.h"
#include "JobInfo.h"
#include "OemUni.h"
#include "OutputChannel.h"
#include "PlatformServices.h"
#include "RenderModule.h"
#include "RenderUtil.h"
#include "SettingsReaders.h"
#include "TraceLog.h"
#include "description/DxdAccess.h"
#include "description/DxdLoader.h"
#include "devdata/DeviceModelMgrDdmProduct.h"
#include "devmode/DevmodeHandler.h"
#include "devmode/ModifyDevmode.h"
#include "devmode/PrivateDevmode.h"
#include "model/SettingTests.h"
#include "log/Log.h"
#include "util/HostInfo.h"
#include "util/PrinterUtil.h"
#include "util/QvFile.h"

namespace Rk {

namespace {

// Colour information reported to the engine (LDECI4 units).
const COLORINFO kColourInfo = {
    {6380, 3350, 0}, {2345, 6075, 0}, {1410, 932, 0},  {2000, 2450, 0}, {5210, 2100, 0},
    {4750, 5100, 0}, {3127, 3290, 0}, 12500,           12500,           12500,
    585,             120,             0,               0,               0,
    10000,
};

// These values are the dmFields bits of the Windows DEVMODE.
constexpr DWORD kFieldScale = 0x10;
constexpr DWORD kFieldPaperSize = 0x2;
constexpr DWORD kFieldPaperLength = 0x4;
constexpr DWORD kFieldPaperWidth = 0x8;
constexpr DWORD kFieldFormName = 0x10000;

// Answers 0 when the property is not found, so the tests for single fields all fail and callers
// fall back to their defaults.
DWORD FieldMask(RenderPdev* pdev) {
  WORD type = 5;
  DWORD size = 4;
  DWORD value = 0;
  return (GetDeviceProperty(6, &pdev->properties, &type, &size, &value) & 0xFFFF) == kPropertyFound ? value : 0;
}

LONG Prop(RenderPdev* pdev, WORD id) { return GetDevicePropertyInt(&pdev->properties, id); }

// A percentage above 0 in every case, because FillGdiInfo divides by it.
LONG Scale(RenderPdev* pdev) {
  if (!(FieldMask(pdev) & kFieldScale)) return 100;
  LONG scale = Prop(pdev, 11);
  return scale > 0 ? scale : 100;
}

// Computes the quotient in tenths, then rounds: 7 / 2 gives 70 / 2 = 35, plus 5 is 40, so 4. The
// 64-bit step keeps the factor of 10 from overflowing. The rounding holds for values from 0 up,
// and a divisor of 0 gives 0.
LONG DivRoundHalfUp(LONG value, LONG divisor) {
  if (divisor == 0) return 0;
  return static_cast<LONG>((static_cast<long long>(value) * 10 / divisor + 5) / 10);
}

bool MarginsOff(RenderPdev* pdev) { return Prop(pdev, 383) == 1; }

// The settings give a paper's "PaperDimension" and "ImageableArea" in
// thousandths of a millimetre; the frames here are built in tenths.
LONG MicronsToTenthMm(LONG value) { return (value + 50) / 100; }
// The result of the read comes in as the first argument, so the values are filled before the
// conversion runs. A failed read leaves them unconverted. A width of 215900 becomes 2159.
bool InTenthMm(bool read, LONG* a, LONG* b) {
  if (!read) return false;
  *a = MicronsToTenthMm(*a);
  *b = MicronsToTenthMm(*b);
  return true;
}
bool DimensionInTenthMm(Qvpf::IDeviceModelMgr* manager, const char* paper, LONG* w, LONG* l) {
  return InTenthMm(GetPaperDimension(manager, paper, w, l), w, l);
}
bool CurrentDimensionInTenthMm(Qvpf::IDeviceModelMgr* manager, LONG* w, LONG* l) {
  return InTenthMm(GetPaperDimensionOf(manager, w, l), w, l);
}

// Sets the selected record from a size in 1/10 mm with margins in 1/10 mm.
void SetPaperFrame(PaperRecord* paper, LONG width, LONG length, const LONG margins[4]) {
  paper->width = TenthMmToPaperUnits(width);
  paper->length = TenthMmToPaperUnits(length);
  paper->left = TenthMmToPaperUnits(margins[0]);
  paper->top = TenthMmToPaperUnits(margins[1]);
  // The record stores right and bottom as positions from the left and top edge, not as margins.
  // With 42 all round, a paper of 2100 x 2970 gets 2058 and 2928 before the change of units.
  paper->right = TenthMmToPaperUnits(width - margins[2]);
  paper->bottom = TenthMmToPaperUnits(length - margins[3]);
}

// Frames of 1/10 mm read from a paper entry: the margin records (pair set
// B: the printable area's top-left corner and its bottom-right corner) and
// the printable limits (pair set C: minimum and maximum width and length).
struct EntryFrame {
  LONG firstX = 0, firstY = 0, secondX = 0, secondY = 0;
  LONG minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
};

bool ReadEntryFrame(const DddRecord* entry, EntryFrame* frame) {
  const DddPair *first = nullptr, *second = nullptr;
  // A null entry is accepted and answers false, which lets callers pass the result of a failed
  // lookup straight in and keep their default margins.
  if (!entry || GetPaperMarginRecords(entry, &first, &second) != 0) return false;
  const auto* paper = static_cast<const DddPaperRecord*>(entry);
  frame->firstX = first->first;
  frame->firstY = first->second;
  frame->secondX = second->first;
  frame->secondY = second->second;
  frame->minWidth = paper->sets[DDD_SET_C].first.first;
  frame->minLength = paper->sets[DDD_SET_C].first.second;
  frame->maxWidth = paper->sets[DDD_SET_C].second.first;
  frame->maxLength = paper->sets[DDD_SET_C].second.second;
  return true;
}

// Margins (left, top, right, bottom) of a W x L paper from the entry's two
// margin records.
void EntryMargins(const EntryFrame& f, LONG width, LONG length, LONG margins[4]) {
  // The first corner is a margin as it stands, the second must be turned into a distance from the
  // far edge: 2058 on a width of 2100 gives 42.
  margins[0] = f.firstX;
  margins[1] = f.firstY;
  // A corner the entry leaves at 0 (or beyond the paper) gives no margin.
  margins[2] = f.secondX > 0 && f.secondX < width ? width - f.secondX : 0;
  margins[3] = f.secondY > 0 && f.secondY < length ? length - f.secondY : 0;
}

void ClearMargins(LONG margins[4]) { margins[0] = margins[1] = margins[2] = margins[3] = 0; }

// A user size: margins within entry 262's maximum printable size, the
// printable size a multiple of "*RMUserPaperUnit:".
void SetPaperFromSize(RenderPdev* pdev, PaperRecord* paper, LONG width, LONG length) {
  char unit[16] = {};
  // Without the keyword the unit stays 0, and ComputeUserPaperMargins then adds no remainder.
  LONG u = 0;
  if (ReadGpdKeywordValue(pdev->properties.manager, "*RMUserPaperUnit:", sizeof unit, unit)) u = std::atol(unit);
  LONG margins[4] = {};
  LONG maxWidth = width, maxLength = length;
  EntryFrame f;
  // With margins off the entry is not read at all. The margins start at 0 and the limits equal the
  // paper, so nothing but the unit remainder can add to them.
  if (!MarginsOff(pdev) && ReadEntryFrame(paper->entry, &f)) {
    EntryMargins(f, width, length, margins);
    // A limit of 0 means the entry names none, and the paper's own size stays the limit.
    if (f.maxWidth) maxWidth = f.maxWidth;
    if (f.maxLength) maxLength = f.maxLength;
  }
  ComputeUserPaperMargins(width, length, maxWidth, maxLength, u, margins);
  SetPaperFrame(paper, width, length, margins);
  paper->computed = 1;
}

// The model's default paper with its entry's margins.
void ComputeDefaultPaperFrame(RenderPdev* pdev, PaperRecord* paper) {
  Qvpf::IDeviceModelMgr* manager = pdev->properties.manager;
  WORD number = 0;
  char name[32] = {};
  GetDefaultPaper(manager, &number, name, sizeof name);
  // A4 in tenths of a millimetre, used again below when the lookup fails or answers a size that is
  // not positive.
  LONG w = 2100, l = 2970;
  if (!DimensionInTenthMm(manager, name, &w, &l) || w <= 0 || l <= 0) {
    w = 2100;
    l = 2970;
  }
  LONG margins[4] = {42, 42, 42, 42};
  DddRecord* entry = pdev->description ? FindDescriptionPaper(pdev->description, number) : nullptr;
  EntryFrame f;
  if (ReadEntryFrame(entry, &f)) EntryMargins(f, w, l, margins);
  // The entry is borrowed for its margins and freed here; the paper record does not get it.
  if (entry) FreeDddRecord(&entry, 10);
  if (MarginsOff(pdev)) ClearMargins(margins);
  SetPaperFrame(paper, w, l, margins);
  paper->computed = 1;
}

// Tries the sources in turn, and the first that yields a size wins: a description paper with a
// known form, the settings' dimension, the paper length and width, the form name, the form index,
// and last the model's default. Each path sets a frame and returns true. Entries that end up in
// the record are owned by it.
bool SetupSelectedPaper(RenderPdev* pdev) {
  PaperRecord* paper = &pdev->selectedPaper;
  Qvpf::IDeviceModelMgr* manager = pdev->properties.manager;
  GetPaperSizeName(manager, paper->paperSizeName);
  const DWORD mask = FieldMask(pdev);
  if (!GetFormNameOfPaper(manager, paper->paperSizeName, paper->formName) && (mask & kFieldFormName)) {
    // A text property answers a pointer to its text, not the text.
    const WCHAR* text = nullptr;
    WORD type = 6;
    DWORD size = sizeof text;
    if ((GetDeviceProperty(19, &pdev->properties, &type, &size, &text) & 0xFFFF) == kPropertyFound && text) {
      size_t n = 0;
      // At most 31 characters are taken, which leaves room for the terminator.
      for (; n < 31 && text[n]; ++n) paper->formName[n] = text[n];
      paper->formName[n] = 0;
    }
  }
  LONG width = 0, length = 0;
  // A paper of the description that the forms database knows: the form's
  // size (or the settings' custom one) with the entry's margins.
  const WORD number = GetPaperSizeNumber(manager);
  if (number != 0 && number != kUserDefinedPaper && pdev->description) {
    DddRecord* entry = FindDescriptionPaper(pdev->description, number);
    SpoolerFormMetrics form{};
    EntryFrame f;
    // Entry, form name, form size and margins must all be there. If one is missing the entry is
    // freed below and the other sources are tried.
    if (entry && paper->formName[0] && GetFormMetrics(pdev->printer, paper->formName, 0, &form) == 1 &&
        form.width && form.height && ReadEntryFrame(entry, &f)) {
      width = form.width;
      length = form.height;
      LONG w = 0, l = 0;
      if (CurrentDimensionInTenthMm(manager, &w, &l) && w > 0 && l > 0) {
        width = w;
        length = l;
      }
      LONG margins[4];
      EntryMargins(f, width, length, margins);
      if (MarginsOff(pdev)) ClearMargins(margins);
      // Kept in tenths of a millimetre and unturned. FillGdiInfo prefers this frame to the paper
      // record and does its own swap for landscape.
      pdev->formFrame = FormPaperFrame{true,       width,      length,     margins[0], margins[1], margins[2],
                                       margins[3], f.minWidth, f.maxWidth, f.minLength, f.maxLength};
      SetPaperFrame(paper, width, length, margins);
      // The record takes over the entry, which FreeRenderPdev frees later.
      paper->entry = entry;
      paper->computed = 0;
      return true;
    }
    if (entry) FreeDddRecord(&entry, 10);
  }
  if (pdev->description) {
    // Entry 262 is the one for user sizes; SetPaperFromSize reads its limits through the record. A
    // description without it cannot take a free size, so the default paper is used.
    paper->entry = FindDescriptionPaper(pdev->description, 262);
    if (!paper->entry) {
      ComputeDefaultPaperFrame(pdev, paper);
      return true;
    }
  }
  if (CurrentDimensionInTenthMm(manager, &width, &length) && width > 0 && length > 0) {
    LONG a = 0, b = 0, c = 0, d = 0;
    // The settings' printable area is a rectangle measured from the paper's
    // bottom-left corner (left, top, right, bottom): its margins are the
    // distances to the paper's edges. An area that leaves nothing printable
    // is not used.
    if (GetImageableAreaOf(manager, &a, &b, &c, &d) && InTenthMm(true, &a, &b) && InTenthMm(true, &c, &d) && a &&
        b && c && d && a < c && d < b && c <= width && b <= length) {
      // For a paper of 2100 x 2970 and an area of 50, 2900, 2040, 30 the margins are 50, 70, 60
      // and 30. The bottom value is already a distance from the lower edge and is taken as it is.
      LONG margins[4] = {a, length - b, width - c, d};
      SetPaperFrame(paper, width, length, margins);
      paper->computed = 1;
    } else {
      SetPaperFromSize(pdev, paper, width, length);
    }
    return true;
  }
  if ((mask & (kFieldPaperLength | kFieldPaperWidth)) && Prop(pdev, 10) && Prop(pdev, 9)) {
    SetPaperFromSize(pdev, paper, 100 * Prop(pdev, 10), 100 * Prop(pdev, 9));
    return true;
  }
  if ((mask & kFieldFormName) && paper->formName[0]) {
    FORM_INFO_1W* info = nullptr;
    if (GetSpoolerFormByName(pdev->printer, paper->formName, &info) == 1 && info) {
      // Form sizes are in thousandths of a millimetre and are rounded to tenths. Both are read
      // before the buffer is freed, which is this function's job.
      const LONG w = (info->Size.cx + 50) / 100, l = (info->Size.cy + 50) / 100;
      GlobalFree(info);
      SetPaperFromSize(pdev, paper, w, l);
      return true;
    }
  }
  if ((mask & kFieldPaperSize) && Prop(pdev, 8)) {
    FORM_INFO_1W* info = nullptr;
    if (GetSpoolerFormByIndex(pdev->printer, DWORD(Prop(pdev, 8)), &info) == 1 && info) {
      const LONG w = (info->Size.cx + 50) / 100, l = (info->Size.cy + 50) / 100;
      GlobalFree(info);
      SetPaperFromSize(pdev, paper, w, l);
      return true;
    }
  }
  // Nothing gave a size, for instance because the field mask was empty.
  ComputeDefaultPaperFrame(pdev, paper);
  return true;
}

// The paper sizes an entry takes (pair set A: the smallest and the largest,
// in 1/10 mm). A paper of one size has both pairs equal, or names only the
// first.
struct EntrySizeRange {
  LONG minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
};

bool ReadEntrySizeRange(const DddRecord* entry, EntrySizeRange* range) {
  // The kind is tested before the cast, since records of other kinds have another layout.
  if (!entry || entry->kind != 10) return false;
  const DddPairSet& a = static_cast<const DddPaperRecord*>(entry)->sets[DDD_SET_A];
  range->minWidth = a.first.first;
  range->minLength = a.first.second;
  // A second pair of 0, 0 stands for a single size: (2100, 2970) with (0, 0) gives a range whose
  // minimum and maximum are both 2100 x 2970.
  const bool oneSize = a.second.first == 0 && a.second.second == 0;
  range->maxWidth = oneSize ? a.first.first : a.second.first;
  range->maxLength = oneSize ? a.first.second : a.second.second;
  return true;
}

bool IsFixedSizeEntry(const DddRecord* entry) {
  EntrySizeRange r;
  return ReadEntrySizeRange(entry, &r) && r.minWidth == r.maxWidth && r.minLength == r.maxLength;
}

// Both bounds are inclusive, and the sizes must be in tenths of a millimetre like the entry's. An
// entry that cannot be read takes no size.
bool IsPaperSizeInRange(const DddRecord* entry, LONG width, LONG length) {
  EntrySizeRange r;
  return ReadEntrySizeRange(entry, &r) && width >= r.minWidth && width <= r.maxWidth && length >= r.minLength &&
         length <= r.maxLength;
}

// The physical record as a copy of the selected one; it reads its own entry
// (each record frees its own).
void CopySelectedPaper(RenderPdev* pdev, WORD entryId) {
  // The assignment also copies the entry pointer. It must be replaced at once, or FreeRenderPdev
  // would free the same entry twice.
  pdev->physicalPaper = pdev->selectedPaper;
  pdev->physicalPaper.entry = entryId ? FindDescriptionPaper(pdev->description, entryId) : nullptr;
}

// The model's default paper from its entry, else from the settings.
void FillFromDefaultPaper(RenderPdev* pdev) {
  WORD number = 0;
  char name[32] = {};
  GetDefaultPaper(pdev->properties.manager, &number, name, sizeof name);
  if (SetPaperFromDescription(pdev, &pdev->physicalPaper, number, name)) return;
  // Overwriting without a free is possible because SetupPhysicalPaper emptied the record
  // beforehand, and a failed SetPaperFromDescription does not touch it.
  pdev->physicalPaper = PaperRecord{};
  std::memcpy(pdev->physicalPaper.paperSizeName, name, sizeof name);
  ComputeDefaultPaperFrame(pdev, &pdev->physicalPaper);
}

// A user size the device does not take is printed on the default paper:
// when that paper holds the selected one the frame stays and only the
// default entry is fed, else the default paper's own frame is.
void FeedDefaultPaper(RenderPdev* pdev, LONG width, LONG length) {
  WORD number = 0;
  GetDefaultPaper(pdev->properties.manager, &number, nullptr, 0);
  DddRecord* entry = FindDescriptionPaper(pdev->description, number);
  EntrySizeRange r;
  // The default paper's smallest size must cover the selected one on both axes. A selected 1480 x
  // 2100 on a default of 2100 x 2970 keeps its own frame and feeds the default entry; 2970 x 4200
  // takes the default paper's frame.
  if (entry && ReadEntrySizeRange(entry, &r) && r.minWidth >= width && r.minLength >= length) {
    pdev->physicalPaper = pdev->selectedPaper;
    pdev->physicalPaper.entry = entry;
    pdev->physicalPaper.computed = 1;
    return;
  }
  if (entry) FreeDddRecord(&entry, 10);
  FillFromDefaultPaper(pdev);
}

// The paper that is fed: the settings' output paper with its entry's
// margins; else the selected paper when the description's entry for it
// takes its size; else the default paper.
void SetupPhysicalPaper(RenderPdev* pdev) {
  PaperRecord* physical = &pdev->physicalPaper;
  // Frees the entry of an earlier run before the record is cleared, so the setup can be repeated.
  if (physical->entry) FreeDddRecord(&physical->entry, 10);
  *physical = PaperRecord{};
  Qvpf::IDeviceModelMgr* manager = pdev->properties.manager;
  if (pdev->description && Prop(pdev, 262) != kSameAsInputPaper) {
    WORD number = GetOutputPaperSizeNumber(manager);
    // The settings' number for a user-defined paper is not an entry number; its entry in the
    // description is 262.
    if (number == kUserDefinedPaper) number = 262;
    DddRecord* entry = number && number != kSameAsInputPaper ? FindDescriptionPaper(pdev->description, number)
                                                             : nullptr;
    char name[32] = {};
    LONG width = 0, length = 0;
    EntryFrame f;
    // Unless name, size and margins of the output paper can all be read, the choice falls through
    // to the selected paper below.
    if (entry && GetOutputPaperSizeName(manager, name) &&
        InTenthMm(GetOutputPaperDimensionOf(manager, &width, &length), &width, &length) &&
        width > 0 && length > 0 && ReadEntryFrame(entry, &f)) {
      std::memcpy(physical->paperSizeName, name, sizeof name);
      LONG margins[4];
      EntryMargins(f, width, length, margins);
      if (MarginsOff(pdev)) ClearMargins(margins);
      SetPaperFrame(physical, width, length, margins);
      physical->entry = entry;
      return;
    }
    if (entry) FreeDddRecord(&entry, 10);
  }
  if (!pdev->description) {
    CopySelectedPaper(pdev, 0);
    return;
  }
  const PaperRecord& selected = pdev->selectedPaper;
  // The record is in paper units and the entries' ranges in tenths of a millimetre, so the size is
  // converted back before it is compared.
  const LONG width = PaperUnitsToTenthMm(selected.width), length = PaperUnitsToTenthMm(selected.length);
  const DddRecord* entry = selected.entry;
  if (entry && entry->id == 262) {
    // The user entry covers a range, so the size has to be tested even though the selected paper
    // already refers to this entry.
    if (IsPaperSizeInRange(entry, width, length))
      CopySelectedPaper(pdev, 262);
    else
      FeedDefaultPaper(pdev, width, length);
    return;
  }
  // An entry of one fixed size is accepted without comparing the paper's size with it; one with a
  // range must contain the size.
  if (entry && (IsFixedSizeEntry(entry) || IsPaperSizeInRange(entry, width, length))) {
    CopySelectedPaper(pdev, entry->id);
    return;
  }
  // A paper without an entry of its own: the user-size entry when it takes
  // the size, else the default paper.
  DddRecord* user = FindDescriptionPaper(pdev->description, 262);
  if (user && IsPaperSizeInRange(user, width, length)) {
    *physical = selected;
    // Replaces the pointer copied from the selected paper, so the two records do not share an
    // entry.
    physical->entry = user;
    return;
  }
  if (user) FreeDddRecord(&user, 10);
  FillFromDefaultPaper(pdev);
}

}  // namespace

// False leaves the paper untouched, because it is changed only after the name and size have been
// read. On success the record has no entry of its own; the description's entry merely lends its
// margins.
bool SetPaperFromDefaultSize(RenderPdev* pdev, PaperRecord* paper) {
  if (!pdev || !paper) return false;
  Qvpf::IDeviceModelMgr* manager = pdev->properties.manager;
  char name[32] = {};
  LONG w = 0, l = 0;
  if (!ReadGpdKeywordValue(manager, "*RMDefaultPaperSize:", sizeof name, name) || !name[0] ||
      !DimensionInTenthMm(manager, name, &w, &l) || w <= 0 || l <= 0)
    return false;
  LONG margins[4] = {42, 42, 42, 42};
  WORD number = 0;
  char defaultName[32] = {};
  GetDefaultPaper(manager, &number, defaultName, sizeof defaultName);
  // The entry is looked up by the default paper's number, so it is used only if that paper has the
  // same name as the one the keyword gives. Otherwise the margins stay at 42, which is 4.2 mm.
  DddRecord* entry = pdev->description && std::strcmp(defaultName, name) == 0
                         ? FindDescriptionPaper(pdev->description, number)
                         : nullptr;
  EntryFrame f;
  if (ReadEntryFrame(entry, &f)) EntryMargins(f, w, l, margins);
  if (entry) FreeDddRecord(&entry, 10);
  if (MarginsOff(pdev)) ClearMargins(margins);
  if (paper->entry && paper != &pdev->selectedPaper) FreeDddRecord(&paper->entry, 10);
  *paper = PaperRecord{};
  std::memcpy(paper->paperSizeName, name, sizeof name);
  SetPaperFrame(paper, w, l, margins);
  return true;
}

// The physical paper is set up before the turn, because it is compared with the entries' ranges
// and copied from the selected paper while that is still upright. Turning first would test width
// against length.
bool SetupPaper(RenderPdev* pdev) {
  if (!SetupSelectedPaper(pdev)) return false;
  SetupPhysicalPaper(pdev);
  if (Prop(pdev, 7) == 2) TurnPaperForLandscape(&pdev->selectedPaper);
  return true;
}

// The new paper is built in a local record and stored at the end, so a false answer leaves the old
// one as it was. For an entry with a range the smallest size is used.
bool SetPaperFromDescription(RenderPdev* pdev, PaperRecord* paper, WORD number, const char* paperSizeName) {
  if (!pdev || !paper || !pdev->description || number == 0) return false;
  DddRecord* entry = FindDescriptionPaper(pdev->description, number);
  EntrySizeRange size;
  EntryFrame frame;
  if (!entry || !ReadEntrySizeRange(entry, &size) || size.minWidth <= 0 || size.minLength <= 0 ||
      !ReadEntryFrame(entry, &frame)) {
    if (entry) FreeDddRecord(&entry, 10);
    return false;
  }
  PaperRecord fresh{};
  if (paperSizeName) {
    // One byte short of the field, whose zero fill then supplies the terminator.
    const size_t n = strnlen(paperSizeName, sizeof fresh.paperSizeName - 1);
    std::memcpy(fresh.paperSizeName, paperSizeName, n);
  }
  // The paper numbers of built-in forms are their places in the forms database.
  if (IsBuiltinSpoolerForm(pdev->printer, number)) GetSpoolerFormNameByIndex(pdev->printer, number, fresh.formName);
  LONG margins[4];
  EntryMargins(frame, size.minWidth, size.minLength, margins);
  if (MarginsOff(pdev)) ClearMargins(margins);
  SetPaperFrame(&fresh, size.minWidth, size.minLength, margins);
  fresh.entry = entry;
  fresh.computed = 1;
  // The old entry goes only after the new one is known to be usable; from here on the paper owns
  // the new entry.
  if (paper->entry) FreeDddRecord(&paper->entry, 10);
  *paper = fresh;
  return true;
}

namespace {

void* HeapZeroAlloc(HANDLE heap, SIZE_T size) { return HeapAlloc(heap, HEAP_ZERO_MEMORY, size); }

// The device kind is set before the property cache is loaded, and the paper is set up after it,
// since that reads properties. On false the caller frees the record with whatever was filled so
// far.
bool InitRenderPdev(RenderPdev* pdev) {
  pdev->flags = 0;
  pdev->headTag = pdev->tailTag = kRenderTag;
  DWORD kind = 2;
  if (GetDeviceColourKind(pdev->properties.manager, &kind) != 0) kind = 2;
  pdev->colourClass = kind;
  pdev->properties.deviceKind = kind == 1 ? 1 : 2;
  LoadPropertyCache(&pdev->properties, true);
  pdev->flags |= kPdevPropertyCacheFilled;
  // Allocated on the record's own heap, so it goes when that heap is destroyed.
  pdev->jobData = static_cast<BYTE*>(HeapZeroAlloc(pdev->heap, kJobDataBlockSize));
  if (!pdev->jobData || !SetupPaper(pdev)) return false;
  pdev->copyCount = SHORT(Prop(pdev, 12));
  pdev->fontSubstitution = LoadFontSubstitutionTable(pdev->printer);
  if (!pdev->fontSubstitution) {
    // An empty table: the description adds none here.
    pdev->fontSubstitution = static_cast<WCHAR*>(GlobalAlloc(GPTR, sizeof(WCHAR)));
    if (!pdev->fontSubstitution) return false;
  }
  // The resolution the engine lays text out with: 600 dpi at a scale of 50 gives 300. FillGdiInfo
  // reports it as the logical pixels per inch.
  pdev->scaledResolution = Prop(pdev, 20) * Scale(pdev) / 100;
  pdev->directFax = GetDeviceModeCode(pdev->properties.manager) == 2 ? 1 : 0;
  pdev->pageByteLimit = 8000000;
  return true;
}

}  // namespace

// ---- Description papers ----

DddRecord* FindDescriptionPaper(DeviceDescription* description, WORD number) {
  // The caller owns the returned record and frees it with FreeDddRecord and kind 10, or stores it
  // in a paper record that does. Null covers a missing description, an unknown number and an
  // answer of another kind.
  if (!description || !description->main || !description->companion) return nullptr;
  WORD kind = 0;
  void* answer = nullptr;
  if (GetDddItemValue(0, description->main, description->companion, 0x8001, &number, sizeof number, &kind, &answer) != 0 ||
      !answer)
    return nullptr;
  auto* record = static_cast<DddRecord*>(answer);
  if (record->kind != 10) {
    FreeDddRecord(&record, -1);
    return nullptr;
  }
  return record;
}

int GetPaperMarginRecords(const DddRecord* entry, const DddPair** first, const DddPair** second) {
  return GetDddPaperPairs(entry, first, second);
}

// ---- Conversions ----

LONG TenthMmToPaperUnits(LONG value) { return static_cast<LONG>(double(value) * 100.0 * 18432.0 / 25400.0); }

// Rounds to the nearest tenth, which makes up for the truncation on the way in: 2100 becomes
// 152390 units, those give 209999 thousandths, and plus 50 over 100 that is 2100 again.
LONG PaperUnitsToTenthMm(LONG value) {
  return static_cast<LONG>((static_cast<long long>(value) * 25400 / 18432 + 50) / 100);
}

// There are 254 tenths of a millimetre to the inch: 2100 at 600 dpi is 1260000 / 254, about
// 4960.6, so 4961 pixels.
LONG TenthMmToPixels(LONG value, LONG dpi) { return DivRoundHalfUp(value * dpi, 254); }

// A tag at each end of the record must match, so a pointer to something else or a record
// overwritten at one end is refused. Null answers false.
bool IsTaggedPdev(const RenderPdev* pdev) {
  return pdev && pdev->headTag == kRenderTag && pdev->tailTag == kRenderTag;
}

void TurnPaperForLandscape(PaperRecord* p) {
  // The old values are saved first because the assignments overwrite them. A paper of 200 x 300
  // with left 10, top 30, right 180 and bottom 270 becomes 300 x 200 with left 30, top 20, right
  // 270 and bottom 190. A second call would turn it again.
  const LONG left = p->left, top = p->top, right = p->right, bottom = p->bottom, width = p->width;
  p->left = top;
  p->top = width - right;
  p->right = bottom;
  p->bottom = width - left;
  p->width = p->length;
  p->length = width;
  p->landscape = 1;
}

// Margins grow only where the printable limit plus the present margins does not reach the paper's
// size. The excess is then split, the odd tenth going to the left or top: 3001 wide with a limit
// of 2900 gives 51 and 50.
void ComputeUserPaperMargins(LONG width, LONG length, LONG maxWidth, LONG maxLength, LONG unit, LONG margins[4]) {
  // margins: left, top, right, bottom.
  if (maxWidth + margins[0] + margins[2] < width) {
    margins[0] = (width - maxWidth + 1) / 2;
    margins[2] = width - maxWidth - margins[0];
  }
  if (maxLength + margins[1] + margins[3] < length) {
    margins[1] = (length - maxLength + 1) / 2;
    margins[3] = length - maxLength - margins[1];
  }
  // Units of 0 and 1 have no remainder to add, and skipping 0 avoids a division by zero. With a
  // unit of 10, a width of 2105 adds 5 to the right margin.
  if (unit > 1) {
    margins[2] += width % unit;
    margins[3] += length % unit;
  }
}

// ---- Engine fills ----

bool FillGdiInfo(RenderPdev* pdev, ULONG size, GDIINFO* out) {
  if (!pdev || !out) return false;
  // Zeroed, so fields not set below reach the engine as 0. The structure is built here and copied
  // at the end, cut to the size the caller gave.
  alignas(8) BYTE area[320] = {};
  auto* g = reinterpret_cast<GDIINFO*>(area);
  const LONG dpi = Prop(pdev, 20);
  const PaperRecord& paper = pdev->selectedPaper;
  const bool landscape = paper.landscape != 0;
  LONG W, L, PW, PL, X, Y;
  if (pdev->formFrame.valid) {
    const FormPaperFrame& f = pdev->formFrame;
    W = f.width;
    L = f.length;
    // std::clamp needs a lower bound that is not above the upper one; the inner max keeps that
    // true for entries whose limits contradict each other.
    PW = std::clamp(W - f.left - f.right, f.minPrintableWidth, std::max(f.minPrintableWidth, f.maxPrintableWidth));
    PL = std::clamp(L - f.top - f.bottom, f.minPrintableLength,
                    std::max(f.minPrintableLength, f.maxPrintableLength));
    X = f.left;
    Y = f.top;
    // The form frame was stored upright, so width and length are swapped here. The paper record in
    // the other branch has already been turned by SetupPaper.
    if (landscape) {
      std::swap(W, L);
      std::swap(PW, PL);
      X = f.top;
      Y = f.left;
    }
  } else {
    PW = PaperUnitsToTenthMm(paper.right - paper.left);
    PL = PaperUnitsToTenthMm(paper.bottom - paper.top);
    W = PaperUnitsToTenthMm(paper.width);
    L = PaperUnitsToTenthMm(paper.length);
    // The printable area is taken as centred: 2000 on a width of 2100 starts at 50.
    X = (W - PW) / 2;
    Y = (L - PL) / 2;
  }
  if (MarginsOff(pdev) || Prop(pdev, 473) != 0) {
    PW = W;
    PL = L;
    X = Y = 0;
  }
  // Comes last, so the user's margins win over both the paper's and the full-page case above. When
  // property 7 is not 1 the sides are turned with the page: the width loses top and bottom.
  if (Prop(pdev, 387) == 1 && pdev->userMarginsFilled) {
    const MarginsRecord& m = pdev->userMargins;
    if (Prop(pdev, 7) == 1) {
      PW = W - m.right - m.left;
      PL = L - m.bottom - m.top;
      X = m.left;
      Y = m.top;
    } else {
      PW = W - m.top - m.bottom;
      PL = L - m.right - m.left;
      X = m.bottom;
      Y = m.left;
    }
  }
  const LONG scale = Scale(pdev);
  const bool colour = Prop(pdev, 15) == 2;
  g->ulVersion = 0x400;
  g->ulTechnology = DT_RASPRINTER;
  // Millimetres, from tenths and a percentage: 2016 gives 202 at a scale of 100 and 403 at 50. The
  // pixel counts below ignore the scale, so a reduced page looks larger to the application but
  // fills the same dots.
  g->ulHorzSize = ULONG(DivRoundHalfUp(PW * 10, scale));
  g->ulVertSize = ULONG(DivRoundHalfUp(PL * 10, scale));
  g->ulHorzRes = ULONG(TenthMmToPixels(PW, dpi));
  g->ulVertRes = ULONG(TenthMmToPixels(PL, dpi));
  g->cBitsPixel = colour ? 24 : 1;
  g->cPlanes = 1;
  g->ulNumColors = colour ? (Prop(pdev, 464) == 1 ? 0xFFFFFF : 16) : 2;
  g->flRaster = 0;
  g->ulLogPixelsX = g->ulLogPixelsY = ULONG(pdev->scaledResolution);
  g->flTextCaps = 0x19F7;
  g->ulAspectX = g->ulAspectY = ULONG(dpi);
  // The diagonal of the aspect, with 1414 / 1000 for the square root of two: 600 dpi gives 848.
  g->ulAspectXY = ULONG(dpi * 1414 / 1000);
  g->xStyleStep = g->yStyleStep = 1;
  g->denStyleStep = dpi / 25;
  g->ptlPhysOffset = POINTL{TenthMmToPixels(X, dpi), TenthMmToPixels(Y, dpi)};
  g->szlPhysSize = SIZEL{TenthMmToPixels(W, dpi), TenthMmToPixels(L, dpi)};
  g->ciDevice = kColourInfo;
  // Indexes of the engine's halftone cells, from 4 x 4 at 3 up to 16 x 16 at 15. Finer devices get
  // larger cells; 600 dpi gets 7.
  g->ulHTPatternSize = dpi < 180 ? 3 : dpi < 400 ? 5 : dpi < 900 ? 7 : dpi < 1200 ? 9 : dpi < 1800 ? 11 : dpi < 2400 ? 13 : 15;
  g->ulHTOutputFormat = colour ? (Prop(pdev, 270) == 1 ? 0 : 2) : 0;
  g->flHTFlags = 2;
  std::memcpy(out, area, std::min<ULONG>(size, sizeof area));
  // The result is not looked at, so a model without the colour keyword does not make the fill
  // fail.
  InitJobOptions(pdev);
  return true;
}

bool FillDevInfo(RenderPdev* pdev, ULONG size, DEVINFO* out) {
  if (!pdev || !out) return false;
  DEVINFO d{};
  WORD type = 4;
  DWORD bytes = 4;
  // Stays 0 if the property cannot be read, which selects the larger set of capabilities.
  DWORD p1333 = 0;
  GetDeviceProperty(1333, &pdev->properties, &type, &bytes, &p1333);
  d.flGraphicsCaps = p1333 != 0 ? 0x11F : 0x211F;
  // Device fonts come with the font list; until it is built there are none.
  d.cFonts = (Prop(pdev, 292) == 1 || Prop(pdev, 1343) == 1) ? 0 : pdev->deviceFontCount;
  d.iDitherFormat = BMF_24BPP;
  d.cxDither = d.cyDither = 0;
  // Created before the old palette is deleted, so a failure leaves the record with the one it had.
  // The record owns it until RenderDisablePDEV.
  HPALETTE palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  if (!palette) return false;
  if (pdev->palette) EngDeletePalette(pdev->palette);
  pdev->palette = palette;
  d.hpalDefault = palette;
  std::memcpy(out, &d, std::min<ULONG>(size, sizeof d));
  return true;
}

int InitJobOptions(RenderPdev* pdev) {
  JobOptions& o = pdev->optionsAndAccount.options;
  o.extendedInterface = 0;
  LONG version = Prop(pdev, 8205);
  if (Prop(pdev, 1332) == 0) version = 0x2000000;
  // Held between 0x2000000 and 0x2010000: a property of 0 gives the lower value and 0x3000000 the
  // upper one.
  o.pdlVersion = DWORD(std::clamp<LONG>(version, 0x2000000, 0x2010000));
  o.property4103 = DWORD(Prop(pdev, 4103));
  // The escape capabilities answer by the same version and extension flag.
  pdev->properties.escapeVersion = o.pdlVersion;
  pdev->properties.extensionFlag = o.property4103;
  o.jobControl = 0;
  o.applied = 0;
  for (SHORT& v : o.overrides) v = -1;
  char colour[32] = {};
  if (!ReadGpdKeywordValue(pdev->properties.manager, "*RMColorDevice:", sizeof colour, colour)) {
    // All other options are set by now, so -1 still leaves a usable set, with the device treated
    // as not colour.
    o.colourDevice = 0;
    return -1;
  }
  o.colourDevice = std::strcmp(colour, "COLOR") == 0 ? 1 : 0;
  return 0;
}

// ---- Records ----

RenderPdev* NewRenderPdev() {
  // Each record lives in a heap of its own, constructed in place on zeroed memory. It must
  // therefore be released through FreeRenderPdev and not with delete.
  HANDLE heap = HeapCreate(0, 8192, 0);
  if (!heap) return nullptr;
  void* memory = HeapZeroAlloc(heap, sizeof(RenderPdev));
  if (!memory) {
    HeapDestroy(heap);
    return nullptr;
  }
  auto* pdev = new (memory) RenderPdev();
  pdev->heap = heap;
  pdev->headTag = pdev->tailTag = kRenderTag;
  return pdev;
}

// A null answer means that nothing is left behind: from the load of the resource library on, each
// failing path frees the record and releases the library. On success both stay until
// RenderDisablePDEV.
RenderPdev* RenderEnablePDEV(const DEVMODEW* devmode, ULONG patterns, HSURF* patternHandles, ULONG gdiInfoSize,
                             GDIINFO* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo, HANDLE engine,
                             const WCHAR*, HANDLE printer, COemPdev* object) {
  if (!gdiInfo || !devInfo || !engine || !printer) return nullptr;
  // Without the printer's description the settings cannot be read: a job
  // would print whatever the device mode's bytes happen to mean.
  if (object && !object->description) return nullptr;
  RenderPdev* pdev = NewRenderPdev();
  if (!pdev) return nullptr;
  pdev->engine = engine;
  pdev->printer = printer;
  pdev->owner = object;
  pdev->properties.manager = object ? object->GetModelMgr() : nullptr;
  pdev->properties.devmode = devmode;
  // The driver's private data follows the public part directly, so the whole block is the sum of
  // the two sizes.
  pdev->properties.devmodeSize = devmode ? DWORD{devmode->dmSize} + devmode->dmDriverExtra : 0;
  std::unique_ptr<Qvpf::CDXDQuery> query;
  if (object && object->description) query = std::make_unique<Qvpf::CDXDQuery>(object->description);
  LoadResourceLibrary(query.get());
  pdev->userMarginsFilled = GetSpecifiedMargins(pdev->properties.manager, &pdev->userMargins);
  if (!pdev->userMarginsFilled) pdev->userMargins = MarginsRecord{};
  pdev->outputColourPreconfigured = IsOutputColorPreconfigured(printer);
  EnterCriticalSection(DescriptionLock());
  pdev->description = LoadDeviceDescription(printer);
  LeaveCriticalSection(DescriptionLock());
  if (!pdev->description) {
    FreeRenderPdev(pdev);
    ReleaseResourceLibrary();
    return nullptr;
  }
  // The device-font list belongs to the font output; until it exists the
  // model reports no device fonts.
  bool ok = InitRenderPdev(pdev) && AttachDocumentServices(pdev);
  // Must come after InitRenderPdev, which loads the properties and the substitution table, and
  // before FillDevInfo, which reports the count to the engine.
  if (ok) pdev->deviceFontCount = DWORD(SetUpDeviceFonts(pdev));
  if (ok) ok = FillGdiInfo(pdev, gdiInfoSize, gdiInfo);
  if (ok) ok = FillDevInfo(pdev, devInfoSize, devInfo);
  if (!ok) {
    FreeRenderPdev(pdev);
    ReleaseResourceLibrary();
    return nullptr;
  }
  if (patternHandles)
    for (ULONG i = 0; i < patterns; ++i) patternHandles[i] = nullptr;
  TraceDevmodeDump(0x10000, u"<INPUT  DEVMODE>", devmode);
  TraceDevmodeDump(0x10000, u"<OUTPUT DEVMODE>", devmode);
  return pdev;
}

// Accepts a record that was only partly set up, which the failing paths of RenderEnablePDEV rely
// on. The palette and the output channel are not released here; RenderDisablePDEV does that first.
void FreeRenderPdev(RenderPdev* pdev) {
  if (!pdev) return;
  // Read up front, because the record itself lies in this heap and cannot be used once its
  // destructor has run.
  HANDLE heap = pdev->heap;
  if (pdev->fontSubstitution) GlobalFree(pdev->fontSubstitution);
  if (pdev->description) FreeDeviceDescription(pdev->description);
  if (pdev->selectedPaper.entry) FreeDddRecord(&pdev->selectedPaper.entry, 10);
  if (pdev->physicalPaper.entry) FreeDddRecord(&pdev->physicalPaper.entry, 10);
  Qvpf::ReleaseClipState(pdev->pdl);
  FreeEscapeState(pdev);
  DetachDocumentServices(pdev);
  pdev->~RenderPdev();
  if (heap) HeapDestroy(heap);
}

BOOL RenderDisablePDEV(RenderPdev* pdev) {
  // A pointer without valid tags is not touched; just the library reference is given back. The
  // engine gets TRUE in this case too.
  if (!IsTaggedPdev(pdev)) {
    ReleaseResourceLibrary();
    if (pdev) SetLastError(ERROR_INVALID_PARAMETER);
    TraceDdiResult(u"DrvDisablePDEV");
    return TRUE;
  }
  // A superseded record's output belongs to the record that took it over.
  if (!(pdev->flags & kPdevSuperseded) && pdev->output) ReleaseOutputChannel(pdev);
  if (pdev->palette) EngDeletePalette(pdev->palette);
  pdev->palette = nullptr;
  if (pdev->deviceFontNames) GlobalFree(pdev->deviceFontNames);
  pdev->deviceFontNames = nullptr;
  FreeRenderPdev(pdev);
  ReleaseResourceLibrary();
  TraceDdiResult(u"DrvDisablePDEV");
  return TRUE;
}

// Enables a throwaway record without a device mode, reads the sizes in pixels from its GDIINFO and
// disables it again. The outputs are written only when the answer is 1.
int RenderGetPDEVAdjustment(HANDLE engine, HANDLE printer, COemPdev* object, LONG* printableWidth,
                            LONG* printableLength, LONG paperSize[2]) {
  if (!printer || !object) return 0;
  GDIINFO gdi{};
  DEVINFO dev{};
  RenderPdev* pdev = RenderEnablePDEV(nullptr, 0, nullptr, sizeof gdi, &gdi, sizeof dev, &dev,
                                      engine ? engine : printer, nullptr, printer, object);
  if (!pdev) return 0;
  *printableWidth = LONG(gdi.ulHorzRes);
  *printableLength = LONG(gdi.ulVertRes);
  paperSize[0] = gdi.szlPhysSize.cx;
  paperSize[1] = gdi.szlPhysSize.cy;
  RenderDisablePDEV(pdev);
  return 1;
}

namespace {

bool ReplaysBooklet(const RenderPdev* pdev) { return pdev->pageLayout.layoutType == 4; }

}  // namespace

// Moves a job from the old record to the fresh one. Pointers that change hands are nulled in the
// old record, so that only one of the two frees them. With no document started and no marked
// options, just the settings at the end are copied.
int RenderResetPDEV(RenderPdev* old, RenderPdev* fresh) {
  if (!IsTaggedPdev(old) || !IsTaggedPdev(fresh)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool started = (old->flags & kPdevDocumentStarted) != 0;
  int result = 1;
  if (started) {
    // The pages go on in the same output stream, so the byte counts and the writer's state
    // continue where the old record stopped.
    std::memcpy(fresh->pageBytes, old->pageBytes, sizeof fresh->pageBytes);
    fresh->pageByteLimit = old->pageByteLimit;
    fresh->pdl.xl = old->pdl.xl;
    fresh->pdl.sink = old->pdl.sink;
  }
  if (started || old->jobOptionsMarked) {
    fresh->jobId = old->jobId;
    fresh->jobSettings = old->jobSettings;
    fresh->pageLayout = old->pageLayout;
    fresh->savedPageLayout = old->savedPageLayout;
    fresh->jobState = old->jobState;
    fresh->jobState2 = old->jobState2;
    std::memcpy(fresh->drawnPageCounters, old->drawnPageCounters, sizeof fresh->drawnPageCounters);
    fresh->pageState = old->pageState;
    // Both records point to the channel from here on; the superseded flag set below is what keeps
    // RenderDisablePDEV from releasing it with the old one.
    fresh->output = old->output;
    fresh->optionsAndAccount = old->optionsAndAccount;
    fresh->dataBlockA = old->dataBlockA;
    fresh->dataBlockALength = old->dataBlockALength;
    fresh->dataBlockB = old->dataBlockB;
    fresh->dataBlockBLength = old->dataBlockBLength;
    fresh->dataBlockC = old->dataBlockC;
    std::memcpy(fresh->afterBlockC, old->afterBlockC, sizeof fresh->afterBlockC);
    std::memcpy(fresh->value8, old->value8, sizeof fresh->value8);
    fresh->value32 = old->value32;
    fresh->pageSpool = old->pageSpool;
    fresh->spoolCounter = old->spoolCounter;
    fresh->colourClass = old->colourClass;
    fresh->jobOptionsMarked = old->jobOptionsMarked;
    MoveEscapeState(old, fresh);
    fresh->jobInfo = old->jobInfo;
    old->jobInfo = nullptr;
    std::memcpy(fresh->jobCopyFile, old->jobCopyFile, sizeof fresh->jobCopyFile);
    old->jobCopyFile[0] = 0;
    old->pageSpool = nullptr;
    old->spoolCounter = 0;
    old->dataBlockA = old->dataBlockB = old->dataBlockC = nullptr;
    // Once output has begun the paper being fed stays, unless the pages
    // come from the handler or a booklet is replayed, which choose it again.
    if ((old->jobState & (kJobStreamStarted | kJobOutputBegun)) == (kJobStreamStarted | kJobOutputBegun) &&
        !old->pagesFromHandler && !ReplaysBooklet(old)) {
      // The fresh record's own entry is freed before it is overwritten, and the old record then
      // gives up its pointer, so the entry is freed once.
      if (fresh->physicalPaper.entry) FreeDddRecord(&fresh->physicalPaper.entry, 10);
      fresh->physicalPaper = old->physicalPaper;
      old->physicalPaper.entry = nullptr;
    }
    fresh->flags |= kPdevContinued | (old->flags & (kPdevDocumentStarted | kPdevHadStartPage));
    old->flags |= kPdevSuperseded;
    // Spooled pages, an ended job or an open logical page make the answer 0. The hand-over above
    // has already happened by then, so the job belongs to the fresh record in that case as well.
    if ((fresh->jobState2 & kJobPagesSpooled) || (fresh->jobState & (kJobEnded | kJobLogicalPageOpen)))
      result = 0;
    else
      fresh->jobState |= kJobResetInside;
  }
  if (result == 0) return 0;
  std::memcpy(fresh->settingsCopy, old->settingsCopy, sizeof fresh->settingsCopy);
  // The text at offset 693 of the settings block, up to its end.
  constexpr size_t kTextAt = 693;
  // The length is limited so that the terminator written below still falls inside the block.
  const size_t length = strnlen(reinterpret_cast<const char*>(old->settingsBlock + kTextAt),
                                sizeof old->settingsBlock - kTextAt - 1);
  std::memcpy(fresh->settingsBlock + kTextAt, old->settingsBlock + kTextAt, length);
  fresh->settingsBlock[kTextAt + length] = 0;
  TraceDevmodeDump(0x20000, u"<OLD DEVMODE>", old->properties.devmode);
  TraceDevmodeDump(0x20000, u"<NEW DEVMODE>", fresh->properties.devmode);
  return 1;
}

// ---- COemPdev ----

COemPdev::COemPdev() = default;

COemPdev::~COemPdev() {
  manager_.reset();
  receiver_.reset();
  // A data file that was opened and never written goes with its device.
  if (dataSink) {
    // Path and size are taken while the sink is still there. The file is deleted after the sink is
    // closed, and only if nothing was written to it.
    const std::u16string name = dataSinkPath;
    const bool empty = dataSink->GetSize() == 0;
    dataSink->Close();
    dataSink.reset();
    if (empty && !name.empty()) DeleteFileW(name.c_str());
  }
}

// The number of bytes copied comes from the handler for this printer, not from the block, so the
// caller must pass at least that many. The copy is made outside the lock and swapped in under it;
// a failure keeps the earlier block. Pointers into that earlier block do not survive a successful
// call.
bool COemPdev::StorePrivateDevmode(const void* devmode) {
  if (!devmode) return false;
  Qvpf::CDevmodeHandler handler(printer, Qvpf::kModuleUserInterface);
  const DWORD size = handler.GetSize();
  if (size == 0) return false;
  std::vector<BYTE> copy;
  try {
    copy.assign(static_cast<const BYTE*>(devmode), static_cast<const BYTE*>(devmode) + size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Qvpf::FrameworkLockGuard lock;
  devmode_.swap(copy);
  return true;
}

// True only for equal blocks that also carry this driver's signature, version and size. The
// headers are copied to locals first, and a stored block shorter than the expected size is refused
// before any byte is compared.
bool COemPdev::SamePrivateDevmode(const void* devmode) const {
  if (!devmode || devmode_.empty()) return false;
  Qvpf::CDevmodeHandler handler(printer, Qvpf::kModuleUserInterface);
  const DWORD size = handler.GetSize();
  Qvpf::QvpfDevmodeHeader mine{}, theirs{};
  if (size < sizeof mine || devmode_.size() < size) return false;
  std::memcpy(&mine, devmode_.data(), sizeof mine);
  std::memcpy(&theirs, devmode, sizeof theirs);
  for (const auto& h : {mine, theirs})
    if (h.dwSignature != Qvpf::kQvpfSignature || h.dwVersion != Qvpf::GetDriverVersionWord() || h.dwSize != size)
      return false;
  return std::memcmp(devmode_.data(), devmode, size) == 0;
}

// A null old object is fine and answers true. The receiver moves in any case; settings and session
// state follow only if the old object had a private device mode.
bool COemPdev::AdoptState(COemPdev* old) {
  if (!old) return true;
  if (old->receiver_) receiver_ = std::move(old->receiver_);
  if (old->GetPrivateDevmode()) {
    Qvpf::FrameworkLockGuard lock;
    if (!manager_ || FAILED(manager_->Rebind(0))) return false;
    manager_->LoadSettings(printer, 4, false);
    if (receiver_) {
      // Applied after LoadSettings, so that the values kept with the job win over the ones just
      // loaded.
      const Qvpf::JobInfoSideBuffer& kept = receiver_->Side(1);
      if (kept.size) Qvpf::ApplySettingPairs(manager_.get(), kept.size, kept.data);
    }
    sessionState = old->sessionState;
    jobCreation = old->jobCreation;
  }
  return true;
}

void COemPdev::SetReceiver(std::unique_ptr<CJobInfoReceiver> receiver) { receiver_ = std::move(receiver); }
std::unique_ptr<CJobInfoReceiver> COemPdev::TakeReceiver() { return std::move(receiver_); }

Qvpf::CDeviceModelMgrDdm* COemPdev::EnsureModelMgr() {
  // Created on first use without throwing; null means out of memory, and BindPdevObject then
  // answers false.
  if (!manager_) manager_.reset(new (std::nothrow) Qvpf::CDeviceModelMgrDdm);
  return manager_.get();
}

// The private device mode is stored first because the manager is given a pointer to the object's
// copy. Init and LoadSettings come last, when all the sources they may draw on have been set.
bool BindPdevObject(COemUni3* render, COemPdev* object, PDEVOBJ devobj) {
  if (!object || !devobj) return false;
  object->printer = devobj->hPrinter;
  try {
    object->description = Qvpf::CDXDSingleton::GetInstance()->GetDescription(devobj->hPrinter);
  } catch (...) {
    // A failed description does not stop the binding, but RenderEnablePDEV later refuses an object
    // without one.
    object->description = nullptr;
  }
  if (devobj->pOEMDM) object->StorePrivateDevmode(devobj->pOEMDM);
  Qvpf::CDeviceModelMgrDdm* manager = object->EnsureModelMgr();
  if (!manager) return false;
  manager->SetPublicDevmode(devobj->pPublicDM);
  manager->SetPrivateDevmode(const_cast<BYTE*>(object->GetPrivateDevmode()));
  if (object->description) manager->SetDeviceDescription(object->description);
  if (render && render->CoreHelper()) manager->SetHostBasedCore(render->CoreHelper());
  manager->SetPrinter(devobj->hPrinter);
  manager->Init(1);
  manager->LoadSettings(devobj->hPrinter, 4, false);
  return true;
}

bool WantsMetafileSpool(Qvpf::IDeviceModelMgr* manager, HANDLE printer) {
  return manager && IsSplwow64Host() &&
         (Qvpf::IsWatermarkSelected(manager) || Qvpf::IsHeaderFooterEnabled(manager)) &&
         !Qvpf::IsPrinterRawOnly(printer);
}

// Returns the object even when no render record could be made, so the caller has to look at its
// pdev member. Null means a missing device object or no memory.
COemPdev* EnablePdev(COemUni3* render, PDEVOBJ devobj, PWSTR printerName, ULONG patterns, HSURF* patternHandles,
                     ULONG gdiInfoSize, GDIINFO* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo) {
  if (!devobj) return nullptr;
  auto* object = new (std::nothrow) COemPdev;
  if (!object) return nullptr;
  BindPdevObject(render, object, devobj);
  TraceDevmodeEvent(Qvpf::kLogEnablePdev, "<COemUni3::EnablePDEV> in", devobj->pPublicDM,
                    const_cast<BYTE*>(object->GetPrivateDevmode()), object->description, devobj->hPrinter);
  Qvpf::CDeviceModelMgrDdm* manager = object->GetModelMgr();
  // Set before the public device mode is brought into line and before the record is built, so both
  // see the changed setting.
  if (manager && WantsMetafileSpool(manager, devobj->hPrinter))
    manager->SetValue(std::string("MetafileSpool"), std::string("True"));
  if (manager) {
    // The public device mode follows the settings the job prints with.
    Qvpf::CModifyDevmode modify(manager, nullptr);
    Qvpf::SyncDialogPublicDevmodeFields(modify);
    std::string value;
    if (manager->GetValue(std::string("ApplicationSpecifyDmColor"), value) == S_OK && value == "On" &&
        manager->GetValue(std::string("OutputColor"), value) == S_OK)
      object->savedColour = value;
  }
  object->pdev = RenderEnablePDEV(devobj->pPublicDM, patterns, patternHandles, gdiInfoSize, gdiInfo, devInfoSize,
                                  devInfo, devobj->hEngine, printerName, devobj->hPrinter, object);
  TraceDdiResult(u"DrvEnablePDEV RetValue = 0x%08X", unsigned(reinterpret_cast<uintptr_t>(object->pdev)));
  TraceDevmodeEvent(Qvpf::kLogEnablePdev, "<COemUni3::EnablePDEV> out", devobj->pPublicDM,
                    const_cast<BYTE*>(object->GetPrivateDevmode()), object->description, devobj->hPrinter);
  // A cached adjustment belongs to the state before this device was enabled, so it is dropped.
  if (render && render->Adjustment().valid) render->Adjustment() = AdjustmentCache{};
  return object;
}

}  // namespace Rk
