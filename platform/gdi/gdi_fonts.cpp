#include "gdi_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "stand/package_files.h"

namespace Stand::GdiFonts {

namespace {

// The fonts the setup installs; a real system would list its fonts folder.
constexpr const char* kFontPackage = "fonts-dejavu-core";
constexpr char16_t kDefaultFamily[] = u"DejaVu Sans";

struct FontTable {
  std::mutex lock;
  std::map<HFONT, LOGFONTW> fonts;
  ULONG_PTR next = 0x0F00'0010;
  bool scanned = false;
  std::vector<Face> faces;
};

FontTable& T() {
  static FontTable* t = new FontTable;  // the faces' bytes live for the process
  return *t;
}

const HFONT kDefault = reinterpret_cast<HFONT>(ULONG_PTR(0x0F00'0001));
const HFONT kGui = reinterpret_cast<HFONT>(ULONG_PTR(0x0F00'0002));

std::u16string Widen(const char* s) {
  std::u16string w;
  for (; s && *s; ++s) w += char16_t(static_cast<unsigned char>(*s));
  return w;
}

// Name `id` of the face from its Windows Unicode records (UTF-16BE).
std::u16string SfntName(FT_Face face, FT_UShort id) {
  const FT_UInt n = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < n; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.platform_id != 3 || name.encoding_id != 1 ||
        name.name_id != id)
      continue;
    std::u16string w;
    for (FT_UInt k = 0; k + 1 < name.string_len; k += 2)
      w += char16_t(name.string[k] << 8 | name.string[k + 1]);
    return w;
  }
  return {};
}

// The file's bytes, once, when the face is first matched: mapped, so that
// only the pages of the tables and glyphs a job uses are read.
void LoadBytes(Face& face) {
  if (face.loaded) return;
  face.loaded = true;
  const int fd = ::open(face.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const size_t size = static_cast<size_t>(st.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      face.bytes.at = static_cast<const uint8_t*>(mapped);
      face.bytes.count = size;
    } else {
      std::vector<uint8_t> bytes(size);
      size_t got = 0;
      while (got < size) {
        const ssize_t n = ::read(fd, bytes.data() + got, size - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      if (got == size) {
        face.bytes.read = std::move(bytes);
        face.bytes.at = face.bytes.read.data();
        face.bytes.count = size;
      }
    }
  }
  ::close(fd);
}

// A file of FreeType's choice of names: the face as FreeType opens it.
bool NamesByFreeType(FT_Library* library, const std::string& path, Face* face) {
  if (!*library && FT_Init_FreeType(library) != 0) return false;
  FT_Face ft = nullptr;
  if (FT_New_Face(*library, path.c_str(), 0, &ft) != 0) return false;
  const bool ok = FT_IS_SCALABLE(ft) && FT_IS_SFNT(ft);
  if (ok) {
    face->family = Widen(ft->family_name);
    face->style = Widen(ft->style_name);
    face->full = SfntName(ft, 4);
    face->bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    face->italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  }
  FT_Done_Face(ft);
  return ok;
}

// Big-endian fields of a table read whole (not cleared first: the read
// fills it or fails).
struct Table {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  bool Has(size_t at, size_t n) const { return at <= size && n <= size - at; }
  unsigned U16(size_t at) const { return unsigned(bytes[at]) << 8 | bytes[at + 1]; }
  uint32_t U32(size_t at) const { return uint32_t(U16(at)) << 16 | U16(at + 2); }
};

bool ReadAt(int fd, uint64_t at, size_t n, Table* t) {
  if (n > t->size || !t->bytes) t->bytes = std::make_unique_for_overwrite<uint8_t[]>(n);
  t->size = n;
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, t->bytes.get() + got, n - got, off_t(at + got));
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

// A name record as FreeType keeps it: within the name table's strings.
struct NameRecord {
  unsigned platform, encoding, language, id;
  size_t at, length;
};

// Name `id` as FreeType gives a face's family and style: the Windows record
// (an English one first) unless only a Macintosh one is English, else the
// Macintosh (English, else Roman) or Unicode one; ASCII, '?' for the rest.
bool FreeTypeName(const Table& name, const std::vector<NameRecord>& records, unsigned id, std::u16string* out) {
  int win = -1, appleRoman = -1, appleEnglish = -1, unicode = -1;
  bool english = false;
  for (size_t n = 0; n < records.size(); ++n) {
    const NameRecord& r = records[n];
    if (r.id != id) continue;
    if (r.platform == 0 || r.platform == 2) {
      unicode = int(n);
    } else if (r.platform == 1) {
      if (r.language == 0) appleEnglish = int(n);
      else if (r.encoding == 0) appleRoman = int(n);
    } else if (r.platform == 3 && (win == -1 || (r.language & 0x3FF) == 9) &&
               (r.encoding == 0 || r.encoding == 1 || r.encoding == 10)) {
      english = (r.language & 0x3FF) == 9;
      win = int(n);
    }
  }
  const int apple = appleEnglish >= 0 ? appleEnglish : appleRoman;
  int pick = -1;
  bool wide = true;
  if (win >= 0 && !(apple >= 0 && !english)) pick = win;
  else if (apple >= 0) pick = apple, wide = false;
  else if (unicode >= 0) pick = unicode;
  if (pick < 0) return false;
  const NameRecord& r = records[size_t(pick)];
  out->clear();
  for (size_t k = 0; wide ? k + 1 < r.length : k < r.length; k += wide ? 2 : 1) {
    unsigned code = wide ? name.U16(r.at + k) : name.bytes[r.at + k];
    if (code == 0) break;
    if (code < 32 || code > 127) code = '?';
    *out += char16_t(code);
  }
  return true;
}

// The names and style of a plain TrueType or OpenType file from its table
// directory and its "name", "OS/2" and "head" tables, a few kilobytes, as
// FreeType makes them of a face. False for anything else (a collection, a
// face without outlines or without its names, a table out of the file):
// FreeType answers for those.
bool NamesFromTables(int fd, uint64_t fileSize, Face* face) {
  Table head;
  if (!ReadAt(fd, 0, 12, &head)) return false;
  const uint32_t version = head.U32(0);
  const unsigned count = head.U16(4);
  if ((version != 0x00010000 && version != 0x74727565 /* true */ && version != 0x4F54544F /* OTTO */) || !count)
    return false;
  Table dir;
  if (!ReadAt(fd, 12, size_t(count) * 16, &dir)) return false;
  struct Place {
    uint64_t at = 0, length = 0;
    bool found = false;
  } name, os2, headTable, outlines;
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t tag = dir.U32(i * 16);
    const Place p{dir.U32(i * 16 + 8), dir.U32(i * 16 + 12), true};
    if (p.at > fileSize || p.length > fileSize - p.at) return false;
    if (tag == 0x6E616D65) name = p;                                           // name
    else if (tag == 0x4F532F32) os2 = p;                                       // OS/2
    else if (tag == 0x68656164) headTable = p;                                 // head
    else if (tag == (version == 0x4F54544F ? 0x43464620u : 0x676C7966u)) outlines = p;  // CFF, glyf
  }
  if (!name.found || !headTable.found || !outlines.found || name.length > (1u << 20)) return false;
  Table names, style;
  if (!ReadAt(fd, name.at, size_t(name.length), &names) || !names.Has(0, 6)) return false;
  const size_t records = names.U16(2), storage = names.U16(4);
  if (!names.Has(6, records * 12)) return false;
  std::vector<NameRecord> valid;
  for (size_t i = 0; i < records; ++i) {
    const size_t at = 6 + i * 12;
    NameRecord r{names.U16(at), names.U16(at + 2), names.U16(at + 4), names.U16(at + 6), storage + names.U16(at + 10),
                 names.U16(at + 8)};
    // FreeType drops empty records and those outside the strings.
    if (r.length && r.at >= 6 + records * 12 && names.Has(r.at, r.length)) valid.push_back(r);
  }
  // The style: OS/2's selection where the fields of its version are in the
  // file (FreeType reads them past the table's end), else head's.
  unsigned selection = 0;
  bool hasOs2 = false;
  if (os2.found && fileSize - os2.at >= 78 && ReadAt(fd, os2.at, 78, &style)) {
    const unsigned v = style.U16(0);
    const uint64_t need = 78 + (v >= 1 ? 8 : 0) + (v >= 2 ? 10 : 0) + (v >= 5 ? 4 : 0);
    hasOs2 = fileSize - os2.at >= need;
    selection = style.U16(62);
  }
  unsigned macStyle = 0;
  if (!hasOs2) {
    if (!ReadAt(fd, headTable.at, 46, &style)) return false;
    macStyle = style.U16(44);
  }
  // Family and style: the typographic names first where OS/2 says the face
  // keeps the plain weight-width-slope model, else the WWS names first.
  const bool wws = hasOs2 && (selection & 0x100);
  const unsigned familyIds[3] = {wws ? 16u : 21u, wws ? 1u : 16u, 1u};
  const unsigned styleIds[3] = {wws ? 17u : 22u, wws ? 2u : 17u, 2u};
  bool family = false, sub = false;
  for (unsigned id : familyIds) if (!family) family = FreeTypeName(names, valid, id, &face->family);
  for (unsigned id : styleIds) if (!sub) sub = FreeTypeName(names, valid, id, &face->style);
  if (!family || !sub) return false;
  face->full.clear();
  for (const NameRecord& r : valid) {
    if (r.platform != 3 || r.encoding != 1 || r.id != 4) continue;
    for (size_t k = 0; k + 1 < r.length; k += 2) face->full += char16_t(names.U16(r.at + k));
    break;
  }
  face->bold = hasOs2 ? (selection & 0x20) != 0 : (macStyle & 1) != 0;
  face->italic = hasOs2 ? (selection & 0x201) != 0 : (macStyle & 2) != 0;
  return true;
}

void Scan(FontTable& t) {
  if (t.scanned) return;
  t.scanned = true;
  // The names are read from each file's name tables only; the family's
  // files are megabytes, and a job's text needs one or two of them.
  // Opening each face with FreeType cost a process's first text some
  // 600,000 instructions and a mapping of every file.
  FT_Library library = nullptr;
  for (const std::string& path : Stand::PackageFilePaths(kFontPackage, ".ttf")) {
    Face face;
    face.path = path;
    if (!ReadFaceNames(path, &face, &library)) continue;
    if (face.full.empty()) face.full = face.family;
    t.faces.push_back(std::move(face));
  }
  if (library) FT_Done_FreeType(library);
}

}  // namespace

bool ReadFaceNames(const std::string& path, Face* face, FT_Library* library) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && NamesFromTables(fd, uint64_t(st.st_size), face);
  ::close(fd);
  if (read) return true;
  FT_Library own = nullptr;
  const bool ok = NamesByFreeType(library ? library : &own, path, face);
  if (own) FT_Done_FreeType(own);
  return ok;
}

bool SameNoCase(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    char16_t x = *a >= u'a' && *a <= u'z' ? char16_t(*a - 32) : *a;
    char16_t y = *b >= u'a' && *b <= u'z' ? char16_t(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

HFONT DefaultFont() { return kDefault; }
HFONT GuiFont() { return kGui; }

int Count() {
  FontTable& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  return int(t.fonts.size());
}

HFONT Create(const LOGFONTW& lf) {
  FontTable& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  HFONT h = reinterpret_cast<HFONT>(t.next++);
  LOGFONTW copy = lf;
  copy.lfFaceName[LF_FACESIZE - 1] = 0;
  t.fonts[h] = copy;
  return h;
}

bool Known(HFONT font) {
  FontTable& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  return font == kDefault || font == kGui || t.fonts.count(font) != 0;
}

bool Get(HFONT font, LOGFONTW* lf) {
  FontTable& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  if (font == kDefault) {
    *lf = LOGFONTW{};
    lf->lfWeight = 400;
    return true;
  }
  if (font == kGui) {
    *lf = LOGFONTW{};
    lf->lfHeight = -11;
    lf->lfWeight = 400;
    const char16_t name[] = u"MS Shell Dlg";
    for (size_t i = 0; name[i]; ++i) lf->lfFaceName[i] = name[i];
    return true;
  }
  auto it = t.fonts.find(font);
  if (it == t.fonts.end()) return false;
  *lf = it->second;
  return true;
}

bool Delete(HFONT font) {
  FontTable& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  return t.fonts.erase(font) != 0;
}

const Face* Match(const LOGFONTW& lf, bool* simBold, bool* simItalic) {
  FontTable& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  Scan(t);
  std::u16string want(lf.lfFaceName);
  bool known = false;
  for (const Face& f : t.faces) known = known || SameNoCase(f.family.c_str(), want.c_str());
  if (!known) want = kDefaultFamily;
  const bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  Face* best = nullptr;
  int bestScore = -1;
  for (Face& f : t.faces) {
    if (!SameNoCase(f.family.c_str(), want.c_str())) continue;
    const int score = (f.bold == bold ? 2 : 0) + (f.italic == italic ? 1 : 0);
    if (score > bestScore) best = &f, bestScore = score;
  }
  if (!best && !t.faces.empty()) best = &t.faces.front();
  if (best) {
    LoadBytes(*best);
    *simBold = bold && !best->bold;
    *simItalic = italic && !best->italic;
  }
  return best;
}

}  // namespace Stand::GdiFonts
