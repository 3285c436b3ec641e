// The external item numbers under which device-data items cross the
// device-data interface, and the fixed table that maps them to the internal
// ids the adapters serve. Shared by both plug-ins.
#pragma once

#include <cstddef>

#include "windows.h"

namespace Qvpf {

// The internal id of an external number; 0 when no group's run covers it.
WORD MapDdmItemNumber(DWORD external);
// The first external number (by table order) of an internal id; 0 for none.
WORD MapDdmItemNumberToExternal(WORD internal);

// The table's groups, for callers that walk it.
struct DdmItemNumberGroup {
  WORD first;
  WORD last;
};
size_t DdmItemNumberGroupCount();
DdmItemNumberGroup GetDdmItemNumberGroup(size_t index);

}  // namespace Qvpf
