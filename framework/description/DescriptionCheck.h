// Whether the description files of a driver folder read as the plug-in
// reads them, checked before the folder is installed.
#pragma once

#include <string>
#include <vector>

namespace Qvpf {

// `folder` is the driver folder as the plug-in's file layer names it
// ("C:\..."), `files` the file names its manifest lists. The descriptions
// (".dxd", ".dxdt", ".dxds", in the order the plug-in reads them) are parsed
// with their includes. Empty when they read; else a sentence saying what is
// wrong, the file at fault in *file.
std::string DescriptionSetProblem(const std::u16string& folder, const std::vector<std::string>& files,
                                  std::string* file);

}  // namespace Qvpf
