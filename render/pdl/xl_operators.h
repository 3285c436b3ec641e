// One writer per PCL XL operator the render plug-in emits, and the cache of
// the device's graphics state through which the setters skip what the
// device already holds. Writers return 0, or -1 at the first failed write;
// a failed write leaves the cache as it was.
#pragma once

#include <cstdint>

#include "pdl_state.h"

namespace Qvpf {

// Attribute identifiers of the PCL XL binding.
enum XlAttr : uint8_t {
  kAttrPaletteDepth = 0x02, kAttrColorSpace = 0x03, kAttrNullBrush = 0x04, kAttrNullPen = 0x05,
  kAttrPaletteData = 0x06, kAttrPatternSelectID = 0x08, kAttrGrayLevel = 0x09, kAttrRGBColor = 0x0B,
  kAttrPatternOrigin = 0x0C, kAttrMediaSize = 0x25, kAttrMediaSource = 0x26, kAttrOrientation = 0x28,
  kAttrPageAngle = 0x29, kAttrPageOrigin = 0x2A, kAttrPageScale = 0x2B, kAttrROP3 = 0x2C, kAttrTxMode = 0x2D,
  kAttrCustomMediaSize = 0x2F, kAttrCustomMediaSizeUnits = 0x30, kAttrBoundingBox = 0x42,
  kAttrDashOffset = 0x43, kAttrEndPoint = 0x45, kAttrFillMode = 0x46, kAttrLineCapStyle = 0x47,
  kAttrLineJoinStyle = 0x48, kAttrMiterLength = 0x49, kAttrLineDashStyle = 0x4A, kAttrPenWidth = 0x4B,
  kAttrPoint = 0x4C, kAttrNumberOfPoints = 0x4D, kAttrSolidLine = 0x4E, kAttrPointType = 0x50,
  kAttrClipRegion = 0x53, kAttrClipMode = 0x54, kAttrColorDepth = 0x62, kAttrBlockHeight = 0x63,
  kAttrColorMapping = 0x64, kAttrCompressMode = 0x65, kAttrDestinationSize = 0x67,
  kAttrPatternPersistence = 0x68, kAttrPatternDefineID = 0x69, kAttrSourceHeight = 0x6B,
  kAttrSourceWidth = 0x6C, kAttrStartLine = 0x6D, kAttrPadBytesMultiple = 0x6E, kAttrCommentData = 0x81,
  kAttrStreamName = 0x8B, kAttrStreamDataLength = 0x8C, kAttrCharCode = 0xA2, kAttrCharDataSize = 0xA3,
  kAttrCharSize = 0xA6, kAttrFontHeaderLength = 0xA7, kAttrFontName = 0xA8, kAttrFontFormat = 0xA9,
  kAttrSymbolSet = 0xAA,
};

// Operator bytes.
enum XlOp : uint8_t {
  kOpBeginPage = 0x43, kOpEndPage = 0x44, kOpComment = 0x47, kOpBeginFontHeader = 0x4F,
  kOpReadFontHeader = 0x50, kOpReadChar = 0x53, kOpRemoveFont = 0x55, kOpBeginStream = 0x5B,
  kOpReadStream = 0x5C, kOpExecStream = 0x5E, kOpSetClipReplace = 0x62, kOpSetBrushSource = 0x63,
  kOpSetClipRectangle = 0x68, kOpSetClipToPage = 0x69, kOpSetColorSpace = 0x6A, kOpSetCursor = 0x6B,
  kOpSetFillMode = 0x6E, kOpSetFont = 0x6F, kOpSetLineDash = 0x70, kOpSetLineCap = 0x71,
  kOpSetLineJoin = 0x72, kOpSetMiterLimit = 0x73, kOpSetPageDefaultCTM = 0x74, kOpSetPageOrigin = 0x75,
  kOpSetPageRotation = 0x76, kOpSetPageScale = 0x77, kOpSetPaintTxMode = 0x78, kOpSetPenSource = 0x79,
  kOpSetPenWidth = 0x7A, kOpSetROP = 0x7B, kOpSetSourceTxMode = 0x7C, kOpSetClipMode = 0x7F,
  kOpCloseSubPath = 0x84, kOpNewPath = 0x85, kOpPaintPath = 0x86, kOpBezierPath = 0x93,
  kOpBezierRelPath = 0x95, kOpEllipse = 0x98, kOpLinePath = 0x9B, kOpLineRelPath = 0x9D,
  kOpRectangle = 0xA0, kOpBeginImage = 0xB0, kOpReadImage = 0xB1, kOpEndImage = 0xB2,
  kOpBeginRastPattern = 0xB3, kOpReadRastPattern = 0xB4, kOpEndRastPattern = 0xB5, kOpPassThrough = 0xBF,
};

// A pattern brush or pen: the raster, its palette and where it is placed.
struct XlPattern {
  uint8_t colorSpace = 0;
  uint8_t paletteDepth = 0;
  uint32_t paletteLength = 0;
  const uint8_t* palette = nullptr;
  uint8_t colorMapping = 0;
  uint8_t colorDepth = 0;
  uint16_t sourceWidth = 0, sourceHeight = 0;
  uint16_t destWidth = 0, destHeight = 0;
  uint8_t padBytesMultiple = 0;
  uint32_t dataLength = 0;
  const uint8_t* data = nullptr;
  int16_t originX = 0, originY = 0;
};

// Operators without a cache.
int XlBeginFontHeader(PdlState& s, uint32_t nameLength, const uint8_t* name);
// The embedded data follows when `data` is given; else the caller writes it.
int XlReadFontHeader(PdlState& s, uint16_t length, const uint8_t* data);
int XlReadChar(PdlState& s, uint16_t charCode, uint32_t size, const uint8_t* data);
int XlRemoveFont(PdlState& s, uint32_t nameLength, const uint8_t* name);
int XlSetCursor(PdlState& s, int32_t x, int32_t y);
int XlLineTo(PdlState& s, int32_t x, int32_t y);
int XlEllipse(PdlState& s, int32_t left, int32_t top, int32_t right, int32_t bottom);
int XlRectangle(PdlState& s, int32_t left, int32_t top, int32_t right, int32_t bottom);
int XlSetClipReplace(PdlState& s);
int XlBeginRastPattern(PdlState& s, uint8_t colorMapping, uint8_t colorDepth, uint16_t sourceWidth,
                       uint16_t sourceHeight, uint16_t destWidth, uint16_t destHeight);
int XlBeginImage(PdlState& s, uint8_t colorMapping, uint8_t colorDepth, uint16_t sourceWidth, uint16_t sourceHeight,
                 uint16_t destWidth, uint16_t destHeight);
// Writes the operator and the length prefix of its embedded data.
int XlReadImage(PdlState& s, uint16_t startLine, uint16_t blockHeight, uint8_t compressMode, uint8_t padBytesMultiple,
                uint32_t dataLength);
int XlComment(PdlState& s, const char* text);
// A source or size with bit 0x8000 is left out; such a size takes the
// custom size in millimetres.
int XlBeginPage(PdlState& s, uint16_t mediaSource, uint16_t mediaSize, float customWidth, float customHeight);
int XlBeginStream(PdlState& s);
int XlReadStream(PdlState& s, uint32_t length);
int XlExecStream(PdlState& s);
int XlEndImage(PdlState& s);
int XlEndRastPattern(PdlState& s);
int XlNewPath(PdlState& s);
int XlCloseSubPath(PdlState& s);
int XlPaintPath(PdlState& s);
// A block of a 16-bit length (low byte first) and that many bytes: the
// length, or -1 when it is 0 or beyond the block.
int32_t XlPassThrough(PdlState& s, const uint8_t* block, uint32_t blockSize);

// Operators with a cache.
int XlSetFont(PdlState& s, const char* name, float charSize, uint16_t symbolSet);
int XlSetColorSpace(PdlState& s, uint8_t space);
int XlSetColorSpacePalette(PdlState& s, uint8_t space, uint8_t depth, uint32_t length, const uint8_t* palette);
int XlSetBrushNull(PdlState& s);
int XlSetBrushGray(PdlState& s, uint8_t level);
int XlSetBrushRgb(PdlState& s, uint8_t r, uint8_t g, uint8_t b);
int XlSetBrushPattern(PdlState& s, const XlPattern& pattern);
int XlSetPenNull(PdlState& s);
int XlSetPenGray(PdlState& s, uint8_t level);
int XlSetPenRgb(PdlState& s, uint8_t r, uint8_t g, uint8_t b);
int XlSetPenPattern(PdlState& s, const XlPattern& pattern);
int XlSetFillMode(PdlState& s, uint8_t mode);
int XlSetMiterLimit(PdlState& s, uint16_t limit);
// A limit that is not a whole number, as real32.
int XlSetMiterLimitReal(PdlState& s, float limit);
int XlSetLineCap(PdlState& s, uint8_t cap);
int XlSetLineJoin(PdlState& s, uint8_t join);
int XlSetSolidLine(PdlState& s);
int XlSetLineDash(PdlState& s, uint32_t count, const uint16_t* elements, int16_t offset);
int XlSetPenWidth(PdlState& s, uint16_t width);
// left, top, right, bottom.
int XlSetClipRectangle(PdlState& s, const int32_t rect[4]);
int XlSetClipToPage(PdlState& s);
int XlSetClipMode(PdlState& s, uint8_t mode);
int XlSetPaintTxMode(PdlState& s, uint8_t mode);
int XlSetSourceTxMode(PdlState& s, uint8_t mode);
int XlSetRop(PdlState& s, uint8_t rop3);
int XlSetPageOrigin(PdlState& s, int16_t x, int16_t y);
int XlSetPageRotation(PdlState& s, int32_t angle);
int XlSetPageScale(PdlState& s, float sx, float sy);
int XlSetPageDefaultCTM(PdlState& s);

// Angles beyond a full turn folded into -360..360.
int32_t XlFoldAngle(int32_t angle);

// Everything unknown, as after the device reset its graphics state.
void ResetXlStateCache(PdlState& s);

}  // namespace Qvpf
