// qvhost: the command-line host of the sample printer. Installs a printer
// into the stand-in machine and shows and changes its settings through the
// print core, as an application's printing preferences would. main() is a
// thin wrapper over Run(), so tests drive the commands in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace QvHost {

enum ExitCode { kOk = 0, kUsage = 1, kFailure = 2 };

// The printer that install creates and the other commands use by default.
inline constexpr const char* kDefaultPrinter = "QV Sample Printer";

// The sample driver folder of this build (overridden with --driver DIR).
std::string DefaultDriverFolder();

// The program keeps the driver's plug-in loaded until it exits, so what the
// plug-in keeps for the process's life stays reachable; tests that run
// commands in-process leave it off and let each command unload it.
void KeepPluginLoaded(bool keep);

// Runs one command line (the words after the program name); normal output
// goes to `out`, errors to `err`. Returns an ExitCode.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace QvHost
