// The paper/form record that the paper-size features, the forms database and
// the paper capabilities exchange. Lengths in micrometres; the imageable area
// has its origin at the paper's lower-left corner with y growing upward, so
// a spooler form's rectangle (y down from the top edge) comes and goes with
// its top and bottom exchanged.
#pragma once

#include <string>

#include "windows.h"

namespace Qvpf {

// Kinds of paper, also the names of "SelectedFormType".
enum : LONG {
  kPaperFixed = 0,   // "Fixed": a description size that exists as a spooler form
  kPaperCommon = 1,  // "Common": a spooler form kept as a form of the driver
  kPaperLocal = 2,   // "Local": a form of the current user
  kPaperCustom = 3,  // "Custom": "SpecifySize"
};

// The paper number of user-defined sizes.
constexpr LONG kUserPaperNumber = 256;

struct PaperFormInfo {
  LONG PaperNumber = 0;
  LONG Width = 0;
  LONG Length = 0;
  RECTL ImageableArea{};  // left, top, right, bottom
  LONG Kind = 0;
  std::string Keyword;
  std::u16string Name;
  LONG Flags = 0;
  std::u16string DisplayText;
};

// All numbers 0, all strings empty.
void InitPaperFormInfo(PaperFormInfo& record);
// Every field but DisplayText.
bool PaperFormInfoEquals(const PaperFormInfo& a, const PaperFormInfo& b);
// Exchanges top and bottom (the spooler's rectangle and the record's).
void FlipImageableArea(RECTL& area);

}  // namespace Qvpf
