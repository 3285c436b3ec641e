#include "driver_checks.h"

#include "description/DescriptionCheck.h"
#include "DeviceDataCheck.h"
#include "stand/spooler.h"

namespace QvHost {

void RegisterDriverChecks() {
  // Run by the spooler on its copy of the folder, after the modules loaded.
  Stand::SetDriverPackageCheck("uikit descriptions", [](const Stand::DriverPackage& p, Stand::InstallProblem* out) {
    std::string file;
    std::string what = Qvpf::DescriptionSetProblem(p.folder, p.files, &file);
    if (what.empty()) return true;
    *out = {file, what};
    return false;
  });
  Stand::SetDriverPackageCheck("rendkit device data", [](const Stand::DriverPackage& p, Stand::InstallProblem* out) {
    std::string file;
    std::string what = Rk::DeviceDataProblem(p.folder, p.files, &file);
    if (what.empty()) return true;
    *out = {file, what};
    return false;
  });
}

}  // namespace QvHost
