/*
 * Turns language, finishing and delivery settings into text lines appended to the caller's string.
 * Apart from the ENTER LANGUAGE item, each Generate first drops the job types, and mostly also the
 * page language, it does not serve, then reads settings by name and maps their values to the words
 * sent. Lines go out through WritePjlSet or WriteKjclAttr, which differ by header mode: under
 * kHeaderQjcl the first adds nothing and the second writes a bare attribute. Nothing here stores
 * state in an item between calls.
 */
#include "pjl/PjlAttr_Output.h"

#include <cstdio>
#include <cstring>

#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Copies and image extension compare with kJobForm alone, because a fax still gets those lines.
bool IsFaxOrForm(int type) { return type == kJobFax || type == kJobForm; }

// These bins go out under their own name, with normal page order. SIDETRAY is absent because its
// order depends on a setting; listed here, it would return before reaching that branch.
constexpr const char* kPlainBins[] = {"MAINTRAY", "MAINTRAY2", "MAINTRAY3", "FOLDERTRAY", "BOOKLETTRAY",
                                      "OUTBIN1",  "OUTBIN2",   "OUTBIN3",   "OUTBIN4",    "OUTBIN5",
                                      "OUTBIN6",  "OUTBIN7",   "OUTBIN8",   "OUTBIN9",    "OUTBIN10",
                                      "OUTBIN101", "OUTBIN104"};

}  // namespace

void CPjlAttr_EnterLanguage::Generate(std::string& out) {
  // Both tables are indexed directly by pdlKind_, so their order must follow the enumerators, with
  // kPdlPostScript at 0 and kPdlTzgl at 3.
  static const char* const kBare[] = {"@PL>PostScript", "@PL>PCLXL", "@PL>KTW", "@PL>TZGL"};
  static const char* const kPjl[] = {"@PJL ENTER LANGUAGE=POSTSCRIPT", "@PJL ENTER LANGUAGE=PCLXL",
                                     "@PJL ENTER LANGUAGE=KTW", "@PJL ENTER LANGUAGE=TZGL"};
  // Keeps the index inside the tables. A kind of 7, or a mode matching neither branch, adds no
  // language text.
  if (pdlKind_ >= kPdlPostScript && pdlKind_ <= kPdlTzgl) {
    if (mode_ == kHeaderQjcl)
      out += kBare[pdlKind_];
    else if (mode_ == kHeaderPjl || mode_ == kHeaderPjlQjcl)
      out += kPjl[pdlKind_];
  }
  // Sits outside the range test, so the line ending goes out even when no language was named.
  out += terminator_;
}

void CPjlAttr_PunchHoles::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript || IsFaxOrForm(GetJobType())) return;
  std::string holes;
  if (!ReadSetting("PunchHoleInMenu", holes)) return;
  // Any other value, such as "None", leaves the pointer null and writes no attribute instead of an
  // explicit off.
  const char* count = holes == "2Hole" ? "TWO" : holes == "3Hole" ? "THREE" : holes == "4Hole" ? "FOUR" : nullptr;
  if (count) WriteKjclAttr(out, "PNHN", count);
}

// ---- staple ----

void CPjlAttr_Staple::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript || IsFaxOrForm(GetJobType())) return;
  // Saddle stapling comes from the folding choice and must be tested first: it wins even when
  // StapleInMenu is "Off".
  if (SettingIs("FoldingType", "BiFoldAndStapleMultiple")) {
    WritePosition(out, "SADDLE");
    return;
  }
  std::string staple;
  if (!ReadSetting("StapleInMenu", staple)) return;
  if (staple == "Off") {
    WritePosition(out, "NONE");
    return;
  }
  // With one paper size the position comes from 1Staple or 2Staple. The return below keeps such a
  // job, matched or not, away from the mixed-size rules.
  if (!SettingIs("EnableMixSizePrint", "True")) {
    if (staple == "Staple1")
      WriteSingle(out);
    else if (staple == "Staple2")
      WriteDual(out);
    else if (staple == "Staple4")
      WriteQuad(out);
    return;
  }
  std::string pattern, fit;
  // Both settings must be readable and match; otherwise the mixed-size job falls through to the
  // rules based on orientation.
  if (ReadSetting("pfsst_MixSizeSettingPattern", pattern) && ReadSetting("FitToOrientation", fit) &&
      pattern == "Second" && fit == "On") {
    WriteMixedBound(out, staple);
    return;
  }
  if (staple == "Staple1")
    WriteMixedSingle(out);
  else if (staple == "Staple2")
    WriteMixedDual(out);
  else if (staple == "Staple4")
    WriteMixedQuad(out);
}

// Starts from the orientation, with an unreadable one counted as portrait, and flips it for 2, 6,
// 8 and 32 pages per sheet. Landscape with "2Up" therefore returns true, while landscape with
// "4Up" stays false.
bool CPjlAttr_Staple::IsPortraitLayout() {
  std::string orientation;
  bool portrait = !ReadSetting("Orientation", orientation) || orientation == "Portrait";
  std::string nup;
  if (ReadSetting("MultipleUp", nup) && (nup == "2Up" || nup == "6Up" || nup == "8Up" || nup == "32Up"))
    portrait = !portrait;
  return portrait;
}

// An unreadable size counts as not long.
bool CPjlAttr_Staple::IsLongMixedPaper() {
  std::string size;
  return ReadSetting("MixPageSize_RM", size) &&
         (size == "A3" || size == "B4" || size == "Tabloid" || size == "8KAI" || size == "8KAI_GCO");
}

void CPjlAttr_Staple::WritePosition(std::string& out, const char* position) {
  WritePjlSet(out, "STAPLE", position, false);
}

// Writes nothing when the orientation is unreadable, unlike IsPortraitLayout, which then assumes
// portrait.
void CPjlAttr_Staple::WriteByOrientation(std::string& out, const char* portrait, const char* other) {
  std::string orientation;
  if (ReadSetting("Orientation", orientation)) WritePosition(out, orientation == "Portrait" ? portrait : other);
}

void CPjlAttr_Staple::WriteMixedSingle(std::string& out) { WriteByOrientation(out, "TOPLEFT", "BOTTOMLEFT"); }

void CPjlAttr_Staple::WriteMixedDual(std::string& out) {
  // Long paper settles the edge by itself, so a missing orientation matters only for the other
  // sizes.
  if (IsLongMixedPaper())
    WritePosition(out, "LEFTDUAL");
  else
    WriteByOrientation(out, "TOPDUAL", "BOTTOMDUAL");
}

void CPjlAttr_Staple::WriteMixedQuad(std::string& out) {
  if (IsLongMixedPaper())
    WritePosition(out, "LEFTQUAD");
  else
    WriteByOrientation(out, "TOPQUAD", "BOTTOMQUAD");
}

void CPjlAttr_Staple::WriteSingle(std::string& out) {
  std::string position;
  if (!ReadSetting("1Staple", position)) return;
  // P_TL_L_TL is the one value that needs the page layout; the rest map to a fixed corner, and an
  // unknown one writes nothing.
  const char* where = position == "P_TL_L_TL"   ? (IsPortraitLayout() ? "TOPLEFT" : "BOTTOMLEFT")
                      : position == "P_TL_L_TR" ? "TOPLEFT"
                      : position == "P_BL_L_TL" ? "BOTTOMLEFT"
                      : position == "P_TR_L_BR" ? "TOPRIGHT"
                      : position == "P_BR_L_BL" ? "BOTTOMRIGHT"
                                                : nullptr;
  if (where) WritePosition(out, where);
}

// Two and four staples share the 2Staple setting and differ just in the suffix: P_T_L_R gives
// TOPDUAL or TOPQUAD.
void CPjlAttr_Staple::WriteTwoStaple(std::string& out, bool quad) {
  std::string position;
  if (!ReadSetting("2Staple", position)) return;
  const char* side = position == "P_L_L_T"   ? "LEFT"
                     : position == "P_T_L_R" ? "TOP"
                     : position == "P_B_L_L" ? "BOTTOM"
                     : position == "P_R_L_B" ? "RIGHT"
                                             : nullptr;
  if (side) WritePosition(out, (std::string(side) + (quad ? "QUAD" : "DUAL")).c_str());
}

void CPjlAttr_Staple::WriteDual(std::string& out) { WriteTwoStaple(out, false); }
void CPjlAttr_Staple::WriteQuad(std::string& out) { WriteTwoStaple(out, true); }

void CPjlAttr_Staple::WriteMixedBound(std::string& out, const std::string& stapleOption) {
  const bool pattern1 = SettingIs("BindPosition", "Pattern1");
  const bool longPaper = IsLongMixedPaper();
  const bool single = stapleOption == "Staple1";
  const char* where = nullptr;
  // Anything but Staple1 takes the dual form, so Staple4 on A3 gives LEFTDUAL, not LEFTQUAD.
  if (!single)
    where = longPaper ? "LEFTDUAL" : "TOPDUAL";
  else if (pattern1)
    where = longPaper ? "TOPLEFT" : "TOPRIGHT";
  else
    where = longPaper ? "BOTTOMLEFT" : "TOPLEFT";
  WritePosition(out, where);
}

// ---- output bin, copies, tabs, image extension ----

void CPjlAttr_OutputBin::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript || IsFaxOrForm(GetJobType())) return;
  std::string bin;
  if (!ReadSetting("PJLOutputBin", bin)) return;
  for (const char* plain : kPlainBins) {
    if (bin == plain) {
      WritePjlSet(out, "OUTBIN", bin, false);
      WriteKjclAttr(out, "PODR", "NORMAL");
      return;
    }
  }
  if (bin == "SIDETRAY") {
    // PageOrder counts for this bin alone; the plain bins ignore it.
    const bool inverse = SettingIs("PageOrder", "BackToFront");
    WritePjlSet(out, "OUTBIN", "SIDETRAY", false);
    WriteKjclAttr(out, "PODR", inverse ? "INVERSE" : "NORMAL");
  }
}

void CPjlAttr_Copies::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript || GetJobType() == kJobForm) return;
  std::string copies, collate;
  if (!ReadSetting("Copies", copies) || !ReadSetting("PJLCollate", collate)) return;
  // Uncollated: the count goes in COPIES and QTY stays 1. Collated jobs below do the reverse.
  if (collate == "Off") {
    WritePjlSet(out, "COPIES", copies, false);
    WritePjlSet(out, "QTY", "1", false);
    return;
  }
  std::string sort;
  // An unreadable ElectronicSort counts as on.
  const bool electronic = !ReadSetting("ElectronicSort", sort) || sort == "On";
  std::string device;
  // Read before either line is written, so a failure leaves no COPIES without its QTY.
  if (!ReadSetting("DeviceCollate", device)) return;
  WritePjlSet(out, "COPIES", "1", false);
  // Three copies give QTY=3 when the device collates and electronic sort is on, otherwise QTY=1.
  WritePjlSet(out, "QTY", device == "True" && electronic ? copies : std::string("1"), false);
}

void CPjlAttr_TabShift::Generate(std::string& out) {
  // No page language test here: PostScript jobs get this attribute too.
  if (IsFaxOrForm(GetJobType())) return;
  std::string shift;
  if (!ReadSetting("TabMarginShift", shift)) return;
  if (shift == "NoShift") {
    WriteKjclAttr(out, "TABS", "OFF");
    return;
  }
  std::string value;
  if (!ReadSetting("TabMarginShiftValue", value)) return;
  char text[16];
  // Keeps the leading number, so "12mm" becomes 12 and "mm" becomes 0. Sixteen bytes hold any
  // 32-bit int with its sign and terminator.
  std::snprintf(text, sizeof text, "%d", int(AtoiValue(value)));
  WriteKjclAttr(out, "TABS", text);
}

void CPjlAttr_ImageExtend::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript || GetJobType() == kJobForm) return;
  std::string margins;
  // A readable Margins decides alone. An unlisted value such as "Wide" writes nothing and does not
  // fall back to the tab shift.
  if (ReadSetting("Margins", margins)) {
    if (margins == "Standard")
      WriteKjclAttr(out, "IEXT", "STANDARD");
    else if (margins == "None")
      WriteKjclAttr(out, "IEXT", "EXTEND");
    return;
  }
  std::string shift;
  if (ReadSetting("TabMarginShift", shift)) WriteKjclAttr(out, "IEXT", shift == "NoShift" ? "STANDARD" : "EXTEND");
}

}  // namespace Qvpf
