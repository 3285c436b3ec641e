// "qvhost preferences" and "qvhost properties": the printer folder's two
// sheets opened through the platform's printer user interface, driven by
// steps a user writes (tab=, click=, pick=, type=, ok, cancel, apply).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace QvHost {

// The steps' syntax, for the command's help.
extern const char kSheetStepsHelp[];

// Opens the document sheet (`device` false: printing preferences) or the
// device sheet of `printer`, plays `steps` and presses OK at the end (Cancel
// when no step is given or a step pressed it). With `pngDir`, a picture of
// each tab and dialog as it is first shown, and one after the last step.
// Throws Failure for a bad step or a sheet that does not open; returns an
// ExitCode.
int OpenSheetCommand(bool device, const std::string& printer, const std::string& pngDir,
                     const std::vector<std::string>& steps, std::ostream& out, std::ostream& err);

}  // namespace QvHost
