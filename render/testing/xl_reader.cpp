/*
 * Parses a binary PCL XL stream into a list of operators with their attributes and embedded data,
 * and stops at the first breach of the protocol with a message and byte position. Values and their
 * ids gather until an operator byte claims them; the operator is then held against the tables, the
 * rules on attribute combinations, the nesting state and the expected data length. A whole stream
 * must also have its header line and properly nested session, data source and page, which a
 * fragment need not. The same tables supply the names when operators are turned into text for
 * comparison in tests.
 */
#include "xl_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>

namespace Qvpf::Testing {
namespace {

// Value types a tag stands for: element size, element count (0: array), and
// how the elements read.
struct TypeInfo {
  uint8_t tag;
  int size;   // bytes per element
  int count;  // 1 scalar, 2 xy, 4 box, 0 array
  char kind;  // 'u' unsigned, 's' signed, 'f' real32
};

// The tag fixes how many bytes follow: 0xD1 is two 2-byte elements, so 4 bytes, and 0xE3 is four
// signed 2-byte elements, so 8. Arrays have count 0 here because their length stands in the
// stream.
const TypeInfo kTypes[] = {
    {0xC0, 1, 1, 'u'}, {0xC1, 2, 1, 'u'}, {0xC2, 4, 1, 'u'}, {0xC3, 2, 1, 's'}, {0xC4, 4, 1, 's'},
    {0xC5, 4, 1, 'f'}, {0xC8, 1, 0, 'u'}, {0xC9, 2, 0, 'u'}, {0xCA, 4, 0, 'u'}, {0xCB, 2, 0, 's'},
    {0xCC, 4, 0, 's'}, {0xCD, 4, 0, 'f'}, {0xD0, 1, 2, 'u'}, {0xD1, 2, 2, 'u'}, {0xD2, 4, 2, 'u'},
    {0xD3, 2, 2, 's'}, {0xD4, 4, 2, 's'}, {0xD5, 4, 2, 'f'}, {0xE0, 1, 4, 'u'}, {0xE1, 2, 4, 'u'},
    {0xE2, 4, 4, 'u'}, {0xE3, 2, 4, 's'}, {0xE4, 4, 4, 's'}, {0xE5, 4, 4, 'f'},
};

// Null means the byte is no value tag; Run then goes on to test it as an attribute id, a data tag
// or an operator.
const TypeInfo* FindType(uint8_t tag) {
  for (const TypeInfo& t : kTypes)
    if (t.tag == tag) return &t;
  return nullptr;
}

// Type groups of attribute values.
enum : uint32_t {
  // One bit per value type, so that an attribute accepting several can be written as a mask and
  // checked with a single AND.
  UB = 1u << 0, U16 = 1u << 1, U32 = 1u << 2, S16 = 1u << 3, R32 = 1u << 5,
  UBA = 1u << 6, U16A = 1u << 7, S16A = 1u << 9, R32A = 1u << 11,
  UBXY = 1u << 12, U16XY = 1u << 13, S16XY = 1u << 15, R32XY = 1u << 17,
  UBBOX = 1u << 18, U16BOX = 1u << 19, S16BOX = 1u << 21, R32BOX = 1u << 23,
};
// Coordinate attributes take pairs and boxes of any listed element type; the 32-bit integer forms
// have no bit and so are refused.
const uint32_t XY = UBXY | U16XY | S16XY | R32XY;
const uint32_t BOX = UBBOX | U16BOX | S16BOX | R32BOX;

// Types that parse but that no attribute takes, such as 0xC4 or 0xD2, give 0. No mask matches 0,
// so Operator reports a wrong value type instead of losing its place in the stream.
uint32_t TypeBit(uint8_t tag) {
  static const std::map<uint8_t, uint32_t> bits = {
      {0xC0, UB},    {0xC1, U16},    {0xC2, U32},  {0xC3, S16},    {0xC5, R32},    {0xC8, UBA},
      {0xC9, U16A},  {0xCB, S16A},   {0xCD, R32A}, {0xD0, UBXY},   {0xD1, U16XY},  {0xD3, S16XY},
      {0xD5, R32XY}, {0xE0, UBBOX},  {0xE1, U16BOX}, {0xE3, S16BOX}, {0xE5, R32BOX},
  };
  auto it = bits.find(tag);
  return it == bits.end() ? 0 : it->second;
}

struct AttrInfo {
  const char* name;
  // Mask of the accepted value types: UB | R32 for GrayLevel lets a byte or a real32 through and
  // nothing else.
  uint32_t types;
};

// Says which types an attribute may have, whatever operator carries it. A new attribute must also
// be listed under its operators in Operators(), or it is refused there as not taken.
const std::map<uint16_t, AttrInfo>& Attributes() {
  static const std::map<uint16_t, AttrInfo> a = {
      {0x02, {"PaletteDepth", UB}},       {0x03, {"ColorSpace", UB}},
      {0x04, {"NullBrush", UB}},          {0x05, {"NullPen", UB}},
      {0x06, {"PaletteData", UBA}},       {0x08, {"PatternSelectID", S16}},
      {0x09, {"GrayLevel", UB | R32}},    {0x0B, {"RGBColor", UBA | R32A}},
      {0x0C, {"PatternOrigin", S16XY}},   {0x0D, {"NewDestinationSize", U16XY}},
      {0x24, {"MediaDestination", UB}},   {0x25, {"MediaSize", UB | UBA}},
      {0x26, {"MediaSource", UB}},        {0x27, {"MediaType", UBA}},
      {0x28, {"Orientation", UB}},        {0x29, {"PageAngle", S16 | R32}},
      {0x2A, {"PageOrigin", UBXY | U16XY | S16XY | R32XY}},
      {0x2B, {"PageScale", UBXY | U16XY | R32XY}},
      {0x2C, {"ROP3", UB}},               {0x2D, {"TxMode", UB}},
      {0x2F, {"CustomMediaSize", U16XY | R32XY}},
      {0x30, {"CustomMediaSizeUnits", UB}}, {0x31, {"PageCopies", U16}},
      {0x34, {"SimplexPageMode", UB}},    {0x35, {"DuplexPageMode", UB}},
      {0x36, {"DuplexPageSide", UB}},     {0x42, {"BoundingBox", BOX}},
      {0x43, {"DashOffset", U16 | S16 | R32}}, {0x44, {"EllipseDimension", UBXY | U16XY | R32XY}},
      {0x45, {"EndPoint", XY}},           {0x46, {"FillMode", UB}},
      {0x47, {"LineCapStyle", UB}},       {0x48, {"LineJoinStyle", UB}},
      {0x49, {"MiterLength", UB | U16 | R32}}, {0x4A, {"LineDashStyle", UBA | U16A | S16A | R32A}},
      {0x4B, {"PenWidth", UB | U16 | R32}}, {0x4C, {"Point", XY}},
      {0x4D, {"NumberOfPoints", UB | U16}}, {0x4E, {"SolidLine", UB}},
      {0x4F, {"StartPoint", XY}},         {0x50, {"PointType", UB}},
      {0x51, {"ControlPoint1", XY}},      {0x52, {"ControlPoint2", XY}},
      {0x53, {"ClipRegion", UB}},         {0x54, {"ClipMode", UB}},
      {0x62, {"ColorDepth", UB}},         {0x63, {"BlockHeight", U16}},
      {0x64, {"ColorMapping", UB}},       {0x65, {"CompressMode", UB}},
      {0x66, {"DestinationBox", BOX}},    {0x67, {"DestinationSize", U16XY}},
      {0x68, {"PatternPersistence", UB}}, {0x69, {"PatternDefineID", S16}},
      {0x6B, {"SourceHeight", U16}},      {0x6C, {"SourceWidth", U16}},
      {0x6D, {"StartLine", U16}},         {0x6E, {"PadBytesMultiple", UB}},
      {0x6F, {"BlockByteLength", U32}},   {0x81, {"CommentData", UBA | U16A}},
      {0x82, {"DataOrg", UB}},            {0x86, {"Measure", UB}},
      {0x88, {"SourceType", UB}},         {0x89, {"UnitsPerMeasure", U16XY | R32XY}},
      {0x8B, {"StreamName", UBA | U16A}}, {0x8C, {"StreamDataLength", U32}},
      {0x8F, {"ErrorReport", UB}},        {0xA2, {"CharCode", UB | U16}},
      {0xA1, {"CharAngle", U16 | S16 | R32}}, {0xA4, {"CharScale", R32XY}}, {0xA5, {"CharShear", R32XY}},
      {0xAC, {"CharSubModeArray", UBA}}, {0xAD, {"WritingMode", UB}}, {0xB1, {"CharBoldValue", R32}},
      {0xA3, {"CharDataSize", U16 | U32}}, {0xA6, {"CharSize", U16 | R32}},
      {0xA7, {"FontHeaderLength", U16 | U32}}, {0xA8, {"FontName", UBA}},
      {0xA9, {"FontFormat", UB}},         {0xAA, {"SymbolSet", U16}},
      {0xAB, {"TextData", UBA | U16A}},   {0xAF, {"XSpacingData", UBA | U16A | S16A}},
      {0xB0, {"YSpacingData", UBA | U16A | S16A}},
  };
  return a;
}

// What an operator takes, and what it opens or closes.
enum Scope { kAnywhere, kSession, kPage };
// kPointData means that data follows only if NumberOfPoints (0x4D) is present; a path operator
// with its points in attributes has none.
enum Data { kNoData, kAlwaysData, kPointData };
struct OpInfo {
  const char* name;
  // Each must be present. The order of attributes in the stream does not matter.
  std::vector<uint16_t> required;
  // May be present. Where a choice among them is compulsory, as with the paint sources of
  // SetBrushSource, Rules enforces it.
  std::vector<uint16_t> optional;
  // Where the operator may stand. Checked for whole streams only, in Brackets.
  Scope scope;
  Data data;
};

// Keyed by operator byte; a byte missing here ends the parse as an unknown tag. An operator listed
// with data must have its length checked in DataLength, or any length passes, as it does for
// PassThrough.
const std::map<uint8_t, OpInfo>& Operators() {
  static const std::map<uint8_t, OpInfo> o = {
      {0x41, {"BeginSession", {0x89, 0x86}, {0x8F}, kAnywhere, kNoData}},
      {0x42, {"EndSession", {}, {}, kSession, kNoData}},
      {0x43, {"BeginPage", {0x28}, {0x25, 0x26, 0x27, 0x2F, 0x30, 0x24, 0x34, 0x35, 0x36}, kSession, kNoData}},
      {0x44, {"EndPage", {}, {0x31}, kPage, kNoData}},
      {0x47, {"Comment", {}, {0x81}, kAnywhere, kNoData}},
      {0x48, {"OpenDataSource", {0x88, 0x82}, {}, kSession, kNoData}},
      {0x49, {"CloseDataSource", {}, {}, kSession, kNoData}},
      {0x4F, {"BeginFontHeader", {0xA8, 0xA9}, {}, kSession, kNoData}},
      {0x50, {"ReadFontHeader", {0xA7}, {}, kSession, kAlwaysData}},
      {0x51, {"EndFontHeader", {}, {}, kSession, kNoData}},
      {0x52, {"BeginChar", {0xA8}, {}, kSession, kNoData}},
      {0x53, {"ReadChar", {0xA2, 0xA3}, {}, kSession, kAlwaysData}},
      {0x54, {"EndChar", {}, {}, kSession, kNoData}},
      {0x55, {"RemoveFont", {0xA8}, {}, kSession, kNoData}},
      {0x56, {"SetCharAttributes", {0xAD}, {}, kPage, kNoData}},
      {0x5B, {"BeginStream", {0x8B}, {}, kSession, kNoData}},
      {0x5C, {"ReadStream", {0x8C}, {}, kSession, kAlwaysData}},
      {0x5D, {"EndStream", {}, {}, kSession, kNoData}},
      {0x5E, {"ExecStream", {0x8B}, {}, kPage, kNoData}},
      {0x5F, {"RemoveStream", {0x8B}, {}, kSession, kNoData}},
      {0x60, {"PopGS", {}, {}, kPage, kNoData}},
      {0x61, {"PushGS", {}, {}, kPage, kNoData}},
      {0x62, {"SetClipReplace", {0x53}, {}, kPage, kNoData}},
      {0x63, {"SetBrushSource", {}, {0x0B, 0x09, 0x04, 0x08, 0x0C, 0x0D}, kPage, kNoData}},
      {0x64, {"SetCharAngle", {0xA1}, {}, kPage, kNoData}},
      {0x65, {"SetCharScale", {0xA4}, {}, kPage, kNoData}},
      {0x66, {"SetCharShear", {0xA5}, {}, kPage, kNoData}},
      {0x67, {"SetClipIntersect", {0x53}, {}, kPage, kNoData}},
      {0x68, {"SetClipRectangle", {0x53, 0x42}, {}, kPage, kNoData}},
      {0x69, {"SetClipToPage", {}, {}, kPage, kNoData}},
      {0x6A, {"SetColorSpace", {0x03}, {0x02, 0x06}, kPage, kNoData}},
      {0x6B, {"SetCursor", {0x4C}, {}, kPage, kNoData}},
      {0x6E, {"SetFillMode", {0x46}, {}, kPage, kNoData}},
      {0x6F, {"SetFont", {0xA8, 0xA6, 0xAA}, {}, kPage, kNoData}},
      {0x70, {"SetLineDash", {}, {0x4A, 0x43, 0x4E}, kPage, kNoData}},
      {0x71, {"SetLineCap", {0x47}, {}, kPage, kNoData}},
      {0x72, {"SetLineJoin", {0x48}, {}, kPage, kNoData}},
      {0x73, {"SetMiterLimit", {0x49}, {}, kPage, kNoData}},
      {0x74, {"SetPageDefaultCTM", {}, {}, kPage, kNoData}},
      {0x75, {"SetPageOrigin", {0x2A}, {}, kPage, kNoData}},
      {0x76, {"SetPageRotation", {0x29}, {}, kPage, kNoData}},
      {0x77, {"SetPageScale", {0x2B}, {}, kPage, kNoData}},
      {0x78, {"SetPaintTxMode", {0x2D}, {}, kPage, kNoData}},
      {0x79, {"SetPenSource", {}, {0x0B, 0x09, 0x05, 0x08, 0x0C, 0x0D}, kPage, kNoData}},
      {0x7A, {"SetPenWidth", {0x4B}, {}, kPage, kNoData}},
      {0x7B, {"SetROP", {0x2C}, {}, kPage, kNoData}},
      {0x7C, {"SetSourceTxMode", {0x2D}, {}, kPage, kNoData}},
      {0x7D, {"SetCharBoldValue", {0xB1}, {}, kPage, kNoData}},
      {0x7F, {"SetClipMode", {0x54}, {}, kPage, kNoData}},
      {0x80, {"SetPathToClip", {}, {}, kPage, kNoData}},
      {0x81, {"SetCharSubMode", {0xAC}, {}, kPage, kNoData}},
      {0x84, {"CloseSubPath", {}, {}, kPage, kNoData}},
      {0x85, {"NewPath", {}, {}, kPage, kNoData}},
      {0x86, {"PaintPath", {}, {}, kPage, kNoData}},
      {0x93, {"BezierPath", {}, {0x4D, 0x50, 0x51, 0x52, 0x45}, kPage, kPointData}},
      {0x95, {"BezierRelPath", {}, {0x4D, 0x50, 0x51, 0x52, 0x45}, kPage, kPointData}},
      {0x98, {"Ellipse", {0x42}, {}, kPage, kNoData}},
      {0x99, {"EllipsePath", {0x42}, {}, kPage, kNoData}},
      {0x9B, {"LinePath", {}, {0x45, 0x4D, 0x50}, kPage, kPointData}},
      {0x9D, {"LineRelPath", {}, {0x45, 0x4D, 0x50}, kPage, kPointData}},
      {0xA0, {"Rectangle", {0x42}, {}, kPage, kNoData}},
      {0xA1, {"RectanglePath", {0x42}, {}, kPage, kNoData}},
      {0xA8, {"Text", {0xAB}, {0xAF, 0xB0}, kPage, kNoData}},
      {0xB0, {"BeginImage", {0x64, 0x62, 0x6C, 0x6B, 0x67}, {}, kPage, kNoData}},
      {0xB1, {"ReadImage", {0x6D, 0x63, 0x65}, {0x6E, 0x6F}, kPage, kAlwaysData}},
      {0xB2, {"EndImage", {}, {}, kPage, kNoData}},
      {0xB3, {"BeginRastPattern", {0x64, 0x62, 0x6C, 0x6B, 0x67, 0x69, 0x68}, {}, kPage, kNoData}},
      {0xB4, {"ReadRastPattern", {0x6D, 0x63, 0x65}, {0x6E, 0x6F}, kPage, kAlwaysData}},
      {0xB5, {"EndRastPattern", {}, {}, kPage, kNoData}},
      {0xBF, {"PassThrough", {}, {}, kPage, kAlwaysData}},
  };
  return o;
}

// Operators that open a bracket, the ones allowed inside it, and the one
// that closes it.
struct Bracket {
  uint8_t open;
  // Nothing else is accepted while the bracket is open, not even a Comment. As these sets hold
  // read operators only, one bracket cannot open inside another.
  std::set<uint8_t> inside;
  uint8_t close;
};
const Bracket kBrackets[] = {
    {0xB0, {0xB1}, 0xB2}, {0xB3, {0xB4}, 0xB5}, {0x4F, {0x50}, 0x51},
    {0x52, {0x53}, 0x54}, {0x5B, {0x5C}, 0x5D},
};

// Good for one Run, since position and nesting state carry on from where they stopped. It refers
// to the caller's bytes without copying them, so they must outlive it.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& b, bool whole) : b_(b), whole_(whole) {}

  XlStream Run() {
    XlStream out;
    if (whole_ && !Header(out.header)) return Fail(out);
    // Attributes come before their operator, so they wait here until an operator byte takes them
    // all.
    std::vector<XlAttribute> attrs;
    while (pos_ < b_.size()) {
      uint8_t tag = b_[pos_];
      if (const TypeInfo* t = FindType(tag)) {
        XlAttribute a;
        if (!Value(*t, a)) return Fail(out);
        if (!AttributeId(a.id)) return Fail(out);
        attrs.push_back(std::move(a));
        continue;
      }
      // An id is consumed together with its value in the branch above, so meeting one here means
      // that its value is missing.
      if (tag == 0xF8 || tag == 0xF9) {
        error_ = "attribute id without a value";
        return Fail(out);
      }
      // Data is consumed by the operator it follows, so a block found here comes after one that
      // takes none, or is a second block.
      if (tag == 0xFA || tag == 0xFB) {
        error_ = "embedded data without an operator that takes it";
        return Fail(out);
      }
      XlOperator op;
      op.code = tag;
      op.offset = pos_;
      op.attributes = std::move(attrs);
      // A moved-from vector has unspecified contents; clearing it keeps old attributes from
      // reaching the next operator.
      attrs.clear();
      ++pos_;
      if (!Operator(op)) {
        // Goes back to the operator byte, so the error names where the operator starts and not
        // where its data or a check gave up.
        pos_ = op.offset;
        return Fail(out);
      }
      out.operators.push_back(std::move(op));
    }
    // Values with no operator after them would otherwise be lost without a word.
    if (!attrs.empty()) {
      error_ = "attributes after the last operator";
      return Fail(out);
    }
    if (!open_.empty()) {
      error_ = std::string("stream ends inside ") + XlOperatorName(open_.back()) + "";
      return Fail(out);
    }
    if (whole_ && (session_ || source_ || page_)) {
      error_ = session_ ? "stream ends inside the session" : "stream ends inside a page";
      return Fail(out);
    }
    out.ok = true;
    return out;
  }

 private:
  // Adds the current position to the message. Operators read before the fault stay in the result,
  // so a test can still see how far the stream got.
  XlStream Fail(XlStream& out) {
    char at[32];
    std::snprintf(at, sizeof at, " at byte %zu", pos_);
    out.ok = false;
    out.error = error_ + at;
    return out;
  }

  bool Header(std::string& header) {
    // The leading ')' announces the low-byte-first binding, the one byte order that Element and
    // the length readers handle.
    static const char kPrefix[] = ") HP-PCL XL;";
    size_t n = sizeof kPrefix - 1;
    if (b_.size() < n || std::memcmp(b_.data(), kPrefix, n) != 0) {
      error_ = "no stream header line for the low-byte-first binding";
      return false;
    }
    size_t end = n;
    while (end < b_.size() && b_[end] != '\n') {
      if (b_[end] < 0x20 || b_[end] > 0x7E) {
        error_ = "stream header holds a byte that is not text";
        pos_ = end;
        return false;
      }
      ++end;
    }
    if (end >= b_.size()) {
      error_ = "stream header line has no line feed";
      return false;
    }
    // Kept without its line feed.
    header.assign(b_.begin(), b_.begin() + end);
    // protocol class and revision: digits;digits;
    size_t p = n, digits = 0;
    while (p < end && isdigit(b_[p])) ++p, ++digits;
    // Two numbers, each closed by a semicolon, must follow the prefix: "2;1;" passes, while "2;"
    // or "2;x;" does not.
    bool ok = digits > 0 && p < end && b_[p] == ';';
    size_t q = p + 1, digits2 = 0;
    while (q < end && isdigit(b_[q])) ++q, ++digits2;
    ok = ok && digits2 > 0 && q < end && b_[q] == ';';
    if (!ok || b_[n] != '2') {
      error_ = "stream header does not name protocol class 2";
      return false;
    }
    // The first tag is the byte right after the line feed.
    pos_ = end + 1;
    return true;
  }

  bool Need(size_t n) {
    // Compares with the bytes left instead of adding to the position, so a huge length cannot wrap
    // around. The position never passes the end, so the subtraction cannot wrap either.
    if (b_.size() - pos_ < n) {
      error_ = "stream ends inside a value";
      return false;
    }
    return true;
  }

  // Puts the bytes together low byte first, whatever the host's order, then reads them by kind:
  // 0x58 0x02 is 600, and 0xFF 0xFF is 65535 unsigned but -1 signed. A double holds every 32-bit
  // integer and real32 exactly.
  double Element(const TypeInfo& t, const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < t.size; ++i) u |= uint32_t(p[i]) << (8 * i);
    if (t.kind == 'f') {
      float f;
      std::memcpy(&f, &u, 4);
      return f;
    }
    if (t.kind == 's') return t.size == 2 ? double(int16_t(u)) : double(int32_t(u));
    return u;
  }

  // Leaves the position on the attribute id that must come next, which AttributeId then reads.
  bool Value(const TypeInfo& t, XlAttribute& a) {
    a.type = t.tag;
    ++pos_;
    size_t count = t.count;
    // An array's length is itself a tagged number: 0xC8 0xC0 0x03 is followed by three byte
    // elements, and 0xC1 in the middle would announce a two-byte count.
    if (t.count == 0) {
      if (!Need(1)) return false;
      uint8_t lt = b_[pos_++];
      if (lt == 0xC0) {
        if (!Need(1)) return false;
        count = b_[pos_++];
      } else if (lt == 0xC1) {
        if (!Need(2)) return false;
        count = b_[pos_] | b_[pos_ + 1] << 8;
        pos_ += 2;
      } else {
        error_ = "array length is neither ubyte nor uint16";
        return false;
      }
    }
    // Checked for all elements at once, so the loop below cannot read past the end.
    if (!Need(count * t.size)) return false;
    for (size_t i = 0; i < count; ++i) a.values.push_back(Element(t, &b_[pos_ + i * t.size]));
    pos_ += count * t.size;
    return true;
  }

  bool AttributeId(uint16_t& id) {
    if (!Need(1)) return false;
    uint8_t tag = b_[pos_];
    // 0xF8 carries a one-byte id, 0xF9 a two-byte one with the low byte first.
    if (tag == 0xF8) {
      if (!Need(2)) return false;
      id = b_[pos_ + 1];
      pos_ += 2;
    } else if (tag == 0xF9) {
      if (!Need(3)) return false;
      id = b_[pos_ + 1] | b_[pos_ + 2] << 8;
      pos_ += 3;
    } else {
      error_ = "value not followed by an attribute id";
      return false;
    }
    return true;
  }

  bool DataBlock(std::vector<uint8_t>& data) {
    if (!Need(1)) {
      // Replaces the message from Need: the stream ended right after the operator, so the whole
      // block is absent.
      error_ = "embedded data missing";
      return false;
    }
    uint8_t tag = b_[pos_];
    size_t n;
    // 0xFB has a one-byte length for up to 255 bytes, 0xFA a four-byte one. A block of 5 bytes may
    // thus start 0xFB 0x05 or 0xFA 0x05 0x00 0x00 0x00.
    if (tag == 0xFB) {
      if (!Need(2)) return false;
      n = b_[pos_ + 1];
      pos_ += 2;
    } else if (tag == 0xFA) {
      if (!Need(5)) return false;
      n = uint32_t(b_[pos_ + 1]) | uint32_t(b_[pos_ + 2]) << 8 | uint32_t(b_[pos_ + 3]) << 16 |
          uint32_t(b_[pos_ + 4]) << 24;
      pos_ += 5;
    } else {
      error_ = "embedded data missing";
      return false;
    }
    if (b_.size() - pos_ < n) {
      error_ = "embedded data cut short";
      return false;
    }
    data.assign(b_.begin() + pos_, b_.begin() + pos_ + n);
    pos_ += n;
    return true;
  }

  // First element of an attribute, or -1 when it is absent. No valid length is negative, so
  // DataLength can take -1 as a mismatch.
  static double Num(const XlOperator& op, uint16_t id, double otherwise = -1) {
    const XlAttribute* a = op.Find(id);
    return a && !a->values.empty() ? a->values[0] : otherwise;
  }

  // Returns false so that a check can set the message and leave in one statement.
  bool Fault(const XlOperator& op, const std::string& what) {
    error_ = std::string(XlOperatorName(op.code)) + ": " + what;
    return false;
  }

  // Checks attributes one by one, then as a set, then the nesting, and last reads the data. Rules
  // and Brackets can therefore count on known attributes of the right type, each present once at
  // most.
  bool Operator(XlOperator& op) {
    auto it = Operators().find(op.code);
    if (it == Operators().end()) {
      char t[48];
      std::snprintf(t, sizeof t, "unknown tag 0x%02X", op.code);
      error_ = t;
      return false;
    }
    const OpInfo& info = it->second;
    std::set<uint16_t> seen;
    for (const XlAttribute& a : op.attributes) {
      auto at = Attributes().find(a.id);
      if (at == Attributes().end()) return Fault(op, "unknown attribute " + std::to_string(a.id));
      bool allowed = false;
      for (uint16_t id : info.required) allowed = allowed || id == a.id;
      for (uint16_t id : info.optional) allowed = allowed || id == a.id;
      if (!allowed) return Fault(op, std::string("attribute ") + at->second.name + " not taken");
      if (!(TypeBit(a.type) & at->second.types)) return Fault(op, std::string("wrong value type for ") + at->second.name);
      // insert tells whether the id was new; a repeated attribute is a fault even if both values
      // agree.
      if (!seen.insert(a.id).second) return Fault(op, std::string("attribute ") + at->second.name + " twice");
    }
    for (uint16_t id : info.required)
      if (!seen.count(id)) return Fault(op, std::string("missing attribute ") + XlAttributeName(id));
    if (!Rules(op, seen)) return false;
    if (!Brackets(op, info)) return false;
    // The table alone cannot decide for the path operators: with NumberOfPoints the points follow
    // as data, without it they stood in attributes.
    bool data = info.data == kAlwaysData || (info.data == kPointData && seen.count(0x4D));
    if (data) {
      if (!DataBlock(op.data)) return false;
      if (!DataLength(op)) return false;
    }
    return true;
  }

  // Attribute combinations the protocol asks for.
  bool Rules(const XlOperator& op, const std::set<uint16_t>& seen) {
    auto one = [&](std::initializer_list<uint16_t> ids) {
      int n = 0;
      for (uint16_t id : ids) n += int(seen.count(id));
      return n == 1;
    };
    switch (op.code) {
      case 0x43:
        // The counts are 0 or 1, so the exclusive or fails both when neither size is given and
        // when both are.
        if (!(seen.count(0x25) ^ seen.count(0x2F))) return Fault(op, "needs MediaSize or CustomMediaSize");
        if (seen.count(0x2F) != seen.count(0x30)) return Fault(op, "CustomMediaSize needs its units");
        break;
      case 0x63:
        // None leaves the brush undefined and two contradict each other; PatternOrigin and
        // NewDestinationSize do not count as sources.
        if (!one({0x0B, 0x09, 0x04, 0x08})) return Fault(op, "needs exactly one paint source");
        break;
      case 0x79:
        if (!one({0x0B, 0x09, 0x05, 0x08})) return Fault(op, "needs exactly one paint source");
        break;
      case 0x6A:
        if (seen.count(0x02) != seen.count(0x06)) return Fault(op, "palette needs its depth and data");
        break;
      case 0x70:
        if (!one({0x4A, 0x4E})) return Fault(op, "needs LineDashStyle or SolidLine");
        // A solid line has no pattern for the offset to start in.
        if (seen.count(0x43) && !seen.count(0x4A)) return Fault(op, "DashOffset without a dash");
        break;
      case 0x9B:
      case 0x9D:
        // Either EndPoint alone or the pair of count and type alone: the size test turns down any
        // mixture of the two forms.
        if (!(seen.count(0x45) ? seen.size() == 1 : seen.count(0x4D) && seen.count(0x50) && seen.size() == 2))
          return Fault(op, "needs EndPoint, or NumberOfPoints and PointType");
        break;
      case 0x93:
      case 0x95:
        if (!(seen.count(0x4D) ? seen.count(0x50) && seen.size() == 2
                               : seen.count(0x51) && seen.count(0x52) && seen.count(0x45) && seen.size() == 3))
          return Fault(op, "needs the control points, or NumberOfPoints and PointType");
        break;
    }
    if (const XlAttribute* a = op.Find(0x50))
      if (a->values[0] > 3) return Fault(op, "PointType out of range");
    if (const XlAttribute* a = op.Find(0x0B))
      if (a->values.size() != 3) return Fault(op, "RGBColor needs three values");
    if (const XlAttribute* a = op.Find(0x06)) {
      // Entries have three bytes in ColorSpace 2 and one in the others. With at most 256 entries,
      // an RGB palette holds up to 768 bytes, and 767 would fail as no whole number of entries.
      size_t per = Num(op, 0x03) == 2 ? 3 : 1;
      if (Num(op, 0x02) != 2) return Fault(op, "PaletteDepth other than 8 bits");
      if (a->values.empty() || a->values.size() % per != 0 || a->values.size() / per > 256)
        return Fault(op, "PaletteData is no whole number of entries");
    }
    return true;
  }

  // Follows which image, pattern, font, character or stream is open, then, for whole streams, the
  // session, data source and page. It changes the reader's state, so it must run once per operator
  // and in stream order.
  bool Brackets(const XlOperator& op, const OpInfo& info) {
    uint8_t c = op.code;
    if (!open_.empty()) {
      const Bracket* in = nullptr;
      for (const Bracket& b : kBrackets)
        if (b.open == open_.back()) in = &b;
      // The closing operator needs no further test, because its opening one passed the scope
      // checks and nothing between them could end the page.
      if (c == in->close) {
        open_.pop_back();
        return true;
      }
      if (!in->inside.count(c)) return Fault(op, std::string("inside ") + XlOperatorName(in->open));
    } else {
      for (const Bracket& b : kBrackets) {
        // No bracket is open here, so a read or closing operator has nothing to belong to.
        if (b.inside.count(c) || b.close == c) return Fault(op, std::string("outside ") + XlOperatorName(b.open));
        if (b.open == c) open_.push_back(c);
      }
    }
    if (c == 0xB0 || c == 0xB3) {
      // The read operators give only a start line and height, so DataLength needs this copy for
      // the width, depth and mapping. The colour space is kept as it stood when the image began.
      image_ = op;
      imageColorSpace_ = colorSpace_;
    }
    // Done ahead of the test for whole streams, since fragments need the colour space for their
    // image lengths too.
    if (c == 0x6A) colorSpace_ = int(Num(op, 0x03));
    if (!whole_) return true;
    switch (c) {
      case 0x41:
        if (session_) return Fault(op, "session already begun");
        session_ = true;
        return true;
      case 0x42:
        if (source_ || page_) return Fault(op, "data source or page still open");
        session_ = false;
        return true;
      case 0x48:
        if (source_) return Fault(op, "data source already open");
        source_ = true;
        return true;
      case 0x49:
        if (page_) return Fault(op, "page still open");
        source_ = false;
        return true;
      case 0x43:
        if (!source_ || page_) return Fault(op, "page outside a data source or inside a page");
        page_ = true;
        // A new page starts with no known colour space; one set on the page before must not count
        // for its images.
        colorSpace_ = -1;
        return true;
      case 0x44:
        page_ = false;
        return true;
    }
    // Operators of session scope need the data source open, not just the session. The ones that
    // open and close these levels returned from the switch above.
    if (info.scope == kSession && !source_) return Fault(op, "outside a data source");
    if (info.scope == kPage && !page_) return Fault(op, "outside a page");
    if (info.scope == kAnywhere && c != 0x41 && c != 0x47 && !session_) return Fault(op, "outside a session");
    return true;
  }

  bool DataLength(const XlOperator& op) {
    size_t n = op.data.size();
    // Compares the length promised by the attributes with the bytes found. A negative value stands
    // for a missing attribute and fails.
    auto want = [&](double v, const char* what) {
      if (v >= 0 && size_t(v) == n) return true;
      return Fault(op, std::string("embedded data length differs from ") + what);
    };
    switch (op.code) {
      case 0x9B: case 0x9D: case 0x93: case 0x95: {
        double type = Num(op, 0x50);
        // Point types 0 and 1 use one byte per coordinate, 2 and 3 use two: 10 points take 20
        // bytes as type 0 and 40 as type 3.
        return want(Num(op, 0x4D) * (type < 2 ? 2 : 4), "the points");
      }
      case 0x50: return want(Num(op, 0xA7), "FontHeaderLength");
      case 0x53: return want(Num(op, 0xA3), "CharDataSize");
      case 0x5C: return want(Num(op, 0x8C), "StreamDataLength");
      case 0xB1: case 0xB4: {
        if (op.Find(0x6F) && !want(Num(op, 0x6F), "BlockByteLength")) return false;
        // The size of a compressed block does not follow from its dimensions, so only
        // BlockByteLength, where given, can vouch for it.
        if (Num(op, 0x65) != 0) return true;
        double start = Num(op, 0x6D), height = Num(op, 0x63);
        // Blocks may split an image by rows, but none may reach past its height: with 100 source
        // rows, a block from row 90 may hold 10 at most.
        if (start + height > Num(image_, 0x6B)) return Fault(op, "block beyond SourceHeight");
        int bits = int(Num(image_, 0x62)) == 0 ? 1 : int(Num(image_, 0x62)) == 1 ? 4 : 8;
        // Three components per pixel need both direct mapping and the RGB space; indexed pixels
        // have one whatever the palette holds.
        int components = Num(image_, 0x64) == 0 && imageColorSpace_ == 2 ? 3 : 1;
        double pad = op.Find(0x6E) ? Num(op, 0x6E) : 4;
        // Keeps the division below from dividing by zero.
        if (pad <= 0) pad = 1;
        double row = std::ceil(Num(image_, 0x6C) * bits * components / 8.0);
        // Rows are rounded up to whole bytes, then to the padding, 4 unless given. Ten RGB pixels
        // of 8 bits make 30 bytes, padded to 32, so a block of 5 rows needs 160. Ten one-bit
        // pixels make 2 bytes, padded to 4.
        row = std::ceil(row / pad) * pad;
        return want(row * height, "the uncompressed block");
      }
    }
    return true;
  }

  const std::vector<uint8_t>& b_;
  bool whole_;
  // Next byte to read; it also supplies the position in error messages.
  size_t pos_ = 0;
  std::string error_;
  // Codes of the opening operators still waiting for their close. The bracket rules keep it to one
  // entry at most.
  std::vector<uint8_t> open_;
  bool session_ = false, source_ = false, page_ = false;
  // -1 until a SetColorSpace has been read.
  int colorSpace_ = -1, imageColorSpace_ = -1;
  // The latest BeginImage or BeginRastPattern, which the reads after it refer to.
  XlOperator image_;
};

std::string Number(double v) {
  char t[32];
  // Whole numbers print without a fraction, so 600 and a real32 of 600.0 read alike, while 0.5
  // stays 0.5. Below 1e15 a double holds whole numbers exactly and the text fits the buffer.
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(t, sizeof t, "%.0f", v);
  else
    std::snprintf(t, sizeof t, "%.6g", v);
  return t;
}

}  // namespace

// One character per element: the values 65, 114 give "Ar".
std::string XlAttribute::Text() const {
  std::string s;
  for (double v : values) s.push_back(char(uint8_t(v)));
  return s;
}

// Null when the operator lacks the attribute. The pointer leads into the operator's own list and
// ends with it.
const XlAttribute* XlOperator::Find(uint16_t id) const {
  for (const XlAttribute& a : attributes)
    if (a.id == id) return &a;
  return nullptr;
}

// The flag asks for the header line and for correct nesting of session, data source and page;
// without it, the stream may start at any operator.
XlStream ReadXlStream(const std::vector<uint8_t>& bytes) { return Reader(bytes, true).Run(); }
XlStream ReadXlFragment(const std::vector<uint8_t>& bytes) { return Reader(bytes, false).Run(); }

const char* XlOperatorName(uint8_t code) {
  auto it = Operators().find(code);
  // Error messages use this name too, so a code outside the table yields "?" and not a null
  // pointer.
  return it == Operators().end() ? "?" : it->second.name;
}

const char* XlAttributeName(uint16_t id) {
  auto it = Attributes().find(id);
  return it == Attributes().end() ? "?" : it->second.name;
}

// Makes one line per operator with attributes in stream order, for example "SetCursor
// Point=(100,200)" or "SetBrushSource RGBColor=[255,0,0]". Round brackets mark pairs and boxes,
// square ones arrays.
std::string Describe(const XlOperator& op) {
  std::string s = XlOperatorName(op.code);
  for (const XlAttribute& a : op.attributes) {
    s += ' ';
    s += XlAttributeName(a.id);
    s += '=';
    const TypeInfo* t = FindType(a.type);
    // Comment, font name and stream name are arrays of character codes and read better as quoted
    // text.
    bool text = a.id == 0x81 || a.id == 0xA8 || a.id == 0x8B;
    if (text) {
      s += '"' + a.Text() + '"';
    } else if (t && t->count == 1 && a.values.size() == 1) {
      s += Number(a.values[0]);
    } else {
      s += t && t->count == 0 ? '[' : '(';
      for (size_t i = 0; i < a.values.size(); ++i) s += (i ? "," : "") + Number(a.values[i]);
      s += t && t->count == 0 ? ']' : ')';
    }
  }
  // Shows the size and not the bytes. Image and pattern reads show it even at 0, so an empty block
  // can be seen in a comparison.
  if (!op.data.empty() || op.code == 0xB1 || op.code == 0xB4) s += " <data " + std::to_string(op.data.size()) + ">";
  return s;
}

std::vector<std::string> Describe(const XlStream& stream) {
  std::vector<std::string> out;
  for (const XlOperator& op : stream.operators) out.push_back(Describe(op));
  return out;
}

}  // namespace Qvpf::Testing
