// What a proposed change leads to, one class per action code: resolve the
// change with its consequences, ask or tell the user where the kind demands
// it, and set the resulting options on the manager.
#pragma once

#include <string>

#include "constraints/CstResults.h"
#include "windows.h"

namespace Qvpf {

class ICstHandler;
class IDeviceModelMgr;
class CCstMessageCreator;

class CConstraintAction {
 public:
  // The caller owns the result.
  static CConstraintAction* Create(LONG action);

  explicit CConstraintAction(LONG action) : action_(action) {}
  virtual ~CConstraintAction() = default;

  // True when the change was made. `why` is what CreateActionFor found;
  // `messages` may be null (then nothing is shown and questions pass).
  virtual bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                       CWhyCstInfo& why, ICstHandler* handler, CCstMessageCreator* messages) = 0;
  // The same resolution without any message.
  virtual bool ApplyChecked(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                            ICstHandler* handler);
  // Sets every pair in order; single failures do not stop the rest.
  virtual bool ApplyFinalSolutions(IDeviceModelMgr* manager, const CFinalSolutionsInfo& solutions);

  LONG GetAction() const { return action_; }

 protected:
  // Steps shared by the change actions: false when refused, after setting a
  // substitute the setting-change entry asks for and, with `messages`,
  // showing the locked-feature warning it asks for.
  bool Resolve(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
               ICstHandler* handler, CCstMessageCreator* messages, CFinalSolutionsInfo& solutions);

 private:
  LONG action_;
};

class CConstraintAction_Normal : public CConstraintAction {
 public:
  using CConstraintAction::CConstraintAction;
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* messages) override;
  bool ApplyChecked(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                    ICstHandler* handler) override;
};

class CConstraintAction_SilentChange : public CConstraintAction {
 public:
  using CConstraintAction::CConstraintAction;
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* messages) override;
};

// Tells the user what else changed, when warnings are displayed.
class CConstraintAction_Change : public CConstraintAction {
 public:
  using CConstraintAction::CConstraintAction;
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* messages) override;
};

// Asks first, when warnings are displayed; the user may stop the questions.
class CConstraintAction_SelectionChange : public CConstraintAction {
 public:
  using CConstraintAction::CConstraintAction;
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* messages) override;
};

// Always asks first.
class CConstraintAction_Selection : public CConstraintAction {
 public:
  using CConstraintAction::CConstraintAction;
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* messages) override;
};

// Tells why, and refuses.
class CConstraintAction_NotAllow : public CConstraintAction {
 public:
  using CConstraintAction::CConstraintAction;
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* messages) override;
  bool ApplyChecked(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                    ICstHandler* handler) override {
    return false;
  }
};

// SHOW, CHECKED, DIMOUT, HIDE and unknown codes: refuses without a word.
class CConstraintAction_NoSolution : public CConstraintAction {
 public:
  using CConstraintAction::CConstraintAction;
  bool Execute(const std::string&, const std::string&, IDeviceModelMgr*, CWhyCstInfo&, ICstHandler*,
               CCstMessageCreator*) override {
    return false;
  }
  bool ApplyChecked(const std::string&, const std::string&, IDeviceModelMgr*, ICstHandler*) override { return false; }
};

}  // namespace Qvpf
