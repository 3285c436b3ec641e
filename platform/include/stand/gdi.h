// Test side of the GDI stand-in: the installed font families.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace Stand::Gdi {

struct FontFamily {
  std::u16string face;
  DWORD type = 0x0004;  // TRUETYPE_FONTTYPE
  BYTE charset = 0;
};
void SetFontFamilies(std::vector<FontFamily> families);
// The next `count` GetDC calls give NULL.
void FailGetDC(int count);

}  // namespace Stand::Gdi
