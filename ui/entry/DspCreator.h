// The tab factory of the dialog framework as the property sheets use it.
// Until the dialog framework exists no layout name makes a tab; tests set a
// maker of their own.
#pragma once

#include <string>

#include "model/IDataMgr.h"
#include "util/HostInfo.h"

namespace Qvpf {

// A tab of a property sheet: made by name, its page added to the sheet by
// Create, deleted through its destructor.
class CDspTab {
 public:
  virtual ~CDspTab() = default;
  virtual bool Create() = 0;
};

class CDspCreator {
 public:
  CDspCreator() = default;
  virtual ~CDspCreator() = default;
  // A new tab for the layout name, or null.
  static CDspTab* CreateTab(CSystemUIInfo& owner, IDataMgr* data, bool permission, const std::string& name);
};

using DspTabMaker = CDspTab* (*)(CSystemUIInfo& owner, IDataMgr* data, bool permission, const std::string& name);
void SetDspTabMaker(DspTabMaker maker);

}  // namespace Qvpf
