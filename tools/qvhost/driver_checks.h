// The sample driver's own checks of a driver folder, handed to the spooler
// before qvhost installs from a folder.
#pragma once

namespace QvHost {

// Registers the plug-ins' checks (their descriptions and device data) with
// the spooler; the core registers its own when it is loaded. Idempotent.
void RegisterDriverChecks();

}  // namespace QvHost
