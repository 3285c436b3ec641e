/*
 * Turns print settings about paper, trays and manual duplex into job header lines. Each Generate
 * first checks whether the PDL kind, job type or counters allow its line, then reads its settings,
 * maps the option text through a table or a few comparisons, and appends the result to out. A
 * failed gate, a required setting that cannot be read or an option without a mapping ends the
 * method early, so out then gets no further text. Items share no state through this code; they
 * depend on each other only by reading the same settings, as the manual duplex group does through
 * ReadManualDuplex.
 */
#include "pjl/PjlAttr_Media.h"

#include <cstdio>

#include "model/IDeviceModelMgr.h"
#include "pjl/PjlOptionTable.h"

namespace Qvpf {

namespace {

using Row = PjlOptionRow;

// Taking the array by reference lets the compiler deduce N, so the row count travels with the
// table. A table handed over as a plain pointer would not match this template.
template <size_t N>
const char* Lookup(const Row (&rows)[N], const std::string& option) {
  return LookupOption(rows, option);
}

// Several options may share one device value: "Coated" and "Coated1" both give COATEDPAPER. The
// mapping therefore cannot be reversed. Option names have to match the setting text exactly,
// including case and spaces.
const Row kPaperTypes[] = {
    {"None", "OFF"},
    {"Bond", "HIGHQUALITY"},
    {"BondBackside", "HIGHQUALITYREV"},
    {"FineThick2", "FINETHICK2"},
    {"Plain", "NORMAL"},
    {"PlainS1", "NORMALS1"},
    {"PlainBackside", "USED"},
    {"PlainBacksideS1", "USEDS1"},
    {"Recycled", "RECYCLE"},
    {"RecycledS1", "RECYCLES1"},
    {"RecycledBackside", "RECYCLEREV"},
    {"Thin", "THIN"},
    {"Thick1", "THICK"},
    {"Thick1Backside", "THICKSIDE2"},
    {"Thick1S1", "THICKS1"},
    {"Thick1A", "THICK1A"},
    {"Thick1ABackside", "THICK1AREV"},
    {"Thick1B", "THICK1B"},
    {"Thick1BBackside", "THICK1BREV"},
    {"Thick1C", "THICK1C"},
    {"Thick1CBackside", "THICK1CREV"},
    {"Thick1S", "THICK1S"},
    {"Thick1SBackside", "THICK1SREV"},
    {"Thick2", "SUPERTHICK"},
    {"Thick2Backside", "SUPERTHICKSIDE2"},
    {"Thick2S1", "SUPERTHICKS1"},
    {"Thick2A", "THICK2A"},
    {"Thick2ABackside", "THICK2AREV"},
    {"Thick2B", "THICK2B"},
    {"Thick2BBackside", "THICK2BREV"},
    {"Thick2C", "THICK2C"},
    {"Thick2CBackside", "THICK2CREV"},
    {"Thick2D", "THICK2D"},
    {"Thick2DBackside", "THICK2DREV"},
    {"Thick2S", "THICK2S"},
    {"Thick2SBackside", "THICK2SREV"},
    {"Thick3", "THICK3"},
    {"Thick3Backside", "THICK3REV"},
    {"Thick4", "THICK4"},
    {"Thick4Backside", "THICK4REV"},
    {"Thick_F", "THICK1FINISHER"},
    {"Thick_FA", "THICK1FINISHERA"},
    {"Thick_FB", "THICK1FINISHERB"},
    {"Thick_FC", "THICK1FINISHERC"},
    {"Thick_FS", "THICK1FINISHERS"},
    {"OHP", "TRANSPARENCY"},
    {"Punched", "PREPUNCHED"},
    {"PunchedThick1", "PREPUNCHEDTHICK1"},
    {"PunchedThick2", "PREPUNCHEDTHICK2"},
    {"PunchedThick3", "PREPUNCHEDTHICK3"},
    {"PunchedThick4", "PREPUNCHEDTHICK4"},
    {"LetterHead", "LETTERHEAD"},
    {"PrePrinted", "PREPRINTED"},
    {"Label", "LABELPAPER"},
    {"Label1", "LABELPAPER1"},
    {"Label2", "LABELPAPER2"},
    {"Label3", "LABELPAPER3"},
    {"Tab1", "TABTHICK1"},
    {"Tab2", "TABTHICK2"},
    {"Tab3", "TABTHICK3"},
    {"Tab4", "TABTHICK4"},
    {"Coated", "COATEDPAPER"},
    {"CoatedBackside", "COATEDPAPERREV"},
    {"Coated1", "COATEDPAPER"},
    {"Coated1Backside", "COATEDPAPERREV"},
    {"Coated1A", "COATEDPAPERA"},
    {"Coated1B", "COATEDPAPERB"},
    {"Coated2", "COATEDPAPER2"},
    {"Coated2Backside", "COATEDPAPER2REV"},
    {"Coated3", "COATEDPAPER3"},
    {"Coated3Backside", "COATEDPAPER3REV"},
    {"Coated_F", "COATING1FINISHER"},
    {"TackFilm", "TACKFILM"},
    {"Envelope", "ENVELOPE"},
    {"EnvelopeBackside", "ENVELOPEREV"},
    {"Hagaki", "POSTCARD"},
    {"HagakiBackside", "POSTCARDREV"},
    {"Glossy", "EXLUSTERPAPER"},
    {"GlossyBackside", "EXLUSTERPAPERREV"},
    {"Colored", "COLOR"},
    {"ColoredBackside", "COLORREV"},
    {"Special", "SPECIAL"},
    {"Custom_PaperType01", "USER1"},
    {"Custom_PaperType02", "USER2"},
    {"Custom_PaperType03", "USER3"},
    {"Custom_PaperType04", "USER4"},
    {"Custom_PaperType05", "USER5"},
    {"Thin_PrePrinted", "PREPRINTEDTHIN"},
    {"Thick1_PrePrinted", "PREPRINTEDTHICK1"},
    {"Thick2_PrePrinted", "PREPRINTEDTHICK2"},
    {"PlainS1_PrePrinted", "PREPRINTEDS1"},
    {"Thick1S1_PrePrinted", "PREPRINTEDTHICK1S1"},
    {"Thick2S1_PrePrinted", "PREPRINTEDTHICK2S1"},
    {"Other", "OTHER"},
};
// Stops the build when a row is added or dropped without changing the count. The test's own copy
// of the table asserts the same 94, so both tables and both counts change together.
static_assert(std::size(kPaperTypes) == 94);

// One tray naming scheme, three subsets: the interleaf feeder, the
// separator tray and the input tray.
struct TrayRow {
  // The name is the key for all three columns. A null in a column means that the tray exists as an
  // option but yields no value for that use: "Tray5" has only a separator value, "Bypass" only a
  // feeder value.
  const char* option;
  const char* feeder;
  const char* separator;
  const char* input;
};
// Variants of a tray collapse to one device name, so "Tray6HCF2" and "Tray6A3" both give TRAY6 or
// INTRAY6.
const TrayRow kTrays[] = {
    {"Auto", "AUTO", nullptr, nullptr},
    {"NoSeparators", nullptr, "NONE", nullptr},
    {"Tray1", "TRAY1", "INTRAY1", "INTRAY1"},
    {"Tray2", "TRAY2", "INTRAY2", "INTRAY2"},
    {"Tray3", "TRAY3", "INTRAY3", "INTRAY3"},
    {"Tray3HC", "TRAY3", "INTRAY3", "INTRAY3"},
    {"Tray4", "TRAY4", "INTRAY4", "INTRAY4"},
    {"Tray4HC", "TRAY4", "INTRAY4", "INTRAY4"},
    {"Tray5", nullptr, "INTRAY5", nullptr},
    {"Tray6", "TRAY6", "INTRAY6", "INTRAY6"},
    {"Tray6A3", "TRAY6", "INTRAY6", "INTRAY6"},
    {"Tray6HCF2", "TRAY6", "INTRAY6", "INTRAY6"},
    {"Tray6A3HCF35", "TRAY6", "INTRAY6", "INTRAY6"},
    {"Tray6A3HCF31", "TRAY6", "INTRAY6", "INTRAY6"},
    {"Tray7", "TRAY7", "INTRAY7", "INTRAY7"},
    {"Tray7A3", "TRAY7", "INTRAY7", "INTRAY7"},
    {"Tray8", nullptr, "INTRAY8", nullptr},
    {"Bypass", "SMH", nullptr, nullptr},
};

// Linear search by exact name. The result points into the static table, so callers must not free
// it. Null means an unknown option; a found row can still hold null in the wanted column, which is
// why callers test both.
const TrayRow* FindTray(const std::string& option) {
  for (const TrayRow& t : kTrays)
    if (option == t.option) return &t;
  return nullptr;
}

}  // namespace

const char* PaperTypeValue(const std::string& option, bool forJob) {
  // The exclusion has to come before the lookup, because the table does hold a row for this option
  // and the bypass item still needs it.
  if (forJob && option == "EnvelopeBackside") return nullptr;
  return Lookup(kPaperTypes, option);
}

bool CPjlTableItem::IsFaxOrForm() {
  const int type = GetJobType();
  return type == kJobFax || type == kJobForm;
}

// This excludes rather than lists: a newly added PDL kind counts as a print path until it is named
// here.
bool CPjlTableItem::IsPrintPath() { return pdlKind_ != kPdlPostScript && !IsFaxOrForm(); }

bool CPjlTableItem::ReadInteger(const char* feature, LONG& value) {
  // Cleared first and again on failure, so a value left half set by a failing GetValue never
  // reaches the caller. The caller's own default is lost as well, so callers must test the result
  // before using the number.
  value = 0;
  if (!manager_ || FAILED(manager_->GetValue(std::string(feature), value))) {
    value = 0;
    return false;
  }
  return true;
}

bool CPjlTableItem::ReadManualDuplex(std::string& choice) {
  if (pdlKind_ != kPdlPcl && pdlKind_ != kPdlTzgl) return false;
  if (IsFaxOrForm()) return false;
  std::string offered;
  // Only a readable value other than "False" counts as offered; a missing setting means not
  // offered. After that, choice is passed on unchecked, so each caller decides what values other
  // than "True" and "False" mean.
  if (!ReadSetting("pfsst_ManualDuplex", offered) || offered == "False") return false;
  return ReadSetting("ManualDuplex", choice);
}

// ---- MSIP, APSP, TABD, PSMD ----

void CPjlAttr_BypassPaperType::Generate(std::string& out) {
  std::string type;
  if (!IsPrintPath() || !ReadSetting("BypassPaperType", type)) return;
  // Passing false keeps the backside envelope, so "EnvelopeBackside" gives ENVELOPEREV here while
  // the job's paper type writes nothing for it.
  if (const char* v = PaperTypeValue(type, false)) WriteKjclAttr(out, "MSIP", v);
}

void CPjlAttr_PaperType::Generate(std::string& out) {
  if (!IsPrintPath()) return;
  // Mailbox jobs are handled before PaperType is read, so they get OFF whatever the setting holds
  // and even when it is missing.
  if (GetJobType() == kJobMailBox) {
    WriteKjclAttr(out, "APSP", "OFF");
    return;
  }
  std::string type;
  if (!ReadSetting("PaperType", type)) return;
  if (const char* v = PaperTypeValue(type, true)) WriteKjclAttr(out, "APSP", v);
}

void CPjlAttr_TabStockSide::Generate(std::string& out) {
  static const Row kSides[] = {{"Others", "OFF"}, {"TabStock", "LEFT"}};
  std::string side;
  if (!IsPrintPath() || !ReadSetting("InterposerPaperType", side)) return;
  if (const char* v = Lookup(kSides, side)) WriteKjclAttr(out, "TABD", v);
}

void CPjlAttr_PaperSizeMismatch::Generate(std::string& out) {
  static const Row kModes[] = {{"On", "ON"}, {"Off", "OFF"}};
  std::string mode;
  if (!IsPrintPath() || !ReadSetting("PaperSizeMismatch", mode)) return;
  if (const char* v = Lookup(kModes, mode)) WriteKjclAttr(out, "PSMD", v);
}

// ---- manual duplex ----

void CPjlAttr_ManualDuplexBinding::Generate(std::string& out) {
  std::string choice;
  if (!ReadManualDuplex(choice)) return;
  // Anything but "True" is treated as off, so an unexpected value such as "Maybe" also writes OFF.
  if (choice != "True") {
    WritePjlSet(out, "IWAMANUALDUP", "OFF", false);
    return;
  }
  // Long edge stands when Duplex cannot be read. When it can be read but names neither edge, for
  // example "None", the method leaves before writing, so neither BINDING nor IWAMANUALDUP appears.
  const char* binding = "LONGEDGE";
  std::string duplex;
  if (ReadSetting("Duplex", duplex)) {
    if (duplex == "DuplexShortEdge")
      binding = "SHORTEDGE";
    else if (duplex != "DuplexLongEdge")
      return;
  }
  WritePjlSet(out, "BINDING", binding, false);
  WritePjlSet(out, "IWAMANUALDUP", "ON", false);
}

void CPjlAttr_ManualDuplexSide2::Generate(std::string& out) {
  std::string choice;
  // Only "False" is rejected here, unlike the binding item, which turns on for "True" alone. With
  // "Maybe" the binding item writes OFF and this one still writes the start number.
  if (!counters_ || !ReadManualDuplex(choice) || choice == "False") return;
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(counters_->side2Start));
  WritePjlSet(out, "IWASIDE2START", text, false);
}

void CPjlAttr_JamRecovery::Generate(std::string& out) {
  std::string choice, recovery;
  if (!ReadManualDuplex(choice) || choice != "True" || !ReadSetting("JamRecovery", recovery)) return;
  // Only the exact text "False" selects AUTO; any other readable value gives ON.
  WritePjlSet(out, "IWAJAMRECOVERY", recovery == "False" ? "AUTO" : "ON", false);
}

void CPjlAttr_BookletCount::Generate(std::string& out) {
  if (!counters_ || pdlKind_ == kPdlPostScript || IsFaxOrForm()) return;
  std::string value;
  // PageLayout and Divide can only veto: if either cannot be read, the check passes. FoldingType
  // below is required. With only FoldingType set to "BiFoldMutiple" the count is written; adding
  // PageLayout "NUp" suppresses it.
  if (ReadSetting("PageLayout", value) && value != "Booklet") return;
  if (ReadSetting("Divide", value) && value != "AutoSubsets") return;
  if (!ReadSetting("FoldingType", value)) return;
  // The comparison is exact, and the first string must keep this spelling to match the setting.
  if (value != "BiFoldMutiple" && value != "BiFoldAndStapleMultiple") return;
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(counters_->bookletCount));
  WriteKjclAttr(out, "BKTP", text);
}

// ---- paper feed and trays ----

void CPjlAttr_PaperDirection::Generate(std::string& out) {
  if (!IsPrintPath()) return;
  std::string direction, orientation;
  // A model that gives no feed direction is treated as feeding "LR", so a Portrait sheet yields
  // LEF. With "TB" the same sheet yields SEF, and Landscape swaps the two.
  if (!ReadSetting("pfsst_FeedDirection", direction)) direction = "LR";
  if (!ReadSetting("BypassFeedOrientation", orientation)) return;
  const bool sideways = direction == "LR" || direction == "RL";
  const char* value = nullptr;
  if (orientation == "Portrait")
    value = sideways ? "LEF" : "SEF";
  else if (orientation == "Landscape")
    value = sideways ? "SEF" : "LEF";
  if (value) WritePjlSet(out, "PAPERDIRECTION", value, false);
}

void CPjlAttr_TraySubstitution::Generate(std::string& out) {
  if (!IsPrintPath()) return;
  std::string value;
  // A tab margin shift outranks the substitution setting: any readable value other than "NoShift"
  // forces SMH and returns before SubstituteTray is read.
  if (ReadSetting("TabMarginShift", value) && value != "NoShift") {
    WriteKjclAttr(out, "SPSE", "SMH");
    return;
  }
  static const Row kRules[] = {{"Printer", "AUTO"},
                               {"Display", "OFF"},
                               {"BypassTray", "SMH"},
                               {"Nearest", "NEAR2"},
                               {"EqualLarger", "BIG1"}};
  if (!ReadSetting("SubstituteTray", value)) return;
  if (const char* v = Lookup(kRules, value)) WriteKjclAttr(out, "SPSE", v);
}

void CPjlAttr_InterleafSheet::Generate(std::string& out) {
  if (!IsPrintPath()) return;
  LONG copies = 1;
  // The call's result must be tested first. ReadInteger sets copies to 0 on failure, and without
  // the short circuit that 0 would count as "not one copy" and force OFF. Any other count than 1
  // writes OFF for each kind on the print path, before the kind is looked at.
  if (ReadInteger("Copies", copies) && copies != 1) {
    WritePjlSet(out, "SLIPSHEET", "OFF", false);
    return;
  }
  const char* sheet = nullptr;
  bool feeder = false;
  std::string value;
  if (pdlKind_ == kPdlKtw) {
    if (!ReadSetting("OHPInsertEnabled", value)) return;
    if (value == "Off") {
      sheet = "OFF";
    } else if (value == "On") {
      if (!ReadSetting("OHPInsertPrint", value)) return;
      if (value == "Blank") sheet = "BLANK";
      if (value == "Printed") sheet = "COPY";
      // The feeder is named only when a sheet is really inserted; OFF and unknown print options
      // leave it false.
      feeder = sheet != nullptr;
    }
  } else if (pdlKind_ == kPdlPcl) {
    if (!ReadSetting("SeparatorOptions", value)) return;
    if (value == "None") sheet = "OFF";
    if (value == "Blank") sheet = "BLANK";
    if (value == "Printed") sheet = "COPY";
    feeder = value == "Blank" || value == "Printed";
  }
  // Reached with null for unknown options and for kinds without a branch above, such as kPdlTzgl.
  if (!sheet) return;
  WritePjlSet(out, "SLIPSHEET", sheet, false);
  if (!feeder || !ReadSetting("OHPPaperTray", value)) return;
  // SLIPSHEET is already written, so a missing or unmapped tray drops only the feeder line:
  // "Tray5" gives SLIPSHEET alone.
  if (const TrayRow* t = FindTray(value); t && t->feeder) WritePjlSet(out, "SLIPSHEETFEEDER", t->feeder, false);
}

void CPjlAttr_SeparatorTray::Generate(std::string& out) {
  std::string value;
  if (!IsPrintPath() || !ReadSetting("Separators", value)) return;
  if (const TrayRow* t = FindTray(value); t && t->separator) WriteKjclAttr(out, "SPRT", t->separator);
}

void CPjlAttr_InputTray::Generate(std::string& out) {
  if (!IsPrintPath() || !SettingIs("pfsst_DeviceType", "Printer")) return;
  // Paper type "None" suppresses the tray even when a bin is chosen. A paper type that is not set
  // does not.
  if (SettingIs("PaperType", "None")) return;
  std::string bin;
  if (!ReadSetting("InputBin", bin) || bin == "Auto") return;
  if (const TrayRow* t = FindTray(bin); t && t->input) WriteKjclAttr(out, "INPT", t->input);
}

void CPjlAttr_MediaColor::Generate(std::string& out) {
  // This item tests the header mode itself, before it reads the colour.
  if (!IsPrintPath() || mode_ == kHeaderQjcl || mode_ == kHeaderNone) return;
  static const Row kColors[] = {
      {"White", "WHITE"},       {"Blue", "BLUE"},         {"Yellow", "YELLOW"},   {"Green", "GREEN"},
      {"Pink", "PINK"},         {"Clear", "CLEAR"},       {"Ivory", "IVORY"},     {"Gray", "GRAY"},
      {"Buff", "BUFF"},         {"Goldenrod", "GOLDENROD"}, {"Red", "RED"},       {"Orange", "ORANGE"},
      {"Custom01", "CUSTOM1"},  {"Custom02", "CUSTOM2"},  {"Custom03", "CUSTOM3"}, {"Custom04", "CUSTOM4"},
      {"Custom05", "CUSTOM5"},  {"Other", "OTHER"},       {"Auto", "UNKNOWN"},
  };
  std::string color;
  if (!ReadSetting("PaperColor", color)) return;
  // The complete "@PJL SET" text is built here rather than by WritePjlSet, so a change to the form
  // of those lines has to be repeated at this spot.
  if (const char* v = Lookup(kColors, color)) AppendDirect(out, std::string("@PJL SET MEDIACOLOR=") + v);
}

}  // namespace Qvpf
