// The installed faces' names and styles, as the font mapper reads them from
// each file, set beside what FreeType makes of the same file.
#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gdi_fonts.h"
#include "stand/package_files.h"

namespace {

// Compares the names and styles the font mapper reads from a font file with those FreeType reports
// for it. Both readers reduce a file to a Names value, and one equality test covers the face's
// presence, names and flags together. The first test goes through the installed DejaVu files; the
// second damages one file in memory, using the big-endian helpers, and writes each variant to a
// temporary path. ReadFaceNames turns to FreeType when its own table reading gives up, so the
// cases exercise both that reading and the decision to give up.
struct Names {
  bool ok = false;
  std::u16string family, style, full;
  bool bold = false, italic = false;
  // Two refusals compare equal because both readers leave the other members at their defaults when
  // ok is false.
  bool operator==(const Names&) const = default;
};

// Lets a failed comparison print both faces. Each UTF-16 unit is cut to one char, which is good
// enough for a message only.
std::ostream& operator<<(std::ostream& o, const Names& n) {
  auto narrow = [](const std::u16string& s) { return std::string(s.begin(), s.end()); };
  return o << (n.ok ? "face " : "no face ") << narrow(n.family) << " / " << narrow(n.style) << " / "
           << narrow(n.full) << (n.bold ? " bold" : "") << (n.italic ? " italic" : "");
}

// A null pointer gives an empty string. The cast to unsigned char keeps a byte such as 0xE9 at
// 0x00E9, where a signed char would widen to 0xFFE9.
std::u16string Widen(const char* s) {
  std::u16string w;
  for (; s && *s; ++s) w += char16_t(static_cast<unsigned char>(*s));
  return w;
}

// FreeType's face: its family and style names, the first Windows Unicode
// full name, and its style flags.
Names ByFreeType(const std::string& path) {
  Names n;
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face ft = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &ft) == 0) {
    // The mapper's FreeType fallback demands the same two properties, so a bitmap-only or non-SFNT
    // face counts as no face on both sides.
    n.ok = FT_IS_SCALABLE(ft) && FT_IS_SFNT(ft);
    if (n.ok) {
      n.family = Widen(ft->family_name);
      n.style = Widen(ft->style_name);
      for (FT_UInt i = 0; i < FT_Get_Sfnt_Name_Count(ft); ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(ft, i, &name) != 0 || name.platform_id != 3 || name.encoding_id != 1 ||
            name.name_id != 4)
          continue;
        // The name is UTF-16 with the high byte first: 0x00 0x44 becomes 'D'. The bound k + 1
        // ignores an odd last byte.
        for (FT_UInt k = 0; k + 1 < name.string_len; k += 2)
          n.full += char16_t(name.string[k] << 8 | name.string[k + 1]);
        // The first matching record wins, as in the mapper, even if further languages follow.
        break;
      }
      n.bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
      n.italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    }
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
  return n;
}

Names ByMapper(const std::string& path) {
  Stand::GdiFonts::Face face;
  Names n;
  n.ok = Stand::GdiFonts::ReadFaceNames(path, &face);
  // Copied only on success, since a failed reading may already have filled part of the face.
  if (n.ok) n = Names{true, face.family, face.style, face.full, face.bold, face.italic};
  return n;
}

// A file that cannot be opened gives an empty vector, which the size check in the damage test
// catches.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// SFNT fields are big-endian: 0x12 0x34 reads as 0x1234. None of these helpers checks bounds, so
// the caller keeps the offset inside the buffer.
unsigned U16(const std::vector<uint8_t>& b, size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return uint32_t(U16(b, at)) << 16 | U16(b, at + 2); }
void Put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}
// The directory entry of table `tag`, or 0.
size_t Entry(const std::vector<uint8_t>& b, const char* tag) {
  // Packs the four characters as the directory stores them, so "name" becomes 0x6E616D65 and
  // compares as one number.
  const uint32_t want = uint32_t(uint8_t(tag[0])) << 24 | uint8_t(tag[1]) << 16 | uint8_t(tag[2]) << 8 | uint8_t(tag[3]);
  // Entries of 16 bytes follow the 12-byte header, so a real one is never at 0 and that value can
  // mean absent. Within an entry the table's offset is at +8 and its length at +12.
  for (unsigned i = 0; i < U16(b, 4); ++i)
    if (U32(b, 12 + i * 16) == want) return 12 + i * 16;
  return 0;
}

TEST(FontNamesTest, EveryInstalledFaceReadsAsFreeTypeNamesIt) {
  const std::vector<std::string> paths = Stand::PackageFilePaths("fonts-dejavu-core", ".ttf");
  ASSERT_FALSE(paths.empty()) << "fonts-dejavu-core is not installed";
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Names want = ByFreeType(path);
    // Without this, two readers that both found no face would pass.
    EXPECT_TRUE(want.ok);
    EXPECT_EQ(ByMapper(path), want);
  }
}

// Damaged copies of a face: whatever the file's tables say, the answer is
// FreeType's (a face with the same names, or none), and nothing is read
// outside the file.
TEST(FontNamesTest, DamagedFilesReadAsFreeTypeReadsThem) {
  const std::string source = Stand::PackageFilePath("fonts-dejavu-core", "/DejaVuSans-Bold.ttf");
  ASSERT_FALSE(source.empty());
  const std::vector<uint8_t> original = Bytes(source);
  ASSERT_GT(original.size(), 4096u);
  // These are positions of directory entries, not of the tables; edits at +8 and +12 therefore
  // move or resize a table without touching its contents.
  const size_t name = Entry(original, "name"), os2 = Entry(original, "OS/2"), head = Entry(original, "head");
  ASSERT_TRUE(name && os2 && head);
  // The name table itself: record count at +2, start of the strings at +4, then 12-byte records
  // from +6.
  const size_t names = U32(original, name + 8);
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  const std::vector<std::pair<const char*, Edit>> cases = {
      {"empty file", [](auto& b) { b.clear(); }},
      {"header cut short", [](auto& b) { b.resize(10); }},
      {"directory cut short", [](auto& b) { b.resize(40); }},
      {"no tables", [](auto& b) { Put16(b, 4, 0); }},
      {"more tables than the file holds", [](auto& b) { Put16(b, 4, 0xFFFF); }},
      {"unknown version", [](auto& b) { Put32(b, 0, 0x12345678); }},
      {"a collection", [](auto& b) { Put32(b, 0, 0x74746366); }},
      {"name table past the end", [&](auto& b) { Put32(b, name + 8, uint32_t(b.size()) + 16); }},
      {"name table longer than the file", [&](auto& b) { Put32(b, name + 12, 0xFFFFFF00u); }},
      {"name table of four bytes", [&](auto& b) { Put32(b, name + 12, 4); }},
      {"more name records than the table holds", [&](auto& b) { Put16(b, names + 2, 0xFFFF); }},
      {"strings past the table", [&](auto& b) { Put16(b, names + 4, 0xFFF0); }},
      {"every record's string past the table",
       [&](auto& b) {
         // A record's string offset is its last field, at +10; for record 2 that is names + 6 + 24
         // + 10 = names + 40.
         for (unsigned i = 0; i < U16(b, names + 2); ++i) Put16(b, names + 6 + i * 12 + 10, 0xFF00);
       }},
      {"records of other ids only",
       [&](auto& b) {
         // The name id is at +6, and 300 is none of the ids that either reader looks up.
         for (unsigned i = 0; i < U16(b, names + 2); ++i) Put16(b, names + 6 + i * 12 + 6, 300);
       }},
      {"the Windows records of another language",
       [&](auto& b) {
         // Language 0x40C has primary language 0x0C, not English's 9, so a Macintosh record, if
         // present, takes precedence for family and style.
         for (unsigned i = 0; i < U16(b, names + 2); ++i)
           if (U16(b, names + 6 + i * 12) == 3) Put16(b, names + 6 + i * 12 + 4, 0x40C);
       }},
      {"no OS/2 table", [&](auto& b) { Put32(b, os2, 0x7A7A7A7A); }},
      {"OS/2 at the file's end", [&](auto& b) { Put32(b, os2 + 8, uint32_t(b.size()) - 80); Put32(b, os2 + 12, 80); }},
      {"OS/2 says weight-width-slope names", [&](auto& b) {
         // The selection flags are at +62 of the table. Bit 0x100 changes which name ids are tried
         // first, so the existing flags are kept and only this one is added.
         const size_t at = U32(b, os2 + 8) + 62;
         Put16(b, at, U16(b, at) | 0x100);
       }},
      {"OS/2 says oblique, not bold", [&](auto& b) { Put16(b, U32(b, os2 + 8) + 62, 0x200); }},
      {"no head table", [&](auto& b) { Put32(b, head, 0x7A7A7A7B); }},
      {"cut inside the name table", [&](auto& b) { b.resize(names + 20); }},
  };
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/qv-fonts-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/face.ttf";
  for (const auto& [what, edit] : cases) {
    SCOPED_TRACE(what);
    // Each case starts from the undamaged bytes, so edits do not pile up.
    std::vector<uint8_t> bytes = original;
    edit(bytes);
    // The temporary stream closes at the end of this statement, so the data is on file before
    // either reader opens it. Truncating keeps a shorter case from inheriting the previous one's
    // tail.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_EQ(ByMapper(path), ByFreeType(path));
  }
  EXPECT_FALSE(ByMapper(std::string(folder) + "/none.ttf").ok);
  // The file goes first, since rmdir removes only an empty folder.
  unlink(path.c_str());
  rmdir(folder);
}

}  // namespace
