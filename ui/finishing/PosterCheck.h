// The poster check: on drivers whose settings size the page, the output
// paper, the zoom and the poster grid independently, tells the user when the
// enlarged page is larger than the poster or fewer sheets would do. It never
// changes a setting.
#pragma once

#include <list>
#include <string>

#include "constraints/ConstraintAction.h"
#include "constraints/CstHandler.h"
#include "windows.h"

namespace Qvpf {

class IDataMgr;

class CCstPosterChecker {
 public:
  // Evaluate's answers.
  static constexpr int kNothing = 1;
  static constexpr int kUnknown = 2;
  static constexpr int kTooSmall = 3;
  static constexpr int kTooManySheets = 4;

  CCstPosterChecker(IDataMgr* dataMgr, HWND owner);
  CCstPosterChecker(const CCstPosterChecker&) = delete;
  CCstPosterChecker& operator=(const CCstPosterChecker&) = delete;
  virtual ~CCstPosterChecker();

  // Arms the check for a change of `feature` to `option`; ("DocProp",
  // "OPEN") stands for the opening of the sheet. False when a watched
  // setting cannot be read (the pairs read so far are kept).
  bool Init(const std::string& feature, const std::string& option);
  // Evaluates and shows at most one message.
  void Check(const std::string& feature, const std::string& option);
  int Evaluate();
  std::string GetWatchedValue(const std::string& name) const;
  bool GetPaperDimension(const std::string& paperOption, LONG& width, LONG& height);

  int GetMode() const { return mode_; }
  size_t GetWatchedCount() const { return watched_.size(); }

 private:
  struct Pair {
    std::string feature;
    std::string option;
  };

  IDataMgr* dataMgr_;
  int mode_ = 0;
  Pair pairs_[6];
  std::list<Pair*> watched_;
  HWND owner_;
};

class CCstHandler_Poster : public CCstHandler_Override {
 public:
  CCstHandler_Poster(ICstHandler* inner, IDataMgr* dataMgr, HWND control)
      : CCstHandler_Override(inner), dataMgr_(dataMgr), control_(control) {}

  CConstraintAction* CreateActionFor(const std::string& feature, const std::string& option,
                                     CWhyCstInfo& why) override;
  // False, without a check, when the watched settings cannot be read.
  virtual bool CheckPoster(const std::string& feature, const std::string& option);

 private:
  IDataMgr* dataMgr_;
  HWND control_;
};

// Makes the change as the record's action would, then runs the poster check.
class CConstraintAction_Poster : public CConstraintAction_SelectionChange {
 public:
  CConstraintAction_Poster(LONG action, CCstHandler_Poster* poster)
      : CConstraintAction_SelectionChange(action), poster_(poster) {}
  bool Execute(const std::string& feature, const std::string& option, IDeviceModelMgr* manager, CWhyCstInfo& why,
               ICstHandler* handler, CCstMessageCreator* messages) override;

 private:
  CCstHandler_Poster* poster_;
};

}  // namespace Qvpf
