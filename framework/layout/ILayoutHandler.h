// The layout description of sheets, tabs, dialogs and controls as the
// dialog framework asks for it. Element names unknown to the layout raise
// std::invalid_argument, as do sheet names other than "DOCPROP" and
// "DEVPROP" and unknown resource attributes. Output lists are appended to.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class CDeviceDescription_PlugIn;
class IDeviceModelMgr;

class ILayoutHandler {
 public:
  virtual ~ILayoutHandler() = default;

  // Neither is owned; both must outlive the handler.
  virtual bool Init(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager) = 0;
  virtual bool EnumResourceDlls(std::list<std::string>& libraries) = 0;
  virtual bool GetDefaultResourceDll(const std::string& kind, std::u16string& libraries) = 0;
  virtual bool EnumTopLevels(const std::string& sheet, std::list<std::string>& names) = 0;
  virtual bool EnumTabs(const std::string& sheet, std::list<std::string>& names) = 0;
  // Pre-order; "Root" gives every page of both sheets.
  virtual bool EnumDescendants(const std::string& element, std::list<std::string>& names, bool sorted) = 0;
  virtual bool EnumLayout(const std::string& element, std::list<std::string>& names, bool documentOrder) = 0;
  virtual bool GetResource(const std::string& element, const std::string& attribute, std::u16string& library,
                           LONG& id) = 0;
  virtual bool GetFeature(const std::string& element, std::string& feature) = 0;
  virtual bool GetFeatures(const std::string& element, std::vector<std::string>& features) = 0;
  virtual LONG GetLayoutTypeID(const std::string& element) = 0;
  virtual std::string GetLayoutAttrID(const std::string& keyword, const std::string& element) = 0;
  virtual LONG GetLayoutLevel(const std::string& element) = 0;
};

}  // namespace Qvpf
