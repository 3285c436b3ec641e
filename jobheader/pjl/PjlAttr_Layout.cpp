/*
 * Writes the attributes for sheet layout, booklet, folding and image handling. The items follow
 * one pattern: leave early if the language kind, job type or platform rules the attribute out,
 * read a setting, translate it through a small table or a comparison, and write it if it is known.
 * The shared tests sit in CPjlLayoutItem; the three booklet items all ask BookletKind, so that
 * BKLT, BKDN and BKSG agree on whether there is a booklet. Items keep no results for one another,
 * and each reads its settings afresh.
 */
#include "pjl/PjlAttr_Layout.h"

#include <cstdio>

#include "model/IDeviceModelMgr.h"
#include "pjl/PjlOptionTable.h"

namespace Qvpf {

namespace {

using Row = PjlOptionRow;

// Takes the table by reference so that its length is deduced. Callers test the result for null,
// which stands for an option not in the table.
template <size_t N>
const char* Lookup(const Row (&rows)[N], const std::string& option) {
  return LookupOption(rows, option);
}

bool IsPclOrTzgl(int kind) { return kind == kPdlPcl || kind == kPdlTzgl; }

}  // namespace

bool CPjlLayoutItem::IsFaxOrForm() {
  const int type = GetJobType();
  return type == kJobFax || type == kJobForm;
}

// An unreadable platform passes; only one that reads as something else fails.
bool CPjlLayoutItem::PassesPlatformTest() {
  std::string platform;
  return !ReadSetting("pfsst_DevicePF", platform) || platform == "Pelquin";
}

// A failed read of the layout or the finishing counts as a finished booklet:
// the "Divide" and "BindEdge" reads that follow decide.
CPjlLayoutItem::Booklet CPjlLayoutItem::BookletKind() {
  std::string value;
  if (ReadSetting("PageLayout", value) && value != "Booklet") return Booklet::None;
  // A setting that cannot be read does not match "Off", so it falls through to Finished.
  if (SettingIs("BookletFinishing", "Off")) return Booklet::NotFinished;
  return Booklet::Finished;
}

// ---- NLPP ----

void CPjlAttr_PagesPerSheet::Generate(std::string& out) {
  std::string layout;
  // PostScript skips the layout and goes straight to the count, as does a layout that cannot be
  // read.
  if (pdlKind_ != kPdlPostScript && ReadSetting("PageLayout", layout)) {
    if (layout == "Booklet") {
      // A booklet is sent as two pages a sheet, whatever count the job holds.
      WriteKjclAttr(out, "NLPP", "N2");
      return;
    }
    if (layout == "Poster") {
      // The number is the count of sheets in the poster, so "1x4" and "2x2" share P4.
      static const Row kPoster[] = {{"1x2", "P2"}, {"1x3", "P3"}, {"1x4", "P4"},
                                    {"2x2", "P4"}, {"3x3", "P9"}, {"4x4", "P16"}};
      std::string mode;
      if (ReadSetting("PosterMode", mode))
        if (const char* v = Lookup(kPoster, mode)) WriteKjclAttr(out, "NLPP", v);
      // A poster never falls back to the page count: an unknown or unreadable mode means no line.
      return;
    }
  }
  // Stays 0 if the field cannot be read, which is then written as "1" like a single page.
  WORD count = 0;
  JobInfo_GetInt16(jobInfo_, kJiPagesPerSheet, &count);
  if (count < 2) {
    WriteKjclAttr(out, "NLPP", "1");
    return;
  }
  char text[16];
  // From two pages up the value carries an N: 4 becomes "N4", while a single page is the bare "1".
  std::snprintf(text, sizeof text, "N%d", int(count));
  WriteKjclAttr(out, "NLPP", text);
}

// ---- TRCH ----

void CPjlAttr_TrayChoice::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript || IsFaxOrForm()) return;
  std::string tray;
  // Any named tray means OFF; no line is written if the tray cannot be read.
  if (ReadSetting("InputBin", tray)) WriteKjclAttr(out, "TRCH", tray == "Auto" ? "ON" : "OFF");
}

// ---- booklet ----

void CPjlAttr_Booklet::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript || IsFaxOrForm()) return;
  // No booklet and an unfinished one both send an explicit OFF, where the division and binding
  // items send nothing.
  if (BookletKind() != Booklet::Finished) {
    WriteKjclAttr(out, "BKLT", "OFF");
    return;
  }
  static const Row kDivide[] = {
      {"NoSubsets", "NONEDIVIDE"}, {"AutoSubsets", "AUTODIVIDE"}, {"CustomSubsets", "MANUALDIVIDE"}};
  std::string divide;
  if (ReadSetting("Divide", divide))
    if (const char* v = Lookup(kDivide, divide)) WriteKjclAttr(out, "BKLT", v);
}

// Adds the number belonging to the division in BKLT. If it is missing or out of range, BKLT still
// goes out from its own item.
void CPjlAttr_BookletDivision::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript || IsFaxOrForm() || BookletKind() != Booklet::Finished) return;
  std::string divide;
  if (!ReadSetting("Divide", divide)) return;
  if (divide == "AutoSubsets") {
    std::string number;
    if (!ReadSetting("MaxBookletNumber", number)) return;
    // The number follows the last underscore: "Max_1_15" gives "15". A name without one gives no
    // line.
    const size_t underscore = number.rfind('_');
    if (underscore != std::string::npos) WriteKjclAttr(out, "BKDN", number.substr(underscore + 1));
  } else if (divide == "CustomSubsets") {
    LONG sheets = 0;
    // The count is an integer setting and comes from the manager, which may be absent.
    if (!manager_ || FAILED(manager_->GetValue(std::string("SheetsPerSubsets"), sheets))) return;
    // The device reads two characters; a wider count would be taken cut.
    if (sheets > 99 || sheets < -9) return;
    char text[8];
    std::snprintf(text, sizeof text, "%ld", long(sheets));
    WriteKjclAttr(out, "BKDN", text);
  }
}

void CPjlAttr_BookletBinding::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript || IsFaxOrForm() || BookletKind() != Booklet::Finished) return;
  std::string edge;
  if (!ReadSetting("BindEdge", edge)) return;
  if (edge == "LeftTop")
    WriteKjclAttr(out, "BKSG", "LEFT");
  else if (edge == "RightBottom")
    WriteKjclAttr(out, "BKSG", "RIGHT");
}

// ---- FOLD ----

void CPjlAttr_Folding::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript || IsFaxOrForm()) return;
  std::string half, orientation;
  // The half-sheet Z-fold takes precedence over "FoldingType", but needs both settings. If one is
  // unreadable, or the orientation is neither left nor right, the folding type below decides.
  if (ReadSetting("ZFoldHalfSheet", half) && ReadSetting("ZFoldHalfSheetOrientation", orientation) && half == "On") {
    if (orientation == "LeftBind") {
      WriteKjclAttr(out, "FOLD", "ZFOLDLEFT");
      return;
    }
    if (orientation == "RightBind") {
      WriteKjclAttr(out, "FOLD", "ZFOLDRIGHT");
      return;
    }
  }
  static const Row kFolding[] = {
      {"Off", "OFF"},
      {"BiFoldSingleInside", "BIFOLDINSIDE"},
      {"BiFoldSingleOutside", "BIFOLDOUTSIDE"},
      {"BiFoldMutiple", "BIFOLDMULTIOUTSIDE"},
      {"BiFoldAndStapleMultiple", "BIFOLDMULTIOUTSIDE"},
      {"CTriFoldSingleInside", "LETTERCFOLDINSIDE"},
      {"CTriFoldSingleOutside", "LETTERCFOLDOUTSIDE"},
      {"ZTriFoldSingleInside", "LETTERZFOLDINSIDE"},
      {"ZTriFoldSingleOutside", "LETTERZFOLDOUTSIDE"},
  };
  std::string type;
  if (ReadSetting("FoldingType", type))
    if (const char* v = Lookup(kFolding, type)) WriteKjclAttr(out, "FOLD", v);
}

// ---- image ----

void CPjlAttr_ColorConversion::Generate(std::string& out) {
  // Fax jobs are not excluded here, unlike in the other items that test the job type.
  if (pdlKind_ == kPdlPostScript || GetJobType() == kJobForm) return;
  if (PassesPlatformTest() && SettingIs("ImageAdjustmentMode", "ComplementaryColorConversion"))
    WriteKjclAttr(out, "FCMS", "ON");
}

void CPjlAttr_MonochromeFaster::Generate(std::string& out) {
  if (!IsPclOrTzgl(pdlKind_) || IsFaxOrForm() || !PassesPlatformTest()) return;
  // Nothing is written, not even OFF, for a mono imager or gray output.
  if (SettingIs("pfsst_ImagerType", "Mono") || SettingIs("OutputColor", "Gray")) return;
  std::string faster;
  // Only the exact text "False" turns it off; any other readable value counts as on.
  if (ReadSetting("MonochromeDocumentFaster", faster)) WriteKjclAttr(out, "BSPM", faster == "False" ? "OFF" : "ON");
}

void CPjlAttr_LetterheadDuplex::Generate(std::string& out) {
  // PostScript is let through here; the one kind left out is kPdlKtw.
  if (pdlKind_ == kPdlKtw || IsFaxOrForm() || !PassesPlatformTest()) return;
  static const Row kLetterhead[] = {{"Auto", "AUTO"}, {"Enable", "ON"}, {"Disable", "OFF"}};
  std::string value;
  if (ReadSetting("LetterheadDuplex", value))
    if (const char* v = Lookup(kLetterhead, value)) WriteKjclAttr(out, "DDPM", v);
}

void CPjlAttr_Sharpness::Generate(std::string& out) {
  if (!IsPclOrTzgl(pdlKind_) || IsFaxOrForm() || !PassesPlatformTest()) return;
  static const Row kSharpness[] = {{"Off", "0"}, {"Low", "1"}, {"Mid", "2"}, {"High", "3"}};
  std::string value;
  if (!ReadSetting("SharpnessAdjustment", value)) return;
  const char* v = Lookup(kSharpness, value);
  if (!v) return;
  // One level is sent under three codes: "Mid" gives TDFT=2, GDFT=2 and IDFT=2. An unknown level
  // has returned above, so the codes go out together or not at all.
  for (const char* code : {"TDFT", "GDFT", "IDFT"}) WriteKjclAttr(out, code, v);
}

}  // namespace Qvpf
