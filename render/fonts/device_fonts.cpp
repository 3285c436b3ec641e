// Device fonts: the record layout is packed little-endian and comes from the
// device description, so every read is bounded by the record.
#include "device_fonts.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "win/codepage.h"
#include "win/kernel.h"

namespace Qvpf {
namespace {

// Offsets stored inside a record count from the body, so code that passes one to u8, u16 or u32
// adds this first; the fixed fields are addressed from the record start.
constexpr uint32_t kBody = 6;
constexpr uint32_t kMinRecord = 87;  // through the extended-area offset
// Two names of 31 characters give 268 + 2 * 62 = 392 bytes, exactly the slot between kFontInfoIfi
// and kFontInfoKerning.
constexpr int kMaxIfiName = 31;      // so the metrics stay inside their 392-byte slot

// Assembling from bytes lets fields sit at odd addresses, as many do in the packed record.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned before the shift, since shifting it as an int could run into
// the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// A view that does not own its bytes, so the buffer must outlive it. The u8, u16 and u32 offsets
// count from the record start, while str counts from the body.
struct Record {
  const uint8_t* b;
  uint32_t n;
  uint16_t u16(uint32_t off) const { return off + 2 <= n ? U16(b + off) : 0; }
  uint32_t u32(uint32_t off) const { return off + 4 <= n ? U32(b + off) : 0; }
  uint8_t u8(uint32_t off) const { return off < n ? b[off] : 0; }
  // The NUL-terminated string at a body offset, bounded by the record.
  std::string str(uint64_t bodyOffset) const {
    std::string out;
    // The index is 64-bit so that adding a large stored offset cannot wrap round to a small one.
    // An offset past the end yields an empty string.
    for (uint64_t i = kBody + bodyOffset; i < n && b[i]; ++i) out += static_cast<char>(b[i]);
    return out;
  }
  const uint8_t* body() const { return b + kBody; }
  // Needs n to be at least kBody; FetchDeviceFontRecord ensures that by refusing blocks shorter
  // than kMinRecord.
  uint32_t bodyLength() const { return n - kBody; }
};

// These are the Windows charset numbers for Japanese, Korean, Simplified Chinese and Traditional
// Chinese.
bool IsDbcsCharset(uint8_t cs) { return cs == 128 || cs == 129 || cs == 134 || cs == 136; }

std::u16string Widen(const std::string& s, UINT cp) {
  if (s.empty()) return {};
  std::u16string out(s.size() + 1, u'\0');
  // The source length excludes a terminator, so the count returned is the text alone and the
  // resize below drops the unused tail. A failed conversion becomes an empty string.
  int n = MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? n : 0);
  return out;
}

// One byte through a code page; false when the page has no character for it.
bool ByteToUnit(UINT cp, uint8_t byte, WCHAR* out) {
  char c = static_cast<char>(byte);
  WCHAR w[2] = {};
  // The strict flag makes an undefined byte fail instead of turning into a substitute. On failure
  // the output is left untouched, so callers that ignore the result zero it beforehand.
  if (MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &c, 1, w, 2) != 1) return false;
  *out = w[0];
  return true;
}

UINT CharsetCodePage(uint8_t charset) {
  // Default, symbol and OEM charsets name no fixed code page, so they are looked up as ANSI (0).
  if (charset == 1 || charset == 2 || charset == 255) charset = 0;
  CHARSETINFO ci = {};
  // With TCI_SRCCHARSET the charset number itself travels in the pointer argument; nothing is
  // dereferenced.
  if (TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<uintptr_t>(charset)), &ci, TCI_SRCCHARSET))
    return ci.ciACP;
  return 1252;
}

void* HeapZero(HANDLE heap, size_t n) { return HeapAlloc(heap, HEAP_ZERO_MEMORY, n); }

// Caches table offsets and counts for GetDeviceFontCharWidth. The reader keeps a pointer into the
// record's body, so the record must live as long as the reader does.
void InitReader(WidthTableReader& r, const Record& rec) {
  r = {};
  r.body = rec.body();
  r.length = rec.bodyLength();
  // Starts as good and is cleared by the first read below that falls outside the body; nothing
  // here sets it again.
  r.valid = 1;
  r.first = rec.u8(35);
  r.last = rec.u8(36);
  r.direct = rec.u32(63);
  r.extended = rec.u16(83);
  auto read16 = [&](uint64_t off) -> uint16_t {
    if (off + 2 > r.length) {
      r.valid = 0;
      return 0;
    }
    return U16(r.body + off);
  };
  auto read32 = [&](uint64_t off) -> uint32_t {
    if (off + 4 > r.length) {
      r.valid = 0;
      return 0;
    }
    return U32(r.body + off);
  };
  // The extended area holds three 32-bit body offsets, at 6, 10 and 14, where zero means the table
  // is absent. The range and pair tables open with their count, while the indirect table has its
  // count 4 bytes in.
  if (r.extended) {
    r.range = read32(uint64_t(r.extended) + 6);
    if (r.range) r.rangeCount = read16(r.range);
    r.indirect = read32(uint64_t(r.extended) + 10);
    if (r.indirect) r.indirectCount = read16(uint64_t(r.indirect) + 4);
    r.pair = read32(uint64_t(r.extended) + 14);
    if (r.pair) r.pairCount = read16(r.pair);
  }
}

uint16_t ReadAt(WidthTableReader& r, uint64_t offset) {
  // The sum is taken in 64 bits so that a large stored offset fails the length test instead of
  // wrapping past it.
  uint64_t at = uint64_t(r.cursor) + offset;
  if (!r.body || at + 2 > r.length) {
    r.valid = 0;
    return 0;
  }
  return U16(r.body + at);
}

std::u16string Cut(std::u16string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// Builds the info block of one offered record; null when it cannot be made.
uint8_t* BuildFontInfo(DeviceFontState& s, const uint8_t* copy, uint32_t size) {
  Record rec{copy, size};
  const uint32_t metricOff = rec.u32(59);
  uint8_t metrics[52] = {};
  // Copied byte by byte through u8, so a metrics area cut off by the record's end is filled up
  // with zeros.
  for (uint32_t i = 0; i < 52; ++i) metrics[i] = rec.u8(kBody + metricOff + i);
  auto mw = [&](int off) { return static_cast<int16_t>(U16(metrics + off)); };

  const uint32_t kernOff = rec.u32(71);
  uint32_t pairs = kernOff ? rec.u16(kBody + kernOff) : 0;
  // A pair table that would run past the record is dropped whole. The kerning area is still laid
  // out and then holds just its terminator.
  if (kernOff && uint64_t(kBody) + kernOff + 2 + uint64_t(pairs) * 4 > size) pairs = 0;
  // The block is the fixed part, then the kerning pairs at 6 bytes plus one blank pair as
  // terminator, then the record copy. With 10 pairs and a 1000-byte record that is 1088 + 66 +
  // 1000 = 2154, and the record starts at 1154.
  const uint32_t total = kFontInfoKerning + (kernOff ? pairs * 6 + 6 : 0) + size;
  auto* block = static_cast<uint8_t*>(HeapZero(s.heap, total));
  if (!block) return nullptr;

  DeviceFontInfoHeader h = {};
  h.version = kFontInfoVersion;
  h.totalSize = total;
  h.ifiOffset = kFontInfoIfi;
  h.kerningCount = pairs;
  h.kerningOffset = kernOff ? kFontInfoKerning : 0;
  h.recordSize = size;
  h.recordOffset = total - size;
  std::string idText = rec.str(rec.u32(79));
  // The id is stored as hexadecimal text, so "1F4" gives 500; text with no leading hex digits
  // gives 0.
  h.fontId = static_cast<uint32_t>(std::strtoul(idText.c_str(), nullptr, 16));
  std::memcpy(block, &h, sizeof h);
  std::memcpy(block + kFontInfoMetrics, metrics, 52);
  uint8_t* recCopy = block + h.recordOffset;
  std::memcpy(recCopy, copy, size);
  // The reader is set up on the copy inside the block, not on the caller's buffer, because callers
  // free that buffer as soon as this returns.
  Record own{recCopy, size};
  auto* reader = reinterpret_cast<WidthTableReader*>(block + kFontInfoReader);
  InitReader(*reader, own);
  // The initial state is kept apart from the reader because lookups can clear the reader's own
  // flag; RenderQueryFontData restores it from here.
  uint32_t readerValid = reader->valid;
  std::memcpy(block + kFontInfoReaderValid, &readerValid, 4);

  const uint8_t charset = rec.u8(25);
  const uint8_t pitchFamily = rec.u8(30);
  // In the record a zero low nibble means fixed pitch. The metrics use the Windows values instead,
  // 1 for fixed and 2 for variable, converted further down.
  const bool fixed = (pitchFamily & 0x0F) == 0;
  const uint8_t first = rec.u8(35), last = rec.u8(36);
  const uint16_t maxWidth = rec.u16(33);

  // 256 widths.
  uint16_t widths[256];
  const uint32_t direct = rec.u32(63);
  if (direct) {
    auto width = [&](int code) -> uint16_t {
      // The table starts at the first character, so with first = 32 code 65 is entry 33, 66 bytes
      // in. A width with its top bit set counts as 0.
      uint16_t w = rec.u16(kBody + direct + 2 * (code - first));
      return (w & 0x8000) ? 0 : w;
    };
    // The default character is stored relative to the first one. Its width fills the codes outside
    // first..last, or 0 does when it lies beyond the last character.
    uint16_t def = first + rec.u8(37) <= last ? width(first + rec.u8(37)) : 0;
    for (auto& w : widths) w = def;
    for (int c = first; c <= last; ++c) widths[c] = width(c);
  } else {
    // Without a table one width serves the whole set. In a double-byte font a single byte takes
    // half a full cell, so a maximum of 1000 gives 500.
    uint16_t w = IsDbcsCharset(charset) ? maxWidth / 2 : maxWidth;
    for (auto& x : widths) x = w;
  }
  std::memcpy(block + kFontInfoWidths, widths, sizeof widths);

  // Names from the name table, else the record's own strings.
  const uint32_t nameOff = rec.u32(45);
  const std::string face = rec.str(nameOff);
  // The second string follows the first one's terminator: a 5-character face at offset 100 puts
  // the key at 106.
  const std::string key = rec.str(uint64_t(nameOff) + face.size() + 1);
  std::u16string faceW = Widen(face, CP_ACP), familyW = Widen(key, CP_ACP);
  if (const Rk::DeviceFontName* e = Rk::FindDeviceFontByName(s.names, face.c_str())) {
    faceW = std::u16string(e->displayName, std::char_traits<char16_t>::length(e->displayName) < 32
                                               ? std::char_traits<char16_t>::length(e->displayName)
                                               : 32);
    // The scan stops at 32 units, so a name that fills its field without a terminator is still
    // read within bounds.
    size_t fl = 0;
    while (fl < 32 && e->familyName[fl]) ++fl;
    familyW = std::u16string(e->familyName, fl);
  }
  // Both names are cut before any size or offset is derived from them; the layout below depends on
  // these final lengths.
  faceW = Cut(faceW, kMaxIfiName);
  familyW = Cut(familyW, kMaxIfiName);
  const uint32_t fL = static_cast<uint32_t>(faceW.size()), gL = static_cast<uint32_t>(familyW.size());

  IFIMETRICS ifi = {};
  // The names start at 192, each followed by a zero, and the simulation data follows them. With
  // two 5-character names the family is at 204, the simulations at 216, and the total is 288.
  ifi.cjThis = 268 + 2 * (fL + gL);
  ifi.fsType = 2;
  ifi.lItalicAngle = mw(22);
  ifi.dpwszFaceName = 192;
  ifi.dpwszFamilyName = 192 + 2 * fL + 2;
  const uint32_t keyChars = static_cast<uint32_t>(key.size() < kMaxIfiName ? key.size() : kMaxIfiName);
  ifi.dpwszStyleName = ifi.dpwszUniqueName = ifi.dpwszFamilyName + (keyChars < gL ? keyChars : gL);
  ifi.flInfo = 0x82010;
  if (fixed) {
    if (IsDbcsCharset(charset))
      ifi.flInfo = (ifi.flInfo & ~0x1000u) | 0x10400000u;
    else
      ifi.flInfo |= 0x401000;
  }
  ifi.jWinCharSet = charset;
  uint16_t weight = rec.u16(23);
  // Zero or anything above 1000 is not a usable weight, so normal weight (400) stands in.
  if (weight == 0 || weight > 1000) weight = 400;
  ifi.usWinWeight = weight;
  ifi.jWinPitchAndFamily = static_cast<BYTE>((pitchFamily & 0xF0) | (fixed ? 1 : 2));
  if (rec.u8(21)) ifi.fsSelection |= 0x0002;
  if (rec.u8(22)) ifi.fsSelection |= 0x0010;
  ifi.fwdUnitsPerEm = 1000;
  ifi.fwdLowestPPEm = mw(8);
  const int asc = rec.u16(14), descBasis = rec.u16(16), gapBasis = rec.u16(18);
  // The descent is what remains of the em below the baseline plus the amount in descBasis: with an
  // ascent of 905 and a basis of 117 it is 117 - 905 + 1000 = 212.
  const int desc = descBasis - asc + 1000;
  ifi.fwdWinAscender = ifi.fwdMacAscender = ifi.fwdTypoAscender = static_cast<FWORD>(asc);
  ifi.fwdWinDescender = static_cast<FWORD>(desc);
  // The Windows descender is a positive distance, while the Mac and typographic ones are signed
  // and point below the baseline.
  ifi.fwdMacDescender = ifi.fwdTypoDescender = static_cast<FWORD>(-desc);
  ifi.fwdMacLineGap = ifi.fwdTypoLineGap = static_cast<FWORD>(gapBasis - descBasis > 0 ? gapBasis - descBasis : 0);
  int avg = rec.u16(31);
  // A record without an average gets one computed from the widths built above. The range test
  // keeps the count above zero, and adding half the count rounds to nearest: a sum of 1001 over 2
  // characters gives 501.
  if (!avg && last >= first) {
    uint32_t sum = 0;
    for (int c = first; c <= last; ++c) sum += widths[c];
    const uint32_t count = last - first + 1;
    avg = static_cast<int>((sum + count / 2) / count);
  }
  ifi.fwdAveCharWidth = static_cast<FWORD>(avg);
  // Keeps the maximum advance from falling below the average.
  ifi.fwdMaxCharInc = static_cast<FWORD>(maxWidth < avg ? avg : maxWidth);
  ifi.fwdCapHeight = mw(14);
  ifi.fwdXHeight = mw(16);
  ifi.fwdSubscriptYSize = mw(30);
  ifi.fwdSubscriptYOffset = mw(26);
  ifi.fwdSuperscriptYSize = mw(28);
  ifi.fwdSuperscriptYOffset = mw(24);
  ifi.fwdUnderscoreSize = mw(34);
  ifi.fwdUnderscorePosition = static_cast<FWORD>(-(mw(34) / 2));
  ifi.fwdStrikeoutSize = mw(46);
  ifi.fwdStrikeoutPosition = static_cast<FWORD>(mw(18) > 880 ? mw(18) / 4 : mw(18) / 2);
  ifi.chFirstChar = first;
  ifi.chLastChar = last;
  // Default and break characters are stored relative to the first one, so a break value of 0 with
  // first = 32 is the space.
  ifi.chDefaultChar = static_cast<BYTE>(first + rec.u8(37));
  ifi.chBreakChar = static_cast<BYTE>(first + rec.u8(38));
  if (charset == 128) {
    ifi.chDefaultChar = 0xA5;
    ifi.wcDefaultChar = 0xFF65;
    ifi.chBreakChar = 0x20;
    ifi.wcBreakChar = 0x20;
    ifi.wcFirstChar = 0;
    ifi.wcLastChar = 0xFFE5;
  } else {
    ByteToUnit(1252, ifi.chDefaultChar, &ifi.wcDefaultChar);
    ByteToUnit(1252, ifi.chBreakChar, &ifi.wcBreakChar);
    // The whole page is scanned because its Unicode values do not rise with the byte: in 1252 byte
    // 0x99 is U+2122, well above the U+00FF of byte 0xFF.
    WCHAR lo = 0xFFFF, hi = 0;
    for (int c = 0; c < 256; ++c) {
      WCHAR w;
      if (!ByteToUnit(1252, static_cast<uint8_t>(c), &w)) continue;
      if (w < lo) lo = w;
      if (w > hi) hi = w;
    }
    ifi.wcFirstChar = lo;
    ifi.wcLastChar = hi;
  }
  ifi.ptlBaseline = {1, 0};
  ifi.ptlAspect = {rec.u16(12), rec.u16(10)};
  ifi.ptlCaret = mw(22) ? POINTL{1, 2} : POINTL{0, 1};
  // The y axis points up here, so the bottom is negative; RenderQueryFontData relies on that sign.
  ifi.rclFontBox = {0, asc, maxWidth, -desc};
  std::memcpy(ifi.achVendId, "Unkn", 4);
  ifi.cKerningPairs = pairs;
  // Maps weight steps to PANOSE ones: 400 gives 5 and 700 gives 8.
  ifi.panose.bWeight = static_cast<BYTE>(weight / 100 + 1);
  ifi.panose.bProportion = fixed ? 9 : 0;
  // The high nibble is the Windows font family: 2 is Swiss, 3 modern, 4 script and 5 decorative.
  // Unspecified and roman fonts keep the zeros that stand for any style.
  switch (pitchFamily >> 4) {
    case 0:
    case 1:
      break;
    case 2:
      ifi.panose.bSerifStyle = 11;
      break;
    case 3:
      ifi.panose.bProportion = 3;
      break;
    case 4:
      ifi.panose.bFamilyType = 3;
      break;
    case 5:
      ifi.panose.bFamilyType = 4;
      break;
    default:
      ifi.panose.bFamilyType = 1;
      ifi.panose.bSerifStyle = 1;
  }
  ifi.dpFontSim = 196 + 2 * (fL + gL);

  // Checked before anything is copied into the slot. Two names of full length end exactly at 1088
  // and still pass.
  if (kFontInfoIfi + ifi.cjThis > kFontInfoKerning) {
    HeapFree(s.heap, 0, block);
    return nullptr;
  }
  uint8_t* out = block + kFontInfoIfi;
  std::memcpy(out, &ifi, sizeof ifi);
  // No terminators are written after the names; they come from the zeroed block.
  std::memcpy(out + 192, faceW.data(), 2 * fL);
  std::memcpy(out + ifi.dpwszFamilyName, familyW.data(), 2 * gL);
  // These three offsets count from the start of the FONTSIM itself, unlike dpFontSim, which counts
  // from the start of the metrics.
  FONTSIM sim = {static_cast<PTRDIFF>(sizeof(FONTSIM)), static_cast<PTRDIFF>(sizeof(FONTSIM) + sizeof(FONTDIFF)),
                 static_cast<PTRDIFF>(sizeof(FONTSIM) + 2 * sizeof(FONTDIFF))};
  std::memcpy(out + ifi.dpFontSim, &sim, sizeof sim);
  FONTDIFF base = {};
  base.bWeight = ifi.panose.bWeight;
  base.usWinWeight = ifi.usWinWeight;
  base.fsSelection = ifi.fsSelection;
  base.fwdAveCharWidth = ifi.fwdAveCharWidth;
  base.fwdMaxCharInc = ifi.fwdMaxCharInc;
  base.ptlCaret = ifi.ptlCaret;
  FONTDIFF bold = base, italic = base;
  // Emboldening adds 300 to the weight, so 400 becomes 700, and widens the average and maximum
  // advances by one unit.
  bold.bWeight = static_cast<BYTE>(base.bWeight + 1);
  bold.usWinWeight = static_cast<USHORT>(base.usWinWeight + 300);
  bold.fsSelection |= 0x20;
  bold.fwdAveCharWidth = static_cast<FWORD>(base.fwdAveCharWidth + 1);
  bold.fwdMaxCharInc = static_cast<FWORD>(base.fwdMaxCharInc + 1);
  italic.fsSelection |= 0x01;
  italic.ptlCaret = {1, 3};
  // Starts from the bold variant so that weight and widths carry over, then adds the italic flag
  // and the slanted caret.
  FONTDIFF both = bold;
  both.fsSelection |= 0x01;
  both.ptlCaret = {1, 3};
  std::memcpy(out + ifi.dpFontSim + sim.dpBold, &bold, sizeof bold);
  std::memcpy(out + ifi.dpFontSim + sim.dpItalic, &italic, sizeof italic);
  std::memcpy(out + ifi.dpFontSim + sim.dpBoldItalic, &both, sizeof both);

  if (kernOff) {
    const UINT cp = CharsetCodePage(charset);
    auto* kp = block + kFontInfoKerning;
    for (uint32_t i = 0; i < pairs; ++i) {
      // Skips the 16-bit count, then steps 4 bytes a pair: two character bytes and a signed 16-bit
      // amount.
      const uint32_t at = kBody + kernOff + 2 + 4 * i;
      FD_KERNINGPAIR p = {};
      // The pair characters are bytes in the font's own charset and must become Unicode for the
      // engine. A byte with no mapping leaves 0 in the pair.
      ByteToUnit(cp, rec.u8(at), &p.wcFirst);
      ByteToUnit(cp, rec.u8(at + 1), &p.wcSecond);
      p.fwdKern = static_cast<FWORD>(rec.u16(at + 2));
      std::memcpy(kp + 6 * i, &p, 6);
    }
  }
  return block;
}

// Context for the two enumeration passes: with no buffer the callback just adds up the room
// needed, and with one it appends the names.
struct FamilyList {
  WCHAR* buffer = nullptr;
  size_t capacity = 0;
  size_t used = 0;
};

// The list is a run of zero-terminated names closed by an empty one. The comparison is exact, case
// included.
bool InFamilyList(const WCHAR* list, const std::u16string& name) {
  if (!list) return false;
  for (const WCHAR* p = list; *p; p += std::char_traits<char16_t>::length(p) + 1)
    if (name == p) return true;
  return false;
}

// Gives back whatever a half-finished build has allocated, so a failure leaves empty lists rather
// than partial ones.
int Fail(DeviceFontState& s) {
  FreeDeviceFontList(s);
  return 0;
}

}  // namespace

// Returns the length rounded up to a whole number, so 3 and 4 give 5 while 1 and 1 give 2. The
// floating-point root is just a first guess; the integer loops correct its rounding error.
uint32_t IntHypot(int32_t a, int32_t b) {
  const uint64_t ua = static_cast<uint64_t>(std::llabs(a)), ub = static_cast<uint64_t>(std::llabs(b));
  if (!ua) return static_cast<uint32_t>(ub);
  if (!ub) return static_cast<uint32_t>(ua);
  // With 32-bit inputs the two squares add up to at most 2^63, which fits the unsigned 64-bit sum.
  const uint64_t sq = ua * ua + ub * ub;
  uint64_t n = static_cast<uint64_t>(std::sqrt(static_cast<double>(sq)));
  while (n * n < sq) ++n;
  while (n > 0 && (n - 1) * (n - 1) >= sq) --n;
  return static_cast<uint32_t>(n);
}

int CALLBACK CollectTrueTypeFamilies(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM context) {
  auto* list = reinterpret_cast<FamilyList*>(context);
  // Returning 1 passes over a font that is not TrueType and lets the enumeration go on; returning
  // 0 would end it.
  if (!font || !list || !(type & TRUETYPE_FONTTYPE)) return 1;
  size_t n = 0;
  while (n < LF_FACESIZE && font->lfFaceName[n]) ++n;
  if (list->buffer) {
    // Room is needed for the name, its terminator and the closing empty name. A list that outgrew
    // the measured size between the passes stops the enumeration, which the builder treats as
    // having no list.
    if (list->used + n + 2 > list->capacity) return 0;
    std::memcpy(list->buffer + list->used, font->lfFaceName, n * sizeof(WCHAR));
    list->buffer[list->used + n] = 0;
    list->buffer[list->used + n + 1] = 0;
  }
  // Advances past one zero, so the next name overwrites the second one and the list stays closed
  // after the last.
  list->used += n + 1;
  return 1;
}

// Tries the direct table, then the pair, range and indirect tables. 0xFFFF means that no table has
// a width, and the caller falls back to its own; 0 with valid cleared means a read left the body.
uint16_t GetDeviceFontCharWidth(WidthTableReader& r, uint16_t code) {
  r.cursor = 0;
  // A code inside first..last is settled here and does not reach the extended tables, even when
  // there is no direct table.
  if (code >= r.first && code <= r.last) {
    if (!r.direct) return 0xFFFF;
    uint16_t w = ReadAt(r, uint64_t(r.direct) + 2 * (code - r.first));
    return (w & 0x8000) ? 0 : w;
  }
  if (!r.extended) return 0xFFFF;
  if (r.pair && r.pairCount) {
    uint32_t lo = 0, hi = r.pairCount;
    // Binary search, so the pairs must be sorted by ascending character code. Each takes 4 bytes,
    // the code and then its width.
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const uint64_t at = uint64_t(r.pair) + 2 + 4 * uint64_t(mid);
      const uint16_t c = ReadAt(r, at);
      if (!r.valid) return 0;
      if (c == code) {
        const uint16_t w = ReadAt(r, at + 2);
        // A width with its top bit set is treated as no answer, so the search moves on to the
        // range and indirect tables.
        if (r.valid && !(w & 0x8000)) return w;
        break;
      }
      if (c < code) lo = mid + 1;
      else hi = mid;
    }
  }
  if (r.range) {
    for (uint32_t i = 0; i < r.rangeCount && r.valid; ++i) {
      // Entries are 6 bytes long: first code, last code and the one width they share.
      const uint64_t at = uint64_t(r.range) + 2 + 6 * uint64_t(i);
      const uint16_t a = ReadAt(r, at), b = ReadAt(r, at + 2);
      if (r.valid && a <= code && code <= b) {
        const uint16_t w = ReadAt(r, at + 4);
        if (r.valid && !(w & 0x8000)) return w;
        break;
      }
    }
  }
  if (r.indirect) {
    for (uint32_t i = 0; i < r.indirectCount && r.valid; ++i) {
      const uint64_t at = uint64_t(r.indirect) + 6 + 8 * uint64_t(i);
      const uint16_t a = ReadAt(r, at), b = ReadAt(r, at + 2);
      if (r.valid && a <= code && code <= b) {
        // The entry's second half is a 32-bit body offset to an array with one width per code. For
        // a range starting at 0x4E00, code 0x4E05 is read 10 bytes into that array.
        const uint64_t arr = uint64_t(ReadAt(r, at + 4)) | (uint64_t(ReadAt(r, at + 6)) << 16);
        const uint16_t w = ReadAt(r, arr + 2 * uint64_t(code - a));
        return r.valid ? w : 0;
      }
    }
  }
  return r.valid ? 0xFFFF : 0;
}

// On success the caller owns the copy and must release it with GlobalFree; on failure there is
// nothing to free.
int FetchDeviceFontRecord(DeviceFontState& s, uint16_t number, uint8_t** copy, uint32_t* size, char xlName[17],
                          uint16_t* symbolSet) {
  DeviceFontRecordData d;
  if (!s.source || !s.source->ReadDeviceFontRecord(number, d) || d.block.size() < kMinRecord) return 0;
  auto* g = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, d.block.size()));
  if (!g) return 0;
  std::memcpy(g, d.block.data(), d.block.size());
  if (d.list.size() >= 2) {
    const auto& e1 = d.list[0];
    if (e1.type == 6 && !e1.value.empty()) {
      // The bytes are copied into a string of whole units, which drops an odd last byte, and
      // trailing zeros are removed before the conversion.
      std::u16string w(e1.value.size() / 2, u'\0');
      std::memcpy(w.data(), e1.value.data(), w.size() * 2);
      while (!w.empty() && w.back() == 0) w.pop_back();
      char buf[17] = {};
      ULONG written = 0;
      // At most 16 bytes are written into a zeroed buffer of 17, so the name stays terminated.
      // Both lengths are in bytes, not characters.
      EngUnicodeToMultiByteN(buf, 16, &written, w.data(), static_cast<ULONG>(w.size() * 2));
      std::memcpy(xlName, buf, 17);
    }
    const auto& e2 = d.list[1];
    if (e2.type == 3 && e2.value.size() >= 2) {
      // The number may be stored in 4 bytes or in 2, so its width follows the length of the value.
      uint32_t v = e2.value.size() >= 4 ? U32(e2.value.data()) : U16(e2.value.data());
      *symbolSet = v ? static_cast<uint16_t>(v) : 590;
    }
  }
  *copy = g;
  *size = static_cast<uint32_t>(d.block.size());
  return 1;
}

int BuildDeviceFontList(DeviceFontState& s) {
  if (!s.source || !s.heap) return 0;
  // Starts from empty lists, so a rebuild does not leak the previous ones.
  FreeDeviceFontList(s);
  std::vector<DeviceFontRecordData> records;
  // Records must be numbered without gaps from 1, because the first missing number ends the list.
  for (uint16_t n = 1; n < 0xFFFF; ++n) {
    DeviceFontRecordData d;
    if (!s.source->ReadDeviceFontRecord(n, d)) break;
    // One record that is too short fails the build as a whole.
    if (d.block.size() < kMinRecord) return 0;
    records.push_back(std::move(d));
  }
  if (records.empty()) return 0;

  // Installed TrueType families; without the list nothing is offered.
  bool haveFamilies = false;
  FamilyList fam;
  if (HDC dc = GetDC(nullptr)) {
    LOGFONTW lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    if (EnumFontFamiliesExW(dc, &lf, CollectTrueTypeFamilies, reinterpret_cast<LPARAM>(&fam), 0)) {
      // The first pass left the needed length in used. It becomes the capacity, and used restarts
      // at 0 for the pass that writes.
      fam.capacity = fam.used + 2;
      fam.used = 0;
      fam.buffer = static_cast<WCHAR*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, fam.capacity * sizeof(WCHAR)));
      if (fam.buffer && EnumFontFamiliesExW(dc, &lf, CollectTrueTypeFamilies, reinterpret_cast<LPARAM>(&fam), 0))
        haveFamilies = true;
    }
    ReleaseDC(nullptr, dc);
  }

  std::vector<uint16_t> offer;
  std::string previousKey;
  for (size_t i = 0; i < records.size(); ++i) {
    Record rec{records[i].block.data(), static_cast<uint32_t>(records[i].block.size())};
    const uint32_t nameOff = rec.u32(45);
    const std::string face = rec.str(nameOff);
    std::string key = rec.str(uint64_t(nameOff) + face.size() + 1);
    if (key.size() > 79) key.resize(79);
    // Neighbouring records with the same key are one family, and just the first of them can be
    // offered. The key is remembered before the family test, so when the first is held back its
    // followers are too.
    if (key == previousKey) continue;
    previousKey = key;
    if (!haveFamilies) continue;
    // A device font whose node name matches an installed TrueType family is left out. The stored
    // number is 1-based, like the record numbers.
    if (!InFamilyList(fam.buffer, records[i].nodeName)) offer.push_back(static_cast<uint16_t>(i + 1));
  }
  if (fam.buffer) GlobalFree(fam.buffer);

  s.entries = static_cast<DeviceFontEntry*>(HeapZero(s.heap, sizeof(DeviceFontEntry) * records.size()));
  // The extra zeroed slot is the end mark that FreeDeviceFontList looks for.
  s.offered = static_cast<uint8_t**>(HeapZero(s.heap, sizeof(uint8_t*) * (offer.size() + 1)));
  s.offeredRecords = static_cast<uint16_t*>(HeapZero(s.heap, sizeof(uint16_t) * (offer.size() + 1)));
  if (!s.entries || !s.offered || !s.offeredRecords) return Fail(s);
  // Set before any entry is filled: if a later step fails, the cleanup walks the whole array and
  // skips names that are still null.
  s.entryCount = static_cast<uint32_t>(records.size());
  if (const Rk::DeviceFontName* names = s.source->DeviceFontNames()) {
    size_t n = 0;
    while (names[n].xfmName[0]) ++n;
    // One more entry than was counted, left zeroed, ends the copied table. The copy must exist
    // before the loop below, since BuildFontInfo looks names up in it.
    s.names = static_cast<Rk::DeviceFontName*>(HeapZero(s.heap, sizeof(Rk::DeviceFontName) * (n + 1)));
    if (!s.names) return Fail(s);
    std::memcpy(s.names, names, sizeof(Rk::DeviceFontName) * n);
  }

  // These start as defaults and then carry over from record to record: one without its own name or
  // symbol set inherits the latest one read.
  char xlName[17] = "Courier         ";
  uint16_t symbolSet = 590;
  for (size_t i = 0; i < offer.size(); ++i) {
    uint8_t* copy = nullptr;
    uint32_t size = 0;
    if (!FetchDeviceFontRecord(s, offer[i], &copy, &size, xlName, &symbolSet)) return Fail(s);
    uint8_t* info = BuildFontInfo(s, copy, size);
    GlobalFree(copy);
    if (!info) return Fail(s);
    s.offered[i] = info;
    s.offeredRecords[i] = offer[i];
    // Raised after the slot is filled, so an index accepted by DeviceFontMetrics has a block
    // behind it.
    s.offeredCount = static_cast<uint32_t>(i + 1);
  }
  // Reset so that the entries inherit in record order and not from the last offered font.
  std::memcpy(xlName, "Courier         ", 17);
  symbolSet = 590;
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* copy = nullptr;
    uint32_t size = 0;
    if (!FetchDeviceFontRecord(s, static_cast<uint16_t>(i + 1), &copy, &size, xlName, &symbolSet)) return Fail(s);
    Record rec{copy, size};
    DeviceFontEntry& e = s.entries[i];
    const std::u16string face = Cut(Widen(rec.str(rec.u32(45)), CP_ACP), 32);
    // The zeroed extra unit terminates the name.
    e.displayName = static_cast<WCHAR*>(HeapZero(s.heap, (face.size() + 1) * sizeof(WCHAR)));
    if (!e.displayName) {
      GlobalFree(copy);
      return Fail(s);
    }
    std::memcpy(e.displayName, face.data(), face.size() * sizeof(WCHAR));
    std::memcpy(e.xlName, xlName, 17);
    e.symbolSet = symbolSet;
    e.fontId = static_cast<uint32_t>(std::strtoul(rec.str(rec.u32(79)).c_str(), nullptr, 16));
    e.pitchFamily = rec.u8(30);
    e.charset = rec.u8(25);
    e.weight = rec.u16(23);
    e.italic = rec.u8(20);
    GlobalFree(copy);
  }
  return 1;
}

uint8_t* BuildRecordFontInfo(DeviceFontState& s, uint16_t number) {
  // The fetch needs somewhere to put these two values; they are not used here.
  char xlName[17] = "Courier         ";
  uint16_t symbolSet = 590;
  uint8_t* copy = nullptr;
  uint32_t size = 0;
  if (!FetchDeviceFontRecord(s, number, &copy, &size, xlName, &symbolSet)) return nullptr;
  // The block is not entered in the offered list, so FreeDeviceFontList does not release it and
  // the caller must free it from the state's heap.
  uint8_t* info = BuildFontInfo(s, copy, size);
  GlobalFree(copy);
  return info;
}

void FreeDeviceFontList(DeviceFontState& s) {
  if (s.offered) {
    // Walks to the null end mark rather than to offeredCount, so a block already stored is
    // released whatever the count says.
    for (uint32_t i = 0; s.offered[i]; ++i) HeapFree(s.heap, 0, s.offered[i]);
    HeapFree(s.heap, 0, s.offered);
  }
  if (s.entries) {
    for (uint32_t i = 0; i < s.entryCount; ++i)
      if (s.entries[i].displayName) HeapFree(s.heap, 0, s.entries[i].displayName);
    HeapFree(s.heap, 0, s.entries);
  }
  if (s.offeredRecords) HeapFree(s.heap, 0, s.offeredRecords);
  if (s.names) HeapFree(s.heap, 0, s.names);
  // Clearing the pointers and counts makes a second call do nothing.
  s.offered = nullptr;
  s.entries = nullptr;
  s.offeredRecords = nullptr;
  s.names = nullptr;
  s.offeredCount = s.entryCount = 0;
}

const IFIMETRICS* DeviceFontMetrics(const DeviceFontState& s, uint32_t index) {
  // Engine indexes start at 1, so 0 is refused along with anything past the count. The pointer
  // returned is into the block and ends with the list.
  if (index == 0 || index > s.offeredCount || !s.offered) return nullptr;
  return reinterpret_cast<const IFIMETRICS*>(s.offered[index - 1] + kFontInfoIfi);
}

FD_GLYPHSET* RenderQueryFontTree(DeviceFontState& s, uint32_t index) {
  const IFIMETRICS* ifi = DeviceFontMetrics(s, index);
  if (!ifi || !s.source) return nullptr;
  // Just the Japanese charset (128) has a glyph set of its own, built from the resource.
  if (ifi->jWinCharSet != 128) return s.source->DefaultGlyphSet();
  // Built once for the process and shared by later calls. A failed attempt is remembered as well:
  // the flag is spent and the result stays null.
  static std::once_flag once;
  static FD_GLYPHSET* built = nullptr;
  std::call_once(once, [&] {
    uint32_t size = 0;
    const auto* r = static_cast<const uint8_t*>(s.source->GlyphSetResource(&size));
    if (!r || size < 16) return;
    const uint32_t glyphs = U32(r + 8), runs = U32(r + 12);
    // The resource is a 16-byte header, 8 bytes per run and 4 per glyph handle. With 2 runs and
    // 100 glyphs it must hold 16 + 16 + 400 = 432 bytes; the 64-bit sum keeps large counts from
    // wrapping.
    if (runs == 0 || uint64_t(16) + 8 * uint64_t(runs) + 4 * uint64_t(glyphs) > size) return;
    // Measured from the offset of awcrun because the structure already declares its first run.
    const size_t bytes = offsetof(FD_GLYPHSET, awcrun) + sizeof(WCRUN) * runs + sizeof(HGLYPH) * glyphs;
    auto* gs = static_cast<FD_GLYPHSET*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes));
    if (!gs) return;
    gs->cjThis = static_cast<ULONG>(bytes);
    gs->flAccel = U32(r + 4);
    gs->cGlyphsSupported = glyphs;
    gs->cRuns = runs;
    auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<uint8_t*>(gs) + offsetof(FD_GLYPHSET, awcrun) +
                                              sizeof(WCRUN) * runs);
    for (uint32_t i = 0; i < glyphs; ++i) handles[i] = U32(r + 16 + 8 * runs + 4 * i);
    uint64_t used = 0;
    for (uint32_t i = 0; i < runs; ++i) {
      gs->awcrun[i].wcLow = U16(r + 16 + 8 * i);
      gs->awcrun[i].cGlyphs = U16(r + 18 + 8 * i);
      // The runs share one handle array in order, so their lengths may not add up to more than the
      // glyph count.
      if (used + gs->awcrun[i].cGlyphs > glyphs) {
        GlobalFree(gs);
        return;
      }
      gs->awcrun[i].phg = handles + used;
      used += gs->awcrun[i].cGlyphs;
    }
    // Published after the last check, so a set rejected halfway is not seen.
    built = gs;
  });
  return built;
}

namespace {

// Rounds a 28.4 fixed-point value to a whole pixel, 16 units each: 24 (1.5 pixels) becomes 32 and
// 23 becomes 16.
FIX RoundPixel(int64_t x) { return static_cast<FIX>((x + 8) & ~int64_t(15)); }

bool Apply(XFORMOBJ* xo, LONG x, LONG y, POINTL& out) {
  POINTL in = {x, y};
  return XFORMOBJ_bApplyXform(xo, XF_LTOFX, 1, &in, &out) != FALSE;
}

// Falls back from property 21 to 20 and then to 600, so the result is positive and can be divided
// by.
int32_t VerticalResolution(DeviceFontState& s) {
  if (!s.core) return 600;
  int32_t v = s.core->GetDevicePropertyInt(21);
  if (v <= 0) v = s.core->GetDevicePropertyInt(20);
  return v > 0 ? v : 600;
}

}  // namespace

LONG RenderQueryFontData(DeviceFontState* s, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, PVOID out,
                         ULONG) {
  XFORMOBJ* xo = font ? FONTOBJ_pxoGetXform(font) : nullptr;
  const IFIMETRICS* ifi = (s && font) ? DeviceFontMetrics(*s, font->iFace) : nullptr;
  if ((mode != QFD_GLYPHANDBITMAP && mode != QFD_MAXEXTENTS) || !ifi || !xo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  uint8_t* info = s->offered[font->iFace - 1];
  const LONG em = ifi->fwdUnitsPerEm;
  const LONG top = ifi->rclFontBox.top, bottom = ifi->rclFontBox.bottom;
  const bool fixed = (ifi->jWinPitchAndFamily & 0x0F) == 1;
  const bool dbcsFixed = (ifi->flInfo & FM_INFO_DBCS_FIXED_PITCH) != 0;
  if (mode == QFD_GLYPHANDBITMAP) {
    if (!data) return 0;
    auto* reader = reinterpret_cast<WidthTableReader*>(info + kFontInfoReader);
    uint32_t valid = 0;
    std::memcpy(&valid, info + kFontInfoReaderValid, 4);
    // The average width serves when the reader is unusable, no table covers the glyph or a read
    // fails.
    LONG w = ifi->fwdAveCharWidth;
    if (valid) {
      uint16_t v = GetDeviceFontCharWidth(*reader, static_cast<uint16_t>(glyph));
      if (v != 0xFFFF && reader->valid) w = v;
      // Undoes what a failed lookup did to the flag, so that one bad glyph does not spoil the
      // next.
      reader->valid = valid;
    }
    *data = GLYPHDATA{};
    data->hg = glyph;
    POINTL p;
    // IntHypot gives a length without direction, so the sign of the source coordinate is put back;
    // the ink bottom needs it.
    auto len = [](const POINTL& q, LONG src) {
      int64_t l = IntHypot(q.x, q.y);
      return src < 0 ? -l : l;
    };
    Apply(xo, 0, bottom, p);
    data->fxInkBottom = RoundPixel(len(p, bottom));
    Apply(xo, 0, top, p);
    data->fxInkTop = RoundPixel(len(p, top));
    // Transforming 4096 units and shifting by 12 afterwards keeps fractions that a small width
    // would lose. If 4096 units come to 6554, a width of 500 gives 6554 * 500 >> 12 = 800, or 50
    // pixels.
    Apply(xo, 4096, 0, p);
    const int64_t L = IntHypot(p.x, p.y);
    data->fxD = data->fxAB = RoundPixel((L * w) >> 12);
    data->fxA = 0;
    data->ptqD.x.u.HighPart = RoundPixel((int64_t(p.x) * w) >> 12);
    data->ptqD.y.u.HighPart = RoundPixel((int64_t(p.y) * w) >> 12);
    return 0;
  }
  // A null buffer asks for the size the caller must provide.
  if (!out) return sizeof(FD_DEVICEMETRICS);
  FD_DEVICEMETRICS m = {};
  POINTL base, side;
  Apply(xo, em, 0, base);
  Apply(xo, 0, -em, side);
  const double lb = std::hypot(double(base.x), double(base.y)), ls = std::hypot(double(side.x), double(side.y));
  // A transform that collapses the direction to zero length leaves the vector at zero instead of
  // dividing by it.
  if (lb > 0) m.pteBase = {static_cast<FLOATL>(base.x / lb), static_cast<FLOATL>(base.y / lb)};
  if (ls > 0) m.pteSide = {static_cast<FLOATL>(side.x / ls), static_cast<FLOATL>(side.y / ls)};
  const int32_t vres = VerticalResolution(*s);
  // Em height in whole pixels, taken from 28.4. At 600 dots per inch, 100 pixels come to 12 points
  // on the next line.
  const LONG E = static_cast<LONG>(IntHypot(side.x, side.y) >> 4);
  const LONG pt = MulDiv(E, 72, vres);
  const BYTE family = ifi->jWinPitchAndFamily & 0xF0;
  LONG extPt;
  if (family & 0x10) extPt = 2;
  else if (family & 0x20) extPt = pt <= 12 ? 2 : pt == 13 ? 3 : 4;
  else extPt = pt * 196 / em;
  // Internal leading is how far ascent plus descent exceed the em: top 905 and bottom -212 leave
  // 117 units, or 11 pixels at a 100-pixel em.
  LONG internal = (top - em - bottom) * E / em;
  if (internal < 0) internal = 0;
  // Points become pixels, internal leading is taken off, and the factor 16 returns to 28.4: 2
  // points at 600 give 16, less 11 is 5, stored as 80. Fixed-pitch fonts get none.
  LONG ext = (extPt * vres / 72 - internal) * 16;
  if (ext < 0 || fixed || dbcsFixed) ext = 0;
  m.lNonLinearExtLeading = ext;
  m.lNonLinearIntLeading = (fixed || dbcsFixed) ? 0 : internal * 16;
  POINTL q;
  Apply(xo, ifi->fwdMaxCharInc, 0, q);
  m.cxMax = IntHypot(q.x, q.y);
  m.lD = (ifi->flInfo & FM_INFO_CONSTANT_WIDTH) ? static_cast<LONG>(m.cxMax) : 0;
  Apply(xo, 0, top, q);
  m.fxMaxAscender = RoundPixel(IntHypot(q.x, q.y));
  LONG absBottom = bottom < 0 ? -bottom : bottom;
  LONG descent = absBottom;
  if (fixed && !dbcsFixed) {
    // For a fixed font with a negative bottom this comes to em - top, so ascent and descent add up
    // to one em: 1000 - 905 = 95.
    descent = absBottom + em + bottom - top;
    if (descent < 0) descent = 0;
  }
  Apply(xo, 0, descent, q);
  m.fxMaxDescender = RoundPixel(IntHypot(q.x, q.y));
  // Font units count upwards and the offsets passed here count downwards, hence the negation.
  Apply(xo, 0, -ifi->fwdUnderscorePosition, m.ptlUnderline1);
  Apply(xo, 0, -ifi->fwdStrikeoutPosition, m.ptlStrikeOut);
  Apply(xo, 0, ifi->fwdUnderscoreSize, m.ptlULThickness);
  m.ptlSOThickness = m.ptlULThickness;
  std::memcpy(out, &m, sizeof m);
  return sizeof(FD_DEVICEMETRICS);
}

int FillDefaultDeviceFont(DeviceFontState& s, LOGFONTW* font) {
  if (!font || !s.core || !s.entries) return 0;
  const uintptr_t id = s.core->GetSettingById(0x180, 0, 0);
  const uintptr_t size = s.core->GetSettingById(0x181, 0, 0);
  // Without a configured font id the caller's structure is left as it was.
  if (id == IRenderCore::kSettingAbsent) return 0;
  for (uint32_t i = 0; i < s.entryCount; ++i) {
    const DeviceFontEntry& e = s.entries[i];
    if (e.fontId != static_cast<uint32_t>(id)) continue;
    *font = LOGFONTW{};
    int32_t res = s.core->GetDevicePropertyInt(20);
    if (res <= 0) res = 600;
    const int64_t tenths = size == IRenderCore::kSettingAbsent ? 0 : static_cast<int64_t>(size);
    // The size is in tenths of a point, so 120 at 600 gives 600 * 120 / 720 = 100. The minus sign
    // asks for character height rather than cell height; a missing size leaves 0, GDI's default
    // height.
    font->lfHeight = static_cast<LONG>(-(res * tenths / 720));
    font->lfWeight = 400;
    font->lfCharSet = e.charset;
    font->lfPitchAndFamily = e.pitchFamily;
    // Copies at most 31 characters, so the zero from the cleared structure still ends the name.
    for (int k = 0; k < LF_FACESIZE - 1 && e.displayName && e.displayName[k]; ++k)
      font->lfFaceName[k] = e.displayName[k];
    return 1;
  }
  return 0;
}

}  // namespace Qvpf
