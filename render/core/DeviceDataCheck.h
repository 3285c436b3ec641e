// Whether the device data of a driver folder opens as the render plug-in
// opens it at the start of a document, checked before the folder is
// installed.
#pragma once

#include <string>
#include <vector>

namespace Rk {

// `folder` is the driver folder as the plug-in's file layer names it
// ("C:\..."), `files` the file names its manifest lists. Empty when the
// ".ddd" and its companion open and their header reads (or the folder has
// none); else a sentence saying what is wrong, the file at fault in *file.
std::string DeviceDataProblem(const std::u16string& folder, const std::vector<std::string>& files, std::string* file);

}  // namespace Rk
