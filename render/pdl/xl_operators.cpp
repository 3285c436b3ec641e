#include "xl_operators.h"

#include <cstring>

#include "xl_encoder.h"
#include "xl_geometry.h"

namespace Qvpf {
namespace {

// Chains writes: the first failure sticks.
struct W {
  PdlState& s;
  bool ok = true;
  W& Op(uint8_t op) {
    ok = ok && XlPutByte(s, op) == 0;
    return *this;
  }
  W& Attr(uint8_t id) {
    ok = ok && XlWriteAttrId(s, id) == 0;
    return *this;
  }
  W& UByte(uint8_t v, uint8_t id) {
    ok = ok && XlWriteUByte(s, v) == 0;
    return Attr(id);
  }
  W& UInt16(uint16_t v, uint8_t id) {
    ok = ok && XlWriteUInt16(s, v) == 0;
    return Attr(id);
  }
  W& UInt32(uint32_t v, uint8_t id) {
    ok = ok && XlWriteUInt32(s, v) == 0;
    return Attr(id);
  }
  W& SInt16(int16_t v, uint8_t id) {
    ok = ok && XlWriteSInt16(s, v) == 0;
    return Attr(id);
  }
  W& Real32(float v, uint8_t id) {
    ok = ok && XlWriteReal32(s, v) == 0;
    return Attr(id);
  }
  W& UInt16XY(uint16_t x, uint16_t y, uint8_t id) {
    ok = ok && XlWriteUInt16XY(s, x, y) == 0;
    return Attr(id);
  }
  W& SInt16XY(int16_t x, int16_t y, uint8_t id) {
    ok = ok && XlWriteSInt16XY(s, x, y) == 0;
    return Attr(id);
  }
  W& Real32XY(float x, float y, uint8_t id) {
    ok = ok && XlWriteReal32XY(s, x, y) == 0;
    return Attr(id);
  }
  W& UByteArray(uint32_t n, const uint8_t* b, uint8_t id) {
    ok = ok && XlWriteUByteArray(s, n, b) == 0;
    return Attr(id);
  }
  W& Point(int32_t x, int32_t y, uint8_t id) {
    if (x >= 0 && x <= 255 && y >= 0 && y <= 255)
      ok = ok && XlWriteUByteXY(s, uint8_t(x), uint8_t(y)) == 0;
    else
      ok = ok && XlWriteSInt16XY(s, int16_t(x), int16_t(y)) == 0;
    return Attr(id);
  }
  W& Box(int32_t l, int32_t t, int32_t r, int32_t b, uint8_t id) {
    ok = ok && XlWriteSInt16Box(s, int16_t(l), int16_t(t), int16_t(r), int16_t(b)) == 0;
    return Attr(id);
  }
  W& Data(uint32_t n, const void* bytes) {
    ok = ok && XlWriteEmbeddedData(s, n, bytes) == 0;
    return *this;
  }
  int Result() const { return ok ? 0 : -1; }
};

// A point or box operator, written with the page moved (and scaled) so its
// coordinates fit.
int FittedPoint(PdlState& s, int32_t x, int32_t y, uint8_t attr, uint8_t op) {
  XlPoint p{x, y};
  XlFit fit;
  XlFitCoordinates(1, &p, fit);
  if (XlApplyFit(s, fit) != 0) return -1;
  if (W{s}.Point(p.x, p.y, attr).Op(op).Result() != 0) return -1;
  return XlUndoFit(s, fit);
}

int FittedBox(PdlState& s, int32_t l, int32_t t, int32_t r, int32_t b, bool clipRegion, uint8_t op) {
  XlPoint p[2] = {{l, t}, {r, b}};
  XlFit fit;
  XlFitCoordinates(2, p, fit);
  if (XlApplyFit(s, fit) != 0) return -1;
  W w{s};
  if (clipRegion) w.UByte(0, kAttrClipRegion);
  if (w.Box(p[0].x, p[0].y, p[1].x, p[1].y, kAttrBoundingBox).Op(op).Result() != 0) return -1;
  return XlUndoFit(s, fit);
}

void ForgetPaint(XlStateCache& c) {
  c.brush.state = kPaintUnknown;
  c.pen.state = kPaintUnknown;
}

void PageTransformChanged(XlStateCache& c) {
  c.pageTransformDefault = 0;
  if (c.clipRectState != kClipRectNone) c.clipRectState = kClipRectUnknown;
}

// Padded palette length for the colour space, 0 when too long.
uint32_t PaddedPalette(uint8_t space, uint32_t length) {
  static const uint32_t kRgb[] = {6, 48, 768};
  static const uint32_t kGray[] = {2, 16, 256};
  const uint32_t* steps = space == 2 ? kRgb : kGray;
  for (int i = 0; i < 3; ++i)
    if (length <= steps[i]) return steps[i];
  return 0;
}

int SetNull(PdlState& s, XlPaintCache& c, uint8_t attr, uint8_t op) {
  if (c.state == kPaintNull) return 0;
  if (W{s}.UByte(0, attr).Op(op).Result() != 0) return -1;
  c.state = kPaintNull;
  return 0;
}

int SetGray(PdlState& s, XlPaintCache& c, uint8_t level, uint8_t op) {
  if (c.state == kPaintGray && c.gray == level) return 0;
  if (W{s}.UByte(level, kAttrGrayLevel).Op(op).Result() != 0) return -1;
  c.state = kPaintGray;
  c.gray = level;
  return 0;
}

int SetRgb(PdlState& s, XlPaintCache& c, uint8_t r, uint8_t g, uint8_t b, uint8_t op) {
  if (c.state == kPaintRgb && c.rgb[0] == r && c.rgb[1] == g && c.rgb[2] == b) return 0;
  const uint8_t rgb[3] = {r, g, b};
  if (W{s}.UByteArray(3, rgb, kAttrRGBColor).Op(op).Result() != 0) return -1;
  c.state = kPaintRgb;
  std::memcpy(c.rgb, rgb, 3);
  return 0;
}

bool SamePattern(const XlPaintCache& c, const XlPattern& p) {
  const XlPatternKey& k = c.pattern;
  if (c.state != kPaintPattern) return false;
  if (k.colorSpace != p.colorSpace || k.paletteDepth != p.paletteDepth) return false;
  if (k.paletteLength < 0 || uint32_t(k.paletteLength) != p.paletteLength) return false;
  if (p.paletteLength && std::memcmp(k.palette, p.palette, p.paletteLength) != 0) return false;
  if (k.patternLength == 0 || uint32_t(k.patternLength) != p.dataLength) return false;
  if (std::memcmp(k.pattern, p.data, p.dataLength) != 0) return false;
  return k.originX == p.originX && k.originY == p.originY && k.destWidth == p.destWidth &&
         k.destHeight == p.destHeight;
}

int SetPattern(PdlState& s, XlPaintCache& c, const XlPattern& p, uint8_t op) {
  if ((p.paletteLength && !p.palette) || (p.dataLength && !p.data)) return -1;
  if (SamePattern(c, p)) return 0;
  int r = p.paletteLength == 0 ? XlSetColorSpace(s, p.colorSpace)
                               : XlSetColorSpacePalette(s, p.colorSpace, p.paletteDepth, p.paletteLength, p.palette);
  if (r != 0) return -1;
  if (XlBeginRastPattern(s, p.colorMapping, p.colorDepth, p.sourceWidth, p.sourceHeight, p.destWidth,
                         p.destHeight) != 0)
    return -1;
  W w{s};
  w.UInt16(0, kAttrStartLine).UInt16(p.sourceHeight, kAttrBlockHeight).UByte(0, kAttrCompressMode);
  if (p.padBytesMultiple != 0 && p.padBytesMultiple != 4) w.UByte(p.padBytesMultiple, kAttrPadBytesMultiple);
  w.Op(kOpReadRastPattern).Data(p.dataLength, p.data).Op(kOpEndRastPattern).SInt16(0, kAttrPatternSelectID);
  if (p.originX != 0 || p.originY != 0) w.SInt16XY(p.originX, p.originY, kAttrPatternOrigin);
  if (w.Op(op).Result() != 0) return -1;
  XlPatternKey& k = c.pattern;
  c.state = kPaintPattern;
  k.colorSpace = p.colorSpace;
  k.paletteDepth = p.paletteDepth;
  if (p.paletteLength <= uint32_t(kXlMaxPalette)) {
    k.paletteLength = int16_t(p.paletteLength);
    if (p.paletteLength) std::memcpy(k.palette, p.palette, p.paletteLength);
  } else {
    k.paletteLength = -1;
  }
  if (p.dataLength <= uint32_t(kXlMaxCachedPattern)) {
    k.patternLength = int32_t(p.dataLength);
    if (p.dataLength) std::memcpy(k.pattern, p.data, p.dataLength);
  } else {
    k.patternLength = 0;
  }
  k.originX = p.originX;
  k.originY = p.originY;
  k.destWidth = p.destWidth;
  k.destHeight = p.destHeight;
  return 0;
}

int SetByte(PdlState& s, uint8_t& cached, uint8_t v, uint8_t attr, uint8_t op) {
  if (cached == v) return 0;
  if (W{s}.UByte(v, attr).Op(op).Result() != 0) return -1;
  cached = v;
  return 0;
}

}  // namespace

int XlBeginFontHeader(PdlState& s, uint32_t nameLength, const uint8_t* name) {
  return W{s}.UByteArray(nameLength, name, kAttrFontName).UByte(0, kAttrFontFormat).Op(kOpBeginFontHeader).Result();
}

int XlReadFontHeader(PdlState& s, uint16_t length, const uint8_t* data) {
  W w{s};
  w.UInt16(length, kAttrFontHeaderLength).Op(kOpReadFontHeader);
  if (data) w.Data(length, data);
  return w.Result();
}

int XlReadChar(PdlState& s, uint16_t charCode, uint32_t size, const uint8_t* data) {
  W w{s};
  w.UInt16(charCode, kAttrCharCode).UInt32(size, kAttrCharDataSize).Op(kOpReadChar);
  if (data) w.Data(size, data);
  return w.Result();
}

int XlRemoveFont(PdlState& s, uint32_t nameLength, const uint8_t* name) {
  return W{s}.UByteArray(nameLength, name, kAttrFontName).Op(kOpRemoveFont).Result();
}

int XlSetCursor(PdlState& s, int32_t x, int32_t y) { return FittedPoint(s, x, y, kAttrPoint, kOpSetCursor); }
int XlLineTo(PdlState& s, int32_t x, int32_t y) { return FittedPoint(s, x, y, kAttrEndPoint, kOpLinePath); }

int XlEllipse(PdlState& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return FittedBox(s, left, top, right, bottom, false, kOpEllipse);
}

int XlRectangle(PdlState& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return FittedBox(s, left, top, right, bottom, false, kOpRectangle);
}

int XlSetClipReplace(PdlState& s) {
  if (W{s}.UByte(0, kAttrClipRegion).Op(kOpSetClipReplace).Result() != 0) return -1;
  s.xl.clipRectState = kClipPathWritten;
  s.xl.clipValid = 0;
  return 0;
}

int XlBeginRastPattern(PdlState& s, uint8_t colorMapping, uint8_t colorDepth, uint16_t sourceWidth,
                       uint16_t sourceHeight, uint16_t destWidth, uint16_t destHeight) {
  return W{s}
      .UByte(colorMapping, kAttrColorMapping)
      .UByte(colorDepth, kAttrColorDepth)
      .UInt16(sourceWidth, kAttrSourceWidth)
      .UInt16(sourceHeight, kAttrSourceHeight)
      .UInt16XY(destWidth, destHeight, kAttrDestinationSize)
      .SInt16(0, kAttrPatternDefineID)
      .UByte(0, kAttrPatternPersistence)
      .Op(kOpBeginRastPattern)
      .Result();
}

int XlBeginImage(PdlState& s, uint8_t colorMapping, uint8_t colorDepth, uint16_t sourceWidth, uint16_t sourceHeight,
                 uint16_t destWidth, uint16_t destHeight) {
  return W{s}
      .UByte(colorMapping, kAttrColorMapping)
      .UByte(colorDepth, kAttrColorDepth)
      .UInt16(sourceWidth, kAttrSourceWidth)
      .UInt16(sourceHeight, kAttrSourceHeight)
      .UInt16XY(destWidth, destHeight, kAttrDestinationSize)
      .Op(kOpBeginImage)
      .Result();
}

int XlReadImage(PdlState& s, uint16_t startLine, uint16_t blockHeight, uint8_t compressMode, uint8_t padBytesMultiple,
                uint32_t dataLength) {
  W w{s};
  w.UInt16(startLine, kAttrStartLine).UInt16(blockHeight, kAttrBlockHeight).UByte(compressMode, kAttrCompressMode);
  if (padBytesMultiple != 4) w.UByte(padBytesMultiple, kAttrPadBytesMultiple);
  w.Op(kOpReadImage);
  w.ok = w.ok && XlWriteDataLength(s, dataLength) == 0;
  return w.Result();
}

int XlComment(PdlState& s, const char* text) {
  if (!text) text = "";
  return W{s}.UByteArray(uint32_t(std::strlen(text)), reinterpret_cast<const uint8_t*>(text), kAttrCommentData)
      .Op(kOpComment)
      .Result();
}

int XlBeginPage(PdlState& s, uint16_t mediaSource, uint16_t mediaSize, float customWidth, float customHeight) {
  W w{s};
  w.UByte(0, kAttrOrientation);
  if (!(mediaSource & 0x8000)) w.UByte(uint8_t(mediaSource), kAttrMediaSource);
  if (mediaSize & 0x8000)
    w.Real32XY(customWidth, customHeight, kAttrCustomMediaSize).UByte(1, kAttrCustomMediaSizeUnits);
  else
    w.UByte(uint8_t(mediaSize), kAttrMediaSize);
  return w.Op(kOpBeginPage).Result();
}

int XlBeginStream(PdlState& s) {
  W w{s};
  w.ok = XlWriteStreamName(s) == 0;
  return w.Attr(kAttrStreamName).Op(kOpBeginStream).Result();
}

int XlReadStream(PdlState& s, uint32_t length) {
  return W{s}.UInt32(length, kAttrStreamDataLength).Op(kOpReadStream).Result();
}

int XlExecStream(PdlState& s) {
  W w{s};
  w.ok = XlWriteStreamName(s) == 0;
  return w.Attr(kAttrStreamName).Op(kOpExecStream).Result();
}

int XlEndImage(PdlState& s) { return XlPutByte(s, kOpEndImage); }
int XlEndRastPattern(PdlState& s) { return XlPutByte(s, kOpEndRastPattern); }
int XlNewPath(PdlState& s) { return XlPutByte(s, kOpNewPath); }
int XlCloseSubPath(PdlState& s) { return XlPutByte(s, kOpCloseSubPath); }
int XlPaintPath(PdlState& s) { return XlPutByte(s, kOpPaintPath); }

int32_t XlPassThrough(PdlState& s, const uint8_t* block, uint32_t blockSize) {
  if (!block || blockSize < 2) return -1;
  uint32_t length = uint32_t(block[0]) | uint32_t(block[1]) << 8;
  if (length == 0 || length > blockSize - 2) return -1;
  if (XlPutByte(s, kOpPassThrough) != 0 || XlPutByte(s, kXlDataLength) != 0 || XlPutUInt32(s, length) != 0 ||
      XlPutBytes(s, length, block + 2) != 0)
    return -1;
  return int32_t(length);
}

int XlSetFont(PdlState& s, const char* name, float charSize, uint16_t symbolSet) {
  if (!name) return -1;
  XlTextState& t = s.xl.text;
  size_t n = std::strlen(name);
  if (!t.unknown && t.charSize == charSize && t.symbolSet == symbolSet && std::strcmp(t.fontName, name) == 0) return 0;
  // Until the font is known to be set, the device's font is unknown: a
  // failed write must not let a later call skip SetFont.
  t.unknown = true;
  if (W{s}
          .UByteArray(uint32_t(n), reinterpret_cast<const uint8_t*>(name), kAttrFontName)
          .Real32(charSize, kAttrCharSize)
          .UInt16(symbolSet, kAttrSymbolSet)
          .Op(kOpSetFont)
          .Result() != 0)
    return -1;
  if (n < sizeof t.fontName) {
    std::memcpy(t.fontName, name, n + 1);
    t.charSize = charSize;
    t.symbolSet = symbolSet;
    t.unknown = false;
  }
  return 0;
}

int XlSetColorSpace(PdlState& s, uint8_t space) {
  XlStateCache& c = s.xl;
  if (c.colorSpace == space && c.paletteLength == 0) return 0;
  if (c.colorSpace != space) ForgetPaint(c);
  if (W{s}.UByte(space, kAttrColorSpace).Op(kOpSetColorSpace).Result() != 0) return -1;
  c.colorSpace = space;
  c.paletteLength = 0;
  c.paletteDepth = 0;
  return 0;
}

int XlSetColorSpacePalette(PdlState& s, uint8_t space, uint8_t depth, uint32_t length, const uint8_t* palette) {
  XlStateCache& c = s.xl;
  uint32_t padded = PaddedPalette(space, length);
  if (padded == 0 || (length && !palette)) return -1;
  if (c.colorSpace == space && c.paletteLength > 0 && uint32_t(c.paletteLength) == length && c.paletteDepth == depth &&
      std::memcmp(c.palette, palette, length) == 0)
    return 0;
  if (c.colorSpace != space) ForgetPaint(c);
  uint8_t bytes[kXlMaxPalette] = {};
  if (length) std::memcpy(bytes, palette, length);
  if (W{s}
          .UByte(space, kAttrColorSpace)
          .UByte(depth, kAttrPaletteDepth)
          .UByteArray(padded, bytes, kAttrPaletteData)
          .Op(kOpSetColorSpace)
          .Result() != 0)
    return -1;
  c.colorSpace = space;
  c.paletteDepth = depth;
  c.paletteLength = int16_t(length);
  std::memcpy(c.palette, bytes, sizeof bytes);
  return 0;
}

int XlSetBrushNull(PdlState& s) { return SetNull(s, s.xl.brush, kAttrNullBrush, kOpSetBrushSource); }
int XlSetBrushGray(PdlState& s, uint8_t level) { return SetGray(s, s.xl.brush, level, kOpSetBrushSource); }
int XlSetBrushRgb(PdlState& s, uint8_t r, uint8_t g, uint8_t b) {
  return SetRgb(s, s.xl.brush, r, g, b, kOpSetBrushSource);
}
int XlSetBrushPattern(PdlState& s, const XlPattern& p) { return SetPattern(s, s.xl.brush, p, kOpSetBrushSource); }
int XlSetPenNull(PdlState& s) { return SetNull(s, s.xl.pen, kAttrNullPen, kOpSetPenSource); }
int XlSetPenGray(PdlState& s, uint8_t level) { return SetGray(s, s.xl.pen, level, kOpSetPenSource); }
int XlSetPenRgb(PdlState& s, uint8_t r, uint8_t g, uint8_t b) { return SetRgb(s, s.xl.pen, r, g, b, kOpSetPenSource); }
int XlSetPenPattern(PdlState& s, const XlPattern& p) { return SetPattern(s, s.xl.pen, p, kOpSetPenSource); }

int XlSetFillMode(PdlState& s, uint8_t mode) { return SetByte(s, s.xl.fillMode, mode, kAttrFillMode, kOpSetFillMode); }

int XlSetMiterLimit(PdlState& s, uint16_t limit) {
  if (s.xl.miterLimit == limit) return 0;
  if (W{s}.UInt16(limit, kAttrMiterLength).Op(kOpSetMiterLimit).Result() != 0) return -1;
  s.xl.miterLimit = limit;
  s.xl.miterLimitFloat = -1.0f;
  return 0;
}

int XlSetMiterLimitReal(PdlState& s, float limit) {
  if (s.xl.miterLimitFloat == limit && s.xl.miterLimit == 0xFFFF) return 0;
  if (W{s}.Real32(limit, kAttrMiterLength).Op(kOpSetMiterLimit).Result() != 0) return -1;
  s.xl.miterLimitFloat = limit;
  s.xl.miterLimit = 0xFFFF;
  return 0;
}

int XlSetLineCap(PdlState& s, uint8_t cap) { return SetByte(s, s.xl.lineCap, cap, kAttrLineCapStyle, kOpSetLineCap); }

int XlSetLineJoin(PdlState& s, uint8_t join) {
  return SetByte(s, s.xl.lineJoin, join, kAttrLineJoinStyle, kOpSetLineJoin);
}

int XlSetSolidLine(PdlState& s) {
  if (s.xl.dashCount == 0) return 0;
  if (W{s}.UByte(0, kAttrSolidLine).Op(kOpSetLineDash).Result() != 0) return -1;
  s.xl.dashCount = 0;
  return 0;
}

int XlSetLineDash(PdlState& s, uint32_t count, const uint16_t* elements, int16_t offset) {
  // A dash of no elements is a solid line; the device takes no empty array.
  if (count == 0) return XlSetSolidLine(s);
  if (!elements) return -1;
  XlStateCache& c = s.xl;
  if (c.dashCount > 0 && uint32_t(c.dashCount) == count && c.dashOffset == offset &&
      std::memcmp(c.dash, elements, count * sizeof(uint16_t)) == 0)
    return 0;
  W w{s};
  w.ok = XlWriteUInt16Array(s, count, elements) == 0;
  w.Attr(kAttrLineDashStyle);
  if (offset != 0) w.UInt16(uint16_t(offset), kAttrDashOffset);
  if (w.Op(kOpSetLineDash).Result() != 0) return -1;
  if (count <= uint32_t(kXlMaxCachedDash)) {
    c.dashCount = int32_t(count);
    c.dashOffset = offset;
    std::memcpy(c.dash, elements, count * sizeof(uint16_t));
  } else {
    c.dashCount = -1;
  }
  return 0;
}

int XlSetPenWidth(PdlState& s, uint16_t width) {
  if (s.xl.penWidth == width) return 0;
  if (W{s}.UInt16(width, kAttrPenWidth).Op(kOpSetPenWidth).Result() != 0) return -1;
  s.xl.penWidth = width;
  return 0;
}

int XlSetClipRectangle(PdlState& s, const int32_t rect[4]) {
  XlStateCache& c = s.xl;
  if (c.clipRectState == kClipRectWritten && c.clipValid == 0 && std::memcmp(c.clipRect, rect, sizeof c.clipRect) == 0)
    return 0;
  if (FittedBox(s, rect[0], rect[1], rect[2], rect[3], true, kOpSetClipRectangle) != 0) return -1;
  c.clipRectState = kClipRectWritten;
  c.clipValid = 0;
  std::memcpy(c.clipRect, rect, sizeof c.clipRect);
  return 0;
}

int XlSetClipToPage(PdlState& s) {
  if (s.xl.clipRectState == kClipRectNone) return 0;
  if (XlPutByte(s, kOpSetClipToPage) != 0) return -1;
  s.xl.clipRectState = kClipRectNone;
  return 0;
}

int XlSetClipMode(PdlState& s, uint8_t) {
  // Every clip path is written for the even-odd rule.
  return SetByte(s, s.xl.clipMode, 1, kAttrClipMode, kOpSetClipMode);
}

int XlSetPaintTxMode(PdlState& s, uint8_t mode) {
  return SetByte(s, s.xl.paintTxMode, mode, kAttrTxMode, kOpSetPaintTxMode);
}

int XlSetSourceTxMode(PdlState& s, uint8_t mode) {
  return SetByte(s, s.xl.sourceTxMode, mode, kAttrTxMode, kOpSetSourceTxMode);
}

int XlSetRop(PdlState& s, uint8_t rop3) {
  if (s.xl.rop == rop3) return 0;
  if (W{s}.UByte(rop3, kAttrROP3).Op(kOpSetROP).Result() != 0) return -1;
  s.xl.rop = rop3;
  return 0;
}

int XlSetPageOrigin(PdlState& s, int16_t x, int16_t y) {
  if (W{s}.SInt16XY(x, y, kAttrPageOrigin).Op(kOpSetPageOrigin).Result() != 0) return -1;
  PageTransformChanged(s.xl);
  return 0;
}

int32_t XlFoldAngle(int32_t angle) {
  int64_t a = angle;
  if (a < -360) return int32_t(-(((-a - 361) % 360) + 1));
  if (a > 360) return int32_t(((a - 361) % 360) + 1);
  return angle;
}

int XlSetPageRotation(PdlState& s, int32_t angle) {
  if (W{s}.SInt16(int16_t(XlFoldAngle(angle)), kAttrPageAngle).Op(kOpSetPageRotation).Result() != 0) return -1;
  PageTransformChanged(s.xl);
  return 0;
}

int XlSetPageScale(PdlState& s, float sx, float sy) {
  if (W{s}.Real32XY(sx, sy, kAttrPageScale).Op(kOpSetPageScale).Result() != 0) return -1;
  PageTransformChanged(s.xl);
  return 0;
}

int XlSetPageDefaultCTM(PdlState& s) {
  if (XlPutByte(s, kOpSetPageDefaultCTM) != 0) return -1;
  s.xl.pageTransformDefault = 1;
  if (s.xl.clipRectState != kClipRectNone) s.xl.clipRectState = kClipRectUnknown;
  return 0;
}

void ResetXlStateCache(PdlState& s) { s.xl = XlStateCache(); }

}  // namespace Qvpf
