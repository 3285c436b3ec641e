// Logical fonts of the GDI stand-in and the installed TrueType faces they
// are realised from (internal to qvwin_gdi).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"
#include "win/devmode.h"

struct FT_LibraryRec_;

namespace Stand::GdiFonts {

// A face file's bytes: mapped, or read when it cannot be mapped.
struct FaceBytes {
  const uint8_t* at = nullptr;
  size_t count = 0;
  std::vector<uint8_t> read;
  const uint8_t* data() const { return at; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
};

// One installed TrueType file: its bytes, mapped when the face is first
// matched, stay for the process.
struct Face {
  std::string path;
  FaceBytes bytes;
  bool loaded = false;
  std::u16string family, style, full;
  bool bold = false, italic = false;
};

// The family, style and full names and the weight and slant of the face
// in the TrueType file at `path`, as FreeType names its face; false when
// FreeType takes it for no scalable face. `library`, when given, is the
// FreeType library to use where the file's tables do not answer (made
// there when still null).
bool ReadFaceNames(const std::string& path, Face* face, FT_LibraryRec_** library = nullptr);

// ASCII letters compared without case, as GDI compares names.
bool SameNoCase(const char16_t* a, const char16_t* b);

// The stock font every context starts with: the default face at the
// default size.
HFONT DefaultFont();
// DEFAULT_GUI_FONT: "MS Shell Dlg" at 8 points of 96 dpi.
HFONT GuiFont();
// Live fonts (the stock ones not counted).
int Count();
HFONT Create(const LOGFONTW& lf);
bool Known(HFONT font);
bool Get(HFONT font, LOGFONTW* lf);
bool Delete(HFONT font);

// The face the font mapper gives `lf`: its family when installed (the
// closest weight and slant), else the default family; null when no
// TrueType face is installed at all. `simBold`/`simItalic` say what the
// engine must simulate.
const Face* Match(const LOGFONTW& lf, bool* simBold, bool* simItalic);

}  // namespace Stand::GdiFonts
