// The device fonts of a render record as its description gives them: the
// font records, the model's font-name table, the glyph-set resource of the
// resource library, the process's default glyph set and the printer's
// substitution table.
#pragma once

#include <memory>

#include "device_fonts.h"

namespace Rk {

struct RenderPdev;

std::unique_ptr<Qvpf::IDeviceFontSource> MakeDescriptionFontSource(RenderPdev* pdev);

// Points the record's font state at a source over its description and
// builds the font list; the number of fonts offered.
int SetUpDeviceFonts(RenderPdev* pdev);

}  // namespace Rk
