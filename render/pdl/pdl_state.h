// The state of page-description output that lives in the render device
// record: where the stream goes, what the device's graphics state holds,
// which clip is in force, the page transform last written and how the page
// is turned. The render core embeds one PdlState in its device record and
// points it at its output channel.
#pragma once

#include <cstdint>

#include "output_sink.h"
#include "render_core.h"
#include "win/types.h"
#include "win/winddi_path.h"

namespace Qvpf {

// Brush or pen source as the device holds it.
enum XlPaintState : int32_t { kPaintNull = 0, kPaintGray = 1, kPaintRgb = 2, kPaintPattern = 3, kPaintUnknown = 4 };

constexpr int kXlMaxPalette = 768;
constexpr int kXlMaxCachedPattern = 192;
constexpr int kXlMaxCachedDash = 20;
constexpr int kXlFontNameSize = 80;

struct XlPatternKey {
  uint8_t colorSpace = 255;
  uint8_t paletteDepth = 0;
  int16_t paletteLength = -1;  // -1: not comparable
  uint8_t palette[kXlMaxPalette] = {};
  int32_t patternLength = 0;   // 0: not comparable
  uint8_t pattern[kXlMaxCachedPattern] = {};
  // Where and how large the pattern was placed: a pattern drawn again at
  // another origin or size must be sent again.
  int32_t originX = 0, originY = 0;
  int32_t destWidth = 0, destHeight = 0;
};

struct XlPaintCache {
  int32_t state = kPaintUnknown;
  uint8_t gray = 0;
  uint8_t rgb[3] = {};
  XlPatternKey pattern;
};

// Text attributes in force; the text output owns all but the reset.
struct XlTextState {
  bool unknown = true;
  float scaleX = 1.0f, scaleY = 1.0f;
  float charSize = 0.0f;
  uint16_t symbolSet = 0;
  char fontName[kXlFontNameSize] = "No Font";
  float charAngle = 0.0f;
  float shearX = 0.0f, shearY = 0.0f;
  float boldValue = 0.0f;
  uint8_t subMode = 0;
  uint8_t writingMode = 0;
  uint16_t angle = 0;
};

enum XlClipRectState : int32_t { kClipRectNone = 0, kClipRectWritten = 1, kClipPathWritten = 2, kClipRectUnknown = 4 };

struct XlStateCache {
  uint8_t colorSpace = 255;
  uint8_t paletteDepth = 0;
  int16_t paletteLength = 0;
  uint8_t palette[kXlMaxPalette] = {};
  XlPaintCache brush, pen;
  uint8_t fillMode = 255, lineCap = 255, lineJoin = 255;
  uint16_t miterLimit = 0xFFFF;
  float miterLimitFloat = -1.0f;
  int32_t dashCount = -1;  // 0 solid, -1 unknown
  int16_t dashOffset = 0;
  uint16_t dash[kXlMaxCachedDash] = {};
  uint16_t penWidth = 0xFFFF;
  uint8_t paintTxMode = 255, sourceTxMode = 255;
  int16_t rop = -1;
  uint8_t clipMode = 255;
  int32_t clipRectState = kClipRectUnknown;
  uint8_t clipValid = 255;  // 0 after a clip was set, 255 after a reset
  int32_t clipRect[4] = {};
  int32_t pageTransformDefault = 0;
  XlTextState text;
};

// One path record as kept in a stored path: the points follow the record
// table in the same block. Aligned so a record takes 16 bytes in both builds.
struct alignas(8) StoredPathRecord {
  int32_t flags;
  int32_t count;
  POINTFIX* points;
};
static_assert(sizeof(StoredPathRecord) == 16, "stored path record");

enum ClipKind : int32_t { kClipNone = 0, kClipRect = 1, kClipPath = 2, kClipResetPending = 3 };

struct ClipState {
  int32_t kind = kClipResetPending;
  int32_t rect[4] = {};  // left, top, right, bottom of the last rectangle clip
  // The last path clip, on the device's private heap.
  StoredPathRecord* pathCopy = nullptr;
  uint32_t pathSize = 0;
  uint32_t pathRecords = 0;
};

// The distinct-colour counter the core sets up at page start.
struct DistinctColorCounter {
  int32_t counting = 0;   // 1 while counting; 0 once the set overflowed or counting is off
  uint16_t count = 0;
  uint16_t capacity = 0;  // at most 15
  int32_t mode = 0;       // 0, 1 or 2
  int32_t slots[16] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                       0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};  // 0x00BBGGRR
};

// What the page's colour use is known to be. The core opens the decision per
// page and reads it; the colour scans only ever move it from open to colour.
enum PageColorDecision : int32_t { kPageColorOpen = 0, kPageColorFound = 2 };

// What the job asks of the counter at each page start. No setting of the
// job names it, so counting stays off unless the core is told otherwise.
struct DistinctColorRequest {
  bool counting = false;
  uint16_t capacity = 15;  // cut to 15
  int32_t mode = 0;        // 0, 1 or 2
};

struct ColorUsageState {
  uint32_t pageProgress = 0;  // the core's page-progress flags: all three low bits while a page is output
  int32_t decision = kPageColorOpen;
  bool tolerant = false;      // near-gray counts as gray (job setting 1289)
  DistinctColorCounter counter;
  DistinctColorRequest request;
  bool counterSetUp = false;  // the counter counts for the page now open
};

struct ColorConversionContext;
struct PendingImageList;
struct ImageWorkFile;

struct PdlState;
struct DeviceFontState;

// What the drawing calls read of the render device record: job and page
// flags and the job-settings snapshot, kept current by the core.
struct DrawJobState {
  uint32_t jobFlags = 0;               // 0x8 job aborted, 0x200000 page skipped
  bool alphaBlend = true;              // TransparentProcessMethod "Type1"/"Type2"
  bool transparentBlt = true;          // "Type3"/"Type2"
  bool cropImages = false;             // setting 29253
  bool imageRotation = false;          // the page's image-rotation switch
  bool jpegMoreData = false;           // the image escape: more of this JPEG follows (set by the core)
  bool jpegOpen = false;               // an escape image is begun and waits for its data
  bool jpegEscapeCall = false;         // the image escape is running (its pieces keep the image open)
  uint32_t jpegTotal = 0, jpegWritten = 0;
  uint16_t jpegRotation = 0;
  const void* settingsBlock = nullptr;  // handed to the colour conversion
  RECTL logicalFrame = {};             // the logical page's frame, device units
};
enum DrawJobFlag : uint32_t { kJobAborted = 0x8, kPageSkipped = 0x200000 };

// The buffer images are turned in; grown on demand.
struct RotationBuffer {
  uint32_t size = 0;
  uint8_t* data = nullptr;
};

// The source of the image group being collected for the colour library.
struct ImageGroupState {
  uint16_t kind = 0;  // 3: a group is open
  uint16_t bitsPerPixel = 0;
  uint32_t first = 0, second = 0;
};

// The page transform last written, so an equal one is not written again.
struct PageTransformCache {
  bool resetTwice = false;
  bool compare = true;
  bool held = false;
  Matrix2x3 last;
  // How the graphics-state cache is reset; the writer's own by default.
  void (*resetCache)(PdlState&) = nullptr;
};

struct PdlState {
  OutputSink* sink = nullptr;
  XlStateCache xl;
  ClipState clip;
  PageTransformCache transform;
  int32_t pageOrientation = 0;  // 2, 3, 4: the page is turned 180, 90, 270 degrees
  HANDLE heap = nullptr;        // the device's private heap
  IRenderCore* core = nullptr;
  ColorUsageState colorUsage;
  // The job's colour conversion, made at job set-up and freed at its end.
  ColorConversionContext* colorContext = nullptr;
  DrawJobState job;
  // Made at document start and freed at its end by the core.
  PendingImageList* pendingImages = nullptr;
  ImageWorkFile* imageWorkFile = nullptr;
  RotationBuffer* rotationBuffer = nullptr;
  ImageGroupState imageGroup;
  // The device fonts of the render device, for text.
  DeviceFontState* fonts = nullptr;
};

// Frees what the clip state holds on the private heap.
void ReleaseClipState(PdlState& s);

}  // namespace Qvpf
