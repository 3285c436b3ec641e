// The device models behind the narrow interfaces the device-mode code and the
// debug log use: the public device-mode model for CDMLiteAccess, and the
// plug-in device model for the private dump. A library of its own because
// the device models themselves depend on the device-mode code.
#pragma once

#include <memory>
#include <ostream>

#include "devmode/DMLiteAccess.h"
#include "log/Log.h"

namespace Qvpf {

class CDeviceModel_PlugIn;

// A fresh public device-mode model.
std::unique_ptr<IPublicFieldModel> MakePublicDevmodeModel();
// Makes CDMLiteAccess use it; the plug-ins call this once at load.
void InstallPublicDevmodeModel();

// The private dump over a plug-in device model.
void LogPrivateDevmode(std::ostream& out, CDeviceModel_PlugIn& model);
// The source that dump reads, for callers that hand a source on.
std::unique_ptr<IPrivateSettingsSource> MakePlugInSettingsSource(CDeviceModel_PlugIn& model);

}  // namespace Qvpf
