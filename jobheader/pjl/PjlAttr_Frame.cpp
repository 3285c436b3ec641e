/*
 * Writes the header lines that open and close a job and those that state its name and basic sheet
 * handling. Each Generate appends to `out` according to the header mode, the PDL kind, the job
 * type and the settings, and returns early when it has nothing to say. The duplex, finisher and
 * punch items leave PostScript, fax and form jobs alone. Within an item the order of the checks is
 * a ranking: the first rule that applies decides the output.
 */
#include "pjl/PjlAttr_Frame.h"

#include <vector>

#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr char kUel[] = "\x1B%-12345X";

// Names the sizes that put the punch on the left in a mixed-size job, before pattern or
// orientation is considered.
bool IsLongMixedSize(const std::string& size) {
  return size == "A3" || size == "B4" || size == "Tabloid" || size == "8KAI" || size == "8KAI_GCO";
}

}  // namespace

void CPjlAttr_Uel::Generate(std::string& out) {
  if (mode_ != kHeaderNone) out += kUel;
}

void CPjlAttr_StringCodeSet::Generate(std::string& out) {
  if (IsModelFlagTrue("CapSupport_UTF8")) WritePjlSet(out, "STRINGCODESET", "UTF8", false);
}

void CPjlAttr_JobMode::Generate(std::string& out) {
  // Leaves before the switch, so not even a bare terminator is written.
  if (pdlKind_ == kPdlPostScript && SettingIs("pfsst_DevicePF", "Pelquin")) return;
  switch (mode_) {
    case kHeaderQjcl:
      out += "@JOMO=PRINTER";
      break;
    case kHeaderPjl:
      out += "@PJL SET JOBMODE=PRINTER";
      break;
    case kHeaderPjlQjcl:
      // Only this mode tells a fax from a print job.
      out += GetJobType() == kJobFax ? "@PJL JOB MODE=DIRECTFAX" : "@PJL JOB MODE=PRINTER";
      break;
    default:
      break;
  }
  out += terminator_;
}

void CPjlAttr_DocumentName::Generate(std::string& out) {
  if (GetJobType() == kJobForm) return;

  // Shared by both reads below, so it is emptied again before the second.
  WCHAR buffer[261] = {};
  // A name from the user details wins and skips the maximum length, the device type check and
  // ValidateString. It is used only when its stored size does not exceed the buffer; otherwise the
  // job's own document name is tried.
  if (JobInfo_GetUserDetailW(jobInfo_, kJiUserDetailDocumentName, buffer, sizeof buffer) &&
      JobInfo_GetFieldSize(jobInfo_, kJiUserDetailDocumentName) <= sizeof buffer) {
    WriteKjclAttrW(out, "ACNA", buffer);
    return;
  }

  std::u16string name;
  buffer[0] = 0;
  if (JobInfo_GetStringW(jobInfo_, kJiDocumentName, buffer, sizeof buffer)) name = buffer;

  std::vector<std::string> values;
  // Without a maximum from the description the name is left out altogether.
  if (!manager_ || manager_->GetOptionAttribute("PJLInfo", "ACNA", "*MaxLength:", values) != S_OK ||
      values.empty())
    return;
  const WORD maximum = WORD(AtoiValue(values.front()));
  // Must come before ValidateString, which checks the name against the limit kept under
  // kLimitAccountName.
  SetMaxLength(kLimitAccountName, maximum);

  std::string deviceType;
  ReadSetting("pfsst_DeviceType", deviceType);
  if (deviceType == "Printer" && !name.empty()) {
    // With no output buffer the call only returns the number of bytes needed. The limit counts
    // bytes in the device's code page, not characters, so a double-byte name reaches it sooner. An
    // empty name is kept away because the call fails for a length of 0.
    const int bytes = WideCharToMultiByte(GetDeviceCodePage(*manager_), 0, name.data(), int(name.size()), nullptr,
                                          0, nullptr, nullptr);
    // A printer drops a name that is too long instead of shortening it: 40 bytes against a maximum
    // of 32 give no line.
    if (bytes > int(maximum)) return;
  }

  WORD error = 0;
  if (!ValidateString(kLimitAccountName, name, error)) return;
  WriteKjclAttrW(out, "ACNA", name);
}

// Mailbox jobs, then booklet and poster layouts, override the Duplex setting; it is read only when
// none of them applies.
void CPjlAttr_Duplex::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript) return;
  const int type = GetJobType();
  if (type == kJobFax || type == kJobForm) return;

  // Both settings must be True. The device is then told to print one-sided, and no BINDING line is
  // written.
  if (SettingIs("pfsst_ManualDuplex", "True") && SettingIs("ManualDuplex", "True")) {
    WritePjlSet(out, "DUPLEX", "OFF", false);
    return;
  }
  const char* duplex = nullptr;
  std::string binding;
  if (type == kJobMailBox) {
    duplex = "OFF";
    binding = "LONGEDGE";
  } else if (SettingIs("PageLayout", "Booklet")) {
    duplex = "ON";
    binding = "SHORTEDGE";
  } else if (SettingIs("PageLayout", "Poster")) {
    // Each tile goes on a sheet of its own, to be laid beside the others.
    duplex = "OFF";
    binding = "LONGEDGE";
  } else {
    std::string option;
    if (!ReadSetting("Duplex", option)) return;
    if (option == "None") {
      duplex = "OFF";
      binding = "LONGEDGE";
    } else if (option == "DuplexLongEdge" || option == "DuplexShortEdge") {
      duplex = "ON";
      binding = option == "DuplexLongEdge" ? "LONGEDGE" : "SHORTEDGE";
      // The suffix is added only to two-sided output; a one-sided job stays LONGEDGE even with
      // mixed sizes.
      if (SettingIs("EnableMixSizePrint", "True")) binding += "ADJ";
    } else {
      // An unknown option writes neither line, so `duplex` is never null below.
      return;
    }
  }
  WritePjlSet(out, "DUPLEX", duplex, false);
  WritePjlSet(out, "BINDING", binding, false);
}

void CPjlAttr_Finish::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript) return;
  const int type = GetJobType();
  if (type == kJobFax || type == kJobForm) return;

  std::string finisher;
  if (!ReadSetting("Finisher", finisher)) return;
  if (finisher == "None") {
    WritePjlSet(out, "FINISH", "NONE", false);
    return;
  }
  // The fallback is each feature's idle value, so a setting that cannot be read does not count as
  // finishing.
  auto readOr = [this](const char* feature, const char* fallback) {
    std::string value;
    return ReadSetting(feature, value) ? value : std::string(fallback);
  };
  const bool acts = readOr("StapleInMenu", "Off") != "Off" || readOr("PunchHoleInMenu", "None") != "None" ||
                    readOr("FoldingType", "Off") != "Off" || readOr("ZFoldHalfSheet", "Off") != "Off";
  WritePjlSet(out, "FINISH", acts ? "ON" : "NONE", false);
}

// Mixed-size jobs try paper size, then pattern, then orientation. If none of them settles the
// side, the ordinary position rule at the end decides.
void CPjlAttr_PunchPosition::Generate(std::string& out) {
  if (pdlKind_ == kPdlPostScript) return;
  const int type = GetJobType();
  if (type == kJobFax || type == kJobForm) return;

  std::string punch;
  if (SettingIs("EnableMixSizePrint", "True") && ReadSetting("PunchHoleInMenu", punch)) {
    if (punch == "None") {
      WritePjlSet(out, "PUNCH", "NONE", false);
      return;
    }
    std::string size;
    // Without a readable mixed size the rest of this block is skipped.
    if (ReadSetting("MixPageSize_RM", size)) {
      if (IsLongMixedSize(size)) {
        WritePjlSet(out, "PUNCH", "LEFT", false);
        return;
      }
      std::string pattern, fit;
      if (ReadSetting("pfsst_MixSizeSettingPattern", pattern) && ReadSetting("FitToOrientation", fit) &&
          pattern == "Second" && fit == "On") {
        WritePjlSet(out, "PUNCH", "TOP", false);
        return;
      }
      std::string orientation;
      if (ReadSetting("Orientation", orientation)) {
        // Anything but Portrait counts as landscape here.
        WritePjlSet(out, "PUNCH", orientation == "Portrait" ? "TOP" : "BOTTOM", false);
        return;
      }
    }
  }

  if (!ReadSetting("PunchHoleInMenu", punch)) return;
  if (punch == "None") {
    WritePjlSet(out, "PUNCH", "NONE", false);
    return;
  }
  std::string position;
  ReadSetting("2Staple", position);
  // The setting's code is matched whole. A code outside these four, or an unreadable setting,
  // gives no PUNCH line.
  const char* side = position == "P_L_L_T"   ? "LEFT"
                     : position == "P_T_L_R" ? "TOP"
                     : position == "P_B_L_L" ? "BOTTOM"
                     : position == "P_R_L_B" ? "RIGHT"
                                             : nullptr;
  if (side) WritePjlSet(out, "PUNCH", side, false);
}

void CPjlAttr_EndOfJob::Generate(std::string& out) {
  if (mode_ == kHeaderQjcl)
    out += "@EOJO";
  else if (mode_ == kHeaderPjl || mode_ == kHeaderPjlQjcl)
    out += "@PJL EOJ";
  out += terminator_;
}

}  // namespace Qvpf
