/*
 * Chooses the output bin from the finishing settings by fixed rules and proposes it as a solution
 * when it differs from the current one. ChangeSetting drives the work: settings are read into a
 * FinishingInputs, with option names turned into small codes, and the selection then tests job
 * type, explicit output method and finisher kind in that order. The selection depends on more than
 * the struct, since it also asks the manager for the job type and some model data, and finisher
 * kind 10 evaluates a macro.
 */
#include "constraints/CstHandler_OutputBin.h"

#include <algorithm>
#include <vector>

#include "model/FinishingRules.h"
#include "model/IDeviceModelMgr.h"

namespace Qvpf {

// Matches exactly, case included. 15 stands for a name outside the table, also for the "" that
// Read gives when the setting is unreadable, and ends in the default branches of SelectOutputBin.
BYTE FinisherKindOf(const std::string& option) {
  static const struct {
    const char* option;
    BYTE kind;
  } kKinds[] = {{"None", 0},      {"Light", 1},     {"BFinisher", 2},        {"CFinisher", 3},   {"DFinisher", 4},
                {"CFinisherBooklet", 5}, {"DFinisherFold", 6}, {"SBFinisher", 7}, {"AFinisher", 10}};
  for (const auto& k : kKinds)
    if (option == k.option) return k.kind;
  return 15;
}

BYTE OutputMethodOf(const std::string& option) {
  if (option == "LargeStack") return 1;
  if (option == "FaceUp") return 2;
  // Mail bins take codes 3 to 12: "MailBin7" gives 2 + 7 = 9, and SelectOutputBin subtracts the 2
  // again to build "MainBin7". The two offsets must change together.
  for (int i = 1; i <= 10; ++i)
    if (option == "MailBin" + std::to_string(i)) return static_cast<BYTE>(2 + i);
  if (option == "FaceDown") return 13;
  if (option == "Top") return 14;
  if (option == "HCStack") return 18;
  // 0 means no explicit method, which leaves the choice to the finisher rules.
  return 0;
}

bool CCstHandler_OutputBin::TryRead(const char* feature, std::string& option) {
  option.clear();
  return manager_ && SUCCEEDED(manager_->GetValue(std::string(feature), option));
}

std::string CCstHandler_OutputBin::Read(const char* feature) {
  std::string option;
  if (!TryRead(feature, option)) option.clear();
  return option;
}

FinishingInputs CCstHandler_OutputBin::ReadFinishingInputs() {
  FinishingInputs in;
  in.finisherKind = FinisherKindOf(Read("Finisher"));
  // An unreadable setting reads as "", which is not "False", so the stacker then counts as
  // present. OffsetStacking below behaves the same way, while the == tests turn "" into false.
  in.stackerPresent = Read("Stacker") != "False";
  in.outputMethod = OutputMethodOf(Read("OutputMethod"));
  in.offsetCatchTray = Read("OffsetCatchTray") == "True";
  in.offsetStacking = Read("OffsetStacking") != "None";
  in.staplePosition = static_cast<BYTE>(manager_ ? GetStaplePositionCode(manager_) : 0);
  std::string layout = Read("PageLayout");
  // Any other layout gives 2, "" included; it matters only together with foldAndStapleBooklet.
  in.pageLayout = layout == "None" ? 0 : layout == "Poster" ? 1 : 2;
  in.foldAndStapleBooklet = Read("BookletFinishing") == "FoldAndStaple";
  in.punchPosition = static_cast<BYTE>(manager_ ? GetPunchPositionCode(manager_) : 0);
  in.foldType = static_cast<BYTE>(manager_ ? GetFoldTypeCode(manager_) : 0);
  in.innerOutputTray = Read("InnerOutputTray") == "True";
  in.interposerInUse = (Read("AddFrontCover") == "On" && Read("FrontCoverTray") == "Interposer") ||
                       (Read("AddBackCover") == "On" && Read("BackCoverTray") == "Interposer") ||
                       (Read("InsertSeparators") == "On" && Read("SeparatorTray") == "Interposer") ||
                       Read("Separators") == "Tray8" || Read("SP_CNST_6868") == "True";
  return in;
}

// Gives "SideTray" only when the paper is known and absent from the macro's list. Each setting
// that cannot be read on the way to that answer, except SideOutputTray itself, leads to
// "FinisherTray".
std::string CCstHandler_OutputBin::SideTrayRule() {
  std::string value;
  if (TryRead("SideOutputTray", value) && value == "False") return "FinisherTray";
  std::string paperFeature;
  std::string pdl;
  if (TryRead("PDLKind", pdl)) {
    if (pdl == "PCL" || pdl == "TZGL") {
      if (TryRead("FitToNewPage", value)) paperFeature = value == "On" ? "OutputPaperSize" : "PaperSize";
    } else if (pdl == "KTW") {
      if (TryRead("OutputPaperSize", value))
        paperFeature = value == "SameAsPaperSize" ? "PaperSize" : "OutputPaperSize";
    }
  }
  std::vector<std::string> outputable;
  if (!EvaluateMacro("@CM_PaperSize_All_CanOutput_OutputBin_AFinisher", paperFeature, outputable))
    return "FinisherTray";
  std::string paper;
  if (paperFeature.empty() || !TryRead(paperFeature.c_str(), paper)) return "FinisherTray";
  return std::find(outputable.begin(), outputable.end(), paper) != outputable.end() ? "FinisherTray" : "SideTray";
}

std::string CCstHandler_OutputBin::SelectOutputBin(const FinishingInputs& in) {
  std::string value;
  // Tested before the output method, so a mailbox job overrides even an explicit "LargeStack".
  if (TryRead("JobType", value) && value == "SaveToMailBox") {
    switch (in.finisherKind) {
      case 2: case 3: case 5: case 7: return "CenterTrayALT";
      case 10: return "FinisherTray";
      default: return "CenterTray";
    }
  }

  switch (in.outputMethod) {
    case 0: break;
    case 1: return "FinisherTray";
    case 2: return "SideTray";
    case 13: return in.finisherKind == 0 && in.innerOutputTray ? "CenterTrayUpper" : "CenterTray";
    case 14: return in.finisherKind != 0 ? "TopTray" : "CenterTray";
    case 18: return "HCSTray";
    default:
      if (in.outputMethod >= 3 && in.outputMethod <= 12) return "MainBin" + std::to_string(in.outputMethod - 2);
      return "CenterTray";
  }

  // Code 11 is the booklet staple and must not count as a positioned one, or it would go to
  // "FinisherTray" instead of "BookletTray".
  const bool positionedStaple = in.staplePosition != 0 && in.staplePosition != 11;
  const bool booklet = in.staplePosition == 11 || (in.pageLayout == 2 && in.foldAndStapleBooklet);
  const bool biFold = in.foldType == 4 || in.foldType == 5;
  // Rule L of the light finisher.
  auto lightRule = [&](const std::string& otherwise) {
    if (positionedStaple) return std::string("FinisherTray");
    if (in.offsetStacking && !in.offsetCatchTray) return std::string("FinisherTray");
    return otherwise;
  };

  switch (in.finisherKind) {
    case 0:
      if (in.stackerPresent) return "HCSTopTray";
      return in.innerOutputTray ? "CenterTrayLower" : "CenterTray";
    case 1: return lightRule("CenterTray");
    case 2: return lightRule("CenterTrayALT");
    case 3:
    case 5: {
      std::string bin = "TopTray";
      // With this default, punching still moves the job back to "TopTray".
      if (manager_ && IsCenterTrayDefaultOutputBin(manager_)) bin = in.punchPosition != 0 ? "TopTray" : "CenterTrayALT";
      if (positionedStaple) return "FinisherTray";
      if (booklet || biFold) return "BookletTray";
      return bin;
    }
    case 4:
    case 6: {
      std::string bin = in.stackerPresent && in.punchPosition == 0 && in.foldType != 1 && !in.interposerInUse
                            ? "HCSTopTray"
                            : "TopTray";
      // The order sets the priority: a positioned staple wins over any fold, and a fold over
      // offset stacking.
      if (positionedStaple) return "FinisherTray";
      if (booklet || biFold) return "BookletTray";
      if (in.foldType == 2 || in.foldType == 3) return "FoldTray";
      if (in.offsetStacking) return "FinisherTray";
      return bin;
    }
    case 7: {
      if (in.punchPosition != 0 || in.staplePosition != 0) return "FinisherTray";
      if (in.pageLayout == 2 && in.foldAndStapleBooklet) return "FinisherTray";
      if (biFold) return "FinisherTray";
      if (in.offsetStacking) {
        std::string type;
        // This type sends offset jobs to the finisher tray even when there is an offset catch
        // tray.
        if (manager_ && SUCCEEDED(manager_->GetGlobalAttribute(std::string("*SBFinisherType:"), type)) &&
            type == "USEFOROFFSET")
          return "FinisherTray";
        if (!in.offsetCatchTray) return "FinisherTray";
      }
      return "CenterTrayALT";
    }
    case 10: return SideTrayRule();
    default: return "CenterTray";
  }
}

bool CCstHandler_OutputBin::ChangeSetting(const void*, DWORD, const std::string&, const std::string&,
                                          CFinalSolutionsInfo& solutions) {
  FinishingInputs inputs = ReadFinishingInputs();
  std::string current = Read("OutputBin");
  std::string bin = SelectOutputBin(inputs);
  // An unreadable current bin is "" and differs from each bin name, so a solution is added then
  // too.
  if (bin != current) solutions.AddSolution("OutputBin", bin);
  return true;
}

}  // namespace Qvpf
