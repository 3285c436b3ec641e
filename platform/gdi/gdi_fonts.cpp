#include "gdi_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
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

void Scan(FontTable& t) {
  if (t.scanned) return;
  t.scanned = true;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  // The names are read from each file's name tables only; the family's
  // files are megabytes, and a job's text needs one or two of them.
  for (const std::string& path : Stand::PackageFilePaths(kFontPackage, ".ttf")) {
    FT_Face ft = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &ft) != 0) continue;
    if (FT_IS_SCALABLE(ft) && FT_IS_SFNT(ft)) {
      Face face;
      face.path = path;
      face.family = Widen(ft->family_name);
      face.style = Widen(ft->style_name);
      face.full = SfntName(ft, 4);
      if (face.full.empty()) face.full = face.family;
      face.bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
      face.italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
      t.faces.push_back(std::move(face));
    }
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
}

}  // namespace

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
