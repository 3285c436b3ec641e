// The interpreters of layout elements. All share the element operations of
// the base; the subclasses differ only in which elements they accept.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "description/DxdAccess.h"
#include "layout/DXDLayoutAccess.h"
#include "layout/LayoutInfo.h"
#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

class CDXDInterpreter {
 public:
  // Neither is owned; the manager may be null (switches then select nothing).
  CDXDInterpreter(CDXDLayoutAccess* access, IDeviceModelMgr* manager) : access_(access), manager_(manager) {}
  CDXDInterpreter(const CDXDInterpreter&) = delete;
  CDXDInterpreter& operator=(const CDXDInterpreter&) = delete;
  virtual ~CDXDInterpreter() = default;

  // The elements directly inside, except tabs, dialogs and sheets.
  virtual bool EnumLayout(const CLayoutInfo& info, std::list<std::string>& out, bool documentOrder);
  // `attribute`: "Resource", "Title", "Name", "SubResource" or
  // "FavoriteName"; any other raises std::invalid_argument. Outputs are
  // written only when the reference resolves; the library stays as passed
  // when the option has no "*Name:".
  virtual bool GetResource(const CLayoutInfo& info, const std::string& attribute, std::u16string& library, LONG& id);
  virtual bool GetFeature(const CLayoutInfo& info, std::string& out);
  // Every "*Feature:" of every switch branch; the vector ends sorted, unique.
  virtual bool GetFeatures(const CLayoutInfo& info, std::vector<std::string>& out);
  // Through the switches of the current settings; empty when absent.
  virtual std::string GetAttribute(const CLayoutInfo& info, const std::string& keyword);
  virtual bool IsResponsibleFor(const CLayoutInfo& info) const;
  // The number of elements on the parent chain, this one included.
  virtual LONG GetLevel(const CLayoutInfo& info);

 protected:
  bool FindValue(const DxdNode& node, const std::string& keyword, std::string& out);
  void CollectValues(const DxdNode& node, const std::string& keyword, std::vector<std::string>& out);

  CDXDLayoutAccess* access_;
  IDeviceModelMgr* manager_;
};

class CRootInterpreter : public CDXDInterpreter {
 public:
  using CDXDInterpreter::CDXDInterpreter;
  bool IsResponsibleFor(const CLayoutInfo& info) const override;

  // The "*Name:" of every option of the feature "RESDLL"; the list ends
  // sorted, unique. False without that feature.
  virtual bool EnumResourceDlls(std::list<std::string>& out);
  // kind "String" or "Layout".
  virtual bool GetDefaultResourceDll(const std::string& kind, std::u16string& out);
  // Sheet "DOCPROP" or "DEVPROP" (else std::invalid_argument): every page at
  // any depth, sorted, unique.
  virtual bool EnumTopLevels(const std::string& sheet, std::list<std::string>& out);
  // The sheet's direct "*Tab:" pages in description order.
  virtual bool EnumTabs(const std::string& sheet, std::list<std::string>& out);

 private:
  bool FindSheet(const std::string& sheet, const char* operation, DxdNode& out);
};

class CDlgInterpreter : public CDXDInterpreter {
 public:
  using CDXDInterpreter::CDXDInterpreter;
  bool IsResponsibleFor(const CLayoutInfo& info) const override;
};

class CCtrlInterpreter : public CDXDInterpreter {
 public:
  using CDXDInterpreter::CDXDInterpreter;
  bool IsResponsibleFor(const CLayoutInfo& info) const override;
};

}  // namespace Qvpf
