// The job-state records of a document in the render record: where the job
// is in its sheets, sides and logical pages, the page spool's set and the
// colour of the open side, and the framing values handed to the job header.
// Kept apart from the routines so the render record can hold them by value.
#pragma once

#include <cstdint>

#include "imposition.h"
#include "render_core.h"
#include "windows.h"

namespace Rk {

// Job flags (the render record's job state word) used by the sequencing
// beside those of the record itself.
inline constexpr DWORD kJobBlankSideWriting = 0x10;

// Spool flags (the record's second job word).
inline constexpr DWORD kSpoolSetActive = 0x8000;
inline constexpr DWORD kSpoolPageOpen = 0x0001;
inline constexpr DWORD kSpoolKeepPage = 0x0002;
inline constexpr DWORD kSpoolRecordStarts = 0x0004;
inline constexpr DWORD kSpoolRecordEnds = 0x0008;
inline constexpr DWORD kSpoolRecordContentEnds = 0x0010;
inline constexpr DWORD kSpoolRecordTransforms = 0x0020;
inline constexpr DWORD kSpoolQualifierA = 0x0040;
inline constexpr DWORD kSpoolQualifierB = 0x0080;
inline constexpr DWORD kSpoolQualifierC = 0x0100;
inline constexpr DWORD kSpoolQualifiers = 0x01C0;
inline constexpr DWORD kSpoolBlankSide = 0x0200;
inline constexpr DWORD kSpoolOptionMask = 0x003E;

// Page-colour kinds; bits 4-7 may carry a colour count.
inline constexpr DWORD kColorKindUnknown = 0;
inline constexpr DWORD kColorKindMono = 1;
inline constexpr DWORD kColorKindColor = 2;
inline constexpr DWORD kColorKindNone = 3;

// Replay flags of a spooled page.
inline constexpr DWORD kReplayPageStart = 0x01;
inline constexpr DWORD kReplayPageEnd = 0x02;
inline constexpr DWORD kReplayBookletPart = 0x04;
inline constexpr DWORD kReplayTransforms = 0x08;
inline constexpr DWORD kReplayClips = 0x10;

// Replay pass flags.
inline constexpr DWORD kPassFirst = 0x1;
inline constexpr DWORD kPassSecond = 0x2;
inline constexpr DWORD kPassCounting = 0x4;
inline constexpr DWORD kPassManualDuplexGivenUp = 0x100;

// Record types inside a spooled page.
enum SpoolRecordType : WORD {
  kRecordPageStart = 0,
  kRecordPageEnd = 1,
  kRecordContentEnd = 2,
  kRecordTransform = 3,
  kRecordClipToPage = 4,
};

// A page number with this bit is no page.
inline constexpr WORD kNoPage = 0x8000;

inline constexpr DWORD kEmptyColor = 0xFFFFFF;

// What the distinct-colour detection found on a side (76 bytes).
struct PageColorInfo {
  DWORD hold;
  WORD count;
  WORD capacity;
  DWORD mode;
  DWORD colors[16];  // kEmptyColor where unused
};
static_assert(sizeof(PageColorInfo) == 76, "page colour information");

// The page spool's entry of one page (116 bytes).
struct SpoolPageEntry {
  Qvpf::PaperGeometry paper;  // the sheet paper of the side
  LONG landscape;
  PageColorInfo color;
  DWORD colorKind;
};
static_assert(sizeof(SpoolPageEntry) == 116, "page-spool page entry");

#pragma pack(push, 1)
// Body of a page-start record (52 bytes).
struct SpoolPageStartBody {
  BYTE colorKind;
  BYTE sourceCode;
  BYTE sizeCode;  // 'Q': custom
  BYTE reserved;
  float customWidth, customHeight;  // millimetres
  Qvpf::PaperGeometry outputPaper;
  WORD mediaSourceValue;
  WORD reserved2;
  DWORD contentKind;
};
static_assert(sizeof(SpoolPageStartBody) == 52, "page-start record body");

// Body of a transform record (76 bytes).
struct SpoolTransformBody {
  float matrix[6];  // m11 m12 m21 m22 dx dy
  DWORD qualifierA, qualifierB, qualifierC;
  DWORD drawingBorders;
  Qvpf::PaperGeometry paper;
  LONG landscape;
};
static_assert(sizeof(SpoolTransformBody) == 76, "transform record body");
#pragma pack(pop)

// The rest of the job state; the job flags and spool flags are the render
// record's two job words. Cleared at StartDoc, carried over by a reset.
struct PageState {
  DWORD pageColorKind;
  PageColorInfo colorInfo;
  LONG sheetCounter;          // sheets begun
  WORD sideCounter;           // sides ended; the next spooled page's number; stops at 65535
  WORD logicalCounter;        // application pages ended; stops at 65535
  WORD cellsUsed;
  WORD sidesUsed;             // of the current sheet: 0, 1 or 2
  WORD pageDrawn;
  WORD spoolFirstPage;
  WORD spoolPageCount;
  DWORD overlayFlags[2];
  DWORD traceClock;
  DWORD overlayEscapeFlag;
  DWORD rotationFlag;
  WORD rotation;              // of the current logical page: 0, 90, 270
  DWORD userSheetPaper;
  DWORD escapeColorKindPresent;  // per-page colour control is on
  DWORD escapeColorKind;         // the kind it set: 0 auto, 1, 2 or 3
  WORD colorCount;
  WORD mediaSourceValue;
  DWORD contentKind;          // 0 empty side, 2 normal side
  DWORD orientationDirective; // 0-4
  DWORD setupField;
  WORD sheetIndex;            // starts at 1, counts ended sides
  DWORD layoutOverride;
  DWORD noCell;
  DWORD drawingBorders;
  DWORD sideEndField;
  WORD countedPages;
  DWORD passFlags;
  Qvpf::PaperGeometry firstManualDuplexPaper;
  DWORD firstManualDuplexPaperKept;
  DWORD logicalCountValid;
  // The side's media source as the job chose it.
  WORD currentSource;
  // The last transform written into a transform record.
  Qvpf::Matrix2x3 lastRecordedTransform;
  // Handed to the job header.
  int32_t bookletCount;
  uint16_t side2Start;  // 65535: no second pass
  // The prepared page block remembered for the session start.
  const BYTE* preparedBlock;
  DWORD preparedBlockLength;
  // Form overlay of the job: its size once learnt, and whether it is known.
  DWORD overlaySize;
  DWORD overlayKnown;
  // The booklet's reading direction is reversed (set at the first sheet).
  DWORD bookletReversed;
};

}  // namespace Rk
