// The options of the special-page features that the device's constraints
// dim or hide while an add dialog is open, and whether a special page uses
// one of them (so that undo never brings back a page that could not be
// made now). One per process, refreshed when the special-pages tab opens.
#pragma once

#include <string>
#include <vector>

#include "model/IDataMgr.h"
#include "SPElement.h"

namespace Qvpf {

class CSPConstraintMgr {
 public:
  static CSPConstraintMgr* GetInstance();

  virtual bool IsPageConstrained(IDataMgr* data, const CSPElement* page) const;
  virtual ~CSPConstraintMgr() = default;
  virtual void UpdateCoverOptions(IDataMgr* data);
  virtual void UpdateInsertOptions(IDataMgr*) {}
  virtual void UpdateExceptionOptions(IDataMgr* data);
  virtual void UpdatePaperOptions(IDataMgr* data);
  virtual void CollectConstrainedOptions(IDataMgr* data, const std::string& feature, std::vector<std::string>& out);

  // Rebuilds the lists with the three add dialogs taken as open; the
  // dialog variables hold their earlier values again afterwards.
  void Update(IDataMgr* data);
  // Back to the state before the first update.
  void Clear();

 private:
  std::vector<std::string> coverOptions_, printingOptions_, duplexOptions_, paperSizes_, paperTypes_;
};

}  // namespace Qvpf
