// The one entry through which a real setting change is resolved: the
// handler's ChangeSetting and, on a customised driver, the re-check of the
// features that the customisation locks.
#pragma once

#include <string>
#include <vector>

#include "constraints/CstResults.h"
#include "windows.h"

namespace Qvpf {

class ICstHandler;

// False when refused; the final solutions then carry the warning flags and,
// for a refused paper size, the substitute with the apply-anyway flag.
bool EvaluateSettingChange(ICstHandler* handler, const void* context, DWORD contextSize, const std::string& feature,
                           const std::string& option, CFinalSolutionsInfo& solutions);
bool RecheckLockedSolutions(ICstHandler* handler, const void* context, DWORD contextSize, const std::string& feature,
                            CFinalSolutionsInfo& solutions);
// Moves the solutions of locked features out of `solutions` into `locked`
// (their names); true when any was moved.
bool SplitLockedSolutions(ICstHandler* handler, CstEntryList& solutions, std::vector<std::string>& locked);
bool IsOptionSelectable(ICstHandler* handler, const void* context, DWORD contextSize, const std::string& feature,
                        const std::string& option);
// Selectable, and so are the current values of everything that constrains it.
bool IsChangeAcceptable(ICstHandler* handler, const void* context, DWORD contextSize, const std::string& feature,
                        const std::string& option, bool clear);
bool ResolveLockedImageOrder(ICstHandler* handler, const void* context, DWORD contextSize,
                             const std::vector<std::string>& locked, const CstEntryList& kept);
void MarkLockedSolutionWarning(ICstHandler* handler, CFinalSolutionsInfo& solutions,
                               const std::vector<std::string>& locked);
// The paper size to fall back to when the present one is no longer
// acceptable; false (and empty) when none is needed or found.
bool FindSubstitutePaperSize(ICstHandler* handler, std::string& paper);
bool FindAcceptablePaperSize(ICstHandler* handler, std::string& paper);

}  // namespace Qvpf
