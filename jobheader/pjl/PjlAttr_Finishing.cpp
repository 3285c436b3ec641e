/*
 * Turns a job's finishing settings into job header text. Each Generate first rules out job types
 * it does not serve, then reads its settings through the base class and appends finished lines to
 * `out`. A choice that cannot be decided usually ends in no line rather than a default. The offset
 * item is the most involved: it first asks whether the finishing hardware accepts the paper, using
 * macros from the device description, and only then looks at the stacking mode that was asked for.
 */
#include "pjl/PjlAttr_Finishing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "constraints/CstTarget.h"
#include "model/IDeviceModelMgr.h"

namespace Qvpf {

namespace {

constexpr const char* kPaperTypeMacro = "@CM_PaperType_CanOutput_OutputMethod_LargeStack";
constexpr const char* kPaperSizeMacro = "@CM_PaperSize_CanOutput_OutputMethod_LargeStack";

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A decimal text; 0 for anything that is not one.
long DecimalOf(const std::string& text) {
  // strtol stops at the first character that is not a digit, so "12x" gives 12. Only a text with
  // no leading number leaves `end` at the start and gives 0.
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() ? 0 : v;
}

}  // namespace

// ---- FACE ----

void CPjlAttr_OutputFace::Generate(std::string& out) {
  if (IsFaxOrForm()) return;
  std::string option;
  if (!ReadSetting("OutputOption", option)) return;
  // Stays null for an option not listed below, and then no line is written.
  const char* value = nullptr;
  if (option == "FaceUp") value = "UP";
  if (option == "FaceDown") value = "DOWN";
  if (option == "FaceUpReverse") value = "UP_REVERSE";
  if (option == "FaceDownReverse") value = "DOWN_REVERSE";
  // Auto starts from OFF and changes to UP only when coil punching meets tab paper. An unreadable
  // punch or paper type matches nothing and keeps OFF.
  if (option == "Auto") {
    value = "OFF";
    std::string punch;
    ReadSetting("PunchHoleInMenu", punch);
    if (punch == "CoilPunch" || punch == "CoilPunchTab") {
      // Only the PCL and KTW kinds look at the bypass tray's own paper type. Other kinds use
      // PaperType even when the job feeds from the bypass.
      const bool bypass = (pdlKind_ == kPdlPcl || pdlKind_ == kPdlKtw) && SettingIs("InputBin", "Bypass");
      std::string type;
      ReadSetting(bypass ? "BypassPaperType" : "PaperType", type);
      if (type == "Tab1" || type == "Tab2" || type == "Tab3" || type == "Tab4") value = "UP";
    }
  }
  if (value) WriteKjclAttr(out, "FACE", value);
}

// ---- JOBOFFSET, OCSN ----

bool CPjlAttr_OffsetStacking::EvaluateMacro(const std::string& macro, const std::string& feature,
                                            std::vector<std::string>& names) {
  // Returning false here means "no answer", which LargeStackAccepts treats differently from an
  // answer with an empty list.
  if (!manager_) return false;
  CDeviceDescription_PlugIn* description = manager_->GetDeviceDescription();
  return description && EvaluateMacroConstraint(description, manager_, macro, feature, names);
}

// A macro that does not evaluate leaves the decision as it was; one that
// yields an empty list refuses.
bool CPjlAttr_OffsetStacking::LargeStackAccepts() {
  // The tests below can only turn this to false, so their order does not matter and one refusal is
  // enough.
  bool allowed = true;
  auto test = [&](const char* macro, const char* feature, const std::string& name) {
    std::vector<std::string> names;
    if (EvaluateMacro(macro, feature, names) && !Contains(names, name)) allowed = false;
  };
  std::string bin, value;
  // The paper type is tested only if the input bin can be read too, since the bin decides which
  // setting holds the type.
  if (ReadSetting("InputBin", bin) && ReadSetting(bin == "Bypass" ? "BypassPaperType" : "PaperType", value))
    test(kPaperTypeMacro, "PaperType", value);
  if (ReadSetting("PaperSize", value)) test(kPaperSizeMacro, "PaperSize", value);
  // The output size is checked against the same size macro. SameAsPaperSize is skipped because it
  // is not a size name and would never be found in the list.
  if (ReadSetting("OutputPaperSize", value) && value != "SameAsPaperSize") test(kPaperSizeMacro, "PaperSize", value);
  return allowed;
}

// Decides in two stages: finisher, booklet and fold can forbid offset, and only a job that passes
// has its OffsetStacking setting read.
void CPjlAttr_OffsetStacking::Generate(std::string& out) {
  if (IsFaxOrForm()) return;
  bool allowed = true;
  std::string value;
  if (ReadSetting("Finisher", value) && value != "None") allowed = LargeStackAccepts();
  if (ReadSetting("BookletFinishing", value) && value != "Off") allowed = false;
  if (ReadSetting("FoldingType", value) && value != "Off") allowed = false;
  // A refusal is written out as OFF with a count of 0, for PostScript too, and whatever stacking
  // was asked for.
  if (!allowed) {
    WritePjlSet(out, "JOBOFFSET", "OFF", false);
    WriteKjclAttr(out, "OCSN", "0");
    return;
  }
  std::string stacking;
  if (!ReadSetting("OffsetStacking", stacking)) return;
  const bool postScript = pdlKind_ == kPdlPostScript;
  if (stacking == "OffsetPerPage" || stacking == "OffsetPerCollate") {
    const bool page = stacking == "OffsetPerPage";
    WritePjlSet(out, "JOBOFFSET", page ? "PAGES" : "COPIES", false);
    // The result is not checked, so the OCSN line follows JOBOFFSET even when the count cannot be
    // read.
    ReadSetting(page ? "PageOffset" : "CollateOffset", value);
    WriteKjclAttr(out, "OCSN", value);
  } else if (postScript) {
    // PostScript gets lines only for the two modes above; the modes below are left out of its
    // header.
    return;
  } else if (stacking == "None") {
    WritePjlSet(out, "JOBOFFSET", "OFF", false);
    WriteKjclAttr(out, "OCSN", "0");
  } else if (stacking == "OffsetPerSet") {
    WritePjlSet(out, "JOBOFFSET", "SET", false);
  } else if (stacking == "OffsetPerJob") {
    WritePjlSet(out, "JOBOFFSET", "ON", false);
  }
}

// ---- TRMR ----

void CPjlAttr_BookletTrim::Generate(std::string& out) {
  if (IsFaxOrForm()) return;
  std::string trim;
  if (!ReadSetting("BookletTrim", trim)) return;
  if (trim == "Off") {
    WriteKjclAttr(out, "TRMR", "0");
    return;
  }
  // Stays 0 if any read in the chain below fails, which ends in no line.
  long t = 0;
  std::string feature, size;
  std::vector<std::string> dimension;
  LONG width = 0;
  // StandardPaperSize holds the name of another setting, and that one holds the paper size, hence
  // the two reads.
  if (ReadSetting("StandardPaperSize", feature) && ReadSetting(feature.c_str(), size) && manager_ &&
      manager_->GetOptionAttribute("PaperSize", size, "PaperDimension", dimension) == S_OK && dimension.size() >= 2 &&
      ReadInteger("TrimWidth", width)) {
    // Works on half the longer side, whichever way round the dimensions come. With 640 and 950 and
    // a width of 2: (950 + 50) / 100 = 10, half is 5, less 2 gives 3. With 949 the first division
    // gives 9, half is 4, and the result is 2.
    const long longer = std::max(DecimalOf(dimension[0]), DecimalOf(dimension[1]));
    t = (longer + 50) / 100 / 2 - width;
  }
  // A width that reaches or exceeds the half leaves nothing to trim, so no line is written.
  if (t <= 0) return;
  char text[24];
  std::snprintf(text, sizeof text, "%ld", t);
  WriteKjclAttr(out, "TRMR", text);
}

// ---- SQFD ----

void CPjlAttr_SquareFold::Generate(std::string& out) {
  if (IsFaxOrForm()) return;
  std::string fold, strength;
  if (!ReadSetting("SquareFold", fold)) return;
  if (fold == "Off") {
    WriteKjclAttr(out, "SQFD", "OFF");
    return;
  }
  static const char* const kLevels[][2] = {
      {"Stronger", "LEVEL5"}, {"Strong", "LEVEL4"}, {"Normal", "LEVEL3"}, {"Weak", "LEVEL2"}, {"Weaker", "LEVEL1"}};
  if (!ReadSetting("Strength", strength)) return;
  // A strength outside the table writes nothing.
  for (const auto& level : kLevels)
    if (strength == level[0]) WriteKjclAttr(out, "SQFD", level[1]);
}

// ---- MSDA ----

void CPjlAttr_MixedSizeOrientation::Generate(std::string& out) {
  // Unlike the other items here, this one excludes form jobs only, so a fax still gets its line.
  if (GetJobType() == kJobForm || !SettingIs("pfsst_MixSizeSettingPattern", "Second")) return;
  std::string fit, enable, bind;
  // All three must be readable before anything is written, so a missing BindPosition suppresses
  // even the OFF line.
  if (!ReadSetting("FitToOrientation", fit) || !ReadSetting("EnableMixSizePrint", enable) ||
      !ReadSetting("BindPosition", bind))
    return;
  if (fit != "On" || enable != "True") {
    WriteKjclAttr(out, "MSDA", "OFF");
    return;
  }
  if (bind == "Pattern1") WriteKjclAttr(out, "MSDA", "ROTSEFLAND");
  if (bind == "Pattern2") WriteKjclAttr(out, "MSDA", "ROTLEFPORT");
}

// ---- MDOC ----

void CPjlAttr_NumberInSequence::Generate(std::string& out) {
  if (IsFaxOrForm() || !manager_) return;
  std::string rom, number;
  if (!ReadSetting("ROMVersion", rom)) return;
  // A missing attribute counts as 0, the same as a text without a number.
  auto valueOf = [&](const std::string& option) -> long {
    std::vector<std::string> values;
    if (manager_->GetOptionAttribute("ROMVersion", option, "*Value:", values) != S_OK || values.empty()) return 0;
    return DecimalOf(values.front());
  };
  // The ROM version must rank at least as high as Quellmar2c. If neither has a value, both are 0
  // and the line is still written.
  if (valueOf(rom) < valueOf("Quellmar2c")) return;
  if (ReadSetting("NumberInSequence", number)) WriteKjclAttr(out, "MDOC", number);
}

}  // namespace Qvpf
