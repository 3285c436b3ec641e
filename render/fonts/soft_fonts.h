// Soft fonts of the current page: the TrueType tables a font header is made
// of, the header bytes, and the list of fonts sent with their code tables.
#pragma once

#include <cstdint>
#include <vector>

#include "pdl_state.h"
#include "win/winddi_font.h"

namespace Qvpf {

struct TrueTypeTable {
  uint32_t tag = 0xFFFFFFFFu;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

struct TrueTypeTableSet {
  uint32_t version = 0;
  uint32_t offsetTable = 0;
  TrueTypeTable tables[19];  // directory order, ended by a tag of all ones
  uint16_t numGlyphs = 0, numberOfHMetrics = 0, indexToLocFormat = 0;
  bool collection = false;
  const TrueTypeTable* Find(uint32_t tag) const;
};

constexpr uint32_t Tag(const char t[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// Reads the tables of a font file (a collection's member by its full name,
// name id 4); -1 when the file is malformed, the member is not found, or
// "maxp", "hhea" or "head" is missing. Every table lies inside the file.
int ReadTrueTypeTablesFromFile(const uint8_t* file, uint32_t size, const WCHAR* face, TrueTypeTableSet& out);
// The "GT" header: the 6-table list without metrics, else the 8-table list.
std::vector<uint8_t> BuildTrueTypeFontHeader(const TrueTypeTableSet& t, uint16_t symbolSet, uint16_t characters,
                                             bool withoutMetrics);
// The "BR" header.
std::vector<uint8_t> BuildBitmapFontHeader(uint16_t symbolSet, uint16_t characters, uint16_t xres, uint16_t yres);

struct SoftFontEntry {
  SoftFontEntry* next = nullptr;
  char name[96] = {};
  uint8_t kind = 0;
  uint16_t assigned = 0;
  uint32_t bytes = 0;
  uint16_t small[1024] = {};
  bool large = false;
  uint16_t capacity = 1024;
  uint16_t* table = nullptr;  // the large table
};

struct SoftFontList {
  SoftFontEntry* head = nullptr;
  uint32_t count = 0;
  uint32_t bytes = 0;
};

// The entry of `name`, moved to the front, or a new one at the front;
// `created` says which. 0, or -1 when it cannot be made.
int RegisterSoftFont(SoftFontList& list, uint8_t kind, bool large, uint16_t capacity, const char* name,
                     bool* created);
// The glyph's code in the entry: its position, appended on first use; -1
// when the entry is full.
int32_t AssignSoftFontCode(SoftFontEntry& entry, uint16_t glyph, bool* known);
int RemoveSoftFont(PdlState& s, SoftFontList& list, const char* name);
// Frees every entry without writing (the device state goes away).
void FreeSoftFonts(SoftFontList& list);
// RemoveFont for every entry, newest first; then the text state is reset.
void RemoveDownloadedFonts(PdlState& s, SoftFontList& list);

// The character data of a TrueType glyph (class 1 carries its metrics);
// false when loca, glyf or hmtx do not hold it.
bool TrueTypeCharData(const TrueTypeTableSet& t, uint16_t glyph, bool withMetrics, std::vector<uint8_t>& out);
// The components of a composite glyph, depth first, at most 8 levels; false
// for an index past numGlyphs, a record past its glyph or a deeper nesting.
bool CompositeComponents(const TrueTypeTableSet& t, uint16_t glyph, std::vector<uint16_t>& out, int depth = 0);
// Sends the run's font and new glyphs as a TrueType soft font: the header
// once per entry, then the glyphs the device lacks (components with code
// 0xFFFF). `codes` holds glyph ids on entry and character codes on return.
// An entry the run would overfill is removed and made again. 0 or -1.
int DownloadTrueTypeRun(PdlState& s, SoftFontList& list, const char* name, uint16_t symbolSet,
                        const TrueTypeTableSet& t, bool withoutMetrics, uint32_t count, uint16_t* codes);

// Whether every glyph of a TrueType run, with its components, can be sent
// from the tables; a run that cannot goes as bitmaps.
bool TrueTypeRunReadable(const TrueTypeTableSet& t, bool withMetrics, uint32_t count, const uint16_t* glyphs);

// Pixels added around a glyph bitmap for a bold simulation.
struct BoldMargins {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const BoldMargins&) const = default;
};
// The margins of a run whose size is `p` hundredths of a point.
BoldMargins EmboldeningMargins(uint32_t p);
// The bitmap character data of a glyph, emboldened by the margins: the OR
// of copies at every point of the margin rectangle's outline and at the
// glyph's own place. False when the glyph is malformed or too large.
bool BitmapCharData(const GLYPHBITS* glyph, const BoldMargins& m, std::vector<uint8_t>& out);
// Sends the run's font and new glyphs as a bitmap soft font: the "BR"
// header once per entry, then the glyphs the device lacks, each from the
// position's cached glyph data or from the engine. `codes` holds glyph
// handles on entry and character codes on return. 0 or -1.
int DownloadBitmapRun(PdlState& s, SoftFontList& list, const char* name, uint16_t symbolSet, uint16_t xres,
                      uint16_t yres, FONTOBJ* font, const GLYPHPOS* positions, const BoldMargins& m, uint32_t count,
                      uint16_t* codes);

}  // namespace Qvpf
