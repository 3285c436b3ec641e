// Test side of the dialog manager: which dialog templates windows were made
// from (modal and modeless dialogs, sheet pages), so a test sees which of a
// plug-in's dialogs and pages a run of its sheets opened.
#pragma once

#include <vector>

namespace Stand::Ui {

// The numbers of the templates windows were made from since the last take,
// oldest first (named templates are left out). Cleared by ResetAll().
std::vector<int> TakeTemplatesShown();

}  // namespace Stand::Ui
