// Soft fonts. Font files come from documents: every offset and length is
// checked against the file before a table is used.
#include "soft_fonts.h"

#include <cstring>
#include <string>

#include "xl_encoder.h"
#include "xl_operators.h"

namespace Qvpf {
namespace {

// Turns runs of glyphs into soft fonts in the XL stream, either as TrueType outlines or as
// bitmaps. Tables are located in a font file held in memory, and the table set keeps pointers into
// it, so the file must outlive the set. Both download functions go through DownloadRun, which
// makes room, registers the font, sends its header once and then the glyphs not sent before. The
// SoftFontList is the shared state: its front entry is the font in use, and a glyph's position in
// the entry's table is its character code. TrueTypeRunReadable can test a run before anything is
// written.
uint16_t B16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// The top byte is widened before the shift, because as a promoted int it could be shifted into the
// sign bit.
uint32_t B32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void Put16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(uint8_t(x >> 8)), v.push_back(uint8_t(x)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, uint16_t(x >> 16)), Put16(v, uint16_t(x)); }

// 18 tags, padded with spaces to four characters. The count is tied to the loop limit in
// ReadDirectory and to the 19 slots of the table set, one of them for the end mark.
const char* const kWanted[] = {"cmap", "cvt ", "fpgm", "glyf", "GSUB", "head", "hhea", "hmtx", "loca",
                               "maxp", "mort", "name", "OS/2", "PCLT", "post", "prep", "vhea", "vmtx"};

bool Wanted(uint32_t tag) {
  for (const char* w : kWanted)
    if (Tag(w) == tag) return true;
  return false;
}

// The directory at `at`; false when it or a wanted table passes the file.
bool ReadDirectory(const uint8_t* f, uint32_t size, uint32_t at, TrueTypeTableSet& out) {
  // Computed in 64 bits, since an offset near the 32-bit limit would wrap and pass the check.
  if (uint64_t(at) + 12 > size) return false;
  const uint16_t n = B16(f + at + 4);
  if (uint64_t(at) + 12 + 16ull * n > size) return false;
  out.version = B32(f + at);
  out.offsetTable = at;
  int k = 0;
  // Stopping at 18 keeps the last slot free for the end mark, even when a directory repeats a tag.
  for (uint16_t i = 0; i < n && k < 18; ++i) {
    const uint8_t* e = f + at + 12 + 16 * i;
    const uint32_t tag = B32(e), off = B32(e + 8), len = B32(e + 12);
    if (!Wanted(tag)) continue;
    // A wanted table outside the file fails the whole directory; tables that are not wanted are
    // skipped above without a check.
    if (uint64_t(off) + len > size) return false;
    out.tables[k++] = {tag, f + off, len};
  }
  // A default table has a tag of all ones, which is where Find stops.
  out.tables[k] = {};
  return true;
}

bool NameMatches(const TrueTypeTable* name, const WCHAR* face) {
  if (!name || name->length < 6 || !face) return false;
  const uint8_t* p = name->data;
  const uint16_t count = B16(p + 2), strings = B16(p + 4);
  if (6ull + 12ull * count > name->length) return false;
  // A leading @ marks the vertical variant of a face and is not part of the name in the file.
  std::u16string want(face[0] == u'@' ? face + 1 : face);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* r = p + 6 + 12 * i;
    // Takes Windows-platform records with the full name, in whatever language they are.
    if (B16(r) != 3 || B16(r + 6) != 4) continue;
    const uint16_t len = B16(r + 8), off = B16(r + 10);
    // A bad or overlong record is passed over and not treated as a failure, since a later one may
    // still match.
    if (uint64_t(strings) + off + len > name->length || len / 2 >= 64) continue;
    std::u16string text;
    for (uint16_t j = 0; j + 1 < len; j += 2) text += char16_t(B16(p + strings + off + j));
    if (text == want) return true;
  }
  return false;
}

}  // namespace

// The first table with the tag wins. The result points into this set, so it does not outlive it.
const TrueTypeTable* TrueTypeTableSet::Find(uint32_t tag) const {
  for (const TrueTypeTable& t : tables) {
    if (t.tag == 0xFFFFFFFFu) break;
    if (t.tag == tag) return &t;
  }
  return nullptr;
}

int ReadTrueTypeTablesFromFile(const uint8_t* file, uint32_t size, const WCHAR* face, TrueTypeTableSet& out) {
  // Cleared first, but a later failure can leave the set partly filled, so its contents count only
  // after a result of 0.
  out = TrueTypeTableSet{};
  if (!file || size < 12) return -1;
  bool found = false;
  if (B32(file) == Tag("ttcf")) {
    const uint32_t members = B32(file + 8);
    if (12ull + 4ull * members > size) return -1;
    for (uint32_t i = 0; i < members && !found; ++i) {
      TrueTypeTableSet m;
      // A malformed member does not spoil the collection; the search goes on with the next one.
      if (!ReadDirectory(file, size, B32(file + 12 + 4 * i), m)) continue;
      if (NameMatches(m.Find(Tag("name")), face)) {
        out = m;
        found = true;
      }
    }
    if (!found) return -1;
    out.collection = true;
  } else if (!ReadDirectory(file, size, 0, out)) {
    return -1;
  }
  const TrueTypeTable *maxp = out.Find(Tag("maxp")), *hhea = out.Find(Tag("hhea")), *head = out.Find(Tag("head"));
  // The minimum lengths cover the 16-bit fields read below: offset 4 needs 6 bytes, 34 needs 36
  // and 50 needs 52.
  if (!maxp || !hhea || !head || maxp->length < 6 || hhea->length < 36 || head->length < 52) return -1;
  out.numGlyphs = B16(maxp->data + 4);
  out.numberOfHMetrics = B16(hhea->data + 34);
  out.indexToLocFormat = B16(head->data + 50);
  return 0;
}

std::vector<uint8_t> BuildTrueTypeFontHeader(const TrueTypeTableSet& t, uint16_t symbolSet, uint16_t characters,
                                             bool withoutMetrics) {
  static const char* const kShort[] = {"cvt ", "fpgm", "gdir", "head", "maxp", "prep"};
  static const char* const kLong[] = {"cvt ", "fpgm", "gdir", "head", "hhea", "hmtx", "maxp", "prep"};
  const char* const* list = withoutMetrics ? kShort : kLong;
  const uint16_t n = withoutMetrics ? 6 : 8;
  // p becomes the largest power of two not above n, and log its exponent. Six tables give 4 and 2,
  // so the search fields written below are 64, 2 and 32; eight give 128, 3 and 0.
  uint16_t p = 1, log = 0;
  while (p * 2 <= n) p *= 2, ++log;
  std::vector<uint8_t> dir, data;
  // Offsets count from the version word, so the first table lies behind 12 fixed bytes and n
  // directory entries: 108 for six tables, 140 for eight.
  uint32_t offset = 12 + 16u * n;
  for (uint16_t i = 0; i < n; ++i) {
    const uint32_t tag = Tag(list[i]);
    if (tag == Tag("gdir")) {
      // An entry of zeros with no data: the glyphs follow one by one as characters.
      Put32(dir, tag), Put32(dir, 0), Put32(dir, 0), Put32(dir, 0);
      continue;
    }
    const TrueTypeTable* tt = t.Find(tag);
    if (!tt) continue;
    uint32_t sum = 0;
    for (uint32_t j = 0; j < tt->length; j += 4) {
      uint8_t w[4] = {};
      // The checksum adds big-endian 32-bit words modulo 2^32; a short last word is filled up with
      // zeros without reading past the table.
      std::memcpy(w, tt->data + j, tt->length - j < 4 ? tt->length - j : 4);
      sum += B32(w);
    }
    Put32(dir, tag), Put32(dir, sum), Put32(dir, offset), Put32(dir, tt->length);
    // The directory keeps the true length, while the data is padded to four bytes so that the next
    // table starts aligned. A table of 5 bytes takes 8.
    data.insert(data.end(), tt->data, tt->data + tt->length);
    while (data.size() % 4) data.push_back(0);
    offset = 12 + 16u * n + static_cast<uint32_t>(data.size());
  }
  // Skipped tables leave the directory short; filling it to n entries keeps the offsets computed
  // above valid.
  dir.resize(16u * n, 0);
  std::vector<uint8_t> h = {0, 0};
  Put16(h, symbolSet);
  h.push_back(1), h.push_back(0);
  Put16(h, characters);
  h.push_back('G'), h.push_back('T');
  // The segment size covers what follows it up to the closing segment: the 12 fixed bytes, the
  // directory and the padded data.
  Put32(h, 12 + 16u * n + static_cast<uint32_t>(data.size()));
  Put32(h, t.collection ? Tag("ttcf") : t.version);
  Put16(h, n), Put16(h, uint16_t(16 * p)), Put16(h, log), Put16(h, uint16_t(16 * (n - p)));
  h.insert(h.end(), dir.begin(), dir.end());
  h.insert(h.end(), data.begin(), data.end());
  Put16(h, 0xFFFF), Put32(h, 0);
  return h;
}

std::vector<uint8_t> BuildBitmapFontHeader(uint16_t symbolSet, uint16_t characters, uint16_t xres, uint16_t yres) {
  std::vector<uint8_t> h = {0, 0};
  Put16(h, symbolSet);
  h.push_back(254), h.push_back(0);
  Put16(h, characters);
  h.push_back('B'), h.push_back('R');
  // The segment holds just the two resolution words, hence 4 bytes.
  Put32(h, 4);
  Put16(h, xres), Put16(h, yres);
  Put16(h, 0xFFFF), Put32(h, 0);
  return h;
}

int RegisterSoftFont(SoftFontList& list, uint8_t kind, bool large, uint16_t capacity, const char* name,
                     bool* created) {
  if (!name || !created) return -1;
  *created = false;
  // pp addresses the link that leads to e, so the head and a middle entry are unlinked the same
  // way. An existing entry keeps its own kind, size and codes; the arguments apply to new ones.
  for (SoftFontEntry **pp = &list.head, *e = list.head; e; pp = &e->next, e = e->next) {
    if (std::strcmp(e->name, name) != 0) continue;
    *pp = e->next;
    e->next = list.head;
    list.head = e;
    return 0;
  }
  auto* e = new (std::nothrow) SoftFontEntry;
  if (!e) return -1;
  std::strncpy(e->name, name, sizeof e->name - 1);
  e->kind = kind;
  e->large = large;
  // A small entry uses its built-in array of 1024 slots whatever capacity is asked for; a large
  // one gets a zeroed table of its own.
  e->capacity = large ? capacity : 1024;
  if (large && !(e->table = new (std::nothrow) uint16_t[e->capacity]())) {
    delete e;
    return -1;
  }
  // Linked after the allocations succeeded, so a failure leaves the list unchanged.
  e->next = list.head;
  list.head = e;
  ++list.count;
  *created = true;
  return 0;
}

// Codes are given out in order of first use and stay fixed: glyphs 36, 68, 36 in a new entry get
// 0, 1, 0.
int32_t AssignSoftFontCode(SoftFontEntry& e, uint16_t glyph, bool* known) {
  uint16_t* t = e.large ? e.table : e.small;
  for (uint16_t i = 0; i < e.assigned; ++i)
    if (t[i] == glyph) {
      if (known) *known = true;
      return i;
    }
  if (known) *known = false;
  // Tested after the search, so a full entry still returns the codes it already holds.
  if (e.assigned >= e.capacity) return -1;
  t[e.assigned] = glyph;
  return e.assigned++;
}

namespace {

void FreeEntry(SoftFontEntry* e) {
  delete[] e->table;
  delete e;
}

}  // namespace

void FreeSoftFonts(SoftFontList& list) {
  while (SoftFontEntry* e = list.head) {
    // The head moves on before the entry is freed, since its next pointer is gone afterwards.
    list.head = e->next;
    FreeEntry(e);
  }
  list = SoftFontList{};
}

int RemoveSoftFont(PdlState& s, SoftFontList& list, const char* name) {
  for (SoftFontEntry **pp = &list.head, *e = list.head; e; pp = &e->next, e = e->next) {
    if (std::strcmp(e->name, name) != 0) continue;
    *pp = e->next;
    --list.count;
    list.bytes -= e->bytes;
    // The name bytes belong to the entry, so the operator is written before the entry is freed.
    // The entry goes even when the write fails, and the caller gets that result.
    const int r = XlRemoveFont(s, static_cast<uint32_t>(std::strlen(e->name)),
                               reinterpret_cast<const uint8_t*>(e->name));
    FreeEntry(e);
    return r;
  }
  return -1;
}

void RemoveDownloadedFonts(PdlState& s, SoftFontList& list) {
  while (list.count > 0) {
    SoftFontEntry* e = list.head;
    if (!e) break;
    list.head = e->next;
    --list.count;
    list.bytes -= e->bytes;
    const int r = XlRemoveFont(s, static_cast<uint32_t>(std::strlen(e->name)),
                               reinterpret_cast<const uint8_t*>(e->name));
    FreeEntry(e);
    // A failed write ends the loop with its own entry already gone; the remaining entries stay
    // listed and the text state is not reset.
    if (r != 0) return;
  }
  if (!list.head) {
    list.count = 0;
    s.xl.text = XlTextState{};
  }
}

namespace {

bool GlyphRange(const TrueTypeTableSet& t, uint16_t g, const uint8_t** data, uint32_t* length) {
  const TrueTypeTable *loca = t.Find(Tag("loca")), *glyf = t.Find(Tag("glyf"));
  if (!loca || !glyf || g >= t.numGlyphs) return false;
  uint64_t a, b;
  if (t.indexToLocFormat == 0) {
    // The glyph's end is the next glyph's start, so two neighbouring offsets must lie in the
    // table.
    if (2ull * g + 4 > loca->length) return false;
    // The short format stores half the offset: words 10 and 25 mean bytes 20 to 50, a length of
    // 30.
    a = 2ull * B16(loca->data + 2 * g), b = 2ull * B16(loca->data + 2 * g + 2);
  } else {
    if (4ull * g + 8 > loca->length) return false;
    a = B32(loca->data + 4 * g), b = B32(loca->data + 4 * g + 4);
  }
  // Equal offsets are valid and give a length of 0, as for a space. Since a is not above b, one
  // check against the table's end covers both.
  if (b < a || b > glyf->length) return false;
  *data = glyf->data + a;
  *length = static_cast<uint32_t>(b - a);
  return true;
}

bool HMetrics(const TrueTypeTableSet& t, uint16_t g, int16_t* lsb, uint16_t* advance) {
  const TrueTypeTable* hmtx = t.Find(Tag("hmtx"));
  if (!hmtx) return false;
  const uint16_t n = t.numberOfHMetrics;
  // Glyphs from n on share the last advance and have just a bearing of their own. With n = 3 among
  // more glyphs, glyph 5 takes the advance of pair 2 at byte 8 and its bearing at 12 + 4 = 16.
  uint64_t pair = n == 0 ? 0 : (g < n || n == t.numGlyphs) ? g : n - 1;
  if (4 * pair + 4 > hmtx->length) return false;
  *advance = B16(hmtx->data + 4 * pair);
  if (n == 0 || g < n || n == t.numGlyphs) {
    *lsb = static_cast<int16_t>(B16(hmtx->data + 4 * pair + 2));
    return true;
  }
  const uint64_t at = 4ull * n + 2ull * (g - n);
  if (at + 2 > hmtx->length) return false;
  *lsb = static_cast<int16_t>(B16(hmtx->data + at));
  return true;
}

int SendChar(PdlState& s, uint16_t code, const std::vector<uint8_t>& data) {
  return XlReadChar(s, code, static_cast<uint32_t>(data.size()), data.data());
}

}  // namespace

bool TrueTypeCharData(const TrueTypeTableSet& t, uint16_t glyph, bool withMetrics, std::vector<uint8_t>& out) {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  if (!GlyphRange(t, glyph, &data, &length)) return false;
  // From here on a failure can leave the buffer cleared or half filled, so callers use it only on
  // true.
  out.clear();
  out.push_back(1);
  out.push_back(withMetrics ? 1 : 0);
  const uint32_t total = (withMetrics ? 10 : 6) + length;
  // The size field has 16 bits and counts everything but the first two bytes. A glyph of 30 bytes
  // gives 38 with metrics and 34 without.
  if (total - 2 > 0xFFFF) return false;
  Put16(out, static_cast<uint16_t>(total - 2));
  if (withMetrics) {
    int16_t lsb = 0;
    uint16_t advance = 0;
    if (!HMetrics(t, glyph, &lsb, &advance)) return false;
    Put16(out, static_cast<uint16_t>(lsb));
    Put16(out, advance);
  }
  Put16(out, glyph);
  out.insert(out.end(), data, data + length);
  return true;
}

bool CompositeComponents(const TrueTypeTableSet& t, uint16_t glyph, std::vector<uint16_t>& out, int depth) {
  const uint8_t* d = nullptr;
  uint32_t n = 0;
  if (!GlyphRange(t, glyph, &d, &n)) return false;
  // A contour count of zero or more marks a simple glyph. It and an empty glyph have no
  // components, which is a success.
  if (n < 10 || static_cast<int16_t>(B16(d)) >= 0) return true;
  // The depth limit also ends the recursion when a glyph contains itself, directly or through
  // others.
  if (depth >= 8) return false;
  uint32_t at = 10;
  for (;;) {
    if (at + 4 > n) return false;
    const uint16_t flags = B16(d + at), index = B16(d + at + 2);
    if (index >= t.numGlyphs) return false;
    out.push_back(index);
    if (!CompositeComponents(t, index, out, depth + 1)) return false;
    // Flag 1 means word arguments instead of bytes; the next line adds one scale, two scales or a
    // 2 x 2 matrix. Flags 0x0029 make a record of 4 + 4 + 2 = 10 bytes with another one after it.
    at += 4 + ((flags & 0x0001) ? 4 : 2);
    at += (flags & 0x0008) ? 2 : (flags & 0x0040) ? 4 : (flags & 0x0080) ? 8 : 0;
    if (!(flags & 0x0020)) break;
  }
  return at <= n;
}

namespace {

// Removes an entry the run would overfill; the text state then names no
// font, so the next run selects it again.
int RefillIfFull(PdlState& s, SoftFontList& list, const char* name, uint32_t count) {
  for (SoftFontEntry* e = list.head; e; e = e->next) {
    if (std::strcmp(e->name, name) != 0) continue;
    // Counts the whole run, including glyphs the entry may already know. A small entry with 1000
    // codes gives way to a run of 24, and to any run of 1024 or more.
    if (e->large ? uint32_t(e->assigned) + count > e->capacity : uint32_t(e->assigned) + count >= 1024) {
      if (RemoveSoftFont(s, list, name) != 0) return -1;
      s.xl.text = XlTextState{};
    }
    // Needed after a removal, because e has been freed and its next pointer must not be read.
    break;
  }
  return 0;
}

int SendHeader(PdlState& s, uint32_t nameLength, const uint8_t* nameBytes, const std::vector<uint8_t>& h) {
  if (XlBeginFontHeader(s, nameLength, nameBytes) != 0) return -1;
  // One read carries at most 65535 bytes, the limit of its 16-bit length: a header of 70000 goes
  // as 65535 and 4465.
  for (size_t at = 0; at < h.size(); at += 65535) {
    const uint16_t piece = static_cast<uint16_t>(h.size() - at < 65535 ? h.size() - at : 65535);
    if (XlReadFontHeader(s, piece, h.data() + at) != 0) return -1;
  }
  return XlPutByte(s, 0x51);  // EndFontHeader
}

// The run through the entry of `name`: the header when the entry is new,
// then `send(i, code)` for each glyph the device lacks, inside BeginChar
// and EndChar. `codes` become the glyphs' codes.
template <class Header, class Send>
int DownloadRun(PdlState& s, SoftFontList& list, uint8_t kind, const char* name, uint16_t largeCapacity,
                uint32_t count, uint16_t* codes, Header header, Send send) {
  if (!name || (count && !codes)) return -1;
  const uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
  const auto* nameBytes = reinterpret_cast<const uint8_t*>(name);
  const bool large = count >= 1024;
  // Comes before the registration, so that a removed font is created anew there and gets its
  // header again.
  if (RefillIfFull(s, list, name, count) != 0) return -1;
  bool created = false;
  if (RegisterSoftFont(list, kind, large, large ? largeCapacity : 1024, name, &created) != 0) return -1;
  // Registration has put the entry at the front, whether it is new or found.
  SoftFontEntry& entry = *list.head;
  if (created && SendHeader(s, nameLength, nameBytes, header(entry.capacity)) != 0) return -1;
  bool begun = false;
  for (uint32_t i = 0; i < count; ++i) {
    bool known = false;
    const int32_t code = AssignSoftFontCode(entry, codes[i], &known);
    if (code < 0) return -1;
    if (!known) {
      // BeginChar waits for the first glyph the device lacks, so a run of known glyphs writes
      // nothing here.
      if (!begun) {
        if (XlWriteUByteArray(s, nameLength, nameBytes) || XlWriteAttrId(s, 0xA8) || XlPutByte(s, 0x52)) return -1;
        begun = true;
      }
      if (send(i, static_cast<uint16_t>(code)) != 0) return -1;
    }
    // Written after send, which still reads the glyph id from codes[i].
    codes[i] = static_cast<uint16_t>(code);
  }
  if (begun && XlPutByte(s, 0x54) != 0) return -1;  // EndChar
  return 0;
}

}  // namespace

int DownloadTrueTypeRun(PdlState& s, SoftFontList& list, const char* name, uint16_t symbolSet,
                        const TrueTypeTableSet& t, bool withoutMetrics, uint32_t count, uint16_t* codes) {
  std::vector<uint8_t> data;
  std::vector<uint16_t> parts;
  return DownloadRun(
      s, list, 1, name, t.numGlyphs, count, codes,
      [&](uint16_t capacity) { return BuildTrueTypeFontHeader(t, symbolSet, capacity, withoutMetrics); },
      [&](uint32_t i, uint16_t code) {
        parts.clear();
        // The flag is passed as withMetrics: when the header leaves out hhea and hmtx, each
        // character has to carry its own metrics. Data and components are read before the glyph's
        // first byte is sent.
        if (!TrueTypeCharData(t, codes[i], withoutMetrics, data) || !CompositeComponents(t, codes[i], parts))
          return -1;
        if (SendChar(s, code, data) != 0) return -1;
        // Components are sent without a code of their own and are not entered in the table, so
        // another composite that uses them sends them again.
        for (uint16_t p : parts)
          if (!TrueTypeCharData(t, p, withoutMetrics, data) || SendChar(s, 0xFFFF, data) != 0) return -1;
        return 0;
      });
}

// Makes the same reads as DownloadTrueTypeRun, so withMetrics must equal the withoutMetrics given
// there for the answer to hold.
bool TrueTypeRunReadable(const TrueTypeTableSet& t, bool withMetrics, uint32_t count, const uint16_t* glyphs) {
  std::vector<uint8_t> data;
  std::vector<uint16_t> parts;
  for (uint32_t i = 0; i < count; ++i) {
    parts.clear();
    if (!TrueTypeCharData(t, glyphs[i], withMetrics, data) || !CompositeComponents(t, glyphs[i], parts))
      return false;
    for (uint16_t p : parts)
      if (!TrueTypeCharData(t, p, withMetrics, data)) return false;
  }
  return true;
}

BoldMargins EmboldeningMargins(uint32_t p) {
  if (p < 650) return {};
  if (p < 1500) return {0, 1, 1, 0};
  if (p < 2100) return {1, 1, 1, 1};
  if (p < 2500) return {1, 2, 2, 1};
  if (p < 2900) return {2, 2, 2, 2};
  // From 29 points on, the total grows by one pixel for every 6 points, and an odd one goes to the
  // top and right: 2900 gives n = 5 and margins 2, 3, 3, 2; 3500 gives 3 on all sides.
  const int32_t n = static_cast<int32_t>((p - 2900) / 600 + 5);
  return {n / 2, n - n / 2, n - n / 2, n / 2};
}

namespace {

// ORs the rows of `src` (w x h) into `dst` (stride dstStride) at (dx, dy).
void OrAt(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst, uint32_t dstStride, uint32_t dx, uint32_t dy) {
  const uint32_t srcStride = (w + 7) / 8, shift = dx % 8;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = src + size_t(srcStride) * y;
    uint8_t* out = dst + size_t(dstStride) * (y + dy) + dx / 8;
    for (uint32_t b = 0; b < srcStride; ++b) {
      // Bits past the width are cleared so they never spill into the margin.
      uint8_t v = in[b];
      // At a width of 10 the last byte has two valid bits and the mask is 0xC0.
      if (b == srcStride - 1 && w % 8) v &= uint8_t(0xFF << (8 - w % 8));
      out[b] |= uint8_t(v >> shift);
      // The next byte is touched only when bits spill into it; at the right edge it may lie beyond
      // the row or the buffer.
      if (shift && uint8_t(v << (8 - shift))) out[b + 1] |= uint8_t(v << (8 - shift));
    }
  }
}

}  // namespace

bool BitmapCharData(const GLYPHBITS* g, const BoldMargins& m, std::vector<uint8_t>& out) {
  if (!g || g->sizlBitmap.cx < 0 || g->sizlBitmap.cy < 0 || m.left < 0 || m.top < 0 || m.right < 0 || m.bottom < 0)
    return false;
  const int64_t w = int64_t(g->sizlBitmap.cx) + m.left + m.right, h = int64_t(g->sizlBitmap.cy) + m.top + m.bottom;
  // The origin's y runs downward and the font's top upward, so the sign turns: y = -20 with a top
  // margin of 1 gives 21.
  const int64_t left = int64_t(g->ptlOrigin.x) - m.left, top = -int64_t(g->ptlOrigin.y) + m.top;
  if (w > 0xFFFF || h > 0xFFFF || left < -32768 || left > 32767 || top < -32768 || top > 32767) return false;
  const uint32_t stride = static_cast<uint32_t>((w + 7) / 8);
  if (uint64_t(stride) * uint64_t(h) > 0xFFFFFFF0ull) return false;
  // The rows must start as zeros because the copies are ORed into them.
  out.assign(10 + size_t(stride) * size_t(h), 0);
  out[0] = 0, out[1] = 0;
  out[2] = uint8_t(uint16_t(left) >> 8), out[3] = uint8_t(left);
  out[4] = uint8_t(uint16_t(top) >> 8), out[5] = uint8_t(top);
  out[6] = uint8_t(w >> 8), out[7] = uint8_t(w);
  out[8] = uint8_t(h >> 8), out[9] = uint8_t(h);
  const uint32_t gw = static_cast<uint32_t>(g->sizlBitmap.cx), gh = static_cast<uint32_t>(g->sizlBitmap.cy);
  uint8_t* rows = out.data() + 10;
  // Offsets relative to the glyph's place, which sits at (left, top) of the
  // margins in the new bitmap.
  auto put = [&](int32_t ox, int32_t oy) {
    OrAt(g->aj, gw, gh, rows, stride, static_cast<uint32_t>(ox + m.left), static_cast<uint32_t>(oy + m.top));
  };
  put(0, 0);
  if (m == BoldMargins{}) return true;
  // Draws the top and bottom edges with their corners; the next loop adds the sides between them.
  // Margins 0, 1, 1, 0 give four copies in a 2 x 2 square, and the second loop has nothing to do.
  for (int32_t x = -m.left; x <= m.right; ++x) put(x, -m.top), put(x, m.bottom);
  for (int32_t y = -m.top + 1; y < m.bottom; ++y) put(-m.left, y), put(m.right, y);
  return true;
}

int DownloadBitmapRun(PdlState& s, SoftFontList& list, const char* name, uint16_t symbolSet, uint16_t xres,
                      uint16_t yres, FONTOBJ* font, const GLYPHPOS* positions, const BoldMargins& m, uint32_t count,
                      uint16_t* codes) {
  // The count also serves as the 16-bit capacity of a large entry, so it must fit.
  if (count > 0xFFFF || (count && !positions)) return -1;
  std::vector<uint8_t> data;
  return DownloadRun(
      s, list, 2, name, static_cast<uint16_t>(count), count, codes,
      [&](uint16_t capacity) { return BuildBitmapFontHeader(symbolSet, capacity, xres, yres); },
      [&](uint32_t i, uint16_t code) {
        const GLYPHBITS* bits = positions[i].pgdf ? positions[i].pgdf->pgb : nullptr;
        if (!bits) {
          // The engine is asked when the position has no cached bits. The index i runs over the
          // whole run, so positions and codes must be in the same order.
          HGLYPH hg = positions[i].hg;
          PVOID glyph = nullptr;
          if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, &glyph) != 1 || !glyph) return -1;
          bits = static_cast<GLYPHDATA*>(glyph)->gdf.pgb;
        }
        if (!BitmapCharData(bits, m, data)) return -1;
        return SendChar(s, code, data);
      });
}

}  // namespace Qvpf
