// The module the dialog code runs in (the plug-in, or a test program): the
// instance its tool tips and windows are made with.
#pragma once

#include "windows.h"

namespace Qvpf {

HINSTANCE GetPluginInstance();

}  // namespace Qvpf
