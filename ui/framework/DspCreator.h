// The dialog, tab and page factory: a layout name makes the object of the
// class made for that name, or the generic class of the element's layout
// type (1 tab, 2 dialog, 3 the plug-in's own sheet, 4 page of that sheet).
// The caller owns what it gets.
#pragma once

#include <string>

#include "model/IDataMgr.h"
#include "util/HostInfo.h"

namespace Qvpf {

class CDspBase;
class CDspTab;
class CDspDlg;
class CDspPropPage;

class CDspCreator {
 public:
  CDspCreator() = default;
  virtual ~CDspCreator() = default;

  // A page tab (CDspTab) or a tree tab (CDspTreeTab, its items built).
  static CDspBase* CreateTab(CSystemUIInfo* owner, IDataMgr* data, bool permission, const std::string& name);
  // A CDspPropSheet comes with its pages made.
  static CDspDlg* CreateDialog(CSystemUIInfo* owner, IDataMgr* data, bool permission, const std::string& name);
  static CDspPropPage* CreatePage(CSystemUIInfo* owner, IDataMgr* data, bool permission, const std::string& name);
};

}  // namespace Qvpf
